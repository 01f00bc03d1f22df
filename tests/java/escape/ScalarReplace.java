// Objects and arrays that never leave their method: points of primitive fields, small arrays
// filled in branches and loops, narrowing element stores, fields never assigned, an object stored
// into another, and objects with reference fields that reach further.
public class ScalarReplace {
  static class Point {
    int x;
    int y;
    Point(int x, int y) {
      this.x = x;
      this.y = y;
    }
  }

  static class Wide {
    long l;
    double d;
    float f;
    boolean b;
    byte by;
    char c;
    short s;
    Object o;
  }

  static class Holder {
    Point p;
    Holder next;
  }

  static int point(int n) {
    Point p = new Point(n, n + 1);
    if (n % 2 == 0) p.x += 5;
    else p.y -= 3;
    return p.x * 10 + p.y;
  }

  static int ints(int n) {
    int[] a = new int[4];
    for (int i = 0; i < 4; i++) a[i] = n + i;
    if (n > 2) a[2] = -a[2];
    return a[0] + a[1] + a[2] + a[3] + a.length;
  }

  static int bytes(int n) {
    byte[] b = new byte[3];
    b[0] = (byte) (n * 100);
    b[1] = (byte) 0x2e5;
    b[2] = (byte) -n;
    return b[0] + b[1] + b[2] + b.length;
  }

  static int narrow(int n) {
    char[] c = new char[2];
    short[] s = new short[2];
    boolean[] z = new boolean[2];
    c[0] = (char) (n - 70000);
    s[1] = (short) (n * 40000);
    z[1] = n > 3;
    return c[0] + s[1] + (z[1] ? 1 : 0) + (z[0] ? 100 : 0) + c[1] + s[0];
  }

  static String wide(int n) {
    Wide w = new Wide();
    if (n > 1) {
      w.l = 1L << (40 + n);
      w.d = n / 3.0;
      w.f = n * 0.5f;
      w.b = true;
      w.by = (byte) (n * 70);
      w.c = (char) (n + 'a');
      w.s = (short) (n * 9000);
    }
    return w.l + " " + w.d + " " + w.f + " " + w.b + " " + w.by + " " + w.c + " " + w.s + " " + (w.o == null);
  }

  static int nested(int n) {
    Holder h = new Holder();
    Point q = new Point(n, 2 * n);
    h.p = q;
    if (n > 3) h.p.y = 7;
    return h.p.x + h.p.y + (h.next == null ? 1 : 0);
  }

  static Holder last;

  static int escapingField(int n) {
    Holder h = new Holder();
    h.p = new Point(n, n);
    if (n == 4) last = h;
    return h.p.x + h.p.y;
  }

  static int twoInOne(int n) {
    Point a = new Point(1, 2);
    Point b = new Point(3, 4);
    Point c = n % 2 == 0 ? a : b;
    c.x += 10;
    return a.x + b.x + c.y;
  }

  static int shifted(int k) {
    byte[] b = new byte[8];
    for (int i = 0; i < 8; i++) b[i] = (byte) (i * 3);
    try {
      return b[1 << k];
    } catch (ArrayIndexOutOfBoundsException e) {
      return -1;
    }
  }

  static int outOfRange(int n) {
    int[] a = new int[4];
    a[0] = n;
    try {
      a[5] = 1;
      return a[0];
    } catch (ArrayIndexOutOfBoundsException e) {
      return -a[0];
    }
  }

  static long longs(int n) {
    long[] l = new long[2];
    double[] d = new double[2];
    l[0] = n * 1000000007L;
    d[1] = n * 1.5;
    return l[0] + l[1] + (long) (d[0] + d[1]);
  }

  static int branches(int n) {
    int[] a = new int[4];
    if (n > 2) a[1] = n;
    else a[1] = -n;
    a[3] = a[1] * 2;
    return a[1] + a[3] + a.length;
  }

  static double doubles(double x) {
    double[] d = new double[3];
    float[] f = new float[2];
    d[2] = x;
    f[1] = (float) x * 2;
    return d[2] + d[1] + f[1] + f[0];
  }

  static int chars(int n) {
    char[] c = new char[2];
    c[1] = (char) (n * 1000 + 65);
    return c[1] + c.length;
  }

  static Object objects(Object o) {
    Object[] x = new Object[2];
    x[1] = o;
    return x[0] == null ? x[1] : x[0];
  }

  public static void main(String[] args) {
    long sum = 0;
    for (int i = 0; i < 200; i++) {
      int n = i % 7;
      sum += point(n) + ints(n) + bytes(n) + narrow(n) + nested(n) + escapingField(n) + twoInOne(n)
          + shifted(n % 5) + outOfRange(n) + longs(n) + branches(n) + (long) doubles(n * 0.75) + chars(i)
          + objects(args).hashCode() * 0 + (objects(null) == null ? 1 : 0);
      if (i % 40 == 0) System.out.println(i + " " + sum + " " + wide(n));
    }
    System.out.println(sum + " " + (last != null ? last.p.x : -1));
  }
}
