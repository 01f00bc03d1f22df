// Loop and idiom shapes as javac compiles them, for the loop-construction and idiom tests that run
// on blocks the front end builds.
public class LoopShapes {
  static int noLoop(int x) {
    if (x > 3) x = x * 2;
    return x;
  }

  static int doWhile(int i, int n) {
    do {
      i++;
    } while (i < n);
    return i;
  }

  static void forArrayStore(int[] a, int n) {
    for (int i = 0; i < n; i++) a[i] = 0;
  }

  static int secondTestReadsArray(int[] a, int n) {
    int s = 0;
    for (int i = 0; i < n && a[i] != 0; i++) s++;
    return s;
  }

  static int entryReadsArray(int[] a) {
    int i = 0;
    while (a[i] != 0) i++;
    return i;
  }

  static int nestedFor(int[] a, int n, int m) {
    int s = 0;
    for (int i = 0; i < n; i++)
      for (int j = 0; j < m; j++) a[j] = i;
    return s;
  }

  static int sideBySide(int n) {
    int s = 0;
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < i; j++) s += j;
      for (int k = 0; k < i; k++) s -= k;
    }
    return s;
  }

  static int loopInCatch(int[] a, int n) {
    int s = 0;
    for (int i = 0; i < n; i++) s += i;
    try {
      s += a[n];
    } catch (ArrayIndexOutOfBoundsException e) {
      for (int i = 0; i < n; i++) s--;
    }
    return s;
  }

  static int loopWithCall(int n) {
    int s = 0;
    while (s < n) s += noLoop(s) + 1;
    return s;
  }

  // Idioms.
  static int notZero(int x) { return x == 0 ? 1 : 0; }
  static int notEqual(int x) { return x != 0 ? 1 : 0; }
  static int max(int a, int b) { return a < b ? b : a; }
  static int min(int a, int b) { return a < b ? a : b; }
  static int storedMax(int a, int b) {
    int m;
    if (a < b) m = b; else m = a;
    return m;
  }
  static int abs(int x) { return x < 0 ? -x : x; }
  static int absOtherSide(int x) { return x >= 0 ? x : -x; }
  static long longAbs(long x) { return x < 0L ? -x : x; }
  static long longAbsZeroFirst(long x) { return 0L > x ? -x : x; }
  static long longMax(long a, long b) { return a < b ? b : a; }
  static float floatAbs(float x) { return x < 0 ? -x : x; }
  static float floatMaxG(float a, float b) { return a < b ? b : a; }
  static float floatMaxL(float a, float b) { return a > b ? a : b; }
  static double doubleAbs(double x) { return x < 0 ? -x : x; }
  static double doubleMin(double a, double b) { return a < b ? a : b; }
  static Object refChoice(int a, int b, Object p, Object q) { return a < b ? p : q; }
  static long longChoice(int a, int b, long p, long q) { return a < b ? p : q; }
  static int andChain(int a, int b) { return (a != 0 && b != 0) ? 1 : 2; }
}
