// StringBuilder and StringBuffer: appends of every type, insert, delete, replace, reverse
// (with surrogate pairs), setLength, setCharAt, capacity growth, indexOf, and their exceptions.
public class Builders {
    public static void main(String[] args) {
        StringBuilder sb = new StringBuilder();
        sb.append("str").append(1).append(-2L).append(3.5f).append(4.25).append('c').append(true).append((Object) null)
          .append((String) null).append(new char[] { 'x', 'y' }).append(new char[] { 'p', 'q', 'r' }, 1, 2)
          .append((CharSequence) "seq").append("0123456789", 2, 5).append(Integer.MIN_VALUE).append(Long.MIN_VALUE)
          .appendCodePoint(0x41).append(new StringBuffer("buf"));
        System.out.println(sb + " " + sb.length());
        sb.insert(0, "<").insert(sb.length(), '>').insert(3, 99).insert(1, 2.5).insert(2, false).insert(0, new char[] { '#' });
        System.out.println(sb);
        sb.delete(0, 4).deleteCharAt(0).replace(0, 3, "REPLACED").replace(5, 5, "++");
        System.out.println(sb);
        System.out.println("indexOf " + sb.indexOf("null") + " " + sb.lastIndexOf("null") + " " + sb.indexOf("null", 20) + " " + sb.charAt(3)
                           + " " + sb.substring(2, 6) + " " + sb.subSequence(1, 3));
        sb.setCharAt(0, 'r');
        sb.setLength(10);
        System.out.println("setLength " + sb + " " + sb.length());
        sb.setLength(12);
        System.out.println("grown " + sb.length() + " " + (int) sb.charAt(11));
        sb.reverse();
        System.out.println("reverse " + sb.toString().replace('\0', '_'));
        StringBuilder sur = new StringBuilder("a").appendCodePoint(0x1F600).append("b").appendCodePoint(0x10400);
        sur.reverse();
        System.out.println("surrogates " + sur.length() + " " + sur.codePointAt(0) + " " + (int) sur.charAt(2) + " " + sur.codePointAt(3) + " " + (int) sur.charAt(5));

        // capacity grows to (old + 1) * 2, or to what is needed when that is more
        StringBuffer buf = new StringBuffer();
        StringBuilder caps = new StringBuilder("capacity " + buf.capacity());
        for (int i = 0; i < 40; i++) {
            buf.append('x');
            caps.append(' ').append(buf.capacity());
        }
        buf.append("a much longer string that needs more room than doubling gives, surely, because it is long");
        caps.append(' ').append(buf.capacity());
        System.out.println(caps);
        StringBuffer b2 = new StringBuffer(3);
        b2.append("0123456789012345678901234567890123456789");
        System.out.println("need " + b2.capacity() + " " + new StringBuffer("abc").capacity() + " " + new StringBuilder(0).capacity());
        b2.ensureCapacity(200);
        System.out.println("ensure " + b2.capacity());
        b2.trimToSize();
        System.out.println("trim " + b2.capacity());

        // StringBuffer shares the operations
        StringBuffer sf = new StringBuffer("hello");
        sf.append(' ').append(42).insert(0, "[").append(']').reverse().reverse().replace(1, 6, "HELLO").deleteCharAt(0);
        String snapshot = sf.toString();
        sf.setCharAt(0, 'J');
        sf.setLength(3);
        sf.append("xyz");
        System.out.println("buffer " + sf + " " + snapshot + " " + new String(sf) + " " + "JELxyz".contentEquals(sf));

        String[] bad = { "charAt", "setCharAt", "deleteCharAt", "delete", "insert", "substring", "setLength", "replace", "new -1" };
        for (int i = 0; i < bad.length; i++) {
            StringBuilder e = new StringBuilder("abc");
            try {
                switch (i) {
                    case 0: e.charAt(3); break;
                    case 1: e.setCharAt(-1, 'x'); break;
                    case 2: e.deleteCharAt(5); break;
                    case 3: e.delete(2, 1); break;
                    case 4: e.insert(4, "x"); break;
                    case 5: e.substring(1, 5); break;
                    case 6: e.setLength(-1); break;
                    case 7: e.replace(4, 5, "x"); break;
                    default: new StringBuilder(-1);
                }
                System.out.println(bad[i] + " ok " + e);
            } catch (StringIndexOutOfBoundsException x) {
                System.out.println(bad[i] + " SIOOBE");
            } catch (IndexOutOfBoundsException x) {
                System.out.println(bad[i] + " IOOBE");
            } catch (NegativeArraySizeException x) {
                System.out.println(bad[i] + " NASE " + x.getMessage());
            }
        }
    }
}
