// Values that live into exception handlers: the kernels catch array-index and divide-by-zero
// exceptions inside loops, in nested handlers, and read in a handler variables that the normal
// path no longer needs or redefines inside the try range. Only Kernels is compiled; main prints.
public class HandlerLive {
  public static void main(String[] args) {
    int[] a = {3, 1, 4, 1, 5, 9, 2, 6};
    int[] z = {2, 0, 7, 0, 1, 3, 0, 5};
    long[] dl = {5L, 0L, -3L, 0L, 1L << 40, 7L};
    for (int round = 0; round < 3; round++) {
      System.out.println("guardedSum " + Kernels.guardedSum(a, 6 + 3 * round));
      System.out.println("intQuotients " + Kernels.intQuotients(z, 1000 + round));
      System.out.println("longQuotients " + Kernels.longQuotients(dl, 123456789012L * (round + 1)));
      System.out.println("nested " + Kernels.nested(a, z, round));
      System.out.println("deadOnNormalPath " + Kernels.deadOnNormalPath(a, 5 + 2 * round, round + 7));
      System.out.println("redefinedInTry " + Kernels.redefinedInTry(a, 6 + round) + " "
                         + Kernels.redefinedInTry(a, 3 + 5 * round));
      System.out.println("fpHandlers " + Kernels.fpHandlers(new double[] {1.5, -2.25, 3.0}, a, round));
      System.out.println("finallyInLoop " + Kernels.finallyInLoop(z, round + 4));
      try {
        System.out.println("rethrown " + Kernels.rethrown(a, z, round));
      } catch (ArithmeticException e) {
        System.out.println("main caught " + e.getMessage());
      }
    }
  }
}

class Kernels {
  // s and i live into the handler, which resumes the loop.
  static int guardedSum(int[] a, int n) {
    int s = 0, misses = 0;
    for (int i = 0; i < n; i++) {
      try {
        s += a[i] * (i + 1);
      } catch (ArrayIndexOutOfBoundsException e) {
        s += 1000 + i;
        misses++;
      }
    }
    return s * 31 + misses;
  }

  static int intQuotients(int[] d, int x) {
    int q = 0, zeros = 0, last = -1;
    for (int i = 0; i < d.length; i++) {
      try {
        q += x / d[i];
        last = i;
      } catch (ArithmeticException e) {
        zeros++;
        q = q * 3 + last;
      }
    }
    return q + 100000 * zeros;
  }

  static long longQuotients(long[] d, long x) {
    long q = 0, r = 1;
    int caught = 0;
    for (int i = 0; i < d.length; i++) {
      try {
        q += x / d[i];
        r ^= x % d[i];
      } catch (ArithmeticException e) {
        caught++;
        q = q * 7 + i + r;
      }
    }
    return q * 31 + r + caught;
  }

  // An inner try inside a loop inside an outer try: outerOnly is read by the outer handler alone,
  // so it stays live at every raising point of the inner range.
  static int nested(int[] a, int[] b, int extra) {
    int s = 0, outerOnly = 7 + extra, inner = 0;
    try {
      for (int i = 0; i <= a.length; i++) {
        outerOnly += i * 3;
        try {
          s += a[i] / b[i];
        } catch (ArithmeticException e) {
          inner++;
          s -= i;
        }
      }
      return -1;
    } catch (ArrayIndexOutOfBoundsException e) {
      return s * 10000 + outerOnly * 10 + inner;
    }
  }

  // saved is not read after the try on the normal path, only in the handler.
  static int deadOnNormalPath(int[] a, int i, int x) {
    int saved = x * 3 + 1;
    int v;
    try {
      v = a[i] + a[i - 1];
    } catch (ArrayIndexOutOfBoundsException e) {
      return saved;
    }
    return v;
  }

  // v is redefined between raising points: the handler sees the value of the point that raised.
  static int redefinedInTry(int[] a, int i) {
    int v = 1, s = 0;
    try {
      v = 2;
      s = a[i];
      v = 3;
      s += a[i + 1];
      v = 4;
      s += a[i + 2];
      v = 5;
    } catch (ArrayIndexOutOfBoundsException e) {
      return v * 1000 + s;
    }
    return v * 100000 + s;
  }

  static double fpHandlers(double[] v, int[] idx, int k) {
    double sum = 0.25;
    float f = 1.5f;
    long bits = 0;
    for (int i = 0; i < 5; i++) {
      try {
        sum += v[idx[i + k] % 4] * (i + 1);
        f *= 1.25f;
      } catch (ArrayIndexOutOfBoundsException e) {
        bits += Double.doubleToLongBits(sum) >>> 40;
        sum = sum * 0.5 - f;
      }
    }
    return sum + f + bits;
  }

  // A finally inside a loop, run on the normal path and on the exceptional one.
  static int finallyInLoop(int[] d, int n) {
    int ran = 0, q = 0, failed = 0;
    for (int i = 0; i < n; i++) {
      try {
        q += 100 / d[i % d.length];
      } catch (ArithmeticException e) {
        failed++;
      } finally {
        ran += i + 1;
      }
    }
    return q * 1000 + ran * 10 + failed;
  }

  // The handler catches the first fault and rethrows the second to the interpreted caller.
  static int rethrown(int[] a, int[] d, int k) {
    int s = 0, faults = 0;
    for (int i = 0; i < a.length; i++) {
      try {
        s += a[i] / d[(i + k) % d.length];
      } catch (ArithmeticException e) {
        if (++faults > 1 + k) throw new ArithmeticException("after " + s + " with " + faults);
      }
    }
    return s;
  }
}
