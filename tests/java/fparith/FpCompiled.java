// Floating-point arithmetic in methods of their own that make no calls (the group's options compile
// exactly these): conversions at the edges of the int and long ranges, compares feeding branches,
// negation, remainder and the four operations in both precisions, called in loops over a grid of
// NaNs, infinities, signed zeros, subnormals, range edges and ordinary values. main prints the
// results; NaN prints canonically (Java does not fix the bits of a negated NaN).
public class FpCompiled {
    static final double[] D = {
        Double.NaN, Double.longBitsToDouble(0xfff8000000000001L), Double.POSITIVE_INFINITY,
        Double.NEGATIVE_INFINITY, 0.0, -0.0, Double.MIN_VALUE, -Double.MIN_VALUE, Double.MIN_NORMAL,
        0.5, -0.5, 0.7, -0.7, 1.0, -1.0, 2.5, -3.5, 1.0 / 3, 2147483647.0, 2147483647.5, 2147483648.0,
        -2147483648.0, -2147483648.5, -2147483649.0, 9007199254740991.0, 9007199254740992.0,
        -9007199254740993.0, 9.223372036854775807E18, -9.223372036854775808E18, 1e19, 3.0e10,
        -3.0e10, 1e30, 123456789.125, Double.MAX_VALUE, -Double.MAX_VALUE, 3.4028235e38,
        3.4028236e38, 1.401298464324817e-45, 7.0e-46
    };
    static final float[] F = {
        Float.NaN, Float.POSITIVE_INFINITY, Float.NEGATIVE_INFINITY, 0.0f, -0.0f, Float.MIN_VALUE,
        -Float.MIN_VALUE, Float.MIN_NORMAL, 0.5f, -0.5f, 0.7f, -0.7f, 1.0f, -1.0f, 2.5f, -3.5f,
        1.0f / 3, 16777216f, 16777217f, 2147483647f, -2147483648f, 9.223372e18f, 3.0e10f, -3.0e10f,
        1e30f, Float.MAX_VALUE, -Float.MAX_VALUE, 0.1f
    };
    static final int[] I = {
        0, 1, -1, 7, -7, 16777216, 16777217, -16777217, 16777219, 0x7fffff80, 0x7fffffc0,
        Integer.MAX_VALUE, Integer.MIN_VALUE, Integer.MIN_VALUE + 1, 123456789
    };
    static final long[] L = {
        0, 1, -1, Long.MAX_VALUE, Long.MIN_VALUE, Long.MIN_VALUE + 1, (1L << 53) - 1, (1L << 53) + 1,
        -(1L << 53) - 1, (1L << 53) + 1 + (1L << 29), (1L << 24) + 1,
        ((1L << 23) + 1) * (1L << 37) + (1L << 36) - 100, 0x7ffffffffffffc00L, 0x7ffffe0000000000L,
        0x4000000000000001L, 0x0020000020000001L, -0x0020000020000001L, 1234567890123456789L
    };

    static int fpD2I(double a) { return (int) a; }
    static long fpD2L(double a) { return (long) a; }
    static float fpD2F(double a) { return (float) a; }
    static int fpF2I(float a) { return (int) a; }
    static long fpF2L(float a) { return (long) a; }
    static double fpF2D(float a) { return a; }
    static double fpI2D(int a) { return a; }
    static float fpI2F(int a) { return a; }
    static double fpL2D(long a) { return a; }
    static float fpL2F(long a) { return a; }

    static double fpNegD(double a) { return -a; }
    static float fpNegF(float a) { return -a; }
    static double fpAddD(double a, double b) { return a + b; }
    static double fpSubD(double a, double b) { return a - b; }
    static double fpMulD(double a, double b) { return a * b; }
    static double fpDivD(double a, double b) { return a / b; }
    static double fpRemD(double a, double b) { return a % b; }
    static float fpAddF(float a, float b) { return a + b; }
    static float fpSubF(float a, float b) { return a - b; }
    static float fpMulF(float a, float b) { return a * b; }
    static float fpDivF(float a, float b) { return a / b; }
    static float fpRemF(float a, float b) { return a % b; }

    // Each relation in a branch of its own (javac's dcmpl/dcmpg and fcmpl/fcmpg).
    static int fpCmpD(double a, double b) {
        int r = 0;
        if (a < b) r |= 1;
        if (a <= b) r |= 2;
        if (a > b) r |= 4;
        if (a >= b) r |= 8;
        if (a == b) r |= 16;
        if (a != b) r |= 32;
        if (!(a < b)) r |= 64;
        if (!(a > b)) r |= 128;
        return r;
    }
    static int fpCmpF(float a, float b) {
        int r = 0;
        if (a < b) r |= 1;
        if (a <= b) r |= 2;
        if (a > b) r |= 4;
        if (a >= b) r |= 8;
        if (a == b) r |= 16;
        if (a != b) r |= 32;
        if (!(a < b)) r |= 64;
        if (!(a > b)) r |= 128;
        return r;
    }
    // Mixed precisions and conversions in one expression.
    static double fpMix(double a, float f, int i, long l) {
        float g = f * i - (float) l;
        double h = a * g + i / 3.0 - l;
        return (h > a ? h : -h) + (int) (a * 0.5) - (long) (f * 2.0);
    }
    // A loop with a floating-point induction.
    static double fpSeries(double x, int n) {
        double s = 0, t = 1;
        for (int k = 1; k <= n; k++) {
            t = -t * x / k;
            s += t;
        }
        return s;
    }

    static String d(double x) { return x + "/" + Long.toHexString(Double.doubleToLongBits(x)); }
    static String f(float x) { return x + "/" + Integer.toHexString(Float.floatToIntBits(x)); }

    // An operand's row: its conversions to int, long and the other precision, and its negation.
    static String operandRow(String x, int i, long l, String other, String neg) {
        return x + ": i=" + i + " l=" + l + " " + other + " neg=" + neg;
    }
    // A pair's row: the four operations, the remainder and the compares' bits.
    static String pairRow(String ab, String add, String sub, String mul, String div, String rem, int cmp) {
        return ab + ": " + add + " " + sub + " " + mul + " " + div + " " + rem + " cmp=" + cmp;
    }

    public static void main(String[] args) {
        for (double a : D) {
            System.out.println(operandRow("d " + d(a), fpD2I(a), fpD2L(a), "f=" + f(fpD2F(a)), d(fpNegD(a))));
            for (double b : D)
                System.out.println(pairRow(a + "," + b, d(fpAddD(a, b)), d(fpSubD(a, b)), d(fpMulD(a, b)),
                                           d(fpDivD(a, b)), d(fpRemD(a, b)), fpCmpD(a, b)));
        }
        for (float a : F) {
            System.out.println(operandRow("f " + f(a), fpF2I(a), fpF2L(a), "d=" + d(fpF2D(a)), f(fpNegF(a))));
            for (float b : F)
                System.out.println(pairRow(a + "," + b, f(fpAddF(a, b)), f(fpSubF(a, b)), f(fpMulF(a, b)),
                                           f(fpDivF(a, b)), f(fpRemF(a, b)), fpCmpF(a, b)));
        }
        for (int i : I) System.out.println("i " + i + ": " + d(fpI2D(i)) + " " + f(fpI2F(i)));
        for (long l : L) System.out.println("l " + l + ": " + d(fpL2D(l)) + " " + f(fpL2F(l)));
        for (int k = 0; k < D.length; k++)
            System.out.println("mix " + d(fpMix(D[k], F[k % F.length], I[k % I.length], L[k % L.length])));
        for (double x : new double[] {0.5, 1.0, -2.25, 10.0})
            for (int n : new int[] {1, 5, 30}) System.out.println("series " + x + " " + n + " " + d(fpSeries(x, n)));
        // Math's elementary functions are StrictMath's, bit for bit the JVM's: printed in full.
        for (double x : new double[] {0.5, 1.0, -2.25, 10.0, 1e6, 123456.789})
            System.out.println("math " + x + " " + d(Math.sin(x)) + " " + d(Math.cos(x)) + " "
                               + d(Math.pow(x, 1.5)) + " " + d(Math.pow(1.0001, x)));
    }
}
