// Synchronized methods called from loops that move into compiled code at a back edge, by two
// threads at once (the lock contended, so the VM inflates it): a static synchronized method, whose
// lock is its class, and an instance synchronized method of one shared object. Then one thread
// counts through the compiled static method and one through an interpreted static synchronized
// method of the same class (see vm-options): both must hold the one lock of the class.
public class LocksXfer {
  static final int N = 20000;
  static int count, mixed;
  int icount;

  static synchronized void tStaticInc() { count++; }

  synchronized void tInstanceInc() { icount++; }

  static synchronized void tMixedInc() { mixed++; }

  // Stays interpreted.
  static synchronized void interpretedMixedInc() { mixed++; }

  static class StaticWorker implements Runnable {
    public void run() {
      for (int j = 0; j < N; j++) tStaticInc();
    }
  }

  static class InstanceWorker implements Runnable {
    final LocksXfer shared;
    InstanceWorker(LocksXfer shared) { this.shared = shared; }
    public void run() {
      for (int j = 0; j < N; j++) shared.tInstanceInc();
    }
  }

  static class MixedWorker implements Runnable {
    final boolean compiled;
    MixedWorker(boolean compiled) { this.compiled = compiled; }
    public void run() {
      for (int j = 0; j < N; j++) {
        if (compiled) tMixedInc();
        else interpretedMixedInc();
      }
    }
  }

  static void both(Runnable a, Runnable b) throws InterruptedException {
    Thread x = new Thread(a), y = new Thread(b);
    x.start();
    y.start();
    x.join();
    y.join();
  }

  public static void main(String[] args) throws InterruptedException {
    both(new StaticWorker(), new StaticWorker());
    System.out.println("count " + count);
    LocksXfer shared = new LocksXfer();
    both(new InstanceWorker(shared), new InstanceWorker(shared));
    System.out.println("icount " + shared.icount);
    both(new MixedWorker(true), new MixedWorker(false));
    System.out.println("mixed " + mixed);
  }
}
