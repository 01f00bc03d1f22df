// Objects whose monitors were inflated (by wait, by contention) are collected like any others: far
// more such boxes than the heap holds are made and dropped. A live object's inflated monitor keeps
// working across the collections.
public class MonitorGarbage {
    static final Object lock = new Object();
    static int handed;

    public static void main(String[] args) throws Exception {
        synchronized (lock) { lock.wait(1); }
        long sum = 0;
        for (int i = 0; i < 3000; i++) {
            byte[] box = new byte[16 * 1024];
            box[i % box.length] = 1;
            synchronized (box) { box.wait(1); }
            sum += box.length;
        }
        System.out.println("waited on boxes: " + sum + " bytes");
        for (int i = 0; i < 300; i++) {
            final int[] box = new int[4096];
            Thread other = new Thread() {
                public void run() { synchronized (box) { box[0]++; } }
            };
            synchronized (box) {
                other.start();
                Thread.sleep(i % 10 == 0 ? 2 : 0);
                box[0]++;
            }
            other.join();
            sum += box[0];
        }
        System.out.println("contended boxes: " + sum);
        Thread waiter = new Thread() {
            public void run() {
                synchronized (lock) {
                    while (handed == 0) {
                        try { lock.wait(); } catch (InterruptedException e) { return; }
                    }
                    handed++;
                    lock.notifyAll();
                }
            }
        };
        waiter.start();
        System.gc();
        synchronized (lock) {
            handed = 1;
            lock.notifyAll();
            while (handed == 1) lock.wait();
        }
        waiter.join();
        System.out.println("live monitor after collections: handed " + handed);
    }
}
