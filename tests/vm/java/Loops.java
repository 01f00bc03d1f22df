// Loops whose backward branches ask for transfers into compiled code (the VM unit tests give the
// VM a fake transfer glue and invoker).
public class Loops {
  static int sum(int n) {
    int s = 0;
    for (int i = 0; i < n; i++) s += i;
    return s;
  }

  static long wide(int n) {
    long s = 0;
    for (int i = 0; i < n; i++) s += i;
    return s;
  }

  // The handler covers the loop: an exception the compiled code leaves pending is not its to catch.
  static int guarded(int n) {
    int s = 0;
    try {
      for (int i = 0; i < n; i++) s += i;
    } catch (RuntimeException e) {
      return -1;
    }
    return s;
  }

  // sum runs in the same interpreter activation as its caller (a call of a plain method).
  static int outer(int n) {
    return sum(n) + 1;
  }

  static synchronized int locked(int n) {
    int s = 0;
    for (int i = 0; i < n; i++) s += i;
    return s;
  }
}
