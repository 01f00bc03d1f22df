package java.lang;

/** The char wrapper, and the Unicode properties of characters and code points. */
public final class Character implements java.io.Serializable, Comparable<Character> {
    public static final int MIN_RADIX = 2;
    public static final int MAX_RADIX = 36;
    public static final char MIN_VALUE = '\u0000';
    public static final char MAX_VALUE = '\uFFFF';
    public static final Class<Character> TYPE = (Class<Character>) Class.getPrimitiveClass("char");

    public static final byte UNASSIGNED = 0;
    public static final byte UPPERCASE_LETTER = 1;
    public static final byte LOWERCASE_LETTER = 2;
    public static final byte TITLECASE_LETTER = 3;
    public static final byte MODIFIER_LETTER = 4;
    public static final byte OTHER_LETTER = 5;
    public static final byte NON_SPACING_MARK = 6;
    public static final byte ENCLOSING_MARK = 7;
    public static final byte COMBINING_SPACING_MARK = 8;
    public static final byte DECIMAL_DIGIT_NUMBER = 9;
    public static final byte LETTER_NUMBER = 10;
    public static final byte OTHER_NUMBER = 11;
    public static final byte SPACE_SEPARATOR = 12;
    public static final byte LINE_SEPARATOR = 13;
    public static final byte PARAGRAPH_SEPARATOR = 14;
    public static final byte CONTROL = 15;
    public static final byte FORMAT = 16;
    public static final byte PRIVATE_USE = 18;
    public static final byte SURROGATE = 19;
    public static final byte DASH_PUNCTUATION = 20;
    public static final byte START_PUNCTUATION = 21;
    public static final byte END_PUNCTUATION = 22;
    public static final byte CONNECTOR_PUNCTUATION = 23;
    public static final byte OTHER_PUNCTUATION = 24;
    public static final byte MATH_SYMBOL = 25;
    public static final byte CURRENCY_SYMBOL = 26;
    public static final byte MODIFIER_SYMBOL = 27;
    public static final byte OTHER_SYMBOL = 28;
    public static final byte INITIAL_QUOTE_PUNCTUATION = 29;
    public static final byte FINAL_QUOTE_PUNCTUATION = 30;

    public static final char MIN_HIGH_SURROGATE = '\uD800';
    public static final char MAX_HIGH_SURROGATE = '\uDBFF';
    public static final char MIN_LOW_SURROGATE = '\uDC00';
    public static final char MAX_LOW_SURROGATE = '\uDFFF';
    public static final char MIN_SURROGATE = MIN_HIGH_SURROGATE;
    public static final char MAX_SURROGATE = MAX_LOW_SURROGATE;
    public static final int MIN_SUPPLEMENTARY_CODE_POINT = 0x010000;
    public static final int MIN_CODE_POINT = 0x000000;
    public static final int MAX_CODE_POINT = 0X10FFFF;
    public static final int SIZE = 16;
    public static final int BYTES = 2;

    private final char value;

    public Character(char value) { this.value = value; }

    private static final class Cache {
        static final Character[] cache = new Character[128];
        static {
            for (int i = 0; i < cache.length; i++) cache[i] = new Character((char) i);
        }
    }

    public static Character valueOf(char c) {
        if (c <= 127) return Cache.cache[c];
        return new Character(c);
    }

    public char charValue() { return value; }

    public int hashCode() { return value; }

    public static int hashCode(char value) { return value; }

    public boolean equals(Object obj) {
        if (obj instanceof Character) return value == ((Character) obj).charValue();
        return false;
    }

    public String toString() { return String.valueOf(value); }

    public static String toString(char c) { return String.valueOf(c); }

    public static String toString(int codePoint) { return new String(toChars(codePoint)); }

    public int compareTo(Character anotherCharacter) { return compare(value, anotherCharacter.value); }

    public static int compare(char x, char y) { return x - y; }

    public static char reverseBytes(char ch) { return (char) (((ch & 0xFF00) >> 8) | (ch << 8)); }

    // ---- code points and surrogates

    public static boolean isValidCodePoint(int codePoint) { return (codePoint >>> 16) < ((MAX_CODE_POINT + 1) >>> 16); }

    public static boolean isBmpCodePoint(int codePoint) { return codePoint >>> 16 == 0; }

    public static boolean isSupplementaryCodePoint(int codePoint) {
        return codePoint >= MIN_SUPPLEMENTARY_CODE_POINT && codePoint < MAX_CODE_POINT + 1;
    }

    public static boolean isHighSurrogate(char ch) { return ch >= MIN_HIGH_SURROGATE && ch < (MAX_HIGH_SURROGATE + 1); }

    public static boolean isLowSurrogate(char ch) { return ch >= MIN_LOW_SURROGATE && ch < (MAX_LOW_SURROGATE + 1); }

    public static boolean isSurrogate(char ch) { return ch >= MIN_SURROGATE && ch < (MAX_SURROGATE + 1); }

    public static boolean isSurrogatePair(char high, char low) { return isHighSurrogate(high) && isLowSurrogate(low); }

    public static int charCount(int codePoint) { return codePoint >= MIN_SUPPLEMENTARY_CODE_POINT ? 2 : 1; }

    public static int toCodePoint(char high, char low) {
        return ((high << 10) + low) + (MIN_SUPPLEMENTARY_CODE_POINT - (MIN_HIGH_SURROGATE << 10) - MIN_LOW_SURROGATE);
    }

    public static char highSurrogate(int codePoint) {
        return (char) ((codePoint >>> 10) + (MIN_HIGH_SURROGATE - (MIN_SUPPLEMENTARY_CODE_POINT >>> 10)));
    }

    public static char lowSurrogate(int codePoint) { return (char) ((codePoint & 0x3ff) + MIN_LOW_SURROGATE); }

    public static char[] toChars(int codePoint) {
        if (isBmpCodePoint(codePoint)) return new char[] { (char) codePoint };
        if (isValidCodePoint(codePoint)) return new char[] { highSurrogate(codePoint), lowSurrogate(codePoint) };
        throw new IllegalArgumentException("Not a valid Unicode code point: 0x" + Integer.toHexString(codePoint).toUpperCase());
    }

    public static int codePointAt(CharSequence seq, int index) {
        char c1 = seq.charAt(index);
        if (isHighSurrogate(c1) && ++index < seq.length()) {
            char c2 = seq.charAt(index);
            if (isLowSurrogate(c2)) return toCodePoint(c1, c2);
        }
        return c1;
    }

    public static int codePointAt(char[] a, int index) {
        char c1 = a[index];
        if (isHighSurrogate(c1) && ++index < a.length) {
            char c2 = a[index];
            if (isLowSurrogate(c2)) return toCodePoint(c1, c2);
        }
        return c1;
    }

    // ---- tables

    private static final class Tables {
        static final int[] typeStart;
        static final byte[] type;
        static final int[][] upper = runs(CharacterData.UPPER), lower = runs(CharacterData.LOWER),
                             title = runs(CharacterData.TITLE);
        static final int[] zeros, numericCp, numericValue;
        static {
            String t = CharacterData.TYPES;
            int n = t.length() / 3;
            typeStart = new int[n];
            type = new byte[n];
            for (int i = 0; i < n; i++) {
                typeStart[i] = (t.charAt(3 * i) << 16) | t.charAt(3 * i + 1);
                type[i] = (byte) t.charAt(3 * i + 2);
            }
            String z = CharacterData.DIGIT_ZEROS;
            zeros = new int[z.length() / 2];
            for (int i = 0; i < zeros.length; i++) zeros[i] = (z.charAt(2 * i) << 16) | z.charAt(2 * i + 1);
            String nv = CharacterData.NUMERIC;
            int nn = nv.length() / 4;
            numericCp = new int[nn];
            numericValue = new int[nn];
            for (int i = 0; i < nn; i++) {
                numericCp[i] = (nv.charAt(4 * i) << 16) | nv.charAt(4 * i + 1);
                numericValue[i] = (nv.charAt(4 * i + 2) << 16) | nv.charAt(4 * i + 3);
            }
        }

        /** Rows {start, end, step, delta}. */
        static int[][] runs(String s) {
            int n = s.length() / 7;
            int[][] r = new int[4][n];
            for (int i = 0; i < n; i++) {
                int k = 7 * i;
                r[0][i] = (s.charAt(k) << 16) | s.charAt(k + 1);
                r[1][i] = (s.charAt(k + 2) << 16) | s.charAt(k + 3);
                r[2][i] = s.charAt(k + 4);
                r[3][i] = (s.charAt(k + 5) << 16) | s.charAt(k + 6);
            }
            return r;
        }

        /** Index of the last entry of sorted a that is <= key, or -1. */
        static int floor(int[] a, int key) {
            int lo = 0, hi = a.length - 1, found = -1;
            while (lo <= hi) {
                int mid = (lo + hi) >>> 1;
                if (a[mid] <= key) { found = mid; lo = mid + 1; }
                else hi = mid - 1;
            }
            return found;
        }

        static int map(int[][] r, int cp) {
            int i = floor(r[0], cp);
            if (i < 0 || cp > r[1][i]) return cp;
            if (((cp - r[0][i]) % r[2][i]) != 0) return cp;
            return cp + r[3][i];
        }
    }

    public static int getType(char ch) { return getType((int) ch); }

    public static int getType(int codePoint) {
        if (codePoint < 0 || codePoint > MAX_CODE_POINT) return UNASSIGNED;
        if (codePoint < 128) return asciiType(codePoint);
        int i = Tables.floor(Tables.typeStart, codePoint);
        return Tables.type[i];
    }

    private static int asciiType(int c) {
        if (c >= 'a' && c <= 'z') return LOWERCASE_LETTER;
        if (c >= 'A' && c <= 'Z') return UPPERCASE_LETTER;
        if (c >= '0' && c <= '9') return DECIMAL_DIGIT_NUMBER;
        if (c < 32 || c == 127) return CONTROL;
        if (c == ' ') return SPACE_SEPARATOR;
        switch (c) {
            case '$': return CURRENCY_SYMBOL;
            case '+': case '<': case '=': case '>': case '|': case '~': return MATH_SYMBOL;
            case '^': case '`': return MODIFIER_SYMBOL;
            case '(': case '[': case '{': return START_PUNCTUATION;
            case ')': case ']': case '}': return END_PUNCTUATION;
            case '-': return DASH_PUNCTUATION;
            case '_': return CONNECTOR_PUNCTUATION;
            default: return OTHER_PUNCTUATION;
        }
    }

    public static boolean isLowerCase(char ch) { return isLowerCase((int) ch); }

    public static boolean isLowerCase(int codePoint) {
        if (codePoint < 128) return codePoint >= 'a' && codePoint <= 'z';
        return getType(codePoint) == LOWERCASE_LETTER || isOtherLowercase(codePoint);
    }

    private static boolean isOtherLowercase(int cp) {
        return cp == 0xaa || cp == 0xba || (cp >= 0x2b0 && cp <= 0x2b8) || (cp >= 0x2c0 && cp <= 0x2c1)
            || (cp >= 0x2e0 && cp <= 0x2e4) || cp == 0x345 || cp == 0x37a || (cp >= 0x1d2c && cp <= 0x1d6a)
            || cp == 0x1d78 || (cp >= 0x1d9b && cp <= 0x1dbf) || cp == 0x2071 || cp == 0x207f
            || (cp >= 0x2090 && cp <= 0x209c) || (cp >= 0x2170 && cp <= 0x217f) || (cp >= 0x24d0 && cp <= 0x24e9)
            || (cp >= 0x2c7c && cp <= 0x2c7d) || (cp >= 0xa69c && cp <= 0xa69d) || cp == 0xa770
            || (cp >= 0xa7f8 && cp <= 0xa7f9) || (cp >= 0xab5c && cp <= 0xab5f);
    }

    public static boolean isUpperCase(char ch) { return isUpperCase((int) ch); }

    public static boolean isUpperCase(int codePoint) {
        if (codePoint < 128) return codePoint >= 'A' && codePoint <= 'Z';
        return getType(codePoint) == UPPERCASE_LETTER || (codePoint >= 0x2160 && codePoint <= 0x216f)
            || (codePoint >= 0x24b6 && codePoint <= 0x24cf) || (codePoint >= 0x1f130 && codePoint <= 0x1f149)
            || (codePoint >= 0x1f150 && codePoint <= 0x1f169) || (codePoint >= 0x1f170 && codePoint <= 0x1f189);
    }

    public static boolean isTitleCase(char ch) { return isTitleCase((int) ch); }

    public static boolean isTitleCase(int codePoint) { return getType(codePoint) == TITLECASE_LETTER; }

    public static boolean isDigit(char ch) { return isDigit((int) ch); }

    public static boolean isDigit(int codePoint) {
        if (codePoint < 128) return codePoint >= '0' && codePoint <= '9';
        return getType(codePoint) == DECIMAL_DIGIT_NUMBER;
    }

    public static boolean isDefined(char ch) { return isDefined((int) ch); }

    public static boolean isDefined(int codePoint) { return getType(codePoint) != UNASSIGNED; }

    public static boolean isLetter(char ch) { return isLetter((int) ch); }

    public static boolean isLetter(int codePoint) {
        if (codePoint < 128) return (codePoint | 0x20) >= 'a' && (codePoint | 0x20) <= 'z';
        int t = getType(codePoint);
        return t >= UPPERCASE_LETTER && t <= OTHER_LETTER;
    }

    public static boolean isLetterOrDigit(char ch) { return isLetterOrDigit((int) ch); }

    public static boolean isLetterOrDigit(int codePoint) { return isLetter(codePoint) || isDigit(codePoint); }

    public static boolean isAlphabetic(int codePoint) { return isLetter(codePoint) || getType(codePoint) == LETTER_NUMBER; }

    public static boolean isIdeographic(int cp) {
        return (cp >= 0x3006 && cp <= 0x3007) || (cp >= 0x3021 && cp <= 0x3029) || (cp >= 0x3038 && cp <= 0x303a)
            || (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0xf900 && cp <= 0xfa6d)
            || (cp >= 0xfa70 && cp <= 0xfad9) || (cp >= 0x20000 && cp <= 0x3134a);
    }

    public static boolean isJavaIdentifierStart(char ch) { return isJavaIdentifierStart((int) ch); }

    public static boolean isJavaIdentifierStart(int codePoint) {
        int t = getType(codePoint);
        return (t >= UPPERCASE_LETTER && t <= OTHER_LETTER) || t == LETTER_NUMBER || t == CURRENCY_SYMBOL
            || t == CONNECTOR_PUNCTUATION;
    }

    public static boolean isJavaIdentifierPart(char ch) { return isJavaIdentifierPart((int) ch); }

    public static boolean isJavaIdentifierPart(int codePoint) {
        int t = getType(codePoint);
        return isJavaIdentifierStart(codePoint) || t == DECIMAL_DIGIT_NUMBER || t == NON_SPACING_MARK
            || t == COMBINING_SPACING_MARK || isIdentifierIgnorable(codePoint);
    }

    public static boolean isUnicodeIdentifierStart(int codePoint) {
        int t = getType(codePoint);
        return (t >= UPPERCASE_LETTER && t <= OTHER_LETTER) || t == LETTER_NUMBER;
    }

    public static boolean isUnicodeIdentifierPart(int codePoint) {
        int t = getType(codePoint);
        return isUnicodeIdentifierStart(codePoint) || t == CONNECTOR_PUNCTUATION || t == DECIMAL_DIGIT_NUMBER
            || t == NON_SPACING_MARK || t == COMBINING_SPACING_MARK || isIdentifierIgnorable(codePoint);
    }

    public static boolean isIdentifierIgnorable(char ch) { return isIdentifierIgnorable((int) ch); }

    public static boolean isIdentifierIgnorable(int cp) {
        return (cp >= 0 && cp <= 8) || (cp >= 0xe && cp <= 0x1b) || (cp >= 0x7f && cp <= 0x9f) || getType(cp) == FORMAT;
    }

    public static boolean isSpaceChar(char ch) { return isSpaceChar((int) ch); }

    public static boolean isSpaceChar(int codePoint) {
        int t = getType(codePoint);
        return t == SPACE_SEPARATOR || t == LINE_SEPARATOR || t == PARAGRAPH_SEPARATOR;
    }

    public static boolean isWhitespace(char ch) { return isWhitespace((int) ch); }

    public static boolean isWhitespace(int cp) {
        if (cp < 128) return cp == ' ' || (cp >= 9 && cp <= 13) || (cp >= 0x1c && cp <= 0x1f);
        if (cp == 0xa0 || cp == 0x2007 || cp == 0x202f) return false;
        return isSpaceChar(cp);
    }

    public static boolean isISOControl(char ch) { return isISOControl((int) ch); }

    public static boolean isISOControl(int codePoint) {
        return codePoint <= 0x9f && (codePoint >= 0x7f || (codePoint >>> 5 == 0));
    }

    public static boolean isMirrored(char ch) {
        return "()<>[]{}\u00ab\u00bb".indexOf(ch) >= 0;
    }

    public static char toLowerCase(char ch) { return (char) toLowerCase((int) ch); }

    public static int toLowerCase(int codePoint) {
        if (codePoint < 128) return (codePoint >= 'A' && codePoint <= 'Z') ? codePoint + 32 : codePoint;
        return Tables.map(Tables.lower, codePoint);
    }

    public static char toUpperCase(char ch) { return (char) toUpperCase((int) ch); }

    public static int toUpperCase(int codePoint) {
        if (codePoint < 128) return (codePoint >= 'a' && codePoint <= 'z') ? codePoint - 32 : codePoint;
        return Tables.map(Tables.upper, codePoint);
    }

    public static char toTitleCase(char ch) { return (char) toTitleCase((int) ch); }

    public static int toTitleCase(int codePoint) {
        if (codePoint < 128) return toUpperCase(codePoint);
        return Tables.map(Tables.title, codePoint);
    }

    /** Decimal value of a digit (0..9) or -1. */
    private static int decimalValue(int cp) {
        if (cp < 128) return (cp >= '0' && cp <= '9') ? cp - '0' : -1;
        if (getType(cp) != DECIMAL_DIGIT_NUMBER) return -1;
        int i = Tables.floor(Tables.zeros, cp);
        return (i >= 0 && cp - Tables.zeros[i] <= 9) ? cp - Tables.zeros[i] : -1;
    }

    /** Value of a Latin letter (ASCII or fullwidth) as a digit 10..35, or -1. */
    private static int letterValue(int cp) {
        if (cp >= 'a' && cp <= 'z') return cp - 'a' + 10;
        if (cp >= 'A' && cp <= 'Z') return cp - 'A' + 10;
        if (cp >= 0xff41 && cp <= 0xff5a) return cp - 0xff41 + 10;
        if (cp >= 0xff21 && cp <= 0xff3a) return cp - 0xff21 + 10;
        return -1;
    }

    public static int digit(char ch, int radix) { return digit((int) ch, radix); }

    public static int digit(int codePoint, int radix) {
        if (radix < MIN_RADIX || radix > MAX_RADIX) return -1;
        int v;
        if (codePoint >= '0' && codePoint <= '9') v = codePoint - '0';
        else {
            v = letterValue(codePoint);
            if (v < 0) v = decimalValue(codePoint);
        }
        return (v >= 0 && v < radix) ? v : -1;
    }

    public static int getNumericValue(char ch) { return getNumericValue((int) ch); }

    public static int getNumericValue(int codePoint) {
        int v = decimalValue(codePoint);
        if (v >= 0) return v;
        v = letterValue(codePoint);
        if (v >= 0) return v;
        if (codePoint < 128) return -1;
        int i = Tables.floor(Tables.numericCp, codePoint);
        return (i >= 0 && Tables.numericCp[i] == codePoint) ? Tables.numericValue[i] : -1;
    }

    public static char forDigit(int digit, int radix) {
        if (digit >= radix || digit < 0) return '\0';
        if (radix < MIN_RADIX || radix > MAX_RADIX) return '\0';
        if (digit < 10) return (char) ('0' + digit);
        return (char) ('a' - 10 + digit);
    }
}
