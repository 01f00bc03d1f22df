// Transfers of running activations into compiled code at loop back edges. Every t... method is
// called once, so it is never compiled by its call count: its loop runs long enough for the
// interpreter to ask for a transfer (see vm-options: a low transfer threshold), and the method
// finishes in compiled code with the locals it had, its monitor, its handlers and its result. The
// h... helpers are compiled at their first call; the loops also call interpreted methods, print,
// allocate and look at their stack.
public class Transfer {
  static int hSquare(int x) {
    return x * x;
  }

  static long hMix(long a, int b) {
    return a * 31 + b;
  }

  static double hHalf(double d) {
    return d * 0.5;
  }

  // An int array with negative elements: the sum and the smallest element.
  static int tIntSum(int[] a, int[] min) {
    int s = 0;
    int m = Integer.MAX_VALUE;
    for (int i = 0; i < a.length; i++) {
      s += a[i];
      if (a[i] < m) m = a[i];
    }
    min[0] = m;
    return s;
  }

  // Locals of every type live across the loop and used after it.
  static String tAllTypes(int n, Object[] refs, long[] out, float[] fout, double[] dout) {
    long l = -5000000000L;
    float f = -1.5f;
    double d = 1e300;
    char c = 'A';
    short sh = -300;
    byte b = -7;
    boolean z = false;
    int neg = -123456;
    Object none = null;
    Object some = refs[0];
    String text = "text";
    for (int i = 0; i < n; i++) {
      l += i;
      f += 0.25f;
      d = d / 3 + i;
      z = !z;
    }
    out[0] = l;
    fout[0] = f;
    dout[0] = d;
    out[1] = c;
    out[2] = sh;
    out[3] = b + neg;
    out[4] = z ? 1 : 0;
    out[5] = none == null ? 1 : 0;
    refs[1] = some;
    refs[2] = none;
    return text;
  }

  // Nested loops: the inner one runs long.
  static long tNested(int outer, int inner) {
    long s = 0;
    for (int i = 0; i < outer; i++) {
      int k = i;
      for (int j = 0; j < inner; j++) {
        s += k ^ j;
        k = k * 3 + 1;
      }
      s = s * 7 % 1000000007;
    }
    return s;
  }

  // A loop that calls compiled helpers.
  static long tCalls(int n) {
    long acc = 1;
    double h = 1000;
    for (int i = 0; i < n; i++) {
      acc = hMix(acc, hSquare(i)) % 998244353;
      h = hHalf(h) + i;
    }
    return acc + (long) h;
  }

  // A loop that calls methods not compiled (they run in the interpreter) and prints.
  static int otherCalls;

  static int interpreted(int x) {
    otherCalls++;
    return x + 1;
  }

  static long tCallsInterpreted(int n) {
    long s = 0;
    for (int i = 0; i < n; i++) s += interpreted(i);
    return s + otherCalls;
  }

  static void tPrint(int n) {
    long s = 0;
    for (int i = 0; i < n; i++) {
      s += i;
      if (i % 250 == 249) System.out.println("  printed at " + i + ": " + s);
    }
  }

  // The stack inside a transferred loop: the method appears once, between its callee and its
  // interpreted caller.
  static String names(Throwable t) {
    StringBuilder b = new StringBuilder();
    for (StackTraceElement e : t.getStackTrace()) b.append(e.getMethodName()).append(' ');
    return b.toString();
  }

  static String tTrace(int n) {
    String s = null;
    for (int i = 0; i < n; i++) {
      if (i == n - 1) s = names(new Throwable());
    }
    return s;
  }

  // Every return type, void included.
  static int lastVoid;

  static void tVoid(int n) {
    int s = 0;
    for (int i = 0; i < n; i++) s -= i;
    lastVoid = s;
  }

  static boolean tBoolean(int n) {
    boolean z = true;
    for (int i = 0; i < n; i++) z = z ^ (i % 3 == 0);
    return z;
  }

  static byte tByte(int n) {
    byte b = 0;
    for (int i = 0; i < n; i++) b += 3;
    return b;
  }

  static char tChar(int n) {
    char c = 'a';
    for (int i = 0; i < n; i++) c = (char) (c + 7);
    return c;
  }

  static short tShort(int n) {
    short s = 0;
    for (int i = 0; i < n; i++) s -= 11;
    return s;
  }

  static int tInt(int n) {
    int s = 0;
    for (int i = 0; i < n; i++) s -= i * i;
    return s;
  }

  static long tLong(int n) {
    long s = 1;
    for (int i = 0; i < n; i++) s = s * -3 + i;
    return s;
  }

  static float tFloat(int n) {
    float f = 0;
    for (int i = 0; i < n; i++) f -= 0.1f;
    return f;
  }

  static double tDouble(int n) {
    double d = 0;
    for (int i = 0; i < n; i++) d -= i * 0.3;
    return d;
  }

  static int[] tRef(int[] a, int n) {
    int[] r = null;
    for (int i = 0; i < n; i++) {
      if (i == n / 2) r = a;
    }
    return r;
  }

  // Exceptions after the transfer: caught in the method, and leaving it for the interpreted caller.
  static int tCatchInside(int[] a, int n) {
    int caught = 0;
    int s = 0;
    for (int i = 0; i < n; i++) {
      try {
        s += a[i % (a.length + 2)];
        s += 100 / (i % 7);
      } catch (ArrayIndexOutOfBoundsException e) {
        caught += 1000;
      } catch (ArithmeticException e) {
        caught++;
      }
    }
    return s + caught;
  }

  static int tEscape(int[] a, int n) {
    int s = 0;
    for (int i = 0; i < n; i++) s += a[i];
    return s;
  }

  // A loop inside a synchronized block: an exception thrown and caught inside it, and one that
  // escapes the block (its handler releases the monitor) and the method.
  static int tBlock(Object lock, int[] a, int n) {
    int s = 0;
    synchronized (lock) {
      for (int i = 0; i < n; i++) {
        try {
          s += 10 / (i % 5);
        } catch (ArithmeticException e) {
          s += a[0];
        }
      }
    }
    return s;
  }

  static int tBlockEscape(Object lock, int[] a, int n) {
    int s = 0;
    synchronized (lock) {
      for (int i = 0; i < n; i++) s += a[i];
    }
    return s;
  }

  // Null tests in the loop header after the transfer: of a reference the loop never changes, and of
  // one it loads anew each turn, which is null late in the loop.
  static int tNullInvariant(int[] a, int n) {
    int s = 0;
    for (int i = 0; i < n; i++) {
      s += a.length + a[i % a.length];
    }
    return s;
  }

  static int tNullChanging(int[][] rows, int n) {
    int s = 0;
    int[] row = rows[0];
    for (int i = 0; i < n; i++) {
      s += row.length;
      row = rows[i % rows.length];
    }
    return s;
  }

  // A synchronized method: a second thread waits for the monitor until the method has returned.
  static volatile int started;
  static volatile int finished;
  int work;

  boolean heldThroughout;

  synchronized int tSync(int n) {
    finished = 0;
    started = 1;
    int s = 0;
    boolean held = true;
    for (int i = 0; i < n; i++) {
      s += i % 13;
      work++;
      if (i % 1000 == 0) held &= Thread.holdsLock(this);
    }
    heldThroughout = held;
    finished = 1;
    return s;
  }

  // A loop in a static initialiser keeps interpreting.
  static class Init {
    static long value;

    static {
      long v = 0;
      for (int i = 0; i < 5000; i++) v += i * (long) i;
      value = v;
    }
  }

  public static void main(String[] args) throws Exception {
    int[] a = new int[3000];
    for (int i = 0; i < a.length; i++) a[i] = (i % 5 == 0) ? -i * 3 : i;
    int[] min = new int[1];
    System.out.println("int sum " + tIntSum(a, min) + " min " + min[0]);

    Object[] refs = {"some", "x", "y"};
    long[] out = new long[6];
    float[] fout = new float[1];
    double[] dout = new double[1];
    String text = tAllTypes(2000, refs, out, fout, dout);
    System.out.println("all types " + text + " " + refs[1] + " " + refs[2] + " " + fout[0] + " " + dout[0]);
    for (int i = 0; i < out.length; i++) System.out.println("  out[" + i + "] = " + out[i]);

    System.out.println("nested " + tNested(30, 200));
    System.out.println("calls " + tCalls(3000));
    System.out.println("interpreted calls " + tCallsInterpreted(1000));
    tPrint(1000);
    System.out.println("stack " + tTrace(1000));

    tVoid(1000);
    System.out.println("void " + lastVoid);
    System.out.println("boolean " + tBoolean(1001));
    System.out.println("byte " + tByte(1001));
    System.out.println("char " + (int) tChar(1001));
    System.out.println("short " + tShort(1001));
    System.out.println("int " + tInt(1001));
    System.out.println("long " + tLong(1001));
    System.out.println("float " + tFloat(1001));
    System.out.println("double " + tDouble(1001));
    System.out.println("ref " + (tRef(a, 1001) == a));

    System.out.println("null invariant " + tNullInvariant(new int[] {1, 2, 3}, 1000));
    int[][] rows = new int[1500][];
    for (int i = 0; i < rows.length; i++) rows[i] = i == 1400 ? null : new int[i % 3];
    try {
      System.out.println("null changing " + tNullChanging(rows, 1500));
    } catch (NullPointerException e) {
      System.out.println("null changing " + e.getClass().getName());
    }
    System.out.println("caught inside " + tCatchInside(new int[] {1, 2, 3}, 1000));
    try {
      System.out.println("escape " + tEscape(new int[500], 600));
    } catch (ArrayIndexOutOfBoundsException e) {
      System.out.println("escaped " + e.getClass().getName());
    }

    Object lock = new Object();
    System.out.println("block " + tBlock(lock, new int[] {4}, 1000));
    try {
      System.out.println("block escape " + tBlockEscape(lock, new int[300], 400));
    } catch (ArrayIndexOutOfBoundsException e) {
      System.out.println("block escaped " + e.getClass().getName());
    }
    synchronized (lock) {
      System.out.println("lock free again");
    }

    final Transfer t = new Transfer();
    final boolean[] afterReturn = new boolean[1];
    Thread other = new Thread() {
      public void run() {
        while (started == 0) Thread.yield();
        synchronized (t) {
          afterReturn[0] = finished == 1;
        }
      }
    };
    other.start();
    System.out.println("sync " + t.tSync(200000) + " work " + t.work + " held " + t.heldThroughout);
    System.out.println("held after the return: " + Thread.holdsLock(t));
    other.join();
    System.out.println("second thread entered after the return: " + afterReturn[0]);

    System.out.println("clinit " + Init.value);
  }
}
