// Counted loops that never end have no effect, yet they must not be deleted: daemon threads run
// them and then set a flag that main reads after 200 ms: a step that is no step of one
// (`i <<= 1`, `i ^= 1`), a bound that grows with the counter, a step undone in the body.
public class EndlessLoop {
  static volatile boolean done;

  static void shifting() {
    int i = 0;
    for (i = 0; i < 10; i <<= 1) {
    }
    done = true;
  }

  static void xoring() {
    for (int i = 0; i < 10; i ^= 1) {
    }
    done = true;
  }

  static void boundGrows(int n) {
    for (int i = 0; i < n; i++) {
      n++;
    }
    done = true;
  }

  static void stepUndone() {
    for (int i = 0; i < 10; i++) {
      i--;
    }
    done = true;
  }

  static void spin(final int k) {
    Thread t = new Thread() {
      public void run() {
        if (k == 0) shifting();
        else if (k == 1) xoring();
        else if (k == 2) boundGrows(10);
        else stepUndone();
      }
    };
    t.setDaemon(true);
    t.start();
  }

  public static void main(String[] args) throws Exception {
    for (int k = 0; k < 4; k++) spin(k);
    Thread.sleep(200);
    System.out.println("done " + done);
  }
}
