// Finalization and weak references: a chain of finalizable objects held only by a weak reference
// is finalized (each object once, even the one its finalizer resurrects) and the reference is
// cleared; a cleared reference with a queue is enqueued.
import java.lang.ref.*;

public class Finalizers {
    static int finalized;
    static Finalizers saved;
    final int id;
    Finalizers next;
    Finalizers(int id, Finalizers next) { this.id = id; this.next = next; }
    protected void finalize() {
        synchronized (Finalizers.class) { finalized++; }
        if (id == 0) saved = this;  // resurrected once: never finalized again
    }
    static void waitFor(int n) throws InterruptedException {
        for (int i = 0; i < 200; i++) {
            synchronized (Finalizers.class) { if (finalized >= n) return; }
            System.gc();
            Thread.sleep(10);
        }
    }
    public static void main(String[] args) throws Exception {
        // A chain of ten finalizable objects held only by a weak reference.
        Finalizers chain = null;
        for (int i = 9; i >= 0; i--) chain = new Finalizers(i, chain);
        WeakReference<Finalizers> weak = new WeakReference<Finalizers>(chain);
        ReferenceQueue<Object> q = new ReferenceQueue<Object>();
        WeakReference<Object> queued = new WeakReference<Object>(new Object(), q);
        chain = null;
        waitFor(10);
        synchronized (Finalizers.class) { System.out.println("finalized " + finalized); }
        System.out.println("weak cleared " + (weak.get() == null));
        System.out.println("resurrected " + (saved != null && saved.id == 0 && saved.next != null));
        saved = null;
        for (int i = 0; i < 20; i++) { System.gc(); Thread.sleep(5); }
        synchronized (Finalizers.class) { System.out.println("finalized once " + finalized); }
        Reference<?> r = null;
        for (int i = 0; i < 200 && r == null; i++) { System.gc(); r = q.poll(); if (r == null) Thread.sleep(10); }
        System.out.println("enqueued " + (r == queued) + " " + (queued.get() == null));
    }
}
