// Floating-point values that copy propagation makes constants: the specials (NaN, the infinities,
// subnormals, -0.0, MIN_VALUE), which are never folded, next to their foldable neighbours; the
// conversions at their boundaries; long to float near the float midpoints; a float widened into a
// double (a constant, and a parameter's copy in every kind of consumer, an int's into a long's
// too); the strength reductions (x * 2.0, x / 0.25, -1.0 * x) on every kind of x; Math operations
// of constants.
public class ConstFloat {
  // The bits, -0.0 and subnormals visible; a NaN's sign and payload are the machine's (Java leaves
  // them open), so NaNs print in the one form Java gives them.
  static String b(double d) { return d + "/" + Long.toHexString(Double.doubleToLongBits(d)); }
  static String b(float f) { return f + "/" + Integer.toHexString(Float.floatToIntBits(f)); }

  static String floats() {
    float nan = Float.NaN, inf = Float.POSITIVE_INFINITY, ninf = Float.NEGATIVE_INFINITY;
    float sub = Float.MIN_VALUE, nz = -0.0f, z = 0.0f, one = 1.0f, three = 3.0f, max = Float.MAX_VALUE;
    StringBuilder s = new StringBuilder();
    s.append(b(nan + one)).append(' ').append(b(inf - inf)).append(' ').append(b(ninf * z));
    s.append(' ').append(b(sub * one)).append(' ').append(b(sub / 2)).append(' ').append(b(nz + z));
    s.append(' ').append(b(-z)).append(' ').append(b(one / z)).append(' ').append(b(z / z));
    s.append(' ').append(b(max * three)).append(' ').append(b(one / three)).append(' ').append(b(Math.abs(nz)));
    s.append(' ').append(b(Math.max(nz, z))).append(' ').append(b(Math.min(nz, z))).append(' ').append(b(Math.max(one, nan)));
    s.append(' ').append(nan < one).append(nan == nan).append(one < three).append(nz == z);
    return s.toString();
  }

  static String doubles() {
    double nan = Double.NaN, inf = Double.POSITIVE_INFINITY, sub = Double.MIN_VALUE, nz = -0.0, z = 0.0;
    double one = 1.0, three = 3.0, tenth = 0.1, big = 1e308;
    StringBuilder s = new StringBuilder();
    s.append(b(nan * one)).append(' ').append(b(inf + one)).append(' ').append(b(sub + z));
    s.append(' ').append(b(sub * 0.5)).append(' ').append(b(nz - z)).append(' ').append(b(-z));
    s.append(' ').append(b(Math.abs(nz))).append(' ').append(b(one / three)).append(' ').append(b(tenth * three));
    s.append(' ').append(b(big * 10)).append(' ').append(b(one % three)).append(' ').append(b(Math.max(nz, z)));
    s.append(' ').append(nan != nan).append(one <= three).append(inf > big).append(nz < z);
    return s.toString();
  }

  static String conversions() {
    double d1 = 3.0e9, d2 = -1.0e10, d3 = -2.9, d4 = 2147483647.5, d5 = Double.NaN, d6 = 1e300, d7 = 1e-50;
    float f1 = 2147483648.0f, f2 = -2147483649.0f, f3 = 2.9f, f4 = Float.NaN, f5 = 1.1f;
    long l1 = Long.MAX_VALUE, l2 = -123456789123L;
    int i1 = 16777217, i2 = -7;
    StringBuilder s = new StringBuilder();
    s.append((int) d1).append(' ').append((int) d2).append(' ').append((int) d3).append(' ').append((int) d4);
    s.append(' ').append((int) d5).append(' ').append((long) d1).append(' ').append((long) d6).append(' ').append((long) d5);
    s.append(' ').append(b((float) d6)).append(' ').append(b((float) d7)).append(' ').append(b((float) d3));
    s.append(' ').append((int) f1).append(' ').append((int) f2).append(' ').append((int) f3).append(' ').append((int) f4);
    s.append(' ').append((long) f1).append(' ').append(b((double) f5)).append(' ').append((short) d1).append(' ').append((char) f3);
    s.append(' ').append(b((float) l1)).append(' ').append(b((double) l2)).append(' ').append((int) l2);
    s.append(' ').append(b((float) i1)).append(' ').append(b((double) i2)).append(' ').append((byte) l2);
    return s.toString();
  }

  // Long to float: the two values of the rounding that a double step gets wrong, and values
  // around float midpoints.
  static String longToFloat() {
    long a = (1L << 62) + 3 * (1L << 38) - 1, c = (1L << 62) + (1L << 38) + 1;
    long m1 = (1L << 40) + (1L << 16) - 1, m2 = (1L << 40) + (1L << 16), m3 = (1L << 40) + (1L << 16) + 1;
    long m4 = -(1L << 55) - (1L << 31) - 2, m5 = (1L << 53) + 1, m6 = (1L << 53) + (1L << 29);
    long m7 = (1L << 53) + (1L << 29) + 1, m8 = Long.MIN_VALUE, m9 = 0x7fffff8000000001L;
    return b((float) a) + " " + b((float) c) + " " + b((float) m1) + " " + b((float) m2) + " " + b((float) m3) + " "
        + b((float) m4) + " " + b((float) m5) + " " + b((float) m6) + " " + b((float) m7) + " " + b((float) m8) + " "
        + b((float) m9);
  }

  static double widenedFloat() {
    double d = 1.1f;
    return d * 3.0;
  }

  static double sd;
  static long sl;
  double fd;
  static double twice(double d) { return 2 * d; }
  static long twiceL(long l) { return 2 * l; }

  // A float copied into a double and an int into a long, for every kind of consumer: a static, a
  // field, an array element, a call argument, a return, arithmetic, a compare.
  static double widenedEverywhere(float f, int i, ConstFloat o, double[] da, long[] la) {
    double d = f;
    long l = i;
    sd = d;
    o.fd = d;
    da[0] = d;
    da[1] = twice(d);
    sl = l;
    la[0] = l;
    la[1] = twiceL(l);
    la[2] = l << 40;
    return d > 0.5 ? d : -d;
  }

  static String widened(float f, int i) {
    ConstFloat o = new ConstFloat();
    double[] da = new double[2];
    long[] la = new long[3];
    double r = widenedEverywhere(f, i, o, da, la);
    return b(r) + " " + b(sd) + " " + b(o.fd) + " " + b(da[0]) + " " + b(da[1]) + " " + sl + " " + la[0] + " " + la[1]
        + " " + la[2];
  }

  static String reductions(double x, float y) {
    double two = 2.0, quarter = 0.25, three = 3.0, minus = -1.0, plus = 1.0;
    float ftwo = 2.0f, fquarter = 0.25f, fminus = -1.0f;
    return b(x * two) + " " + b(x / quarter) + " " + b(x / three) + " " + b(minus * x) + " " + b(plus * x) + " "
        + b(x / minus) + " " + b(y * ftwo) + " " + b(y / fquarter) + " " + b(fminus * y) + " " + b(x / 0.5);
  }

  static String math() {
    double four = 4.0, neg = -1.0, z = 0.0, half = -0.5, two5 = 2.5, one = 1.0;
    return b(Math.sqrt(four)) + " " + b(Math.sqrt(neg)) + " " + b(Math.log(z)) + " " + b(Math.ceil(half)) + " "
        + b(Math.floor(two5)) + " " + b(Math.sin(one)) + " " + b(Math.cos(one)) + " " + b(Math.abs(neg)) + " "
        + b(Math.ceil(two5)) + " " + b(Math.sqrt(two5));
  }

  public static void main(String[] args) {
    System.out.println(floats());
    System.out.println(doubles());
    System.out.println(conversions());
    System.out.println(longToFloat());
    System.out.println(b(widenedFloat()));
    for (double x : new double[] {3.0, -0.0, 0.0, Double.NaN, Double.POSITIVE_INFINITY, Double.MIN_VALUE, 1e308, -7.5})
      System.out.println(reductions(x, (float) x));
    System.out.println(math());
    for (float f : new float[] {1.1f, -0.0f, Float.NaN, Float.MIN_VALUE, Float.MAX_VALUE, 16777217.0f})
      System.out.println(widened(f, (int) f) + " " + widened(f, Integer.MIN_VALUE));
  }
}
