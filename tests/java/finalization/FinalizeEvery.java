// Every object of a batch that nothing refers to any more is finalized after System.gc(), the one
// in the heap's first block included: the collector's own record of where the heap starts keeps
// nothing alive.
public class FinalizeEvery {
    static final Object lock = new Object();
    static int finalized;

    protected void finalize() {
        synchronized (lock) { finalized++; }
    }

    static int finalizedNow() {
        synchronized (lock) { return finalized; }
    }

    // Makes `count` finalizable objects, collects, and waits up to about ten seconds for their
    // finalizers.
    static void batch(String name, int count) throws InterruptedException {
        synchronized (lock) { finalized = 0; }
        for (int i = 0; i < count; i++) new FinalizeEvery();
        System.gc();
        for (int i = 0; i < 1000 && finalizedNow() < count; i++) {
            Thread.sleep(10);
            if (i % 10 == 9) System.gc();
        }
        System.out.println(name + ": finalized " + finalizedNow() + " of " + count);
    }

    public static void main(String[] args) throws Exception {
        // Made before anything else of this size: more than one allocation cache's worth, so
        // that one of them lies in the heap's first block.
        batch("at the start of the heap", 3000);
    }
}
