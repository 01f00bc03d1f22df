// Objects that escape in every way the escape analysis models, and objects that do not: each
// method prints what a wrong model would change (a lost store, a shared object, a missed lock).
public class EscapeShapes {
  static class Box {
    int v;
    Box next;
    Object ref;
    Box(int v) { this.v = v; }
    int get() { return v; }
  }
  static class Sub extends Box {
    Sub(int v) { super(v); }
    int get() { return v * 10; }
  }

  static Box kept;
  static Object[] keptArray;

  static int local(int n) {
    Box b = new Box(n);
    b.v += 3;
    return b.v;
  }

  static void toStatic(int n) {
    Box b = new Box(n);
    kept = b;
    b.v = n + 1;
  }

  static void toParamField(Box p, int n) {
    Box b = new Box(n);
    p.next = b;
    b.v = n * 2;
  }

  static Box returned(int n) {
    Box b = new Box(n);
    b.next = new Box(n + 1);
    return b;
  }

  static int thrown(int n) {
    try {
      RuntimeException e = new RuntimeException("t" + n);
      if (n > 0) throw e;
      return 0;
    } catch (RuntimeException e) {
      return e.getMessage().length();
    }
  }

  static int helper(Box b) { return b.v + 1; }
  static Box identity(Box b) { return b; }

  static int passedStatic(int n) {
    Box b = new Box(n);
    int r = helper(b);
    Box c = identity(b);
    c.v = 7;
    return r + b.v;
  }

  static int passedVirtual(int n) {
    Box b = (n & 1) == 0 ? new Box(n) : new Sub(n);
    return b.get();
  }

  static int inArrays(int n) {
    Box[] a = new Box[3];
    a[0] = new Box(n);
    a[1] = a[0];
    a[1].v++;
    Box[][] aa = new Box[2][2];
    aa[1][0] = a[1];
    aa[1][0].v++;
    keptArray = aa[1];
    return a[0].v + ((Box) keptArray[0]).v;
  }

  static int copied(int n) {
    Object[] src = new Object[4];
    Object[] dst = new Object[4];
    for (int i = 0; i < 4; i++) src[i] = new Box(n + i);
    System.arraycopy(src, 0, dst, 1, 3);
    ((Box) dst[1]).v += 100;
    return ((Box) src[0]).v + ((Box) dst[3]).v;
  }

  static int locked(int n) {
    Box b = new Box(n);
    synchronized (b) {
      b.v++;
    }
    synchronized (EscapeShapes.class) {
      b.v++;
    }
    return b.v;
  }

  static String cast(Object o) {
    Object fresh = new Sub(3);
    Box b = (Box) fresh;
    String s = (o instanceof Box) ? "box" : "other";
    Object[] strs = new String[] {"x", "y"};
    Object[] objs = (Object[]) strs;
    return s + b.get() + (fresh instanceof Sub) + objs.length + (strs instanceof String[]);
  }

  static int loopAlloc(int n) {
    Box head = null;
    for (int i = 0; i < n; i++) {
      Box b = new Box(i);
      b.next = head;
      head = b;
    }
    int s = 0;
    for (Box b = head; b != null; b = b.next) s += b.v;
    return s;
  }

  static int handlerAlloc(int n) {
    Box saved = null;
    try {
      Box b = new Box(n);
      saved = b;
      if (n > 2) throw new IllegalStateException();
      b.v = 1;
    } catch (IllegalStateException e) {
      Box c = new Box(-n);
      c.next = saved;
      saved = c;
    }
    return saved.v + (saved.next == null ? 0 : saved.next.v);
  }

  static int notified(int n) throws InterruptedException {
    Object lock = new Object();
    synchronized (lock) {
      lock.notify();
      lock.notifyAll();
      lock.wait(1);
    }
    return n;
  }

  static int refField(int n) {
    Box a = new Box(n);
    Box b = new Box(n + 1);
    a.ref = b;
    a.next = a;
    ((Box) a.next.ref).v += 5;
    return a.next.next.v + b.v;
  }

  public static void main(String[] args) throws Exception {
    int sum = 0;
    for (int i = 0; i < 3; i++) {
      sum += local(i);
      toStatic(i);
      sum += kept.v;
      Box p = new Box(0);
      toParamField(p, i);
      sum += p.next.v;
      Box r = returned(i);
      sum += r.v + r.next.v;
      sum += thrown(i);
      sum += passedStatic(i);
      sum += passedVirtual(i);
      sum += inArrays(i);
      sum += copied(i);
      sum += locked(i);
      sum += loopAlloc(i + 3);
      sum += handlerAlloc(i + 1);
      sum += notified(i);
      sum += refField(i);
      System.out.println(i + " " + sum + " " + cast(p) + " " + cast("s"));
    }
  }
}
