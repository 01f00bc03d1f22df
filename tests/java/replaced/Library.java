import java.util.Random;

// Tables of calls of Integer.equals, String.equals, indexOf and compareTo, StringBuffer.append,
// Random.next and Class.newInstance, with their edge cases; the call* methods are the callers.
public class Library {
    static final String BASE = "xxabcabcdabcdeXabc\u8000\uffffabcdefgh";

    static String[] strings() {
        return new String[] {
            "", "a", "b", "ab", "abc", "abd", "abcd", "abcdX", "abcdY", "abXdefgh", "abYdefgh",
            "aab", "abcabcd", "\u8000\uffff", "\u8000\ufffe", "\uffff", "hello world",
            "0123456789abcdefg", "0123456789abcdefh", BASE.substring(2, 5), BASE.substring(5, 9),
            BASE.substring(3, 12), BASE.substring(15, 18), BASE.substring(18, 20),
            BASE.substring(2, 19), BASE.substring(19, 28), new String(new char[] {'a', 'b', 'c'}),
        };
    }

    static boolean callEquals(String a, Object b) { return a.equals(b); }
    static int callIndexOf(String a, String b) { return a.indexOf(b); }
    static int callIndexOfFrom(String a, String b, int from) { return a.indexOf(b, from); }
    static int callCompareTo(String a, String b) { return a.compareTo(b); }
    static long callCompareToLong(String a, String b) { return a.compareTo(b); }
    static long callIndexOfLong(String a, String b) { return a.indexOf(b); }
    static boolean callIntegerEquals(Integer a, Object b) { return a.equals(b); }
    static StringBuffer callAppend(StringBuffer sb, String s) { return sb.append(s); }
    static long callNextLong(Random r) { return r.nextLong(); }
    static long callNextIntLong(Random r) { return (long) r.nextInt(); }
    static int callNext(Bits r, int bits) { return r.bits(bits); }
    static Object callNewInstance(Class<?> c) throws Exception { return c.newInstance(); }

    static class Bits extends Random {
        Bits(long seed) { super(seed); }
        int bits(int n) { return next(n); }
    }

    static void strings(StringBuilder out) {
        String[] s = strings();
        int[] froms = {-5, -1, 0, 1, 2, 3, 7, 10, Integer.MIN_VALUE, Integer.MAX_VALUE};
        for (int i = 0; i < s.length; i++) {
            out.setLength(0);
            out.append(i).append(':');
            for (int j = 0; j < s.length; j++) {
                out.append(callEquals(s[i], s[j]) ? 'T' : 'F');
                out.append(callIndexOf(s[i], s[j])).append(',');
                out.append(callCompareTo(s[i], s[j])).append(',');
                out.append(callCompareToLong(s[i], s[j]) + callIndexOfLong(s[i], s[j])).append(' ');
                for (int f : froms) out.append(callIndexOfFrom(s[i], s[j], f)).append('/');
            }
            out.append(callEquals(s[i], null)).append(callEquals(s[i], new Object()))
               .append(callEquals(s[i], new char[] {'a'})).append(callEquals(s[i], new StringBuffer(s[i])));
            System.out.println(out);
        }
        String t = "abc";
        System.out.println(callCompareTo(t, t) + " " + callIndexOfFrom("abc", "", 10) + " "
                + callIndexOfFrom("abc", "a", 10) + " " + callIndexOfFrom("abc", "c", -5) + " "
                + callIndexOfFrom("", "", -1) + " " + callIndexOf("abcabcabcdefg", "abcdefg"));
        try { callIndexOf(t, null); } catch (NullPointerException e) { System.out.println("indexOf(null): " + e.getClass().getName()); }
        try { callIndexOfFrom(t, null, 2); } catch (NullPointerException e) { System.out.println("indexOf(null, 2): " + e.getClass().getName()); }
        try { callCompareTo(t, null); } catch (NullPointerException e) { System.out.println("compareTo(null): " + e.getClass().getName()); }
    }

    static void integers() {
        Integer a = new Integer(7);
        Object[] others = {new Integer(7), new Integer(-7), Integer.valueOf(7), new Long(7), new int[] {7},
                           null, "7", new Integer(Integer.MIN_VALUE)};
        StringBuilder out = new StringBuilder("Integer.equals:");
        for (Object o : others) out.append(' ').append(callIntegerEquals(a, o));
        out.append(' ').append(callIntegerEquals(new Integer(Integer.MIN_VALUE), new Integer(Integer.MIN_VALUE)));
        System.out.println(out);
    }

    static void randoms() {
        long[] seeds = {0, 1, 42, -1, 123456789L, Long.MIN_VALUE, 0x5DEECE66DL, 31337};
        for (long seed : seeds) {
            Random r = new Random(seed);
            long sum = 0;
            for (int i = 0; i < 50; i++) sum = sum * 31 + callNextLong(r);
            for (int i = 0; i < 50; i++) sum = sum * 31 + callNextIntLong(r);
            Bits b = new Bits(seed);
            StringBuilder out = new StringBuilder();
            for (int bits = 1; bits <= 32; bits++) out.append(callNext(b, bits)).append(' ');
            System.out.println("Random(" + seed + "): " + sum + " " + r.nextInt(1000) + " " + r.nextDouble()
                    + " " + r.nextBoolean() + " | " + out);
        }
    }

    // A buffer that outlives collections: its expansions store a new array into an old object.
    static StringBuffer kept = new StringBuffer();

    static void buffers() {
        String[] parts = {"", "a", "ab", "abc", "abcd", "abcde", "abcdef", "abcdefg", "abcdefgh", "abcdefghi", null,
                          "0123456789012345678901234567890123456789", "\u8000\uffff\u0001", BASE.substring(3, 10)};
        for (int k = 0; k < 4; k++) {
            StringBuffer sb = new StringBuffer();
            for (int i = 0; i < k; i++) sb.append('.');
            StringBuilder out = new StringBuilder();
            for (String p : parts) {
                StringBuffer r = callAppend(sb, p);
                out.append(r == sb).append(sb.length()).append('/').append(sb.capacity()).append(' ');
            }
            System.out.println("append " + k + ": " + out + sb);
        }
        StringBuffer n = new StringBuffer();
        callAppend(n, null);
        System.out.println("null: " + n + " " + n.length() + " " + n.capacity());
        StringBuffer full = new StringBuffer("0123456789abcdef".substring(0, 0));
        callAppend(full, "0123456789abcdef");
        callAppend(full, "x");
        System.out.println("16+1: " + full.capacity() + " " + full);
        StringBuffer forty = new StringBuffer();
        callAppend(forty, "0123456789012345678901234567890123456789");
        System.out.println("0+40: " + forty.capacity() + " " + forty);
        StringBuffer shared = new StringBuffer("abc");
        String before = shared.toString();
        callAppend(shared, "0123456789012345678901234567890123456789");
        shared.setCharAt(0, 'X');
        System.out.println("shared: " + before + " " + shared);
        for (int i = 0; i < 3; i++) {
            System.gc();
            callAppend(kept, "0123456789012345678901234567890123456789".substring(i));
            System.gc();
        }
        System.out.println("kept: " + kept.length() + " " + kept.capacity());
        threads();
    }

    // Two threads append to one buffer: each append is whole (the monitor is held while it copies).
    static void threads() {
        final StringBuffer both = new StringBuffer();
        Thread[] t = new Thread[2];
        for (int k = 0; k < 2; k++) {
            final String part = k == 0 ? "abcdefgh" : "ABCDEFGH";
            t[k] = new Thread() {
                public void run() {
                    for (int i = 0; i < 1000; i++) callAppend(both, part);
                }
            };
        }
        for (Thread x : t) x.start();
        try {
            for (Thread x : t) x.join();
        } catch (InterruptedException e) {
            throw new RuntimeException(e);
        }
        int lower = 0, upper = 0, torn = 0;
        for (int i = 0; i < both.length(); i += 8) {
            String chunk = both.substring(i, i + 8);
            if (chunk.equals("abcdefgh")) lower++;
            else if (chunk.equals("ABCDEFGH")) upper++;
            else torn++;
        }
        System.out.println("two threads: " + both.length() + " " + lower + " " + upper + " " + torn);
    }

    public static class Plain { public Plain() { count++; } static int count; }
    public static abstract class Abstract { public Abstract() { } }
    public interface Face { }
    public static class NoDefault { public NoDefault(int x) { } }
    public static class ThrowsChecked { public ThrowsChecked() throws Exception { throw new Exception("checked"); } }
    public static class ThrowsUnchecked { public ThrowsUnchecked() { throw new IllegalStateException("unchecked"); } }
    public static class BadInit { static int x = 1 / zero(); static int zero() { return 0; } }

    static void instances() {
        Class<?>[] classes = {Plain.class, Abstract.class, Face.class, NoDefault.class, ThrowsChecked.class,
                              ThrowsUnchecked.class, BadInit.class, BadInit.class, int[].class, StringBuffer.class};
        for (Class<?> c : classes) {
            try {
                Object o = callNewInstance(c);
                System.out.println("newInstance " + c.getName() + ": " + o.getClass().getName());
            } catch (Throwable t) {
                System.out.println("newInstance " + c.getName() + ": " + t.getClass().getName());
            }
        }
        System.out.println("constructed " + Plain.count);
    }

    public static void main(String[] args) {
        for (int round = 0; round < 3; round++) {
            strings(new StringBuilder());
            integers();
            randoms();
            buffers();
            instances();
        }
    }
}
