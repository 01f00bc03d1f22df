// Recursive algorithms (Fibonacci, Ackermann, Towers of Hanoi, mutual recursion, permutations)
// and moderately deep recursion that must succeed.
public class Recursion {
    static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

    static int ack(int m, int n) {
        if (m == 0) return n + 1;
        if (n == 0) return ack(m - 1, 1);
        return ack(m - 1, ack(m, n - 1));
    }

    static int moves;

    static void hanoi(int n, int from, int to, int via, StringBuilder sb) {
        if (n == 0) return;
        hanoi(n - 1, from, via, to, sb);
        moves++;
        if (moves <= 10) sb.append(from).append("->").append(to).append(' ');
        hanoi(n - 1, via, to, from, sb);
    }

    static boolean isEven(int n) { return n == 0 ? true : isOdd(n - 1); }

    static boolean isOdd(int n) { return n == 0 ? false : isEven(n - 1); }

    static void permute(char[] a, int k, StringBuilder out) {
        if (k == a.length) {
            out.append(a).append(' ');
            return;
        }
        for (int i = k; i < a.length; i++) {
            char t = a[k]; a[k] = a[i]; a[i] = t;
            permute(a, k + 1, out);
            t = a[k]; a[k] = a[i]; a[i] = t;
        }
    }

    static long sumDown(int n) { return n == 0 ? 0 : n + sumDown(n - 1); }

    static double deepDoubles(int n, double acc, long l, float f) {
        if (n == 0) return acc + l + f;
        return deepDoubles(n - 1, acc * 1.0000001 + 1, l + 3, f + 0.5f);
    }

    public static void main(String[] args) {
        System.out.println("fib " + fib(20));
        System.out.println("ack " + ack(2, 3) + " " + ack(3, 3));
        StringBuilder sb = new StringBuilder();
        hanoi(12, 1, 3, 2, sb);
        System.out.println("hanoi " + moves + " " + sb);
        System.out.println("parity " + isEven(1000) + " " + isOdd(777));
        StringBuilder perms = new StringBuilder();
        permute("abcd".toCharArray(), 0, perms);
        System.out.println("perms " + perms);
        System.out.println("deep " + sumDown(3000) + " " + deepDoubles(2000, 0.0, 0L, 0.0f));
    }
}
