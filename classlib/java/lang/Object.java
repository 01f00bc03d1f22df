package java.lang;

/** Root of the class hierarchy. */
public class Object {
    public Object() { }

    public final native Class<?> getClass();

    public native int hashCode();

    public boolean equals(Object obj) { return this == obj; }

    protected native Object clone() throws CloneNotSupportedException;

    public String toString() { return getClass().getName() + "@" + Integer.toHexString(hashCode()); }

    public final native void notify();

    public final native void notifyAll();

    public final void wait(long timeout) throws InterruptedException {
        if (timeout < 0) throw new IllegalArgumentException("timeout value is negative");
        wait0(timeout);
    }

    public final void wait(long timeout, int nanos) throws InterruptedException {
        if (timeout < 0) throw new IllegalArgumentException("timeout value is negative");
        if (nanos < 0 || nanos > 999999) throw new IllegalArgumentException("nanosecond timeout value out of range");
        if (nanos > 0 && timeout < Long.MAX_VALUE) timeout++;
        wait0(timeout);
    }

    public final void wait() throws InterruptedException { wait0(0); }

    private native void wait0(long timeout) throws InterruptedException;

    protected void finalize() throws Throwable { }
}
