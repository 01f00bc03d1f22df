// Values the optimiser's SSA form renames and folds back onto locals: swaps and rotations of
// locals inside loops, a loop value read after the loop that redefines it, values assigned before
// and after an exception point and read by the handler, an array access on a null array inside a
// try block, nested synchronized blocks in a loop, and switches whose arms assign the same locals.
public class Renaming {
  static int swaps(int a, int b, int n) {
    for (int i = 0; i < n; i++) {
      int t = a;
      a = b;
      b = t + i;
    }
    return a * 31 + b;
  }

  static long rotate3(long a, long b, long c, int n) {
    for (int i = 0; i < n; i++) {
      long t = a;
      a = b;
      b = c;
      c = t * 3 + i;
    }
    return a * 1000003L + b * 1009 + c;
  }

  static double rotateDoubles(double x, double y, int n) {
    for (int i = 0; i < n; i++) {
      double t = x;
      x = y * 0.5;
      y = t + 1.0;
    }
    return x * 7 + y;
  }

  static int lostCopy(int n) {
    int i = 0, old = -1;
    do {
      old = i;
      i = i + 3;
    } while (i < n);
    return old * 100 + i;
  }

  static int handlerReads(int[] a, int d) {
    int x = 1, steps = 0;
    try {
      for (int i = 0; i < a.length; i++) {
        x = a[i] / d;
        steps++;
        x = x + steps;
      }
    } catch (ArithmeticException e) {
      return -1000 - x - steps;
    }
    return x * 10 + steps;
  }

  static String nullInTry(int[] a, int i) {
    int before = 5;
    try {
      before = 6;
      int v = a[i];
      before = 7;
      return "value " + v + " " + before;
    } catch (NullPointerException e) {
      return e.getClass().getName() + " " + before;
    } catch (ArrayIndexOutOfBoundsException e) {
      return e.getClass().getName() + " " + before;
    }
  }

  static final Object LOCK_A = new Object(), LOCK_B = new Object();

  static int nestedSync(int n) {
    int s = 0, t = 1;
    for (int i = 0; i < n; i++) {
      synchronized (LOCK_A) {
        s += i;
        synchronized (LOCK_B) {
          int u = s;
          s = t;
          t = u + i;
        }
      }
    }
    return s * 7 + t;
  }

  static int switchArms(int n) {
    int a = 0, b = 1, c = 2;
    for (int i = 0; i < n; i++) {
      switch (i % 4) {
        case 0: { int t = a; a = b; b = t; break; }
        case 1: { int t = b; b = c; c = t + i; break; }
        case 2: a += c; // falls through
        default: c = a - b;
      }
    }
    return a * 10000 + b * 100 + c;
  }

  public static void main(String[] args) {
    int[][] arrays = {{4, 8, 12}, {1, 2, 3, 4, 5}, {}, {7, 0, 9}};
    for (int round = 0; round < 60; round++) {
      StringBuilder sb = new StringBuilder();
      sb.append(swaps(round, 3, round % 7)).append(' ');
      sb.append(rotate3(1, 2, round, round % 5)).append(' ');
      sb.append(rotateDoubles(round, 2.5, round % 6)).append(' ');
      sb.append(lostCopy(round)).append(' ');
      for (int[] a : arrays) sb.append(handlerReads(a, round % 3)).append(' ');
      sb.append(nullInTry(round % 4 == 0 ? null : arrays[round % 4], round % 5)).append(' ');
      sb.append(nestedSync(round % 9)).append(' ');
      sb.append(switchArms(round));
      if (round % 10 == 0 || round > 55) System.out.println(sb);
    }
  }
}
