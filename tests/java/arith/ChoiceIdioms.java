// Conditional expressions shaped like maximum, minimum, absolute value and logical not, for int,
// long, float and double: the float and double forms keep the sign of zeros and order NaN the way
// their comparison instruction does, which a maximum, minimum or absolute value would not.
public class ChoiceIdioms {
    static final float[] F = {-0.0f, 0.0f, Float.NaN, Float.POSITIVE_INFINITY, Float.NEGATIVE_INFINITY, 1.5f, -2.5f};
    static final double[] D = {-0.0, 0.0, Double.NaN, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY, 1.5, -2.5};
    static final int[] I = {0, 1, -1, Integer.MIN_VALUE, Integer.MAX_VALUE, 42};
    static final long[] J = {0L, 1L, -1L, Long.MIN_VALUE, Long.MAX_VALUE, 42L};

    static float fAbsLess(float x) { return x < 0 ? -x : x; }
    static float fAbsLessEq(float x) { return x <= 0 ? -x : x; }
    static float fMaxG(float a, float b) { return a < b ? b : a; }
    static float fMaxL(float a, float b) { return a > b ? a : b; }
    static float fMinG(float a, float b) { return a < b ? a : b; }
    static float fMinL(float a, float b) { return a > b ? b : a; }
    static double dAbsLess(double x) { return x < 0 ? -x : x; }
    static double dAbsLessEq(double x) { return x <= 0 ? -x : x; }
    static double dMaxG(double a, double b) { return a < b ? b : a; }
    static double dMaxL(double a, double b) { return a > b ? a : b; }
    static double dMinG(double a, double b) { return a < b ? a : b; }
    static double dMinL(double a, double b) { return a > b ? b : a; }
    static int iAbs(int x) { return x < 0 ? -x : x; }
    static int iAbsOther(int x) { return x >= 0 ? x : -x; }
    static int iMax(int a, int b) { return a < b ? b : a; }
    static int iMin(int a, int b) { return a < b ? a : b; }
    static int iNot(int x) { return x == 0 ? 1 : 0; }
    static int iStoredMax(int a, int b) {
        int m;
        if (a < b) m = b; else m = a;
        return m;
    }
    static long jAbs(long x) { return x < 0L ? -x : x; }
    static long jAbsZeroFirst(long x) { return 0L > x ? -x : x; }
    static long jMax(long a, long b) { return a < b ? b : a; }

    static String f(float x) { return x + "[" + Integer.toHexString(Float.floatToRawIntBits(x) == 0x7fc00000 ? Float.floatToIntBits(x) : Float.floatToRawIntBits(x)) + "]"; }
    static String d(double x) { return x + "[" + Long.toHexString(Double.isNaN(x) ? Double.doubleToLongBits(x) : Double.doubleToRawLongBits(x)) + "]"; }

    // The calls repeat so that a compiling VM compiles them; only the first and last rounds print.
    public static void main(String[] args) {
        long sink = 0;
        for (int rep = 0; rep < 400; rep++) {
            boolean print = rep == 0 || rep == 399;
            for (float a : F) {
                if (print) {
                    String s = f(fAbsLess(a)) + " " + f(fAbsLessEq(a));
                    for (float b : F) s += " " + f(fMaxG(a, b)) + f(fMaxL(a, b)) + f(fMinG(a, b)) + f(fMinL(a, b));
                    System.out.println("f " + a + ": " + s);
                }
                sink += Float.floatToRawIntBits(fAbsLess(a)) ^ Float.floatToRawIntBits(fAbsLessEq(a));
                for (float b : F) sink += Float.floatToRawIntBits(fMaxG(a, b)) + Float.floatToRawIntBits(fMaxL(a, b)) * 3
                                          + Float.floatToRawIntBits(fMinG(a, b)) * 5 + Float.floatToRawIntBits(fMinL(a, b)) * 7;
            }
            for (double a : D) {
                if (print) {
                    String s = d(dAbsLess(a)) + " " + d(dAbsLessEq(a));
                    for (double b : D) s += " " + d(dMaxG(a, b)) + d(dMaxL(a, b)) + d(dMinG(a, b)) + d(dMinL(a, b));
                    System.out.println("d " + a + ": " + s);
                }
                sink += Double.doubleToRawLongBits(dAbsLess(a)) ^ Double.doubleToRawLongBits(dAbsLessEq(a));
                for (double b : D) sink += Double.doubleToRawLongBits(dMaxG(a, b)) + Double.doubleToRawLongBits(dMaxL(a, b)) * 3
                                           + Double.doubleToRawLongBits(dMinG(a, b)) * 5 + Double.doubleToRawLongBits(dMinL(a, b)) * 7;
            }
            for (int a : I) {
                if (print) {
                    String s = iAbs(a) + " " + iAbsOther(a) + " " + iNot(a);
                    for (int b : I) s += " " + iMax(a, b) + "/" + iMin(a, b) + "/" + iStoredMax(a, b);
                    System.out.println("i " + a + ": " + s);
                }
                sink += iAbs(a) + iAbsOther(a) * 3 + iNot(a);
                for (int b : I) sink += iMax(a, b) + iMin(a, b) * 3 + iStoredMax(a, b) * 5;
            }
            for (long a : J) {
                if (print) {
                    String s = jAbs(a) + " " + jAbsZeroFirst(a);
                    for (long b : J) s += " " + jMax(a, b);
                    System.out.println("j " + a + ": " + s);
                }
                sink += jAbs(a) + jAbsZeroFirst(a) * 3;
                for (long b : J) sink += jMax(a, b);
            }
        }
        System.out.println("sink " + sink);
    }
}
