// Loops whose arithmetic wraps around the int range: facts that hold for exact integers but not
// for Java's ints must not remove a check or end a loop early. A bounds check guarded by
// `i + 1 < a.length` where i + 1 wraps, a counter near MAX_VALUE tested by `i + 1 < n`, a
// decreasing counter near MIN_VALUE, a comparison with MIN_VALUE inside a loop, and a masked
// index. Each caught exception prints its class and the index its message names (the first number
// in it): the message's wording differs between compiled code and the interpreter.
public class Wrap {
  static String caught(RuntimeException e) {
    String m = String.valueOf(e.getMessage());
    int from = 0;
    while (from < m.length() && !Character.isDigit(m.charAt(from))) from++;
    int to = from;
    while (to < m.length() && Character.isDigit(m.charAt(to))) to++;
    if (from > 0 && from < m.length() && m.charAt(from - 1) == '-') from--;
    return e.getClass().getSimpleName() + "(" + m.substring(from, to) + ")";
  }

  // The example: at i = MAX_VALUE the guard holds because i + 1 wraps to MIN_VALUE < 4, and
  // a[i + 1] must throw.
  static String guarded(int[] a, int i0) {
    int s = 0;
    try {
      for (int t = 0, i = i0; t < 3; t++, i++)
        if (i >= 0 && i + 1 < a.length) s += a[i + 1];
      return "sum " + s;
    } catch (ArrayIndexOutOfBoundsException e) {
      return caught(e) + " after " + s;
    }
  }

  // i + 1 < n with n near MAX_VALUE: the test reads a wrapped value once i + 1 passes MAX_VALUE.
  static String nearMax(int start, int n, int limit) {
    int passes = 0, i = start;
    do {
      passes++;
      i++;
    } while (i + 1 < n && passes < limit);
    return passes + " " + i;
  }

  // A counter that steps down past MIN_VALUE, reading an array with it on the way.
  static String nearMin(int[] a, int start, int steps) {
    int s = 0, i = start;
    try {
      for (int k = 0; k < steps; k++, i--) s += a[(i - 1) & 3] + (i - 1 < i ? 1 : 100);
      return "sum " + s + " at " + i;
    } catch (ArrayIndexOutOfBoundsException e) {
      return caught(e) + " after " + s;
    }
  }

  // x < MIN_VALUE is false for every int, x - 1 < x false exactly at MIN_VALUE.
  static int belowMin(int[] xs) {
    int count = 0;
    for (int i = 0; i < xs.length; i++) {
      int x = xs[i];
      if (x < Integer.MIN_VALUE) count += 1000;
      if (x - 1 < x) count++;
      if (x + 1 > x) count += 10;
    }
    return count;
  }

  // y & 255 lies in [0, 255]: the index stays inside a 256-element table, unlike y & 511.
  static String masked(int[] table, int[] ys) {
    int s = 0;
    try {
      for (int k = 0; k < ys.length; k++) {
        s += table[ys[k] & 255];
        s += table[(ys[k] & 511) >> 1];
        if ((ys[k] & 511) < table.length) s += table[ys[k] & 511];
        if (k > 2) s += table[ys[k] & 511];
      }
      return "sum " + s;
    } catch (ArrayIndexOutOfBoundsException e) {
      return caught(e) + " after " + s;
    }
  }

  // A bottom-tested loop entered past its bound, and one against MAX_VALUE ended by a pass limit.
  static String counts(int from, int to, int limit) {
    int p = 0, i = from;
    do {
      p++;
      i++;
    } while (i < to && p < limit);
    int q = 0;
    for (int j = from; j <= Integer.MAX_VALUE && q < limit; j++) q++;
    return p + " " + q;
  }

  public static void main(String[] args) {
    int[] four = {10, 20, 30, 40};
    int[] table = new int[256];
    for (int k = 0; k < 256; k++) table[k] = k * 3 + 1;
    int[] ys = {0, 255, 256, 511, -1, Integer.MIN_VALUE, Integer.MAX_VALUE, 1000};
    int[] xs = {0, 1, -1, Integer.MIN_VALUE, Integer.MAX_VALUE, 42};
    for (int round = 0; round < 40; round++) {
      StringBuilder sb = new StringBuilder();
      sb.append(guarded(four, Integer.MAX_VALUE - 1 - (round % 3))).append(" | ");
      sb.append(guarded(four, round % 4)).append(" | ");
      sb.append(nearMax(Integer.MAX_VALUE - 3 - (round % 2), Integer.MAX_VALUE, 8)).append(" | ");
      sb.append(nearMax(0, 5 + round % 3, 100)).append(" | ");
      sb.append(nearMin(four, Integer.MIN_VALUE + 2 - (round % 2), 5)).append(" | ");
      sb.append(belowMin(xs)).append(" | ");
      sb.append(masked(table, ys)).append(" | ");
      sb.append(masked(new int[300], ys)).append(" | ");
      sb.append(counts(round % 2 == 0 ? 10 : 0, 5, 7)).append(' ');
      sb.append(counts(Integer.MAX_VALUE - 2, Integer.MAX_VALUE, 6));
      if (round % 10 == 0 || round > 36) System.out.println(sb);
    }
  }
}
