// java.util collections: lists, maps (HashMap iteration order included), sets, deques and the
// algorithms of Collections and Arrays, with iterators, removal during iteration and their errors.
import java.util.*;

public class Collections {
    public static void main(String[] args) {
        ArrayList<Integer> list = new ArrayList<Integer>();
        for (int i = 0; i < 20; i++) list.add((i * 7) % 11);
        list.add(0, -1);
        list.add(5, 99);
        list.remove(Integer.valueOf(99));
        list.remove(3);
        list.set(0, 42);
        System.out.println("list " + list + " size " + list.size() + " idx " + list.indexOf(4) + " last " + list.lastIndexOf(4)
                           + " contains " + list.contains(10) + list.contains(11) + " sub " + list.subList(2, 6));
        Iterator<Integer> it = list.iterator();
        while (it.hasNext()) if (it.next() % 2 == 0) it.remove();
        System.out.println("odd only " + list + " hash " + list.hashCode() + " eq " + list.equals(new ArrayList<Integer>(list)));
        try {
            for (Integer x : list) if (x == 7) list.add(1);
        } catch (ConcurrentModificationException e) {
            System.out.println("concurrent modification detected");
        }
        try {
            list.get(100);
        } catch (IndexOutOfBoundsException e) {
            System.out.println("get: " + e.getMessage());
        }
        java.util.Collections.sort(list);
        System.out.println("sorted " + list + " bs " + java.util.Collections.binarySearch(list, 5) + " " + java.util.Collections.binarySearch(list, 6));
        java.util.Collections.reverse(list);
        System.out.println("reversed " + list + " max " + java.util.Collections.max(list) + " min " + java.util.Collections.min(list)
                           + " freq " + java.util.Collections.frequency(list, 1));
        java.util.Collections.shuffle(list, new Random(12345));
        System.out.println("shuffled " + list);
        java.util.Collections.sort(list, java.util.Collections.<Integer>reverseOrder());
        System.out.println("reverse order " + list);
        Object[] asArray = list.toArray();
        Integer[] typed = list.toArray(new Integer[0]);
        System.out.println("toArray " + asArray.length + " " + typed.getClass().getName() + " " + Arrays.toString(typed));

        LinkedList<String> ll = new LinkedList<String>(Arrays.asList("b", "c", "d"));
        ll.addFirst("a");
        ll.addLast("e");
        ll.add(2, "bb");
        ll.removeFirstOccurrence("x");
        System.out.println("linked " + ll + " first " + ll.getFirst() + " last " + ll.getLast() + " poll " + ll.pollFirst() + " pop " + ll.pop()
                           + " " + ll + " peekLast " + ll.peekLast());
        ListIterator<String> li = ll.listIterator();
        while (li.hasNext()) {
            String s = li.next();
            if (s.equals("c")) li.set("C");
            if (s.equals("d")) li.add("d2");
        }
        System.out.println("listIterator " + ll + " back " + li.previous());

        HashMap<String, Integer> hm = new HashMap<String, Integer>();
        String[] words = "the quick brown fox jumps over the lazy dog and the quick cat sleeps while the dog barks".split(" ");
        for (String w : words) hm.put(w, hm.getOrDefault(w, 0) + 1);
        System.out.println("hashmap " + hm);
        System.out.println("keys " + hm.keySet() + " values " + hm.values());
        hm.remove("the");
        hm.putIfAbsent("fox", 100);
        hm.putIfAbsent("new", 1);
        System.out.println("after " + hm + " size " + hm.size() + " get " + hm.get("quick") + " " + hm.get("missing") + " "
                           + hm.containsKey("dog") + hm.containsValue(2));
        Iterator<Map.Entry<String, Integer>> ei = hm.entrySet().iterator();
        while (ei.hasNext()) {
            Map.Entry<String, Integer> e = ei.next();
            if (e.getValue() == 1) ei.remove();
            else e.setValue(e.getValue() * 10);
        }
        System.out.println("entries " + hm);
        HashMap<Integer, String> im = new HashMap<Integer, String>();
        for (int i = 0; i < 100; i++) im.put((i * 37) % 1000 - 500, "v" + i);
        StringBuilder order = new StringBuilder();
        for (Integer k : im.keySet()) order.append(k).append(',');
        System.out.println("int keys " + order);
        HashMap<Object, Object> nulls = new HashMap<Object, Object>();
        nulls.put(null, "nullkey");
        nulls.put("k", null);
        System.out.println("nulls " + nulls + " " + nulls.get(null) + " " + nulls.containsKey("k") + " " + nulls.get("k"));

        LinkedHashMap<String, Integer> lhm = new LinkedHashMap<String, Integer>();
        for (String w : words) lhm.put(w, w.length());
        System.out.println("linked map " + lhm);
        LinkedHashMap<Integer, Integer> lru = new LinkedHashMap<Integer, Integer>(16, 0.75f, true) {
            protected boolean removeEldestEntry(Map.Entry<Integer, Integer> e) { return size() > 3; }
        };
        for (int i = 0; i < 5; i++) {
            lru.put(i, i * i);
            lru.get(i - 1);
        }
        System.out.println("lru " + lru);

        HashSet<String> hs = new HashSet<String>(Arrays.asList(words));
        System.out.println("hashset " + hs + " " + hs.size() + " " + hs.contains("fox") + " " + hs.remove("fox") + " " + hs.remove("fox"));
        LinkedHashSet<Character> lhs = new LinkedHashSet<Character>();
        for (char c : "mississippi".toCharArray()) lhs.add(c);
        System.out.println("linked set " + lhs);
        TreeMap<String, Integer> tm = new TreeMap<String, Integer>(hm);
        for (String w : words) tm.put(w, tm.containsKey(w) ? tm.get(w) + 1 : 1);
        System.out.println("treemap " + tm + " first " + tm.firstKey() + " last " + tm.lastKey() + " floor " + tm.floorKey("m")
                           + " ceiling " + tm.ceilingKey("m") + " higher " + tm.higherKey("the") + " lower " + tm.lowerKey("a"));
        TreeSet<Integer> ts = new TreeSet<Integer>(java.util.Collections.<Integer>reverseOrder());
        for (int i = 0; i < 10; i++) ts.add((i * 13) % 7);
        System.out.println("treeset " + ts + " first " + ts.first() + " pollLast " + ts.pollLast() + " " + ts);

        ArrayDeque<Integer> dq = new ArrayDeque<Integer>();
        for (int i = 0; i < 40; i++) {
            if (i % 3 == 0) dq.addFirst(i);
            else dq.addLast(i);
            if (i % 5 == 0) dq.pollFirst();
        }
        System.out.println("deque " + dq + " " + dq.size() + " " + dq.peekFirst() + " " + dq.peekLast());
        Stack<String> st = new Stack<String>();
        st.push("a");
        st.push("b");
        st.push("c");
        System.out.println("stack " + st.pop() + st.peek() + st.size() + st.search("a") + st.empty());
        try {
            new Stack<String>().pop();
        } catch (EmptyStackException e) {
            System.out.println("empty stack");
        }

        List<String> fixed = Arrays.asList("x", "y", "z");
        fixed.set(1, "Y");
        try {
            fixed.add("w");
        } catch (UnsupportedOperationException e) {
            System.out.println("asList is fixed size " + fixed);
        }
        List<Integer> ro = java.util.Collections.unmodifiableList(new ArrayList<Integer>(Arrays.asList(3, 1, 2)));
        try {
            ro.add(4);
        } catch (UnsupportedOperationException e) {
            System.out.println("unmodifiable " + ro + " " + java.util.Collections.emptyList() + " " + java.util.Collections.singletonList(7)
                               + " " + java.util.Collections.nCopies(3, "ab") + " " + java.util.Collections.emptyMap());
        }
        Iterator<String> plain = new Iterator<String>() {
            int n = 2;

            public boolean hasNext() { return n > 0; }

            public String next() { return "n" + n--; }
        };
        plain.next();
        try {
            plain.remove();
        } catch (UnsupportedOperationException e) {
            System.out.println("default remove: " + e.getMessage());
        }

        int[] nums = { 5, -3, 9, 0, 9, 2, -8, 7 };
        int[] sortedNums = nums.clone();
        Arrays.sort(sortedNums);
        double[] ds = { 3.5, -0.0, Double.NaN, 0.0, -1e300, Double.NEGATIVE_INFINITY, 2.0 };
        Arrays.sort(ds);
        String[] ss = { "pear", "Apple", "fig", "banana", "apple" };
        Arrays.sort(ss);
        String[] byLength = { "pear", "Apple", "fig", "banana", "apple", "kiwi" };
        Arrays.sort(byLength, new Comparator<String>() {
            public int compare(String a, String b) { return a.length() - b.length(); }
        });
        System.out.println("arrays " + Arrays.toString(sortedNums) + " " + Arrays.toString(ds) + " " + Arrays.toString(ss) + " "
                           + Arrays.toString(byLength) + " bs " + Arrays.binarySearch(sortedNums, 7) + " " + Arrays.binarySearch(sortedNums, 1));
        int[] filled = new int[6];
        Arrays.fill(filled, 1, 4, 7);
        System.out.println("fill " + Arrays.toString(filled) + " copyOf " + Arrays.toString(Arrays.copyOf(nums, 10)) + " "
                           + Arrays.toString(Arrays.copyOfRange(nums, 2, 5)) + " " + Arrays.toString(Arrays.copyOf(ss, 2))
                           + " eq " + Arrays.equals(nums, nums.clone()) + " hash " + Arrays.hashCode(nums) + " " + Arrays.hashCode(ss)
                           + " deep " + Arrays.deepToString(new Object[] { 1, new int[] { 2, 3 }, new String[] { "s" }, null })
                           + " " + Arrays.deepEquals(new int[][] { { 1 } }, new int[][] { { 1 } }));
    }
}
