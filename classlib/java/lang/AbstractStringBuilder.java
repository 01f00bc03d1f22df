package java.lang;

/**
 * The growable character buffer behind StringBuilder and StringBuffer: characters
 * value[0 .. count). When the array is too small it grows to max((length + 1) * 2, needed), the
 * rule compiled code follows too.
 */
abstract class AbstractStringBuilder implements CharSequence {
    char[] value;
    int count;

    AbstractStringBuilder(int capacity) { value = new char[capacity]; }

    public int length() { return count; }

    public int capacity() { return value.length; }

    public void ensureCapacity(int minimumCapacity) {
        if (minimumCapacity > value.length) expandCapacity(minimumCapacity);
    }

    void expandCapacity(int minimumCapacity) {
        int newCapacity = (value.length + 1) * 2;
        if (newCapacity < 0) newCapacity = Integer.MAX_VALUE;
        else if (minimumCapacity > newCapacity) newCapacity = minimumCapacity;
        char[] v = new char[newCapacity];
        System.arraycopy(value, 0, v, 0, count);
        value = v;
        unshared();
    }

    /** Called when value was replaced by a private copy. */
    void unshared() { }

    /** Called before characters below count change. */
    void beforeChange() { }

    private void grow(int extra) {
        int newCount = count + extra;
        if (newCount < 0) throw new OutOfMemoryError("Requested array size exceeds VM limit");
        if (newCount > value.length) expandCapacity(newCount);
    }

    public void trimToSize() {
        if (count < value.length) {
            char[] v = new char[count];
            System.arraycopy(value, 0, v, 0, count);
            value = v;
            unshared();
        }
    }

    public void setLength(int newLength) {
        if (newLength < 0) throw new StringIndexOutOfBoundsException(newLength);
        beforeChange();
        if (newLength > value.length) expandCapacity(newLength);
        for (int i = count; i < newLength; i++) value[i] = '\0';
        count = newLength;
    }

    public char charAt(int index) {
        if (index < 0 || index >= count)
            throw new StringIndexOutOfBoundsException("index " + index + ",length " + count);
        return value[index];
    }

    public int codePointAt(int index) {
        if (index < 0 || index >= count)
            throw new StringIndexOutOfBoundsException("index " + index + ",length " + count);
        char c = value[index];
        if (Character.isHighSurrogate(c) && index + 1 < count && Character.isLowSurrogate(value[index + 1]))
            return Character.toCodePoint(c, value[index + 1]);
        return c;
    }

    public void getChars(int srcBegin, int srcEnd, char[] dst, int dstBegin) {
        String.checkBoundsBeginEnd(srcBegin, srcEnd, count);
        System.arraycopy(value, srcBegin, dst, dstBegin, srcEnd - srcBegin);
    }

    public void setCharAt(int index, char ch) {
        if (index < 0 || index >= count)
            throw new StringIndexOutOfBoundsException("index " + index + ",length " + count);
        beforeChange();
        value[index] = ch;
    }

    void add(String str) {
        if (str == null) str = "null";
        int len = str.length();
        grow(len);
        str.getChars(0, len, value, count);
        count += len;
    }

    void add(char[] str, int offset, int len) {
        String.checkBoundsOffCount(offset, len, str.length);
        grow(len);
        System.arraycopy(str, offset, value, count, len);
        count += len;
    }

    void add(CharSequence s, int start, int end) {
        if (s == null) s = "null";
        if (start < 0 || start > end || end > s.length())
            throw new IndexOutOfBoundsException("start " + start + ", end " + end + ", length " + s.length());
        int len = end - start;
        grow(len);
        if (s instanceof String) ((String) s).getChars(start, end, value, count);
        else if (s instanceof AbstractStringBuilder) ((AbstractStringBuilder) s).getChars(start, end, value, count);
        else for (int i = start; i < end; i++) value[count + i - start] = s.charAt(i);
        count += len;
    }

    void add(char c) {
        if (count == value.length) expandCapacity(count + 1);
        value[count++] = c;
    }

    void add(boolean b) { add(b ? "true" : "false"); }

    void add(int i) {
        if (i == Integer.MIN_VALUE) { add("-2147483648"); return; }
        int len = Integer.stringSize(i);
        grow(len);
        Integer.getChars(i, count + len, value);
        count += len;
    }

    void add(long l) {
        if (l == Long.MIN_VALUE) { add("-9223372036854775808"); return; }
        int len = Long.stringSize(l);
        grow(len);
        Long.getChars(l, count + len, value);
        count += len;
    }

    void addCodePoint(int codePoint) {
        if (Character.isBmpCodePoint(codePoint)) add((char) codePoint);
        else if (Character.isValidCodePoint(codePoint)) {
            add(Character.highSurrogate(codePoint));
            add(Character.lowSurrogate(codePoint));
        } else throw new IllegalArgumentException("Not a valid Unicode code point: 0x"
                                                  + Integer.toHexString(codePoint).toUpperCase());
    }

    void remove(int start, int end) {
        if (end > count) end = count;
        if (start < 0 || start > end)
            throw new StringIndexOutOfBoundsException("start " + start + ", end " + end + ", length " + count);
        int len = end - start;
        if (len > 0) {
            beforeChange();
            System.arraycopy(value, start + len, value, start, count - end);
            count -= len;
        }
    }

    void removeCharAt(int index) {
        if (index < 0 || index >= count)
            throw new StringIndexOutOfBoundsException("index " + index + ",length " + count);
        beforeChange();
        System.arraycopy(value, index + 1, value, index, count - index - 1);
        count--;
    }

    void replaceRange(int start, int end, String str) {
        if (start < 0 || start > count || start > end)
            throw new StringIndexOutOfBoundsException("start " + start + ", end " + end + ", length " + count);
        if (end > count) end = count;
        int len = str.length();
        int newCount = count + len - (end - start);
        beforeChange();
        if (newCount > value.length) expandCapacity(newCount);
        System.arraycopy(value, end, value, start + len, count - end);
        str.getChars(0, len, value, start);
        count = newCount;
    }

    public String substring(int start) { return substring(start, count); }

    public CharSequence subSequence(int start, int end) { return substring(start, end); }

    public String substring(int start, int end) {
        String.checkBoundsBeginEnd(start, end, count);
        return new String(value, start, end - start);
    }

    void insertChars(int index, char[] str, int offset, int len) {
        if (index < 0 || index > count) throw new StringIndexOutOfBoundsException("offset " + index + ", length " + count);
        String.checkBoundsOffCount(offset, len, str.length);
        beforeChange();
        grow(len);
        System.arraycopy(value, index, value, index + len, count - index);
        System.arraycopy(str, offset, value, index, len);
        count += len;
    }

    void insertString(int offset, String str) {
        if (offset < 0 || offset > count) throw new StringIndexOutOfBoundsException("offset " + offset + ", length " + count);
        if (str == null) str = "null";
        int len = str.length();
        beforeChange();
        grow(len);
        System.arraycopy(value, offset, value, offset + len, count - offset);
        str.getChars(0, len, value, offset);
        count += len;
    }

    public int indexOf(String str) { return indexOf(str, 0); }

    public int indexOf(String str, int fromIndex) {
        return String.indexOf(value, 0, count, str.toCharArray(), 0, str.length(), fromIndex);
    }

    public int lastIndexOf(String str) { return lastIndexOf(str, count); }

    public int lastIndexOf(String str, int fromIndex) {
        return new String(value, 0, count).lastIndexOf(str, fromIndex);
    }

    void reverseChars() {
        beforeChange();
        boolean surrogates = false;
        int n = count - 1;
        for (int j = (n - 1) >> 1; j >= 0; j--) {
            int k = n - j;
            char cj = value[j], ck = value[k];
            value[j] = ck;
            value[k] = cj;
            if (Character.isSurrogate(cj) || Character.isSurrogate(ck)) surrogates = true;
        }
        if (surrogates) {
            // Pairs came out low-high: put them back in order.
            for (int i = 0; i < count - 1; i++) {
                char c2 = value[i];
                if (Character.isLowSurrogate(c2)) {
                    char c1 = value[i + 1];
                    if (Character.isHighSurrogate(c1)) {
                        value[i++] = c1;
                        value[i] = c2;
                    }
                }
            }
        }
    }

    public abstract String toString();
}
