// Methods run for compiled code through the VM's MMI callbacks (the unit test plays the compiled
// caller): each one calls the test's native probe first, which records the thread's state.
public class FromJit {
  int base = 100;
  static native void probe();
  static int add(int a, int b) { probe(); return a + b; }
  static long wide(long a, int b, double c) { probe(); return a + b + (long) c; }
  static double half(double d) { probe(); return d / 2; }
  static void nothing() { probe(); }
  static String name(Object o) { probe(); return o == null ? "null" : "obj"; }
  static int fails(int a) { probe(); throw new IllegalStateException("fails " + a); }
  synchronized int plus(int x) { probe(); return base + x; }
  static native int twice(int x);
}
