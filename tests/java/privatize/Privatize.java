// Fields kept in locals: repeated reads of object and static fields in loops and straight-line
// code, with calls, stores, throws and other threads that must still see memory as Java says.
public class Privatize {
  static class C { int c; long l; double d; }
  static class B { C b; int g; }
  static class A { B a; }

  A root;
  int x, y;
  long lx;
  double dx;
  static int sx;
  static long sl;

  Privatize(int seed) {
    root = new A();
    root.a = new B();
    root.a.b = new C();
    root.a.b.c = seed;
    root.a.b.l = seed * 1000L;
    root.a.b.d = seed / 4.0;
    x = seed;
    y = seed + 1;
    lx = 1L << 40;
    dx = 0.5;
  }

  static int calls;
  static void touch() { calls++; }

  // A chain read in a loop, with calls before and after it.
  int chain(int n) {
    touch();
    int s = 0;
    for (int i = 0; i < n; i++) s += root.a.b.c + i;
    touch();
    return s;
  }

  long chainWide(int n) {
    long s = 0;
    double d = 0;
    for (int i = 0; i < n; i++) {
      s += root.a.b.l;
      d += root.a.b.d;
    }
    return s + (long) d;
  }

  // A call between reads may change the field.
  void bump() { x += 5; }
  int readsAroundCall() {
    int a = x + x + x;
    bump();
    int b = x + x + x;
    return a * 100 + b;
  }

  // A write must be in memory before the callee reads it, before a return and before a throw.
  int seen;
  void look() { seen = x; }
  int writeThenCall(int n) {
    int s = 0;
    for (int i = 0; i < n; i++) {
      x = x + i;
      s += x;
    }
    look();
    return s + seen;
  }
  int writeThenThrow(int n) {
    for (int i = 0; i < n; i++) {
      y = y + x;
      if (i == n - 1) throw new IllegalStateException();
    }
    return y;
  }

  long wide(int n) {
    long s = 0;
    for (int i = 0; i < n; i++) {
      s += lx + (long) dx + lx;
      lx++;
    }
    return s;
  }

  static int statics(int n) {
    int s = 0;
    for (int i = 0; i < n; i++) {
      s += sx + sx;
      sl += sx;
    }
    return s + (int) sl;
  }

  // The first unproven dereference of a null base throws after the earlier side effects.
  static int nullBase(B b, int[] out, int n) {
    int s = 0;
    for (int i = 0; i < n; i++) {
      out[0] = i;
      s += b.g;
      s += b.g;
    }
    return s;
  }

  // A store to the base local: the reads after it are of the other object.
  static int baseStore(B p, B q, int n) {
    int s = 0;
    B b = p;
    for (int i = 0; i < n; i++) {
      s += b.g + b.g;
      if (i == n / 2) b = q;
    }
    return s;
  }

  // Loads of b.f must not come before the array store or its index exception.
  static int early(int[] a, int i, B b, int k, int n) {
    int s = 0;
    int j = 0;
    do {
      a[i] = k;
      b.g = k;
      s += b.g;
      j++;
    } while (j < n);
    return s;
  }

  // A base proven before the loop by another field's read: the load of b.g may go before the loop,
  // where it cannot raise, and the array store's exception still comes first.
  static int earlyProven(int[] a, int i, B b, int k, int n) {
    C c = b.b;
    int s = c == null ? 0 : 1;
    int j = 0;
    do {
      a[i] = k;
      s += b.g;
      j++;
    } while (j < n);
    return s;
  }

  // A loop that only an exception leaves: the field read before the call is read again in the
  // loop, where the call's write must be seen.
  int spin(int[] out) {
    int s = x;
    bump();
    int i = 0;
    while (true) {
      if ((i & 1) == 0) s += x;
      out[i] = s;
      i++;
    }
  }

  // A payload published through a volatile flag: once ready is seen, payload must be current,
  // though it was read before in the loop.
  static class Reader {
    volatile boolean ready;
    int payload;

    int await() {
      int waited = 0;
      while (!ready) waited += payload & 1;
      return payload + payload + (waited < 0 ? 1 : 0);
    }
  }

  static class ReadThread extends Thread {
    final Reader r;
    int got;

    ReadThread(Reader r) {
      this.r = r;
    }

    public void run() {
      got = r.await();
    }
  }

  static String run(int what, Privatize p, int[] a, int[] out, B b) {
    try {
      switch (what) {
        case 0: return "" + p.writeThenThrow(7);
        case 1: return "" + nullBase(null, out, 10);
        case 2: return "" + early(a, 9, null, 7, 5);
        case 4: return "" + p.spin(out);
        case 5: return "" + earlyProven(a, 9, b, 7, 5);
        case 6: return "" + earlyProven(a, 3, null, 7, 5);
        default: return "" + early(a, 2, null, 8, 5);
      }
    } catch (RuntimeException e) {
      return e.getClass().getName();
    }
  }

  static long round(int seed, boolean print) {
    Privatize p = new Privatize(seed);
    B b = new B();
    b.g = 4;
    B c = new B();
    c.g = 9;
    int[] out = new int[1];
    int[] a = new int[4];
    int n = print ? 40 : 3;
    String[] r = new String[18];
    int[] spun = new int[5];
    r[0] = "chain " + p.chain(n) + " " + calls;
    r[1] = "chainWide " + p.chainWide(n);
    r[2] = "readsAroundCall " + p.readsAroundCall();
    r[3] = "writeThenCall " + p.writeThenCall(n) + " " + p.x;
    r[4] = "writeThenThrow " + run(0, p, a, out, b) + " " + p.y;
    r[5] = "wide " + p.wide(n) + " " + p.lx;
    sx = seed;
    r[6] = "statics " + statics(n) + " " + sl;
    r[7] = "baseStore " + baseStore(b, c, n);
    r[8] = "nullBase " + nullBase(b, out, n) + " " + out[0];
    r[9] = "nullBase null " + run(1, p, a, out, b) + " " + out[0];
    r[10] = "early " + early(a, 1, b, 6, n) + " " + a[1];
    r[11] = "early range " + run(2, p, a, out, b);
    r[12] = "early null " + run(3, p, a, out, b) + " " + a[2];
    r[13] = "spin " + run(4, p, a, spun, b) + " " + spun[0] + " " + spun[2] + " " + spun[4] + " " + p.x;
    r[14] = "earlyProven " + earlyProven(a, 0, b, 5, n) + " " + a[0];
    r[15] = "earlyProven range " + run(5, p, a, out, b);
    r[16] = "earlyProven null " + run(6, p, a, out, b) + " " + a[3];
    long h = 0;
    for (int k = 0; k < 17; k++) {
      if (print) System.out.println(r[k]);
      h = h * 31 + r[k].hashCode();
    }
    return h;
  }

  public static void main(String[] args) throws Exception {
    long acc = 0;
    for (int k = 0; k < 3000; k++) acc += round(k & 7, false);
    System.out.println("warm " + acc);
    for (int k = 0; k < 3; k++) round(k + 3, true);

    final Reader warm = new Reader();
    warm.ready = true;
    for (int k = 0; k < 3000; k++) acc += warm.await();
    for (int k = 0; k < 3; k++) {
      final Reader rd = new Reader();
      rd.payload = 1;
      ReadThread t = new ReadThread(rd);
      t.setDaemon(true);
      t.start();
      Thread.sleep(50);
      rd.payload = 21;
      rd.ready = true;
      t.join(20000);
      System.out.println("reader finished " + !t.isAlive() + " " + t.got);
    }
  }
}
