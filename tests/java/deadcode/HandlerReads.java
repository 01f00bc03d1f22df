// Values a handler reads across quadruples that may raise: explicit null checks, field loads,
// calls and array stores. Each must keep the value the handler sees, in every mode.
public class HandlerReads {
  int f = 7;
  static HandlerReads shared = new HandlerReads();

  // try { x = 1; y = p.f; x = 2; } catch { return x; }: the null check of p raises.
  static int acrossANullCheck(HandlerReads p) {
    int x = 0;
    try {
      x = 1;
      int y = p.f;
      x = 2;
    } catch (NullPointerException e) {
      return x * 100;
    }
    return x;
  }

  static int thrower(int k) {
    if (k % 3 == 0) throw new IllegalStateException("k=" + k);
    return k;
  }

  // An array stored into in a try range and read by the handler.
  static int arrayReadByTheHandler(int k) {
    int[] a = new int[3];
    try {
      a[0] = k;
      thrower(k);
      a[1] = 5;
    } catch (IllegalStateException e) {
      return a[0] + a[1] * 10;
    }
    return -1;
  }

  // A value the handler reads, defined before a call.
  static int acrossACall(int k) {
    int v = 0;
    try {
      v = k + 1;
      thrower(k);
      v = -5;
    } catch (IllegalStateException e) {
      return v;
    }
    return v;
  }

  // The handler reads a value defined before a field load that raises.
  static int acrossAFieldLoad(HandlerReads p, int k) {
    int v = k;
    try {
      v = k * 2;
      int w = p.f + 1;
      v = w;
    } catch (NullPointerException e) {
      return v + 1000;
    }
    return v;
  }

  public static void main(String[] args) {
    long s = 0;
    for (int i = 0; i < 1500; i++) {
      s += acrossANullCheck((i & 1) == 0 ? null : shared);
      s += arrayReadByTheHandler(i);
      s += acrossACall(i);
      s += acrossAFieldLoad((i % 5) == 0 ? null : shared, i);
    }
    System.out.println(s);
    System.out.println(acrossANullCheck(null) + " " + acrossANullCheck(shared));
    System.out.println(arrayReadByTheHandler(3) + " " + arrayReadByTheHandler(4));
    System.out.println(acrossACall(6) + " " + acrossACall(7));
    System.out.println(acrossAFieldLoad(null, 21) + " " + acrossAFieldLoad(shared, 21));
  }
}
