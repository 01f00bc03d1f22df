// Successive over-relaxation in the SciMark style: an n x n grid relaxed for a number of cycles,
// one method call per grid row. Prints the sum of the grid as raw bits.
public class Sor {
    static long seed = 42;

    static double nextDouble() {
        seed = seed * 6364136223846793005L + 1442695040888963407L;
        return (seed >>> 11) * 0x1.0p-53;
    }

    static void relaxRow(double[] row, double[] above, double[] below, double omegaOver4, double oneMinusOmega) {
        for (int j = 1; j < row.length - 1; j++)
            row[j] = omegaOver4 * (above[j] + below[j] + row[j - 1] + row[j + 1]) + oneMinusOmega * row[j];
    }

    public static void main(String[] args) {
        int n = Integer.parseInt(args[0]), cycles = Integer.parseInt(args[1]);
        double[][] g = new double[n][n];
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) g[i][j] = nextDouble();
        double omega = 1.25, omegaOver4 = omega * 0.25, oneMinusOmega = 1.0 - omega;
        for (int c = 0; c < cycles; c++)
            for (int i = 1; i < n - 1; i++) relaxRow(g[i], g[i - 1], g[i + 1], omegaOver4, oneMinusOmega);
        double sum = 0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) sum += g[i][j];
        System.out.println("sor " + n + " " + cycles + " " + Long.toHexString(Double.doubleToLongBits(sum)));
    }
}
