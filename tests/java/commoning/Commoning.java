// Redundant computations, loads and stores that commoning may keep in temporaries: loop-invariant
// field, static and array loads, repeated arithmetic (overflowing int, strictfp), division by zero
// in loops, stores in loops whose exceptions the caller catches, fresh objects, constructors with
// side effects, class initialisation inside loops, aliasing arrays and byte arrays read signed
// and masked.
public class Commoning {
  static int n;
  static int count;
  static int[] shared = new int[4];
  int f;
  int g;
  Node head;

  static final class Node {
    int val;
    Node next;
    Node(int v, Node n) {
      val = v;
      next = n;
    }
  }

  static final class Counter {
    int count;
  }

  static final class Point {
    int x;
    double y;
    Point(int x, double y) {
      this.x = x;
      this.y = y;
    }
  }

  // A constructor that changes a static the caller has just read.
  static final class Bump {
    int seen;
    Bump() {
      n++;
      seen = n;
    }
  }

  // A constructor that reads a field the caller has just stored.
  static final class Reader {
    int got;
    Reader(Commoning c) {
      got = c.f;
    }
  }

  static final class Late {
    static int V;
    static {
      shared[0] = 7;
      V = 3;
    }
  }

  static final class Init {
    static int base;
    static {
      base = 1000;
      count += 5;
    }
  }

  // --- arithmetic ---
  static int repeatedInt(int a, int b) {
    int x = a * b + 7;
    int y = a * b + 7;
    int z = (a * b) * (a * b);
    return x ^ y ^ z;
  }

  static long repeatedLong(long a, long b, int k) {
    long s = 0;
    for (int i = 0; i < k; i++) s += (a * b) + (a * b) / 3 + i;
    return s;
  }

  static strictfp double strict(double a, double b) {
    double s = 0;
    for (int i = 0; i < 5; i++) s += a * b + (a * b) / 7.0;
    return s;
  }

  static float floats(float a, float b) {
    return (a / b) + (a / b) * 2f;
  }

  static int divLoop(int[] d) {
    int s = 0;
    for (int i = 0; i < d.length; i++) s += 100 / d[i] + 100 / d[i];
    return s;
  }

  static int invariantDiv(int a, int b, int k) {
    int s = 0;
    for (int i = 0; i < k; i++) s += a / b;
    return s;
  }

  // --- loads ---
  int fieldLoop(int k) {
    int s = 0;
    for (int i = 0; i < k; i++) s += f * g + f;
    return s;
  }

  static int staticLoop(int k) {
    int s = 0;
    for (int i = 0; i < k; i++) s += n + n * 3;
    return s;
  }

  static int arrayLoop(int[] a, int k) {
    int s = 0;
    for (int i = 0; i < k; i++) s += a[2] + a[2] * a[1];
    return s;
  }

  static int aliasing(int[] a, int[] b) {
    int x = a[0];
    b[0] = x + 1;
    int y = a[0];
    return x * 10 + y;
  }

  static int fieldAlias(Point p, Point q) {
    int x = p.x;
    q.x = x + 5;
    return x + p.x;
  }

  static int bytes(byte[] b) {
    int s = 0;
    for (int i = 0; i < b.length; i++) s += b[i] + (b[i] & 0xff) * 3 + b[i];
    return s;
  }

  static int chars(char[] c, short[] h) {
    int s = 0;
    for (int i = 0; i < c.length; i++) s += c[i] + c[i] + h[i] + h[i];
    return s;
  }

  static int storeThenLoad(Point p, int v) {
    p.x = v * 3;
    int a = p.x;
    p.x = a + 1;
    return a + p.x;
  }

  static int staticStoreLoad(int v) {
    n = v;
    int a = n + 1;
    n = a * 2;
    return a + n;
  }

  static byte narrowed;
  static short narrowedS;
  static char narrowedC;

  static int narrowing(int v) {
    narrowed = (byte) v;
    narrowedS = (short) v;
    narrowedC = (char) v;
    return narrowed + narrowedS + narrowedC;
  }

  // --- fresh objects ---
  static int fresh(int v) {
    Point p = new Point(v, 1.5);
    p.x = p.x + 1;
    shared[1] = v;
    p.x = p.x * 2;
    return p.x + (int) p.y;
  }

  // --- constructors (mend: a constructor runs arbitrary code) ---
  static int ctorBump() {
    int a = n;
    Bump b = new Bump();
    int c = n;
    return a * 100 + c * 10 + b.seen;
  }

  static int ctorReads(Commoning c, int v) {
    c.f = v;
    Reader r = new Reader(c);
    c.f = v + 1;
    return r.got * 10 + c.f;
  }

  // --- stores in loops with exceptions the caller catches ---
  static int storesBeforeNull(Counter a, Node start) {
    int s = 0;
    Node p = start;
    for (int k = 0; k < 10; k++) {
      a.count = k;
      s += p.val;
      p = p.next;
    }
    return s;
  }

  static int countBeforeNull(Point p, int k) {
    int s = 0;
    for (int i = 0; i < k; i++) {
      count++;
      s += p.x;
    }
    return s;
  }

  static int storesBeforeDivide(int[] out, int[] d) {
    int s = 0;
    for (int i = 0; i < d.length; i++) {
      out[0] = i;
      s += 10 / d[i];
    }
    return s;
  }

  // --- class initialisation ---
  static int lateInit(int[] t) {
    int a = t[0];
    int b = Late.V;
    int c = t[0];
    return a * 100 + b * 10 + c;
  }

  static int initInLoop(int k) {
    int s = 0;
    for (int i = 0; i < k; i++) {
      int c = count;
      s += Init.base + c + count;
    }
    return s;
  }

  // --- speculation: no array length where the array may be null ---
  static int lengths(boolean use, boolean use2, int[] a) {
    int s = 0;
    for (int i = 0; i < 3; i++) {
      if (use) {
        s += a[0];
        if (use2) s += a.length;
      }
      s += i;
    }
    return s;
  }

  // --- type tests ---
  static int typeTests(Object o, int k) {
    int s = 0;
    for (int i = 0; i < k; i++) {
      if (o instanceof String) s += 1;
      if (o instanceof String) s += 2;
      if (o instanceof Integer) s += 4;
    }
    return s;
  }

  static int listSum(Commoning c) {
    int s = 0;
    for (Node p = c.head; p != null; p = p.next) s += p.val + c.f;
    return s;
  }

  static int many(int a, int b, int c) {
    int s = 0;
    for (int i = 0; i < 4; i++) {
      s += (a + b) + (a - b) + (a * c) + (b * c) + (a ^ c) + (b | c) + (a & b) + (a << 3) + (b >> 2);
      s += (a + b) + (a - b) + (a * c) + (b * c) + (a ^ c) + (b | c) + (a & b) + (a << 3) + (b >> 2);
      s += (long) a * b > 0 ? 1 : 0;
    }
    return s;
  }

  public static void main(String[] args) {
    System.out.println(repeatedInt(3, 4) + " " + repeatedInt(65536, 65536) + " " + repeatedInt(-7, 0x7fffffff));
    System.out.println(repeatedLong(3, 5, 4) + " " + repeatedLong(Long.MAX_VALUE, 3, 3));
    System.out.println(strict(1.1, 3.3) + " " + strict(1e308, 10) + " " + floats(1f, 3f));
    System.out.println(divLoop(new int[] {1, 2, 5, 7}));
    try {
      System.out.println(divLoop(new int[] {1, 0, 5}));
    } catch (ArithmeticException e) {
      System.out.println("divLoop " + e.getClass().getName());
    }
    System.out.println(invariantDiv(100, 7, 3) + " " + invariantDiv(100, 7, 0));
    try {
      System.out.println(invariantDiv(100, 0, 2));
    } catch (ArithmeticException e) {
      System.out.println("invariantDiv " + e.getClass().getName());
    }
    System.out.println(invariantDiv(100, 0, 0));
    Commoning c = new Commoning();
    c.f = 3;
    c.g = 5;
    System.out.println(c.fieldLoop(4));
    n = 11;
    System.out.println(staticLoop(3));
    System.out.println(arrayLoop(new int[] {1, 2, 3}, 3) + " " + arrayLoop(new int[] {1, 2, 3}, 0));
    try {
      System.out.println(arrayLoop(new int[] {1}, 2));
    } catch (ArrayIndexOutOfBoundsException e) {
      System.out.println("arrayLoop " + e.getClass().getName());
    }
    try {
      System.out.println(arrayLoop(null, 2));
    } catch (NullPointerException e) {
      System.out.println("arrayLoop " + e.getClass().getName());
    }
    int[] a = {4, 5};
    System.out.println(aliasing(a, a) + " " + aliasing(a, new int[1]));
    Point p = new Point(2, 0.5);
    System.out.println(fieldAlias(p, p) + " " + fieldAlias(p, new Point(9, 0)));
    System.out.println(bytes(new byte[] {-1, 127, -128, 0, 5}));
    System.out.println(chars(new char[] {'a', 0xffff}, new short[] {-1, 32767}));
    System.out.println(storeThenLoad(p, 7) + " " + p.x);
    System.out.println(staticStoreLoad(5) + " " + n);
    System.out.println(narrowing(300) + " " + narrowing(65535) + " " + narrowing(40000) + " " + narrowing(-129));
    System.out.println(fresh(4) + " " + shared[1]);
    n = 7;
    System.out.println(ctorBump() + " " + n);
    System.out.println(ctorReads(c, 20) + " " + c.f);
    Counter ctr = new Counter();
    Node list = new Node(1, new Node(2, new Node(3, null)));
    try {
      System.out.println(storesBeforeNull(ctr, list));
    } catch (NullPointerException e) {
      System.out.println("storesBeforeNull " + ctr.count);
    }
    count = 0;
    try {
      System.out.println(countBeforeNull(null, 3));
    } catch (NullPointerException e) {
      System.out.println("countBeforeNull " + count);
    }
    System.out.println(countBeforeNull(p, 2) + " " + count);
    int[] out = {-1};
    try {
      System.out.println(storesBeforeDivide(out, new int[] {1, 2, 0, 4}));
    } catch (ArithmeticException e) {
      System.out.println("storesBeforeDivide " + out[0]);
    }
    shared[0] = 1;
    System.out.println(lateInit(shared));
    count = 2;
    System.out.println(initInLoop(3) + " " + count);
    System.out.println(lengths(false, true, null) + " " + lengths(true, true, new int[] {5, 6}) + " " + lengths(true, false, new int[] {5}));
    System.out.println(typeTests("x", 2) + " " + typeTests(Integer.valueOf(1), 3) + " " + typeTests(null, 1));
    c.head = list;
    System.out.println(listSum(c));
    System.out.println(many(3, 5, 7) + " " + many(-1, 0x7fffffff, 3));
  }
}
