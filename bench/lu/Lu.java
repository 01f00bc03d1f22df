// LU factorisation with partial pivoting in the SciMark style: random n x n matrices factorised
// in turn, the elimination of each row below the pivot one method call. Prints the determinants'
// bits folded together and the sum of the pivot choices.
public class Lu {
    static long seed = 4711;

    static double nextDouble() {
        seed = seed * 6364136223846793005L + 1442695040888963407L;
        return (seed >>> 11) * 0x1.0p-53;
    }

    static void eliminate(double[] row, double[] pivotRow, int j) {
        double f = row[j];
        for (int k = j + 1; k < row.length; k++) row[k] -= f * pivotRow[k];
    }

    /** The row at or below j whose entry in column j is largest in magnitude (the first of equals). */
    static int pivotRow(double[][] a, int j) {
        int best = j;
        double max = Math.abs(a[j][j]);
        for (int i = j + 1; i < a.length; i++) {
            double v = Math.abs(a[i][j]);
            if (v > max) {
                best = i;
                max = v;
            }
        }
        return best;
    }

    static void factor(double[][] a, int[] pivot) {
        int n = a.length;
        for (int j = 0; j < n; j++) {
            int p = pivotRow(a, j);
            pivot[j] = p;
            double[] row = a[p];
            a[p] = a[j];
            a[j] = row;
            double recp = 1.0 / row[j];
            for (int k = j + 1; k < n; k++) a[k][j] *= recp;
            for (int i = j + 1; i < n; i++) eliminate(a[i], row, j);
        }
    }

    public static void main(String[] args) {
        int n = Integer.parseInt(args[0]), reps = Integer.parseInt(args[1]);
        double[][] a = new double[n][n];
        int[] pivot = new int[n];
        long bits = 0, pivots = 0;
        for (int r = 0; r < reps; r++) {
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++) a[i][j] = nextDouble();
            factor(a, pivot);
            double det = 1;
            for (int i = 0; i < n; i++) det *= a[i][i];
            bits = bits * 31 + Double.doubleToLongBits(det);
            for (int i = 0; i < n; i++) pivots += pivot[i] * (i + 1);
        }
        System.out.println("lu " + n + " " + reps + " " + Long.toHexString(bits) + " " + pivots);
    }
}
