package java.util;

/** Iteration over a collection. */
public interface Iterator<E> {
    boolean hasNext();

    E next();

    /** Removes the last element returned; not supported unless a collection says so. */
    default void remove() { throw new UnsupportedOperationException("remove"); }
}
