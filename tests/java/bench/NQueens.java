// N-queens by backtracking with bit masks, for several board sizes; prints the solution counts
// and the first solution found for 8 queens.
public class NQueens {
    static int solve(int n, int row, int cols, int d1, int d2) {
        if (row == n) return 1;
        int count = 0;
        int free = ~(cols | d1 | d2) & ((1 << n) - 1);
        while (free != 0) {
            int bit = free & -free;
            free -= bit;
            count += solve(n, row + 1, cols | bit, (d1 | bit) << 1, (d2 | bit) >> 1);
        }
        return count;
    }

    static boolean first(int n, int row, int[] pos) {
        if (row == n) return true;
        for (int c = 0; c < n; c++) {
            boolean ok = true;
            for (int r = 0; r < row && ok; r++) ok = pos[r] != c && Math.abs(pos[r] - c) != row - r;
            if (ok) {
                pos[row] = c;
                if (first(n, row + 1, pos)) return true;
            }
        }
        return false;
    }

    public static void main(String[] args) {
        for (int n = 1; n <= 10; n++) System.out.println(n + " queens: " + solve(n, 0, 0, 0, 0));
        int[] pos = new int[8];
        first(8, 0, pos);
        StringBuilder sb = new StringBuilder();
        for (int r = 0; r < 8; r++) {
            for (int c = 0; c < 8; c++) sb.append(pos[r] == c ? 'Q' : '.');
            sb.append('\n');
        }
        System.out.print(sb);
    }
}
