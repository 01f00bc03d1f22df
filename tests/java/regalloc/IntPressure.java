// Register pressure in compiled kernels: ints and longs live at once in nested loops, more than
// there are registers, so that the compiled kernels spill and reload. Only class Kernels is
// compiled (see vm-options); main and the printing stay interpreted.
public class IntPressure {
  public static void main(String[] args) {
    for (int n = 0; n < 40; n += 7) {
      System.out.println("ints " + n + " " + Kernels.ints(n, 3));
      System.out.println("longs " + n + " " + Kernels.longs(0x123456789L + n, n));
    }
    System.out.println("nested " + Kernels.nested(5, 6, 7));
  }
}

class Kernels {
  // 30 ints live across the loop.
  static int ints(int n, int k) {
    int a0 = n, a1 = n + 1, a2 = n + 2, a3 = n + 3, a4 = n + 4, a5 = n + 5, a6 = n + 6, a7 = n + 7;
    int a8 = n * 2, a9 = n * 3, b0 = n ^ 5, b1 = n | 9, b2 = n - 4, b3 = n * 7, b4 = n + 11, b5 = n - 13;
    int b6 = k, b7 = k + 1, b8 = k * 3, b9 = k - 5, c0 = n + k, c1 = n - k, c2 = n * k, c3 = n ^ k;
    int c4 = a0 + b0, c5 = a1 + b1, c6 = a2 + b2, c7 = a3 + b3, c8 = a4 + b4, c9 = a5 + b5;
    for (int i = 0; i < k + 2; i++) {
      a0 += a1; a1 ^= a2; a2 += a3 * 3; a3 -= a4; a4 += a5; a5 ^= a6; a6 += a7; a7 -= a8;
      a8 += a9; a9 ^= b0; b0 += b1; b1 -= b2; b2 += b3; b3 ^= b4; b4 += b5; b5 -= b6;
      b6 += b7; b7 ^= b8; b8 += b9; b9 -= c0; c0 += c1; c1 ^= c2; c2 += c3; c3 -= c4;
      c4 += c5; c5 ^= c6; c6 += c7; c7 -= c8; c8 += c9; c9 ^= a0 + i;
    }
    return a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + b0 + b1 + b2 + b3 + b4 + b5 + b6 + b7 + b8 + b9
        + c0 + c1 + c2 + c3 + c4 + c5 + c6 + c7 + c8 + c9;
  }

  // 40 longs live at once.
  static long longs(long s, int n) {
    long l0 = s, l1 = s + 1, l2 = s * 3, l3 = s ^ 0x5555, l4 = s >> 3, l5 = s << 2, l6 = s - 7, l7 = ~s;
    long l8 = s * s, l9 = s + n, m0 = s - n, m1 = s * n, m2 = s ^ n, m3 = s | n, m4 = s & 0xffff, m5 = s >>> 5;
    long m6 = l0 + l1, m7 = l2 + l3, m8 = l4 + l5, m9 = l6 + l7, n0 = l8 ^ l9, n1 = m0 + m1, n2 = m2 - m3;
    long n3 = m4 * 3, n4 = m5 + 9, n5 = m6 ^ m7, n6 = m8 - m9, n7 = n0 + n1, n8 = n2 * 5, n9 = n3 - n4;
    long o0 = n5 + 1, o1 = n6 + 2, o2 = n7 + 3, o3 = n8 + 4, o4 = n9 + 5, o5 = o0 * o1, o6 = o2 ^ o3;
    long o7 = o4 - o5, o8 = o6 + o7, o9 = o8 ^ l0;
    for (int i = 0; i < n; i++) {
      l0 += o9; l1 ^= l0; l2 += l1 * 3; l3 -= l2; l4 += l3; l5 ^= l4; l6 += l5; l7 -= l6;
      l8 += l7; l9 ^= l8; m0 += l9; m1 -= m0; m2 += m1; m3 ^= m2; m4 += m3; m5 -= m4; m6 += m5;
      m7 ^= m6; m8 += m7; m9 -= m8; n0 += m9; n1 ^= n0; n2 += n1; n3 -= n2; n4 += n3; n5 ^= n4;
      n6 += n5; n7 -= n6; n8 += n7; n9 ^= n8; o0 += n9; o1 -= o0; o2 += o1; o3 ^= o2; o4 += o3;
      o5 -= o4; o6 += o5; o7 ^= o6; o8 += o7; o9 -= o8 + i;
    }
    return l0 + l1 + l2 + l3 + l4 + l5 + l6 + l7 + l8 + l9 + m0 + m1 + m2 + m3 + m4 + m5 + m6 + m7 + m8 + m9
        + n0 + n1 + n2 + n3 + n4 + n5 + n6 + n7 + n8 + n9 + o0 + o1 + o2 + o3 + o4 + o5 + o6 + o7 + o8 + o9;
  }

  // Three nested loops with values carried across each level.
  static long nested(int x, int y, int z) {
    long acc = 1;
    int carry = 7;
    for (int i = 0; i < x; i++) {
      long outer = acc ^ i;
      for (int j = 0; j < y; j++) {
        int mid = carry + j * i;
        for (int k = 0; k < z; k++) {
          acc = acc * 31 + (mid ^ k) + outer;
          carry += (int) (acc & 15);
        }
        outer += mid;
      }
      acc ^= outer;
    }
    return acc + carry;
  }
}
