// A phantom reference to a finalizable object is enqueued once the object's finalizer has run and
// nothing refers to it: made directly in main, whose own slots held the object, and made in a
// helper method that has returned. Between the collections the finalizer thread runs the
// finalizer, and runFinalization waits for it.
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
        System.gc();
        System.runFinalization();
        System.gc();
        Reference<?> r = q.remove(5000);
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
