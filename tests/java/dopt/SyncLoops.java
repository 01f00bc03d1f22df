// Synchronized blocks in loops, synchronized methods called from loops, nested monitors, and a
// monitor left by an exception thrown inside it.
public class SyncLoops {
  private int count;
  private final Object lock = new Object();

  synchronized void bump(int by) { count += by; }

  int blocks(int n) {
    int local = 0;
    for (int i = 0; i < n; i++) {
      synchronized (lock) {
        count += i;
        local += count & 7;
      }
    }
    return local;
  }

  int nestedMonitors(int n) {
    for (int i = 0; i < n; i++) {
      synchronized (this) {
        synchronized (lock) {
          if (i % 4 == 3) continue;
          count ^= i;
        }
      }
    }
    return count;
  }

  int throwingInside(int n) {
    int caught = 0;
    for (int i = 0; i < n; i++) {
      try {
        synchronized (lock) {
          if (i % 5 == 2) throw new IllegalArgumentException();
          count++;
        }
      } catch (IllegalArgumentException e) {
        caught++;
      }
    }
    return caught * 1000 + count;
  }

  public static void main(String[] args) {
    SyncLoops s = new SyncLoops();
    for (int round = 0; round < 3; round++) {
      for (int i = 0; i < 10; i++) s.bump(i + round);
      System.out.println("bump " + s.count);
      System.out.println("blocks " + s.blocks(25 + round));
      System.out.println("nestedMonitors " + s.nestedMonitors(30 + round));
      System.out.println("throwingInside " + s.throwingInside(20 + round));
    }
  }
}
