// Values a handler reads stay as they were when the quadruple that raised did not complete: a move
// overwritten by a division that raises, a value moved after a null check that raises, and a value
// moved around a class initialisation that raises.
public class Handlers {
  static int[] ints = {1, 2, 3};

  static int overwritten(int a, int b, int c) {
    int x = 0;
    try {
      x = a;
      x = b / c;
    } catch (ArithmeticException e) {
      return x + 1000;
    }
    return x;
  }

  static int overwrittenLong(long a, long b, long c) {
    long x = 0;
    try {
      x = a;
      x = b % c;
    } catch (ArithmeticException e) {
      return (int) x + 2000;
    }
    return (int) x;
  }

  static int afterNullCheck(int a, int b, int[] p) {
    int x = -1;
    try {
      int t = a + b;
      int u = p.length;
      x = t;
      return x + u;
    } catch (NullPointerException e) {
      return x;
    }
  }

  static int arrayIndex(int a, int i) {
    int x = 5;
    try {
      x = a;
      x = ints[i];
    } catch (ArrayIndexOutOfBoundsException e) {
      return x * 10;
    }
    return x;
  }

  static class Boom {
    static int value = init();
    static int init() {
      if (Handlers.fail) throw new RuntimeException("boom");
      return 42;
    }
  }

  static boolean fail;

  static int classInit(int a) {
    int x = 3;
    try {
      x = a;
      x = Boom.value;
    } catch (Throwable e) {
      return x + 100;
    }
    return x;
  }

  public static void main(String[] args) {
    System.out.println(overwritten(5, 7, 2) + " " + overwritten(5, 7, 0));
    System.out.println(overwrittenLong(5, 7, 2) + " " + overwrittenLong(5, 7, 0));
    System.out.println(afterNullCheck(1, 2, new int[4]) + " " + afterNullCheck(1, 2, null));
    System.out.println(arrayIndex(9, 1) + " " + arrayIndex(9, 5) + " " + arrayIndex(9, -1));
    fail = true;
    System.out.println(classInit(8));
    System.out.println(classInit(9));
  }
}
