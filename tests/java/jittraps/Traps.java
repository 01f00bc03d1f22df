// Checks of compiled code that fail: each trap becomes its Java exception, caught in the same
// compiled method, by a compiled caller, or by the interpreted main.
public class Traps {
  static int tCaughtIndex(int[] a, int i) {
    try {
      return a[i];
    } catch (ArrayIndexOutOfBoundsException e) {
      return -1;
    }
  }

  static int tIndex(int[] a, int i) { return a[i]; }

  static int tFarIndex(int[] a) { return a[40000]; }

  static int tLength(int[] a) { return a.length; }

  static int tDiv(int a, int b) { return a / b; }

  static int tRem(int a, int b) { return a % b; }

  static long tLdiv(long a, long b) { return a / b; }

  static long tLrem(long a, long b) { return a % b; }

  static int tDeep(int n) { return tDeep(n + 1) + 1; }

  static int tCatchDeep() {
    try {
      return tDeep(0);
    } catch (StackOverflowError e) {
      return -2;
    }
  }

  static int tCallerCatches(int[] a) {
    try {
      return tLength(a);
    } catch (NullPointerException e) {
      return -3;
    }
  }

  static void report(String what, Throwable e) {
    String m = e instanceof ArithmeticException ? ": " + e.getMessage() : "";
    System.out.println(what + " -> " + e.getClass().getName() + m);
  }

  public static void main(String[] args) {
    int[] a = new int[10];
    a[3] = 33;
    for (int round = 0; round < 3; round++) {
      System.out.println(tCaughtIndex(a, 3) + " " + tCaughtIndex(a, 10) + " " + tCaughtIndex(a, -1));
      try { tIndex(a, 10); } catch (Throwable e) { report("index", e); }
      try { tFarIndex(a); } catch (Throwable e) { report("far index", e); }
      try { tLength(null); } catch (Throwable e) { report("null", e); }
      try { tDiv(1, 0); } catch (Throwable e) { report("div", e); }
      try { tRem(1, 0); } catch (Throwable e) { report("rem", e); }
      try { tLdiv(1, 0); } catch (Throwable e) { report("ldiv", e); }
      try { tLrem(1, 0); } catch (Throwable e) { report("lrem", e); }
      System.out.println(tDiv(Integer.MIN_VALUE, -1) + " " + tRem(Integer.MIN_VALUE, -1));
      System.out.println(tLdiv(Long.MIN_VALUE, -1) + " " + tLrem(Long.MIN_VALUE, -1));
      System.out.println(tDiv(7, -1) + " " + tLdiv(7, -1) + " " + tDiv(Integer.MIN_VALUE, 2));
      System.out.println(tCatchDeep());
      System.out.println(tCallerCatches(null) + " " + tCallerCatches(a));
    }
  }
}
