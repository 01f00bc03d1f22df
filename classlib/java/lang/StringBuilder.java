package java.lang;

/** A mutable sequence of characters, not synchronised; javac builds string concatenation with it. */
public final class StringBuilder extends AbstractStringBuilder implements java.io.Serializable, Appendable {
    public StringBuilder() { super(16); }

    public StringBuilder(int capacity) { super(capacity); }

    public StringBuilder(String str) {
        super(str.length() + 16);
        add(str);
    }

    public StringBuilder(CharSequence seq) {
        super(seq.length() + 16);
        add(seq, 0, seq.length());
    }

    public StringBuilder append(Object obj) {
        add(String.valueOf(obj));
        return this;
    }

    public StringBuilder append(String str) {
        add(str);
        return this;
    }

    public StringBuilder append(StringBuffer sb) {
        if (sb == null) add("null"); else add(sb, 0, sb.length());
        return this;
    }

    public StringBuilder append(CharSequence s) {
        if (s == null) add("null"); else add(s, 0, s.length());
        return this;
    }

    public StringBuilder append(CharSequence s, int start, int end) {
        add(s, start, end);
        return this;
    }

    public StringBuilder append(char[] str) {
        add(str, 0, str.length);
        return this;
    }

    public StringBuilder append(char[] str, int offset, int len) {
        add(str, offset, len);
        return this;
    }

    public StringBuilder append(boolean b) {
        add(b);
        return this;
    }

    public StringBuilder append(char c) {
        add(c);
        return this;
    }

    public StringBuilder append(int i) {
        add(i);
        return this;
    }

    public StringBuilder append(long lng) {
        add(lng);
        return this;
    }

    public StringBuilder append(float f) {
        add(Float.toString(f));
        return this;
    }

    public StringBuilder append(double d) {
        add(Double.toString(d));
        return this;
    }

    public StringBuilder appendCodePoint(int codePoint) {
        addCodePoint(codePoint);
        return this;
    }

    public StringBuilder delete(int start, int end) {
        remove(start, end);
        return this;
    }

    public StringBuilder deleteCharAt(int index) {
        removeCharAt(index);
        return this;
    }

    public StringBuilder replace(int start, int end, String str) {
        replaceRange(start, end, str);
        return this;
    }

    public StringBuilder insert(int index, char[] str, int offset, int len) {
        insertChars(index, str, offset, len);
        return this;
    }

    public StringBuilder insert(int offset, Object obj) {
        insertString(offset, String.valueOf(obj));
        return this;
    }

    public StringBuilder insert(int offset, String str) {
        insertString(offset, str);
        return this;
    }

    public StringBuilder insert(int offset, char[] str) {
        insertChars(offset, str, 0, str.length);
        return this;
    }

    public StringBuilder insert(int dstOffset, CharSequence s) {
        insertString(dstOffset, String.valueOf(s));
        return this;
    }

    public StringBuilder insert(int offset, boolean b) {
        insertString(offset, String.valueOf(b));
        return this;
    }

    public StringBuilder insert(int offset, char c) {
        insertChars(offset, new char[] { c }, 0, 1);
        return this;
    }

    public StringBuilder insert(int offset, int i) {
        insertString(offset, String.valueOf(i));
        return this;
    }

    public StringBuilder insert(int offset, long l) {
        insertString(offset, String.valueOf(l));
        return this;
    }

    public StringBuilder insert(int offset, float f) {
        insertString(offset, String.valueOf(f));
        return this;
    }

    public StringBuilder insert(int offset, double d) {
        insertString(offset, String.valueOf(d));
        return this;
    }

    public StringBuilder reverse() {
        reverseChars();
        return this;
    }

    public String toString() { return new String(value, 0, count); }
}
