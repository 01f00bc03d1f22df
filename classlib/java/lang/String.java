package java.lang;

import java.io.UnsupportedEncodingException;

/**
 * Immutable character strings. The characters are value[offset .. offset+count); strings may
 * share one array. The VM creates literals with offset 0 and count = value.length.
 */
public final class String implements java.io.Serializable, Comparable<String>, CharSequence {
    // Layout fixed for the VM and compiled code: value, offset, count first, in that order.
    private final char[] value;
    private final int offset;
    private final int count;
    private int hash;

    public String() {
        value = new char[0];
        offset = 0;
        count = 0;
    }

    public String(String original) {
        value = original.value;
        offset = original.offset;
        count = original.count;
        hash = original.hash;
    }

    public String(char[] value) {
        this(value, 0, value.length);
    }

    public String(char[] value, int offset, int count) {
        checkBoundsOffCount(offset, count, value.length);
        char[] v = new char[count];
        System.arraycopy(value, offset, v, 0, count);
        this.value = v;
        this.offset = 0;
        this.count = count;
    }

    public String(int[] codePoints, int offset, int count) {
        checkBoundsOffCount(offset, count, codePoints.length);
        int n = 0;
        for (int i = offset; i < offset + count; i++) {
            int c = codePoints[i];
            if (c >= 0 && c < 0x10000) n++;
            else if (c >= 0x10000 && c <= 0x10FFFF) n += 2;
            else throw new IllegalArgumentException(Integer.toString(c));
        }
        char[] v = new char[n];
        int j = 0;
        for (int i = offset; i < offset + count; i++) {
            int c = codePoints[i];
            if (c < 0x10000) v[j++] = (char) c;
            else {
                v[j++] = Character.highSurrogate(c);
                v[j++] = Character.lowSurrogate(c);
            }
        }
        this.value = v;
        this.offset = 0;
        this.count = n;
    }

    public String(byte[] bytes, int offset, int length, String charsetName) throws UnsupportedEncodingException {
        checkBoundsOffCount(offset, length, bytes.length);
        char[] v = Charsets.decode(bytes, offset, length, Charsets.lookup(charsetName));
        this.value = v;
        this.offset = 0;
        this.count = v.length;
    }

    public String(byte[] bytes, String charsetName) throws UnsupportedEncodingException {
        this(bytes, 0, bytes.length, charsetName);
    }

    public String(byte[] bytes, int offset, int length) {
        checkBoundsOffCount(offset, length, bytes.length);
        char[] v = Charsets.decode(bytes, offset, length, Charsets.UTF_8);
        this.value = v;
        this.offset = 0;
        this.count = v.length;
    }

    public String(byte[] bytes) {
        this(bytes, 0, bytes.length);
    }

    public String(StringBuffer buffer) {
        synchronized (buffer) {
            int n = buffer.length();
            char[] v = new char[n];
            buffer.getChars(0, n, v, 0);
            this.value = v;
            this.offset = 0;
            this.count = n;
        }
    }

    public String(StringBuilder builder) {
        int n = builder.length();
        char[] v = new char[n];
        builder.getChars(0, n, v, 0);
        this.value = v;
        this.offset = 0;
        this.count = n;
    }

    /** Shares the array: the caller hands it over and never changes it afterwards. */
    String(int offset, int count, char[] value) {
        this.value = value;
        this.offset = offset;
        this.count = count;
    }

    // Constructors for compiled string concatenation: a + b (int, char, String) and a + b + c.
    // A null part reads "null", as append does.

    String(String a, int b) {
        if (a == null) a = "null";
        int n = a.count;
        int len = n + Integer.stringSize(b);
        char[] v = new char[len];
        System.arraycopy(a.value, a.offset, v, 0, n);
        Integer.getChars(b, len, v);
        this.value = v;
        this.offset = 0;
        this.count = len;
    }

    String(String a, char b) {
        if (a == null) a = "null";
        int n = a.count;
        char[] v = new char[n + 1];
        System.arraycopy(a.value, a.offset, v, 0, n);
        v[n] = b;
        this.value = v;
        this.offset = 0;
        this.count = n + 1;
    }

    String(String a, String b) {
        if (a == null) a = "null";
        if (b == null) b = "null";
        int n = a.count, m = b.count;
        char[] v = new char[n + m];
        System.arraycopy(a.value, a.offset, v, 0, n);
        System.arraycopy(b.value, b.offset, v, n, m);
        this.value = v;
        this.offset = 0;
        this.count = n + m;
    }

    String(String a, String b, String c) {
        if (a == null) a = "null";
        if (b == null) b = "null";
        if (c == null) c = "null";
        int n = a.count, m = b.count, k = c.count;
        char[] v = new char[n + m + k];
        System.arraycopy(a.value, a.offset, v, 0, n);
        System.arraycopy(b.value, b.offset, v, n, m);
        System.arraycopy(c.value, c.offset, v, n + m, k);
        this.value = v;
        this.offset = 0;
        this.count = n + m + k;
    }

    static void checkBoundsOffCount(int offset, int count, int length) {
        if (offset < 0 || count < 0 || offset > length - count)
            throw new StringIndexOutOfBoundsException(
                "offset " + offset + ", count " + count + ", length " + length);
    }

    static void checkBoundsBeginEnd(int begin, int end, int length) {
        if (begin < 0 || begin > end || end > length)
            throw new StringIndexOutOfBoundsException(
                "begin " + begin + ", end " + end + ", length " + length);
    }

    public int length() { return count; }

    public boolean isEmpty() { return count == 0; }

    public char charAt(int index) {
        if (index < 0 || index >= count) throw new StringIndexOutOfBoundsException(index);
        return value[offset + index];
    }

    public int codePointAt(int index) {
        if (index < 0 || index >= count) throw new StringIndexOutOfBoundsException(index);
        char c = value[offset + index];
        if (Character.isHighSurrogate(c) && index + 1 < count) {
            char d = value[offset + index + 1];
            if (Character.isLowSurrogate(d)) return Character.toCodePoint(c, d);
        }
        return c;
    }

    public int codePointCount(int beginIndex, int endIndex) {
        checkBoundsBeginEnd(beginIndex, endIndex, count);
        int n = 0;
        for (int i = beginIndex; i < endIndex; i++) {
            n++;
            if (Character.isHighSurrogate(value[offset + i]) && i + 1 < endIndex
                && Character.isLowSurrogate(value[offset + i + 1])) i++;
        }
        return n;
    }

    public void getChars(int srcBegin, int srcEnd, char[] dst, int dstBegin) {
        checkBoundsBeginEnd(srcBegin, srcEnd, count);
        System.arraycopy(value, offset + srcBegin, dst, dstBegin, srcEnd - srcBegin);
    }

    public byte[] getBytes(String charsetName) throws UnsupportedEncodingException {
        if (charsetName == null) throw new NullPointerException();
        return Charsets.encode(value, offset, count, Charsets.lookup(charsetName));
    }

    public byte[] getBytes() { return Charsets.encode(value, offset, count, Charsets.UTF_8); }

    public boolean equals(Object anObject) {
        if (this == anObject) return true;
        if (!(anObject instanceof String)) return false;
        String other = (String) anObject;
        int n = count;
        if (n != other.count) return false;
        char[] v1 = value, v2 = other.value;
        int i = offset, j = other.offset;
        while (n-- != 0) if (v1[i++] != v2[j++]) return false;
        return true;
    }

    public boolean contentEquals(StringBuffer sb) { return contentEquals((CharSequence) sb); }

    public boolean contentEquals(CharSequence cs) {
        if (cs.length() != count) return false;
        for (int i = 0; i < count; i++) if (value[offset + i] != cs.charAt(i)) return false;
        return true;
    }

    public boolean equalsIgnoreCase(String anotherString) {
        return this == anotherString
            || (anotherString != null && anotherString.count == count
                && regionMatches(true, 0, anotherString, 0, count));
    }

    public int compareTo(String anotherString) {
        int len1 = count, len2 = anotherString.count;
        int n = Math.min(len1, len2);
        char[] v1 = value, v2 = anotherString.value;
        int i = offset, j = anotherString.offset;
        while (n-- != 0) {
            char c1 = v1[i++], c2 = v2[j++];
            if (c1 != c2) return c1 - c2;
        }
        return len1 - len2;
    }

    public int compareToIgnoreCase(String str) {
        int n1 = count, n2 = str.count;
        int n = Math.min(n1, n2);
        for (int i = 0; i < n; i++) {
            char c1 = value[offset + i], c2 = str.value[str.offset + i];
            if (c1 != c2) {
                c1 = Character.toUpperCase(c1);
                c2 = Character.toUpperCase(c2);
                if (c1 != c2) {
                    c1 = Character.toLowerCase(c1);
                    c2 = Character.toLowerCase(c2);
                    if (c1 != c2) return c1 - c2;
                }
            }
        }
        return n1 - n2;
    }

    public boolean regionMatches(int toffset, String other, int ooffset, int len) {
        return regionMatches(false, toffset, other, ooffset, len);
    }

    public boolean regionMatches(boolean ignoreCase, int toffset, String other, int ooffset, int len) {
        if (ooffset < 0 || toffset < 0 || toffset > (long) count - len || ooffset > (long) other.count - len)
            return false;
        char[] ta = value, pa = other.value;
        int to = offset + toffset, po = other.offset + ooffset;
        while (len-- > 0) {
            char c1 = ta[to++], c2 = pa[po++];
            if (c1 == c2) continue;
            if (ignoreCase) {
                char u1 = Character.toUpperCase(c1), u2 = Character.toUpperCase(c2);
                if (u1 == u2) continue;
                if (Character.toLowerCase(u1) == Character.toLowerCase(u2)) continue;
            }
            return false;
        }
        return true;
    }

    public boolean startsWith(String prefix, int toffset) {
        if (toffset < 0 || toffset > count - prefix.count) return false;
        char[] ta = value, pa = prefix.value;
        int to = offset + toffset, po = prefix.offset, pc = prefix.count;
        while (--pc >= 0) if (ta[to++] != pa[po++]) return false;
        return true;
    }

    public boolean startsWith(String prefix) { return startsWith(prefix, 0); }

    public boolean endsWith(String suffix) { return startsWith(suffix, count - suffix.count); }

    public int hashCode() {
        int h = hash;
        if (h == 0 && count > 0) {
            char[] v = value;
            int end = offset + count;
            for (int i = offset; i < end; i++) h = 31 * h + v[i];
            hash = h;
        }
        return h;
    }

    public int indexOf(int ch) { return indexOf(ch, 0); }

    public int indexOf(int ch, int fromIndex) {
        if (fromIndex < 0) fromIndex = 0;
        else if (fromIndex >= count) return -1;
        char[] v = value;
        int end = offset + count;
        if (ch < Character.MIN_SUPPLEMENTARY_CODE_POINT) {
            for (int i = offset + fromIndex; i < end; i++) if (v[i] == ch) return i - offset;
            return -1;
        }
        if (ch > Character.MAX_CODE_POINT) return -1;
        char hi = Character.highSurrogate(ch), lo = Character.lowSurrogate(ch);
        for (int i = offset + fromIndex; i < end - 1; i++)
            if (v[i] == hi && v[i + 1] == lo) return i - offset;
        return -1;
    }

    public int lastIndexOf(int ch) { return lastIndexOf(ch, count - 1); }

    public int lastIndexOf(int ch, int fromIndex) {
        if (fromIndex >= count) fromIndex = count - 1;
        char[] v = value;
        if (ch < Character.MIN_SUPPLEMENTARY_CODE_POINT) {
            for (int i = offset + fromIndex; i >= offset; i--) if (v[i] == ch) return i - offset;
            return -1;
        }
        if (ch > Character.MAX_CODE_POINT) return -1;
        char hi = Character.highSurrogate(ch), lo = Character.lowSurrogate(ch);
        if (fromIndex >= count - 1) fromIndex = count - 2;
        for (int i = offset + fromIndex; i >= offset; i--)
            if (v[i] == hi && v[i + 1] == lo) return i - offset;
        return -1;
    }

    public int indexOf(String str) { return indexOf(str, 0); }

    public int indexOf(String str, int fromIndex) {
        return indexOf(value, offset, count, str.value, str.offset, str.count, fromIndex);
    }

    /** First index >= fromIndex of target in source, relative to sourceOffset; -1 when absent. */
    static int indexOf(char[] source, int sourceOffset, int sourceCount,
                       char[] target, int targetOffset, int targetCount, int fromIndex) {
        if (fromIndex >= sourceCount) return (targetCount == 0 ? sourceCount : -1);
        if (fromIndex < 0) fromIndex = 0;
        if (targetCount == 0) return fromIndex;
        char first = target[targetOffset];
        int max = sourceOffset + (sourceCount - targetCount);
        for (int i = sourceOffset + fromIndex; i <= max; i++) {
            if (source[i] != first) {
                while (++i <= max && source[i] != first) { }
            }
            if (i <= max) {
                int j = i + 1;
                int end = j + targetCount - 1;
                for (int k = targetOffset + 1; j < end && source[j] == target[k]; j++, k++) { }
                if (j == end) return i - sourceOffset;
            }
        }
        return -1;
    }

    /**
     * Search used by compiled code for indexOf with a constant pattern of n (1..20) characters:
     * mask has bit (c & 31) set for every pattern character c, last is the pattern's last character
     * and shift the distance the scan may advance when the text character under the pattern's end
     * is last but the pattern does not match there (n when last occurs only at the end, else
     * n - 1 - the index of its previous occurrence). Returns the index in the text or -1.
     */
    static int indexOf(char[] text, int textOffset, int textCount, char[] pat, int patOffset,
                       int n, int mask, int shift, char last) {
        int end = textOffset + textCount;
        int i = textOffset + n - 1;          // text index under the pattern's last character
        while (i < end) {
            char c = text[i];
            if (c == last) {
                int s = i - (n - 1);
                int k = 0;
                while (k < n - 1 && text[s + k] == pat[patOffset + k]) k++;
                if (k == n - 1) return s - textOffset;
                // The character after the window decides how far the pattern can move.
                if (i + 1 < end && (mask & (1 << (text[i + 1] & 31))) == 0) i += n + 1;
                else i += shift;
            } else {
                if (i + 1 < end && (mask & (1 << (text[i + 1] & 31))) == 0) i += n + 1;
                else i++;
            }
        }
        return -1;
    }

    public int lastIndexOf(String str) { return lastIndexOf(str, count); }

    public int lastIndexOf(String str, int fromIndex) {
        int rightIndex = count - str.count;
        if (fromIndex < 0) return -1;
        if (fromIndex > rightIndex) fromIndex = rightIndex;
        if (str.count == 0) return fromIndex;
        for (int i = fromIndex; i >= 0; i--) {
            int k = 0;
            while (k < str.count && value[offset + i + k] == str.value[str.offset + k]) k++;
            if (k == str.count) return i;
        }
        return -1;
    }

    public String substring(int beginIndex) {
        if (beginIndex < 0 || beginIndex > count)
            throw new StringIndexOutOfBoundsException("begin " + beginIndex + ", end " + count + ", length " + count);
        return (beginIndex == 0) ? this : new String(offset + beginIndex, count - beginIndex, value);
    }

    public String substring(int beginIndex, int endIndex) {
        checkBoundsBeginEnd(beginIndex, endIndex, count);
        return (beginIndex == 0 && endIndex == count) ? this
            : new String(offset + beginIndex, endIndex - beginIndex, value);
    }

    public CharSequence subSequence(int beginIndex, int endIndex) { return substring(beginIndex, endIndex); }

    public String concat(String str) {
        if (str.count == 0) return this;
        return new String(this, str);
    }

    public String replace(char oldChar, char newChar) {
        if (oldChar == newChar) return this;
        int i = indexOf(oldChar);
        if (i < 0) return this;
        char[] v = new char[count];
        System.arraycopy(value, offset, v, 0, count);
        for (; i < count; i++) if (v[i] == oldChar) v[i] = newChar;
        return new String(0, count, v);
    }

    public String replace(CharSequence target, CharSequence replacement) {
        String t = target.toString(), r = replacement.toString();
        int j = indexOf(t);
        if (j < 0) return this;
        StringBuilder sb = new StringBuilder(count + 16);
        int i = 0;
        if (t.count == 0) {
            for (int k = 0; k < count; k++) sb.append(r).append(value[offset + k]);
            return sb.append(r).toString();
        }
        do {
            sb.append(this, i, j).append(r);
            i = j + t.count;
        } while ((j = indexOf(t, i)) >= 0);
        return sb.append(this, i, count).toString();
    }

    public boolean contains(CharSequence s) { return indexOf(s.toString()) >= 0; }

    public boolean matches(String regex) { return Regex.matches(regex, this); }

    public String replaceAll(String regex, String replacement) { return Regex.replace(regex, this, replacement, true); }

    public String replaceFirst(String regex, String replacement) { return Regex.replace(regex, this, replacement, false); }

    public String[] split(String regex) { return split(regex, 0); }

    public String[] split(String regex, int limit) { return Regex.split(regex, this, limit); }

    public static String join(CharSequence delimiter, CharSequence... elements) {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < elements.length; i++) {
            if (i > 0) sb.append(delimiter);
            sb.append(elements[i]);
        }
        return sb.toString();
    }

    public static String join(CharSequence delimiter, Iterable<? extends CharSequence> elements) {
        StringBuilder sb = new StringBuilder();
        boolean first = true;
        for (CharSequence e : elements) {
            if (!first) sb.append(delimiter);
            sb.append(e);
            first = false;
        }
        return sb.toString();
    }

    public String toLowerCase() {
        int i = 0;
        while (i < count) {
            char c = value[offset + i];
            if (c != Character.toLowerCase(c) || c == '\u0130') break;
            i++;
        }
        if (i == count) return this;
        StringBuilder sb = new StringBuilder(count);
        sb.append(this, 0, i);
        for (; i < count; i++) {
            char c = value[offset + i];
            if (c == '\u0130') sb.append("i\u0307");
            else sb.append(Character.toLowerCase(c));
        }
        return sb.toString();
    }

    public String toUpperCase() {
        int i = 0;
        while (i < count) {
            char c = value[offset + i];
            if (c != Character.toUpperCase(c) || c == '\u00df') break;
            i++;
        }
        if (i == count) return this;
        StringBuilder sb = new StringBuilder(count);
        sb.append(this, 0, i);
        for (; i < count; i++) {
            char c = value[offset + i];
            if (c == '\u00df') sb.append("SS");
            else sb.append(Character.toUpperCase(c));
        }
        return sb.toString();
    }

    public String trim() {
        int st = 0, len = count;
        while (st < len && value[offset + st] <= ' ') st++;
        while (st < len && value[offset + len - 1] <= ' ') len--;
        return (st > 0 || len < count) ? substring(st, len) : this;
    }

    public String strip() {
        int st = 0, len = count;
        while (st < len && Character.isWhitespace(value[offset + st])) st++;
        while (st < len && Character.isWhitespace(value[offset + len - 1])) len--;
        return (st > 0 || len < count) ? substring(st, len) : this;
    }

    public boolean isBlank() {
        for (int i = 0; i < count; i++) if (!Character.isWhitespace(value[offset + i])) return false;
        return true;
    }

    public String repeat(int n) {
        if (n < 0) throw new IllegalArgumentException("count is negative: " + n);
        if (n == 1) return this;
        long total = (long) count * n;
        if (total > Integer.MAX_VALUE) throw new OutOfMemoryError("Required length exceeds implementation limit");
        char[] v = new char[(int) total];
        for (int i = 0; i < n; i++) System.arraycopy(value, offset, v, i * count, count);
        return new String(0, v.length, v);
    }

    public String toString() { return this; }

    public char[] toCharArray() {
        char[] v = new char[count];
        System.arraycopy(value, offset, v, 0, count);
        return v;
    }

    public native String intern();

    public static String valueOf(Object obj) { return (obj == null) ? "null" : obj.toString(); }

    public static String valueOf(char[] data) { return new String(data); }

    public static String valueOf(char[] data, int offset, int count) { return new String(data, offset, count); }

    public static String copyValueOf(char[] data, int offset, int count) { return new String(data, offset, count); }

    public static String copyValueOf(char[] data) { return new String(data); }

    public static String valueOf(boolean b) { return b ? "true" : "false"; }

    public static String valueOf(char c) { return new String(0, 1, new char[] { c }); }

    public static String valueOf(int i) { return Integer.toString(i); }

    public static String valueOf(long l) { return Long.toString(l); }

    public static String valueOf(float f) { return Float.toString(f); }

    public static String valueOf(double d) { return Double.toString(d); }
}
