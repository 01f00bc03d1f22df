// Writes the results the JVM gives for the floating-point operations and conversions that the
// encoder tests execute, as a text table read by the tests: one row per operation and operand
// pair, "op a b r" with raw bits in hex ("-" for the missing second operand of a unary operation).
// Run at build time by the machine's own java.
import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;

public class FpOpsReference {
  static PrintStream out;

  static String hx(long v) { return Long.toHexString(v); }
  static String hx(int v) { return Integer.toHexString(v); }
  static long db(double d) { return Double.doubleToRawLongBits(d); }
  static int fb(float f) { return Float.floatToRawIntBits(f); }
  static double d(long bits) { return Double.longBitsToDouble(bits); }
  static float f(int bits) { return Float.intBitsToFloat(bits); }

  // Quiet NaNs, with payloads and both signs, written as bits so that the payloads stay as given.
  static final long[] DOUBLE_NANS = {0x7ff8000000000000L, 0xfff8000000000000L, 0x7ff80000deadbeefL,
                                     0xfffc000000000123L};
  static final int[] FLOAT_NANS = {0x7fc00000, 0xffc00000, 0x7fc0beef, 0xffe00123};

  static long[] doubleGrid(boolean withRandom) {
    List<Long> v = new ArrayList<>();
    for (long n : DOUBLE_NANS) v.add(n);
    double p31 = 2147483648.0, p53 = 9007199254740992.0, p63 = 9223372036854775808.0;
    double[] fixed = {Double.POSITIVE_INFINITY, 0.0, Double.MIN_VALUE, Double.MIN_NORMAL, 0.5, 0.7,
                      1.0, 2.0, p31 - 1, p31, p31 + 1, p53 - 1, p53, p53 + 2, p63, 3.0e10, 1e30,
                      Double.MAX_VALUE};
    for (double x : fixed) {
      v.add(db(x));
      v.add(db(-x));
    }
    if (withRandom) {
      Random r = new Random(20260418);
      for (int i = 0; i < 32; i++) v.add(r.nextLong());
      for (int i = 0; i < 32; i++) v.add(db(r.nextGaussian() * Math.pow(10, r.nextInt(24) - 12)));
    }
    long[] a = new long[v.size()];
    for (int i = 0; i < a.length; i++) a[i] = v.get(i);
    return a;
  }

  static int[] floatGrid() {
    List<Integer> v = new ArrayList<>();
    for (int n : FLOAT_NANS) v.add(n);
    float[] fixed = {Float.POSITIVE_INFINITY, 0.0f, Float.MIN_VALUE, Float.MIN_NORMAL, 0.5f, 0.7f,
                     1.0f, 2.0f, 2147483647f, 2147483648f, 16777215f, 16777216f, 16777218f,
                     9.223372e18f, 3.0e10f, 1e30f, Float.MAX_VALUE};
    for (float x : fixed) {
      v.add(fb(x));
      v.add(fb(-x));
    }
    Random r = new Random(20260419);
    for (int i = 0; i < 32; i++) v.add(r.nextInt());
    for (int i = 0; i < 32; i++) v.add(fb((float) (r.nextGaussian() * Math.pow(10, r.nextInt(12) - 6))));
    int[] a = new int[v.size()];
    for (int i = 0; i < a.length; i++) a[i] = v.get(i);
    return a;
  }

  static int[] intGrid() {
    int[] fixed = {0, 1, -1, 2, -7, 1 << 24, (1 << 24) + 1, -((1 << 24) + 1), (1 << 24) + 3,
                   0x7fffff80, 0x7fffffc0, Integer.MAX_VALUE, Integer.MIN_VALUE,
                   Integer.MIN_VALUE + 1};
    Random r = new Random(20260420);
    int[] a = new int[fixed.length + 64];
    System.arraycopy(fixed, 0, a, 0, fixed.length);
    for (int i = 0; i < 64; i++) a[fixed.length + i] = r.nextInt() >> r.nextInt(32);
    return a;
  }

  static long[] longGrid() {
    long p53 = 1L << 53;
    long[] fixed = {0, 1, -1, Long.MIN_VALUE, Long.MAX_VALUE, Long.MIN_VALUE + 1, p53 - 1, p53 + 1,
                    -(p53 - 1), -(p53 + 1), p53, -p53, p53 + 1 + (1L << 29), (1L << 24) + 1,
                    ((1L << 23) + 1) * (1L << 37) + (1L << 36) - 100, 0x7ffffffffffffc00L,
                    0x7ffffe0000000000L, 0x4000000000000001L};
    Random r = new Random(20260421);
    List<Long> v = new ArrayList<>();
    for (long x : fixed) v.add(x);
    for (int i = 0; i < 64; i++) v.add(r.nextLong() >> r.nextInt(64));
    // The long-to-float subset: random values at every magnitude, and values within 2 of float
    // midpoints (the halfway points between neighbouring floats) at every magnitude.
    for (int i = 0; i < 5000; i++) v.add(r.nextLong() >> r.nextInt(64));
    for (int i = 0; i < 1000; i++) {
      int s = 1 + r.nextInt(39);
      long m = (1L << 23) | (r.nextInt() & 0x7fffff);
      long mid = (2 * m + 1) << (s - 1);
      for (long k = -2; k <= 2; k++) v.add((i % 2 == 0) ? mid + k : -(mid + k));
    }
    long[] a = new long[v.size()];
    for (int i = 0; i < a.length; i++) a[i] = v.get(i);
    return a;
  }

  static int cmp(double a, double b, int nan) { return a > b ? 1 : a == b ? 0 : a < b ? -1 : nan; }

  static void row(String op, String a, String b, String r) { out.println(op + " " + a + " " + b + " " + r); }

  public static void main(String[] args) throws Exception {
    out = new PrintStream(args[0]);
    long[] dg = doubleGrid(true);
    long[] fixedD = doubleGrid(false);
    int[] fg = floatGrid();
    for (long a : dg) row("dgrid", hx(a), "-", "-");
    for (int a : fg) row("fgrid", hx(a), "-", "-");

    for (long ab : dg) {
      double a = d(ab);
      for (long bb : dg) {
        double b = d(bb);
        String x = hx(ab), y = hx(bb);
        row("dadd", x, y, hx(db(a + b)));
        row("dsub", x, y, hx(db(a - b)));
        row("dmul", x, y, hx(db(a * b)));
        row("ddiv", x, y, hx(db(a / b)));
        row("drem", x, y, hx(db(a % b)));
        row("dmax", x, y, hx(db(Math.max(a, b))));
        row("dmin", x, y, hx(db(Math.min(a, b))));
        row("dcmpl", x, y, hx(cmp(a, b, -1)));
        row("dcmpg", x, y, hx(cmp(a, b, 1)));
      }
      row("dneg", hx(ab), "-", hx(db(-a)));
      row("dabs", hx(ab), "-", hx(db(Math.abs(a))));
      row("d2i", hx(ab), "-", hx((int) a));
      row("d2l", hx(ab), "-", hx((long) a));
      row("d2f", hx(ab), "-", hx(fb((float) a)));
      row("dsin", hx(ab), "-", hx(db(StrictMath.sin(a))));
      row("dcos", hx(ab), "-", hx(db(StrictMath.cos(a))));
    }
    for (long ab : fixedD)
      for (long bb : fixedD) row("dpow", hx(ab), hx(bb), hx(db(StrictMath.pow(d(ab), d(bb)))));

    for (int ab : fg) {
      float a = f(ab);
      for (int bb : fg) {
        float b = f(bb);
        String x = hx(ab), y = hx(bb);
        row("fadd", x, y, hx(fb(a + b)));
        row("fsub", x, y, hx(fb(a - b)));
        row("fmul", x, y, hx(fb(a * b)));
        row("fdiv", x, y, hx(fb(a / b)));
        row("frem", x, y, hx(fb(a % b)));
        row("fmax", x, y, hx(fb(Math.max(a, b))));
        row("fmin", x, y, hx(fb(Math.min(a, b))));
        row("fcmpl", x, y, hx(cmp(a, b, -1)));
        row("fcmpg", x, y, hx(cmp(a, b, 1)));
      }
      row("fneg", hx(ab), "-", hx(fb(-a)));
      row("fabs", hx(ab), "-", hx(fb(Math.abs(a))));
      row("f2i", hx(ab), "-", hx((int) a));
      row("f2l", hx(ab), "-", hx((long) a));
    }
    for (int a : intGrid()) {
      row("i2d", hx(a), "-", hx(db((double) a)));
      row("i2f", hx(a), "-", hx(fb((float) a)));
    }
    for (long a : longGrid()) {
      row("l2d", hx(a), "-", hx(db((double) a)));
      row("l2f", hx(a), "-", hx(fb((float) a)));
    }
    out.close();
  }
}
