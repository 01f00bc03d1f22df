import java.io.BufferedWriter;
import java.io.FileWriter;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;

/**
 * Writes the expected results of the strict math functions, computed by this JVM's StrictMath:
 * one line per case, "name x result" or "name x y result", each value its IEEE-754 bits in hex
 * (NaN results canonical). About 10^4 arguments per function: special values, random bit
 * patterns, and arguments where the algorithms change branch or lose precision.
 */
public class StrictMathTable {
    static final double INF = Double.POSITIVE_INFINITY;
    static final double NAN = Double.NaN;

    /** Values every function sees, on their own and in pairs. */
    static final double[] SPECIAL = {
        0.0, -0.0, Double.MIN_VALUE, -Double.MIN_VALUE, 2 * Double.MIN_VALUE, Double.MIN_NORMAL,
        -Double.MIN_NORMAL, Math.nextDown(Double.MIN_NORMAL), -Math.nextDown(Double.MIN_NORMAL),
        Math.nextUp(Double.MIN_NORMAL), 0x1.8p-1050, -0x1.23456789p-1030, Double.MAX_VALUE,
        -Double.MAX_VALUE, Math.nextDown(Double.MAX_VALUE), INF, -INF, NAN,
        Double.longBitsToDouble(0x7ff0000000000001L), Double.longBitsToDouble(0xfff8000000000123L),
        1.0, -1.0, Math.nextUp(1.0), Math.nextDown(1.0), Math.nextUp(-1.0), Math.nextDown(-1.0),
        0.5, -0.5, 2.0, -2.0, 3.0, -3.0, 1.5, -1.5, 0.25, 10.0, -10.0, 100.0, 1e-300, 1e300, -1e300,
        Math.PI, -Math.PI, Math.PI / 2, -Math.PI / 2, Math.PI / 4, Math.E, 0.1, -0.1, 1e-10, 1e10,
        0x1p-28, 0x1p-29, 0x1p-54, 0x1p-57, 0x1p-1000, 0x1p31, 0x1p53, 0x1p63, 0x1p64, 0x1p66,
        12345.678, -98765.4321,
    };

    static final Random rnd = new Random(20240521L);
    static BufferedWriter out;

    interface F1 { double f(double x); }
    interface F2 { double f(double x, double y); }

    static String hex(double v) {
        return Long.toHexString(Double.isNaN(v) ? 0x7ff8000000000000L : Double.doubleToRawLongBits(v));
    }

    static void emit1(String name, F1 f, List<Double> xs) throws IOException {
        for (double x : xs) out.write(name + " " + Long.toHexString(Double.doubleToRawLongBits(x)) + " " + hex(f.f(x)) + "\n");
    }

    static void emit2(String name, F2 f, List<double[]> xys) throws IOException {
        for (double[] p : xys)
            out.write(name + " " + Long.toHexString(Double.doubleToRawLongBits(p[0])) + " "
                      + Long.toHexString(Double.doubleToRawLongBits(p[1])) + " " + hex(f.f(p[0], p[1])) + "\n");
    }

    // ---- argument sources ----

    static double randomBits() { return Double.longBitsToDouble(rnd.nextLong()); }
    static double uniform(double lo, double hi) { return lo + (hi - lo) * rnd.nextDouble(); }
    /** Random sign, magnitude 2^e with e uniform in [lo, hi), random significand. */
    static double logUniform(int lo, int hi, boolean signed) {
        double m = Math.scalb(1.0 + rnd.nextDouble(), lo + rnd.nextInt(hi - lo));
        return signed && rnd.nextBoolean() ? -m : m;
    }
    /** x and its neighbours up to k ulps away on each side. */
    static void around(List<Double> xs, double x, int k) {
        double u = x, d = x;
        xs.add(x);
        for (int i = 0; i < k; i++) {
            u = Math.nextUp(u);
            d = Math.nextDown(d);
            xs.add(u);
            xs.add(d);
        }
    }
    static double hiWord(int hi) { return Double.longBitsToDouble((long) hi << 32); }
    static double words(int hi, int lo) { return Double.longBitsToDouble(((long) hi << 32) | (lo & 0xffffffffL)); }

    static List<Double> base() {
        List<Double> xs = new ArrayList<>();
        for (double s : SPECIAL) xs.add(s);
        for (int i = 0; i < 2500; i++) xs.add(randomBits());
        return xs;
    }
    static void fill(List<Double> xs, int n, java.util.function.DoubleSupplier g) {
        for (int i = 0; i < n; i++) xs.add(g.getAsDouble());
    }
    /** Arguments at and around the words where a branch changes (high word h, both signs). */
    static void thresholds(List<Double> xs, int... his) {
        for (int h : his) {
            around(xs, hiWord(h), 2);
            around(xs, -hiWord(h), 2);
            around(xs, words(h, -1), 1);
            around(xs, -words(h, -1), 1);
        }
    }

    static List<Double> trig() {
        List<Double> xs = base();
        // Near multiples of pi/2, where the reduction cancels.
        for (int k = 1; k <= 700; k++) around(xs, k * (Math.PI / 2), 1);
        for (int i = 0; i < 400; i++) {
            long k = 1L << rnd.nextInt(60);
            k += rnd.nextLong() & (k - 1);
            around(xs, k * (Math.PI / 2), 1);
        }
        // Arguments whose reduction is known to be hard, and large ones.
        double[] hard = { 1e22, 5.319372648326541e255, 0x1.6ac5b262ca1ffp+849, 0x1.8c9d5c5e2d8b1p+1023,
                          6381956970095103.0 * 0x1p797, 0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1,
                          0x1.921fb54442d18p+19, 0x1.921fb54442d18p+20, 1.0e9, 3.0e19, 1e100 };
        for (double h : hard) { around(xs, h, 2); around(xs, -h, 2); }
        thresholds(xs, 0x3fe921fb, 0x3ff921fb, 0x4002d97c, 0x413921fb, 0x3e400000, 0x3e300000,
                   0x3fd33333, 0x3fe90000, 0x3fe59428);
        fill(xs, 1500, () -> uniform(-8, 8));
        fill(xs, 1000, () -> uniform(-1e6, 1e6));
        fill(xs, 1000, () -> logUniform(-30, 1024, true));
        fill(xs, 500, () -> logUniform(-1074, -20, true));
        return xs;
    }

    static List<Double> unitInterval() {
        List<Double> xs = base();
        thresholds(xs, 0x3ff00000, 0x3fe00000, 0x3fef3333, 0x3e400000, 0x3c600000);
        fill(xs, 4000, () -> uniform(-1, 1));
        fill(xs, 1500, () -> (rnd.nextBoolean() ? 1 : -1) * (1 - logUniform(-53, -1, false) / 4));
        fill(xs, 1000, () -> logUniform(-1074, 0, true));
        fill(xs, 500, () -> uniform(-1.2, 1.2));
        return xs;
    }

    static List<Double> atanArgs() {
        List<Double> xs = base();
        thresholds(xs, 0x44100000, 0x3fdc0000, 0x3e200000, 0x3ff30000, 0x3fe60000, 0x40038000);
        fill(xs, 3000, () -> uniform(-3, 3));
        fill(xs, 3000, () -> logUniform(-80, 80, true));
        fill(xs, 1000, () -> logUniform(-1074, 1024, true));
        return xs;
    }

    static List<Double> expArgs() {
        List<Double> xs = base();
        double[] at = { 709.782712893384, -745.1332191019411, -708.3964185322641, -744.44007192138, 0.5 * Math.log(2),
                        1.5 * Math.log(2), -0.5 * Math.log(2), -1.5 * Math.log(2), 56 * Math.log(2),
                        -56 * Math.log(2), 1.0, -1.0 };
        for (double a : at) around(xs, a, 3);
        thresholds(xs, 0x40862e42, 0x3fd62e42, 0x3ff0a2b2, 0x3e300000, 0x3c900000, 0x4043687a);
        for (int k = -1080; k <= 1030; k += 1) around(xs, k * Math.log(2), 0);
        fill(xs, 2000, () -> uniform(-750, 712));
        fill(xs, 2000, () -> uniform(-2, 2));
        fill(xs, 500, () -> logUniform(-1074, 0, true));
        return xs;
    }

    static List<Double> logArgs() {
        List<Double> xs = base();
        for (int e = -1074; e <= 1023; e += 7) around(xs, Math.scalb(1.0, e), 1);
        for (int n = -323; n <= 308; n++) around(xs, Double.parseDouble("1e" + n), 1);
        fill(xs, 1500, () -> 1 + (rnd.nextBoolean() ? 1 : -1) * logUniform(-53, -1, false) / 4);
        fill(xs, 2000, () -> uniform(0, 4));
        fill(xs, 2000, () -> logUniform(-1074, 1024, false));
        return xs;
    }

    static List<Double> log1pArgs() {
        List<Double> xs = base();
        thresholds(xs, 0x3fda827a, 0x3e200000, 0x3c900000, 0x43400000, 0xbfd2bec3, 0xbfd2bec4);
        around(xs, -1.0, 3);
        around(xs, Math.sqrt(2) / 2 - 1, 3);
        around(xs, Math.sqrt(2) - 1, 3);
        fill(xs, 3000, () -> uniform(-1, 1));
        fill(xs, 1000, () -> -1 + logUniform(-53, -1, false));
        fill(xs, 2000, () -> logUniform(-1074, 1024, true));
        return xs;
    }

    static List<Double> expm1Args() {
        List<Double> xs = expArgs();
        for (int k = -60; k <= 60; k++) around(xs, k * Math.log(2), 3);
        fill(xs, 1500, () -> uniform(-40, 40));
        return xs;
    }

    static List<Double> hyperbolicArgs() {
        List<Double> xs = base();
        double[] at = { 22.0, 710.4758600739439, 709.782712893384, 0.5 * Math.log(2), 1.0, 0x1p-28, 0x1p-55 };
        for (double a : at) { around(xs, a, 3); around(xs, -a, 3); }
        thresholds(xs, 0x40360000, 0x40862e42, 0x408633ce, 0x3fd62e43, 0x3c800000, 0x3e300000, 0x3ff00000);
        around(xs, words(0x408633ce, 0x8fb9f87d), 3);
        fill(xs, 3000, () -> uniform(-25, 25));
        fill(xs, 2000, () -> uniform(-712, 712));
        fill(xs, 1000, () -> logUniform(-60, 2, true));
        return xs;
    }

    static List<Double> cbrtArgs() {
        List<Double> xs = base();
        for (int i = -100; i <= 100; i++) around(xs, (double) i * i * i, 1);
        fill(xs, 4000, () -> logUniform(-1074, 1024, true));
        fill(xs, 2000, () -> logUniform(-1074, -1022, true));
        fill(xs, 1000, () -> uniform(-10, 10));
        return xs;
    }

    // ---- pairs ----

    static List<double[]> basePairs() {
        List<double[]> p = new ArrayList<>();
        for (double x : SPECIAL) for (double y : SPECIAL) p.add(new double[] { x, y });
        for (int i = 0; i < 2500; i++) p.add(new double[] { randomBits(), randomBits() });
        return p;
    }

    static List<double[]> atan2Args() {
        List<double[]> p = basePairs();
        for (int i = 0; i < 2000; i++) p.add(new double[] { uniform(-10, 10), uniform(-10, 10) });
        for (int i = 0; i < 1500; i++) p.add(new double[] { logUniform(-100, 100, true), logUniform(-100, 100, true) });
        for (int i = 0; i < 500; i++) {  // ratios near 2^60 and 2^-60
            double x = logUniform(-500, 500, true);
            int e = (rnd.nextBoolean() ? 1 : -1) * (59 + rnd.nextInt(3));
            p.add(new double[] { Math.scalb(x, e) * (1 + rnd.nextDouble()), x });
        }
        for (int i = 0; i < 300; i++) p.add(new double[] { uniform(-2, 2), 1.0 });
        return p;
    }

    static List<double[]> hypotArgs() {
        List<double[]> p = basePairs();
        for (int i = 0; i < 2000; i++) p.add(new double[] { uniform(-10, 10), uniform(-10, 10) });
        for (int i = 0; i < 2000; i++) {
            int e = rnd.nextInt(2098) - 1074;
            p.add(new double[] { logUniform(Math.max(-1074, e - 64), Math.min(1023, e + 64), true), logUniform(e, e + 1, true) });
        }
        for (int i = 0; i < 500; i++) {  // near the scalings at 2^500 and 2^-500
            p.add(new double[] { logUniform(495, 505, true), logUniform(440, 505, true) });
            p.add(new double[] { logUniform(-505, -495, true), logUniform(-560, -495, true) });
        }
        return p;
    }

    static List<double[]> remainderArgs() {
        List<double[]> p = basePairs();
        for (int i = 0; i < 2000; i++) p.add(new double[] { uniform(-100, 100), uniform(-10, 10) });
        for (int i = 0; i < 2000; i++) p.add(new double[] { logUniform(-1074, 1024, true), logUniform(-1074, 1024, true) });
        for (int i = 0; i < 1000; i++) {  // ties: x = (n + 1/2) p
            double q = logUniform(-30, 30, true);
            long n = rnd.nextInt(1 << 20);
            p.add(new double[] { (n + 0.5) * q, q });
            p.add(new double[] { n * q, q });
        }
        for (int i = 0; i < 500; i++) p.add(new double[] { logUniform(-1074, -1000, true), logUniform(-1074, -1020, true) });
        return p;
    }

    static List<double[]> powArgs() {
        List<double[]> p = basePairs();
        double[] ys = { 0.5, -0.5, 1, -1, 2, -2, 3, -3, 4, 1.5, 0x1p31, 0x1p31 + 1, -0x1p31 - 1, 0x1p52 + 1, 0x1p53,
                        0x1p53 + 2, 0x1p64, 0x1p64 * 3, 1e300, -1e300, 1023, 1024, 1025, -1074, -1075, 1.0 / 3,
                        Math.nextUp(2.0), 0x1.00000ffffffffp31, 0x1.000001p31 };
        double[] xs = { -0.0, 0.0, -1, 1, -2, 2, -0.5, 0.5, -INF, INF, NAN, -3, 10, -10, Math.nextUp(1.0),
                        Math.nextDown(1.0), Math.nextUp(-1.0), 1 + 0x1p-20, 1 - 0x1p-20, 1 + 0x1p-21, 0.9999995,
                        Double.MIN_VALUE, -Double.MIN_VALUE, Double.MAX_VALUE, -Double.MAX_VALUE };
        for (double x : xs) for (double y : ys) { p.add(new double[] { x, y }); p.add(new double[] { x, -y }); }
        for (int i = 0; i < 2500; i++) p.add(new double[] { uniform(0, 10), uniform(-50, 50) });
        for (int i = 0; i < 1000; i++) {  // negative bases: integral (odd, even) and non-integral exponents
            double x = -uniform(0, 10);
            double y = rnd.nextInt(3) == 0 ? uniform(-50, 50) : (double) (rnd.nextInt(200) - 100);
            p.add(new double[] { x, y });
        }
        for (int i = 0; i < 1000; i++) {  // near one with huge exponents
            double x = 1 + (rnd.nextBoolean() ? 1 : -1) * logUniform(-60, -18, false);
            p.add(new double[] { x, logUniform(20, 70, true) });
        }
        for (int i = 0; i < 1500; i++) {  // results near overflow, underflow and the subnormal range
            double x = logUniform(-40, 40, false);
            if (x == 1.0) continue;
            double l2 = Math.log(x) / Math.log(2);
            double target = new double[] { 1024, -1022, -1074, -1075, -1040 }[rnd.nextInt(5)];
            double y = target / l2 * (1 + (rnd.nextDouble() - 0.5) * 1e-9);
            p.add(new double[] { x, y });
            if (rnd.nextBoolean()) p.add(new double[] { -x, Math.rint(y) });
        }
        for (int i = 0; i < 500; i++) p.add(new double[] { logUniform(-1074, -1022, false), uniform(-2, 2) });
        return p;
    }

    public static void main(String[] args) throws IOException {
        out = new BufferedWriter(new FileWriter(args[0]));
        emit1("sin", StrictMath::sin, trig());
        emit1("cos", StrictMath::cos, trig());
        emit1("tan", StrictMath::tan, trig());
        emit1("asin", StrictMath::asin, unitInterval());
        emit1("acos", StrictMath::acos, unitInterval());
        emit1("atan", StrictMath::atan, atanArgs());
        emit1("exp", StrictMath::exp, expArgs());
        emit1("log", StrictMath::log, logArgs());
        emit1("log10", StrictMath::log10, logArgs());
        emit1("log1p", StrictMath::log1p, log1pArgs());
        emit1("expm1", StrictMath::expm1, expm1Args());
        emit1("sinh", StrictMath::sinh, hyperbolicArgs());
        emit1("cosh", StrictMath::cosh, hyperbolicArgs());
        emit1("tanh", StrictMath::tanh, hyperbolicArgs());
        emit1("cbrt", StrictMath::cbrt, cbrtArgs());
        emit2("atan2", StrictMath::atan2, atan2Args());
        emit2("hypot", StrictMath::hypot, hypotArgs());
        emit2("IEEEremainder", StrictMath::IEEEremainder, remainderArgs());
        emit2("pow", StrictMath::pow, powArgs());
        out.close();
    }
}
