// Floating-point pressure in compiled kernels: more doubles and floats live at once than there are
// floating-point registers, mixed with ints and longs and converted between them. Only class
// Kernels is compiled (see vm-options); main and the printing stay interpreted.
public class FloatPressure {
  public static void main(String[] args) {
    for (int n = 0; n < 5; n++) {
      System.out.println("doubles " + n + " " + Kernels.doubles(1.0 + n * 0.375, n + 2));
      System.out.println("floats " + n + " " + Kernels.floats(0.5f + n, n + 3));
      System.out.println("mixed " + n + " " + Kernels.mixed(n * 1000 + 7, 1.0 / (n + 3), n + 1));
    }
  }
}

class Kernels {
  // 36 doubles live across the loop.
  static double doubles(double x, int n) {
    double a0 = x, a1 = x + 1, a2 = x * 2, a3 = x - 3, a4 = x / 5, a5 = x * x, a6 = -x, a7 = x + 0.5;
    double a8 = x * 3, a9 = x - 0.25, b0 = x + 7, b1 = x * 0.125, b2 = x - 9, b3 = x * 11;
    double b4 = x + 13, b5 = x / 17, b6 = x * 19, b7 = x - 23, b8 = x + 29, b9 = x * 31;
    double c0 = a0 + b0, c1 = a1 - b1, c2 = a2 * b2, c3 = a3 + b3, c4 = a4 - b4, c5 = a5 + b5;
    double c6 = a6 - b6, c7 = a7 + b7, c8 = a8 - b8, c9 = a9 + b9;
    double d0 = x * 37, d1 = x + 41, d2 = x - 43, d3 = x * 47, d4 = x / 53, d5 = x + 59;
    for (int i = 0; i < n; i++) {
      a0 += a1 * 0.5; a1 -= a2 * 0.25; a2 += a3; a3 = a3 * 0.75 + a4; a4 += a5 / 8; a5 -= a6;
      a6 += a7; a7 = a7 * 0.5 - a8; a8 += a9; a9 -= b0 / 4; b0 += b1; b1 = b1 * 1.5 - b2;
      b2 += b3 / 16; b3 -= b4; b4 += b5; b5 = b5 * 0.25 + b6; b6 -= b7 / 2; b7 += b8;
      b8 -= b9 / 32; b9 += c0; c0 = c0 * 0.5 + c1; c1 -= c2 / 64; c2 += c3; c3 -= c4;
      c4 += c5 / 2; c5 -= c6; c6 += c7 * 0.125; c7 -= c8; c8 += c9; c9 = c9 * 0.5 + d0;
      d0 -= d1; d1 += d2 * 0.5; d2 -= d3 / 8; d3 += d4; d4 -= d5; d5 += a0 + i;
    }
    return a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + b0 + b1 + b2 + b3 + b4 + b5 + b6 + b7
        + b8 + b9 + c0 + c1 + c2 + c3 + c4 + c5 + c6 + c7 + c8 + c9 + d0 + d1 + d2 + d3 + d4 + d5;
  }

  // 34 floats, rounded to single precision at every step.
  static float floats(float x, int n) {
    float a0 = x, a1 = x + 1, a2 = x * 2, a3 = x - 3, a4 = x / 5, a5 = x * x, a6 = -x, a7 = x + 0.5f;
    float a8 = x * 3, a9 = x - 0.25f, b0 = x + 7, b1 = x * 0.125f, b2 = x - 9, b3 = x * 11;
    float b4 = x + 13, b5 = x / 17, b6 = x * 19, b7 = x - 23, b8 = x + 29, b9 = x * 31;
    float c0 = a0 + b0, c1 = a1 - b1, c2 = a2 * b2, c3 = a3 + b3, c4 = a4 - b4, c5 = a5 + b5;
    float c6 = a6 - b6, c7 = a7 + b7, c8 = a8 - b8, c9 = a9 + b9, d0 = x / 3, d1 = x * 0.1f;
    float d2 = x + 0.3f, d3 = x - 0.7f;
    for (int i = 0; i < n; i++) {
      a0 += a1 / 3; a1 -= a2 * 0.25f; a2 += a3; a3 = a3 * 0.75f + a4; a4 += a5 / 7; a5 -= a6;
      a6 += a7; a7 = a7 * 0.5f - a8; a8 += a9; a9 -= b0 / 3; b0 += b1; b1 = b1 * 1.5f - b2;
      b2 += b3 / 11; b3 -= b4; b4 += b5; b5 = b5 * 0.1f + b6; b6 -= b7 / 2; b7 += b8;
      b8 -= b9 / 9; b9 += c0; c0 = c0 * 0.3f + c1; c1 -= c2 / 13; c2 += c3; c3 -= c4;
      c4 += c5 / 2; c5 -= c6; c6 += c7 * 0.7f; c7 -= c8; c8 += c9; c9 = c9 * 0.5f + d0;
      d0 -= d1; d1 += d2 * 0.3f; d2 -= d3 / 3; d3 += a0 + i;
    }
    return a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + b0 + b1 + b2 + b3 + b4 + b5 + b6 + b7
        + b8 + b9 + c0 + c1 + c2 + c3 + c4 + c5 + c6 + c7 + c8 + c9 + d0 + d1 + d2 + d3;
  }

  // Doubles, floats, ints and longs live together, converted into one another.
  static double mixed(int k, double x, int n) {
    double a = x, b = x * k, c = k / 3.0;
    float f = (float) x, g = k * 0.5f, h = -f;
    int i = k, j = (int) (x * 1000), m = k >> 2;
    long p = k * 3L, q = (long) (x * 1e9), r = p ^ q;
    for (int s = 0; s < n; s++) {
      a += f * i; b -= g / (j + 1.5); c = c * 0.5 + h;
      f = (float) (a / (m + 2)); g += (float) p; h -= (float) (q >> 20);
      i += (int) c; j ^= (int) b; m = (int) (f * 8);
      p += (long) a; q -= (long) (b * 3); r ^= p + q + s;
    }
    return a + b + c + f + g + h + i + j + m + p + q + (r & 0xffff);
  }
}
