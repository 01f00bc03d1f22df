// Calls between compiled methods: static calls to callees compiled before their callers and to
// callees compiled on that call (through the compile glue, then patched), calls of interpreted
// methods, self recursion, private instance methods and constructors, super calls, results of
// every type, calls with arguments in registers and with twelve mixed arguments, a volatile flag
// handed between two threads, class initialisation on first use, and notify without the lock. Only the methods of CallsCompiled are compiled (see vm-options), each at
// its first call; main stays interpreted, and it calls each callee once before its callers so that
// the callers find them compiled.
public class CallsCompiled {
  int base;

  CallsCompiled(int b) { base = b; }

  static int square(int x) { return x * x; }
  static long widen(int x) { return x * 3L; }
  static double half(double d) { return d * 0.5; }
  static float third(float f) { return f / 3f; }
  static int mix(int a, long b, double c, float d, int e, int f) {
    return a + (int) b + (int) c + (int) d + e * f;
  }

  static int sumOfSquares(int n) {
    int s = 0;
    for (int i = 1; i <= n; i++) s += square(i);
    return s;
  }
  static long wideSum(int n) { return widen(n) + widen(-n) + widen(n + 1); }
  static double halves(double d) { return half(d) + half(half(d)); }
  static float thirds(float f) { return third(f) + third(third(f)); }
  static int mixed(int k) { return mix(k, k * 1000000007L, k / 3.0, k * 0.25f, k - 1, k + 1); }

  static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
  static long fact(int n) { return n <= 1 ? 1 : n * fact(n - 1); }

  // outer is compiled before inner: its call goes through the compile glue, which compiles inner
  // and patches the call to branch to it.
  static int outer(int x) { return inner(x) * 2 + 1; }
  static int inner(int x) { return x - 7; }
  // A callee that stays interpreted (a method of another class): the glue sends the call there.
  static int viaInterpreter(String s) { return Integer.parseInt(s) + 1; }

  private int plus(int x) { return base + x; }
  int twice(int x) { return plus(x) + plus(x); }

  // Super calls: an override that calls the method it overrides, two levels down.
  static class Base {
    int who(int x) { return x + 1; }
  }
  static class Middle extends Base {
    int who(int x) { return super.who(x) * 10; }
  }
  static class Leaf extends Middle {
    int who(int x) { return super.who(x) + 3; }
  }

  // Twelve arguments of every kind: eight travel in registers of their class, the rest in the
  // caller's outgoing-argument area.
  static double twelve(int a, long b, double c, float d, int e, long f, double g, float h, int i,
                       long j, double k, int l) {
    return a + b * 2 + c * 3 + d * 4 + e * 5 + f * 6 + g * 7 + h * 8 + i * 9 + j * 10 + k * 11 + l * 12;
  }
  static double callsTwelve(int n) {
    return twelve(n, n + 1L, n + 0.5, n - 0.25f, -n, 1L << n, n * 1.5, n * 0.125f, n * n, -7L, 0.1, n + 12);
  }

  // A volatile flag hands a value from one thread to another.
  static int data;
  static volatile boolean ready;
  static void publish(int v) {
    data = v;
    ready = true;
  }
  static int await() {
    while (!ready) Thread.yield();
    return data;
  }
  static class Reader implements Runnable {
    int seen;
    public void run() { seen = await(); }
  }

  // Class initialisation on first use, in order.
  static StringBuilder order = new StringBuilder();
  static class First {
    static final int VALUE = init("first", 11);
  }
  static class Second {
    static final int VALUE = init("second", First.VALUE + 1);
  }
  static int init(String name, int v) {
    order.append(name).append(' ');
    return v;
  }
  static int second() { return Second.VALUE; }

  static String notifyUnowned(Object o) {
    try {
      o.notify();
      return "notified";
    } catch (IllegalMonitorStateException e) {
      return "IllegalMonitorStateException";
    }
  }

  public static void main(String[] args) {
    // The callees first, so that their callers are compiled calling compiled code.
    System.out.println(square(7) + " " + widen(7) + " " + half(3.0) + " " + third(1.5f) + " "
        + mix(1, 2, 3.5, 4.5f, 5, 6));
    for (int n : new int[] {0, 1, 5, 100, -3}) {
      System.out.println("n=" + n + " " + sumOfSquares(n) + " " + wideSum(n) + " " + halves(n + 0.5)
          + " " + thirds(n - 0.25f) + " " + mixed(n));
    }
    for (int n = 0; n <= 20; n += 5) System.out.println("fib " + n + " = " + fib(n) + ", fact = " + fact(n));
    for (int x = -2; x <= 2; x++) System.out.println("outer " + x + " = " + outer(x));
    System.out.println("via interpreter " + viaInterpreter("41") + " " + viaInterpreter("-5"));
    CallsCompiled c = new CallsCompiled(40);
    System.out.println("plus " + c.plus(2));
    System.out.println("twice " + c.twice(1) + " " + c.twice(-40));
    System.out.println("super " + new Base().who(1) + " " + new Middle().who(2) + " " + new Leaf().who(3));
    System.out.println("twelve " + twelve(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12));
    for (int n = -2; n <= 3; n++) System.out.println("twelve " + n + " = " + callsTwelve(n));
    Reader r = new Reader();
    Thread t = new Thread(r);
    t.start();
    publish(1234);
    try {
      t.join();
    } catch (InterruptedException e) {
      throw new RuntimeException(e);
    }
    System.out.println("handed " + r.seen);
    System.out.println("init " + second() + " " + order);
    System.out.println("notify " + notifyUnowned(new Object()));
  }
}
