// Calls across the invokers between interpreted and compiled code, for every shape of signature:
// main (interpreted) calls the methods of Kernels (compiled at their first call), and each of those
// calls an interpreted method of Callees with the same arguments. Every value prints as raw bits,
// and each callee weighs its arguments by position, so a value in the wrong register or slot shows.
public class InvokerMatrix {
    static String f(float x) { return Integer.toHexString(Float.floatToRawIntBits(x)); }
    static String d(double x) { return Long.toHexString(Double.doubleToRawLongBits(x)); }

    public static void main(String[] args) {
        Kernels.none();
        System.out.println("none " + Callees.calls);
        for (int x : new int[] { -1, Integer.MIN_VALUE, Integer.MAX_VALUE, 7 })
            System.out.println("int " + x + " -> " + Kernels.oneInt(x) + " widened " + Kernels.widen(x)
                               + " parity " + Kernels.parity(x));
        System.out.println("nine ints " + Kernels.nineInts(-1, -2, -3, -4, -5, -6, -7, -8, -9));
        System.out.println("doubles and ints " + d(Kernels.doublesAndInts(0.5, -1.25, 3e300, -0.0, 1e-310, 7, 8, 9.75,
                                                                          -1, -2, -3, -4, -5, -6, -7, -8, -9)));
        System.out.println("nine floats " + f(Kernels.nineFloats(1.5f, -2f, Float.intBitsToFloat(0x7fc00001), -0f,
                                                                 Float.MIN_VALUE, 1e30f, -3.25f, 0.1f, 9f)));
        System.out.println("nine longs " + Kernels.nineLongs(-1L, Long.MIN_VALUE, Long.MAX_VALUE, 4L, -5L, 1L << 40,
                                                             7L, -8L, 9L));
        System.out.println("mixed " + Kernels.mixed(-3L, -0.5f, 2.25, true, (byte) -1, (char) 0xffff, (short) -1));
        Object o = new Object();
        System.out.println("references " + Kernels.refs(o, "text", null) + " " + (Kernels.pick(o, null, true) == o)
                           + " " + (Kernels.pick(o, null, false) == null));
        Kernels k = new Kernels(11);
        System.out.println("instance " + k.instance(31) + " " + k.instance(-31));
        System.out.println("boolean " + Kernels.retZ(5) + " " + Kernels.retZ(-5));
        System.out.println("byte " + Kernels.retB(-1) + " char " + (int) Kernels.retC(-1) + " short " + Kernels.retS(-1));
        System.out.println("int " + Kernels.retI() + " long " + Kernels.retJ());
        System.out.println("float " + f(Kernels.retF(0x7fc00001)) + " " + f(Kernels.retF(0x80000000)));
        System.out.println("double " + d(Kernels.retD(-0.0)) + " " + d(Kernels.retD(Math.PI)));
        System.out.println("object " + Kernels.retL(false) + " " + Kernels.retL(true));
        long sum = 0;
        for (int i = 0; i < 20000; i++) sum += Kernels.oneInt(i) + Kernels.nineInts(i, 1, 2, 3, 4, 5, 6, 7, -i);
        System.out.println("loop " + sum + " calls " + Callees.calls);
    }
}

class Kernels {
    final int base;

    Kernels(int base) { this.base = base; }

    static void none() { Callees.none(); }
    static int oneInt(int x) { return Callees.oneInt(x); }
    static long widen(int x) { return Callees.widen((long) x) + x; }
    static int parity(int x) { return Callees.oneInt(x % 2) + x % 2; }
    static int nineInts(int a, int b, int c, int d, int e, int f, int g, int h, int i) {
        return Callees.nineInts(a, b, c, d, e, f, g, h, i);
    }
    static double doublesAndInts(double a, double b, double c, double d, double e, double f, double g, double h,
                                 int i, int j, int k, int l, int m, int n, int o, int p, int q) {
        return Callees.doublesAndInts(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q);
    }
    static float nineFloats(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
        return Callees.nineFloats(a, b, c, d, e, f, g, h, i);
    }
    static long nineLongs(long a, long b, long c, long d, long e, long f, long g, long h, long i) {
        return Callees.nineLongs(a, b, c, d, e, f, g, h, i);
    }
    static String mixed(long j, float f, double d, boolean z, byte b, char c, short s) {
        return Callees.mixed(j, f, d, z, b, c, s);
    }
    static String refs(Object a, String b, Object c) { return Callees.refs(a, b, c); }
    static Object pick(Object a, Object b, boolean first) { return Callees.pick(a, b, first); }
    int instance(int x) { return new Callees(base).value + Callees.oneInt(x); }
    static boolean retZ(int x) { return Callees.retZ(x); }
    static byte retB(int x) { return Callees.retB(x); }
    static char retC(int x) { return Callees.retC(x); }
    static short retS(int x) { return Callees.retS(x); }
    static int retI() { return Callees.retI(); }
    static long retJ() { return Callees.retJ(); }
    static float retF(int bits) { return Callees.retF(bits); }
    static double retD(double x) { return Callees.retD(x); }
    static Object retL(boolean some) { return Callees.retL(some); }
}

class Callees {
    static int calls;
    final int value;

    Callees(int value) { this.value = value * 3; }

    static void none() { calls++; }
    static int oneInt(int x) { calls++; return x ^ 0x5a5a; }
    static long widen(long x) { calls++; return x * 3; }
    static int nineInts(int a, int b, int c, int d, int e, int f, int g, int h, int i) {
        calls++;
        return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i;
    }
    static double doublesAndInts(double a, double b, double c, double d, double e, double f, double g, double h,
                                 int i, int j, int k, int l, int m, int n, int o, int p, int q) {
        calls++;
        return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h
               + 9 * i + 10 * j + 11 * k + 12 * l + 13 * m + 14 * n + 15 * o + 16 * p + 17 * q;
    }
    static float nineFloats(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
        calls++;
        System.out.println("  floats " + InvokerMatrix.f(a) + " " + InvokerMatrix.f(b) + " " + InvokerMatrix.f(c)
                           + " " + InvokerMatrix.f(d) + " " + InvokerMatrix.f(e) + " " + InvokerMatrix.f(f) + " "
                           + InvokerMatrix.f(g) + " " + InvokerMatrix.f(h) + " " + InvokerMatrix.f(i));
        return a + 2 * b + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i;
    }
    static long nineLongs(long a, long b, long c, long d, long e, long f, long g, long h, long i) {
        calls++;
        return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i;
    }
    static String mixed(long j, float f, double d, boolean z, byte b, char c, short s) {
        calls++;
        return j + " " + InvokerMatrix.f(f) + " " + InvokerMatrix.d(d) + " " + z + " " + b + " " + (int) c + " " + s;
    }
    static String refs(Object a, String b, Object c) {
        calls++;
        return (a != null) + " " + b + " " + (c == null);
    }
    static Object pick(Object a, Object b, boolean first) { calls++; return first ? a : b; }
    static boolean retZ(int x) { calls++; return x > 0; }
    static byte retB(int x) { calls++; return (byte) x; }
    static char retC(int x) { calls++; return (char) x; }
    static short retS(int x) { calls++; return (short) x; }
    static int retI() { calls++; return Integer.MIN_VALUE; }
    static long retJ() { calls++; return Long.MIN_VALUE; }
    static float retF(int bits) { calls++; return Float.intBitsToFloat(bits); }
    static double retD(double x) { calls++; return -x; }
    static Object retL(boolean some) { calls++; return some ? "some" : null; }
}
