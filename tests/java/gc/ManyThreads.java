// Five thousand threads wait at a gate while the main thread collects and allocates more than the
// heap holds; then they all finish. A collection stops every one of them.
public class ManyThreads {
    static final Object gate = new Object();
    static boolean open;
    static int started, finished;
    public static void main(String[] args) throws Exception {
        int n = 5000;
        Thread[] ts = new Thread[n];
        for (int i = 0; i < n; i++) {
            ts[i] = new Thread() {
                public void run() {
                    synchronized (gate) {
                        started++;
                        gate.notifyAll();
                        while (!open) {
                            try { gate.wait(); } catch (InterruptedException e) { }
                        }
                        finished++;
                    }
                }
            };
            ts[i].setDaemon(true);
            ts[i].start();
        }
        synchronized (gate) { while (started < n) gate.wait(); }
        int[][] junk = new int[100][];
        for (int r = 0; r < 6; r++) {
            System.gc();
            for (int i = 0; i < 2000; i++) junk[i % 100] = new int[1000];
        }
        System.out.println("all " + n + " threads alive through the collections");
        synchronized (gate) { open = true; gate.notifyAll(); }
        for (Thread t : ts) t.join();
        System.out.println("finished " + finished);
    }
}
