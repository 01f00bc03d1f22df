// A class whose initialiser prints is referenced on a path that runs only at the end: resolving
// the references ahead of a compilation must not initialise the class early.
public class PreResolveClinit {
  static class Noisy {
    static int v;

    static {
      System.out.println("Noisy initialised");
      v = 7;
    }

    static int get() { return v; }
  }

  static int callee(boolean b) { return b ? Noisy.get() + Noisy.v : 1; }

  static int caller(boolean b) { return callee(b) + 1; }

  public static void main(String[] args) {
    int s = 0;
    for (int i = 0; i < 30000; i++) s += caller(false);
    System.out.println("sum " + s);
    System.out.println(caller(true));
  }
}
