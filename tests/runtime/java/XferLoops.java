// Loops that move into compiled code at a back edge (the run-time transfer tests lower the VM's
// transfer threshold). Each method runs once per test, far beyond the threshold.
public class XferLoops {
  // Locals of several types live across the loop; a negative int among them.
  static long mixed(int n, long seed, double d, Object o) {
    int neg = -1000;
    float f = 0.5f;
    long acc = seed;
    for (int i = 0; i < n; i++) {
      acc = acc * 31 + i + neg;
      f += 0.25f;
      d = d * 0.5 + i;
    }
    return acc + (long) f + (long) d + (o == null ? 7 : 11) + neg;
  }

  static synchronized int locked(int n) {
    int s = 0;
    for (int i = 0; i < n; i++) s += i ^ 5;
    return s;
  }
}
