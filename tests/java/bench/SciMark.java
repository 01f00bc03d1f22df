// SciMark-like kernels at small sizes: successive over-relaxation on a grid, Monte Carlo
// integration with java.util.Random, sparse matrix multiply, LU factorisation and an FFT.
// Results print as text and raw bits.
import java.util.Random;

public class SciMark {
    static String show(double d) { return d + " " + Long.toHexString(Double.doubleToLongBits(d)); }

    static double sor(int n, int cycles) {
        Random r = new Random(101010);
        double[][] g = new double[n][n];
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) g[i][j] = r.nextDouble() * 1e-6;
        double omega = 1.25, omegaOver4 = omega * 0.25, oneMinusOmega = 1.0 - omega;
        for (int p = 0; p < cycles; p++) {
            for (int i = 1; i < n - 1; i++) {
                double[] gi = g[i], gim1 = g[i - 1], gip1 = g[i + 1];
                for (int j = 1; j < n - 1; j++)
                    gi[j] = omegaOver4 * (gim1[j] + gip1[j] + gi[j - 1] + gi[j + 1]) + oneMinusOmega * gi[j];
            }
        }
        double sum = 0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) sum += g[i][j];
        return sum;
    }

    static double monteCarlo(int samples) {
        Random r = new Random(113);
        int under = 0;
        for (int i = 0; i < samples; i++) {
            double x = r.nextDouble(), y = r.nextDouble();
            if (x * x + y * y <= 1.0) under++;
        }
        return ((double) under / samples) * 4.0;
    }

    static double sparse(int n, int nz, int cycles) {
        Random r = new Random(7);
        double[] x = new double[n], y = new double[n];
        for (int i = 0; i < n; i++) x[i] = r.nextDouble();
        int perRow = nz / n;
        int[] row = new int[n + 1], col = new int[perRow * n];
        double[] val = new double[perRow * n];
        for (int i = 0; i < n; i++) {
            row[i + 1] = row[i] + perRow;
            int step = Math.max(1, i / perRow);
            for (int k = 0; k < perRow; k++) {
                col[row[i] + k] = (k * step) % n;
                val[row[i] + k] = r.nextDouble();
            }
        }
        for (int c = 0; c < cycles; c++) {
            for (int i = 0; i < n; i++) {
                double s = 0;
                for (int k = row[i]; k < row[i + 1]; k++) s += x[col[k]] * val[k];
                y[i] = s;
            }
        }
        double sum = 0;
        for (int i = 0; i < n; i++) sum += y[i];
        return sum;
    }

    static double lu(int n) {
        Random r = new Random(4711);
        double[][] a = new double[n][n];
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) a[i][j] = r.nextDouble();
        int[] pivot = new int[n];
        for (int j = 0; j < n; j++) {
            int jp = j;
            double t = Math.abs(a[j][j]);
            for (int i = j + 1; i < n; i++) {
                double ab = Math.abs(a[i][j]);
                if (ab > t) {
                    jp = i;
                    t = ab;
                }
            }
            pivot[j] = jp;
            if (jp != j) {
                double[] tmp = a[j];
                a[j] = a[jp];
                a[jp] = tmp;
            }
            if (j < n - 1) {
                double recp = 1.0 / a[j][j];
                for (int k = j + 1; k < n; k++) a[k][j] *= recp;
            }
            for (int ii = j + 1; ii < n; ii++) {
                double[] aii = a[ii], aj = a[j];
                double aiiJ = aii[j];
                for (int jj = j + 1; jj < n; jj++) aii[jj] -= aiiJ * aj[jj];
            }
        }
        double det = 1;
        for (int i = 0; i < n; i++) det *= a[i][i];
        long psum = 0;
        for (int i = 0; i < n; i++) psum += pivot[i] * (i + 1);
        return det + psum;
    }

    static double fft(int n) {
        Random r = new Random(3);
        double[] data = new double[2 * n];
        for (int i = 0; i < data.length; i++) data[i] = r.nextDouble();
        double[] copy = data.clone();
        transform(data, -1);
        transform(data, 1);
        double diff = 0;
        for (int i = 0; i < data.length; i++) {
            double d = data[i] / n - copy[i];
            diff += d * d;
        }
        return Math.sqrt(diff / n) * 1e12 + data[1];
    }

    /** In-place radix-2 FFT; the twiddle factors come from a recurrence, not from sin/cos. */
    static void transform(double[] data, int direction) {
        int n = data.length / 2;
        for (int i = 0, j = 0; i < n - 1; i++) {
            if (i < j) {
                double tr = data[2 * i], ti = data[2 * i + 1];
                data[2 * i] = data[2 * j];
                data[2 * i + 1] = data[2 * j + 1];
                data[2 * j] = tr;
                data[2 * j + 1] = ti;
            }
            int k = n >> 1;
            while (k <= j) {
                j -= k;
                k >>= 1;
            }
            j += k;
        }
        // cos and sin of -pi, -pi/2, -pi/4 ... by half-angle formulas (sqrt only)
        double c = -1.0, s = 0.0;
        for (int len = 1; len < n; len <<= 1) {
            double wr = 1.0, wi = 0.0;
            double sd = direction * s;
            for (int a = 0; a < len; a++) {
                for (int b = a; b < n; b += 2 * len) {
                    int i = 2 * b, j = 2 * (b + len);
                    double zr = wr * data[j] - wi * data[j + 1];
                    double zi = wr * data[j + 1] + wi * data[j];
                    data[j] = data[i] - zr;
                    data[j + 1] = data[i + 1] - zi;
                    data[i] += zr;
                    data[i + 1] += zi;
                }
                double t = wr;
                wr = wr * c - wi * sd;
                wi = wi * c + t * sd;
            }
            s = -Math.sqrt((1.0 - c) / 2.0);
            c = Math.sqrt((1.0 + c) / 2.0);
        }
    }

    public static void main(String[] args) {
        System.out.println("sor " + show(sor(50, 20)));
        System.out.println("montecarlo " + show(monteCarlo(50000)));
        System.out.println("sparse " + show(sparse(500, 2500, 20)));
        System.out.println("lu " + show(lu(40)));
        System.out.println("fft " + show(fft(256)));
        Random r = new Random(42);
        StringBuilder sb = new StringBuilder("random");
        for (int i = 0; i < 5; i++) sb.append(' ').append(r.nextInt()).append(' ').append(r.nextInt(1000)).append(' ').append(r.nextLong())
                                      .append(' ').append(r.nextDouble()).append(' ').append(r.nextFloat()).append(' ').append(r.nextBoolean());
        System.out.println(sb);
    }
}
