package java.util;

/**
 * A map sorted by its keys (natural order or a comparator). Entries are kept in a sorted array,
 * which makes lookups logarithmic and changes linear; the views are live over that array.
 */
public class TreeMap<K, V> extends AbstractMap<K, V> implements NavigableMap<K, V>, Cloneable, java.io.Serializable {
    private final Comparator<? super K> comparator;
    private Object[] keys = new Object[8];
    private Object[] vals = new Object[8];
    private int size;
    private int modCount;

    public TreeMap() { comparator = null; }

    public TreeMap(Comparator<? super K> comparator) { this.comparator = comparator; }

    public TreeMap(Map<? extends K, ? extends V> m) {
        comparator = null;
        putAll(m);
    }

    @SuppressWarnings({"unchecked", "rawtypes"})
    private int compare(Object a, Object b) {
        return (comparator == null) ? ((Comparable) a).compareTo(b) : ((Comparator) comparator).compare(a, b);
    }

    /** Index of key, or -(insertion point) - 1. */
    private int find(Object key) {
        if (key == null && comparator == null) throw new NullPointerException();
        int lo = 0, hi = size - 1;
        while (lo <= hi) {
            int mid = (lo + hi) >>> 1;
            int c = compare(keys[mid], key);
            if (c < 0) lo = mid + 1;
            else if (c > 0) hi = mid - 1;
            else return mid;
        }
        return -(lo + 1);
    }

    public Comparator<? super K> comparator() { return comparator; }

    public int size() { return size; }

    public boolean containsKey(Object key) { return find(key) >= 0; }

    @SuppressWarnings("unchecked")
    public V get(Object key) {
        int i = find(key);
        return (i >= 0) ? (V) vals[i] : null;
    }

    @SuppressWarnings("unchecked")
    public V put(K key, V value) {
        if (size == 0) compare(key, key);   // type and null check, as the reference does
        int i = find(key);
        if (i >= 0) {
            V old = (V) vals[i];
            vals[i] = value;
            return old;
        }
        i = -(i + 1);
        if (size == keys.length) {
            Object[] k = new Object[size * 2], v = new Object[size * 2];
            System.arraycopy(keys, 0, k, 0, size);
            System.arraycopy(vals, 0, v, 0, size);
            keys = k;
            vals = v;
        }
        System.arraycopy(keys, i, keys, i + 1, size - i);
        System.arraycopy(vals, i, vals, i + 1, size - i);
        keys[i] = key;
        vals[i] = value;
        size++;
        modCount++;
        return null;
    }

    @SuppressWarnings("unchecked")
    private V removeAt(int i) {
        V old = (V) vals[i];
        System.arraycopy(keys, i + 1, keys, i, size - i - 1);
        System.arraycopy(vals, i + 1, vals, i, size - i - 1);
        size--;
        keys[size] = null;
        vals[size] = null;
        modCount++;
        return old;
    }

    public V remove(Object key) {
        int i = find(key);
        return (i >= 0) ? removeAt(i) : null;
    }

    public void clear() {
        for (int i = 0; i < size; i++) keys[i] = vals[i] = null;
        size = 0;
        modCount++;
    }

    public V getOrDefault(Object key, V defaultValue) {
        int i = find(key);
        return (i >= 0) ? get(key) : defaultValue;
    }

    public V putIfAbsent(K key, V value) {
        V v = get(key);
        if (v == null) v = put(key, value);
        return v;
    }

    @SuppressWarnings("unchecked")
    private K keyAt(int i) {
        if (i < 0 || i >= size) return null;
        return (K) keys[i];
    }

    private Map.Entry<K, V> entryAt(int i) {
        if (i < 0 || i >= size) return null;
        return new SimpleEntry<K, V>(keyAt(i), get(keys[i]));
    }

    public K firstKey() {
        if (size == 0) throw new NoSuchElementException();
        return keyAt(0);
    }

    public K lastKey() {
        if (size == 0) throw new NoSuchElementException();
        return keyAt(size - 1);
    }

    public Map.Entry<K, V> firstEntry() { return entryAt(0); }

    public Map.Entry<K, V> lastEntry() { return entryAt(size - 1); }

    public Map.Entry<K, V> pollFirstEntry() {
        Map.Entry<K, V> e = entryAt(0);
        if (e != null) removeAt(0);
        return e;
    }

    public Map.Entry<K, V> pollLastEntry() {
        Map.Entry<K, V> e = entryAt(size - 1);
        if (e != null) removeAt(size - 1);
        return e;
    }

    public K lowerKey(K key) {
        int i = find(key);
        return keyAt((i >= 0) ? i - 1 : -(i + 1) - 1);
    }

    public K floorKey(K key) {
        int i = find(key);
        return keyAt((i >= 0) ? i : -(i + 1) - 1);
    }

    public K ceilingKey(K key) {
        int i = find(key);
        return keyAt((i >= 0) ? i : -(i + 1));
    }

    public K higherKey(K key) {
        int i = find(key);
        return keyAt((i >= 0) ? i + 1 : -(i + 1));
    }

    private abstract class Itr {
        int next = 0, last = -1, expected = modCount;

        public boolean hasNext() { return next < size; }

        int step() {
            if (modCount != expected) throw new ConcurrentModificationException();
            if (next >= size) throw new NoSuchElementException();
            last = next++;
            return last;
        }

        public void remove() {
            if (last < 0) throw new IllegalStateException();
            if (modCount != expected) throw new ConcurrentModificationException();
            removeAt(last);
            next = last;
            last = -1;
            expected = modCount;
        }
    }

    public Set<Map.Entry<K, V>> entrySet() {
        return new AbstractSet<Map.Entry<K, V>>() {
            public int size() { return size; }

            public Iterator<Map.Entry<K, V>> iterator() {
                class EntryItr extends Itr implements Iterator<Map.Entry<K, V>> {
                    public Map.Entry<K, V> next() {
                        final int i = step();
                        return new Map.Entry<K, V>() {
                            @SuppressWarnings("unchecked")
                            public K getKey() { return (K) keys[i]; }

                            @SuppressWarnings("unchecked")
                            public V getValue() { return (V) vals[i]; }

                            @SuppressWarnings("unchecked")
                            public V setValue(V value) {
                                V old = (V) vals[i];
                                vals[i] = value;
                                return old;
                            }

                            public boolean equals(Object o) {
                                if (!(o instanceof Map.Entry)) return false;
                                Map.Entry<?, ?> e = (Map.Entry<?, ?>) o;
                                return Objects.equals(getKey(), e.getKey()) && Objects.equals(getValue(), e.getValue());
                            }

                            public int hashCode() { return Objects.hashCode(getKey()) ^ Objects.hashCode(getValue()); }

                            public String toString() { return getKey() + "=" + getValue(); }
                        };
                    }
                }
                return new EntryItr();
            }
        };
    }

    public Set<K> keySet() {
        return new AbstractSet<K>() {
            public int size() { return size; }

            public boolean contains(Object o) { return containsKey(o); }

            public Iterator<K> iterator() {
                class KeyItr extends Itr implements Iterator<K> {
                    public K next() { return keyAt(step()); }
                }
                return new KeyItr();
            }
        };
    }

    public Collection<V> values() {
        return new AbstractCollection<V>() {
            public int size() { return size; }

            public Iterator<V> iterator() {
                class ValueItr extends Itr implements Iterator<V> {
                    @SuppressWarnings("unchecked")
                    public V next() { return (V) vals[step()]; }
                }
                return new ValueItr();
            }
        };
    }

    public Object clone() {
        TreeMap<K, V> m = new TreeMap<K, V>(comparator);
        m.keys = keys.clone();
        m.vals = vals.clone();
        m.size = size;
        return m;
    }
}
