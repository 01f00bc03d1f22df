// Monitors across threads: synchronized methods, static synchronized methods and synchronized
// blocks protecting shared counters, reentrant locking, holdsLock, and join. Output is printed
// only after the threads are joined, so it is deterministic.
public class Monitors {
    static int staticCount;
    int count;
    long blockCount;
    final Object lock = new Object();
    int[] perThread = new int[4];

    synchronized void inc() { count++; }

    static synchronized void incStatic() { staticCount++; }

    synchronized void reenter(int depth) {
        if (depth > 0) reenter(depth - 1);
        else count += 0;
    }

    public static void main(String[] args) throws Exception {
        final Monitors m = new Monitors();
        final int n = 4, iterations = 5000;
        Thread[] ts = new Thread[n];
        for (int t = 0; t < n; t++) {
            final int id = t;
            ts[t] = new Thread(new Runnable() {
                public void run() {
                    for (int i = 0; i < iterations; i++) {
                        m.inc();
                        incStatic();
                        synchronized (m.lock) {
                            m.blockCount += id + 1;
                            m.perThread[id]++;
                        }
                        if (i % 1000 == 0) Thread.yield();
                    }
                    m.reenter(20);
                }
            });
        }
        for (int t = 0; t < n; t++) ts[t].start();
        for (int t = 0; t < n; t++) ts[t].join();
        System.out.println("count " + m.count + " static " + staticCount + " block " + m.blockCount);
        System.out.println("per thread " + java.util.Arrays.toString(m.perThread));
        for (int t = 0; t < n; t++) System.out.println("joined " + t + " alive=" + ts[t].isAlive());

        Object o = new Object();
        System.out.println("holdsLock before " + Thread.holdsLock(o));
        synchronized (o) {
            synchronized (o) {
                System.out.println("holdsLock nested " + Thread.holdsLock(o));
            }
            System.out.println("holdsLock after inner exit " + Thread.holdsLock(o));
        }
        System.out.println("holdsLock after " + Thread.holdsLock(o));

        // a lock held by another thread blocks this one until released
        final Object gate = new Object();
        final StringBuilder order = new StringBuilder();
        final boolean[] started = new boolean[1];
        Thread holder;
        synchronized (gate) {
            holder = new Thread(new Runnable() {
                public void run() {
                    synchronized (gate) {
                        started[0] = true;
                        order.append("holder-in ");
                        gate.notifyAll();
                    }
                }
            });
            holder.start();
            order.append("main-holds ");
            Thread.sleep(20);
            order.append("main-releases ");
            while (!started[0]) gate.wait();
            order.append("main-woken ");
        }
        holder.join();
        System.out.println("order " + order);
        System.out.println("main thread " + Thread.currentThread().getName() + " " + Thread.currentThread().isAlive()
                           + " daemon=" + Thread.currentThread().isDaemon() + " priority=" + Thread.currentThread().getPriority());
    }
}
