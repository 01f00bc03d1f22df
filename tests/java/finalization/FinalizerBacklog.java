// More than a million finalizable objects and cleared references with a queue wait at once while
// the finalizer thread is held up at a gate: once it opens, every finalizer runs exactly once and
// every reference is enqueued.
import java.lang.ref.ReferenceQueue;
import java.lang.ref.WeakReference;

public class FinalizerBacklog {
    static final int OBJECTS = 1100000;
    static final int REFERENCES = 100000;
    static final Object gate = new Object();
    static boolean open;
    static int finalized;

    protected void finalize() throws InterruptedException {
        synchronized (gate) {
            while (!open) gate.wait();
            finalized++;
        }
    }

    static int finalizedNow() {
        synchronized (gate) { return finalized; }
    }

    public static void main(String[] args) throws Exception {
        ReferenceQueue<Object> queue = new ReferenceQueue<Object>();
        WeakReference<?>[] refs = new WeakReference<?>[REFERENCES];
        for (int i = 0; i < REFERENCES; i++) refs[i] = new WeakReference<Object>(new Object(), queue);
        for (int i = 0; i < OBJECTS; i++) new FinalizerBacklog();
        System.gc();
        synchronized (gate) {
            open = true;
            gate.notifyAll();
        }
        int enqueued = 0;
        for (int i = 0; i < 12000 && (finalizedNow() < OBJECTS || enqueued < REFERENCES); i++) {
            while (queue.poll() != null) enqueued++;
            if (enqueued < REFERENCES || finalizedNow() < OBJECTS) {
                if (i % 100 == 99) System.gc();
                Thread.sleep(10);
            }
        }
        int cleared = 0;
        for (WeakReference<?> r : refs) if (r.get() == null) cleared++;
        System.out.println("finalized " + finalizedNow() + " of " + OBJECTS);
        System.out.println("enqueued " + enqueued + " of " + REFERENCES + ", cleared " + cleared);
        Thread.sleep(50);
        System.gc();
        System.out.println("finalized once " + (finalizedNow() == OBJECTS));
    }
}
