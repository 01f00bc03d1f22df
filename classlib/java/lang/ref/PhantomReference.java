package java.lang.ref;

/** A phantom reference never hands out its referent. */
public class PhantomReference<T> extends Reference<T> {
    public PhantomReference(T referent, ReferenceQueue<? super T> q) { super(referent, q); }

    public T get() { return null; }
}
