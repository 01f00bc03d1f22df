// Fannkuch-redux: flips of every permutation of 0..n-1. Counting the flips and stepping to the next
// permutation are methods of their own, invoked once per permutation (n! times).
public class Fannkuch {
    static int flips(int[] perm, int[] p, int n) {
        for (int i = 0; i < n; i++) p[i] = perm[i];
        int f = 0;
        int k = p[0];
        while (k != 0) {
            for (int i = 0, j = k; i < j; i++, j--) {
                int t = p[i];
                p[i] = p[j];
                p[j] = t;
            }
            f++;
            k = p[0];
        }
        return f;
    }

    // Rotates prefixes until one still has turns left; returns its length, or n when all are done.
    static int nextPerm(int[] perm, int[] count, int r, int n) {
        while (r != n) {
            int perm0 = perm[0];
            for (int i = 0; i < r; i++) perm[i] = perm[i + 1];
            perm[r] = perm0;
            count[r]--;
            if (count[r] > 0) return r;
            r++;
        }
        return n;
    }

    static void fannkuch(int n) {
        int[] perm = new int[n];
        int[] p = new int[n];
        int[] count = new int[n];
        for (int i = 0; i < n; i++) perm[i] = i;
        int r = n;
        int permCount = 0;
        int checksum = 0;
        int maxFlips = 0;
        while (true) {
            while (r != 1) {
                count[r - 1] = r;
                r--;
            }
            int f = flips(perm, p, n);
            if (f > maxFlips) maxFlips = f;
            checksum += (permCount % 2 == 0) ? f : -f;
            r = nextPerm(perm, count, r, n);
            if (r == n) break;
            permCount++;
        }
        System.out.println("fannkuch " + n + " checksum " + checksum + " maxflips " + maxFlips);
    }

    public static void main(String[] args) {
        fannkuch(Integer.parseInt(args[0]));
    }
}
