// The interpreted methods the invoker tests' compiled kernels call. Each records the arguments it
// received in the static arrays, so that the test reads them back bit for bit.
public class Callees {
  static final int[] I = new int[20];
  static final long[] J = new long[20];
  static final float[] F = new float[20];
  static final double[] D = new double[20];
  static final Object[] L = new Object[20];
  static int calls;

  static void none() { calls++; }
  static int idI(int x) { I[0] = x; return x; }
  static int ints9(int a, int b, int c, int d, int e, int f, int g, int h, int i) {
    I[0] = a; I[1] = b; I[2] = c; I[3] = d; I[4] = e; I[5] = f; I[6] = g; I[7] = h; I[8] = i;
    return a + b + c + d + e + f + g + h + i;
  }
  static int mixed17(double d1, double d2, double d3, double d4, double d5, double d6, double d7,
                     double d8, int i1, int i2, int i3, int i4, int i5, int i6, int i7, int i8,
                     int i9) {
    D[0] = d1; D[1] = d2; D[2] = d3; D[3] = d4; D[4] = d5; D[5] = d6; D[6] = d7; D[7] = d8;
    I[0] = i1; I[1] = i2; I[2] = i3; I[3] = i4; I[4] = i5; I[5] = i6; I[6] = i7; I[7] = i8;
    I[8] = i9;
    return i9;
  }
  static float floats9(float a, float b, float c, float d, float e, float f, float g, float h,
                       float i) {
    F[0] = a; F[1] = b; F[2] = c; F[3] = d; F[4] = e; F[5] = f; F[6] = g; F[7] = h; F[8] = i;
    return i;
  }
  static long longs9(long a, long b, long c, long d, long e, long f, long g, long h, long i) {
    J[0] = a; J[1] = b; J[2] = c; J[3] = d; J[4] = e; J[5] = f; J[6] = g; J[7] = h; J[8] = i;
    return i;
  }
  static double mix(long j, float f, double d, boolean z, byte b, char c, short s) {
    J[0] = j; F[0] = f; D[0] = d; I[0] = z ? 1 : 0; I[1] = b; I[2] = c; I[3] = s;
    return d;
  }
  static Object refs(Object a, Object b, String c) { L[0] = a; L[1] = b; L[2] = c; return b; }
  static long instOf(Kernels k, int x, long y) { L[0] = k; I[0] = x; J[0] = y; return y; }
  long inst(int x, long y) { L[0] = this; I[0] = x; J[0] = y; return y; }
  static boolean rZ() { return true; }
  static byte rB() { return -1; }
  static char rC() { return '\uffff'; }
  static short rS() { return -1; }
  static int rI() { return Integer.MIN_VALUE; }
  static long rJ() { return Long.MIN_VALUE; }
  static float rF() { return Float.intBitsToFloat(0x7fc12345); }
  static float rFz() { return -0.0f; }
  static double rD() { return -1.5e300; }
  static Object rL(Object o) { return o; }

  static int count16(int a, int b, int c, int d, int e, int f, int g, int h, double d1, double d2,
                     double d3, double d4, double d5, double d6, double d7, double d8) {
    return h;
  }
  static int refused16(int a, int b, int c, int d, int e, int f, int g, int h, double d1,
                       double d2, double d3, double d4, double d5, double d6, double d7,
                       double d8) {
    return h;
  }
  static int fails(int x) { throw new IllegalStateException("fails " + x); }
  static int nest(int x) { return Kernels.idI(x) + 1; }
  static int probed(int x) { probe(); return x + 1; }
  static int kept(int x) { return x * 3; }
  static int countdown(int x) { return 2 * x + 1; }
  static native void probe();
  static int catcher(int x) {
    try {
      return Kernels.raised(x);
    } catch (IllegalStateException e) {
      return -x;
    }
  }

  abstract static class Shape {
    abstract int area();
  }
  abstract static class Partial implements Runnable {}
}
