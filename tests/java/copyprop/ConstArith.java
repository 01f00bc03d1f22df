// Integer and long arithmetic on values javac cannot fold (locals, parameters, loop-invariant
// values) and that copy propagation makes constants again: overflow boundaries, division and
// remainder by 0, by -1 of MIN_VALUE, of negative values, shifts by 31, 32, 63, 64 and 65, the
// identities of one known operand, and negative ints widened into every long consumer.
public class ConstArith {
  static int field;
  static long lfield;
  long ifield;
  static long[] larr = new long[4];

  static int intOps(int p) {
    int a = 7, b = -2, max = Integer.MAX_VALUE, min = Integer.MIN_VALUE, zero = 0, one = 1;
    int s = 0;
    s += a / b;
    s ^= a % b;
    s += max + one;
    s ^= min - one;
    s += min / -1;
    s ^= min % -1;
    s += min * -1;
    s ^= max * max;
    s += a << 31;
    s ^= a << 32;
    s += -a >> 31;
    s ^= -a >>> 31;
    s += p + zero;
    s ^= p * one;
    s += p * zero;
    s ^= p & -1;
    s += p | -1;
    s ^= p / one;
    s += p % one;
    s ^= p << 32;
    s += zero - p;
    s ^= p - a;
    s += 3 + p;
    s ^= 65535 + p;
    s += 65536 + zero;
    s ^= -65535 + zero;
    s += -65536 + zero;
    return s;
  }

  static String divisions(int d) {
    int seven = 7;
    StringBuilder sb = new StringBuilder();
    try { sb.append(seven / d); } catch (ArithmeticException e) { sb.append("div0"); }
    sb.append(' ');
    try { sb.append(seven % d); } catch (ArithmeticException e) { sb.append("rem0"); }
    long lseven = 7;
    long ld = d;
    sb.append(' ');
    try { sb.append(lseven / ld); } catch (ArithmeticException e) { sb.append("ldiv0"); }
    sb.append(' ');
    try { sb.append(lseven % ld); } catch (ArithmeticException e) { sb.append("lrem0"); }
    return sb.toString();
  }

  static long longOps(long p) {
    long a = 5, b = -2, min = Long.MIN_VALUE, max = Long.MAX_VALUE, big = 1L << 40;
    int n63 = 63, n64 = 64, n65 = 65;
    long s = 0;
    s += a / b;
    s ^= a % b;
    s += min / -1;
    s ^= min % -1;
    s += max + 1;
    s ^= big * big;
    s += a << n63;
    s ^= a << n64;
    s += a << n65;
    s ^= -a >> n63;
    s += -a >>> n65;
    s ^= big >>> n64;
    s += p * 1 + p * 0;
    s ^= (p & -1L) + (p | 0L);
    s += p / 1 + p % 1;
    s ^= Long.compare(a, b) + Long.compare(b, a) + Long.compare(a, a);
    return s;
  }

  // A negative int copied through i2l into every consumer of a long.
  static long widened(int p) {
    int neg = -5;
    int negp = -p;
    long w = neg;
    long wp = negp;
    long s = w + wp;
    s ^= w * 3 - wp;
    s += w << 3;
    s ^= w >> 1;
    s += w >>> 60;
    s ^= (w < wp ? 1 : 2) + (w == -5L ? 4 : 8);
    lfield = w;
    field = (int) wp;
    new ConstArith().setI(w);
    larr[1] = wp;
    larr[2] = w;
    s += take(w, wp) + larr[1] + larr[2] + lfield;
    float f = wp;
    double d = w;
    s ^= (long) (f * 2) + (long) d;
    return s;
  }

  void setI(long v) { ifield = v; }

  static long take(long x, long y) { return x * 31 + y; }

  static long wret(int p) {
    int neg = p - 1000;
    long w = neg;
    return w;
  }

  static int loopInvariant(int n) {
    int k = 3, base = 100;
    int s = 0;
    for (int i = 0; i < n; i++) {
      int t = k * 5;
      s += t + base / k + i;
    }
    return s;
  }

  public static void main(String[] args) {
    for (int p : new int[] {0, 1, -1, 7, 1 << 20, Integer.MIN_VALUE, Integer.MAX_VALUE}) {
      System.out.println("intOps " + p + " " + intOps(p));
      System.out.println("longOps " + p + " " + longOps(p) + " " + longOps((long) p << 33));
      System.out.println("widened " + p + " " + widened(p) + " " + field + " " + new ConstArith().ifieldAfter(p));
      System.out.println("wret " + wret(p));
    }
    for (int d : new int[] {0, 1, -1, 2, -2, 3}) System.out.println("divisions " + d + " " + divisions(d));
    System.out.println("loop " + loopInvariant(10) + " " + loopInvariant(0));
  }

  long ifieldAfter(int p) {
    setI(-p);
    return ifield;
  }
}
