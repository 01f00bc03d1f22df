// Bounds checks that can be merged, hoisted or proven: loops forward, backward and strided,
// windows, nested and triangular loops, every element type, constant indexes, fresh arrays of a
// constant length, remainders and length compares, each also at the indexes -1, length,
// MIN_VALUE and MAX_VALUE. An exception prints its class and the index the program computed.
public class ArrayChecks {
  static int forward(int[] a) {
    int s = 0;
    for (int i = 0; i < a.length; i++) s += a[i];
    return s;
  }

  static int backward(int[] a) {
    int s = 0;
    for (int i = a.length - 1; i >= 0; i--) s = s * 3 + a[i];
    return s;
  }

  static int strided(int[] a, int step) {
    int s = 0;
    for (int i = 0; i < a.length; i += step) s += a[i] * (i + 1);
    return s;
  }

  // Each element with its two neighbours: three checks of one index per iteration.
  static int[] window(int[] a) {
    int[] b = new int[a.length];
    for (int i = 1; i + 1 < a.length; i++) b[i] = a[i - 1] + 2 * a[i] + a[i + 1];
    return b;
  }

  static long nested(int[][] m) {
    long s = 0;
    for (int i = 0; i < m.length; i++)
      for (int j = 0; j < m[i].length; j++) s = s * 7 + m[i][j];
    return s;
  }

  static int triangular(int[] a) {
    int s = 0;
    for (int i = 0; i < a.length; i++)
      for (int j = 0; j <= i; j++) s += a[j] ^ i;
    return s;
  }

  // The same index several times in one block, with and without offsets.
  static int sameIndex(int[] a, int i) {
    return a[i] + a[i + 1] * 2 + a[i] * 3 + a[i + 2] - a[i + 1];
  }

  static int sameIndexBackwards(int[] a, int i) {
    return a[i + 2] - a[i + 1] + a[i] * 5;
  }

  // An invariant index read in a loop, and an index that moves with the loop and may leave.
  static int invariant(int[] a, int j, int n) {
    int s = 0;
    for (int k = 0; k < n; k++) s += a[j] + k;
    return s;
  }

  static int shifting(int[] a, int j, int n) {
    int s = 0;
    for (int k = 0; k < n; k++) s += a[j + k];
    return s;
  }

  static int constants(int[] a) {
    return a[0] + a[1] * 10 + a[2] * 100;
  }

  static int constantsDescending(int[] a) {
    return a[2] * 100 + a[1] * 10 + a[0];
  }

  static int fresh(int k) {
    int[] a = new int[10];
    a[9] = k;
    a[k] = 1;
    return a[9] + a[10 - k > 9 ? 0 : 10 - k];
  }

  static int remainder(int[] a, int h) {
    return a[(h & 0x7fffffff) % a.length];
  }

  static int compared(int[] a, int i) {
    if (i >= 0 && i < a.length) return a[i];
    return -1;
  }

  static String types(int i) {
    byte[] b = {1, 2, 3};
    short[] s = {4, 5, 6};
    char[] c = {'a', 'b', 'c'};
    long[] l = {7L, 8L, 9L};
    float[] f = {1.5f, 2.5f, 3.5f};
    double[] d = {0.25, 0.5, 0.75};
    boolean[] z = {true, false, true};
    String[] o = {"x", "y", "z"};
    StringBuilder sb = new StringBuilder();
    sb.append(b[i]).append(b[i] + b[i]).append(' ');
    sb.append(s[i]).append(s[i] + s[i]).append(' ');
    sb.append(c[i]).append(c[i] + c[i]).append(' ');
    sb.append(l[i]).append(l[i] + l[i]).append(' ');
    sb.append(f[i]).append(f[i] + f[i]).append(' ');
    sb.append(d[i]).append(d[i] + d[i]).append(' ');
    sb.append(z[i]).append(z[i] & z[i]).append(' ');
    sb.append(o[i]).append(o[i] + o[i]);
    return sb.toString();
  }

  static void stores(int[] a, int i, int v) {
    a[i] = v;
    a[i + 1] = v + 1;
    a[i] += a[i + 1];
  }

  static int g(int n) {
    return n;
  }

  // A check after a try region stays after it: the region's handler must not catch it.
  static int afterTry(int[] a, int n) {
    int i;
    try {
      i = g(n);
    } catch (RuntimeException e) {
      return -1;
    }
    return a[i];
  }

  // The two arms check one index over different offsets after a dereference of a.
  static int arms(int[] a, int i, boolean c) {
    int len = a.length;
    int s;
    if (c) s = a[i] + a[i + 1];
    else s = a[i - 1] + a[i];
    return s + len;
  }

  static int[] iota(int n) {
    int[] a = new int[n];
    for (int i = 0; i < n; i++) a[i] = i * 3 - 5;
    return a;
  }

  static String show(int[] a) {
    StringBuilder sb = new StringBuilder("[");
    for (int i = 0; i < a.length; i++) sb.append(i == 0 ? "" : ",").append(a[i]);
    return sb.append(']').toString();
  }

  static final String[] NAMES = {"sameIndex", "sameIndexBackwards", "compared", "remainder", "invariant",
      "invariant0", "shifting", "afterTry", "armsT", "armsF", "types", "stores", "fresh", "shiftingOut",
      "armsNull", "constants", "constantsDescending"};

  static Object call(int which, int[] a, int k) {
    switch (which) {
      case 0: return sameIndex(a, k);
      case 1: return sameIndexBackwards(a, k);
      case 2: return compared(a, k);
      case 3: return remainder(a, k);
      case 4: return invariant(a, k, 4);
      case 5: return invariant(a, k, 0);
      case 6: return shifting(a, k, 3);
      case 7: return afterTry(a, k);
      case 8: return arms(a, k, true);
      case 9: return arms(a, k, false);
      case 10: return types(k);
      case 11: {
        int[] t = iota(7);
        stores(t, k, 11);
        return show(t);
      }
      case 12: return fresh(k);
      case 13: return shifting(a, k, 6);
      case 14: return arms(null, k, true);
      case 15: return constants(a);
      default: return constantsDescending(a);
    }
  }

  static void probe(int which, int[] a, int i) {
    String name = NAMES[which];
    try {
      Object r = call(which, a, i);
      System.out.println(name + "(" + i + ") = " + r);
    } catch (RuntimeException e) {
      System.out.println(name + "(" + i + ") " + e.getClass().getName());
    }
  }

  public static void main(String[] args) {
    int[] a = iota(7);
    int[] empty = new int[0];
    for (int round = 0; round < 3; round++) {
      System.out.println("round " + round);
      System.out.println("forward " + forward(a) + " " + forward(empty));
      System.out.println("backward " + backward(a) + " " + backward(empty));
      for (int step = 1; step <= 4; step++) System.out.println("strided " + step + " " + strided(a, step));
      System.out.println("window " + show(window(a)) + " " + show(window(iota(2))));
      int[][] m = {iota(3), iota(0), iota(5), iota(1)};
      System.out.println("nested " + nested(m));
      System.out.println("triangular " + triangular(a));
      for (int n = 0; n < 4; n++) {
        probe(15, iota(n), n);
        probe(16, iota(n), n);
      }
      int[] edges = {-1, 0, 1, 4, 5, 6, 7, Integer.MIN_VALUE, Integer.MAX_VALUE, Integer.MAX_VALUE - 1};
      for (int i : edges)
        for (int which = 0; which <= 11; which++) probe(which, a, i);
      for (int k = 0; k <= 11; k++) probe(12, a, k);
      probe(13, a, 2);
      probe(14, a, 0);
    }
  }
}
