package java.util;

/** A set backed by a HashMap. */
public class HashSet<E> extends AbstractSet<E> implements Set<E>, Cloneable, java.io.Serializable {
    private static final Object PRESENT = new Object();
    private transient HashMap<E, Object> map;

    public HashSet() { map = new HashMap<E, Object>(); }

    public HashSet(Collection<? extends E> c) {
        map = new HashMap<E, Object>(Math.max((int) (c.size() / .75f) + 1, 16));
        addAll(c);
    }

    public HashSet(int initialCapacity, float loadFactor) { map = new HashMap<E, Object>(initialCapacity, loadFactor); }

    public HashSet(int initialCapacity) { map = new HashMap<E, Object>(initialCapacity); }

    HashSet(int initialCapacity, float loadFactor, boolean linked) {
        map = new LinkedHashMap<E, Object>(initialCapacity, loadFactor);
    }

    public Iterator<E> iterator() { return map.keySet().iterator(); }

    public int size() { return map.size(); }

    public boolean isEmpty() { return map.isEmpty(); }

    public boolean contains(Object o) { return map.containsKey(o); }

    public boolean add(E e) { return map.put(e, PRESENT) == null; }

    public boolean remove(Object o) { return map.remove(o) == PRESENT; }

    public void clear() { map.clear(); }

    @SuppressWarnings("unchecked")
    public Object clone() {
        HashSet<E> s = (map instanceof LinkedHashMap) ? new LinkedHashSet<E>() : new HashSet<E>();
        s.addAll(this);
        return s;
    }
}
