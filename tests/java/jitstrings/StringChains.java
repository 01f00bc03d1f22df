// Explicit StringBuffer chains (javac compiles + into StringBuilder chains, so these are written
// out): a constant or String.valueOf first part, int, negative int and char second parts, three
// strings, null parts in the first and in later positions, and chains the compiler leaves alone
// (a nullable constructor argument, String.valueOf(Object) of an object whose toString() is null,
// four parts, a long part).
public class StringChains {
    static final Object NULL_TEXT = new Object() {
        public String toString() { return null; }
    };
    static String chainInt(int i) { return new StringBuffer("i=").append(i).toString(); }
    static String chainChar(char c) { return new StringBuffer("c=").append(c).toString(); }
    static String chainTwo(String a, String b) { return new StringBuffer().append(a).append(b).toString(); }
    static String chainThree(String a, String b, String c) {
        return new StringBuffer().append(a).append(b).append(c).toString();
    }
    static String chainValueOf(Object o, int i) {
        return new StringBuffer(String.valueOf(o)).append(i).toString();
    }
    // The JVM throws NullPointerException in StringBuffer's constructor when toString() is null.
    static String chainValueOfObject(Object o, int i) {
        try {
            return new StringBuffer(String.valueOf(o)).append(i).toString();
        } catch (NullPointerException e) {
            return "NPE";
        }
    }
    static String chainValueOfLong(long l, int i) {
        return new StringBuffer(String.valueOf(l)).append(i).toString();
    }
    static String chainValueOfChars(char[] c, char d) {
        return new StringBuffer(String.valueOf(c)).append(d).toString();
    }
    static String chainCtorTwo(String b, String c) {
        return new StringBuffer("<").append(b).append(c).toString();
    }
    static String chainNullable(String s) {
        try {
            return new StringBuffer(s).append(1).toString();
        } catch (NullPointerException e) {
            return "NPE";
        }
    }
    static String chainFour(String a, String b, String c, String d) {
        return new StringBuffer().append(a).append(b).append(c).append(d).toString();
    }
    static String chainLong(long l) { return new StringBuffer("l=").append(l).toString(); }

    public static void main(String[] args) {
        int[] ints = {0, 7, -1, -42, Integer.MIN_VALUE, Integer.MAX_VALUE, 1000000};
        for (int i : ints) System.out.println(chainInt(i));
        char[] chars = {'a', 'Z', ' ', '\u00e9', '\u4e2d'};
        for (char c : chars) System.out.println(chainChar(c));
        String[] parts = {"x", "", null, "long part of text"};
        for (String a : parts)
            for (String b : parts) {
                System.out.println(chainTwo(a, b));
                System.out.println(chainCtorTwo(a, b));
                for (String c : parts) System.out.println(chainThree(a, b, c));
            }
        System.out.println(chainValueOf(null, -5));
        System.out.println(chainValueOf(Integer.valueOf(12), 3));
        System.out.println(chainValueOfObject(NULL_TEXT, 0));
        System.out.println(chainValueOfObject(null, 1));
        System.out.println(chainValueOfObject("text", 2));
        System.out.println(chainValueOfLong(Long.MIN_VALUE, -3));
        System.out.println(chainValueOfChars(new char[] {'a', 'b'}, 'c'));
        System.out.println(chainNullable(null));
        System.out.println(chainNullable("ok"));
        System.out.println(chainFour("a", null, "c", "d"));
        System.out.println(chainLong(-1234567890123L));
        // Many calls, past the compile threshold of the default mode.
        int sum = 0;
        for (int k = 0; k < 2000; k++) sum += chainInt(k).length() + chainTwo("p", null).length();
        System.out.println(sum);
    }
}
