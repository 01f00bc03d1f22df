// Methods the unit tests call from C.
public class Calls {
  static int inits;
  static { inits++; }
  public static int inc(int x) { return x + 1; }
  public static long mix(int a, long b, double c, float d, Object o) {
    return a + b + (long) c + (long) d + (o == null ? 0 : 1000);
  }
  public static int recurse(int n) { return recurse(n + 1) + 1; }
  public static void thrower(String msg) { throw new IllegalStateException(msg); }
  public static String concat(String a, int b) { return a + b; }
  public static String hello() { return "hello"; }
  public static native int missing(int x);
  // Defined by the unit test: arguments in registers and on the stack, narrow types.
  public static native double many(int a, long b, float c, double d, Object o, byte e, char f,
                                   short g, boolean h, double i, float j, int k);
  public native String self(String s);
  public static int depth(int n) { return n == 0 ? 0 : 1 + depth(n - 1); }
}
