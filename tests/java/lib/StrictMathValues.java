// StrictMath's elementary functions over special values, multiples of pi/2 and pseudo-random bit
// patterns, printed as IEEE-754 bits: the results are the Java platform's by definition, so they
// must match the JVM's bit for bit, interpreted and compiled.
public class StrictMathValues {
    static final double[] SPECIAL = {
        0.0, -0.0, Double.MIN_VALUE, -Double.MIN_VALUE, Double.MIN_NORMAL, Double.MAX_VALUE, -Double.MAX_VALUE,
        Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY, Double.NaN, 1.0, -1.0, 0.5, -0.5, 2.0, -2.0, 3.0,
        1.5, 10.0, 1e-300, 1e300, Math.PI, Math.PI / 2, Math.E, 0.1, 1e22, 709.782712893384, -745.1332191019411,
        710.4758600739439, 22.0, 0x1p-28, 0x1p53, 0x1p64, 1.0000001, 0.9999999,
    };

    static long seed = 0x2545F4914F6CDD1DL;

    static double next() {
        seed = seed * 6364136223846793005L + 1442695040888963407L;
        long bits = seed;
        switch ((int) (seed >>> 61)) {
            case 0: case 1: return Double.longBitsToDouble(bits);                    // any bit pattern
            case 2: case 3: return (bits >> 11) * 0x1p-49;                          // within about +-8
            case 4: return ((bits >>> 11) % 64 + 1) * (Math.PI / 2);                  // multiples of pi/2
            default: return Double.longBitsToDouble((bits & 0x800fffffffffffffL) | (0x3c0L + ((bits >>> 52) & 0x7f)) << 52);
        }
    }

    static String h(double d) { return Long.toHexString(Double.doubleToLongBits(d)); }

    static void one(String name, double x, double r) { System.out.println(name + " " + h(x) + " " + h(r)); }
    static void two(String name, double x, double y, double r) { System.out.println(name + " " + h(x) + " " + h(y) + " " + h(r)); }

    static void unary(double x) {
        one("sin", x, StrictMath.sin(x));
        one("cos", x, StrictMath.cos(x));
        one("tan", x, StrictMath.tan(x));
        one("asin", x, StrictMath.asin(x));
        one("acos", x, StrictMath.acos(x));
        one("atan", x, StrictMath.atan(x));
        one("exp", x, StrictMath.exp(x));
        one("log", x, StrictMath.log(x));
        one("log10", x, StrictMath.log10(x));
        one("log1p", x, StrictMath.log1p(x));
        one("expm1", x, StrictMath.expm1(x));
        one("sinh", x, StrictMath.sinh(x));
        one("cosh", x, StrictMath.cosh(x));
        one("tanh", x, StrictMath.tanh(x));
        one("cbrt", x, StrictMath.cbrt(x));
        one("sqrt", x, StrictMath.sqrt(x));
    }

    static void binary(double x, double y) {
        two("atan2", x, y, StrictMath.atan2(x, y));
        two("hypot", x, y, StrictMath.hypot(x, y));
        two("rem", x, y, StrictMath.IEEEremainder(x, y));
        two("pow", x, y, StrictMath.pow(x, y));
    }

    public static void main(String[] args) {
        System.out.println(StrictMath.exp(1) + " " + StrictMath.log(3) + " " + StrictMath.pow(2, 1.5) + " "
                           + StrictMath.sin(1e22) + " " + StrictMath.cbrt(27) + " " + StrictMath.hypot(3, 4));
        for (double x : SPECIAL) unary(x);
        for (int i = 0; i < 150; i++) unary(next());
        for (double x : SPECIAL) for (double y : SPECIAL) binary(x, y);
        for (int i = 0; i < 300; i++) binary(next(), next());
        // pow of negative bases with integral and non-integral exponents, near overflow and underflow
        for (int i = -5; i <= 5; i++) {
            two("pow", -2.5, i, StrictMath.pow(-2.5, i));
            two("pow", -2.5, i + 0.5, StrictMath.pow(-2.5, i + 0.5));
            two("pow", 2.0, 1020 + i, StrictMath.pow(2.0, 1020 + i));
            two("pow", 2.0, -1070 - i, StrictMath.pow(2.0, -1070 - i));
            two("pow", 1 + 0x1p-30, 0x1p40 * i, StrictMath.pow(1 + 0x1p-30, 0x1p40 * i));
        }
    }
}
