// Phantom references: get() is always null; a phantom reference is enqueued only once its referent
// is unreachable and finalized, so an object its finalizer resurrects keeps its phantom reference
// out of the queue until it becomes unreachable again.
import java.lang.ref.PhantomReference;
import java.lang.ref.Reference;
import java.lang.ref.ReferenceQueue;
import java.lang.ref.WeakReference;

public class PhantomReferences {
    static PhantomReferences saved;
    static boolean finalized;
    final String name;

    PhantomReferences(String name) { this.name = name; }

    protected void finalize() {
        synchronized (PhantomReferences.class) {
            saved = this;
            finalized = true;
        }
    }

    static boolean finalizedNow() {
        synchronized (PhantomReferences.class) { return finalized; }
    }

    static ReferenceQueue<Object> queue = new ReferenceQueue<Object>();
    static PhantomReference<Object> phantom;
    static WeakReference<Object> weak;
    static PhantomReference<Object> plain;

    static void make() {
        PhantomReferences p = new PhantomReferences("resurrected");
        phantom = new PhantomReference<Object>(p, queue);
        weak = new WeakReference<Object>(p, queue);
        plain = new PhantomReference<Object>(new int[4], queue);
    }

    static String seen = "";

    static String name(Reference<?> r) { return r == phantom ? " phantom" : r == weak ? " weak" : r == plain ? " plain" : " ?"; }

    // Polls the queue, collecting meanwhile, until `want` has been seen in it.
    static void waitFor(Reference<?> want, int tries) throws InterruptedException {
        for (int i = 0; i < tries && !seen.contains(name(want)); i++) {
            Reference<?> r;
            while ((r = queue.poll()) != null) seen += name(r);
            if (seen.contains(name(want))) break;
            System.gc();
            Thread.sleep(10);
        }
    }

    public static void main(String[] args) throws Exception {
        make();
        System.out.println("get " + phantom.get() + " " + plain.get());
        for (int i = 0; i < 300 && !finalizedNow(); i++) {
            System.gc();
            Thread.sleep(10);
        }
        System.out.println("finalized " + finalizedNow());
        // The weak reference is cleared before finalization, the plain phantom one enqueued.
        waitFor(weak, 300);
        waitFor(plain, 300);
        for (int i = 0; i < 20; i++) {
            System.gc();
            Thread.sleep(5);
            Reference<?> r;
            while ((r = queue.poll()) != null) seen += name(r);
        }
        System.out.println("while resurrected:" + (seen.contains("weak") ? " weak" : "") +
                           (seen.contains("plain") ? " plain" : "") + (seen.contains("phantom") ? " phantom" : ""));
        synchronized (PhantomReferences.class) {
            System.out.println("resurrected " + saved.name);
            saved = null;
        }
        seen = "";
        waitFor(phantom, 300);
        System.out.println("after the last reference is dropped:" + seen);
        System.out.println("get " + phantom.get());
    }
}
