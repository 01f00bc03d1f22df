// Hot loops for the polling profiler: a few methods that run long enough to be sampled, marked and
// recompiled, called from four threads at once, with results that do not depend on timing.
public class HotLoops {
    static int collatzSteps(long n) {
        int steps = 0;
        while (n != 1) {
            n = (n & 1) == 0 ? n >> 1 : 3 * n + 1;
            steps++;
        }
        return steps;
    }

    static long sumOfSquares(int n) {
        long s = 0;
        for (int i = 0; i < n; i++) s += (long) i * i;
        return s;
    }

    static int sieve(int n) {
        boolean[] composite = new boolean[n + 1];
        int count = 0;
        for (int i = 2; i <= n; i++) {
            if (composite[i]) continue;
            count++;
            for (int j = 2 * i; j <= n; j += i) composite[j] = true;
        }
        return count;
    }

    static long work(int seed) {
        long total = 0;
        for (int round = 0; round < 40; round++) {
            for (int k = 1; k < 300; k++) total += collatzSteps(k + seed);
            total += sumOfSquares(2000 + round);
            total += sieve(3000 + seed);
        }
        return total;
    }

    public static void main(String[] args) throws InterruptedException {
        System.out.println("single " + work(0));
        final long[] results = new long[4];
        Thread[] threads = new Thread[4];
        for (int t = 0; t < 4; t++) {
            final int id = t;
            threads[t] = new Thread() {
                public void run() { results[id] = work(id + 1); }
            };
            threads[t].start();
        }
        for (Thread t : threads) t.join();
        for (int t = 0; t < 4; t++) System.out.println("thread " + t + " " + results[t]);
    }
}
