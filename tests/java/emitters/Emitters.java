// The emitters of compiled kernels checked against the JVM: long arithmetic with registers and
// constants on either side, a kernel longer than a conditional branch reaches (its far branches go
// through trampolines), and array-bound and division checks that trap, caught in the kernel itself
// or in its interpreted caller. Only class Kernels is compiled, each method at its first call (see
// vm-options); main and the printing stay interpreted. The kernels listed in expect-compiled must
// compile; the others wait for the call emitters.
public class Emitters {
  public static void main(String[] args) {
    longs();
    farBranches();
    checks();
  }

  static void longs() {
    long[] values = {Long.MIN_VALUE, Long.MIN_VALUE + 1, -4294967296L, -65536, -32769, -32768, -7, -1, 0, 1, 2,
                     7, 32767, 32768, 65535, 65536, 0x7fffffffL, 0x80000000L, 0x123456789abcL, Long.MAX_VALUE};
    long sum = 0;
    for (long a : values) {
      for (long b : values) {
        long r = Kernels.mix(a, b);
        sum = sum * 31 + r;
        if (b != 0) sum += Kernels.divide(a, b);
        sum ^= Kernels.compare(a, b);
      }
      System.out.println(a + ": " + Kernels.constants(a) + " " + Kernels.shifts(a, (int) a) + " "
                         + Kernels.branches(a) + " " + Kernels.fromInt((int) a));
    }
    System.out.println("sum " + sum);
    System.out.println("loop " + Kernels.loop(1000));
  }

  static void farBranches() {
    for (int n = -3; n <= 3; n++) {
      System.out.println(n + ": " + Kernels.far(n, 4) + " " + Kernels.far(n * 1000003L, 1) + " "
                         + Kernels.near(n));
    }
  }

  static void checks() {
    int[] a = {10, 20, 30};
    for (int i = -2; i <= 4; i++) {
      for (int d : new int[] {0, 1, -1, 3, Integer.MIN_VALUE}) {
        System.out.println(i + " " + d + ": " + Kernels.caughtElement(a, i, d) + " "
                           + Kernels.caughtDivide(i * 1000, d) + " " + Kernels.caughtLongDivide(i * 100000000000L, d));
      }
    }
    System.out.println(Kernels.caughtElement(new int[0], 0, 1));
    System.out.println(Kernels.caughtDivide(Integer.MIN_VALUE, -1));
    System.out.println(Kernels.caughtLongDivide(Long.MIN_VALUE, -1));
    for (int i = -1; i <= 3; i++) {
      for (int d : new int[] {0, 1, -1, 7}) {
        String r;
        try {
          r = Kernels.plainElement(a, i) + " " + Kernels.plainDivide(i * 1000 + 1, d) + " "
              + Kernels.plainLongDivide(Long.MIN_VALUE + i, d);
        } catch (ArrayIndexOutOfBoundsException e) {
          r = "bounds";
        } catch (ArithmeticException e) {
          r = "arithmetic " + e.getMessage();
        }
        System.out.println(i + " " + d + ": " + r);
      }
    }
  }
}

class Kernels {
  // ---- Long arithmetic.
  static long mix(long a, long b) {
    long r = a + b;
    r ^= a - b;
    r += a * b;
    r ^= (a & b) | (a ^ b);
    r -= ~a | b;
    r += Math.max(a, b) - Math.min(a, b);
    return r;
  }

  static long divide(long a, long b) {
    return a / b * 3 + a % b;
  }

  static long constants(long a) {
    long r = 5 - a;
    r ^= 100000 - a;
    r += a * 7 + 7 * a;
    r ^= a * -65536;
    r += a / 3 + a % 1000;
    r ^= a / -1;
    r += (a & 0xff00ff) | (a ^ 0x123456789L);
    r -= 0x7fffffffffffL & a;
    r += -a;
    return r;
  }

  static long shifts(long a, int s) {
    return (a << s) ^ (a >> s) ^ (a >>> s) ^ (a << 3) ^ (a >> 61) ^ (a >>> 33) ^ (1L << s) ^ (-1L >>> s);
  }

  static int compare(long a, long b) {
    int r = Long.compare(a, b);
    if (a < b) r += 2;
    if (a <= 0) r += 4;
    if (b > 32767) r += 8;
    if (a == b) r += 16;
    if (a != -1) r += 32;
    if (-65536 < b) r += 64;
    return r;
  }

  static int branches(long a) {
    long d = a - 5;
    int r = 0;
    if (d == 0) r |= 1;
    if (d < 0) r |= 2;
    if (0 < d) r |= 4;
    long e = a & 3;
    if (e != 0) r |= 8;
    if (a > 0x100000000L) r |= 16;
    return r;
  }

  static long fromInt(int i) {
    long x = i;
    long y = -1;
    return x + y + (long) i * i;
  }

  static long loop(int n) {
    long a = 1, b = 2, c = 3;
    for (int i = 0; i < n; i++) {
      long t = a * 6364136223846793005L + 1442695040888963407L;
      a = b ^ (t >>> 17);
      b = c + (t << 5);
      c = t - a;
    }
    return a ^ b ^ c;
  }

  // ---- Far branches: far's code is longer than 32 KB; near is an ordinary kernel next to it.
  static long near(long x) {
    return x * 3 + 1;
  }

  // Each step of the middle mixes the three values; the middle runs only for positive x.
  static long far(long x, int rounds) {
    long a = x, b = x ^ 0x5DEECE66DL, c = 11;
    for (int r = 0; r < rounds; r++) {
      if (x > 0) {
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 31); b = (b + a) * 25745 - (a << 2); c ^= a + b + 70724;
        a += (b >> 3) ^ (c * 52812); b ^= (a - c) >>> 16; c = c * 31 + (a & 0x9c5d1fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 28); b = (b + a) * 45840 - (a << 1); c ^= a + b + 33156;
        a += (b >> 4) ^ (c * 79959); b ^= (a - c) >>> 34; c = c * 31 + (a & 0xe950bbL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 3); b = (b + a) * 60240 - (a << 3); c ^= a + b + 6677;
        a += (b >> 3) ^ (c * 59256); b ^= (a - c) >>> 37; c = c * 31 + (a & 0x5a4af5L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 1); b = (b + a) * 23295 - (a << 8); c ^= a + b + 8061;
        a += (b >> 8) ^ (c * 27260); b ^= (a - c) >>> 6; c = c * 31 + (a & 0xa2ce3fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 8); b = (b + a) * 91142 - (a << 2); c ^= a + b + 60748;
        a += (b >> 1) ^ (c * 76791); b ^= (a - c) >>> 19; c = c * 31 + (a & 0xfee6L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 38821 - (a << 2); c ^= a + b + 55434;
        a += (b >> 1) ^ (c * 96545); b ^= (a - c) >>> 23; c = c * 31 + (a & 0x311adaL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 22); b = (b + a) * 24049 - (a << 2); c ^= a + b + 38597;
        a += (b >> 8) ^ (c * 79281); b ^= (a - c) >>> 15; c = c * 31 + (a & 0x294c00L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 20); b = (b + a) * 39846 - (a << 4); c ^= a + b + 94202;
        a += (b >> 1) ^ (c * 90673); b ^= (a - c) >>> 15; c = c * 31 + (a & 0x3e7e1bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 28); b = (b + a) * 13565 - (a << 7); c ^= a + b + 49077;
        a += (b >> 1) ^ (c * 96565); b ^= (a - c) >>> 29; c = c * 31 + (a & 0x38cccfL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 18); b = (b + a) * 78432 - (a << 9); c ^= a + b + 47929;
        a += (b >> 7) ^ (c * 27330); b ^= (a - c) >>> 13; c = c * 31 + (a & 0xb9f4a0L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 21); b = (b + a) * 32083 - (a << 2); c ^= a + b + 91366;
        a += (b >> 9) ^ (c * 64206); b ^= (a - c) >>> 29; c = c * 31 + (a & 0xb7da28L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 34); b = (b + a) * 81595 - (a << 2); c ^= a + b + 47403;
        a += (b >> 4) ^ (c * 63915); b ^= (a - c) >>> 15; c = c * 31 + (a & 0x1baa8cL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 20); b = (b + a) * 52855 - (a << 8); c ^= a + b + 34324;
        a += (b >> 9) ^ (c * 14356); b ^= (a - c) >>> 35; c = c * 31 + (a & 0x1c5e97L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 10); b = (b + a) * 56770 - (a << 5); c ^= a + b + 5350;
        a += (b >> 8) ^ (c * 98923); b ^= (a - c) >>> 8; c = c * 31 + (a & 0x1c3c31L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 2); b = (b + a) * 33608 - (a << 8); c ^= a + b + 55784;
        a += (b >> 5) ^ (c * 48955); b ^= (a - c) >>> 7; c = c * 31 + (a & 0x4e463L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 36); b = (b + a) * 48807 - (a << 2); c ^= a + b + 43068;
        a += (b >> 4) ^ (c * 96743); b ^= (a - c) >>> 22; c = c * 31 + (a & 0x890817L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 51416 - (a << 7); c ^= a + b + 57007;
        a += (b >> 2) ^ (c * 9191); b ^= (a - c) >>> 28; c = c * 31 + (a & 0xb8c22aL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 25); b = (b + a) * 12286 - (a << 2); c ^= a + b + 64774;
        a += (b >> 9) ^ (c * 68158); b ^= (a - c) >>> 1; c = c * 31 + (a & 0xeb9096L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 2); b = (b + a) * 64912 - (a << 9); c ^= a + b + 70511;
        a += (b >> 6) ^ (c * 42442); b ^= (a - c) >>> 16; c = c * 31 + (a & 0x57dbfL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 28); b = (b + a) * 28904 - (a << 9); c ^= a + b + 72159;
        a += (b >> 4) ^ (c * 36052); b ^= (a - c) >>> 9; c = c * 31 + (a & 0xc1bc0eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 32); b = (b + a) * 25219 - (a << 2); c ^= a + b + 20931;
        a += (b >> 5) ^ (c * 94328); b ^= (a - c) >>> 20; c = c * 31 + (a & 0x7107bbL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 36813 - (a << 9); c ^= a + b + 18997;
        a += (b >> 6) ^ (c * 14611); b ^= (a - c) >>> 27; c = c * 31 + (a & 0x25317eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 20); b = (b + a) * 57263 - (a << 8); c ^= a + b + 66739;
        a += (b >> 1) ^ (c * 96433); b ^= (a - c) >>> 6; c = c * 31 + (a & 0xf65bccL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 35); b = (b + a) * 89598 - (a << 7); c ^= a + b + 70836;
        a += (b >> 1) ^ (c * 62006); b ^= (a - c) >>> 27; c = c * 31 + (a & 0xb3cf3bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 6); b = (b + a) * 78762 - (a << 8); c ^= a + b + 31851;
        a += (b >> 4) ^ (c * 46142); b ^= (a - c) >>> 14; c = c * 31 + (a & 0xcf6b09L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 4); b = (b + a) * 7388 - (a << 8); c ^= a + b + 15585;
        a += (b >> 4) ^ (c * 14493); b ^= (a - c) >>> 23; c = c * 31 + (a & 0xf59e7eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 1); b = (b + a) * 38880 - (a << 7); c ^= a + b + 37652;
        a += (b >> 2) ^ (c * 42115); b ^= (a - c) >>> 32; c = c * 31 + (a & 0xf6db91L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 30); b = (b + a) * 17805 - (a << 2); c ^= a + b + 74169;
        a += (b >> 4) ^ (c * 78646); b ^= (a - c) >>> 18; c = c * 31 + (a & 0x152df6L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 7); b = (b + a) * 12407 - (a << 3); c ^= a + b + 65563;
        a += (b >> 6) ^ (c * 6738); b ^= (a - c) >>> 11; c = c * 31 + (a & 0xfab726L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 15); b = (b + a) * 6544 - (a << 6); c ^= a + b + 50008;
        a += (b >> 7) ^ (c * 47850); b ^= (a - c) >>> 18; c = c * 31 + (a & 0xd414e1L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 1); b = (b + a) * 17250 - (a << 3); c ^= a + b + 64503;
        a += (b >> 6) ^ (c * 46843); b ^= (a - c) >>> 1; c = c * 31 + (a & 0x355d4dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 33); b = (b + a) * 87082 - (a << 5); c ^= a + b + 32618;
        a += (b >> 9) ^ (c * 65906); b ^= (a - c) >>> 15; c = c * 31 + (a & 0xe6972dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 28); b = (b + a) * 20813 - (a << 6); c ^= a + b + 19275;
        a += (b >> 5) ^ (c * 72768); b ^= (a - c) >>> 11; c = c * 31 + (a & 0x3020c0L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 20); b = (b + a) * 41474 - (a << 4); c ^= a + b + 88907;
        a += (b >> 3) ^ (c * 85831); b ^= (a - c) >>> 16; c = c * 31 + (a & 0x7b6032L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 26); b = (b + a) * 691 - (a << 1); c ^= a + b + 19822;
        a += (b >> 4) ^ (c * 41472); b ^= (a - c) >>> 15; c = c * 31 + (a & 0x977939L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 5); b = (b + a) * 72910 - (a << 2); c ^= a + b + 71968;
        a += (b >> 3) ^ (c * 31567); b ^= (a - c) >>> 3; c = c * 31 + (a & 0xa06460L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 36); b = (b + a) * 16695 - (a << 8); c ^= a + b + 86158;
        a += (b >> 4) ^ (c * 81855); b ^= (a - c) >>> 28; c = c * 31 + (a & 0xe7939bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 25); b = (b + a) * 94501 - (a << 8); c ^= a + b + 78589;
        a += (b >> 9) ^ (c * 80279); b ^= (a - c) >>> 25; c = c * 31 + (a & 0xd5d2b8L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 45740 - (a << 9); c ^= a + b + 76899;
        a += (b >> 8) ^ (c * 15152); b ^= (a - c) >>> 36; c = c * 31 + (a & 0x6b7933L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 1); b = (b + a) * 16283 - (a << 4); c ^= a + b + 17754;
        a += (b >> 8) ^ (c * 59765); b ^= (a - c) >>> 5; c = c * 31 + (a & 0x8ea57eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 30); b = (b + a) * 65597 - (a << 1); c ^= a + b + 3537;
        a += (b >> 9) ^ (c * 32610); b ^= (a - c) >>> 17; c = c * 31 + (a & 0x6c636fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 1); b = (b + a) * 30199 - (a << 5); c ^= a + b + 67133;
        a += (b >> 3) ^ (c * 32360); b ^= (a - c) >>> 6; c = c * 31 + (a & 0x5549bfL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 35); b = (b + a) * 47171 - (a << 5); c ^= a + b + 21622;
        a += (b >> 2) ^ (c * 40006); b ^= (a - c) >>> 15; c = c * 31 + (a & 0xffd12aL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 38390 - (a << 5); c ^= a + b + 21690;
        a += (b >> 7) ^ (c * 13253); b ^= (a - c) >>> 37; c = c * 31 + (a & 0x554a8dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 24); b = (b + a) * 18744 - (a << 1); c ^= a + b + 98010;
        a += (b >> 2) ^ (c * 98979); b ^= (a - c) >>> 5; c = c * 31 + (a & 0x9a05f7L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 8); b = (b + a) * 24069 - (a << 7); c ^= a + b + 78811;
        a += (b >> 9) ^ (c * 77757); b ^= (a - c) >>> 32; c = c * 31 + (a & 0x219b71L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 30); b = (b + a) * 57852 - (a << 8); c ^= a + b + 54450;
        a += (b >> 7) ^ (c * 42232); b ^= (a - c) >>> 18; c = c * 31 + (a & 0x4f169dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 6); b = (b + a) * 10135 - (a << 6); c ^= a + b + 48653;
        a += (b >> 6) ^ (c * 92212); b ^= (a - c) >>> 5; c = c * 31 + (a & 0x12b9f7L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 35); b = (b + a) * 81789 - (a << 7); c ^= a + b + 7972;
        a += (b >> 6) ^ (c * 72915); b ^= (a - c) >>> 1; c = c * 31 + (a & 0xfb8933L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 4); b = (b + a) * 87905 - (a << 9); c ^= a + b + 50836;
        a += (b >> 3) ^ (c * 90349); b ^= (a - c) >>> 10; c = c * 31 + (a & 0x6c711fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 32); b = (b + a) * 75288 - (a << 8); c ^= a + b + 38407;
        a += (b >> 6) ^ (c * 48415); b ^= (a - c) >>> 5; c = c * 31 + (a & 0x28e8caL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 22); b = (b + a) * 24164 - (a << 3); c ^= a + b + 30740;
        a += (b >> 9) ^ (c * 60541); b ^= (a - c) >>> 26; c = c * 31 + (a & 0x203d11L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 4); b = (b + a) * 56948 - (a << 4); c ^= a + b + 6979;
        a += (b >> 2) ^ (c * 45518); b ^= (a - c) >>> 25; c = c * 31 + (a & 0x778840L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 7); b = (b + a) * 31007 - (a << 8); c ^= a + b + 19894;
        a += (b >> 8) ^ (c * 12021); b ^= (a - c) >>> 39; c = c * 31 + (a & 0x561316L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 21); b = (b + a) * 83102 - (a << 5); c ^= a + b + 56007;
        a += (b >> 5) ^ (c * 83932); b ^= (a - c) >>> 27; c = c * 31 + (a & 0x24ad0bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 22364 - (a << 3); c ^= a + b + 28040;
        a += (b >> 4) ^ (c * 41464); b ^= (a - c) >>> 21; c = c * 31 + (a & 0x2512a3L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 37); b = (b + a) * 96411 - (a << 4); c ^= a + b + 39637;
        a += (b >> 7) ^ (c * 96546); b ^= (a - c) >>> 8; c = c * 31 + (a & 0xb4ab74L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 35); b = (b + a) * 62140 - (a << 6); c ^= a + b + 32419;
        a += (b >> 6) ^ (c * 12403); b ^= (a - c) >>> 19; c = c * 31 + (a & 0x7e8bd9L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 30); b = (b + a) * 29758 - (a << 4); c ^= a + b + 51147;
        a += (b >> 6) ^ (c * 37736); b ^= (a - c) >>> 37; c = c * 31 + (a & 0x64d0d7L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 1); b = (b + a) * 85467 - (a << 5); c ^= a + b + 32209;
        a += (b >> 5) ^ (c * 63544); b ^= (a - c) >>> 15; c = c * 31 + (a & 0xc7a969L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 20); b = (b + a) * 85092 - (a << 5); c ^= a + b + 98901;
        a += (b >> 6) ^ (c * 95588); b ^= (a - c) >>> 10; c = c * 31 + (a & 0x4b3604L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 24); b = (b + a) * 7117 - (a << 6); c ^= a + b + 79558;
        a += (b >> 6) ^ (c * 83407); b ^= (a - c) >>> 35; c = c * 31 + (a & 0x5782c2L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 19); b = (b + a) * 79541 - (a << 9); c ^= a + b + 94312;
        a += (b >> 1) ^ (c * 38523); b ^= (a - c) >>> 25; c = c * 31 + (a & 0x5d9c97L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 46975 - (a << 9); c ^= a + b + 3457;
        a += (b >> 3) ^ (c * 61193); b ^= (a - c) >>> 13; c = c * 31 + (a & 0xef2dfL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 5); b = (b + a) * 29487 - (a << 2); c ^= a + b + 47406;
        a += (b >> 1) ^ (c * 95614); b ^= (a - c) >>> 35; c = c * 31 + (a & 0x37112L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 11); b = (b + a) * 70161 - (a << 8); c ^= a + b + 82320;
        a += (b >> 9) ^ (c * 37358); b ^= (a - c) >>> 30; c = c * 31 + (a & 0x311309L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 21); b = (b + a) * 24299 - (a << 6); c ^= a + b + 57175;
        a += (b >> 1) ^ (c * 7966); b ^= (a - c) >>> 10; c = c * 31 + (a & 0xbdda7bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 30); b = (b + a) * 91680 - (a << 2); c ^= a + b + 73923;
        a += (b >> 1) ^ (c * 53837); b ^= (a - c) >>> 4; c = c * 31 + (a & 0x290a4bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 20); b = (b + a) * 55278 - (a << 4); c ^= a + b + 95790;
        a += (b >> 2) ^ (c * 42717); b ^= (a - c) >>> 18; c = c * 31 + (a & 0x963072L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 33); b = (b + a) * 71332 - (a << 2); c ^= a + b + 52357;
        a += (b >> 2) ^ (c * 30852); b ^= (a - c) >>> 10; c = c * 31 + (a & 0xe28ad8L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 40); b = (b + a) * 19548 - (a << 8); c ^= a + b + 63952;
        a += (b >> 5) ^ (c * 29563); b ^= (a - c) >>> 38; c = c * 31 + (a & 0x17859bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 84517 - (a << 4); c ^= a + b + 32425;
        a += (b >> 1) ^ (c * 88772); b ^= (a - c) >>> 16; c = c * 31 + (a & 0xcd7a2bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 26); b = (b + a) * 22517 - (a << 6); c ^= a + b + 97522;
        a += (b >> 7) ^ (c * 91166); b ^= (a - c) >>> 8; c = c * 31 + (a & 0x8a097fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 26); b = (b + a) * 69876 - (a << 8); c ^= a + b + 8635;
        a += (b >> 1) ^ (c * 18870); b ^= (a - c) >>> 31; c = c * 31 + (a & 0xca6ebdL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 27028 - (a << 2); c ^= a + b + 69671;
        a += (b >> 3) ^ (c * 35007); b ^= (a - c) >>> 16; c = c * 31 + (a & 0x819ebeL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 24); b = (b + a) * 77881 - (a << 2); c ^= a + b + 69815;
        a += (b >> 7) ^ (c * 72141); b ^= (a - c) >>> 24; c = c * 31 + (a & 0x74edc0L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 30); b = (b + a) * 44885 - (a << 7); c ^= a + b + 15468;
        a += (b >> 1) ^ (c * 51539); b ^= (a - c) >>> 6; c = c * 31 + (a & 0x586dabL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 30); b = (b + a) * 4103 - (a << 1); c ^= a + b + 34240;
        a += (b >> 4) ^ (c * 36860); b ^= (a - c) >>> 12; c = c * 31 + (a & 0xd91ea7L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 24859 - (a << 8); c ^= a + b + 97693;
        a += (b >> 6) ^ (c * 75528); b ^= (a - c) >>> 1; c = c * 31 + (a & 0x6fb11aL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 29); b = (b + a) * 84624 - (a << 7); c ^= a + b + 32136;
        a += (b >> 5) ^ (c * 58335); b ^= (a - c) >>> 21; c = c * 31 + (a & 0xf6429cL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 14); b = (b + a) * 73031 - (a << 5); c ^= a + b + 71435;
        a += (b >> 6) ^ (c * 9220); b ^= (a - c) >>> 19; c = c * 31 + (a & 0x8ec708L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 24); b = (b + a) * 63057 - (a << 3); c ^= a + b + 47318;
        a += (b >> 1) ^ (c * 2905); b ^= (a - c) >>> 29; c = c * 31 + (a & 0x35aca2L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 3); b = (b + a) * 64782 - (a << 4); c ^= a + b + 26231;
        a += (b >> 1) ^ (c * 21545); b ^= (a - c) >>> 38; c = c * 31 + (a & 0x6a5ad8L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 39285 - (a << 9); c ^= a + b + 12587;
        a += (b >> 9) ^ (c * 29711); b ^= (a - c) >>> 17; c = c * 31 + (a & 0xff7e12L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 37); b = (b + a) * 58828 - (a << 3); c ^= a + b + 63143;
        a += (b >> 7) ^ (c * 37420); b ^= (a - c) >>> 14; c = c * 31 + (a & 0x7e7824L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 97953 - (a << 7); c ^= a + b + 19647;
        a += (b >> 6) ^ (c * 15905); b ^= (a - c) >>> 6; c = c * 31 + (a & 0xaa4cddL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 34); b = (b + a) * 85594 - (a << 2); c ^= a + b + 6810;
        a += (b >> 7) ^ (c * 48301); b ^= (a - c) >>> 40; c = c * 31 + (a & 0xcda4ccL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 39); b = (b + a) * 17770 - (a << 5); c ^= a + b + 97615;
        a += (b >> 2) ^ (c * 46561); b ^= (a - c) >>> 14; c = c * 31 + (a & 0xb53ebcL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 19); b = (b + a) * 68070 - (a << 5); c ^= a + b + 66355;
        a += (b >> 2) ^ (c * 52340); b ^= (a - c) >>> 12; c = c * 31 + (a & 0x75fdf9L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 25); b = (b + a) * 52993 - (a << 1); c ^= a + b + 1355;
        a += (b >> 9) ^ (c * 31720); b ^= (a - c) >>> 38; c = c * 31 + (a & 0x7e2ef5L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 29); b = (b + a) * 56960 - (a << 8); c ^= a + b + 61865;
        a += (b >> 6) ^ (c * 56363); b ^= (a - c) >>> 2; c = c * 31 + (a & 0x93c7L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 11); b = (b + a) * 57276 - (a << 4); c ^= a + b + 9341;
        a += (b >> 7) ^ (c * 11043); b ^= (a - c) >>> 5; c = c * 31 + (a & 0x40ff3bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 17); b = (b + a) * 37157 - (a << 7); c ^= a + b + 53581;
        a += (b >> 8) ^ (c * 49037); b ^= (a - c) >>> 30; c = c * 31 + (a & 0x35cacaL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 8); b = (b + a) * 27450 - (a << 4); c ^= a + b + 27280;
        a += (b >> 6) ^ (c * 98832); b ^= (a - c) >>> 7; c = c * 31 + (a & 0x891a2cL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 19); b = (b + a) * 54005 - (a << 4); c ^= a + b + 69903;
        a += (b >> 9) ^ (c * 61806); b ^= (a - c) >>> 18; c = c * 31 + (a & 0xbf0fe0L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 24); b = (b + a) * 30851 - (a << 9); c ^= a + b + 57839;
        a += (b >> 2) ^ (c * 32419); b ^= (a - c) >>> 36; c = c * 31 + (a & 0xcc5712L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 64195 - (a << 9); c ^= a + b + 85664;
        a += (b >> 6) ^ (c * 21278); b ^= (a - c) >>> 13; c = c * 31 + (a & 0x9935acL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 35); b = (b + a) * 70775 - (a << 5); c ^= a + b + 88277;
        a += (b >> 8) ^ (c * 8637); b ^= (a - c) >>> 21; c = c * 31 + (a & 0x990563L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 70928 - (a << 8); c ^= a + b + 76279;
        a += (b >> 1) ^ (c * 75995); b ^= (a - c) >>> 33; c = c * 31 + (a & 0x2a9e71L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 14); b = (b + a) * 3546 - (a << 7); c ^= a + b + 81535;
        a += (b >> 3) ^ (c * 56357); b ^= (a - c) >>> 30; c = c * 31 + (a & 0x30d1a0L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 12); b = (b + a) * 64394 - (a << 7); c ^= a + b + 10345;
        a += (b >> 8) ^ (c * 58378); b ^= (a - c) >>> 19; c = c * 31 + (a & 0x2c3ba9L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 18); b = (b + a) * 70913 - (a << 4); c ^= a + b + 19154;
        a += (b >> 2) ^ (c * 95320); b ^= (a - c) >>> 37; c = c * 31 + (a & 0x509992L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 1); b = (b + a) * 1714 - (a << 5); c ^= a + b + 91914;
        a += (b >> 7) ^ (c * 66064); b ^= (a - c) >>> 22; c = c * 31 + (a & 0x4cbcecL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 93539 - (a << 7); c ^= a + b + 9235;
        a += (b >> 3) ^ (c * 60224); b ^= (a - c) >>> 36; c = c * 31 + (a & 0xee9fb9L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 13); b = (b + a) * 72192 - (a << 4); c ^= a + b + 93666;
        a += (b >> 1) ^ (c * 32); b ^= (a - c) >>> 5; c = c * 31 + (a & 0xf53fe7L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 39); b = (b + a) * 29152 - (a << 6); c ^= a + b + 96038;
        a += (b >> 6) ^ (c * 4760); b ^= (a - c) >>> 36; c = c * 31 + (a & 0xd745a1L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 11); b = (b + a) * 63355 - (a << 3); c ^= a + b + 70746;
        a += (b >> 9) ^ (c * 79301); b ^= (a - c) >>> 24; c = c * 31 + (a & 0x479148L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 28); b = (b + a) * 63655 - (a << 9); c ^= a + b + 53720;
        a += (b >> 8) ^ (c * 74718); b ^= (a - c) >>> 28; c = c * 31 + (a & 0xa6f3cdL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 27); b = (b + a) * 36249 - (a << 9); c ^= a + b + 72146;
        a += (b >> 5) ^ (c * 76302); b ^= (a - c) >>> 22; c = c * 31 + (a & 0x6837adL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 33); b = (b + a) * 98900 - (a << 4); c ^= a + b + 58281;
        a += (b >> 6) ^ (c * 90116); b ^= (a - c) >>> 19; c = c * 31 + (a & 0x19edbdL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 21); b = (b + a) * 90295 - (a << 7); c ^= a + b + 23848;
        a += (b >> 9) ^ (c * 68785); b ^= (a - c) >>> 22; c = c * 31 + (a & 0x7c1f03L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 6); b = (b + a) * 73517 - (a << 5); c ^= a + b + 27949;
        a += (b >> 8) ^ (c * 69236); b ^= (a - c) >>> 31; c = c * 31 + (a & 0xbb274dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 68984 - (a << 6); c ^= a + b + 46414;
        a += (b >> 1) ^ (c * 22954); b ^= (a - c) >>> 6; c = c * 31 + (a & 0x27b6ddL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 8); b = (b + a) * 35371 - (a << 5); c ^= a + b + 6654;
        a += (b >> 9) ^ (c * 48281); b ^= (a - c) >>> 34; c = c * 31 + (a & 0xae91afL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 57491 - (a << 8); c ^= a + b + 5876;
        a += (b >> 9) ^ (c * 37620); b ^= (a - c) >>> 20; c = c * 31 + (a & 0x201ba4L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 12); b = (b + a) * 24300 - (a << 4); c ^= a + b + 24347;
        a += (b >> 2) ^ (c * 29057); b ^= (a - c) >>> 11; c = c * 31 + (a & 0x7cdd6eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 39); b = (b + a) * 30583 - (a << 3); c ^= a + b + 58401;
        a += (b >> 1) ^ (c * 15894); b ^= (a - c) >>> 22; c = c * 31 + (a & 0x2b11ccL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 40); b = (b + a) * 7325 - (a << 8); c ^= a + b + 62005;
        a += (b >> 6) ^ (c * 56019); b ^= (a - c) >>> 19; c = c * 31 + (a & 0x27ce72L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 7); b = (b + a) * 72050 - (a << 4); c ^= a + b + 57788;
        a += (b >> 9) ^ (c * 92081); b ^= (a - c) >>> 9; c = c * 31 + (a & 0x12f7d3L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 23); b = (b + a) * 50083 - (a << 2); c ^= a + b + 47731;
        a += (b >> 6) ^ (c * 28324); b ^= (a - c) >>> 21; c = c * 31 + (a & 0x2f8f64L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 20); b = (b + a) * 53978 - (a << 2); c ^= a + b + 60280;
        a += (b >> 3) ^ (c * 31677); b ^= (a - c) >>> 22; c = c * 31 + (a & 0xce17b8L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 29); b = (b + a) * 39837 - (a << 1); c ^= a + b + 49020;
        a += (b >> 5) ^ (c * 38566); b ^= (a - c) >>> 8; c = c * 31 + (a & 0x1c2ba3L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 20); b = (b + a) * 32679 - (a << 6); c ^= a + b + 62402;
        a += (b >> 9) ^ (c * 65041); b ^= (a - c) >>> 35; c = c * 31 + (a & 0x7885b7L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 14); b = (b + a) * 50374 - (a << 3); c ^= a + b + 786;
        a += (b >> 6) ^ (c * 36521); b ^= (a - c) >>> 22; c = c * 31 + (a & 0x6e4084L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 22); b = (b + a) * 55517 - (a << 8); c ^= a + b + 60336;
        a += (b >> 2) ^ (c * 22047); b ^= (a - c) >>> 23; c = c * 31 + (a & 0xbde6bdL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 25); b = (b + a) * 28128 - (a << 1); c ^= a + b + 88732;
        a += (b >> 9) ^ (c * 68206); b ^= (a - c) >>> 36; c = c * 31 + (a & 0xdcd7cdL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 35); b = (b + a) * 32180 - (a << 1); c ^= a + b + 13497;
        a += (b >> 6) ^ (c * 32817); b ^= (a - c) >>> 20; c = c * 31 + (a & 0x91b3b9L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 27); b = (b + a) * 37548 - (a << 7); c ^= a + b + 73882;
        a += (b >> 3) ^ (c * 42633); b ^= (a - c) >>> 22; c = c * 31 + (a & 0x8e49deL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 2); b = (b + a) * 87520 - (a << 5); c ^= a + b + 59488;
        a += (b >> 9) ^ (c * 21966); b ^= (a - c) >>> 32; c = c * 31 + (a & 0xf1b949L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 36); b = (b + a) * 94555 - (a << 2); c ^= a + b + 6348;
        a += (b >> 3) ^ (c * 59064); b ^= (a - c) >>> 12; c = c * 31 + (a & 0xd08c68L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 15); b = (b + a) * 61020 - (a << 6); c ^= a + b + 92255;
        a += (b >> 9) ^ (c * 40734); b ^= (a - c) >>> 18; c = c * 31 + (a & 0xdb7d78L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 30); b = (b + a) * 80184 - (a << 5); c ^= a + b + 76021;
        a += (b >> 5) ^ (c * 15942); b ^= (a - c) >>> 30; c = c * 31 + (a & 0x85d78fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 28); b = (b + a) * 69938 - (a << 5); c ^= a + b + 88220;
        a += (b >> 7) ^ (c * 68822); b ^= (a - c) >>> 14; c = c * 31 + (a & 0xebd035L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 24); b = (b + a) * 82601 - (a << 3); c ^= a + b + 60428;
        a += (b >> 5) ^ (c * 6565); b ^= (a - c) >>> 11; c = c * 31 + (a & 0x2f9101L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 25); b = (b + a) * 71865 - (a << 1); c ^= a + b + 42969;
        a += (b >> 7) ^ (c * 39765); b ^= (a - c) >>> 36; c = c * 31 + (a & 0xa71cccL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 39); b = (b + a) * 17746 - (a << 2); c ^= a + b + 3996;
        a += (b >> 8) ^ (c * 77983); b ^= (a - c) >>> 25; c = c * 31 + (a & 0xd391e0L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 39); b = (b + a) * 76283 - (a << 8); c ^= a + b + 32149;
        a += (b >> 2) ^ (c * 98507); b ^= (a - c) >>> 40; c = c * 31 + (a & 0xc6a477L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 29); b = (b + a) * 11996 - (a << 1); c ^= a + b + 46078;
        a += (b >> 6) ^ (c * 54280); b ^= (a - c) >>> 22; c = c * 31 + (a & 0x49ff30L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 2); b = (b + a) * 86002 - (a << 7); c ^= a + b + 9499;
        a += (b >> 7) ^ (c * 81858); b ^= (a - c) >>> 16; c = c * 31 + (a & 0x597a2bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 26994 - (a << 3); c ^= a + b + 67239;
        a += (b >> 9) ^ (c * 66242); b ^= (a - c) >>> 28; c = c * 31 + (a & 0x3ad09eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 30); b = (b + a) * 35974 - (a << 7); c ^= a + b + 42638;
        a += (b >> 8) ^ (c * 9241); b ^= (a - c) >>> 15; c = c * 31 + (a & 0x546ab4L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 12); b = (b + a) * 94393 - (a << 3); c ^= a + b + 75943;
        a += (b >> 5) ^ (c * 10133); b ^= (a - c) >>> 25; c = c * 31 + (a & 0x18007bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 15); b = (b + a) * 18478 - (a << 1); c ^= a + b + 75937;
        a += (b >> 4) ^ (c * 21465); b ^= (a - c) >>> 26; c = c * 31 + (a & 0x742614L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 13); b = (b + a) * 24914 - (a << 9); c ^= a + b + 46645;
        a += (b >> 7) ^ (c * 13972); b ^= (a - c) >>> 17; c = c * 31 + (a & 0xf19c8L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 23); b = (b + a) * 80628 - (a << 3); c ^= a + b + 46974;
        a += (b >> 2) ^ (c * 73127); b ^= (a - c) >>> 33; c = c * 31 + (a & 0x2bb19aL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 14); b = (b + a) * 94999 - (a << 3); c ^= a + b + 20701;
        a += (b >> 4) ^ (c * 91762); b ^= (a - c) >>> 30; c = c * 31 + (a & 0x33d1f7L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 29); b = (b + a) * 82274 - (a << 4); c ^= a + b + 48909;
        a += (b >> 5) ^ (c * 93848); b ^= (a - c) >>> 34; c = c * 31 + (a & 0xff63caL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 1170 - (a << 2); c ^= a + b + 54140;
        a += (b >> 1) ^ (c * 90280); b ^= (a - c) >>> 35; c = c * 31 + (a & 0xb71765L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 10); b = (b + a) * 42994 - (a << 5); c ^= a + b + 37666;
        a += (b >> 1) ^ (c * 57173); b ^= (a - c) >>> 15; c = c * 31 + (a & 0x8f114dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 7); b = (b + a) * 161 - (a << 8); c ^= a + b + 27722;
        a += (b >> 6) ^ (c * 850); b ^= (a - c) >>> 17; c = c * 31 + (a & 0xc0d44aL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 2); b = (b + a) * 2984 - (a << 7); c ^= a + b + 47155;
        a += (b >> 9) ^ (c * 86941); b ^= (a - c) >>> 5; c = c * 31 + (a & 0xf1f2c5L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 3); b = (b + a) * 13773 - (a << 7); c ^= a + b + 42183;
        a += (b >> 3) ^ (c * 76903); b ^= (a - c) >>> 29; c = c * 31 + (a & 0xc75458L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 54256 - (a << 1); c ^= a + b + 71919;
        a += (b >> 7) ^ (c * 91641); b ^= (a - c) >>> 15; c = c * 31 + (a & 0x4ee553L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 36); b = (b + a) * 33986 - (a << 5); c ^= a + b + 59230;
        a += (b >> 5) ^ (c * 77441); b ^= (a - c) >>> 26; c = c * 31 + (a & 0x894b29L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 28); b = (b + a) * 83796 - (a << 6); c ^= a + b + 63009;
        a += (b >> 7) ^ (c * 436); b ^= (a - c) >>> 3; c = c * 31 + (a & 0x90395bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 91809 - (a << 7); c ^= a + b + 2867;
        a += (b >> 7) ^ (c * 29966); b ^= (a - c) >>> 17; c = c * 31 + (a & 0x518058L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 42037 - (a << 4); c ^= a + b + 48918;
        a += (b >> 4) ^ (c * 6234); b ^= (a - c) >>> 37; c = c * 31 + (a & 0x8a005eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 37); b = (b + a) * 59031 - (a << 3); c ^= a + b + 54845;
        a += (b >> 4) ^ (c * 24275); b ^= (a - c) >>> 34; c = c * 31 + (a & 0xdd9d39L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 32864 - (a << 3); c ^= a + b + 77659;
        a += (b >> 9) ^ (c * 2904); b ^= (a - c) >>> 33; c = c * 31 + (a & 0xeda2a5L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 17); b = (b + a) * 22825 - (a << 9); c ^= a + b + 53867;
        a += (b >> 8) ^ (c * 2356); b ^= (a - c) >>> 18; c = c * 31 + (a & 0x722c33L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 40); b = (b + a) * 53448 - (a << 3); c ^= a + b + 64183;
        a += (b >> 7) ^ (c * 28403); b ^= (a - c) >>> 5; c = c * 31 + (a & 0x6db1cfL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 12936 - (a << 6); c ^= a + b + 6894;
        a += (b >> 3) ^ (c * 15273); b ^= (a - c) >>> 28; c = c * 31 + (a & 0xe419d3L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 7); b = (b + a) * 21862 - (a << 1); c ^= a + b + 71629;
        a += (b >> 6) ^ (c * 22103); b ^= (a - c) >>> 9; c = c * 31 + (a & 0x7d703aL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 10); b = (b + a) * 65704 - (a << 3); c ^= a + b + 49552;
        a += (b >> 1) ^ (c * 90182); b ^= (a - c) >>> 11; c = c * 31 + (a & 0x6d6bddL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 21); b = (b + a) * 34746 - (a << 6); c ^= a + b + 84741;
        a += (b >> 2) ^ (c * 45563); b ^= (a - c) >>> 4; c = c * 31 + (a & 0xc1d916L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 31); b = (b + a) * 87557 - (a << 5); c ^= a + b + 6900;
        a += (b >> 6) ^ (c * 18573); b ^= (a - c) >>> 13; c = c * 31 + (a & 0xe3f2bbL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 33); b = (b + a) * 10451 - (a << 5); c ^= a + b + 26077;
        a += (b >> 1) ^ (c * 86536); b ^= (a - c) >>> 39; c = c * 31 + (a & 0x430f90L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 26); b = (b + a) * 55013 - (a << 4); c ^= a + b + 85305;
        a += (b >> 8) ^ (c * 27412); b ^= (a - c) >>> 28; c = c * 31 + (a & 0x474105L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 29); b = (b + a) * 95428 - (a << 9); c ^= a + b + 84616;
        a += (b >> 3) ^ (c * 11578); b ^= (a - c) >>> 39; c = c * 31 + (a & 0x2078bfL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 17463 - (a << 2); c ^= a + b + 82787;
        a += (b >> 8) ^ (c * 39768); b ^= (a - c) >>> 5; c = c * 31 + (a & 0xda934fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 33); b = (b + a) * 61875 - (a << 1); c ^= a + b + 64028;
        a += (b >> 9) ^ (c * 54834); b ^= (a - c) >>> 5; c = c * 31 + (a & 0x622e9eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 14); b = (b + a) * 99381 - (a << 2); c ^= a + b + 29702;
        a += (b >> 4) ^ (c * 21868); b ^= (a - c) >>> 1; c = c * 31 + (a & 0xcd3e0L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 8); b = (b + a) * 3762 - (a << 8); c ^= a + b + 57122;
        a += (b >> 8) ^ (c * 11544); b ^= (a - c) >>> 29; c = c * 31 + (a & 0x85473eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 71113 - (a << 8); c ^= a + b + 22414;
        a += (b >> 6) ^ (c * 27126); b ^= (a - c) >>> 31; c = c * 31 + (a & 0xb4790eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 29); b = (b + a) * 93737 - (a << 7); c ^= a + b + 64584;
        a += (b >> 7) ^ (c * 55137); b ^= (a - c) >>> 30; c = c * 31 + (a & 0xd0c0dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 10); b = (b + a) * 77136 - (a << 2); c ^= a + b + 63313;
        a += (b >> 2) ^ (c * 8444); b ^= (a - c) >>> 30; c = c * 31 + (a & 0xb82b21L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 40); b = (b + a) * 14272 - (a << 6); c ^= a + b + 82311;
        a += (b >> 8) ^ (c * 59185); b ^= (a - c) >>> 19; c = c * 31 + (a & 0x18e61cL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 19); b = (b + a) * 62443 - (a << 5); c ^= a + b + 34113;
        a += (b >> 3) ^ (c * 63164); b ^= (a - c) >>> 15; c = c * 31 + (a & 0xff0633L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 5); b = (b + a) * 37059 - (a << 1); c ^= a + b + 33022;
        a += (b >> 9) ^ (c * 45317); b ^= (a - c) >>> 36; c = c * 31 + (a & 0x1f468eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 37); b = (b + a) * 30644 - (a << 2); c ^= a + b + 5829;
        a += (b >> 2) ^ (c * 83510); b ^= (a - c) >>> 12; c = c * 31 + (a & 0xe08d6dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 8); b = (b + a) * 95142 - (a << 3); c ^= a + b + 57147;
        a += (b >> 9) ^ (c * 53032); b ^= (a - c) >>> 22; c = c * 31 + (a & 0xfdb8fbL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 33); b = (b + a) * 50819 - (a << 5); c ^= a + b + 72638;
        a += (b >> 4) ^ (c * 85898); b ^= (a - c) >>> 27; c = c * 31 + (a & 0xd46d40L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 40); b = (b + a) * 69700 - (a << 1); c ^= a + b + 54902;
        a += (b >> 4) ^ (c * 77885); b ^= (a - c) >>> 22; c = c * 31 + (a & 0x20b1deL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 34); b = (b + a) * 33634 - (a << 7); c ^= a + b + 43128;
        a += (b >> 9) ^ (c * 12442); b ^= (a - c) >>> 21; c = c * 31 + (a & 0x6c6a63L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 10); b = (b + a) * 47193 - (a << 5); c ^= a + b + 60514;
        a += (b >> 6) ^ (c * 33991); b ^= (a - c) >>> 26; c = c * 31 + (a & 0xde19a9L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 25); b = (b + a) * 73965 - (a << 3); c ^= a + b + 92575;
        a += (b >> 2) ^ (c * 65419); b ^= (a - c) >>> 26; c = c * 31 + (a & 0x419b97L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 7); b = (b + a) * 51528 - (a << 7); c ^= a + b + 40086;
        a += (b >> 1) ^ (c * 41408); b ^= (a - c) >>> 4; c = c * 31 + (a & 0xce99a7L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 33); b = (b + a) * 98695 - (a << 5); c ^= a + b + 44082;
        a += (b >> 9) ^ (c * 99064); b ^= (a - c) >>> 28; c = c * 31 + (a & 0x8f5f02L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 30); b = (b + a) * 19234 - (a << 2); c ^= a + b + 42493;
        a += (b >> 6) ^ (c * 35525); b ^= (a - c) >>> 27; c = c * 31 + (a & 0xa5a1c0L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 5); b = (b + a) * 96115 - (a << 1); c ^= a + b + 28133;
        a += (b >> 3) ^ (c * 79400); b ^= (a - c) >>> 9; c = c * 31 + (a & 0x9b67c2L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 33); b = (b + a) * 75926 - (a << 9); c ^= a + b + 4990;
        a += (b >> 8) ^ (c * 84092); b ^= (a - c) >>> 7; c = c * 31 + (a & 0xabbe74L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 33); b = (b + a) * 77595 - (a << 9); c ^= a + b + 11238;
        a += (b >> 9) ^ (c * 36053); b ^= (a - c) >>> 30; c = c * 31 + (a & 0xb8e012L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 5); b = (b + a) * 16013 - (a << 3); c ^= a + b + 67769;
        a += (b >> 7) ^ (c * 63521); b ^= (a - c) >>> 11; c = c * 31 + (a & 0xde8af5L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 5); b = (b + a) * 36809 - (a << 7); c ^= a + b + 40604;
        a += (b >> 4) ^ (c * 79935); b ^= (a - c) >>> 25; c = c * 31 + (a & 0x65865aL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 61658 - (a << 8); c ^= a + b + 61126;
        a += (b >> 1) ^ (c * 37992); b ^= (a - c) >>> 16; c = c * 31 + (a & 0x38985bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 21); b = (b + a) * 84580 - (a << 6); c ^= a + b + 41018;
        a += (b >> 8) ^ (c * 31020); b ^= (a - c) >>> 5; c = c * 31 + (a & 0xcb66afL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 21); b = (b + a) * 8994 - (a << 6); c ^= a + b + 15758;
        a += (b >> 3) ^ (c * 19694); b ^= (a - c) >>> 23; c = c * 31 + (a & 0x24bf60L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 22); b = (b + a) * 25617 - (a << 1); c ^= a + b + 38692;
        a += (b >> 3) ^ (c * 96546); b ^= (a - c) >>> 3; c = c * 31 + (a & 0xf3af4eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 22); b = (b + a) * 26972 - (a << 5); c ^= a + b + 55898;
        a += (b >> 3) ^ (c * 27508); b ^= (a - c) >>> 4; c = c * 31 + (a & 0xf2dfcfL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 21); b = (b + a) * 14886 - (a << 5); c ^= a + b + 54330;
        a += (b >> 9) ^ (c * 61523); b ^= (a - c) >>> 15; c = c * 31 + (a & 0x7bd98fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 32); b = (b + a) * 25115 - (a << 3); c ^= a + b + 65531;
        a += (b >> 9) ^ (c * 61901); b ^= (a - c) >>> 36; c = c * 31 + (a & 0x705483L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 1); b = (b + a) * 178 - (a << 6); c ^= a + b + 46126;
        a += (b >> 9) ^ (c * 50204); b ^= (a - c) >>> 39; c = c * 31 + (a & 0xda2946L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 23); b = (b + a) * 15896 - (a << 8); c ^= a + b + 49942;
        a += (b >> 6) ^ (c * 66226); b ^= (a - c) >>> 25; c = c * 31 + (a & 0x79beabL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 18); b = (b + a) * 8517 - (a << 2); c ^= a + b + 27948;
        a += (b >> 4) ^ (c * 11); b ^= (a - c) >>> 31; c = c * 31 + (a & 0x9e3589L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 37); b = (b + a) * 90349 - (a << 8); c ^= a + b + 78664;
        a += (b >> 6) ^ (c * 2418); b ^= (a - c) >>> 8; c = c * 31 + (a & 0xf38ca6L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 13); b = (b + a) * 75576 - (a << 1); c ^= a + b + 17208;
        a += (b >> 6) ^ (c * 96323); b ^= (a - c) >>> 7; c = c * 31 + (a & 0x2efbaeL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 13); b = (b + a) * 96728 - (a << 1); c ^= a + b + 45305;
        a += (b >> 6) ^ (c * 82000); b ^= (a - c) >>> 11; c = c * 31 + (a & 0x724ffcL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 23); b = (b + a) * 45252 - (a << 8); c ^= a + b + 88512;
        a += (b >> 9) ^ (c * 27570); b ^= (a - c) >>> 3; c = c * 31 + (a & 0xa71954L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 32); b = (b + a) * 6323 - (a << 5); c ^= a + b + 46655;
        a += (b >> 7) ^ (c * 46439); b ^= (a - c) >>> 14; c = c * 31 + (a & 0xa6b3eeL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 34); b = (b + a) * 52033 - (a << 3); c ^= a + b + 36833;
        a += (b >> 4) ^ (c * 83164); b ^= (a - c) >>> 26; c = c * 31 + (a & 0x533986L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 33); b = (b + a) * 95372 - (a << 3); c ^= a + b + 93459;
        a += (b >> 2) ^ (c * 55123); b ^= (a - c) >>> 27; c = c * 31 + (a & 0xeb80c3L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 37); b = (b + a) * 16319 - (a << 2); c ^= a + b + 87179;
        a += (b >> 9) ^ (c * 92410); b ^= (a - c) >>> 17; c = c * 31 + (a & 0x6aa0acL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 17); b = (b + a) * 12145 - (a << 2); c ^= a + b + 20318;
        a += (b >> 4) ^ (c * 63448); b ^= (a - c) >>> 20; c = c * 31 + (a & 0xcfceaeL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 15); b = (b + a) * 87578 - (a << 7); c ^= a + b + 99694;
        a += (b >> 4) ^ (c * 36256); b ^= (a - c) >>> 10; c = c * 31 + (a & 0x994d14L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 26); b = (b + a) * 48230 - (a << 6); c ^= a + b + 8469;
        a += (b >> 9) ^ (c * 15217); b ^= (a - c) >>> 28; c = c * 31 + (a & 0xdf7911L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 31); b = (b + a) * 23788 - (a << 6); c ^= a + b + 19125;
        a += (b >> 6) ^ (c * 41513); b ^= (a - c) >>> 8; c = c * 31 + (a & 0xd08941L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 2); b = (b + a) * 12352 - (a << 8); c ^= a + b + 33522;
        a += (b >> 9) ^ (c * 54116); b ^= (a - c) >>> 4; c = c * 31 + (a & 0x42fe9eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 20656 - (a << 8); c ^= a + b + 46018;
        a += (b >> 1) ^ (c * 66177); b ^= (a - c) >>> 38; c = c * 31 + (a & 0x746534L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 12); b = (b + a) * 4728 - (a << 6); c ^= a + b + 8301;
        a += (b >> 1) ^ (c * 99425); b ^= (a - c) >>> 14; c = c * 31 + (a & 0x368560L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 21); b = (b + a) * 12352 - (a << 5); c ^= a + b + 98449;
        a += (b >> 9) ^ (c * 95992); b ^= (a - c) >>> 38; c = c * 31 + (a & 0x4a6bd1L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 54485 - (a << 6); c ^= a + b + 1907;
        a += (b >> 3) ^ (c * 8218); b ^= (a - c) >>> 7; c = c * 31 + (a & 0x64af5eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 28); b = (b + a) * 56570 - (a << 8); c ^= a + b + 79398;
        a += (b >> 1) ^ (c * 25469); b ^= (a - c) >>> 13; c = c * 31 + (a & 0x77a48cL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 34); b = (b + a) * 70145 - (a << 9); c ^= a + b + 19686;
        a += (b >> 8) ^ (c * 53050); b ^= (a - c) >>> 21; c = c * 31 + (a & 0x365c8eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 35); b = (b + a) * 36423 - (a << 6); c ^= a + b + 57305;
        a += (b >> 4) ^ (c * 65399); b ^= (a - c) >>> 27; c = c * 31 + (a & 0x2485e4L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 40); b = (b + a) * 42772 - (a << 5); c ^= a + b + 34933;
        a += (b >> 4) ^ (c * 58724); b ^= (a - c) >>> 33; c = c * 31 + (a & 0xe2c218L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 23); b = (b + a) * 154 - (a << 5); c ^= a + b + 6916;
        a += (b >> 2) ^ (c * 80505); b ^= (a - c) >>> 19; c = c * 31 + (a & 0xecee0bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 32); b = (b + a) * 15691 - (a << 7); c ^= a + b + 1160;
        a += (b >> 1) ^ (c * 82695); b ^= (a - c) >>> 35; c = c * 31 + (a & 0x12df9dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 30); b = (b + a) * 65665 - (a << 9); c ^= a + b + 43749;
        a += (b >> 2) ^ (c * 31072); b ^= (a - c) >>> 36; c = c * 31 + (a & 0x864688L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 2); b = (b + a) * 37771 - (a << 1); c ^= a + b + 83514;
        a += (b >> 3) ^ (c * 13893); b ^= (a - c) >>> 21; c = c * 31 + (a & 0x493dc6L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 26); b = (b + a) * 64559 - (a << 2); c ^= a + b + 4278;
        a += (b >> 8) ^ (c * 24930); b ^= (a - c) >>> 14; c = c * 31 + (a & 0xc3df5bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 26); b = (b + a) * 65548 - (a << 7); c ^= a + b + 1232;
        a += (b >> 3) ^ (c * 64385); b ^= (a - c) >>> 11; c = c * 31 + (a & 0x1d0060L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 35); b = (b + a) * 7977 - (a << 1); c ^= a + b + 996;
        a += (b >> 7) ^ (c * 56194); b ^= (a - c) >>> 7; c = c * 31 + (a & 0x4c8223L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 96294 - (a << 9); c ^= a + b + 80725;
        a += (b >> 7) ^ (c * 26186); b ^= (a - c) >>> 38; c = c * 31 + (a & 0xc679deL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 18); b = (b + a) * 16272 - (a << 6); c ^= a + b + 78130;
        a += (b >> 6) ^ (c * 76181); b ^= (a - c) >>> 12; c = c * 31 + (a & 0x8ced6dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 2); b = (b + a) * 50924 - (a << 7); c ^= a + b + 18379;
        a += (b >> 5) ^ (c * 57000); b ^= (a - c) >>> 13; c = c * 31 + (a & 0xe0ee53L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 12); b = (b + a) * 98072 - (a << 9); c ^= a + b + 99660;
        a += (b >> 2) ^ (c * 67928); b ^= (a - c) >>> 34; c = c * 31 + (a & 0xf0c1beL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 26); b = (b + a) * 39880 - (a << 1); c ^= a + b + 9371;
        a += (b >> 6) ^ (c * 18622); b ^= (a - c) >>> 34; c = c * 31 + (a & 0x3edb50L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 3); b = (b + a) * 69779 - (a << 4); c ^= a + b + 43062;
        a += (b >> 4) ^ (c * 5058); b ^= (a - c) >>> 10; c = c * 31 + (a & 0x940483L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 6); b = (b + a) * 49458 - (a << 9); c ^= a + b + 59490;
        a += (b >> 1) ^ (c * 19617); b ^= (a - c) >>> 8; c = c * 31 + (a & 0xfb766L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 29); b = (b + a) * 63092 - (a << 6); c ^= a + b + 45826;
        a += (b >> 8) ^ (c * 24281); b ^= (a - c) >>> 23; c = c * 31 + (a & 0x73d2eeL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 5); b = (b + a) * 64780 - (a << 3); c ^= a + b + 69054;
        a += (b >> 9) ^ (c * 98064); b ^= (a - c) >>> 21; c = c * 31 + (a & 0x40cbeaL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 23); b = (b + a) * 75150 - (a << 8); c ^= a + b + 45557;
        a += (b >> 7) ^ (c * 32923); b ^= (a - c) >>> 14; c = c * 31 + (a & 0xa55680L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 33); b = (b + a) * 35181 - (a << 6); c ^= a + b + 85458;
        a += (b >> 3) ^ (c * 13306); b ^= (a - c) >>> 5; c = c * 31 + (a & 0x9209dcL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 40); b = (b + a) * 53128 - (a << 6); c ^= a + b + 99017;
        a += (b >> 3) ^ (c * 16257); b ^= (a - c) >>> 19; c = c * 31 + (a & 0x85eba4L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 19); b = (b + a) * 53599 - (a << 2); c ^= a + b + 68094;
        a += (b >> 4) ^ (c * 43416); b ^= (a - c) >>> 39; c = c * 31 + (a & 0x13a143L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 36); b = (b + a) * 43231 - (a << 6); c ^= a + b + 29761;
        a += (b >> 7) ^ (c * 86966); b ^= (a - c) >>> 30; c = c * 31 + (a & 0xb0ab8fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 22); b = (b + a) * 77835 - (a << 6); c ^= a + b + 66185;
        a += (b >> 4) ^ (c * 49974); b ^= (a - c) >>> 17; c = c * 31 + (a & 0x100c2cL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 23); b = (b + a) * 15608 - (a << 7); c ^= a + b + 42925;
        a += (b >> 6) ^ (c * 82572); b ^= (a - c) >>> 2; c = c * 31 + (a & 0x3a2aeeL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 4); b = (b + a) * 2621 - (a << 7); c ^= a + b + 25319;
        a += (b >> 1) ^ (c * 8773); b ^= (a - c) >>> 40; c = c * 31 + (a & 0x3bc32eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 8); b = (b + a) * 20623 - (a << 9); c ^= a + b + 2591;
        a += (b >> 6) ^ (c * 59316); b ^= (a - c) >>> 25; c = c * 31 + (a & 0x4b624L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 35); b = (b + a) * 36907 - (a << 1); c ^= a + b + 14668;
        a += (b >> 1) ^ (c * 62489); b ^= (a - c) >>> 5; c = c * 31 + (a & 0x4b17bcL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 18); b = (b + a) * 84802 - (a << 3); c ^= a + b + 7303;
        a += (b >> 7) ^ (c * 55304); b ^= (a - c) >>> 24; c = c * 31 + (a & 0xa8f742L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 39); b = (b + a) * 86023 - (a << 2); c ^= a + b + 24264;
        a += (b >> 4) ^ (c * 62926); b ^= (a - c) >>> 21; c = c * 31 + (a & 0xa94b4fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 17); b = (b + a) * 67540 - (a << 8); c ^= a + b + 72186;
        a += (b >> 6) ^ (c * 22967); b ^= (a - c) >>> 30; c = c * 31 + (a & 0x8fa051L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 27); b = (b + a) * 74482 - (a << 4); c ^= a + b + 96955;
        a += (b >> 7) ^ (c * 598); b ^= (a - c) >>> 2; c = c * 31 + (a & 0x5e1b07L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 1); b = (b + a) * 35861 - (a << 6); c ^= a + b + 60810;
        a += (b >> 8) ^ (c * 53507); b ^= (a - c) >>> 24; c = c * 31 + (a & 0xd2b064L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 39); b = (b + a) * 73693 - (a << 3); c ^= a + b + 61415;
        a += (b >> 7) ^ (c * 72909); b ^= (a - c) >>> 31; c = c * 31 + (a & 0x396157L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 17363 - (a << 2); c ^= a + b + 53094;
        a += (b >> 3) ^ (c * 25371); b ^= (a - c) >>> 39; c = c * 31 + (a & 0xb33be7L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 19); b = (b + a) * 74832 - (a << 2); c ^= a + b + 75141;
        a += (b >> 7) ^ (c * 89598); b ^= (a - c) >>> 30; c = c * 31 + (a & 0xac20c3L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 35); b = (b + a) * 83573 - (a << 1); c ^= a + b + 10971;
        a += (b >> 4) ^ (c * 65843); b ^= (a - c) >>> 14; c = c * 31 + (a & 0x4343e6L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 32); b = (b + a) * 27233 - (a << 7); c ^= a + b + 23507;
        a += (b >> 3) ^ (c * 48490); b ^= (a - c) >>> 7; c = c * 31 + (a & 0xb23876L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 8); b = (b + a) * 41115 - (a << 7); c ^= a + b + 1451;
        a += (b >> 7) ^ (c * 44118); b ^= (a - c) >>> 16; c = c * 31 + (a & 0xaae97bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 39); b = (b + a) * 48329 - (a << 5); c ^= a + b + 73276;
        a += (b >> 6) ^ (c * 76586); b ^= (a - c) >>> 12; c = c * 31 + (a & 0x5954f0L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 17); b = (b + a) * 58073 - (a << 7); c ^= a + b + 60520;
        a += (b >> 7) ^ (c * 60196); b ^= (a - c) >>> 40; c = c * 31 + (a & 0x4c4a5cL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 39); b = (b + a) * 82874 - (a << 4); c ^= a + b + 14327;
        a += (b >> 2) ^ (c * 82312); b ^= (a - c) >>> 4; c = c * 31 + (a & 0xa11ad9L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 18); b = (b + a) * 89871 - (a << 3); c ^= a + b + 42811;
        a += (b >> 3) ^ (c * 66116); b ^= (a - c) >>> 26; c = c * 31 + (a & 0xdf97afL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 11); b = (b + a) * 39188 - (a << 9); c ^= a + b + 73676;
        a += (b >> 6) ^ (c * 89521); b ^= (a - c) >>> 7; c = c * 31 + (a & 0x7099efL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 14); b = (b + a) * 74492 - (a << 7); c ^= a + b + 20501;
        a += (b >> 3) ^ (c * 89644); b ^= (a - c) >>> 40; c = c * 31 + (a & 0x8bb355L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 34522 - (a << 2); c ^= a + b + 25151;
        a += (b >> 7) ^ (c * 46047); b ^= (a - c) >>> 12; c = c * 31 + (a & 0x72ada1L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 30); b = (b + a) * 21750 - (a << 7); c ^= a + b + 89132;
        a += (b >> 2) ^ (c * 25407); b ^= (a - c) >>> 18; c = c * 31 + (a & 0x32bbfeL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 8); b = (b + a) * 93338 - (a << 3); c ^= a + b + 83618;
        a += (b >> 4) ^ (c * 27648); b ^= (a - c) >>> 26; c = c * 31 + (a & 0x68311eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 91298 - (a << 3); c ^= a + b + 68124;
        a += (b >> 8) ^ (c * 89061); b ^= (a - c) >>> 13; c = c * 31 + (a & 0x889b1eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 18); b = (b + a) * 21962 - (a << 4); c ^= a + b + 4278;
        a += (b >> 3) ^ (c * 48977); b ^= (a - c) >>> 17; c = c * 31 + (a & 0x4f058aL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 29115 - (a << 4); c ^= a + b + 47033;
        a += (b >> 8) ^ (c * 19530); b ^= (a - c) >>> 14; c = c * 31 + (a & 0x3e5d84L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 30); b = (b + a) * 4376 - (a << 1); c ^= a + b + 90106;
        a += (b >> 9) ^ (c * 18030); b ^= (a - c) >>> 1; c = c * 31 + (a & 0x675ee2L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 13); b = (b + a) * 15514 - (a << 5); c ^= a + b + 79553;
        a += (b >> 4) ^ (c * 99619); b ^= (a - c) >>> 34; c = c * 31 + (a & 0xe66be5L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 26); b = (b + a) * 43242 - (a << 4); c ^= a + b + 44832;
        a += (b >> 6) ^ (c * 11623); b ^= (a - c) >>> 7; c = c * 31 + (a & 0xbc58ceL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 6); b = (b + a) * 17435 - (a << 5); c ^= a + b + 2876;
        a += (b >> 1) ^ (c * 62414); b ^= (a - c) >>> 2; c = c * 31 + (a & 0xb8860bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 18); b = (b + a) * 46609 - (a << 4); c ^= a + b + 45962;
        a += (b >> 2) ^ (c * 66614); b ^= (a - c) >>> 24; c = c * 31 + (a & 0x8bb26fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 17); b = (b + a) * 96897 - (a << 9); c ^= a + b + 29029;
        a += (b >> 4) ^ (c * 33021); b ^= (a - c) >>> 3; c = c * 31 + (a & 0xa5859aL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 19); b = (b + a) * 56099 - (a << 6); c ^= a + b + 43001;
        a += (b >> 7) ^ (c * 76766); b ^= (a - c) >>> 11; c = c * 31 + (a & 0xc9d8L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 25); b = (b + a) * 69474 - (a << 2); c ^= a + b + 32956;
        a += (b >> 2) ^ (c * 35751); b ^= (a - c) >>> 6; c = c * 31 + (a & 0x54c782L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 34); b = (b + a) * 59460 - (a << 5); c ^= a + b + 10061;
        a += (b >> 7) ^ (c * 62049); b ^= (a - c) >>> 35; c = c * 31 + (a & 0x704678L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 13); b = (b + a) * 76834 - (a << 3); c ^= a + b + 85297;
        a += (b >> 3) ^ (c * 67263); b ^= (a - c) >>> 32; c = c * 31 + (a & 0x11cbb8L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 19); b = (b + a) * 33068 - (a << 7); c ^= a + b + 51258;
        a += (b >> 4) ^ (c * 7936); b ^= (a - c) >>> 31; c = c * 31 + (a & 0x24a04dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 33224 - (a << 2); c ^= a + b + 70273;
        a += (b >> 1) ^ (c * 24676); b ^= (a - c) >>> 22; c = c * 31 + (a & 0x90edf5L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 34); b = (b + a) * 52786 - (a << 5); c ^= a + b + 72749;
        a += (b >> 2) ^ (c * 91757); b ^= (a - c) >>> 17; c = c * 31 + (a & 0xdec896L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 27); b = (b + a) * 58684 - (a << 5); c ^= a + b + 50503;
        a += (b >> 7) ^ (c * 43265); b ^= (a - c) >>> 20; c = c * 31 + (a & 0xc28712L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 35); b = (b + a) * 89385 - (a << 1); c ^= a + b + 92137;
        a += (b >> 9) ^ (c * 52718); b ^= (a - c) >>> 36; c = c * 31 + (a & 0xff6ba8L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 25); b = (b + a) * 28887 - (a << 2); c ^= a + b + 14122;
        a += (b >> 6) ^ (c * 49192); b ^= (a - c) >>> 3; c = c * 31 + (a & 0x9fa397L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 19); b = (b + a) * 88168 - (a << 7); c ^= a + b + 92882;
        a += (b >> 5) ^ (c * 19883); b ^= (a - c) >>> 10; c = c * 31 + (a & 0x33543fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 17); b = (b + a) * 7643 - (a << 5); c ^= a + b + 11748;
        a += (b >> 3) ^ (c * 86920); b ^= (a - c) >>> 38; c = c * 31 + (a & 0x52d90dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 1); b = (b + a) * 16984 - (a << 7); c ^= a + b + 61818;
        a += (b >> 1) ^ (c * 16203); b ^= (a - c) >>> 36; c = c * 31 + (a & 0x862eacL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 3); b = (b + a) * 11823 - (a << 1); c ^= a + b + 24028;
        a += (b >> 7) ^ (c * 76113); b ^= (a - c) >>> 19; c = c * 31 + (a & 0x391334L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 33); b = (b + a) * 74825 - (a << 7); c ^= a + b + 36456;
        a += (b >> 4) ^ (c * 31216); b ^= (a - c) >>> 2; c = c * 31 + (a & 0x24d6e6L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 12); b = (b + a) * 19283 - (a << 4); c ^= a + b + 23768;
        a += (b >> 6) ^ (c * 29570); b ^= (a - c) >>> 1; c = c * 31 + (a & 0x300f54L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 24); b = (b + a) * 67053 - (a << 1); c ^= a + b + 24814;
        a += (b >> 3) ^ (c * 80452); b ^= (a - c) >>> 24; c = c * 31 + (a & 0xb69466L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 6); b = (b + a) * 42878 - (a << 6); c ^= a + b + 63585;
        a += (b >> 5) ^ (c * 13312); b ^= (a - c) >>> 11; c = c * 31 + (a & 0x9f9407L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 4); b = (b + a) * 77898 - (a << 8); c ^= a + b + 77427;
        a += (b >> 6) ^ (c * 84001); b ^= (a - c) >>> 23; c = c * 31 + (a & 0xd5d9a3L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 31); b = (b + a) * 99902 - (a << 6); c ^= a + b + 43580;
        a += (b >> 4) ^ (c * 50760); b ^= (a - c) >>> 14; c = c * 31 + (a & 0x42ad54L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 20); b = (b + a) * 40251 - (a << 3); c ^= a + b + 51978;
        a += (b >> 2) ^ (c * 23030); b ^= (a - c) >>> 14; c = c * 31 + (a & 0xed1d81L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 6); b = (b + a) * 98361 - (a << 3); c ^= a + b + 38362;
        a += (b >> 6) ^ (c * 99132); b ^= (a - c) >>> 29; c = c * 31 + (a & 0x442f7fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 27); b = (b + a) * 68656 - (a << 4); c ^= a + b + 57399;
        a += (b >> 5) ^ (c * 25012); b ^= (a - c) >>> 36; c = c * 31 + (a & 0xe01870L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 36); b = (b + a) * 14397 - (a << 8); c ^= a + b + 23180;
        a += (b >> 5) ^ (c * 65053); b ^= (a - c) >>> 35; c = c * 31 + (a & 0x3eab0bL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 32); b = (b + a) * 62108 - (a << 6); c ^= a + b + 60549;
        a += (b >> 3) ^ (c * 1562); b ^= (a - c) >>> 4; c = c * 31 + (a & 0x6ef7e2L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 6); b = (b + a) * 80217 - (a << 8); c ^= a + b + 16559;
        a += (b >> 7) ^ (c * 96514); b ^= (a - c) >>> 1; c = c * 31 + (a & 0x52287cL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 21533 - (a << 3); c ^= a + b + 74924;
        a += (b >> 3) ^ (c * 18307); b ^= (a - c) >>> 10; c = c * 31 + (a & 0x699d3eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 8); b = (b + a) * 71667 - (a << 3); c ^= a + b + 45305;
        a += (b >> 3) ^ (c * 3706); b ^= (a - c) >>> 7; c = c * 31 + (a & 0x7baed3L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 25); b = (b + a) * 27214 - (a << 5); c ^= a + b + 52682;
        a += (b >> 8) ^ (c * 34610); b ^= (a - c) >>> 17; c = c * 31 + (a & 0x5144c1L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 88127 - (a << 8); c ^= a + b + 65346;
        a += (b >> 7) ^ (c * 88965); b ^= (a - c) >>> 20; c = c * 31 + (a & 0xebd623L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 19556 - (a << 3); c ^= a + b + 30484;
        a += (b >> 3) ^ (c * 84134); b ^= (a - c) >>> 40; c = c * 31 + (a & 0x2dca2fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 25); b = (b + a) * 77287 - (a << 5); c ^= a + b + 65690;
        a += (b >> 8) ^ (c * 84725); b ^= (a - c) >>> 14; c = c * 31 + (a & 0xe816b1L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 62749 - (a << 4); c ^= a + b + 85193;
        a += (b >> 5) ^ (c * 58308); b ^= (a - c) >>> 33; c = c * 31 + (a & 0x9a67a4L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 27); b = (b + a) * 76119 - (a << 9); c ^= a + b + 14620;
        a += (b >> 9) ^ (c * 57315); b ^= (a - c) >>> 22; c = c * 31 + (a & 0xcaad2dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 30); b = (b + a) * 27280 - (a << 6); c ^= a + b + 98940;
        a += (b >> 4) ^ (c * 62417); b ^= (a - c) >>> 23; c = c * 31 + (a & 0x340299L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 36); b = (b + a) * 31914 - (a << 7); c ^= a + b + 24923;
        a += (b >> 1) ^ (c * 49598); b ^= (a - c) >>> 2; c = c * 31 + (a & 0x26e774L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 26); b = (b + a) * 65034 - (a << 2); c ^= a + b + 62329;
        a += (b >> 2) ^ (c * 60672); b ^= (a - c) >>> 13; c = c * 31 + (a & 0x88f376L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 15); b = (b + a) * 15704 - (a << 3); c ^= a + b + 45621;
        a += (b >> 4) ^ (c * 61113); b ^= (a - c) >>> 13; c = c * 31 + (a & 0xa72554L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 39); b = (b + a) * 74098 - (a << 6); c ^= a + b + 38937;
        a += (b >> 2) ^ (c * 85076); b ^= (a - c) >>> 26; c = c * 31 + (a & 0x96a2f4L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 33); b = (b + a) * 15763 - (a << 5); c ^= a + b + 99392;
        a += (b >> 7) ^ (c * 69502); b ^= (a - c) >>> 25; c = c * 31 + (a & 0x6c4f6L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 24); b = (b + a) * 47335 - (a << 6); c ^= a + b + 67841;
        a += (b >> 4) ^ (c * 95048); b ^= (a - c) >>> 32; c = c * 31 + (a & 0xb3c64fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 17); b = (b + a) * 72483 - (a << 1); c ^= a + b + 89505;
        a += (b >> 8) ^ (c * 52633); b ^= (a - c) >>> 27; c = c * 31 + (a & 0xbfa505L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 21); b = (b + a) * 19638 - (a << 9); c ^= a + b + 91987;
        a += (b >> 5) ^ (c * 76884); b ^= (a - c) >>> 17; c = c * 31 + (a & 0x309b8dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 18); b = (b + a) * 44636 - (a << 7); c ^= a + b + 82059;
        a += (b >> 5) ^ (c * 96181); b ^= (a - c) >>> 39; c = c * 31 + (a & 0x54b452L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 17); b = (b + a) * 43134 - (a << 7); c ^= a + b + 86667;
        a += (b >> 3) ^ (c * 38459); b ^= (a - c) >>> 28; c = c * 31 + (a & 0x123cc5L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 23); b = (b + a) * 37069 - (a << 3); c ^= a + b + 82468;
        a += (b >> 5) ^ (c * 5488); b ^= (a - c) >>> 2; c = c * 31 + (a & 0x1291f9L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 18); b = (b + a) * 42454 - (a << 1); c ^= a + b + 78217;
        a += (b >> 9) ^ (c * 69733); b ^= (a - c) >>> 21; c = c * 31 + (a & 0x1b302fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 45988 - (a << 6); c ^= a + b + 85848;
        a += (b >> 4) ^ (c * 8234); b ^= (a - c) >>> 33; c = c * 31 + (a & 0xbd2ddaL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 13); b = (b + a) * 14581 - (a << 3); c ^= a + b + 24230;
        a += (b >> 6) ^ (c * 64886); b ^= (a - c) >>> 32; c = c * 31 + (a & 0xbe3947L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 35); b = (b + a) * 67337 - (a << 7); c ^= a + b + 35483;
        a += (b >> 2) ^ (c * 87973); b ^= (a - c) >>> 8; c = c * 31 + (a & 0x7d6145L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 41148 - (a << 3); c ^= a + b + 32664;
        a += (b >> 8) ^ (c * 26170); b ^= (a - c) >>> 23; c = c * 31 + (a & 0x93528L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 7); b = (b + a) * 33842 - (a << 3); c ^= a + b + 38428;
        a += (b >> 6) ^ (c * 31651); b ^= (a - c) >>> 38; c = c * 31 + (a & 0x877c42L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 22); b = (b + a) * 92299 - (a << 6); c ^= a + b + 72755;
        a += (b >> 4) ^ (c * 14557); b ^= (a - c) >>> 15; c = c * 31 + (a & 0x71398L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 31); b = (b + a) * 34314 - (a << 2); c ^= a + b + 26160;
        a += (b >> 5) ^ (c * 20502); b ^= (a - c) >>> 17; c = c * 31 + (a & 0xd8da4fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 62646 - (a << 1); c ^= a + b + 61764;
        a += (b >> 3) ^ (c * 89558); b ^= (a - c) >>> 24; c = c * 31 + (a & 0x564429L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 37); b = (b + a) * 31811 - (a << 1); c ^= a + b + 85578;
        a += (b >> 3) ^ (c * 20659); b ^= (a - c) >>> 37; c = c * 31 + (a & 0xa88611L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 24); b = (b + a) * 57693 - (a << 6); c ^= a + b + 55667;
        a += (b >> 3) ^ (c * 50667); b ^= (a - c) >>> 4; c = c * 31 + (a & 0x89d612L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 10); b = (b + a) * 33119 - (a << 2); c ^= a + b + 18742;
        a += (b >> 1) ^ (c * 10231); b ^= (a - c) >>> 15; c = c * 31 + (a & 0x1db6c1L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 32); b = (b + a) * 2517 - (a << 1); c ^= a + b + 41358;
        a += (b >> 3) ^ (c * 90895); b ^= (a - c) >>> 23; c = c * 31 + (a & 0x221a8dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 20); b = (b + a) * 49912 - (a << 9); c ^= a + b + 58242;
        a += (b >> 8) ^ (c * 80194); b ^= (a - c) >>> 18; c = c * 31 + (a & 0xf3ca4aL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 17); b = (b + a) * 46759 - (a << 9); c ^= a + b + 93231;
        a += (b >> 7) ^ (c * 53640); b ^= (a - c) >>> 19; c = c * 31 + (a & 0x97b194L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 32); b = (b + a) * 9882 - (a << 4); c ^= a + b + 83816;
        a += (b >> 7) ^ (c * 62705); b ^= (a - c) >>> 7; c = c * 31 + (a & 0x896d99L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 14); b = (b + a) * 50334 - (a << 8); c ^= a + b + 98444;
        a += (b >> 7) ^ (c * 2906); b ^= (a - c) >>> 6; c = c * 31 + (a & 0xa32a27L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 14); b = (b + a) * 91824 - (a << 1); c ^= a + b + 92189;
        a += (b >> 1) ^ (c * 49786); b ^= (a - c) >>> 26; c = c * 31 + (a & 0x561cf7L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 18); b = (b + a) * 92113 - (a << 9); c ^= a + b + 46741;
        a += (b >> 9) ^ (c * 83557); b ^= (a - c) >>> 14; c = c * 31 + (a & 0xe2f48dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 30); b = (b + a) * 19306 - (a << 2); c ^= a + b + 61934;
        a += (b >> 1) ^ (c * 8682); b ^= (a - c) >>> 2; c = c * 31 + (a & 0xba8ec0L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 6); b = (b + a) * 26960 - (a << 7); c ^= a + b + 23040;
        a += (b >> 5) ^ (c * 32018); b ^= (a - c) >>> 40; c = c * 31 + (a & 0x3a14fdL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 11); b = (b + a) * 70137 - (a << 8); c ^= a + b + 62104;
        a += (b >> 6) ^ (c * 69553); b ^= (a - c) >>> 25; c = c * 31 + (a & 0xd630f1L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 40709 - (a << 2); c ^= a + b + 27723;
        a += (b >> 3) ^ (c * 89762); b ^= (a - c) >>> 4; c = c * 31 + (a & 0xfa61a5L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 22243 - (a << 2); c ^= a + b + 87252;
        a += (b >> 1) ^ (c * 11012); b ^= (a - c) >>> 38; c = c * 31 + (a & 0xab010L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 1); b = (b + a) * 90387 - (a << 3); c ^= a + b + 83730;
        a += (b >> 2) ^ (c * 58151); b ^= (a - c) >>> 15; c = c * 31 + (a & 0xd3ec8cL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 17); b = (b + a) * 98246 - (a << 2); c ^= a + b + 45359;
        a += (b >> 1) ^ (c * 25443); b ^= (a - c) >>> 31; c = c * 31 + (a & 0x8a6515L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 25); b = (b + a) * 33501 - (a << 5); c ^= a + b + 99895;
        a += (b >> 2) ^ (c * 60768); b ^= (a - c) >>> 6; c = c * 31 + (a & 0xe3e0b7L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 35); b = (b + a) * 78362 - (a << 2); c ^= a + b + 31241;
        a += (b >> 8) ^ (c * 53538); b ^= (a - c) >>> 39; c = c * 31 + (a & 0x3357cfL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 17); b = (b + a) * 56196 - (a << 6); c ^= a + b + 74318;
        a += (b >> 3) ^ (c * 7889); b ^= (a - c) >>> 26; c = c * 31 + (a & 0xba121eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 17); b = (b + a) * 3000 - (a << 5); c ^= a + b + 26175;
        a += (b >> 6) ^ (c * 49948); b ^= (a - c) >>> 26; c = c * 31 + (a & 0xb648ccL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 26); b = (b + a) * 53296 - (a << 2); c ^= a + b + 65396;
        a += (b >> 7) ^ (c * 10905); b ^= (a - c) >>> 10; c = c * 31 + (a & 0xb5b2b2L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 24); b = (b + a) * 36512 - (a << 8); c ^= a + b + 81590;
        a += (b >> 2) ^ (c * 1812); b ^= (a - c) >>> 12; c = c * 31 + (a & 0xc29f9L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 8); b = (b + a) * 85182 - (a << 4); c ^= a + b + 8655;
        a += (b >> 5) ^ (c * 67726); b ^= (a - c) >>> 24; c = c * 31 + (a & 0xe1372aL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 6); b = (b + a) * 82189 - (a << 7); c ^= a + b + 81815;
        a += (b >> 8) ^ (c * 18514); b ^= (a - c) >>> 5; c = c * 31 + (a & 0x7ce4b1L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 3858 - (a << 4); c ^= a + b + 79301;
        a += (b >> 5) ^ (c * 95796); b ^= (a - c) >>> 16; c = c * 31 + (a & 0xf9af26L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 19); b = (b + a) * 88461 - (a << 1); c ^= a + b + 56858;
        a += (b >> 7) ^ (c * 87922); b ^= (a - c) >>> 10; c = c * 31 + (a & 0x824745L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 46598 - (a << 8); c ^= a + b + 10117;
        a += (b >> 4) ^ (c * 21617); b ^= (a - c) >>> 29; c = c * 31 + (a & 0x764455L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 29); b = (b + a) * 75727 - (a << 2); c ^= a + b + 69396;
        a += (b >> 4) ^ (c * 45928); b ^= (a - c) >>> 14; c = c * 31 + (a & 0xc71d22L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 28); b = (b + a) * 63942 - (a << 4); c ^= a + b + 28822;
        a += (b >> 3) ^ (c * 62372); b ^= (a - c) >>> 12; c = c * 31 + (a & 0xd7eaecL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 34); b = (b + a) * 51406 - (a << 7); c ^= a + b + 14878;
        a += (b >> 4) ^ (c * 90658); b ^= (a - c) >>> 28; c = c * 31 + (a & 0xd9f1eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 11); b = (b + a) * 80837 - (a << 1); c ^= a + b + 26639;
        a += (b >> 9) ^ (c * 71003); b ^= (a - c) >>> 24; c = c * 31 + (a & 0x28e5c3L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 49017 - (a << 4); c ^= a + b + 17368;
        a += (b >> 1) ^ (c * 87520); b ^= (a - c) >>> 18; c = c * 31 + (a & 0x3f601eL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 11); b = (b + a) * 46049 - (a << 9); c ^= a + b + 3550;
        a += (b >> 1) ^ (c * 30061); b ^= (a - c) >>> 33; c = c * 31 + (a & 0xfd35dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 38); b = (b + a) * 97481 - (a << 8); c ^= a + b + 61881;
        a += (b >> 6) ^ (c * 73547); b ^= (a - c) >>> 27; c = c * 31 + (a & 0x3ff7efL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 37); b = (b + a) * 54453 - (a << 2); c ^= a + b + 36263;
        a += (b >> 3) ^ (c * 3402); b ^= (a - c) >>> 5; c = c * 31 + (a & 0xde4427L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 15); b = (b + a) * 63113 - (a << 7); c ^= a + b + 51459;
        a += (b >> 5) ^ (c * 92193); b ^= (a - c) >>> 40; c = c * 31 + (a & 0x511c75L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 1); b = (b + a) * 20441 - (a << 1); c ^= a + b + 12607;
        a += (b >> 6) ^ (c * 23225); b ^= (a - c) >>> 39; c = c * 31 + (a & 0xbedafdL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 12); b = (b + a) * 80255 - (a << 5); c ^= a + b + 78728;
        a += (b >> 4) ^ (c * 57049); b ^= (a - c) >>> 15; c = c * 31 + (a & 0xa44fbL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 40); b = (b + a) * 48709 - (a << 2); c ^= a + b + 41524;
        a += (b >> 1) ^ (c * 30467); b ^= (a - c) >>> 12; c = c * 31 + (a & 0xb81e64L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 9); b = (b + a) * 40659 - (a << 3); c ^= a + b + 69830;
        a += (b >> 4) ^ (c * 30329); b ^= (a - c) >>> 1; c = c * 31 + (a & 0x8c8ed2L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 19); b = (b + a) * 71170 - (a << 8); c ^= a + b + 16136;
        a += (b >> 9) ^ (c * 22887); b ^= (a - c) >>> 37; c = c * 31 + (a & 0xd4aaa6L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 12); b = (b + a) * 90270 - (a << 7); c ^= a + b + 82324;
        a += (b >> 3) ^ (c * 25271); b ^= (a - c) >>> 33; c = c * 31 + (a & 0x6f7304L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 26); b = (b + a) * 92197 - (a << 9); c ^= a + b + 88068;
        a += (b >> 1) ^ (c * 13602); b ^= (a - c) >>> 29; c = c * 31 + (a & 0x46e923L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 28); b = (b + a) * 96701 - (a << 3); c ^= a + b + 42880;
        a += (b >> 6) ^ (c * 21293); b ^= (a - c) >>> 20; c = c * 31 + (a & 0x3e9fe4L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 39); b = (b + a) * 11051 - (a << 4); c ^= a + b + 34626;
        a += (b >> 7) ^ (c * 56407); b ^= (a - c) >>> 8; c = c * 31 + (a & 0xb547d8L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 26); b = (b + a) * 7248 - (a << 1); c ^= a + b + 14137;
        a += (b >> 5) ^ (c * 79681); b ^= (a - c) >>> 28; c = c * 31 + (a & 0xb86794L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 19); b = (b + a) * 20517 - (a << 2); c ^= a + b + 96073;
        a += (b >> 3) ^ (c * 29685); b ^= (a - c) >>> 13; c = c * 31 + (a & 0xb7c058L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 20); b = (b + a) * 9826 - (a << 9); c ^= a + b + 52265;
        a += (b >> 4) ^ (c * 55999); b ^= (a - c) >>> 35; c = c * 31 + (a & 0x33011dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 2); b = (b + a) * 59858 - (a << 1); c ^= a + b + 38062;
        a += (b >> 6) ^ (c * 15133); b ^= (a - c) >>> 17; c = c * 31 + (a & 0x82ad39L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 15); b = (b + a) * 14210 - (a << 5); c ^= a + b + 77606;
        a += (b >> 2) ^ (c * 33829); b ^= (a - c) >>> 28; c = c * 31 + (a & 0x767470L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 36); b = (b + a) * 93731 - (a << 8); c ^= a + b + 84933;
        a += (b >> 2) ^ (c * 72676); b ^= (a - c) >>> 2; c = c * 31 + (a & 0xd19024L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 26); b = (b + a) * 38691 - (a << 6); c ^= a + b + 28009;
        a += (b >> 6) ^ (c * 78702); b ^= (a - c) >>> 26; c = c * 31 + (a & 0x46de10L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 4); b = (b + a) * 13899 - (a << 1); c ^= a + b + 52992;
        a += (b >> 5) ^ (c * 16889); b ^= (a - c) >>> 32; c = c * 31 + (a & 0x113f39L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 29); b = (b + a) * 38563 - (a << 1); c ^= a + b + 80786;
        a += (b >> 5) ^ (c * 23210); b ^= (a - c) >>> 18; c = c * 31 + (a & 0x5bc57aL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 23); b = (b + a) * 11410 - (a << 6); c ^= a + b + 98215;
        a += (b >> 2) ^ (c * 20582); b ^= (a - c) >>> 23; c = c * 31 + (a & 0x4e776cL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 11); b = (b + a) * 58771 - (a << 9); c ^= a + b + 6837;
        a += (b >> 2) ^ (c * 57969); b ^= (a - c) >>> 12; c = c * 31 + (a & 0x6cbf7dL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 28); b = (b + a) * 4987 - (a << 6); c ^= a + b + 68271;
        a += (b >> 4) ^ (c * 48459); b ^= (a - c) >>> 27; c = c * 31 + (a & 0x3208e3L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 33); b = (b + a) * 73477 - (a << 2); c ^= a + b + 14265;
        a += (b >> 7) ^ (c * 854); b ^= (a - c) >>> 15; c = c * 31 + (a & 0x565c33L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 12); b = (b + a) * 95034 - (a << 8); c ^= a + b + 85563;
        a += (b >> 4) ^ (c * 69817); b ^= (a - c) >>> 34; c = c * 31 + (a & 0x93e799L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 17); b = (b + a) * 26763 - (a << 8); c ^= a + b + 62445;
        a += (b >> 5) ^ (c * 1665); b ^= (a - c) >>> 27; c = c * 31 + (a & 0xbc579aL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 16); b = (b + a) * 77162 - (a << 5); c ^= a + b + 23055;
        a += (b >> 3) ^ (c * 5772); b ^= (a - c) >>> 5; c = c * 31 + (a & 0xf72b59L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 21); b = (b + a) * 67609 - (a << 6); c ^= a + b + 82064;
        a += (b >> 2) ^ (c * 58260); b ^= (a - c) >>> 25; c = c * 31 + (a & 0x71cfb3L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 40); b = (b + a) * 15990 - (a << 5); c ^= a + b + 27942;
        a += (b >> 5) ^ (c * 55764); b ^= (a - c) >>> 18; c = c * 31 + (a & 0xbd93d3L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 10); b = (b + a) * 77806 - (a << 7); c ^= a + b + 923;
        a += (b >> 4) ^ (c * 32986); b ^= (a - c) >>> 20; c = c * 31 + (a & 0xac4b60L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 2); b = (b + a) * 76865 - (a << 4); c ^= a + b + 89618;
        a += (b >> 9) ^ (c * 34915); b ^= (a - c) >>> 29; c = c * 31 + (a & 0xd58f58L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 7); b = (b + a) * 85405 - (a << 8); c ^= a + b + 49409;
        a += (b >> 5) ^ (c * 18229); b ^= (a - c) >>> 5; c = c * 31 + (a & 0x232a37L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 19); b = (b + a) * 43488 - (a << 6); c ^= a + b + 83621;
        a += (b >> 4) ^ (c * 75574); b ^= (a - c) >>> 7; c = c * 31 + (a & 0x88cd33L);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 31); b = (b + a) * 98492 - (a << 8); c ^= a + b + 17562;
        a += (b >> 4) ^ (c * 67188); b ^= (a - c) >>> 25; c = c * 31 + (a & 0x8b752fL);
        a = (a ^ b) * 0x5DEECE66DL + (c >>> 40); b = (b + a) * 54786 - (a << 8); c ^= a + b + 94466;
        a += (b >> 4) ^ (c * 30391); b ^= (a - c) >>> 28; c = c * 31 + (a & 0xcbb9a9L);
      }
      if (c == 0) return -1;
      a ^= c;
    }
    return a ^ b ^ c;
  }

  // ---- Checks.
  static int caughtElement(int[] a, int i, int d) {
    int r = 0;
    try {
      r = a[i];
      r += a[i + 1] / d;
    } catch (ArrayIndexOutOfBoundsException e) {
      r = -1000;
    } catch (ArithmeticException e) {
      r = -2000 - r;
    }
    return r;
  }

  static int caughtDivide(int x, int d) {
    try {
      return x / d + x % d;
    } catch (ArithmeticException e) {
      return -3;
    }
  }

  // Without handlers: the exception goes to the caller.
  static int plainElement(int[] a, int i) {
    return a[i] + a[2 - i];
  }

  static int plainDivide(int x, int d) {
    return x / d - x % d;
  }

  static long plainLongDivide(long x, long d) {
    return x / d + x % d;
  }

  static long caughtLongDivide(long x, int d) {
    try {
      return x / d + x % d;
    } catch (ArithmeticException e) {
      return -4;
    }
  }
}
