package java.lang;

/**
 * A thread-safe, mutable sequence of characters. Layout fixed for compiled code: value, count
 * (from AbstractStringBuilder), then shared.
 */
public final class StringBuffer extends AbstractStringBuilder implements java.io.Serializable, Appendable {
    /** True while value is also held by a String; a change below count then copies first. */
    private boolean shared;

    public StringBuffer() { super(16); }

    public StringBuffer(int capacity) { super(capacity); }

    public StringBuffer(String str) {
        super(str.length() + 16);
        add(str);
    }

    public StringBuffer(CharSequence seq) {
        super(seq.length() + 16);
        add(seq, 0, seq.length());
    }

    void unshared() { shared = false; }

    void beforeChange() {
        if (shared) {
            char[] v = new char[value.length];
            System.arraycopy(value, 0, v, 0, count);
            value = v;
            shared = false;
        }
    }

    public synchronized int length() { return count; }

    public synchronized int capacity() { return value.length; }

    public synchronized void ensureCapacity(int minimumCapacity) { super.ensureCapacity(minimumCapacity); }

    public synchronized void trimToSize() { super.trimToSize(); }

    public synchronized void setLength(int newLength) { super.setLength(newLength); }

    public synchronized char charAt(int index) { return super.charAt(index); }

    public synchronized int codePointAt(int index) { return super.codePointAt(index); }

    public synchronized void getChars(int srcBegin, int srcEnd, char[] dst, int dstBegin) { super.getChars(srcBegin, srcEnd, dst, dstBegin); }

    public synchronized void setCharAt(int index, char ch) { super.setCharAt(index, ch); }

    public synchronized String substring(int start) { return super.substring(start, count); }

    public synchronized CharSequence subSequence(int start, int end) { return super.substring(start, end); }

    public synchronized String substring(int start, int end) { return super.substring(start, end); }

    public synchronized int indexOf(String str, int fromIndex) { return super.indexOf(str, fromIndex); }

    public synchronized int lastIndexOf(String str, int fromIndex) { return super.lastIndexOf(str, fromIndex); }

    public synchronized StringBuffer append(Object obj) {
        add(String.valueOf(obj));
        return this;
    }

    public synchronized StringBuffer append(String str) {
        add(str);
        return this;
    }

    public synchronized StringBuffer append(StringBuffer sb) {
        if (sb == null) add("null"); else add(sb, 0, sb.length());
        return this;
    }

    public synchronized StringBuffer append(CharSequence s) {
        if (s == null) add("null"); else add(s, 0, s.length());
        return this;
    }

    public synchronized StringBuffer append(CharSequence s, int start, int end) {
        add(s, start, end);
        return this;
    }

    public synchronized StringBuffer append(char[] str) {
        add(str, 0, str.length);
        return this;
    }

    public synchronized StringBuffer append(char[] str, int offset, int len) {
        add(str, offset, len);
        return this;
    }

    public synchronized StringBuffer append(boolean b) {
        add(b);
        return this;
    }

    public synchronized StringBuffer append(char c) {
        add(c);
        return this;
    }

    public synchronized StringBuffer append(int i) {
        add(i);
        return this;
    }

    public synchronized StringBuffer append(long lng) {
        add(lng);
        return this;
    }

    public synchronized StringBuffer append(float f) {
        add(Float.toString(f));
        return this;
    }

    public synchronized StringBuffer append(double d) {
        add(Double.toString(d));
        return this;
    }

    public synchronized StringBuffer appendCodePoint(int codePoint) {
        addCodePoint(codePoint);
        return this;
    }

    public synchronized StringBuffer delete(int start, int end) {
        remove(start, end);
        return this;
    }

    public synchronized StringBuffer deleteCharAt(int index) {
        removeCharAt(index);
        return this;
    }

    public synchronized StringBuffer replace(int start, int end, String str) {
        replaceRange(start, end, str);
        return this;
    }

    public synchronized StringBuffer insert(int index, char[] str, int offset, int len) {
        insertChars(index, str, offset, len);
        return this;
    }

    public synchronized StringBuffer insert(int offset, Object obj) {
        insertString(offset, String.valueOf(obj));
        return this;
    }

    public synchronized StringBuffer insert(int offset, String str) {
        insertString(offset, str);
        return this;
    }

    public synchronized StringBuffer insert(int offset, char[] str) {
        insertChars(offset, str, 0, str.length);
        return this;
    }

    public synchronized StringBuffer insert(int dstOffset, CharSequence s) {
        insertString(dstOffset, String.valueOf(s));
        return this;
    }

    public synchronized StringBuffer insert(int offset, boolean b) {
        insertString(offset, String.valueOf(b));
        return this;
    }

    public synchronized StringBuffer insert(int offset, char c) {
        insertChars(offset, new char[] { c }, 0, 1);
        return this;
    }

    public synchronized StringBuffer insert(int offset, int i) {
        insertString(offset, String.valueOf(i));
        return this;
    }

    public synchronized StringBuffer insert(int offset, long l) {
        insertString(offset, String.valueOf(l));
        return this;
    }

    public synchronized StringBuffer insert(int offset, float f) {
        insertString(offset, String.valueOf(f));
        return this;
    }

    public synchronized StringBuffer insert(int offset, double d) {
        insertString(offset, String.valueOf(d));
        return this;
    }

    public synchronized StringBuffer reverse() {
        reverseChars();
        return this;
    }

    public synchronized String toString() { return new String(value, 0, count); }
}
