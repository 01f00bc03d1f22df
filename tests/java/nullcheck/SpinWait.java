// A loop that checks nothing must not have a later null check moved above it: main spins until
// the worker sets go, and only then dereferences v, which is null. The worker's line comes first.
public class SpinWait {
  static volatile boolean go;
  int val = 3;

  static int waitThenUse(SpinWait v) {
    while (!go) {
    }
    return v.val;
  }

  static int spinCount(SpinWait v, int n) {
    int i = 0;
    while (i < n) {
      i++;
    }
    return i + v.val;
  }

  public static void main(String[] args) throws Exception {
    Thread worker = new Thread() {
      public void run() {
        try {
          Thread.sleep(100);
        } catch (InterruptedException e) {
        }
        System.out.println("worker sets go");
        go = true;
      }
    };
    worker.start();
    try {
      System.out.println(waitThenUse(null));
    } catch (NullPointerException e) {
      System.out.println("NullPointerException after the loop");
    }
    worker.join();
    System.out.println(waitThenUse(new SpinWait()));
    System.out.println(spinCount(new SpinWait(), 5));
    try {
      System.out.println(spinCount(null, 5));
    } catch (NullPointerException e) {
      System.out.println("NullPointerException after the count");
    }
  }
}
