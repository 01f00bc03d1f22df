package java.lang.ref;

/**
 * Base of the reference objects. The collector clears weak and phantom referents that nothing
 * else reaches and enqueues their references; soft referents are kept.
 */
public abstract class Reference<T> {
    private T referent;
    final ReferenceQueue<? super T> queue;
    Reference<?> next;              // link in the queue
    private boolean enqueued;

    Reference(T referent) { this(referent, null); }

    Reference(T referent, ReferenceQueue<? super T> queue) {
        this.referent = referent;
        this.queue = queue;
    }

    public T get() { return referent; }

    public void clear() { referent = null; }

    public boolean isEnqueued() {
        synchronized (this) {
            return enqueued;
        }
    }

    public boolean enqueue() {
        synchronized (this) {
            if (enqueued || queue == null) return false;
            enqueued = true;
        }
        referent = null;
        queue.add(this);
        return true;
    }
}
