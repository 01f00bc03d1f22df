// Methods with monitors under the default options, where the lock optimisation runs in its default
// mode and every block gets its monitor depth: a synchronized method, a block, nested blocks (one
// object twice) and a block in a loop all compile, beside a method without a monitor. With
// NCOARSENLOCKS (mode nocoarsen) they compile without the depths; the jitmonitors group checks the
// same shapes with threads.
public class MonitorDepths {
  static int counter;

  static int tPlain(int a) { return a * 7 - 1; }

  static synchronized int tSynchronized(int a) { return a + counter; }

  static int tBlock(Object lock) {
    synchronized (lock) {
      return ++counter;
    }
  }

  static int tNested(Object a, Object b) {
    synchronized (a) {
      synchronized (b) {
        synchronized (a) {
          counter += 2;
        }
      }
    }
    return counter;
  }

  static int tLoop(Object lock, int n) {
    int s = 0;
    for (int i = 0; i < n; i++) {
      synchronized (lock) {
        s += ++counter;
      }
    }
    return s;
  }

  public static void main(String[] args) {
    Object a = new Object(), b = new Object();
    long sum = 0;
    for (int k = 0; k < 600; k++) {
      sum += tPlain(k) + tSynchronized(k) + tBlock(a) + tNested(a, b) + tNested(b, b) + tLoop(b, 3);
    }
    System.out.println(sum + " " + counter);
  }
}
