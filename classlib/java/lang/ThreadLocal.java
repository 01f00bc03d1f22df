package java.lang;

/** A variable with an independent value per thread. */
public class ThreadLocal<T> {
    public ThreadLocal() { }

    protected T initialValue() { return null; }

    @SuppressWarnings("unchecked")
    public T get() {
        Thread t = Thread.currentThread();
        java.util.HashMap<ThreadLocal<?>, Object> map = t.threadLocals;
        if (map != null && map.containsKey(this)) return (T) map.get(this);
        T value = initialValue();
        if (map == null) t.threadLocals = map = new java.util.HashMap<ThreadLocal<?>, Object>();
        map.put(this, value);
        return value;
    }

    public void set(T value) {
        Thread t = Thread.currentThread();
        java.util.HashMap<ThreadLocal<?>, Object> map = t.threadLocals;
        if (map == null) t.threadLocals = map = new java.util.HashMap<ThreadLocal<?>, Object>();
        map.put(this, value);
    }

    public void remove() {
        java.util.HashMap<ThreadLocal<?>, Object> map = Thread.currentThread().threadLocals;
        if (map != null) map.remove(this);
    }
}
