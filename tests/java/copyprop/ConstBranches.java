// Branches and switches that constants decide once copies are propagated, copies across blocks
// and loops, and a loop whose copy source changes inside it.
public class ConstBranches {
  static int sink;

  static int decided(int p) {
    int a = 4, b = 9, z = 0;
    int s = 0;
    if (a < b) s += 1; else s += 100;
    if (a == z) s += 1000;
    if (a > b) s += 10000;
    if (p == p) s += 10;
    if (a >= 4 && b <= 9) s += 20;
    long la = 1L << 40, lb = 1;
    if (la > lb) s += 40;
    double da = 1.0, db = 2.0;
    if (da <= db) s += 80;
    if (da != db) s += 160;
    float fa = 1.0f, fb = 2.0f;
    if (fa > fb) s += 320;
    Object o = null;
    if (o == null) s += 640;
    if (o instanceof String) s += 1280;
    String str = (String) o;
    if (str == null) s += 2560;
    return s + p;
  }

  static int tableSwitch(int p) {
    int k = 3;
    switch (k) {
      case 1: return 1;
      case 2: return 2;
      case 3: return 30 + p;
      case 4: return 4;
      default: return -1;
    }
  }

  static int lookupSwitch(int p) {
    int k = 2000, m = 7;
    int s = 0;
    switch (k) {
      case 10: s = 1; break;
      case 2000: s = 2; break;
      case 300000: s = 3; break;
      default: s = 4;
    }
    switch (m) {
      case 10: s += 10; break;
      case 2000: s += 20; break;
      default: s += 40;
    }
    switch (k - 2001) {
      case -1: s += 100; break;
      case 0: s += 200; break;
      default: s += 400;
    }
    return s + p;
  }

  static int copies(int x, int y) {
    int a = x;
    int b = a;
    int s = 0;
    if (y > 0) {
      s = b + 1;
    } else {
      s = b - 1;
    }
    int c = b;
    for (int i = 0; i < 3; i++) {
      s += c;
      c = y;
    }
    return s + a + b;
  }

  static int sourceChangesInLoop(int n) {
    int y = 1;
    int x = y;
    int s = 0;
    for (int i = 0; i < n; i++) {
      s += x;
      y = y * 2;
      x = y;
    }
    return s + x + y;
  }

  static int bothArms(int p) {
    int x;
    if (p > 0) x = 5; else x = 5;
    int y = p > 3 ? 7 : 7;
    return x * y + p;
  }

  static long longCompares(long p) {
    long a = 5, b = -5, big = 1L << 40;
    long s = 0;
    if (a < b) s += 1;
    if (big > a) s += 2;
    if (p < big) s += 4;
    if (a == 5) s += 8;
    s += Long.compare(a, p) + Long.compare(p, p);
    return s;
  }

  public static void main(String[] args) {
    for (int p : new int[] {-5, 0, 1, 4, 1000}) {
      System.out.println(p + ": " + decided(p) + " " + tableSwitch(p) + " " + lookupSwitch(p) + " " + copies(p, p - 1)
                         + " " + sourceChangesInLoop(p & 7) + " " + bothArms(p) + " " + longCompares(p) + " "
                         + longCompares((long) p << 41));
    }
  }
}
