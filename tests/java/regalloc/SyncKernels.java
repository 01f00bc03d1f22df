// Compiled kernels that hold monitors: synchronized static methods and synchronized blocks on a
// shared lock, with values live across the monitor's entry and exit and an exception thrown out
// of a held monitor. Only class Kernels is compiled (see vm-options); main stays interpreted.
public class SyncKernels {
  public static void main(String[] args) {
    Object lock = new Object();
    for (int n = 0; n < 5; n++) {
      System.out.println("counted " + n + " " + Kernels.counted(n + 3));
      System.out.println("blocks " + n + " " + Kernels.blocks(lock, n, 9 - n));
      System.out.println("nestedLocks " + n + " " + Kernels.nestedLocks(lock, Kernels.class, n + 2));
      try {
        System.out.println("throwsHeld " + n + " " + Kernels.throwsHeld(lock, n));
      } catch (ArithmeticException e) {
        System.out.println("caught " + n + " " + e.getMessage());
      }
    }
    System.out.println("total " + Kernels.total);
  }
}

class Kernels {
  static long total;

  static synchronized long counted(int n) {
    long a = n, b = 1, c = 0;
    for (int i = 0; i < n; i++) {
      c += a * b;
      b = b * 3 + i;
      a ^= c;
    }
    total += c;
    return a + b + c;
  }

  static int blocks(Object lock, int n, int k) {
    int a = n, b = k, c = n * k, d = n + k, e = n - k, f = 7;
    for (int i = 0; i < 4; i++) {
      synchronized (lock) {
        a += b * i;
        b ^= c;
        c += d;
      }
      d += e;
      e ^= f;
      f += a;
    }
    return a + b + c + d + e + f;
  }

  static long nestedLocks(Object outer, Object inner, int n) {
    long s = n;
    synchronized (outer) {
      for (int i = 0; i < n; i++) {
        synchronized (inner) {
          s = s * 7 + i;
        }
        s ^= i;
      }
    }
    return s;
  }

  // A divide by zero inside the monitor: the monitor is released as the exception leaves.
  static int throwsHeld(Object lock, int n) {
    int a = 100;
    synchronized (lock) {
      a = a / (n % 3);
      total += a;
    }
    return a;
  }
}
