// Monitor regions in the shapes the lock optimisation is about: adjacent blocks on one object with
// harmless code between them, blocks separated by a call, a volatile store, a null test, a
// reassignment or an allocation of a class not initialised yet, synchronized methods with inner
// blocks on themselves and on another object, returns and throws inside and between regions
// (caught in the method and by the caller), a throw caught inside its own region, wait and notify
// inside regions, nesting on one object, loops with synchronized bodies, a block on a local object
// that notifies it, and four threads counting under one lock; and (LockShapes, jasmin) a method
// that enters a monitor on one branch only and leaves it on the same condition. After each call a
// probe (notify, which raises IllegalMonitorStateException unless the thread holds the monitor)
// shows which monitors are still held. (The pass itself works on the monitors of synchronized
// methods, their own and, once the inliner exists, those of inlined synchronized callees;
// monitorenter and monitorexit stay calls of the run time.)
public class Locks {
  static class Box {
    int x;

    Box(int x) {
      this.x = x;
    }
  }

  // Initialised at its first allocation, which runs inside no monitor of the caller.
  static class Lazy {
    static int made;

    static {
      made = 40;
    }

    int v = ++made;
  }

  static volatile int vol;
  static int shared;
  int field;

  static String probe(Object o) {
    try {
      o.notify();
      return "held";
    } catch (IllegalMonitorStateException e) {
      return "free";
    }
  }

  static int helper(int x) {
    return x * 5 - 3;
  }

  static int adjacent(Object l, int x) {
    synchronized (l) {
      x += 1;
    }
    x = x * 3 + 1;
    synchronized (l) {
      x ^= 5;
    }
    synchronized (l) {
      x -= 2;
    }
    return x;
  }

  static int separatedByCall(Object l, int x) {
    synchronized (l) {
      x++;
    }
    x = helper(x);
    synchronized (l) {
      x++;
    }
    return x;
  }

  static int separatedByVolatile(Object l, int x) {
    synchronized (l) {
      x++;
    }
    vol = x;
    synchronized (l) {
      x += vol;
    }
    return x;
  }

  static int separatedByNew(Object l, int x) {
    synchronized (l) {
      x++;
    }
    Lazy z = new Lazy();
    synchronized (l) {
      x += z.v;
    }
    return x;
  }

  // A null test of the object between the regions.
  static int separatedByNullTest(Object l, int x) {
    synchronized (l) {
      x++;
    }
    if (l == null) x = 0;
    synchronized (l) {
      x++;
    }
    return x;
  }

  // Regions on one object with the object's variable reassigned between them.
  static int reassigned(Object l, Object m, int x) {
    synchronized (l) {
      x++;
    }
    l = m;
    synchronized (l) {
      x += 2;
    }
    return x;
  }

  // The method's own monitor and two regions on another object end at one return.
  synchronized int chained(Object l, int x) {
    synchronized (l) {
      x += field;
    }
    x = 3 * x + 1;
    synchronized (l) {
      field = x;
    }
    return x;
  }

  synchronized int onThis(int x) {
    synchronized (this) {
      x++;
    }
    x *= 2;
    synchronized (this) {
      x += field;
    }
    return x;
  }

  // Synchronized methods whose exception leaves them, whose handler runs holding the monitor, and
  // with a loop.
  synchronized int syncThrow(int[] a, int i) {
    return a[i] + field;
  }

  synchronized int syncCatch(Box p) {
    try {
      return p.x;
    } catch (NullPointerException e) {
      return probe(this).equals("held") ? -1 : -2;
    }
  }

  static synchronized int syncStaticLoop(int n) {
    int s = 0;
    for (int i = 0; i < n; i++) s += i * i;
    return s;
  }

  static int returnInside(Object l, int x) {
    synchronized (l) {
      if (x > 2) return x;
      x++;
    }
    synchronized (l) {
      if (x < 0) return -x;
      x += 10;
    }
    return x;
  }

  static int throwInside(Object l, int[] a, int i) {
    int r = 0;
    synchronized (l) {
      r += a[i];
    }
    synchronized (l) {
      r += a[i + 1];
    }
    return r;
  }

  static int throwCaught(Object l, int[] a, int i) {
    int r = 0;
    try {
      synchronized (l) {
        r = a[i];
      }
      r += 1;
      synchronized (l) {
        r += a[i + 1];
      }
    } catch (ArrayIndexOutOfBoundsException e) {
      r = probe(l).equals("held") ? -100 : -1;
    }
    synchronized (l) {
      r *= 2;
    }
    return r;
  }

  // The null pointer exception of p.x leaves no monitor held in the handler.
  static int nullInTry(Box p, Object l) {
    int v = 0;
    try {
      v = p.x;
      synchronized (l) {
        v++;
      }
      synchronized (l) {
        v++;
      }
    } catch (NullPointerException e) {
      v = probe(l).equals("held") ? 100 : 200;
    }
    synchronized (l) {
      v += 3;
    }
    return v;
  }

  static int throwBetween(Object l, int x) {
    synchronized (l) {
      x++;
    }
    if (x > 3) throw new IllegalStateException("between");
    synchronized (l) {
      x++;
    }
    return x;
  }

  // A throw caught inside its own region.
  static int throwToJump(Object l, int x) {
    synchronized (l) {
      try {
        if (x > 0) throw new RuntimeException();
        x = 1;
      } catch (RuntimeException e) {
        x = probe(l).equals("held") ? 2 : 3;
      }
      synchronized (l) {
        x += 4;
      }
    }
    return x;
  }

  static int nestSame(Object a, Object b, int x) {
    synchronized (a) {
      synchronized (a) {
        x++;
        synchronized (b) {
          synchronized (a) {
            x *= 3;
          }
        }
      }
      x -= 1;
    }
    return x;
  }

  static int loopBody(Object l, int n) {
    int s = 0;
    for (int i = 0; i < n; i++) {
      synchronized (l) {
        s += i;
      }
    }
    return s;
  }

  static int loopTwice(Object l, int n) {
    int s = 0;
    for (int i = 0; i < n; i++) {
      synchronized (l) {
        s += i;
      }
      synchronized (l) {
        s ^= i;
      }
    }
    return s;
  }

  // A store that may raise before the region, in a loop: the object's null pointer exception and
  // the store's bound error keep their order.
  static int loopStore(Object o, int[] a, int n) {
    int s = 0;
    for (int i = 0; i < n; i++) {
      a[i] = i;
      synchronized (o) {
        s += i;
      }
    }
    return s;
  }

  static int localNotify(int x) {
    Object local = new Object();
    synchronized (local) {
      local.notify();
      return x + 1;
    }
  }

  // Waits (with a timeout) inside a region on one object while holding another.
  static int waitInside(Object outer, Object l, int x) throws InterruptedException {
    synchronized (outer) {
      synchronized (l) {
        l.wait(1);
        x++;
      }
      synchronized (l) {
        l.notifyAll();
        x++;
      }
    }
    return x;
  }

  static void count(Object l, int n) {
    for (int i = 0; i < n; i++) {
      synchronized (l) {
        shared++;
      }
      synchronized (l) {
        shared += 2;
      }
    }
  }

  static String show(Object a, Object b) {
    return probe(a) + "/" + probe(b);
  }

  static void report(String what, Object r, Object a, Object b) {
    System.out.println(what + " = " + r + " " + show(a, b));
  }

  public static void main(String[] args) throws Exception {
    final Object a = new Object();
    Object b = new Object();
    Locks self = new Locks();
    for (int k = 0; k < 2; k++) {
      for (int x = -3; x < 6; x += 3) {
        report("adjacent " + x, adjacent(a, x), a, b);
        report("call " + x, separatedByCall(a, x), a, b);
        report("volatile " + x, separatedByVolatile(a, x), a, b);
        report("new " + x, separatedByNew(a, x), a, b);
        report("null test " + x, separatedByNullTest(a, x), a, b);
        report("reassigned " + x, reassigned(a, b, x), a, b);
        report("chained " + x, self.chained(a, x), a, self);
        report("on this " + x, self.onThis(x), self, a);
        report("return inside " + x, returnInside(a, x), a, b);
        report("nest same " + x, nestSame(a, b, x), a, b);
        report("throw to jump " + x, throwToJump(a, x), a, b);
        report("local notify " + x, localNotify(x), a, b);
        report("wait inside " + x, waitInside(b, a, x), a, b);
        report("branch enter " + x, LockShapes.branchEnter(a, x), a, b);
        try {
          report("throw between " + x, throwBetween(a, x), a, b);
        } catch (IllegalStateException e) {
          report("throw between " + x, e.getMessage(), a, b);
        }
      }
      int[] arr = {3, 4, 5};
      for (int i = 0; i < 4; i++) {
        try {
          report("throw inside " + i, throwInside(a, arr, i), a, b);
        } catch (ArrayIndexOutOfBoundsException e) {
          report("throw inside " + i, "caught", a, b);
        }
        report("throw caught " + i, throwCaught(a, arr, i), a, b);
      }
      for (int i = 0; i < 4; i++) {
        try {
          report("sync throw " + i, self.syncThrow(arr, i), self, a);
        } catch (ArrayIndexOutOfBoundsException e) {
          report("sync throw " + i, "caught", self, a);
        }
        report("sync static loop " + i, syncStaticLoop(i * 3), a, b);
        synchronized (Locks.class) {
          report("sync static loop held " + i, syncStaticLoop(i), Locks.class, a);
        }
      }
      report("sync catch", self.syncCatch(null), self, a);
      report("sync catch", self.syncCatch(new Box(3)), self, a);
      report("null in try", nullInTry(null, a), a, b);
      report("null in try", nullInTry(new Box(7), a), a, b);
      for (int n = 0; n < 4; n++) {
        report("loop body " + n, loopBody(a, n), a, b);
        report("loop twice " + n, loopTwice(a, n), a, b);
        report("loop store " + n, loopStore(a, new int[3], n), a, b);
        try {
          report("loop store null " + n, loopStore(null, new int[3], n), a, b);
        } catch (NullPointerException e) {
          report("loop store null " + n, "NullPointerException", a, b);
        }
        try {
          report("loop store short " + n, loopStore(a, new int[1], n), a, b);
        } catch (ArrayIndexOutOfBoundsException e) {
          report("loop store short " + n, "ArrayIndexOutOfBoundsException", a, b);
        }
        try {
          report("loop store both " + n, loopStore(null, new int[0], n), a, b);
        } catch (RuntimeException e) {
          report("loop store both " + n, e.getClass().getName(), a, b);
        }
      }
      // Calls made while the caller holds the monitors already.
      synchronized (a) {
        synchronized (self) {
          report("held adjacent", adjacent(a, 4), a, self);
          report("held chained", self.chained(a, 4), a, self);
          try {
            throwInside(a, arr, 9);
          } catch (ArrayIndexOutOfBoundsException e) {
            report("held throw inside", "caught", a, self);
          }
        }
      }
    }
    shared = 0;
    final Object counterLock = new Object();
    Thread[] threads = new Thread[4];
    for (int t = 0; t < 4; t++) {
      threads[t] = new Thread(new Runnable() {
        public void run() {
          count(counterLock, 20000);
        }
      });
      threads[t].start();
    }
    for (Thread t : threads) t.join();
    report("four threads", shared, counterLock, a);
    // One thread waits in a region until another notifies it from one.
    final Object gate = new Object();
    final int[] state = new int[1];
    Thread waiter = new Thread(new Runnable() {
      public void run() {
        synchronized (gate) {
          while (state[0] == 0) {
            try {
              gate.wait();
            } catch (InterruptedException e) {
              return;
            }
          }
          state[0]++;
        }
        synchronized (gate) {
          state[0]++;
          gate.notifyAll();
        }
      }
    });
    waiter.start();
    synchronized (gate) {
      state[0] = 1;
      gate.notifyAll();
    }
    synchronized (gate) {
      while (state[0] < 3) gate.wait();
    }
    waiter.join();
    report("wait and notify", state[0], gate, a);
  }
}

// Replaced by the jasmin class of Locks/LockShapes.j.
class LockShapes {
  static int branchEnter(Object o, int x) {
    return 0;
  }
}
