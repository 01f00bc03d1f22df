// Loops: for, while, do-while, nested loops with labelled break and continue, loops that run zero
// times, counting down, long and double induction variables, and short-circuit conditions.
public class Loops {
    static int calls;

    static boolean t(boolean v) {
        calls++;
        return v;
    }

    public static void main(String[] args) {
        int n = args.length + 10;
        long sum = 0;
        for (int i = 0; i < n; i++) sum += i * i;
        System.out.println("for " + sum);

        int w = 0, k = 1000;
        while (k > 1) {
            k = (k % 2 == 0) ? k / 2 : 3 * k + 1;
            w++;
        }
        System.out.println("collatz " + w);

        int d = 0;
        do {
            d += 3;
        } while (d < 0);
        System.out.println("do " + d);

        int zero = 0;
        for (int i = 0; i < zero; i++) System.out.println("never");
        while (zero > 0) System.out.println("never");

        StringBuilder sb = new StringBuilder();
        outer:
        for (int i = 0; i < 6; i++) {
            for (int j = 0; j < 6; j++) {
                if (j == i) continue outer;
                if (i * j > 12) break outer;
                if ((i + j) % 3 == 0) continue;
                sb.append(i).append(j).append(' ');
            }
        }
        System.out.println("labels " + sb);

        int count = 0;
        block:
        {
            for (int i = 0; ; i++) {
                if (i == 7) break block;
                count += i;
            }
        }
        System.out.println("block " + count);

        long lsum = 0;
        for (long l = 1L << 40; l > 0; l >>= 3) lsum += l;
        System.out.println("long loop " + lsum);

        double x = 0.0;
        int steps = 0;
        for (double t = 0.0; t < 1.0; t += 0.1) {
            x += t;
            steps++;
        }
        System.out.println("double loop " + steps + " " + x);

        int down = 0;
        for (int i = 100; i >= 0; i -= 7) down += i;
        System.out.println("down " + down);

        // nested loops over a triangle
        int tri = 0;
        for (int i = 0; i < 50; i++)
            for (int j = 0; j <= i; j++)
                for (int m = j; m < i; m += 2) tri += (i ^ j ^ m) & 7;
        System.out.println("nested " + tri);

        // short-circuit evaluation
        calls = 0;
        boolean r1 = t(false) && t(true);
        boolean r2 = t(true) || t(false);
        boolean r3 = t(true) && t(false) || t(true);
        boolean r4 = t(false) | t(true);
        boolean r5 = t(true) & t(false);
        boolean r6 = t(true) ^ t(true);
        System.out.println("short " + r1 + r2 + r3 + r4 + r5 + r6 + " calls=" + calls);

        // conditional expressions of several types
        int a = n - 3;
        long lv = a > 5 ? 1L << 40 : -1L;
        double dv = a < 5 ? 1.5 : -2.5;
        String sv = a == 7 ? "seven" : "other";
        char cv = a != 7 ? 'n' : 'y';
        System.out.println("cond " + lv + " " + dv + " " + sv + " " + cv + " " + (a > 0 ? a > 5 ? "big" : "small" : "neg"));

        // loop with an early return from a helper
        System.out.println("find " + find(new int[] { 5, 3, 9, 12, 3 }, 9) + " " + find(new int[0], 1));
    }

    static int find(int[] a, int v) {
        for (int i = 0; i < a.length; i++) if (a[i] == v) return i;
        return -1;
    }
}
