package java.util;

/** A deque in a circular array. */
public class ArrayDeque<E> extends AbstractCollection<E> implements Deque<E>, Cloneable, java.io.Serializable {
    private Object[] elements;
    private int head, size;

    public ArrayDeque() { elements = new Object[16]; }

    public ArrayDeque(int numElements) { elements = new Object[Math.max(1, numElements)]; }

    public ArrayDeque(Collection<? extends E> c) {
        this(c.size() + 1);
        addAll(c);
    }

    private void grow() {
        Object[] a = new Object[elements.length * 2 + 1];
        for (int i = 0; i < size; i++) a[i] = elements[(head + i) % elements.length];
        elements = a;
        head = 0;
    }

    public void addFirst(E e) {
        if (e == null) throw new NullPointerException();
        if (size == elements.length) grow();
        head = (head - 1 + elements.length) % elements.length;
        elements[head] = e;
        size++;
    }

    public void addLast(E e) {
        if (e == null) throw new NullPointerException();
        if (size == elements.length) grow();
        elements[(head + size) % elements.length] = e;
        size++;
    }

    public boolean offerFirst(E e) {
        addFirst(e);
        return true;
    }

    public boolean offerLast(E e) {
        addLast(e);
        return true;
    }

    public E removeFirst() {
        E e = pollFirst();
        if (e == null) throw new NoSuchElementException();
        return e;
    }

    public E removeLast() {
        E e = pollLast();
        if (e == null) throw new NoSuchElementException();
        return e;
    }

    @SuppressWarnings("unchecked")
    public E pollFirst() {
        if (size == 0) return null;
        E e = (E) elements[head];
        elements[head] = null;
        head = (head + 1) % elements.length;
        size--;
        return e;
    }

    @SuppressWarnings("unchecked")
    public E pollLast() {
        if (size == 0) return null;
        int i = (head + size - 1) % elements.length;
        E e = (E) elements[i];
        elements[i] = null;
        size--;
        return e;
    }

    public E getFirst() {
        E e = peekFirst();
        if (e == null) throw new NoSuchElementException();
        return e;
    }

    public E getLast() {
        E e = peekLast();
        if (e == null) throw new NoSuchElementException();
        return e;
    }

    @SuppressWarnings("unchecked")
    public E peekFirst() { return (size == 0) ? null : (E) elements[head]; }

    @SuppressWarnings("unchecked")
    public E peekLast() { return (size == 0) ? null : (E) elements[(head + size - 1) % elements.length]; }

    public boolean add(E e) {
        addLast(e);
        return true;
    }

    public boolean offer(E e) { return offerLast(e); }

    public E remove() { return removeFirst(); }

    public E poll() { return pollFirst(); }

    public E element() { return getFirst(); }

    public E peek() { return peekFirst(); }

    public void push(E e) { addFirst(e); }

    public E pop() { return removeFirst(); }

    public int size() { return size; }

    public boolean isEmpty() { return size == 0; }

    public void clear() {
        for (int i = 0; i < elements.length; i++) elements[i] = null;
        head = size = 0;
    }

    public Iterator<E> iterator() {
        return new Iterator<E>() {
            int i = 0;

            public boolean hasNext() { return i < size; }

            @SuppressWarnings("unchecked")
            public E next() {
                if (i >= size) throw new NoSuchElementException();
                return (E) elements[(head + i++) % elements.length];
            }
        };
    }

    public ArrayDeque<E> clone() { return new ArrayDeque<E>(this); }
}
