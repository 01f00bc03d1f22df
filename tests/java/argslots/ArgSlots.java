// Calls that pass more than eight argument words, so that some arguments travel in memory: static
// and instance calls of 9 to 14 words with negative ints, longs that start at words 7 and 8,
// floats and doubles past the eighth floating-point register, nulls and strings, calls in loops
// and in try blocks, and an argument computed by a nested call of ten words; then compiled callers
// of those methods (compiled first), whose calls place the arguments past the eighth word in
// memory.
public class ArgSlots {
    int base = 1000;

    static int nine(int a, int b, int c, int d, int e, int f, int g, int h, int i) {
        return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i;
    }

    static long ten(int a, int b, int c, int d, int e, int f, int g, long h, int i) {
        // h starts at word 7 and ends at word 8.
        return a + b + c + d + e + f + g + h * 3 + i;
    }

    static long longAtEight(int a, int b, int c, int d, int e, int f, int g, int h, long i, int j) {
        return a - b + c - d + e - f + g - h + i * 5 + j;
    }

    static double floats(double a, float b, double c, float d, double e, float f, double g, float h, double i,
                         float j, double k, int m) {
        return a + b * 2 + c * 3 + d * 4 + e * 5 + f * 6 + g * 7 + h * 8 + i * 9 + j * 10 + k * 11 + m;
    }

    static String refs(String a, Object b, String c, Object d, String e, Object f, String g, Object h, String i,
                       Object j, int k) {
        StringBuilder sb = new StringBuilder();
        Object[] all = { a, b, c, d, e, f, g, h, i, j };
        for (Object o : all) sb.append(o == null ? "-" : o.toString()).append(',');
        return sb.append(k).toString();
    }

    long mixed(int a, long b, double c, float d, Object e, int f, long g, float h, double i, String j) {
        return base + a + b + (long) c + (long) (d * 2) + (e == null ? 0 : 1) + f + g + (long) (h * 4) + (long) i
               + (j == null ? -1 : j.length());
    }

    static long fourteen(long a, long b, long c, long d, long e, long f, long g) {
        return a * 1 + b * 2 + c * 3 + d * 4 + e * 5 + f * 6 + g * 7;
    }

    static int tenWords(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j) {
        return a ^ (b << 1) ^ (c << 2) ^ (d << 3) ^ (e << 4) ^ (f << 5) ^ (g << 6) ^ (h << 7) ^ (i << 8) ^ (j << 9);
    }

    static int thrower(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j) {
        if (j < 0) throw new IllegalArgumentException("j " + j);
        return a + b + c + d + e + f + g + h + i + j;
    }

    static int callNine(int k) {
        return nine(-1, -k, 3, -4, 5, -6, 7, -8, k * 9);
    }

    static long callTen(int k) {
        return ten(k, -2, 3, -4, 5, -6, 7, -(1L << 35) + k, -9);
    }

    static long callLongAtEight(int k) {
        long s = 0;
        for (int j = 0; j < 3; j++) s += longAtEight(k, -j, 3, k * j, -5, 6, -k, j, (long) k << 40, -k);
        return s;
    }

    static double callFloats(int k) {
        return floats(0.5, 1.5f, -2.25, k, 1e10, -0.125f, k * 0.5, 3.5f, -7.75, 0.25f, 1.0 / (k + 1), -k);
    }

    static long callFourteen(int k) {
        return fourteen(-1, k, -3, 1L << 50, -5, 6, -(long) k);
    }

    static int nested(int k) {
        return nine(tenWords(k, 1, 2, 3, 4, 5, 6, 7, 8, -k), k, -k, 1, -1, 2, -2, 3,
                    nine(-k, 8, 7, 6, 5, 4, 3, 2, 1));
    }

    public static void main(String[] args) {
        ArgSlots self = new ArgSlots();
        long sum = 0;
        for (int k = 0; k < 700; k++) {
            sum += nine(-1, -k, 3, -4, 5, -6, 7, -8, -k * 9);
            sum += ten(k, -2, 3, -4, 5, -6, 7, -(1L << 35) + k, -9);
            sum += longAtEight(1, 2, 3, 4, 5, 6, 7, 8, (long) k << 33, -k);
            sum += (long) floats(0.5, 1.5f, -2.25, k, 1e10, -0.125f, k * 0.5, 3.5f, -7.75, 0.25f, 1.0 / (k + 1), -k);
            sum += self.mixed(-k, -3L << 40, 2.5, 1.5f, k % 2 == 0 ? null : self, -7, k, 0.5f, 3.25, k % 3 == 0 ? null : "xy");
            sum += fourteen(-1, k, -3, 1L << 50, -5, 6, -(long) k);
            sum += nine(tenWords(k, -k, 1, 2, 3, 4, 5, 6, 7, 8), 1, 2, 3, 4, 5, 6, 7, tenWords(-1, -2, -3, -4, -5, -6, -7, -8, -9, k));
            try {
                sum += thrower(1, 2, 3, 4, 5, 6, 7, 8, 9, k % 50 == 0 ? -k : k);
            } catch (IllegalArgumentException e) {
                sum -= 1;
            }
        }
        System.out.println("sum " + sum);
        long csum = 0;
        double fsum = 0;
        for (int k = 0; k < 700; k++) {
            csum += callNine(k) + callTen(k) + callLongAtEight(k) + callFourteen(k) + nested(k);
            fsum += callFloats(k);
        }
        System.out.println("compiled callers " + csum + " " + fsum);
        System.out.println(callNine(7) + " " + callTen(-3) + " " + callLongAtEight(11) + " " + callFloats(5) + " "
                           + callFourteen(-9) + " " + nested(-4));
        System.out.println(nine(-1, -2, -3, -4, -5, -6, -7, -8, -9));
        System.out.println(ten(1, 2, 3, 4, 5, 6, 7, Long.MIN_VALUE + 1, 9));
        System.out.println(longAtEight(-1, -2, -3, -4, -5, -6, -7, -8, Long.MAX_VALUE / 5, 11));
        System.out.println(floats(0.5, 1.5f, -2.25, 3f, 1e10, -0.125f, 6.5, 3.5f, -7.75, 0.25f, 1e-3, 4));
        System.out.println(refs("a", null, "c", 4, null, 'f', "g", null, "i", 10L, -11));
        System.out.println(self.mixed(-5, 1L << 33, -2.5, 7.5f, null, -1, -2, -0.5f, 1e6, "abc"));
        System.out.println(fourteen(Long.MIN_VALUE, -1, 1, Long.MAX_VALUE, 2, -2, 3));
        System.out.println(tenWords(1, 2, 3, 4, 5, 6, 7, 8, 9, tenWords(-1, -2, -3, -4, -5, -6, -7, -8, -9, -10)));
        try {
            thrower(1, 2, 3, 4, 5, 6, 7, 8, 9, -10);
        } catch (IllegalArgumentException e) {
            System.out.println("caught " + e.getMessage());
        }
    }
}
