// Field and static accesses of every type in compiled methods that make no calls (the group's
// options compile exactly these, each at its first call). main touches every field first, so the
// compiled methods find them resolved; it prints the results.
public class FieldsCompiled {
  int i;
  long l;
  float f;
  double d;
  Object a;
  byte b;
  char c;
  short s;
  boolean z;
  volatile int vi;
  static int si;
  static long sl;
  static float sf;
  static double sd;
  static Object sa;
  static volatile long svl;

  static int getI(FieldsCompiled o) { return o.i; }
  static long getL(FieldsCompiled o) { return o.l; }
  static float getF(FieldsCompiled o) { return o.f; }
  static double getD(FieldsCompiled o) { return o.d; }
  static Object getA(FieldsCompiled o) { return o.a; }
  static int getSmall(FieldsCompiled o) { return o.b + o.c + o.s + (o.z ? 1000 : 0); }
  static void putAll(FieldsCompiled o, int x, long y, float u, double v, Object w) {
    o.i = x; o.l = y; o.f = u; o.d = v; o.a = w;
    o.b = (byte) x; o.c = (char) x; o.s = (short) x; o.z = x < 0;
  }
  static long widened(FieldsCompiled o) { return o.i; }          // an int field read as a long
  static int indexBy(FieldsCompiled o, int[] t) { return t[o.i & 7] + (o.i % 8); }
  static int volatileRoundTrip(FieldsCompiled o, int x) { o.vi = x; return o.vi; }

  static int getSI() { return si; }
  static long getSL() { return sl; }
  static float getSF() { return sf; }
  static double getSD() { return sd; }
  static Object getSA() { return sa; }
  static void putStatics(int x, long y, float u, double v, Object w) {
    si = x; sl = y; sf = u; sd = v; sa = w; svl = y + 1;
  }
  static long getSVL() { return svl; }
  static int sumTo(int n) {                                      // a loop over a static counter
    si = 0;
    for (int k = 0; k < n; k++) si += k;
    return si;
  }

  public static void main(String[] args) {
    FieldsCompiled o = new FieldsCompiled();
    // Resolve every field reference of the class while interpreted.
    o.i = 0; o.l = 0; o.f = 0; o.d = 0; o.a = null; o.b = 0; o.c = 0; o.s = 0; o.z = false; o.vi = 0;
    si = o.i; sl = o.l; sf = o.f; sd = o.d; sa = o.a; svl = o.vi;
    int[] t = {10, 20, 30, 40, 50, 60, 70, 80};
    int[] ints = {0, 1, -1, -3, 7, Integer.MAX_VALUE, Integer.MIN_VALUE, 65535, -129};
    for (int x : ints) {
      putAll(o, x, x * 0x100000001L, x / 3.0f, x / 7.0, "s" + x);
      System.out.println(getI(o) + " " + getL(o) + " " + getF(o) + " " + getD(o) + " " + getA(o)
          + " " + getSmall(o) + " " + widened(o) + " " + indexBy(o, t) + " " + volatileRoundTrip(o, x + 1));
      putStatics(x, -x * 3L, x * 0.5f, x * 0.25, x < 0 ? null : "t" + x);
      System.out.println(getSI() + " " + getSL() + " " + getSF() + " " + getSD() + " " + getSA() + " " + getSVL());
    }
    System.out.println("sum " + sumTo(100) + " " + si);
  }
}
