// Monitors in compiled code: synchronized methods with an instance and with the class object as
// lock (also entered while the interpreter holds the lock), synchronized blocks, nesting, recursion
// 300 deep through static and private synchronized methods, an exception raised inside a block
// (its handler releases the monitor and rethrows), and four threads counting under one lock through
// compiled blocks and synchronized methods (the thin lock contended, inflated by the VM and released
// through the compiled slow paths). The methods under test (t...) are compiled at their first call
// (see vm-options); main, printing and allocation stay interpreted.
public class Locks {
  synchronized int tInstance(int a) {
    return a * 3 + 1;
  }

  static synchronized int tStatic(int a, int b) {
    return a - b;
  }

  // Holds the instance's lock for n increments.
  synchronized void tAddTo(int[] counter, int n) {
    for (int i = 0; i < n; i++) counter[0]++;
  }

  // Holds the class's lock for n increments.
  static synchronized void tAddStatic(int[] counter, int n) {
    for (int i = 0; i < n; i++) counter[0] += 2;
  }

  static int tBlock(Object lock, int[] counter) {
    synchronized (lock) {
      counter[0]++;
    }
    return counter[0];
  }

  static int tNested(Object a, Object b, int[] counter) {
    synchronized (a) {
      synchronized (b) {
        synchronized (a) {
          counter[0] += 2;
        }
      }
    }
    return counter[0];
  }

  static synchronized int tRecurse(int n) {
    return n == 0 ? 0 : 1 + tRecurse(n - 1);
  }

  private synchronized int tRecursePrivate(int n) {
    return n == 0 ? 0 : 2 + tRecursePrivate(n - 1);
  }

  static void tCount(Object lock, int[] counter, int n) {
    for (int i = 0; i < n; i++) {
      synchronized (lock) {
        counter[0]++;
      }
    }
  }

  // An exception inside the block: the handler releases the monitor and rethrows.
  static int tThrowInside(Object lock, int[] a, int i) {
    synchronized (lock) {
      return a[i];
    }
  }

  public static void main(String[] args) throws Exception {
    final Locks l = new Locks();
    for (int i = -2; i < 3; i++) System.out.println("instance " + i + " = " + l.tInstance(i));
    System.out.println("static = " + tStatic(7, 9) + " " + tStatic(Integer.MIN_VALUE, 1));
    // Entered while the interpreter already holds the same lock.
    synchronized (l) {
      System.out.println("recursive instance = " + l.tInstance(10));
    }
    synchronized (Locks.class) {
      System.out.println("recursive static = " + tStatic(3, 4));
    }
    Object lock = new Object();
    int[] counter = new int[1];
    for (int i = 0; i < 3; i++) System.out.println("block = " + tBlock(lock, counter));
    System.out.println("array as lock = " + tBlock(new int[4], counter));
    System.out.println("nested = " + tNested(lock, counter, counter));
    System.out.println("recursion = " + tRecurse(300) + " " + l.tRecursePrivate(300));
    int[] small = {7, 8};
    for (int i = 0; i < 3; i++) {
      try {
        System.out.println("inside = " + tThrowInside(lock, small, i));
      } catch (ArrayIndexOutOfBoundsException e) {
        System.out.println("caught " + e.getClass().getName());
      }
    }
    synchronized (lock) {
      System.out.println("lock free again = " + tBlock(lock, counter));
    }
    final int[] blockShared = new int[1];
    final Object blockLock = new Object();
    Thread[] blockThreads = new Thread[4];
    for (int t = 0; t < 4; t++) {
      blockThreads[t] = new Thread(new Runnable() {
        public void run() {
          tCount(blockLock, blockShared, 100000);
        }
      });
      blockThreads[t].start();
    }
    for (Thread t : blockThreads) t.join();
    System.out.println("four threads, blocks = " + blockShared[0]);
    final int[] shared = new int[1];
    final int[] sharedStatic = new int[1];
    Thread[] threads = new Thread[4];
    for (int t = 0; t < 4; t++) {
      threads[t] = new Thread(new Runnable() {
        public void run() {
          for (int k = 0; k < 1000; k++) {
            l.tAddTo(shared, 100);
            tAddStatic(sharedStatic, 50);
          }
        }
      });
      threads[t].start();
    }
    for (Thread t : threads) t.join();
    System.out.println("four threads = " + shared[0] + " " + sharedStatic[0]);
    synchronized (l) {
      l.notifyAll();
    }
    System.out.println("instance after = " + l.tInstance(5));
  }
}
