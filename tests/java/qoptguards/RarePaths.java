// Rare paths in compiled code: handlers, error branches taken now and then, loops whose exits
// and back edges the rare-path marks tell apart, and a long loop that the interpreter enters and
// the compiled code takes over at a back edge (xferLoop is called once and is not compiled at its
// first call, see vm-options). Code layout moves the rare blocks out of the way; every path must
// still compute what the JVM computes.
public class RarePaths {
  static int parse(String s) {
    try {
      return Integer.parseInt(s);
    } catch (NumberFormatException e) {
      return -1;
    }
  }

  static int checked(int[] a, int i) {
    if (i < 0 || i >= a.length) throw new IllegalArgumentException("index " + i);
    return a[i];
  }

  static int errors(int[] a, int n) {
    int s = 0;
    for (int i = -2; i < n; i++) {
      try {
        s += checked(a, i);
      } catch (IllegalArgumentException e) {
        s -= 100;
      } finally {
        s++;
      }
    }
    return s;
  }

  static long nested(int n) {
    long s = 0;
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < i; j++) {
        if ((i * j) % 97 == 13) s -= j;  // seldom taken
        else s += j;
      }
      if (i % 50 == 49) s = s * 3 % 1000003;
    }
    return s;
  }

  static String describe(Object o) {
    if (o == null) return "null";
    if (o instanceof Integer) return "int " + o;
    if (o instanceof String) return "string " + o;
    return "other";
  }

  static int xferLoop(int n) {
    int s = 0;
    for (int i = 0; i < n; i++) {
      if (i % 1000 == 999) s ^= i;
      else s += i & 7;
      if (s < 0) throw new IllegalStateException("overflow at " + i);
    }
    return s;
  }

  public static void main(String[] args) {
    System.out.println(parse("123") + " " + parse("x12") + " " + parse("-7"));
    int[] a = {5, 6, 7, 8};
    System.out.println("errors " + errors(a, 6));
    System.out.println("nested " + nested(300));
    Object[] things = {null, 42, "text", 1.5};
    for (Object o : things) System.out.println(describe(o));
    System.out.println("transfer " + xferLoop(200000));
    try {
      checked(a, 9);
    } catch (IllegalArgumentException e) {
      System.out.println("caught " + e.getMessage());
    }
  }
}
