// Exception handlers in and around loops: a catch inside the loop body, a loop inside a try, a
// finally with continue and break, exceptions thrown by callees in loops, and nested handlers.
public class LoopHandlers {
  static int divideAll(int[] a, int d) {
    int s = 0;
    for (int i = 0; i < a.length; i++) {
      try {
        s += a[i] / (d - i % 4);
      } catch (ArithmeticException e) {
        s += 1000;
      }
    }
    return s;
  }

  static int sumUntilOutOfBounds(int[] a, int step) {
    int s = 0;
    try {
      for (int i = 0; ; i += step) s += a[i];
    } catch (ArrayIndexOutOfBoundsException e) {
      s = -s;
    }
    return s;
  }

  static int finallyInLoop(int n) {
    int s = 0, f = 0;
    for (int i = 0; i < n; i++) {
      try {
        if (i % 5 == 0) continue;
        if (i == 37) break;
        s += i;
      } finally {
        f++;
      }
    }
    return s * 1000 + f;
  }

  static int check(int v) {
    if (v % 11 == 10) throw new IllegalStateException("v=" + v);
    return v * 2;
  }

  static int callerCatches(int n) {
    int s = 0, caught = 0;
    for (int i = 0; i < n; i++) {
      try {
        s += check(i);
      } catch (IllegalStateException e) {
        caught++;
        if (caught == 1) System.out.println("first: " + e.getMessage());
      }
    }
    return s + caught * 100000;
  }

  static String nested(int n) {
    StringBuilder b = new StringBuilder();
    for (int i = 0; i < n; i++) {
      try {
        try {
          if (i % 3 == 0) throw new RuntimeException("r" + i);
          if (i % 3 == 1) throw new Error("e" + i);
          b.append('.');
        } catch (RuntimeException e) {
          b.append('r');
        }
      } catch (Error e) {
        b.append('e');
      }
    }
    return b.toString();
  }

  public static void main(String[] args) {
    int[] a = new int[30];
    for (int i = 0; i < a.length; i++) a[i] = i * 7 - 40;
    for (int round = 0; round < 3; round++) {
      System.out.println("divideAll " + divideAll(a, 2 + round));
      System.out.println("sumUntilOutOfBounds " + sumUntilOutOfBounds(a, 3 + round));
      System.out.println("finallyInLoop " + finallyInLoop(50 + round));
      System.out.println("callerCatches " + callerCatches(40 + round));
      System.out.println("nested " + nested(10 + round));
    }
  }
}
