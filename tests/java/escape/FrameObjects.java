// Objects that stay in their method but are too big for locals or are handed to callees that keep
// them to themselves: the callees run first, so their summaries exist when the callers compile. A
// callee collects garbage while a frame object holds the only reference to a heap string; a
// recursive method keeps frame objects in every activation; an area too big for the frame.
public class FrameObjects {
  static class Cell {
    int v;
    String s;
  }

  static class Pair {
    Cell a;
    Cell b;
  }

  static int sum(int[] a) {
    int t = 0;
    for (int i = 0; i < a.length; i++) t += a[i];
    return t;
  }

  static int cellValue(Cell c) {
    return c.v + (c.s == null ? 0 : c.s.length());
  }

  static int collect(Cell c) {
    System.gc();
    return c.s.length() + c.s.charAt(0);
  }

  static int passArray(int n) {
    int[] a = new int[20];
    for (int i = 0; i < a.length; i++) a[i] = i * n;
    return sum(a);
  }

  static int passCell(int n) {
    Cell c = new Cell();
    c.v = n;
    return cellValue(c);
  }

  static int holdsHeapString(int n) {
    Cell c = new Cell();
    c.s = new StringBuilder().append("heap-").append(n).toString();
    for (int i = 0; i < 3; i++) new StringBuilder().append(i).append(new int[64].length).toString();
    return collect(c);
  }

  static int recurse(int depth) {
    Cell c = new Cell();
    c.v = depth;
    int[] a = new int[12];
    a[depth % 12] = depth;
    if (depth > 0) c.v += recurse(depth - 1);
    return c.v + sum(a) + cellValue(c);
  }

  static int tooBig(int n) {
    int[] a = new int[500];
    int[] b = new int[750];
    a[n] = n;
    b[n + 1] = n;
    return sum(a) + sum(b);
  }

  static int pair(int n) {
    Pair p = new Pair();
    p.a = new Cell();
    p.b = new Cell();
    p.a.v = n;
    p.b.v = 2 * n;
    return cellValue(p.a) + cellValue(p.b);
  }

  static int acrossIterations(int n) {
    Cell keep = null;
    int t = 0;
    for (int i = 0; i < n; i++) {
      try {
        Cell c = new Cell();
        c.v = i;
        if (keep != null) t += keep.v;
        keep = c;
        if (i % 3 == 1) throw new IllegalStateException();
      } catch (IllegalStateException e) {
        t += 100;
      }
    }
    return t + (keep == null ? 0 : keep.v);
  }

  public static void main(String[] args) {
    // The callees first: compiled at their first call, they leave their summaries.
    int warm = sum(new int[] {1, 2}) + cellValue(new Cell());
    Cell w = new Cell();
    w.s = "w";
    warm += collect(w);
    long total = warm;
    for (int i = 0; i < 60; i++) {
      int n = i % 9;
      total += passArray(n) + passCell(n) + recurse(n) + tooBig(n) + pair(n) + acrossIterations(n);
      if (i % 20 == 0) total += holdsHeapString(n);
      if (i % 15 == 0) System.out.println(i + " " + total);
    }
    System.out.println(total);
  }
}
