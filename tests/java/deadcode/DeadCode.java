// Dead definitions, unread arrays, checks that must survive their dead results, rewrites of
// narrowings, casts and conditional moves, unused strings and loops without effect: each method
// prints (through main) what the JVM prints.
public class DeadCode {
  static int sink;

  // Dead locals and temporaries: only y is read.
  static int deadLocals(int a, int b) {
    int x = a * 3;
    int y = a + b;
    x = b * 7 + x;
    int t = x - y;
    return y;
  }

  // A dead division keeps its divisor's check; a division by a constant goes.
  static int deadDivision(int a, int b) {
    int q = a / b;
    int r = a % 7;
    return a + 1;
  }

  static long deadLongDivision(long a, long b) {
    long q = a / b;
    long r = a % b;
    return a - 1;
  }

  // An unread array of a constant length goes; one of a register length keeps its length check,
  // and a negative constant length still raises.
  static int unreadArrays(int n) {
    int[] a = new int[5];
    int[] b = new int[n];
    a[1] = n;
    return n + 2;
  }

  static int negativeLength() {
    int[] a = new int[-1];
    return 3;
  }

  static int veryNegativeLength() {
    int[] a = new int[-100000];
    return 4;
  }

  // A fresh array read only through its length.
  static int freshLength() {
    int[] a = new int[10];
    a[0] = 1;
    a[9] = 2;
    return a.length;
  }

  // Casts of fresh objects and of string constants.
  static int casts() {
    Object o = new StringBuilder("x");
    StringBuilder sb = (StringBuilder) o;
    Object s = "abc";
    String t = (String) s;
    return sb.length() + t.length();
  }

  // Narrowing before narrow array stores.
  static int narrowStores(int x) {
    byte[] b = new byte[4];
    char[] c = new char[4];
    short[] s = new short[4];
    b[1] = (byte) x;
    c[2] = (char) x;
    s[3] = (short) x;
    byte n = (byte) x;
    short m = (short) n;
    return b[1] + c[2] + s[3] + m;
  }

  // The conditional-move compare: (a < b) ? 1 : 0 tested against zero.
  static int condMove(int a, int b) {
    int f = a < b ? 1 : 0;
    if (f != 0) return 10;
    int g = a == b ? 1 : 0;
    if (g == 0) return 20;
    return 30;
  }

  // new String(sb) whose result nobody reads, and an unread indexOf.
  static int unusedStrings(String s, String part) {
    StringBuffer sb = new StringBuffer("abc");
    new String(sb);
    int i = s.indexOf(part);
    String t = sb.toString();
    return s.length();
  }

  // Counted loops without effect, and loops whose values or effects are needed.
  static int countedLoops(int n) {
    int dead = 0;
    for (int i = 0; i < n; i++) dead = dead * 3 + i;
    int live = 0;
    for (int i = 0; i < n; i++) live += i;
    for (int i = n; i > 0; i--) sink += i;
    return live;
  }

  // A folded result: t = a + b; x = t.
  static int fold(int a, int b) {
    int t = a + b;
    int x = t;
    return x * 2;
  }

  public static void main(String[] args) {
    int s = 0;
    for (int i = 0; i < 3000; i++) {
      s += deadLocals(i, i + 1);
      s += deadDivision(i, i % 5 + 1);
      s += (int) deadLongDivision(i, i % 3 + 1);
      s += unreadArrays(i % 4);
      s += freshLength();
      s += casts();
      s += narrowStores(i * 37);
      s += condMove(i % 7, 3);
      s += unusedStrings("hello world", "o w");
      s += countedLoops(i % 11);
      s += fold(i, 3);
    }
    System.out.println(s + " " + sink);
    try {
      deadDivision(1, 0);
      System.out.println("no exception");
    } catch (ArithmeticException e) {
      System.out.println("ArithmeticException from int");
    }
    try {
      deadLongDivision(1, 0);
      System.out.println("no exception");
    } catch (ArithmeticException e) {
      System.out.println("ArithmeticException from long");
    }
    try {
      unreadArrays(-2);
      System.out.println("no exception");
    } catch (NegativeArraySizeException e) {
      System.out.println("NegativeArraySizeException for n");
    }
    try {
      negativeLength();
      System.out.println("no exception");
    } catch (NegativeArraySizeException e) {
      System.out.println("NegativeArraySizeException for -1");
    }
    try {
      veryNegativeLength();
      System.out.println("no exception");
    } catch (NegativeArraySizeException e) {
      System.out.println("NegativeArraySizeException for -100000");
    }
    try {
      unusedStrings("x", null);
      System.out.println("no exception");
    } catch (NullPointerException e) {
      System.out.println("NullPointerException from indexOf");
    }
    try {
      unusedStrings(null, "x");
      System.out.println("no exception");
    } catch (NullPointerException e) {
      System.out.println("NullPointerException from length");
    }
    System.out.println(narrowStores(300) + " " + narrowStores(-129) + " " + narrowStores(70000));
    System.out.println(condMove(1, 2) + " " + condMove(2, 2) + " " + condMove(3, 2));
  }
}
