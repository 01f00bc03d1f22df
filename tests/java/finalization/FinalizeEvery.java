// Every object of a batch that nothing refers to any more is finalized after System.gc(), the one
// in the heap's first block and the last ones made included: neither the collector's own record of
// where the heap starts nor the copies of their addresses that the allocation's deeper calls left
// in stack memory keep them alive.
public class FinalizeEvery {
    static final Object lock = new Object();
    static int finalized;
    static Object garbage;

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
        for (int i = 0; i < 5000; i++) garbage = new int[4];
        garbage = null;
        // Their caches are refilled on the way, by calls that go deeper than the loop.
        batch("after other garbage", 3000);
    }
}
