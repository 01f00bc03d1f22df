// Four threads run four methods with null tests at once, so that their compilations overlap; each
// thread keeps its results, and main prints them in order after joining the threads.
public class Compilers {
  int val;
  Compilers next;

  Compilers(int v, Compilers n) { val = v; next = n; }

  static int walk(Compilers c) {
    int s = 0;
    while (c != null) {
      s += c.val;
      c = c.next;
    }
    return s;
  }

  static int pairs(Compilers a, Compilers b, boolean f) {
    int s = f ? a.val : b.val;
    return s + a.val + b.val;
  }

  static int arrays(int[][] m) {
    int s = 0;
    for (int i = 0; i < m.length; i++) s += m[i].length + m[i][0];
    return s;
  }

  static int cast(Object o) {
    if (o instanceof Compilers) return ((Compilers) o).val;
    return ((String) o).length();
  }

  static String run(int k, int i) {
    Compilers list = new Compilers(1, new Compilers(2, null));
    try {
      switch (k) {
        case 0: return "" + walk(i % 5 == 0 ? null : list);
        case 1: return "" + pairs(list, i % 7 == 0 ? null : list.next, i % 2 == 0);
        case 2: return "" + arrays(i % 9 == 0 ? new int[][] {{1}, null} : new int[][] {{1, 2}, {3}});
        default: return "" + cast(i % 4 == 0 ? null : i % 4 == 1 ? "abc" : (Object) list);
      }
    } catch (NullPointerException e) {
      return "NPE";
    }
  }

  public static void main(String[] args) throws Exception {
    final String[][] out = new String[4][40];
    Thread[] ts = new Thread[4];
    for (int k = 0; k < 4; k++) {
      final int kk = k;
      ts[k] = new Thread() {
        public void run() {
          for (int i = 0; i < 40; i++) out[kk][i] = Compilers.run(kk, i);
        }
      };
    }
    for (Thread t : ts) t.start();
    for (Thread t : ts) t.join();
    for (int k = 0; k < 4; k++) {
      StringBuilder sb = new StringBuilder();
      for (int i = 0; i < 40; i++) sb.append(out[k][i]).append(' ');
      System.out.println(sb);
    }
  }
}
