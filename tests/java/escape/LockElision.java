// Monitors on objects no other thread can see go; monitors that other threads may contend for,
// or that wait and notify need, stay. A locked object whose register may also hold an object
// from outside, a fresh locked object with its fields used, and a loop inside a monitor on a
// fresh object that moves into compiled code half-way.
public class LockElision {
  static class P {
    int a;
    int b;
  }

  static class Counter {
    int n;
  }

  static int freshInLoop(int n) {
    int t = 0;
    for (int i = 0; i < n; i++) {
      synchronized (new Object()) {
        t += i;
      }
    }
    return t;
  }

  static String buffer(int n) {
    StringBuffer sb = new StringBuffer();
    for (int i = 0; i < n; i++) sb.append(i).append(',');
    return sb.toString();
  }

  static int mixed(boolean c, P param) {
    P o = c ? new P() : param;
    synchronized (o) {
      o.a += 3;
      o.b = o.a * 2;
    }
    return o.a + o.b;
  }

  static int lockedFresh(int n) {
    P p = new P();
    synchronized (p) {
      p.a = n;
      p.b = n + 1;
    }
    return p.a * p.b;
  }

  static int waited(int n) throws InterruptedException {
    Object local = new Object();
    synchronized (local) {
      local.wait(1);
      local.notify();
    }
    return n;
  }

  static final Counter shared = new Counter();

  static void bump(int times) {
    Object mine = new Object();
    for (int i = 0; i < times; i++) {
      synchronized (mine) {
        synchronized (shared) {
          shared.n++;
        }
      }
    }
  }

  public static void main(String[] args) throws Exception {
    long sum = 0;
    P outside = new P();
    for (int i = 0; i < 50; i++) {
      sum += freshInLoop(i % 10) + mixed(i % 2 == 0, outside) + lockedFresh(i) + waited(i);
      if (i % 10 == 0) System.out.println(i + " " + sum + " " + buffer(i % 6));
    }
    // main moves into compiled code inside this loop, with the monitor entered by the interpreter.
    long t = 0;
    synchronized (new Object()) {
      for (int i = 0; i < 20000; i++) t += i ^ (t >>> 3);
    }
    System.out.println(t + " " + lockedFresh(3));
    Thread[] ts = new Thread[3];
    for (int k = 0; k < ts.length; k++) {
      ts[k] = new Thread() {
        public void run() {
          bump(2000);
        }
      };
      ts[k].start();
    }
    for (Thread th : ts) th.join();
    synchronized (shared) {
      System.out.println(sum + " " + shared.n + " " + outside.a);
    }
  }
}
