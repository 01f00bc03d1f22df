// Writes the results the JVM gives for the floating-point operations and conversions that the
// encoder tests execute, as a text table read by the tests: one row per operation and operand
// pair, "op a b r" with raw bits in hex ("-" for the missing second operand of a unary operation).
// Run at build time by the machine's own java.
import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.function.LongFunction;

public class FpOpsReference {
  static PrintStream out;

  static String hx(long v) { return Long.toHexString(v); }
  static String hx(int v) { return Integer.toHexString(v); }
  static long db(double d) { return Double.doubleToRawLongBits(d); }
  static int fb(float f) { return Float.floatToRawIntBits(f); }
  static double d(long bits) { return Double.longBitsToDouble(bits); }
  static float f(long bits) { return Float.intBitsToFloat((int) bits); }

  // The grids hold raw bits (a float's sign-extended) or integer values as longs; each grid's
  // operands are written in hex by HEX64, or by HEX32 as 32 bits (floats and ints). The
  // operations answer their results in hex.
  interface Binary { String apply(long a, long b); }

  static final class BinaryOp {
    final String name;
    final Binary f;
    BinaryOp(String name, Binary f) { this.name = name; this.f = f; }
  }

  static final class UnaryOp {
    final String name;
    final LongFunction<String> f;
    UnaryOp(String name, LongFunction<String> f) { this.name = name; this.f = f; }
  }

  static BinaryOp op(String name, Binary f) { return new BinaryOp(name, f); }
  static UnaryOp op(String name, LongFunction<String> f) { return new UnaryOp(name, f); }

  static final LongFunction<String> HEX64 = v -> hx(v);
  static final LongFunction<String> HEX32 = v -> hx((int) v);
  static final BinaryOp[] NO_BINARY = {};

  static final BinaryOp[] DOUBLE_BINARY = {
    op("dadd", (a, b) -> hx(db(d(a) + d(b)))),
    op("dsub", (a, b) -> hx(db(d(a) - d(b)))),
    op("dmul", (a, b) -> hx(db(d(a) * d(b)))),
    op("ddiv", (a, b) -> hx(db(d(a) / d(b)))),
    op("drem", (a, b) -> hx(db(d(a) % d(b)))),
    op("dmax", (a, b) -> hx(db(Math.max(d(a), d(b))))),
    op("dmin", (a, b) -> hx(db(Math.min(d(a), d(b))))),
    op("dcmpl", (a, b) -> hx(cmp(d(a), d(b), -1))),
    op("dcmpg", (a, b) -> hx(cmp(d(a), d(b), 1))),
  };
  static final UnaryOp[] DOUBLE_UNARY = {
    op("dneg", a -> hx(db(-d(a)))),
    op("dabs", a -> hx(db(Math.abs(d(a))))),
    op("d2i", a -> hx((int) d(a))),
    op("d2l", a -> hx((long) d(a))),
    op("d2f", a -> hx(fb((float) d(a)))),
    op("dsin", a -> hx(db(StrictMath.sin(d(a))))),
    op("dcos", a -> hx(db(StrictMath.cos(d(a))))),
  };
  static final BinaryOp[] DOUBLE_POW = {op("dpow", (a, b) -> hx(db(StrictMath.pow(d(a), d(b)))))};
  static final BinaryOp[] FLOAT_BINARY = {
    op("fadd", (a, b) -> hx(fb(f(a) + f(b)))),
    op("fsub", (a, b) -> hx(fb(f(a) - f(b)))),
    op("fmul", (a, b) -> hx(fb(f(a) * f(b)))),
    op("fdiv", (a, b) -> hx(fb(f(a) / f(b)))),
    op("frem", (a, b) -> hx(fb(f(a) % f(b)))),
    op("fmax", (a, b) -> hx(fb(Math.max(f(a), f(b))))),
    op("fmin", (a, b) -> hx(fb(Math.min(f(a), f(b))))),
    op("fcmpl", (a, b) -> hx(cmp(f(a), f(b), -1))),
    op("fcmpg", (a, b) -> hx(cmp(f(a), f(b), 1))),
  };
  static final UnaryOp[] FLOAT_UNARY = {
    op("fneg", a -> hx(fb(-f(a)))),
    op("fabs", a -> hx(fb(Math.abs(f(a))))),
    op("f2i", a -> hx((int) f(a))),
    op("f2l", a -> hx((long) f(a))),
  };
  static final UnaryOp[] INT_UNARY = {
    op("i2d", a -> hx(db((double) (int) a))),
    op("i2f", a -> hx(fb((float) (int) a))),
  };
  static final UnaryOp[] LONG_UNARY = {
    op("l2d", a -> hx(db((double) a))),
    op("l2f", a -> hx(fb((float) a))),
  };
  static final UnaryOp[] NO_UNARY = {};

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
    return longs(v);
  }

  static long[] floatGrid() {
    List<Long> v = new ArrayList<>();
    for (int n : FLOAT_NANS) v.add((long) n);
    float[] fixed = {Float.POSITIVE_INFINITY, 0.0f, Float.MIN_VALUE, Float.MIN_NORMAL, 0.5f, 0.7f,
                     1.0f, 2.0f, 2147483647f, 2147483648f, 16777215f, 16777216f, 16777218f,
                     9.223372e18f, 3.0e10f, 1e30f, Float.MAX_VALUE};
    for (float x : fixed) {
      v.add((long) fb(x));
      v.add((long) fb(-x));
    }
    Random r = new Random(20260419);
    for (int i = 0; i < 32; i++) v.add((long) r.nextInt());
    for (int i = 0; i < 32; i++)
      v.add((long) fb((float) (r.nextGaussian() * Math.pow(10, r.nextInt(12) - 6))));
    return longs(v);
  }

  static long[] intGrid() {
    int[] fixed = {0, 1, -1, 2, -7, 1 << 24, (1 << 24) + 1, -((1 << 24) + 1), (1 << 24) + 3,
                   0x7fffff80, 0x7fffffc0, Integer.MAX_VALUE, Integer.MIN_VALUE,
                   Integer.MIN_VALUE + 1};
    Random r = new Random(20260420);
    List<Long> v = new ArrayList<>();
    for (int x : fixed) v.add((long) x);
    for (int i = 0; i < 64; i++) v.add((long) (r.nextInt() >> r.nextInt(32)));
    return longs(v);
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
    return longs(v);
  }

  static long[] longs(List<Long> v) {
    long[] a = new long[v.size()];
    for (int i = 0; i < a.length; i++) a[i] = v.get(i);
    return a;
  }

  static int cmp(double a, double b, int nan) { return a > b ? 1 : a == b ? 0 : a < b ? -1 : nan; }

  static void row(String op, String a, String b, String r) { out.println(op + " " + a + " " + b + " " + r); }

  // For each operand a of the grid: each binary operation on a and every operand b of the grid,
  // then each unary operation on a.
  static void gridRows(long[] grid, LongFunction<String> hex, BinaryOp[] binary, UnaryOp[] unary) {
    for (long a : grid) {
      String x = hex.apply(a);
      if (binary.length > 0) {
        for (long b : grid) {
          String y = hex.apply(b);
          for (BinaryOp o : binary) row(o.name, x, y, o.f.apply(a, b));
        }
      }
      for (UnaryOp o : unary) row(o.name, x, "-", o.f.apply(a));
    }
  }

  public static void main(String[] args) throws Exception {
    out = new PrintStream(args[0]);
    long[] dg = doubleGrid(true);
    long[] fixedD = doubleGrid(false);
    long[] fg = floatGrid();
    for (long a : dg) row("dgrid", HEX64.apply(a), "-", "-");
    for (long a : fg) row("fgrid", HEX32.apply(a), "-", "-");
    gridRows(dg, HEX64, DOUBLE_BINARY, DOUBLE_UNARY);
    gridRows(fixedD, HEX64, DOUBLE_POW, NO_UNARY);
    gridRows(fg, HEX32, FLOAT_BINARY, FLOAT_UNARY);
    gridRows(intGrid(), HEX32, NO_BINARY, INT_UNARY);
    gridRows(longGrid(), HEX64, NO_BINARY, LONG_UNARY);
    out.close();
  }
}
