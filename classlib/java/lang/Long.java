package java.lang;

/** The long wrapper. */
public final class Long extends Number implements Comparable<Long> {
    public static final long MIN_VALUE = 0x8000000000000000L;
    public static final long MAX_VALUE = 0x7fffffffffffffffL;
    public static final int SIZE = 64;
    public static final int BYTES = 8;
    public static final Class<Long> TYPE = (Class<Long>) Class.getPrimitiveClass("long");

    private final long value;

    public Long(long value) { this.value = value; }

    public Long(String s) throws NumberFormatException { this.value = parseLong(s, 10); }

    public static String toString(long i, int radix) {
        if (radix < Character.MIN_RADIX || radix > Character.MAX_RADIX) radix = 10;
        if (radix == 10) return toString(i);
        char[] buf = new char[65];
        int charPos = 64;
        boolean negative = (i < 0);
        if (!negative) i = -i;
        while (i <= -radix) {
            buf[charPos--] = Integer.digits[(int) (-(i % radix))];
            i = i / radix;
        }
        buf[charPos] = Integer.digits[(int) (-i)];
        if (negative) buf[--charPos] = '-';
        return new String(buf, charPos, 65 - charPos);
    }

    public static String toUnsignedString(long i, int radix) {
        if (i >= 0) return toString(i, radix);
        if (radix < Character.MIN_RADIX || radix > Character.MAX_RADIX) radix = 10;
        // Split off the last digit so that the rest is non-negative.
        long quot = divideUnsigned(i, radix);
        long rem = i - quot * radix;
        return toString(quot, radix) + Integer.digits[(int) rem];
    }

    public static String toHexString(long i) { return toUnsignedString0(i, 4); }

    public static String toOctalString(long i) { return toUnsignedString0(i, 3); }

    public static String toBinaryString(long i) { return toUnsignedString0(i, 1); }

    private static String toUnsignedString0(long val, int shift) {
        int mag = SIZE - numberOfLeadingZeros(val);
        int chars = Math.max(((mag + (shift - 1)) / shift), 1);
        char[] buf = new char[chars];
        int mask = (1 << shift) - 1;
        int pos = chars;
        do {
            buf[--pos] = Integer.digits[((int) val) & mask];
            val >>>= shift;
        } while (pos > 0);
        return new String(0, chars, buf);
    }

    public static String toString(long i) {
        if (i == MIN_VALUE) return "-9223372036854775808";
        int size = stringSize(i);
        char[] buf = new char[size];
        getChars(i, size, buf);
        return new String(0, size, buf);
    }

    public static String toUnsignedString(long i) { return toUnsignedString(i, 10); }

    static void getChars(long i, int index, char[] buf) {
        int charPos = index;
        boolean negative = i < 0;
        if (negative) i = -i;
        while (i > Integer.MAX_VALUE) {
            long q = i / 10;
            buf[--charPos] = (char) ('0' + (int) (i - q * 10));
            i = q;
        }
        int j = (int) i;
        do {
            int q = j / 10;
            buf[--charPos] = (char) ('0' + (j - q * 10));
            j = q;
        } while (j != 0);
        if (negative) buf[--charPos] = '-';
    }

    static int stringSize(long x) {
        int d = 1;
        if (x < 0) {
            d = 2;
            if (x == MIN_VALUE) return 20;
            x = -x;
        }
        long p = 10;
        for (int i = 1; i < 19; i++) {
            if (x < p) return i + d - 1;
            p = 10 * p;
        }
        return 19 + d - 1;
    }

    public static long parseLong(String s, int radix) throws NumberFormatException {
        if (s == null) throw new NumberFormatException("Cannot parse null string");
        if (radix < Character.MIN_RADIX)
            throw new NumberFormatException("radix " + radix + " less than Character.MIN_RADIX");
        if (radix > Character.MAX_RADIX)
            throw new NumberFormatException("radix " + radix + " greater than Character.MAX_RADIX");
        int len = s.length();
        if (len == 0) throw NumberFormatException.forInputString(s, radix);
        int i = 0;
        boolean negative = false;
        long limit = -MAX_VALUE;
        char first = s.charAt(0);
        if (first < '0') {
            if (first == '-') {
                negative = true;
                limit = MIN_VALUE;
            } else if (first != '+') throw NumberFormatException.forInputString(s, radix);
            if (len == 1) throw NumberFormatException.forInputString(s, radix);
            i++;
        }
        long multmin = limit / radix;
        long result = 0;
        while (i < len) {
            int digit = Character.digit(s.charAt(i++), radix);
            if (digit < 0 || result < multmin) throw NumberFormatException.forInputString(s, radix);
            result *= radix;
            if (result < limit + digit) throw NumberFormatException.forInputString(s, radix);
            result -= digit;
        }
        return negative ? result : -result;
    }

    public static long parseLong(String s) throws NumberFormatException { return parseLong(s, 10); }

    public static long parseUnsignedLong(String s, int radix) throws NumberFormatException {
        if (s == null) throw new NumberFormatException("Cannot parse null string");
        int len = s.length();
        if (len == 0) throw NumberFormatException.forInputString(s, radix);
        if (s.charAt(0) == '-')
            throw new NumberFormatException("Illegal leading minus sign on unsigned string " + s + ".");
        int start = s.charAt(0) == '+' ? 1 : 0;
        if (start == len) throw NumberFormatException.forInputString(s, radix);
        long result = 0;
        for (int i = start; i < len; i++) {
            int digit = Character.digit(s.charAt(i), radix);
            if (digit < 0) throw NumberFormatException.forInputString(s, radix);
            // result * radix + digit must stay below 2^64
            long hi = multiplyHighUnsigned(result, radix);
            long lo = result * radix;
            long sum = lo + digit;
            if (hi != 0 || compareUnsigned(sum, lo) < 0)
                throw new NumberFormatException("String value " + s + " exceeds range of unsigned long.");
            result = sum;
        }
        return result;
    }

    private static long multiplyHighUnsigned(long x, long y) {
        long x0 = x & 0xffffffffL, x1 = x >>> 32, y0 = y & 0xffffffffL, y1 = y >>> 32;
        long w0 = x0 * y0;
        long t = x1 * y0 + (w0 >>> 32);
        long w1 = (t & 0xffffffffL) + x0 * y1;
        return x1 * y1 + (t >>> 32) + (w1 >>> 32);
    }

    public static long parseUnsignedLong(String s) throws NumberFormatException { return parseUnsignedLong(s, 10); }

    public static Long valueOf(String s, int radix) throws NumberFormatException { return valueOf(parseLong(s, radix)); }

    public static Long valueOf(String s) throws NumberFormatException { return valueOf(parseLong(s, 10)); }

    private static final class Cache {
        static final Long[] cache = new Long[256];
        static {
            for (int i = 0; i < cache.length; i++) cache[i] = new Long(i - 128);
        }
    }

    public static Long valueOf(long l) {
        if (l >= -128 && l <= 127) return Cache.cache[(int) l + 128];
        return new Long(l);
    }

    /** Decodes "[+-][0x|0X|#|0]digits" for decode(); what is the wrapper name for messages. */
    static long decodeIn(String nm, String what) {
        int radix = 10, index = 0;
        boolean negative = false;
        if (nm.length() == 0) throw new NumberFormatException("Zero length string");
        char first = nm.charAt(0);
        if (first == '-') { negative = true; index++; }
        else if (first == '+') index++;
        if (nm.startsWith("0x", index) || nm.startsWith("0X", index)) { index += 2; radix = 16; }
        else if (nm.startsWith("#", index)) { index++; radix = 16; }
        else if (nm.startsWith("0", index) && nm.length() > 1 + index) { index++; radix = 8; }
        if (nm.startsWith("-", index) || nm.startsWith("+", index))
            throw new NumberFormatException("Sign character in wrong position");
        String digits = nm.substring(index);
        if (what.equals("Long")) {
            return parseLong(negative ? "-" + digits : digits, radix);
        }
        long v = parseLong(digits, radix);
        return negative ? -v : v;
    }

    public static Long decode(String nm) throws NumberFormatException { return valueOf(decodeIn(nm, "Long")); }

    public byte byteValue() { return (byte) value; }
    public short shortValue() { return (short) value; }
    public int intValue() { return (int) value; }
    public long longValue() { return value; }
    public float floatValue() { return (float) value; }
    public double doubleValue() { return (double) value; }

    public String toString() { return toString(value); }

    public int hashCode() { return (int) (value ^ (value >>> 32)); }

    public static int hashCode(long value) { return (int) (value ^ (value >>> 32)); }

    public boolean equals(Object obj) {
        if (obj instanceof Long) return value == ((Long) obj).value;
        return false;
    }

    public static Long getLong(String nm) { return getLong(nm, null); }

    public static Long getLong(String nm, long val) { return getLong(nm, valueOf(val)); }

    public static Long getLong(String nm, Long val) {
        String v = (nm == null || nm.isEmpty()) ? null : System.getProperty(nm);
        if (v != null) {
            try { return decode(v); } catch (NumberFormatException e) { }
        }
        return val;
    }

    public int compareTo(Long anotherLong) { return compare(value, anotherLong.value); }

    public static int compare(long x, long y) { return (x < y) ? -1 : ((x == y) ? 0 : 1); }

    public static int compareUnsigned(long x, long y) { return compare(x + MIN_VALUE, y + MIN_VALUE); }

    public static long divideUnsigned(long dividend, long divisor) {
        if (divisor < 0) return (compareUnsigned(dividend, divisor) < 0) ? 0L : 1L;
        if (dividend >= 0) return dividend / divisor;
        long q = ((dividend >>> 1) / divisor) << 1;
        long r = dividend - q * divisor;
        return q + (compareUnsigned(r, divisor) >= 0 ? 1 : 0);
    }

    public static long remainderUnsigned(long dividend, long divisor) {
        return dividend - divideUnsigned(dividend, divisor) * divisor;
    }

    public static long highestOneBit(long i) { return i & (MIN_VALUE >>> numberOfLeadingZeros(i)); }

    public static long lowestOneBit(long i) { return i & -i; }

    public static int numberOfLeadingZeros(long i) {
        int x = (int) (i >>> 32);
        return x == 0 ? 32 + Integer.numberOfLeadingZeros((int) i) : Integer.numberOfLeadingZeros(x);
    }

    public static int numberOfTrailingZeros(long i) {
        int x = (int) i;
        return x == 0 ? 32 + Integer.numberOfTrailingZeros((int) (i >>> 32)) : Integer.numberOfTrailingZeros(x);
    }

    public static int bitCount(long i) { return Integer.bitCount((int) i) + Integer.bitCount((int) (i >>> 32)); }

    public static long rotateLeft(long i, int distance) { return (i << distance) | (i >>> -distance); }

    public static long rotateRight(long i, int distance) { return (i >>> distance) | (i << -distance); }

    public static long reverse(long i) {
        return ((long) Integer.reverse((int) i) << 32) | (Integer.reverse((int) (i >>> 32)) & 0xffffffffL);
    }

    public static int signum(long i) { return (int) ((i >> 63) | (-i >>> 63)); }

    public static long reverseBytes(long i) {
        return ((long) Integer.reverseBytes((int) i) << 32) | (Integer.reverseBytes((int) (i >>> 32)) & 0xffffffffL);
    }

    public static long sum(long a, long b) { return a + b; }

    public static long max(long a, long b) { return Math.max(a, b); }

    public static long min(long a, long b) { return Math.min(a, b); }
}
