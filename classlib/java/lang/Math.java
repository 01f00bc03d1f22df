package java.lang;

/** Basic numeric functions; the elementary functions come from StrictMath. */
public final class Math {
    private Math() { }

    public static final double E = 2.7182818284590452354;
    public static final double PI = 3.14159265358979323846;

    private static final double DEGREES_TO_RADIANS = 0.017453292519943295;
    private static final double RADIANS_TO_DEGREES = 57.29577951308232;
    private static final long NEGATIVE_ZERO_DOUBLE_BITS = Double.doubleToRawLongBits(-0.0d);
    private static final int NEGATIVE_ZERO_FLOAT_BITS = Float.floatToRawIntBits(-0.0f);

    public static double sin(double a) { return StrictMath.sin(a); }
    public static double cos(double a) { return StrictMath.cos(a); }
    public static double tan(double a) { return StrictMath.tan(a); }
    public static double asin(double a) { return StrictMath.asin(a); }
    public static double acos(double a) { return StrictMath.acos(a); }
    public static double atan(double a) { return StrictMath.atan(a); }
    public static double toRadians(double angdeg) { return angdeg * DEGREES_TO_RADIANS; }
    public static double toDegrees(double angrad) { return angrad * RADIANS_TO_DEGREES; }
    public static double exp(double a) { return StrictMath.exp(a); }
    public static double log(double a) { return StrictMath.log(a); }
    public static double log10(double a) { return StrictMath.log10(a); }
    public static double sqrt(double a) { return StrictMath.sqrt(a); }
    public static double cbrt(double a) { return StrictMath.cbrt(a); }
    public static double IEEEremainder(double f1, double f2) { return StrictMath.IEEEremainder(f1, f2); }
    public static double ceil(double a) { return StrictMath.ceil(a); }
    public static double floor(double a) { return StrictMath.floor(a); }
    public static double rint(double a) { return StrictMath.rint(a); }
    public static double atan2(double y, double x) { return StrictMath.atan2(y, x); }
    public static double pow(double a, double b) { return StrictMath.pow(a, b); }
    public static double sinh(double x) { return StrictMath.sinh(x); }
    public static double cosh(double x) { return StrictMath.cosh(x); }
    public static double tanh(double x) { return StrictMath.tanh(x); }
    public static double hypot(double x, double y) { return StrictMath.hypot(x, y); }
    public static double expm1(double x) { return StrictMath.expm1(x); }
    public static double log1p(double x) { return StrictMath.log1p(x); }

    /** Closest long, ties towards positive infinity; NaN gives 0, out of range saturates. */
    public static long round(double a) {
        if (a != a) return 0;
        double f = floor(a);
        long r = (long) f;
        if (a - f >= 0.5 && r != Long.MAX_VALUE) r++;
        return r;
    }

    public static int round(float a) {
        if (a != a) return 0;
        double d = a;
        double f = floor(d);
        int r = (int) f;
        if (d - f >= 0.5 && r != Integer.MAX_VALUE) r++;
        return r;
    }

    private static final class RandomHolder {
        static final java.util.Random generator = new java.util.Random();
    }

    public static double random() { return RandomHolder.generator.nextDouble(); }

    public static int addExact(int x, int y) {
        int r = x + y;
        if (((x ^ r) & (y ^ r)) < 0) throw new ArithmeticException("integer overflow");
        return r;
    }

    public static long addExact(long x, long y) {
        long r = x + y;
        if (((x ^ r) & (y ^ r)) < 0) throw new ArithmeticException("long overflow");
        return r;
    }

    public static int subtractExact(int x, int y) {
        int r = x - y;
        if (((x ^ y) & (x ^ r)) < 0) throw new ArithmeticException("integer overflow");
        return r;
    }

    public static long subtractExact(long x, long y) {
        long r = x - y;
        if (((x ^ y) & (x ^ r)) < 0) throw new ArithmeticException("long overflow");
        return r;
    }

    public static int multiplyExact(int x, int y) {
        long r = (long) x * (long) y;
        if ((int) r != r) throw new ArithmeticException("integer overflow");
        return (int) r;
    }

    public static long multiplyExact(long x, int y) { return multiplyExact(x, (long) y); }

    public static long multiplyExact(long x, long y) {
        long r = x * y;
        long ax = abs(x), ay = abs(y);
        if (((ax | ay) >>> 31 != 0)) {
            if (((y != 0) && (r / y != x)) || (x == Long.MIN_VALUE && y == -1))
                throw new ArithmeticException("long overflow");
        }
        return r;
    }

    public static int incrementExact(int a) {
        if (a == Integer.MAX_VALUE) throw new ArithmeticException("integer overflow");
        return a + 1;
    }

    public static long incrementExact(long a) {
        if (a == Long.MAX_VALUE) throw new ArithmeticException("long overflow");
        return a + 1L;
    }

    public static int decrementExact(int a) {
        if (a == Integer.MIN_VALUE) throw new ArithmeticException("integer overflow");
        return a - 1;
    }

    public static long decrementExact(long a) {
        if (a == Long.MIN_VALUE) throw new ArithmeticException("long overflow");
        return a - 1L;
    }

    public static int negateExact(int a) {
        if (a == Integer.MIN_VALUE) throw new ArithmeticException("integer overflow");
        return -a;
    }

    public static long negateExact(long a) {
        if (a == Long.MIN_VALUE) throw new ArithmeticException("long overflow");
        return -a;
    }

    public static int toIntExact(long value) {
        if ((int) value != value) throw new ArithmeticException("integer overflow");
        return (int) value;
    }

    public static long multiplyFull(int x, int y) { return (long) x * (long) y; }

    public static int floorDiv(int x, int y) {
        int q = x / y;
        if ((x ^ y) < 0 && (q * y != x)) q--;
        return q;
    }

    public static long floorDiv(long x, int y) { return floorDiv(x, (long) y); }

    public static long floorDiv(long x, long y) {
        long q = x / y;
        if ((x ^ y) < 0 && (q * y != x)) q--;
        return q;
    }

    public static int floorMod(int x, int y) {
        int mod = x % y;
        if ((mod ^ y) < 0 && mod != 0) mod += y;
        return mod;
    }

    public static int floorMod(long x, int y) { return (int) floorMod(x, (long) y); }

    public static long floorMod(long x, long y) {
        long mod = x % y;
        if ((mod ^ y) < 0 && mod != 0) mod += y;
        return mod;
    }

    public static int abs(int a) { return (a < 0) ? -a : a; }

    public static int absExact(int a) {
        if (a == Integer.MIN_VALUE)
            throw new ArithmeticException("Overflow to represent absolute value of Integer.MIN_VALUE");
        return abs(a);
    }

    public static long abs(long a) { return (a < 0) ? -a : a; }

    public static long absExact(long a) {
        if (a == Long.MIN_VALUE)
            throw new ArithmeticException("Overflow to represent absolute value of Long.MIN_VALUE");
        return abs(a);
    }

    public static float abs(float a) { return Float.intBitsToFloat(Float.floatToRawIntBits(a) & 0x7fffffff); }

    public static double abs(double a) {
        return Double.longBitsToDouble(Double.doubleToRawLongBits(a) & 0x7fffffffffffffffL);
    }

    public static int max(int a, int b) { return (a >= b) ? a : b; }

    public static long max(long a, long b) { return (a >= b) ? a : b; }

    public static float max(float a, float b) {
        if (a != a) return a;
        if ((a == 0.0f) && (b == 0.0f) && (Float.floatToRawIntBits(a) == NEGATIVE_ZERO_FLOAT_BITS)) return b;
        return (a >= b) ? a : b;
    }

    public static double max(double a, double b) {
        if (a != a) return a;
        if ((a == 0.0d) && (b == 0.0d) && (Double.doubleToRawLongBits(a) == NEGATIVE_ZERO_DOUBLE_BITS)) return b;
        return (a >= b) ? a : b;
    }

    public static int min(int a, int b) { return (a <= b) ? a : b; }

    public static long min(long a, long b) { return (a <= b) ? a : b; }

    public static float min(float a, float b) {
        if (a != a) return a;
        if ((a == 0.0f) && (b == 0.0f) && (Float.floatToRawIntBits(b) == NEGATIVE_ZERO_FLOAT_BITS)) return b;
        return (a <= b) ? a : b;
    }

    public static double min(double a, double b) {
        if (a != a) return a;
        if ((a == 0.0d) && (b == 0.0d) && (Double.doubleToRawLongBits(b) == NEGATIVE_ZERO_DOUBLE_BITS)) return b;
        return (a <= b) ? a : b;
    }

    public static double ulp(double d) {
        int exp = getExponent(d);
        if (exp == Double.MAX_EXPONENT + 1) return abs(d);
        if (exp == Double.MIN_EXPONENT - 1) return Double.MIN_VALUE;
        int e = exp - 52;
        if (e >= Double.MIN_EXPONENT) return powerOfTwoD(e);
        return Double.longBitsToDouble(1L << (e + 1074));
    }

    public static float ulp(float f) {
        int exp = getExponent(f);
        if (exp == Float.MAX_EXPONENT + 1) return abs(f);
        if (exp == Float.MIN_EXPONENT - 1) return Float.MIN_VALUE;
        int e = exp - 23;
        if (e >= Float.MIN_EXPONENT) return Float.intBitsToFloat((e + 127) << 23);
        return Float.intBitsToFloat(1 << (e + 149));
    }

    public static double signum(double d) { return (d == 0.0 || d != d) ? d : copySign(1.0, d); }

    public static float signum(float f) { return (f == 0.0f || f != f) ? f : copySign(1.0f, f); }

    public static double copySign(double magnitude, double sign) {
        return Double.longBitsToDouble((Double.doubleToRawLongBits(sign) & 0x8000000000000000L)
                                       | (Double.doubleToRawLongBits(magnitude) & 0x7fffffffffffffffL));
    }

    public static float copySign(float magnitude, float sign) {
        return Float.intBitsToFloat((Float.floatToRawIntBits(sign) & 0x80000000)
                                    | (Float.floatToRawIntBits(magnitude) & 0x7fffffff));
    }

    public static int getExponent(float f) { return ((Float.floatToRawIntBits(f) & 0x7f800000) >> 23) - 127; }

    public static int getExponent(double d) {
        return (int) (((Double.doubleToRawLongBits(d) & 0x7ff0000000000000L) >> 52) - 1023);
    }

    public static double nextAfter(double start, double direction) {
        if (start > direction) {
            if (start != 0.0d) {
                long bits = Double.doubleToRawLongBits(start);
                return Double.longBitsToDouble(bits + ((bits > 0) ? -1 : 1));
            }
            return -Double.MIN_VALUE;
        } else if (start < direction) {
            long bits = Double.doubleToRawLongBits(start + 0.0d);
            return Double.longBitsToDouble(bits + ((bits >= 0) ? 1 : -1));
        } else if (start == direction) {
            return direction;
        }
        return start + direction;   // a NaN
    }

    public static float nextAfter(float start, double direction) {
        if (start > direction) {
            if (start != 0.0f) {
                int bits = Float.floatToRawIntBits(start);
                return Float.intBitsToFloat(bits + ((bits > 0) ? -1 : 1));
            }
            return -Float.MIN_VALUE;
        } else if (start < direction) {
            int bits = Float.floatToRawIntBits(start + 0.0f);
            return Float.intBitsToFloat(bits + ((bits >= 0) ? 1 : -1));
        } else if (start == direction) {
            return (float) direction;
        }
        return start + (float) direction;
    }

    public static double nextUp(double d) {
        if (d != d || d == Double.POSITIVE_INFINITY) return d;
        d += 0.0d;
        return Double.longBitsToDouble(Double.doubleToRawLongBits(d) + ((d >= 0.0d) ? +1L : -1L));
    }

    public static float nextUp(float f) {
        if (f != f || f == Float.POSITIVE_INFINITY) return f;
        f += 0.0f;
        return Float.intBitsToFloat(Float.floatToRawIntBits(f) + ((f >= 0.0f) ? +1 : -1));
    }

    public static double nextDown(double d) {
        if (d != d || d == Double.NEGATIVE_INFINITY) return d;
        if (d == 0.0) return -Double.MIN_VALUE;
        return Double.longBitsToDouble(Double.doubleToRawLongBits(d) + ((d > 0.0d) ? -1L : +1L));
    }

    public static float nextDown(float f) {
        if (f != f || f == Float.NEGATIVE_INFINITY) return f;
        if (f == 0.0f) return -Float.MIN_VALUE;
        return Float.intBitsToFloat(Float.floatToRawIntBits(f) + ((f > 0.0f) ? -1 : +1));
    }

    private static double powerOfTwoD(int n) {
        return Double.longBitsToDouble(((long) n + 1023) << 52);
    }

    /** d * 2^scaleFactor, rounded once (to nearest even) when the result is subnormal. */
    public static double scalb(double d, int scaleFactor) {
        long bits = Double.doubleToRawLongBits(d);
        int bexp = (int) ((bits >>> 52) & 0x7ff);
        if (bexp == 0x7ff || d == 0.0) return d;
        long sign = bits & 0x8000000000000000L;
        long m = bits & 0xfffffffffffffL;
        int e;                                         // value = m * 2^(e - 1075), m with hidden bit
        if (bexp == 0) {
            int shift = Long.numberOfLeadingZeros(m) - 11;
            m <<= shift;
            e = 1 - shift;
        } else {
            m |= 1L << 52;
            e = bexp;
        }
        if (scaleFactor > 2200) scaleFactor = 2200;
        if (scaleFactor < -2200) scaleFactor = -2200;
        e += scaleFactor;
        if (e >= 0x7ff) return Double.longBitsToDouble(sign | 0x7ff0000000000000L);
        if (e >= 1) return Double.longBitsToDouble(sign | ((long) e << 52) | (m & 0xfffffffffffffL));
        int drop = 1 - e;                              // bits to shift out for a subnormal
        if (drop > 54) return Double.longBitsToDouble(sign);
        long r = m >>> drop;
        long rem = m & ((1L << drop) - 1);
        long half = 1L << (drop - 1);
        if (rem > half || (rem == half && (r & 1) != 0)) r++;
        return Double.longBitsToDouble(sign | r);
    }

    public static float scalb(float f, int scaleFactor) {
        if (scaleFactor > 400) scaleFactor = 400;
        if (scaleFactor < -400) scaleFactor = -400;
        return (float) (f * powerOfTwoD(scaleFactor));
    }
}
