package java.lang;

/** The int wrapper. Layout fixed for compiled code: int value at 0x10. */
public final class Integer extends Number implements Comparable<Integer> {
    public static final int MIN_VALUE = 0x80000000;
    public static final int MAX_VALUE = 0x7fffffff;
    public static final int SIZE = 32;
    public static final int BYTES = 4;
    public static final Class<Integer> TYPE = (Class<Integer>) Class.getPrimitiveClass("int");

    static final char[] digits = {
        '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
        'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z'
    };

    private final int value;

    public Integer(int value) { this.value = value; }

    public Integer(String s) throws NumberFormatException { this.value = parseInt(s, 10); }

    public static String toString(int i, int radix) {
        if (radix < Character.MIN_RADIX || radix > Character.MAX_RADIX) radix = 10;
        if (radix == 10) return toString(i);
        char[] buf = new char[33];
        boolean negative = (i < 0);
        int charPos = 32;
        if (!negative) i = -i;
        while (i <= -radix) {
            buf[charPos--] = digits[-(i % radix)];
            i = i / radix;
        }
        buf[charPos] = digits[-i];
        if (negative) buf[--charPos] = '-';
        return new String(buf, charPos, 33 - charPos);
    }

    public static String toUnsignedString(int i, int radix) {
        return Long.toUnsignedString(toUnsignedLong(i), radix);
    }

    public static String toHexString(int i) { return toUnsignedString0(i, 4); }

    public static String toOctalString(int i) { return toUnsignedString0(i, 3); }

    public static String toBinaryString(int i) { return toUnsignedString0(i, 1); }

    private static String toUnsignedString0(int val, int shift) {
        int mag = SIZE - numberOfLeadingZeros(val);
        int chars = Math.max(((mag + (shift - 1)) / shift), 1);
        char[] buf = new char[chars];
        int radix = 1 << shift, mask = radix - 1;
        int pos = chars;
        do {
            buf[--pos] = digits[val & mask];
            val >>>= shift;
        } while (pos > 0);
        return new String(0, chars, buf);
    }

    public static String toString(int i) {
        if (i == MIN_VALUE) return "-2147483648";
        int size = stringSize(i);
        char[] buf = new char[size];
        getChars(i, size, buf);
        return new String(0, size, buf);
    }

    public static String toUnsignedString(int i) { return Long.toString(toUnsignedLong(i)); }

    /** Writes the digits of i so that they end just before buf[index]. The digits come from the
     *  value made non-positive, since -MIN_VALUE does not fit in an int. */
    static void getChars(int i, int index, char[] buf) {
        int charPos = index;
        boolean negative = i < 0;
        if (!negative) i = -i;
        do {
            int q = i / 10;
            buf[--charPos] = (char) ('0' + (q * 10 - i));
            i = q;
        } while (i != 0);
        if (negative) buf[--charPos] = '-';
    }

    /** Number of characters of Integer.toString(x). */
    static int stringSize(int x) {
        int d = 1;
        if (x < 0) {
            d = 2;
            if (x == MIN_VALUE) return 11;
            x = -x;
        }
        int p = 10;
        for (int i = 1; i < 10; i++) {
            if (x < p) return i + d - 1;
            p = 10 * p;
        }
        return 10 + d - 1;
    }

    public static int parseInt(String s, int radix) throws NumberFormatException {
        if (s == null) throw new NumberFormatException("Cannot parse null string");
        if (radix < Character.MIN_RADIX)
            throw new NumberFormatException("radix " + radix + " less than Character.MIN_RADIX");
        if (radix > Character.MAX_RADIX)
            throw new NumberFormatException("radix " + radix + " greater than Character.MAX_RADIX");
        int len = s.length();
        if (len == 0) throw NumberFormatException.forInputString(s, radix);
        int i = 0;
        boolean negative = false;
        int limit = -MAX_VALUE;
        char first = s.charAt(0);
        if (first < '0') {
            if (first == '-') {
                negative = true;
                limit = MIN_VALUE;
            } else if (first != '+') throw NumberFormatException.forInputString(s, radix);
            if (len == 1) throw NumberFormatException.forInputString(s, radix);
            i++;
        }
        int multmin = limit / radix;
        int result = 0;
        while (i < len) {
            int digit = Character.digit(s.charAt(i++), radix);
            if (digit < 0 || result < multmin) throw NumberFormatException.forInputString(s, radix);
            result *= radix;
            if (result < limit + digit) throw NumberFormatException.forInputString(s, radix);
            result -= digit;
        }
        return negative ? result : -result;
    }

    public static int parseInt(String s) throws NumberFormatException { return parseInt(s, 10); }

    public static int parseUnsignedInt(String s, int radix) throws NumberFormatException {
        if (s == null) throw new NumberFormatException("Cannot parse null string");
        if (s.length() > 0 && s.charAt(0) == '-')
            throw new NumberFormatException("Illegal leading minus sign on unsigned string " + s + ".");
        long v = Long.parseLong(s, radix);
        if ((v & 0xffffffff00000000L) != 0)
            throw new NumberFormatException("String value " + s + " exceeds range of unsigned int.");
        return (int) v;
    }

    public static int parseUnsignedInt(String s) throws NumberFormatException { return parseUnsignedInt(s, 10); }

    public static Integer valueOf(String s, int radix) throws NumberFormatException { return valueOf(parseInt(s, radix)); }

    public static Integer valueOf(String s) throws NumberFormatException { return valueOf(parseInt(s, 10)); }

    /** Boxes of -128..127 are shared, as the language requires for autoboxing. */
    private static final class Cache {
        static final Integer[] cache = new Integer[256];
        static {
            for (int i = 0; i < cache.length; i++) cache[i] = new Integer(i - 128);
        }
    }

    public static Integer valueOf(int i) {
        if (i >= -128 && i <= 127) return Cache.cache[i + 128];
        return new Integer(i);
    }

    public static Integer decode(String nm) throws NumberFormatException {
        long v = Long.decodeIn(nm, "Integer");
        if (v < MIN_VALUE || v > MAX_VALUE)
            throw new NumberFormatException("For input string: \"" + nm + "\"");
        return valueOf((int) v);
    }

    public byte byteValue() { return (byte) value; }
    public short shortValue() { return (short) value; }
    public int intValue() { return value; }
    public long longValue() { return value; }
    public float floatValue() { return value; }
    public double doubleValue() { return value; }

    public String toString() { return toString(value); }

    public int hashCode() { return value; }

    public static int hashCode(int value) { return value; }

    public boolean equals(Object obj) {
        if (obj instanceof Integer) return value == ((Integer) obj).value;
        return false;
    }

    public static Integer getInteger(String nm) { return getInteger(nm, null); }

    public static Integer getInteger(String nm, int val) { return getInteger(nm, valueOf(val)); }

    public static Integer getInteger(String nm, Integer val) {
        String v = (nm == null || nm.isEmpty()) ? null : System.getProperty(nm);
        if (v != null) {
            try { return decode(v); } catch (NumberFormatException e) { }
        }
        return val;
    }

    public int compareTo(Integer anotherInteger) { return compare(value, anotherInteger.value); }

    public static int compare(int x, int y) { return (x < y) ? -1 : ((x == y) ? 0 : 1); }

    public static int compareUnsigned(int x, int y) { return compare(x + MIN_VALUE, y + MIN_VALUE); }

    public static long toUnsignedLong(int x) { return ((long) x) & 0xffffffffL; }

    public static int divideUnsigned(int dividend, int divisor) {
        return (int) (toUnsignedLong(dividend) / toUnsignedLong(divisor));
    }

    public static int remainderUnsigned(int dividend, int divisor) {
        return (int) (toUnsignedLong(dividend) % toUnsignedLong(divisor));
    }

    public static int highestOneBit(int i) { return i & (MIN_VALUE >>> numberOfLeadingZeros(i)); }

    public static int lowestOneBit(int i) { return i & -i; }

    public static int numberOfLeadingZeros(int i) {
        if (i <= 0) return i == 0 ? 32 : 0;
        int n = 31;
        if (i >= 1 << 16) { n -= 16; i >>>= 16; }
        if (i >= 1 << 8) { n -= 8; i >>>= 8; }
        if (i >= 1 << 4) { n -= 4; i >>>= 4; }
        if (i >= 1 << 2) { n -= 2; i >>>= 2; }
        return n - (i >>> 1);
    }

    public static int numberOfTrailingZeros(int i) {
        if (i == 0) return 32;
        int n = 0;
        while ((i & 0xffff) == 0) { n += 16; i >>>= 16; }
        while ((i & 0xf) == 0) { n += 4; i >>>= 4; }
        while ((i & 1) == 0) { n++; i >>>= 1; }
        return n;
    }

    public static int bitCount(int i) {
        i = i - ((i >>> 1) & 0x55555555);
        i = (i & 0x33333333) + ((i >>> 2) & 0x33333333);
        i = (i + (i >>> 4)) & 0x0f0f0f0f;
        i = i + (i >>> 8);
        i = i + (i >>> 16);
        return i & 0x3f;
    }

    public static int rotateLeft(int i, int distance) { return (i << distance) | (i >>> -distance); }

    public static int rotateRight(int i, int distance) { return (i >>> distance) | (i << -distance); }

    public static int reverse(int i) {
        i = (i & 0x55555555) << 1 | (i >>> 1) & 0x55555555;
        i = (i & 0x33333333) << 2 | (i >>> 2) & 0x33333333;
        i = (i & 0x0f0f0f0f) << 4 | (i >>> 4) & 0x0f0f0f0f;
        return reverseBytes(i);
    }

    public static int signum(int i) { return (i >> 31) | (-i >>> 31); }

    public static int reverseBytes(int i) {
        return (i << 24) | ((i & 0xff00) << 8) | ((i >>> 8) & 0xff00) | (i >>> 24);
    }

    public static int sum(int a, int b) { return a + b; }

    public static int max(int a, int b) { return Math.max(a, b); }

    public static int min(int a, int b) { return Math.min(a, b); }
}
