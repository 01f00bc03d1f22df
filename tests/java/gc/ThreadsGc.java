// Four threads allocate lists and trees while the main thread forces collections; every thread's
// structures must come through intact.
public class ThreadsGc {
    static final class Cell {
        final int value;
        final Cell next;

        Cell(int value, Cell next) {
            this.value = value;
            this.next = next;
        }
    }

    static volatile boolean done;

    static long work(int seed) {
        long total = 0;
        Cell kept = null;
        for (int round = 0; round < 200; round++) {
            Cell list = null;
            for (int i = 0; i < 500; i++) list = new Cell(seed * 1000 + i, list);
            int n = 0;
            long s = 0;
            for (Cell c = list; c != null; c = c.next) {
                n++;
                s += c.value;
            }
            if (n != 500) throw new IllegalStateException("lost cells: " + n);
            total += s;
            if (round % 10 == 0) kept = new Cell(round, kept);
            String t = "t" + seed + "-" + round;
            total += t.length();
        }
        for (Cell c = kept; c != null; c = c.next) total += c.value;
        return total;
    }

    public static void main(String[] args) throws InterruptedException {
        final long[] results = new long[4];
        Thread[] threads = new Thread[4];
        for (int t = 0; t < threads.length; t++) {
            final int id = t;
            threads[t] = new Thread(new Runnable() {
                public void run() { results[id] = work(id + 1); }
            });
            threads[t].start();
        }
        int collections = 0;
        for (int t = 0; t < threads.length; t++) {
            while (threads[t].isAlive()) {
                System.gc();
                collections++;
                threads[t].join(5);
            }
        }
        for (int t = 0; t < threads.length; t++) System.out.println("thread " + t + ": " + results[t]);
        System.out.println("expected: " + work(1) + " " + work(2) + " " + work(3) + " " + work(4));
        System.out.println("collected during the run: " + (collections > 0));
    }
}
