package java.util;

/** A set sorted by natural order or a comparator, backed by a TreeMap. */
public class TreeSet<E> extends AbstractSet<E> implements Cloneable, java.io.Serializable {
    private static final Object PRESENT = new Object();
    private final TreeMap<E, Object> m;

    public TreeSet() { m = new TreeMap<E, Object>(); }

    public TreeSet(Comparator<? super E> comparator) { m = new TreeMap<E, Object>(comparator); }

    public TreeSet(Collection<? extends E> c) {
        this();
        addAll(c);
    }

    public Iterator<E> iterator() { return m.keySet().iterator(); }

    public int size() { return m.size(); }

    public boolean isEmpty() { return m.isEmpty(); }

    public boolean contains(Object o) { return m.containsKey(o); }

    public boolean add(E e) { return m.put(e, PRESENT) == null; }

    public boolean remove(Object o) { return m.remove(o) == PRESENT; }

    public void clear() { m.clear(); }

    public E first() { return m.firstKey(); }

    public E last() { return m.lastKey(); }

    public E lower(E e) { return m.lowerKey(e); }

    public E floor(E e) { return m.floorKey(e); }

    public E ceiling(E e) { return m.ceilingKey(e); }

    public E higher(E e) { return m.higherKey(e); }

    public E pollFirst() {
        Map.Entry<E, ?> e = m.pollFirstEntry();
        return (e == null) ? null : e.getKey();
    }

    public E pollLast() {
        Map.Entry<E, ?> e = m.pollLastEntry();
        return (e == null) ? null : e.getKey();
    }

    public Comparator<? super E> comparator() { return m.comparator(); }

    public Object clone() { return new TreeSet<E>(this); }
}
