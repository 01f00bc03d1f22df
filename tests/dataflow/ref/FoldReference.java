// Writes what the JVM computes for the operations and conversions that constant folding folds, as
// a text table the folding tests read: one row per operation and operand pair, "op a b r", the
// operands and the result as raw bits in hex ("-" for the missing second operand of a unary
// operation, "throw" for a result the JVM raises an exception for). Run at build time, interpreted,
// by the machine's own java.
import java.io.PrintStream;
import java.util.Random;

public class FoldReference {
  static PrintStream out;

  static String hx(long v) { return Long.toHexString(v); }
  static String hx(int v) { return Integer.toHexString(v); }
  static int fb(float f) { return Float.floatToRawIntBits(f); }
  static long db(double d) { return Double.doubleToRawLongBits(d); }

  static final int[] INTS = {0, 1, -1, 2, -2, 5, 7, -7, 31, 32, 33, 63, 64, 65, 65535, 65536, -65535,
      -65536, 0x12345678, Integer.MAX_VALUE, Integer.MIN_VALUE};
  static final long[] LONGS = {0, 1, -1, 2, -2, 5, 7, 63, 64, 65, 127, 128, 65535, 65536, -65536,
      1L << 40, 0x123456789abcdefL, Long.MAX_VALUE, Long.MIN_VALUE};
  static final float[] FLOATS = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, 0.25f, 3.0f, 1.5f, 1.1f, -2.9f,
      Float.NaN, Float.POSITIVE_INFINITY, Float.NEGATIVE_INFINITY, Float.MIN_VALUE, Float.MIN_NORMAL,
      Float.MAX_VALUE, 1e-38f, 2147483648.0f, -2147483648.0f, 2147483647.5f, 16777217.0f, 3.0e9f,
      -1.0e10f, 1e30f};
  static final double[] DOUBLES = {0.0, -0.0, 1.0, -1.0, 2.0, 0.25, 3.0, 1.5, 1.1, -2.9, -0.5, 4.0,
      Double.NaN, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY, Double.MIN_VALUE,
      Double.MIN_NORMAL, Double.MAX_VALUE, 1e300, 1e-310, 3.0e9, -1.0e10, 2147483647.5,
      2147483648.0, -2147483648.0, -2147483648.5, 2147483647.0, 1e40, 1e-50, 0.1};

  interface IntOp { int apply(int a, int b); }
  interface LongOp { long apply(long a, long b); }
  interface FloatOp { float apply(float a, float b); }
  interface DoubleOp { double apply(double a, double b); }

  static void ints(String name, IntOp f) {
    for (int a : INTS)
      for (int b : INTS) {
        String r;
        try { r = hx(f.apply(a, b)); } catch (ArithmeticException e) { r = "throw"; }
        out.println(name + " " + hx(a) + " " + hx(b) + " " + r);
      }
  }
  static void longs(String name, LongOp f) {
    for (long a : LONGS)
      for (long b : LONGS) {
        String r;
        try { r = hx(f.apply(a, b)); } catch (ArithmeticException e) { r = "throw"; }
        out.println(name + " " + hx(a) + " " + hx(b) + " " + r);
      }
  }
  static void floats(String name, FloatOp f) {
    for (float a : FLOATS)
      for (float b : FLOATS) out.println(name + " " + hx(fb(a)) + " " + hx(fb(b)) + " " + hx(fb(f.apply(a, b))));
  }
  static void doubles(String name, DoubleOp f) {
    for (double a : DOUBLES)
      for (double b : DOUBLES) out.println(name + " " + hx(db(a)) + " " + hx(db(b)) + " " + hx(db(f.apply(a, b))));
  }
  static int cmp(float a, float b) { return a < b ? -1 : a == b ? 0 : a > b ? 1 : -1; }
  static int cmp(double a, double b) { return a < b ? -1 : a == b ? 0 : a > b ? 1 : -1; }

  // Long values around the float midpoints of every binade above 2^24, and random ones.
  static void longToFloat() {
    Random rnd = new Random(0x5eed);
    java.util.List<Long> vs = new java.util.ArrayList<>();
    vs.add((1L << 62) + 3L * (1L << 38) - 1);
    vs.add((1L << 62) + (1L << 38) + 1);
    for (int e = 24; e <= 62; e++) {
      long ulp = 1L << (e - 23);
      for (int k = 0; k < 12; k++) {
        long m = k < 2 ? (k == 0 ? 0 : (1L << 23) - 1) : rnd.nextInt(1 << 23);
        long mid = (1L << e) + m * ulp + ulp / 2;
        for (long d = -2; d <= 2; d++) { vs.add(mid + d); vs.add(-(mid + d)); }
      }
    }
    for (int k = 0; k < 400; k++) vs.add(rnd.nextLong() >> rnd.nextInt(40));
    for (long v : LONGS) vs.add(v);
    for (long v : vs) {
      out.println("l2f " + hx(v) + " - " + hx(fb((float) v)));
      out.println("l2d " + hx(v) + " - " + hx(db((double) v)));
      out.println("l2i " + hx(v) + " - " + hx((int) v));
    }
  }

  public static void main(String[] args) throws Exception {
    out = new PrintStream(args[0]);
    ints("iadd", (a, b) -> a + b);
    ints("isub", (a, b) -> a - b);
    ints("imul", (a, b) -> a * b);
    ints("idiv", (a, b) -> a / b);
    ints("irem", (a, b) -> a % b);
    ints("iand", (a, b) -> a & b);
    ints("ior", (a, b) -> a | b);
    ints("ixor", (a, b) -> a ^ b);
    ints("ishl", (a, b) -> a << b);
    ints("ishr", (a, b) -> a >> b);
    ints("iushr", (a, b) -> a >>> b);
    ints("imax", Math::max);
    ints("imin", Math::min);
    longs("ladd", (a, b) -> a + b);
    longs("lsub", (a, b) -> a - b);
    longs("lmul", (a, b) -> a * b);
    longs("ldiv", (a, b) -> a / b);
    longs("lrem", (a, b) -> a % b);
    longs("land", (a, b) -> a & b);
    longs("lor", (a, b) -> a | b);
    longs("lxor", (a, b) -> a ^ b);
    longs("lmax", Math::max);
    longs("lmin", Math::min);
    longs("lshl", (a, b) -> a << (int) b);
    longs("lshr", (a, b) -> a >> (int) b);
    longs("lushr", (a, b) -> a >>> (int) b);
    longs("lcmp", (a, b) -> Long.compare(a, b));
    floats("fadd", (a, b) -> a + b);
    floats("fsub", (a, b) -> a - b);
    floats("fmul", (a, b) -> a * b);
    floats("fdiv", (a, b) -> a / b);
    floats("fmax", Math::max);
    floats("fmin", Math::min);
    doubles("dadd", (a, b) -> a + b);
    doubles("dsub", (a, b) -> a - b);
    doubles("dmul", (a, b) -> a * b);
    doubles("ddiv", (a, b) -> a / b);
    doubles("dmax", Math::max);
    doubles("dmin", Math::min);
    for (float a : FLOATS)
      for (float b : FLOATS) out.println("fcmp " + hx(fb(a)) + " " + hx(fb(b)) + " " + hx(cmp(a, b)));
    for (double a : DOUBLES)
      for (double b : DOUBLES) out.println("dcmp " + hx(db(a)) + " " + hx(db(b)) + " " + hx(cmp(a, b)));
    for (float a : FLOATS) {
      out.println("fneg " + hx(fb(a)) + " - " + hx(fb(-a)));
      out.println("fabs " + hx(fb(a)) + " - " + hx(fb(Math.abs(a))));
      out.println("f2i " + hx(fb(a)) + " - " + hx((int) a));
      out.println("f2d " + hx(fb(a)) + " - " + hx(db((double) a)));
    }
    for (double a : DOUBLES) {
      out.println("dneg " + hx(db(a)) + " - " + hx(db(-a)));
      out.println("dabs " + hx(db(a)) + " - " + hx(db(Math.abs(a))));
      out.println("d2i " + hx(db(a)) + " - " + hx((int) a));
      out.println("d2f " + hx(db(a)) + " - " + hx(fb((float) a)));
      out.println("dsqrt " + hx(db(a)) + " - " + hx(db(Math.sqrt(a))));
      out.println("dceil " + hx(db(a)) + " - " + hx(db(Math.ceil(a))));
      out.println("dfloor " + hx(db(a)) + " - " + hx(db(Math.floor(a))));
    }
    for (int a : INTS) {
      out.println("i2l " + hx(a) + " - " + hx((long) a));
      out.println("i2f " + hx(a) + " - " + hx(fb((float) a)));
      out.println("i2d " + hx(a) + " - " + hx(db((double) a)));
    }
    longToFloat();
    out.close();
  }
}
