// A phantom reference to a finalizable object is enqueued once the object's finalizer has run and
// nothing refers to it: made directly in main, whose own slots held the object, and made in a
// helper method that has returned. Between the collections the finalizer thread runs the
// finalizer, and runFinalization waits for it; a word left behind that still held the object
// would keep it from ever being enqueued, however many rounds of collection follow.
import java.lang.ref.PhantomReference;
import java.lang.ref.Reference;
import java.lang.ref.ReferenceQueue;

public class PhantomInMain {
    static int fin;

    static class F {
        protected void finalize() {
            synchronized (PhantomInMain.class) { fin++; }
        }
    }

    static synchronized int finalizedNow() { return fin; }

    static PhantomReference<Object> helper(ReferenceQueue<Object> q) {
        Object o = new F();
        return new PhantomReference<Object>(o, q);
    }

    static void collectAndWait(String name, ReferenceQueue<Object> q, PhantomReference<Object> p, int before)
            throws InterruptedException {
        // A collection finds the object finalizable and queues its finalizer; only a collection
        // after the finalizer has run enqueues the phantom reference. A busy machine may delay the
        // finalizer past one round, so collect again until the reference comes (or 10 s pass).
        Reference<?> r = null;
        for (int round = 0; round < 50 && r == null; round++) {
            System.gc();
            System.runFinalization();
            System.gc();
            r = q.remove(200);
        }
        System.out.println(name + ": finalizable " + (r == p) + " fin=" + (finalizedNow() - before));
    }

    public static void main(String[] args) throws Exception {
        ReferenceQueue<Object> q = new ReferenceQueue<Object>();
        Object o = new F();
        PhantomReference<Object> p = new PhantomReference<Object>(o, q);
        o = null;
        collectAndWait("in main", q, p, 0);
        collectAndWait("in a helper", q, helper(q), 1);
    }
}
