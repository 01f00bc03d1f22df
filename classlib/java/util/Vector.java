package java.util;

/** A synchronised growable array list. */
public class Vector<E> extends AbstractList<E> implements List<E>, RandomAccess, Cloneable, java.io.Serializable {
    protected Object[] elementData;
    protected int elementCount;

    public Vector(int initialCapacity) {
        if (initialCapacity < 0) throw new IllegalArgumentException("Illegal Capacity: " + initialCapacity);
        elementData = new Object[initialCapacity];
    }

    public Vector() { this(10); }

    public Vector(Collection<? extends E> c) {
        this(Math.max(c.size(), 1));
        addAll(c);
    }

    private void ensure(int min) {
        if (min > elementData.length) {
            Object[] a = new Object[Math.max(min, elementData.length * 2)];
            System.arraycopy(elementData, 0, a, 0, elementCount);
            elementData = a;
        }
    }

    private void check(int index) {
        if (index < 0 || index >= elementCount) throw new ArrayIndexOutOfBoundsException("Array index out of range: " + index);
    }

    public synchronized int size() { return elementCount; }

    @SuppressWarnings("unchecked")
    public synchronized E get(int index) {
        check(index);
        return (E) elementData[index];
    }

    @SuppressWarnings("unchecked")
    public synchronized E set(int index, E element) {
        check(index);
        E old = (E) elementData[index];
        elementData[index] = element;
        return old;
    }

    public synchronized void add(int index, E element) {
        if (index < 0 || index > elementCount) throw new ArrayIndexOutOfBoundsException(index + " > " + elementCount);
        modCount++;
        ensure(elementCount + 1);
        System.arraycopy(elementData, index, elementData, index + 1, elementCount - index);
        elementData[index] = element;
        elementCount++;
    }

    public synchronized boolean add(E e) {
        add(elementCount, e);
        return true;
    }

    @SuppressWarnings("unchecked")
    public synchronized E remove(int index) {
        check(index);
        modCount++;
        E old = (E) elementData[index];
        System.arraycopy(elementData, index + 1, elementData, index, elementCount - index - 1);
        elementData[--elementCount] = null;
        return old;
    }

    public synchronized void addElement(E obj) { add(obj); }

    @SuppressWarnings("unchecked")
    public synchronized E elementAt(int index) { return get(index); }

    public synchronized E firstElement() {
        if (elementCount == 0) throw new NoSuchElementException();
        return get(0);
    }

    public synchronized E lastElement() {
        if (elementCount == 0) throw new NoSuchElementException();
        return get(elementCount - 1);
    }

    public synchronized void removeElementAt(int index) { remove(index); }

    public synchronized void removeAllElements() { clear(); }

    public synchronized void clear() {
        modCount++;
        for (int i = 0; i < elementCount; i++) elementData[i] = null;
        elementCount = 0;
    }

    public synchronized Object clone() { return new Vector<E>(this); }

    public Enumeration<E> elements() {
        return new Enumeration<E>() {
            int count = 0;

            public boolean hasMoreElements() { return count < elementCount; }

            public E nextElement() {
                synchronized (Vector.this) {
                    if (count < elementCount) return get(count++);
                }
                throw new NoSuchElementException("Vector Enumeration");
            }
        };
    }
}
