// Objects of many sizes, arrays of every type, multi-dimensional arrays and negative sizes,
// allocated by compiled methods.
public class AllocObjects {
  static class S0 {}
  static class S1 { int a; }
  static class S2 { long a; }
  static class S3 { long a, b; int c; }
  static class S4 { long a, b, c, d; }
  static class S5 { Object a; long b; int c; byte d; }
  static class Big {
    long f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19;
    long g0, g1, g2, g3, g4, g5, g6, g7, g8, g9, g10, g11, g12, g13, g14, g15, g16, g17, g18, g19;
    long h0, h1, h2, h3, h4, h5, h6, h7, h8, h9, h10, h11, h12, h13, h14, h15, h16, h17, h18, h19;
    long k0, k1, k2, k3, k4, k5, k6, k7, k8, k9, k10, k11, k12, k13, k14, k15, k16, k17, k18, k19;
    long m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19;
    long n0, n1, n2, n3, n4, n5, n6, n7, n8, n9, n10, n11, n12, n13, n14, n15, n16, n17, n18, n19;
    long p0, p1, p2, p3, p4, p5, p6, p7, p8, p9;
    long sum() { return f0 + f19 + g7 + h13 + k19 + m0 + n11 + p9; }
  }

  static Object makeS0() { return new S0(); }
  static S1 makeS1(int v) { S1 s = new S1(); s.a += v; return s; }
  static S2 makeS2() { return new S2(); }
  static S3 makeS3() { S3 s = new S3(); s.c++; return s; }
  static S4 makeS4() { return new S4(); }
  static S5 makeS5() { return new S5(); }
  static Big makeBig() { return new Big(); }

  static boolean[] makeZ(int n) { return new boolean[n]; }
  static byte[] makeB(int n) { return new byte[n]; }
  static char[] makeC(int n) { return new char[n]; }
  static short[] makeS(int n) { return new short[n]; }
  static int[] makeI(int n) { return new int[n]; }
  static long[] makeJ(int n) { return new long[n]; }
  static float[] makeF(int n) { return new float[n]; }
  static double[] makeD(int n) { return new double[n]; }
  static String[] makeL(int n) { return new String[n]; }
  static Object[] makeO(int n) { return new Object[n]; }
  static int[] makeI0() { return new int[0]; }
  static int[] makeI7() { return new int[7]; }
  static long[] makeJ1000() { return new long[1000]; }
  static Object[] makeO3() { return new Object[3]; }
  static int[][] makeI3x() { return new int[3][]; }
  static int[][] makeI2x3() { return new int[2][3]; }
  static long[][][] makeJ2x0x5() { return new long[2][0][5]; }
  static long[][][] makeJ2x3x() { return new long[2][3][]; }
  static int[][][][] makeI4d() { return new int[2][3][4][5]; }
  static String[][] makeStr2x3() { return new String[2][3]; }
  static int[][][] makeI3d(int a, int b, int c) { return new int[a][b][c]; }
  static Object[][][][] makeO4d(int a, int b, int c, int d) { return new Object[a][b][c][d]; }

  static long sum(boolean[] a) { long s = 0; for (boolean x : a) s += x ? 1 : 0; return s; }
  static long sum(byte[] a) { long s = 0; for (byte x : a) s += x; return s; }
  static long sum(char[] a) { long s = 0; for (char x : a) s += x; return s; }
  static long sum(short[] a) { long s = 0; for (short x : a) s += x; return s; }
  static long sum(int[] a) { long s = 0; for (int x : a) s += x; return s; }
  static long sum(long[] a) { long s = 0; for (long x : a) s += x; return s; }
  static double sum(float[] a) { double s = 0; for (float x : a) s += x; return s; }
  static double sum(double[] a) { double s = 0; for (double x : a) s += x; return s; }
  static int nulls(Object[] a) { int s = 0; for (Object x : a) if (x == null) s++; return s; }

  static String shape(Object o) {
    if (o == null) return "null";
    if (!o.getClass().isArray()) return o.getClass().getName();
    StringBuilder b = new StringBuilder(o.getClass().getName()).append('{');
    if (o instanceof Object[]) {
      Object[] a = (Object[]) o;
      for (int i = 0; i < a.length; i++) b.append(i == 0 ? "" : ",").append(shape(a[i]));
    } else if (o instanceof int[]) {
      b.append("int*").append(((int[]) o).length);
    } else if (o instanceof long[]) {
      b.append("long*").append(((long[]) o).length);
    }
    return b.append('}').toString();
  }

  static void tryNegative(String what, int a, int b, int c) {
    try {
      System.out.println(what + " " + shape(makeI3d(a, b, c)));
    } catch (NegativeArraySizeException e) {
      System.out.println(what + " " + e.getClass().getName() + " " + e.getMessage());
    }
  }

  public static void main(String[] args) {
    System.out.println(shape(makeS0()) + " " + makeS1(5).a + " " + makeS2().a + " " + makeS3().c + " "
        + makeS4().d + " " + (makeS5().a == null) + " " + makeBig().sum());
    for (int n : new int[] {0, 1, 7, 8, 9, 1000}) {
      System.out.println(n + ": " + makeZ(n).length + " " + sum(makeZ(n)) + " " + sum(makeB(n)) + " "
          + sum(makeC(n)) + " " + sum(makeS(n)) + " " + sum(makeI(n)) + " " + sum(makeJ(n)) + " "
          + sum(makeF(n)) + " " + sum(makeD(n)) + " " + nulls(makeL(n)) + " " + nulls(makeO(n)) + " "
          + makeL(n).getClass().getName() + " " + makeO(n).getClass().getName());
    }
    System.out.println(sum(makeI0()) + " " + makeI7().length + " " + sum(makeJ1000()) + " " + nulls(makeO3()));
    System.out.println(shape(makeI3x()));
    System.out.println(shape(makeI2x3()));
    System.out.println(shape(makeJ2x0x5()));
    System.out.println(shape(makeJ2x3x()));
    System.out.println(shape(makeI4d()));
    System.out.println(shape(makeStr2x3()));
    System.out.println(shape(makeI3d(2, 3, 0)));
    System.out.println(shape(makeO4d(1, 2, 1, 2)));
    tryNegative("outer", -1, 2, 3);
    tryNegative("middle", 2, -5, 3);
    tryNegative("inner", 2, 3, -7);
    tryNegative("inner-after-empty", 0, 3, -7);
    for (int n : new int[] {-1, Integer.MIN_VALUE}) {
      try {
        makeI(n);
      } catch (NegativeArraySizeException e) {
        System.out.println(n + " int " + e.getClass().getName() + " " + e.getMessage());
      }
      try {
        makeL(n);
      } catch (NegativeArraySizeException e) {
        System.out.println(n + " String " + e.getClass().getName() + " " + e.getMessage());
      }
      try {
        makeB(n);
      } catch (NegativeArraySizeException e) {
        System.out.println(n + " byte " + e.getClass().getName() + " " + e.getMessage());
      }
    }
  }
}
