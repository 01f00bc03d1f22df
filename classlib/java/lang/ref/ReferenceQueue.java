package java.lang.ref;

/** Queue of references that were enqueued. */
public class ReferenceQueue<T> {
    private Reference<?> head;

    public ReferenceQueue() { }

    synchronized void add(Reference<?> r) {
        r.next = head;
        head = r;
        notifyAll();
    }

    @SuppressWarnings("unchecked")
    public synchronized Reference<? extends T> poll() {
        Reference<?> r = head;
        if (r != null) {
            head = r.next;
            r.next = null;
        }
        return (Reference<? extends T>) r;
    }

    public synchronized Reference<? extends T> remove(long timeout) throws InterruptedException {
        if (timeout < 0) throw new IllegalArgumentException("Negative timeout value");
        long deadline = System.currentTimeMillis() + timeout;
        while (head == null) {
            if (timeout == 0) wait(0);
            else {
                long left = deadline - System.currentTimeMillis();
                if (left <= 0) return null;
                wait(left);
            }
        }
        return poll();
    }

    public Reference<? extends T> remove() throws InterruptedException { return remove(0); }
}
