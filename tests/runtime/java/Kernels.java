// The methods the invoker tests run as compiled code. The test installs hand-made code for each
// through the compiler's emission stage; that code does what the Java source says: forward its
// arguments to the Callees method (interpreted) and return its result, or return an argument.
public class Kernels {
  // Every signature of the matrix, forwarded to the interpreted method of the same name.
  static void none() { Callees.none(); }
  static int idI(int x) { return Callees.idI(x); }
  static int ints9(int a, int b, int c, int d, int e, int f, int g, int h, int i) {
    return Callees.ints9(a, b, c, d, e, f, g, h, i);
  }
  static int mixed17(double d1, double d2, double d3, double d4, double d5, double d6, double d7,
                     double d8, int i1, int i2, int i3, int i4, int i5, int i6, int i7, int i8,
                     int i9) {
    return Callees.mixed17(d1, d2, d3, d4, d5, d6, d7, d8, i1, i2, i3, i4, i5, i6, i7, i8, i9);
  }
  static float floats9(float a, float b, float c, float d, float e, float f, float g, float h,
                       float i) {
    return Callees.floats9(a, b, c, d, e, f, g, h, i);
  }
  static long longs9(long a, long b, long c, long d, long e, long f, long g, long h, long i) {
    return Callees.longs9(a, b, c, d, e, f, g, h, i);
  }
  static double mix(long j, float f, double d, boolean z, byte b, char c, short s) {
    return Callees.mix(j, f, d, z, b, c, s);
  }
  static Object refs(Object a, Object b, String c) { return Callees.refs(a, b, c); }
  long inst(int x, long y) { return Callees.instOf(this, x, y); }
  static long callInst(Callees c, int x, long y) { return c.inst(x, y); }
  static boolean rZ() { return Callees.rZ(); }
  static byte rB() { return Callees.rB(); }
  static char rC() { return Callees.rC(); }
  static short rS() { return Callees.rS(); }
  static int rI() { return Callees.rI(); }
  static long rJ() { return Callees.rJ(); }
  static float rF() { return Callees.rF(); }
  static float rFz() { return Callees.rFz(); }
  static double rD() { return Callees.rD(); }
  static Object rL(Object o) { return Callees.rL(o); }

  // Calls that count down, compile, fail to compile, throw, nest and probe the thread.
  static int count16(int a, int b, int c, int d, int e, int f, int g, int h, double d1, double d2,
                     double d3, double d4, double d5, double d6, double d7, double d8) {
    return Callees.count16(a, b, c, d, e, f, g, h, d1, d2, d3, d4, d5, d6, d7, d8);
  }
  static int refused16(int a, int b, int c, int d, int e, int f, int g, int h, double d1, double d2,
                       double d3, double d4, double d5, double d6, double d7, double d8) {
    return Callees.refused16(a, b, c, d, e, f, g, h, d1, d2, d3, d4, d5, d6, d7, d8);
  }
  static int fails(int x) { return Callees.fails(x); }
  static int nest(int x) { return Callees.nest(x); }
  static int probed(int x) { return Callees.probed(x); }
  static int probedOdd(int x) { return Callees.probed(x); }
  static int kept(int x) { return Callees.kept(x); }
  static int stress(int x) { return Callees.countdown(x); }
  static int callArea(Callees.Shape s) { return s.area(); }
  static void callRun(Callees.Partial p) { p.run(); }
  static int raised(int x) { throw new IllegalStateException("raised " + x); }
}
