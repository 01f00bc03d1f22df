// Character properties and case mappings for all of Latin-1 and samples of other blocks, digit
// values in several radixes, surrogates and code points. Output stays ASCII.
public class Characters {
    static String bits(int c) {
        StringBuilder sb = new StringBuilder();
        sb.append(Character.isLetter(c) ? 'L' : '.').append(Character.isDigit(c) ? 'D' : '.').append(Character.isLetterOrDigit(c) ? 'A' : '.')
          .append(Character.isUpperCase(c) ? 'U' : '.').append(Character.isLowerCase(c) ? 'l' : '.').append(Character.isWhitespace(c) ? 'W' : '.')
          .append(Character.isSpaceChar(c) ? 'S' : '.').append(Character.isISOControl(c) ? 'C' : '.')
          .append(Character.isJavaIdentifierStart(c) ? 'J' : '.').append(Character.isJavaIdentifierPart(c) ? 'j' : '.')
          .append(Character.isDefined(c) ? 'd' : '.').append(Character.isTitleCase(c) ? 'T' : '.');
        return sb.toString();
    }

    public static void main(String[] args) {
        for (int c = 0; c < 256; c++)
            System.out.println(Integer.toHexString(c) + " " + bits(c) + " t" + Character.getType(c) + " u" + Integer.toHexString(Character.toUpperCase(c))
                               + " l" + Integer.toHexString(Character.toLowerCase(c)) + " d" + Character.digit(c, 36) + " n" + Character.getNumericValue(c));
        int[] samples = { 0x100, 0x101, 0x130, 0x131, 0x178, 0x17f, 0x1c4, 0x1c5, 0x1c6, 0x391, 0x3b1, 0x3c2, 0x3a3, 0x410, 0x430, 0x451,
                          0x5d0, 0x627, 0x660, 0x669, 0x966, 0x1e9e, 0x2000, 0x2007, 0x200b, 0x2028, 0x2029, 0x202f, 0x20ac, 0x2160, 0x2170,
                          0x24b6, 0x24d0, 0x3000, 0x3042, 0x4e00, 0xac00, 0xd800, 0xdc00, 0xe000, 0xfeff, 0xff10, 0xff21, 0xff41, 0xfffd,
                          0x10400, 0x10428, 0x1d400, 0x1f600, 0x20000, 0x10ffff };
        for (int i = 0; i < samples.length; i++) {
            int c = samples[i];
            System.out.println(Integer.toHexString(c) + " " + bits(c) + " t" + Character.getType(c) + " u" + Integer.toHexString(Character.toUpperCase(c))
                               + " l" + Integer.toHexString(Character.toLowerCase(c)) + " T" + Integer.toHexString(Character.toTitleCase(c))
                               + " d" + Character.digit(c, 10) + "," + Character.digit(c, 16) + " bmp " + Character.isBmpCodePoint(c)
                               + " count " + Character.charCount(c));
        }
        System.out.println("forDigit " + Character.forDigit(7, 10) + Character.forDigit(11, 16) + Character.forDigit(35, 36)
                           + (int) Character.forDigit(10, 10) + (int) Character.forDigit(1, 1));
        char[] pair = Character.toChars(0x1F600);
        System.out.println("surrogates " + Integer.toHexString(pair[0]) + " " + Integer.toHexString(pair[1]) + " "
                           + Integer.toHexString(Character.toCodePoint(pair[0], pair[1])) + " " + Character.isHighSurrogate(pair[0])
                           + Character.isLowSurrogate(pair[1]) + Character.isSurrogatePair(pair[0], pair[1]) + " " + Character.isValidCodePoint(0x110000));
        System.out.println("strings " + "Stra\u00dfe \u00c9t\u00e9 \u0130stanbul".toUpperCase().length() + " "
                           + (int) "\u00c9T\u00c9".toLowerCase().charAt(0) + " " + (int) "\u0130".toLowerCase().length()
                           + " " + "\u00e9".equalsIgnoreCase("\u00c9") + " " + Character.valueOf('x').compareTo('a') + " " + Character.MAX_RADIX);
    }
}
