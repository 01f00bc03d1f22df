// String-building chains written with StringBuffer, for the prescan's recognition: each method is
// one shape that is recognised (and by which constructor) or not.
public class Chains {
    static String si(int i) { return new StringBuffer("n=").append(i).toString(); }
    static String siValueOf(Object o, int i) {
        return new StringBuffer(String.valueOf(o)).append(i).toString();
    }
    static String siValueOfLong(long l, int i) {
        return new StringBuffer(String.valueOf(l)).append(i).toString();
    }
    static String siValueOfChars(char[] c, int i) {
        return new StringBuffer(String.valueOf(c)).append(i).toString();
    }
    static String sc(char c) { return new StringBuffer("c=").append(c).toString(); }
    static String ss(String a, String b) { return new StringBuffer().append(a).append(b).toString(); }
    static String sss(String a, String b, String c) {
        return new StringBuffer().append(a).append(b).append(c).toString();
    }
    static String ctorAndTwo(String b, String c) {
        return new StringBuffer("a").append(b).append(c).toString();
    }
    static String four(String a, String b, String c, String d) {
        return new StringBuffer().append(a).append(b).append(c).append(d).toString();
    }
    static String gap(String a, String b) {
        StringBuffer sb = new StringBuffer().append(a).append(b);
        return sb.toString();
    }
    static String longPart(long l) { return new StringBuffer("l=").append(l).toString(); }
    static String fromLocal(String a, String b) {
        StringBuffer sb = new StringBuffer();
        return sb.append(a).append(b).toString();
    }
    static String nullableCtor(String s, int i) { return new StringBuffer(s).append(i).toString(); }
    static String intFirst(int i, String s) { return new StringBuffer().append(i).append(s).toString(); }
    static String one(String a) { return new StringBuffer().append(a).toString(); }
    static String twoChains(String a, int i, char c) {
        String x = new StringBuffer().append(a).append(a).toString();
        return new StringBuffer(x).append(i).toString() + new StringBuffer("-").append(c).toString();
    }
    static String builder(String a, String b) { return new StringBuilder().append(a).append(b).toString(); }
}
