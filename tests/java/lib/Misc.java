// Smaller library pieces: Objects, StringJoiner, wrapper hash codes and comparisons, system
// properties with fixed values, class objects of primitives and arrays, Runtime figures, time.
import java.util.Objects;
import java.util.StringJoiner;

public class Misc {
    public static void main(String[] args) throws Exception {
        System.out.println("objects " + Objects.equals(null, null) + Objects.equals("a", null) + Objects.equals("a", "a") + " "
                           + Objects.hashCode(null) + " " + Objects.hash(1, "a", null) + " " + Objects.toString(null) + " "
                           + Objects.toString(null, "dflt") + " " + Objects.isNull(null) + Objects.nonNull(1) + " "
                           + Objects.requireNonNullElse(null, "else"));
        try {
            Objects.requireNonNull(null, "must not be null");
        } catch (NullPointerException e) {
            System.out.println("requireNonNull " + e.getMessage());
        }
        try {
            Objects.checkIndex(5, 3);
        } catch (IndexOutOfBoundsException e) {
            System.out.println("checkIndex " + e.getMessage());
        }
        StringJoiner sj = new StringJoiner(", ", "{", "}");
        sj.setEmptyValue("EMPTY");
        System.out.println("joiner " + sj + " " + sj.add("a").add("b").add("c") + " " + sj.length());
        System.out.println("hashes " + Integer.valueOf(-5).hashCode() + " " + Long.valueOf(-5L).hashCode() + " " + Double.valueOf(1.5).hashCode()
                           + " " + Float.valueOf(1.5f).hashCode() + " " + Boolean.TRUE.hashCode() + " " + Character.valueOf('x').hashCode()
                           + " " + Short.valueOf((short) -2).hashCode() + " " + Byte.valueOf((byte) 3).hashCode() + " " + "hello".hashCode()
                           + " " + Double.valueOf(-0.0).equals(0.0) + " " + Double.valueOf(Double.NaN).equals(Double.NaN) + " "
                           + Integer.valueOf(3).compareTo(7) + " " + Boolean.compare(true, false) + " " + Character.compare('b', 'a'));
        System.out.println("properties [" + System.getProperty("line.separator") + "] " + System.getProperty("file.separator") + " "
                           + System.getProperty("path.separator") + " " + System.getProperty("no.such.property") + " "
                           + System.getProperty("no.such.property", "fallback") + " [" + System.lineSeparator() + "]");
        System.setProperty("misc.test", "set");
        System.out.println("setProperty " + System.getProperty("misc.test"));
        try {
            System.getProperty("");
        } catch (IllegalArgumentException e) {
            System.out.println("empty key: " + e.getMessage());
        }
        Class<?>[] cs = { int.class, long.class, boolean.class, void.class, double[].class, String[][].class, Integer.class, Runnable.class,
                          Integer.TYPE, Void.TYPE };
        for (Class<?> c : cs)
            System.out.println("class " + c + " " + c.getName() + " " + c.isPrimitive() + c.isArray() + c.isInterface() + " "
                               + (c.getSuperclass() == null ? "-" : c.getSuperclass().getName()) + " " + c.getSimpleName());
        Runtime rt = Runtime.getRuntime();
        System.out.println("runtime " + (rt.availableProcessors() > 0) + " " + (rt.maxMemory() >= rt.totalMemory()) + " "
                           + (rt.totalMemory() >= rt.freeMemory()) + " " + (rt.freeMemory() >= 0));
        rt.gc();
        System.gc();
        long t0 = System.currentTimeMillis(), n0 = System.nanoTime();
        Thread.sleep(5);
        long t1 = System.currentTimeMillis(), n1 = System.nanoTime();
        System.out.println("time " + (t0 > 1000000000000L) + " " + (t1 >= t0) + " " + (n1 - n0 >= 4000000));
        Object o = new Object();
        System.out.println("identity " + (System.identityHashCode(o) == o.hashCode()) + " " + System.identityHashCode(null)
                           + " " + (System.identityHashCode("a") == System.identityHashCode("a")));
        StringBuilder sb = new StringBuilder();
        java.io.ByteArrayOutputStream bos = new java.io.ByteArrayOutputStream();
        java.io.PrintStream ps = new java.io.PrintStream(bos, true);
        ps.print(1);
        ps.print('c');
        ps.println(2.5);
        ps.println((Object) null);
        ps.print(new char[] { 'h', 'i' });
        ps.println();
        ps.append("app").append('!');
        ps.flush();
        System.out.println("printstream [" + bos.toString().replace("\n", "|") + "] " + bos.size() + " " + ps.checkError());
        System.out.write('w');
        System.out.write(new byte[] { 'x', 'y', '\n' }, 0, 3);
        System.out.flush();
        java.io.BufferedReader br = new java.io.BufferedReader(new java.io.InputStreamReader(
            new java.io.ByteArrayInputStream("line one\nline two\r\nlast".getBytes("UTF-8"))));
        for (String line; (line = br.readLine()) != null; ) sb.append('<').append(line).append('>');
        System.out.println("reader " + sb);
        // reference objects (the referent stays while something else holds it)
        String referent = new String("kept");
        java.lang.ref.ReferenceQueue<String> q = new java.lang.ref.ReferenceQueue<String>();
        java.lang.ref.WeakReference<String> weak = new java.lang.ref.WeakReference<String>(referent, q);
        java.lang.ref.SoftReference<String> soft = new java.lang.ref.SoftReference<String>(referent);
        java.lang.ref.PhantomReference<String> phantom = new java.lang.ref.PhantomReference<String>(referent, q);
        System.out.println("references " + weak.get() + " " + soft.get() + " " + phantom.get() + " " + (q.poll() == null) + " " + weak.isEnqueued());
        weak.clear();
        System.out.println("cleared " + weak.get() + " enqueue " + weak.enqueue() + " " + weak.isEnqueued() + " " + (q.poll() == weak)
                           + " " + (q.poll() == null) + " " + referent);
        java.util.Vector<String> v = new java.util.Vector<String>(java.util.Arrays.asList("e1", "e2"));
        StringBuilder en = new StringBuilder();
        for (java.util.Enumeration<String> e = v.elements(); e.hasMoreElements(); ) en.append(e.nextElement());
        System.out.println("enumeration " + en);
    }
}
