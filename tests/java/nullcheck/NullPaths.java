// Null tests on every kind of path: receivers, fields and arrays in straight code, at joins and in
// loops; the sides of compares with null and of instanceof; casts; the string methods whose results
// are never null. Each method records its stores and calls in a trace, so that a
// NullPointerException must come at the same point relative to them as on the JVM.
public class NullPaths {
  int val;
  NullPaths next;
  int[] arr;
  static StringBuilder trace = new StringBuilder();
  static int sink;

  NullPaths(int v) { val = v; }

  static void note(String s) { trace.append(s).append(' '); }

  static int straight(NullPaths p) {
    int a = p.val;
    note("a" + a);
    int b = p.val + p.next.val;
    sink = b;
    return a + b + p.next.val;
  }

  static int join(NullPaths p, boolean c) {
    int x;
    if (c) {
      x = p.val;
      note("then");
    } else {
      note("else");
      x = 1;
    }
    return x + p.val;
  }

  static int bothArms(NullPaths p, int k) {
    int r;
    if (k > 0) {
      r = p.val * 2;
    } else {
      r = p.val - 1;
    }
    note("arms" + r);
    return r + p.val;
  }

  static int loop(NullPaths p, int n) {
    int s = 0;
    for (int i = 0; i < n; i++) {
      s += p.val;
      sink = s;
    }
    return s + p.val;
  }

  static int chain(NullPaths p) {
    int s = 0;
    while (p != null) {
      s += p.val;
      p = p.next;
    }
    return s;
  }

  static int arrays(int[] a, int i) {
    int s = a[i];
    note("arr" + s);
    s += a.length;
    a[i] = s;
    return s + a[0];
  }

  static int compareNull(NullPaths p) {
    if (p == null) {
      note("null");
      return -1;
    }
    int r = p.val;
    if (p != null) r += 10;
    return r;
  }

  static int typeTest(Object o) {
    if (o instanceof NullPaths) {
      NullPaths p = (NullPaths) o;
      return p.val + ((NullPaths) o).val;
    }
    note("notNP");
    return o.hashCode() == 0 ? 0 : 7;
  }

  static int cast(Object o) {
    NullPaths p = (NullPaths) o;
    note("cast");
    return p.val;
  }

  static int strings(StringBuilder sb, String s) {
    String t = sb.toString();
    int n = t.length();
    String u = s.substring(1);
    n += u.length();
    String v = String.valueOf(n);
    return n + v.length() + sb.append("x").length();
  }

  static int reassigned(NullPaths p, NullPaths q) {
    int a = p.val;
    p = q;
    note("re");
    return a + p.val;
  }

  static int fieldAfterStore(NullPaths p, NullPaths q) {
    p.val = 5;
    q.val = 6;
    note("stored");
    return p.val + q.val;
  }

  static NullPaths one, two, lone;

  static int step(int k) {
    switch (k) {
      case 0: return straight(one);
      case 1: return straight(null);
      case 2: return straight(lone);
      case 3: return join(one, true);
      case 4: return join(null, true);
      case 5: return join(null, false);
      case 6: return bothArms(one, 1) + bothArms(one, -1);
      case 7: return bothArms(null, 1);
      case 8: return loop(one, 5);
      case 9: return loop(null, 3);
      case 10: return loop(null, 0);
      case 11: return chain(one);
      case 12: return arrays(new int[] {1, 2, 3}, 2);
      case 13: return arrays(null, 0);
      case 14: return compareNull(one) + compareNull(null);
      case 15: return typeTest(one) + typeTest("s");
      case 16: return typeTest(null);
      case 17: return cast(one);
      case 18: return cast(null);
      case 19: return cast("s");
      case 20: return strings(new StringBuilder("ab"), "xyz");
      case 21: return strings(null, "xyz");
      case 22: return reassigned(one, two);
      case 23: return reassigned(one, null);
      case 24: return fieldAfterStore(new NullPaths(1), new NullPaths(2));
      case 25: return fieldAfterStore(new NullPaths(1), null);
      default: return 0;
    }
  }

  static final String[] NAMES = {
      "straight",
      "straight null",
      "straight next null",
      "join",
      "join null then",
      "join null else",
      "arms",
      "arms null",
      "loop",
      "loop null",
      "loop null empty",
      "chain",
      "arrays",
      "arrays null",
      "compare",
      "type",
      "type null",
      "cast",
      "cast null",
      "cast wrong",
      "strings",
      "strings null",
      "reassigned",
      "reassigned null",
      "stores",
      "stores null",
  };

  public static void main(String[] args) {
    one = new NullPaths(3);
    two = new NullPaths(4);
    one.next = two;
    lone = new NullPaths(5);
    for (int round = 0; round < 3; round++) {
      for (int k = 0; k < NAMES.length; k++) {
        trace.setLength(0);
        String out;
        try {
          out = "" + step(k);
        } catch (NullPointerException e) {
          out = "NPE";
        } catch (ClassCastException e) {
          out = "CCE";
        }
        System.out.println(NAMES[k] + ": " + out + " [" + trace + "]");
      }
    }
  }
}
