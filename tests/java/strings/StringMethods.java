// String methods over a table of strings: comparison, search, substrings, case, trimming,
// replacement, splitting, joining, conversion to and from arrays, and their exceptions.
import java.util.Arrays;

public class StringMethods {
    public static void main(String[] args) throws Exception {
        String[] t = { "", "a", "abc", "ABC", "Hello, World", "  padded\t ", "aaa", "abcabcabc", "mississippi",
                       "A man, a plan", "x,y,,z,,", "\u00e9t\u00e9", "tab\tnew\nline", "123", "-0042" };
        for (int i = 0; i < t.length; i++) {
            String s = t[i];
            StringBuilder sb = new StringBuilder();
            sb.append('[').append(esc(s)).append("] len=").append(s.length()).append(" empty=").append(s.isEmpty())
              .append(" hash=").append(s.hashCode()).append(" upper=").append(esc(s.toUpperCase()))
              .append(" lower=").append(esc(s.toLowerCase())).append(" trim=").append(esc(s.trim()))
              .append(" strip=").append(esc(s.strip())).append(" blank=").append(s.isBlank())
              .append(" idx(a)=").append(s.indexOf('a')).append(" last(a)=").append(s.lastIndexOf('a'))
              .append(" idx(bc)=").append(s.indexOf("bc")).append(" idx(bc,3)=").append(s.indexOf("bc", 3))
              .append(" last(bc)=").append(s.lastIndexOf("bc")).append(" idx()=").append(s.indexOf(""))
              .append(" ss=").append(s.indexOf("ss", -5)).append(" rep=").append(esc(s.replace('a', 'o')))
              .append(" rep2=").append(esc(s.replace("bc", "XY"))).append(" cat=").append(esc(s.concat("!")))
              .append(" contains=").append(s.contains("is")).append(" starts=").append(s.startsWith("ab"))
              .append(" ends=").append(s.endsWith("c")).append(" starts@1=").append(s.startsWith("bc", 1));
            if (s.length() >= 2) sb.append(" sub=").append(esc(s.substring(1))).append(" sub2=").append(esc(s.substring(1, s.length() - 1)));
            System.out.println(sb);
            StringBuilder cmp = new StringBuilder("  cmp");
            for (int j = 0; j < t.length; j++) {
                String u = t[j];
                cmp.append(' ').append(Integer.signum(s.compareTo(u))).append(s.equals(u) ? "=" : "")
                   .append(s.equalsIgnoreCase(u) ? "i" : "").append(Integer.signum(s.compareToIgnoreCase(u)));
            }
            System.out.println(cmp);
        }
        System.out.println("region " + "Hello".regionMatches(1, "yellow", 1, 4) + " " + "Hello".regionMatches(true, 0, "hELLO", 0, 5)
                           + " " + "abc".regionMatches(-1, "abc", 0, 1) + " " + "abc".regionMatches(0, "abc", 0, 4));
        System.out.println("chars " + Arrays.toString("hello".toCharArray()) + " " + new String(new char[] { 'x', 'y', 'z' }, 1, 2)
                           + " " + String.valueOf(new char[] { 'q' }) + " " + String.copyValueOf("abcdef".toCharArray(), 2, 3));
        char[] dst = new char[8];
        Arrays.fill(dst, '.');
        "abcdef".getChars(1, 4, dst, 2);
        System.out.println("getChars " + new String(dst));
        byte[] bytes = "A\u00e9\u20ac".getBytes("UTF-8");
        System.out.println("utf8 " + Arrays.toString(bytes) + " " + new String(bytes, "UTF-8").length() + " "
                           + Arrays.toString("A\u00e9".getBytes("ISO-8859-1")) + " " + Arrays.toString("A\u00e9".getBytes("US-ASCII")));
        System.out.println("join " + String.join("-", "a", "b", "c") + " " + String.join(", ", Arrays.asList("x", "y")) + " " + "ab".repeat(3)
                           + " [" + "x".repeat(0) + "]");
        System.out.println("valueOf " + String.valueOf(true) + String.valueOf('c') + String.valueOf(12) + String.valueOf(-7L)
                           + String.valueOf(1.5f) + String.valueOf(2.25) + String.valueOf((Object) null));
        String[] splits = { "a,b,c", "a,,b,", ",a", "", "abc", ",,," };
        for (int i = 0; i < splits.length; i++)
            System.out.println("split [" + splits[i] + "] " + Arrays.toString(splits[i].split(",")) + " " + splits[i].split(",").length
                               + " " + Arrays.toString(splits[i].split(",", -1)) + " " + Arrays.toString(splits[i].split(",", 2)));
        System.out.println("regex " + Arrays.toString("a1b22c333".split("\\d+")) + " " + Arrays.toString(" x  y z ".trim().split("\\s+"))
                           + " " + "2021-03-04".matches("\\d{4}-\\d\\d-\\d\\d") + " " + "abc".matches("a.c|x") + " "
                           + "foo bar baz".replaceAll("(\\w+) (\\w+)", "$2 $1") + " " + "aaa".replaceFirst("a", "b")
                           + " " + "a.b.c".replaceAll("\\.", "/") + " " + "x1y2".replaceAll("[0-9]", ""));
        System.out.println("intern " + (new String("lit").intern() == "lit") + " " + (new String("lit") == "lit") + " "
                           + ("li" + "t" == "lit") + " " + ("lit".substring(0) == "lit"));
        String codepoints = new String(new int[] { 0x41, 0x1F600, 0x42 }, 0, 3);
        System.out.println("codepoints " + codepoints.length() + " " + codepoints.codePointAt(1) + " " + codepoints.codePointCount(0, codepoints.length())
                           + " " + codepoints.indexOf(0x1F600) + " " + (int) codepoints.charAt(2));
        String[] bad = { "charAt 5", "charAt -1", "substring 4", "substring -1", "substring 2 1", "substring 0 9", "new String", "valueOf" };
        for (int i = 0; i < bad.length; i++) {
            try {
                switch (i) {
                    case 0: "abc".charAt(5); break;
                    case 1: "abc".charAt(-1); break;
                    case 2: "abc".substring(4); break;
                    case 3: "abc".substring(-1); break;
                    case 4: "abc".substring(2, 1); break;
                    case 5: "abc".substring(0, 9); break;
                    case 6: new String(new char[3], 2, 5); break;
                    default: String.valueOf(new char[2], -1, 1);
                }
                System.out.println(bad[i] + " ok");
            } catch (StringIndexOutOfBoundsException e) {
                System.out.println(bad[i] + " " + e);
            } catch (IndexOutOfBoundsException e) {
                System.out.println(bad[i] + " IOOBE");
            }
        }
    }

    /** Non-ASCII and control characters as \\uXXXX so that the output is plain ASCII. */
    static String esc(String s) {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            if (c >= 32 && c < 127) sb.append(c);
            else {
                String h = Integer.toHexString(c);
                sb.append("\\u");
                for (int k = h.length(); k < 4; k++) sb.append('0');
                sb.append(h);
            }
        }
        return sb.toString();
    }
}
