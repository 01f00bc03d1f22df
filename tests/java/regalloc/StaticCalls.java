// Compiled kernels that call compiled static kernels: values live across the calls (in the
// registers a call keeps, or spilled), recursion, long and double results, arguments computed in
// place. Only class Kernels is compiled (see vm-options); main and the printing stay interpreted.
public class StaticCalls {
  public static void main(String[] args) {
    for (int n = 0; n < 6; n++) {
      System.out.println("fib " + n * 3 + " " + Kernels.fib(n * 3));
      System.out.println("acrossCalls " + n + " " + Kernels.acrossCalls(n, 17 - n));
      System.out.println("longChain " + n + " " + Kernels.longChain(0x1234567890L * (n + 1), n));
      System.out.println("doubleChain " + n + " " + Kernels.doubleChain(1.0 + n / 4.0, n + 2));
      System.out.println("gcdSum " + n + " " + Kernels.gcdSum(new int[] {12, 18, 27, 44, 91, 1000}, n * 7 + 5));
    }
  }
}

class Kernels {
  static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

  static int mix(int a, int b) { return a * 31 + (b ^ (a >>> 3)); }

  static long lmix(long a, int b) { return (a * 0x5deece66dL + b) ^ (a >>> 17); }

  static double dmix(double a, double b) { return a * 0.75 + b / (1.0 + a * a); }

  static int gcd(int a, int b) { return b == 0 ? a : gcd(b, a % b); }

  // Twelve ints live across every call of the loop.
  static int acrossCalls(int n, int k) {
    int a = n, b = k, c = n + k, d = n * k, e = n - k, f = n ^ k, g = 7, h = 11, i = 13, j = 17;
    int l = 19, m = 23;
    for (int r = 0; r < 5; r++) {
      a = mix(a, r);
      b += mix(c, d) & 0xff;
      c ^= mix(e + f, g);
      d += mix(h, i) >> 4;
      e -= mix(j, l + r);
      f ^= mix(m, a);
      g += h; h += i; i += j; j += l; l += m; m += r;
    }
    return a + b + c + d + e + f + g + h + i + j + l + m;
  }

  static long longChain(long x, int n) {
    long a = x, b = x >>> 5, c = ~x;
    for (int r = 0; r <= n; r++) {
      long t = lmix(a, r);
      a = lmix(b, (int) t) + c;
      b = t ^ lmix(c, r + 1);
      c += a - b;
    }
    return a ^ b ^ c;
  }

  static double doubleChain(double x, int n) {
    double a = x, b = 1.0 / x, c = x * x;
    float f = (float) x;
    for (int r = 0; r < n; r++) {
      double t = dmix(a, b);
      a = dmix(t, c) + f;
      b = dmix(c, a) - t;
      c = c * 0.5 + t;
      f = (float) (f * 1.125 + t);
    }
    return a + b + c + f;
  }

  static long gcdSum(int[] v, int k) {
    long s = 0;
    for (int i = 0; i < v.length; i++)
      for (int j = i + 1; j < v.length; j++) s = s * 3 + gcd(v[i] + k, v[j]);
    return s;
  }
}
