// Native methods called from compiled code (the call* methods, compiled at their second call, after
// the natives have compiled to their glue at theirs): static and instance natives of 0 to 14 parameters of every type,
// extreme int-like values, NaN bits and -0.0, references null and not, every result type,
// exceptions thrown by natives, synchronized natives, natives that cannot be bound and a native
// that calls back into Java. The natives are in natives.cpp, loaded with System.loadLibrary.
public class Natives {
    static int counter;
    int tag;

    Natives(int tag) { this.tag = tag; }

    static native String s0();
    private native String i0();
    static native String ints(int i, short s, byte b, char c, boolean z, int lo, int hi);
    static native String longs(long a, long b, long c);
    static native String fps(float f, double d, float nanf, double nand, float mz, double dz);
    static native String floats14(float a1, float a2, float a3, float a4, float a5, float a6, float a7,
                                  float a8, float a9, float a10, float a11, float a12, float a13, float a14);
    static native String doubles14(double a1, double a2, double a3, double a4, double a5, double a6,
                                   double a7, double a8, double a9, double a10, double a11, double a12,
                                   double a13, double a14);
    private native String nine(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9);
    static native String mixed(int i1, long j2, float f3, double d4, String s5, short s6, byte b7,
                               char c8, boolean z9, Object o10, int i11, float f12, long j13, double d14);
    static native String refs(String a, Object b, int[] c, String nul);
    static native String echo(String s);
    static native Object nothing();
    static native int[] squares(int n);
    static native boolean retZ(int x);
    static native byte retB(int x);
    static native char retC(int x);
    static native short retS(int x);
    static native int retI(int x);
    static native long retJ(long x);
    static native float retF(float x);
    static native double retD(double x);
    static native void retV();
    static native void thrower(String msg);
    static synchronized native long syncStatic(int a1, int a2, int a3, int a4, int a5, int a6, int a7);
    private synchronized native long syncInstance(int a1, int a2, int a3, int a4, int a5, int a6, int a7);
    private synchronized native void syncThrow();
    static native void missing();
    static synchronized native void missingSync();
    static native void callback();
    static native double even(double a, double b);
    static native double odd(double a, double b, double c);

    // What the compiled callers record; main prints it. The callers keep to calls that compiled
    // code makes directly (static and private methods), so that they compile.
    static String[] lines = new String[64];
    static int nLines;
    static long[] longs = new long[64];
    static int nLongs;
    static double[] doubles = new double[16];
    static int nDoubles;
    static Object[] objects = new Object[16];
    static int nObjects;

    static void line(String s) { lines[nLines++] = s; }
    static void number(long v) { longs[nLongs++] = v; }
    static void real(double v) { doubles[nDoubles++] = v; }
    static void object(Object o) { objects[nObjects++] = o; }

    static final float NANF = Float.intBitsToFloat(0x7fc01234);
    static final double NAND = Double.longBitsToDouble(0x7ff8000000abcdefL);

    static void callArguments(Natives n, Object o, int[] a) {
        line(s0());
        line(n.i0());
        line(ints(-1, Short.MIN_VALUE, (byte) -1, (char) 0xffff, true, Integer.MIN_VALUE, Integer.MAX_VALUE));
        line(ints(7, (short) 300, (byte) -128, 'A', false, -5, 5));
        line(longs(Long.MIN_VALUE, Long.MAX_VALUE, -1L));
        line(fps(1.5f, -2.25, NANF, NAND, -0.0f, -0.0));
        line(floats14(1f, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f, 10f, 11f, 12f, 13f, -14.5f));
        line(doubles14(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13.25, -14.5));
        line(n.nine(-1, -2, -3, -4, -5, -6, -7, -8, -9));
        line(mixed(-100, Long.MIN_VALUE + 1, 0.5f, 1e300, "five", (short) -6, (byte) -7, (char) 0xfffe, true,
                   null, Integer.MIN_VALUE, -0.0f, -13L, 14.0));
        line(refs("text", o, a, null));
        line(refs(null, null, null, "last"));
        real(even(1.5, 2));
        real(odd(1.5, 2, 3));
    }

    static void callResults() {
        String s = "echoed";
        number(echo(s) == s ? 1 : 0);
        line(echo(null));
        object(nothing());
        int[] q = squares(5);
        number(q.length);
        number(q[4]);
        number(retZ(0) ? 1 : 0);
        number(retZ(-7) ? 1 : 0);
        number(retB(0x1ff));
        number(retB(0x80));
        number(retC(-1));
        number(retC(0x41));
        number(retS(0x18000));
        number(retS(-2));
        number(retI(-5));
        number(retI(0x30000000));
        number(retJ(Long.MIN_VALUE / 2 - 1));
        number(retJ(7));
        real(retF(-0.5f));
        real(retD(1e308));
        for (int i = 0; i < 3; i++) retV();
        number(counter);
    }

    static void callThrower() {
        try {
            thrower("thrown by a native");
            line("not reached");
        } catch (IllegalStateException e) {
            object(e);
        }
    }

    static void callSync(Natives n) {
        number(syncStatic(1, 2, 3, 4, 5, 6, 7));
        number(n.syncInstance(7, 6, 5, 4, 3, 2, 1));
        try {
            n.syncThrow();
        } catch (IllegalArgumentException e) {
            object(e);
        }
    }

    static void callMissing() {
        for (int i = 0; i < 2; i++) {
            try {
                missing();
            } catch (UnsatisfiedLinkError e) {
                object(e);
            }
        }
        try {
            missingSync();
        } catch (UnsatisfiedLinkError e) {
            object(e);
        }
    }

    static void back() {
        StackTraceElement[] trace = new Throwable().getStackTrace();
        StringBuilder b = new StringBuilder("trace:");
        for (StackTraceElement e : trace) b.append(' ').append(e.getMethodName());
        System.out.println(b);
    }

    static void callCallback() {
        callback();
    }

    // A second call of every native, so that each is compiled before its compiled callers.
    static void warm(Natives n) {
        s0();
        n.i0();
        ints(0, (short) 0, (byte) 0, 'a', false, 0, 0);
        longs(0, 0, 0);
        fps(0, 0, 0, 0, 0, 0);
        floats14(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        doubles14(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        n.nine(0, 0, 0, 0, 0, 0, 0, 0, 0);
        mixed(0, 0, 0, 0, "", (short) 0, (byte) 0, 'a', false, n, 0, 0, 0, 0);
        refs("", n, null, null);
        echo("");
        nothing();
        squares(0);
        retZ(0);
        retB(0);
        retC(0);
        retS(0);
        retI(0);
        retJ(0);
        retF(0);
        retD(0);
        retV();
        try {
            thrower("warm");
        } catch (IllegalStateException e) {
        }
        syncStatic(0, 0, 0, 0, 0, 0, 0);
        n.syncInstance(0, 0, 0, 0, 0, 0, 0);
        try {
            n.syncThrow();
        } catch (IllegalArgumentException e) {
        }
        try {
            missing();
        } catch (UnsatisfiedLinkError e) {
        }
        try {
            missingSync();
        } catch (UnsatisfiedLinkError e) {
        }
        callback();
        even(0, 0);
        odd(0, 0, 0);
    }

    static void round(Natives n, Object o, int[] a) {
        callArguments(n, o, a);
        callResults();
        callThrower();
        callSync(n);
        callMissing();
        callCallback();
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("natives");
        System.loadLibrary("natives");
        try {
            System.loadLibrary("absent");
        } catch (UnsatisfiedLinkError e) {
            System.out.println("UnsatisfiedLinkError " + e.getMessage().startsWith("no absent in java.library.path"));
        }
        // The callers run twice: interpreted at their first call, which resolves what they call,
        // and compiled at the second, when the natives have compiled to their glue.
        final Natives n = new Natives(42);
        round(n, new Object(), new int[3]);
        warm(n);
        round(n, new Object(), new int[3]);
        // The monitors of the synchronized natives that threw or could not be bound were
        // released: another thread takes them at once.
        Thread t = new Thread() {
            public void run() {
                synchronized (n) {
                    synchronized (Natives.class) {
                        System.out.println("other thread holds the receiver and the class");
                    }
                }
            }
        };
        t.start();
        t.join();
        for (int i = 0; i < nLines; i++) System.out.println(lines[i]);
        for (int i = 0; i < nLongs; i++) System.out.println(longs[i]);
        for (int i = 0; i < nDoubles; i++) System.out.println(doubles[i]);
        for (int i = 0; i < nObjects; i++) {
            Object o = objects[i];
            System.out.println(o instanceof Throwable ? o.getClass().getName() + ": " + ((Throwable) o).getMessage() : o);
        }
    }
}
