// Loops over arrays whose bounds checks the DAG optimiser proves or must keep: counted loops up to
// the length, a bound that is not the length (past it the access raises with the elements before it
// written), a null array, starts below 0 and from a parameter, steps of two, counting down, i + 1 <
// length, neighbours, nested loops and the guard rows near the int limits. Each caught exception
// prints its class and, for an index out of range, the index its message names (the first number in
// it): the message's wording differs between compiled code and the interpreter.
public class Checks {
  static String caught(RuntimeException e) {
    if (!(e instanceof ArrayIndexOutOfBoundsException)) return e.getClass().getSimpleName();
    String m = String.valueOf(e.getMessage());
    int from = 0;
    while (from < m.length() && !Character.isDigit(m.charAt(from))) from++;
    int to = from;
    while (to < m.length() && Character.isDigit(m.charAt(to))) to++;
    if (from > 0 && from < m.length() && m.charAt(from - 1) == '-') from--;
    return e.getClass().getSimpleName() + "(" + m.substring(from, to) + ")";
  }

  static int[] filled(int n) {
    int[] a = new int[n];
    for (int i = 0; i < a.length; i++) a[i] = i * 3 + 1;
    return a;
  }

  static int sumLength(int[] a) {
    int s = 0;
    for (int i = 0; i < a.length; i++) s += a[i];
    return s;
  }

  // n > a.length: raises at i == a.length with b written up to it.
  static String sumToN(int[] a, int[] b, int n) {
    int s = 0;
    try {
      for (int i = 0; i < n; i++) {
        s += a[i];
        b[i] = s;
      }
      return "sum " + s + " b " + sumLength(b);
    } catch (RuntimeException e) {
      return caught(e) + " sum " + s + " b " + sumLength(b);
    }
  }

  static String fromTo(int[] a, int from, int to, int step) {
    int s = 0;
    try {
      if (step > 0)
        for (int i = from; i < to; i += step) s += a[i];
      else
        for (int i = from; i >= to; i += step) s += a[i];
      return "sum " + s;
    } catch (RuntimeException e) {
      return caught(e) + " sum " + s;
    }
  }

  static String plusOne(int[] a) {
    int s = 0;
    try {
      for (int i = 0; i + 1 < a.length; i++) s += a[i + 1];
      return "sum " + s;
    } catch (RuntimeException e) {
      return caught(e) + " sum " + s;
    }
  }

  static String neighbours(int[] a, int from) {
    int s = 0;
    try {
      for (int i = from; i < a.length - 1; i++) s += a[i - 1] + a[i + 1];
      return "sum " + s;
    } catch (RuntimeException e) {
      return caught(e) + " sum " + s;
    }
  }

  static String nested(int[] a, int[] b) {
    int s = 0;
    try {
      for (int i = 0; i < a.length; i++)
        for (int j = 0; j < b.length; j++) s += a[i] * b[j] + i;
      return "sum " + s;
    } catch (RuntimeException e) {
      return caught(e) + " sum " + s;
    }
  }

  // a[i] under a != null on one arm, a[0] on the other: with a null array the other arm raises.
  static String nullArm(int[] a, int n) {
    int s = 0;
    try {
      for (int i = 0; i < n; i++) {
        if (a != null) s += a[i & 1];
        else s += a[0];
      }
      return "sum " + s;
    } catch (RuntimeException e) {
      return e.getClass().getSimpleName() + " sum " + s;
    }
  }

  // The guard rows near the int limits: the start and the count of a loop over a[i0 .. i0 + n - 1].
  static String window(int[] a, int i0, int n) {
    int s = 0;
    try {
      for (int k = 0, i = i0; k < n; k++, i++) s += a[i];
      return "sum " + s;
    } catch (RuntimeException e) {
      return caught(e) + " sum " + s;
    }
  }

  static String window2(int[] a, int i0, int n) {
    int s = 0;
    try {
      for (int i = i0; i < i0 + n; i++) s += a[i];
      return "sum " + s;
    } catch (RuntimeException e) {
      return caught(e) + " sum " + s;
    }
  }

  public static void main(String[] args) {
    int[] a = filled(7), b = new int[7], big = filled(12);
    for (int r = 0; r < 3; r++) {
      System.out.println("sumLength " + sumLength(a) + " " + sumLength(big) + " " + sumLength(new int[0]));
      System.out.println("sumToN 5 " + sumToN(a, new int[7], 5));
      System.out.println("sumToN 9 " + sumToN(a, new int[9], 9));
      System.out.println("sumToN b short " + sumToN(big, b, 10));
      try {
        System.out.println(sumLength(null));
      } catch (NullPointerException e) {
        System.out.println("sumLength null: NPE");
      }
      System.out.println("sumToN null " + sumToN(null, b, 3) + " / " + sumToN(null, b, 0));
      System.out.println("from -1 " + fromTo(a, -1, 7, 1));
      System.out.println("from 3 " + fromTo(a, 3, 7, 1) + " from 8 " + fromTo(a, 8, 7, 1) + " to 9 " + fromTo(a, 2, 9, 1));
      System.out.println("step 2 " + fromTo(big, 0, 12, 2) + " step 5 " + fromTo(big, 1, 13, 5));
      System.out.println("down " + fromTo(a, 6, 0, -1) + " down from 7 " + fromTo(a, 7, 0, -1) + " to -1 " + fromTo(a, 3, -1, -2));
      System.out.println("plusOne " + plusOne(a) + " " + plusOne(new int[1]) + " " + plusOne(new int[0]));
      System.out.println("neighbours " + neighbours(a, 1) + " from 0 " + neighbours(a, 0) + " " + neighbours(new int[2], 1));
      System.out.println("nested " + nested(a, big) + " " + nested(new int[0], a) + " " + nested(a, null));
      System.out.println("nullArm " + nullArm(a, 5) + " " + nullArm(null, 5) + " " + nullArm(null, 0));
      int M = Integer.MAX_VALUE, m = Integer.MIN_VALUE;
      System.out.println("window " + window(a, 2, 4) + " " + window(a, 5, 4) + " " + window(a, M - 1, 3) + " " + window(a, m, 2)
          + " " + window(a, 3, m) + " " + window(a, M, 1));
      System.out.println("window2 " + window2(a, 2, 4) + " " + window2(a, 5, 4) + " " + window2(a, M - 1, 3) + " "
          + window2(a, m, 2) + " " + window2(a, 1, m) + " " + window2(a, 1 - M, M));
    }
  }
}
