// A compiled kernel with 9 to 14 mixed long, double and int parameters, called from interpreted
// main and from compiled callers: the parameters beyond the eighth of their class arrive in the
// caller's frame, written there by the interpreter or by compiled code.
public class ManyParameters {
  public static void main(String[] args) {
    for (int t = 0; t < 4; t++) {
      System.out.println(Kernels.nine(t, 2L * t, 3 + t, 4L, 5, 6 + t, 7L * t, 8, 9 + t));
      System.out.println(Kernels.fourteen(t, 11L + t, 12, 13L, 14 + t, 15, 16L, 17 + t, 18, 19L, 20 + t, 21, 22L, 23 + t));
      System.out.println(Kernels.mixed(t, 1.5 * t, 2L + t, 3, 4.25, 5L, 6 + t, 7.5, 8L * t, 9, 10.75 + t, 11L));
      System.out.println("callsFourteen " + Kernels.callsFourteen(t, 3L * t + 1));
      System.out.println("callsMixed " + Kernels.callsMixed(t, 0.5 + t));
    }
  }
}

class Kernels {
  // A compiled caller of the 14-parameter kernel: arguments computed in a loop, values live across
  // the call, the results combined after it.
  static long callsFourteen(int t, long seed) {
    long acc = seed;
    int k = t + 1;
    for (int r = 0; r < 3; r++) {
      long before = acc;
      acc = fourteen(k, acc, k + r, seed ^ r, 2 * k, r, acc >> 3, k * r, 9 - r, seed + r, k ^ r, r + 7,
                     before * 3, k + 11) + before;
      acc ^= nine(r, acc, k, seed, r + 1, k - r, before, 8, r * k);
    }
    return acc + k + seed;
  }

  static double callsMixed(int t, double x) {
    double sum = 0;
    for (int r = 0; r < 3; r++) {
      double y = x * (r + 1);
      sum += mixed(t + r, y, t * 100L + r, r, y / 4, 5L - r, t, x + r, r * 1000L, 9 + t, sum, 11L * r);
      sum -= y;
    }
    return sum;
  }

  static long nine(int a, long b, int c, long d, int e, int f, long g, int h, int i) {
    return a + b * 3 + c * 5 + d * 7 + e * 11 + f * 13 + g * 17 + h * 19 + i * 23;
  }

  static long fourteen(int a, long b, int c, long d, int e, int f, long g, int h, int i, long j, int k,
                       int l, long m, int n) {
    long s = 0;
    for (int r = 0; r < 3; r++) s = s * 7 + a + b + c + d + e + f + g + h + i + j + k + l + m + n + r;
    return s ^ (a * 1000L + n);
  }

  // Ints, longs and doubles beyond the eighth word of the argument list.
  static double mixed(int a, double b, long c, int d, double e, long f, int g, double h, long i, int j,
                      double k, long l) {
    return a + b * 2 + c * 3 + d * 4 + e * 5 + f * 6 + g * 7 + h * 8 + i * 9 + j * 10 + k * 11 + l * 12;
  }
}
