// A check of v needed on the last path must not be added where v was just assigned on a path that
// returns: java returns x although pool[0] is null.
public class ExitPaths {
  int val;
  int f;
  static ExitPaths[] pool = new ExitPaths[1];
  static ExitPaths last;

  ExitPaths(int v) { val = v; }

  static int pick(ExitPaths v, ExitPaths w, boolean c, boolean d) {
    if (c) {
      int x = v.val;
      v = pool[0];
      last = v;
      return x;
    }
    if (d) w.f = 1;
    return v.val;
  }

  public static void main(String[] args) {
    ExitPaths a = new ExitPaths(7), b = new ExitPaths(8);
    for (int i = 0; i < 4; i++) {
      System.out.println(pick(a, b, true, false) + " " + (last == null));
      System.out.println(pick(a, b, false, true) + " " + b.f);
      try {
        System.out.println(pick(null, b, false, false));
      } catch (NullPointerException e) {
        System.out.println("NPE");
      }
    }
  }
}
