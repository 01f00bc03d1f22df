// Spectral norm of the infinite matrix A(i,j) = 1/((i+j)(i+j+1)/2+i+1), by power iteration on
// n-vectors. The matrix entry and one row of A*v or At*v are methods, invoked n*n and n times per
// product. Prints u.Av and v.v as raw double bits in hex (no square root, so no library rounding).
public class SpectralNorm {
    static double a(int i, int j) {
        return 1.0 / ((i + j) * (i + j + 1) / 2 + i + 1);
    }

    static double rowAv(double[] v, int i, int n) {
        double s = 0;
        for (int j = 0; j < n; j++) s += a(i, j) * v[j];
        return s;
    }

    static double rowAtv(double[] v, int i, int n) {
        double s = 0;
        for (int j = 0; j < n; j++) s += a(j, i) * v[j];
        return s;
    }

    static void mulAtAv(double[] v, double[] tmp, double[] out, int n) {
        for (int i = 0; i < n; i++) tmp[i] = rowAv(v, i, n);
        for (int i = 0; i < n; i++) out[i] = rowAtv(tmp, i, n);
    }

    public static void main(String[] args) {
        int n = Integer.parseInt(args[0]);
        double[] u = new double[n];
        double[] v = new double[n];
        double[] tmp = new double[n];
        for (int i = 0; i < n; i++) u[i] = 1.0;
        for (int k = 0; k < 10; k++) {
            mulAtAv(u, tmp, v, n);
            mulAtAv(v, tmp, u, n);
        }
        double vBv = 0, vv = 0;
        for (int i = 0; i < n; i++) {
            vBv += u[i] * v[i];
            vv += v[i] * v[i];
        }
        System.out.println("spectralnorm " + n + " vBv " + Long.toHexString(Double.doubleToRawLongBits(vBv))
                + " vv " + Long.toHexString(Double.doubleToRawLongBits(vv)));
    }
}
