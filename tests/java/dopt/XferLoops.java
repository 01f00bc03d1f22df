// A loop nest in main that the interpreter moves into compiled code at a back edge, with values
// live into it: the transfer enters a copy of the nest, the loops themselves keep their checks'
// proofs and guards, and accesses out of range after the transfer still raise (a bound past the
// length, a start below 0).
public class XferLoops {
  static String caught(ArrayIndexOutOfBoundsException e) {
    String m = String.valueOf(e.getMessage());
    int from = 0;
    while (from < m.length() && !Character.isDigit(m.charAt(from))) from++;
    int to = from;
    while (to < m.length() && Character.isDigit(m.charAt(to))) to++;
    if (from > 0 && from < m.length() && m.charAt(from - 1) == '-') from--;
    return "ArrayIndexOutOfBoundsException(" + m.substring(from, to) + ")";
  }

  public static void main(String[] args) {
    int[] a = new int[64];
    for (int i = 0; i < a.length; i++) a[i] = i * 7 + 3;
    long s = 0;
    int n = 64, start = 0, raised = 0;
    for (int k = 0; k < 20000; k++) {
      if (k == 15000) n = 65;
      if (k == 17000) start = -1;
      try {
        for (int j = start; j < n; j++) s += a[j] ^ k;
      } catch (ArrayIndexOutOfBoundsException e) {
        if (raised++ < 2) System.out.println("at " + k + " " + caught(e) + " s " + s);
        n = 64;
        start = 0;
      }
      s += a[k & 63];
    }
    System.out.println("s " + s + " raised " + raised);
  }
}
