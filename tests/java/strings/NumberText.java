// Number to text and back: Double/Float.toString over boundary tables (1e7 and 1e-3 where the
// notation changes, subnormals, powers of two and ten, values whose shortest digits are tricky)
// and over pseudo-random bit patterns; parseDouble/parseFloat including rounding ties and errors;
// Integer/Long toString and parse in several radixes with their NumberFormatException messages.
public class NumberText {
    static long state = 0x2545F4914F6CDD1DL;

    static long nextBits() {
        // xorshift64*: deterministic bit patterns, independent of the library under test
        state ^= state >>> 12;
        state ^= state << 25;
        state ^= state >>> 27;
        return state * 0x2545F4914F6CDD1DL;
    }

    static void parse(String s) {
        String d, f;
        try {
            double v = Double.parseDouble(s);
            d = v + "/" + Long.toHexString(Double.doubleToLongBits(v));
        } catch (NumberFormatException e) {
            d = "NFE(" + e.getMessage() + ")";
        }
        try {
            float v = Float.parseFloat(s);
            f = v + "/" + Integer.toHexString(Float.floatToIntBits(v));
        } catch (NumberFormatException e) {
            f = "NFE(" + e.getMessage() + ")";
        }
        System.out.println("parse [" + s + "] " + d + " " + f);
    }

    static void integer(String s, int radix) {
        String a, b;
        try {
            a = Integer.toString(Integer.parseInt(s, radix));
        } catch (NumberFormatException e) {
            a = "NFE(" + e.getMessage() + ")";
        }
        try {
            b = Long.toString(Long.parseLong(s, radix));
        } catch (NumberFormatException e) {
            b = "NFE(" + e.getMessage() + ")";
        }
        System.out.println("int [" + s + "] r" + radix + " " + a + " " + b);
    }

    public static void main(String[] args) {
        double[] dv = { 0.0, -0.0, 1.0, -1.0, 0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, 100.0, 1e7, 9999999.0, 9999999.999999998, 1e7 + 1,
                        1.0E-3, 0.001, 9.999999999999998E-4, 0.00123, 1.0E-4, 123456789.0, 1234567.0, 12345678.0, 1e21, 1e22, 1e23,
                        2e23, 1e-5, 5e-324, 1e-323, 2.2250738585072014E-308, 2.225073858507201E-308, Double.MAX_VALUE,
                        Double.MIN_VALUE, Double.MIN_NORMAL, Math.PI, Math.E, 1.1, 2.675, 0.5e-300, 1.7976931348623157E308,
                        4.35, 9007199254740992.0, 9007199254740994.0, 1152921504606846976.0, 1.8446744073709552E19,
                        123.456e100, 6.02214076e23, 1.602176634e-19, 299792458.0, 4.9e-324, Double.NaN,
                        Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY, 0.1 + 0.2, 1e16, 1e17, 1e15 + 0.3 };
        for (int i = 0; i < dv.length; i++)
            System.out.println("d " + dv[i] + " " + (float) dv[i] + " " + Double.toHexString(dv[i]) + " " + Double.valueOf(dv[i]).hashCode());
        for (int e = -12; e <= 12; e++) {
            double p = Math.scalb(1.0, e * 7);
            System.out.println("pow " + Math.pow(10, e) + " " + p + " " + (float) p + " " + Math.nextUp(Math.pow(10, e)) + " " + Math.nextDown(p));
        }
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < 400; i++) {
            long bits = nextBits();
            double d = Double.longBitsToDouble(bits);
            float f = Float.intBitsToFloat((int) (bits >>> 17));
            double sub = Double.longBitsToDouble(bits >>> (12 + (i % 52)));
            sb.setLength(0);
            sb.append(d).append(' ').append(f).append(' ').append(sub).append(' ').append((float) sub);
            System.out.println(sb);
            // parse back what was printed: must be the same value
            if (Double.parseDouble(Double.toString(d)) != d && d == d) System.out.println("ROUND TRIP FAILED " + d);
            if (Float.parseFloat(Float.toString(f)) != f && f == f) System.out.println("ROUND TRIP FAILED " + f);
        }
        String[] ps = { "0", "-0", "1", "1.5", "-2.5e-3", "1e308", "1.8e308", "1e-324", "3e-324", "2.4703282292062328e-324",
                        "2.4703282292062327e-324", "NaN", "-Infinity", "+Infinity", "  12.5  ", "1e", "e1", ".", "1.", ".5",
                        "1.2.3", "", "abc", "0x1p3", "0x1.8p1", "-0x1.fffffffffffffp1023", "0x1p-1075", "1d", "1f", "0.1F",
                        "9007199254740993", "9007199254740995", "1.00000017881393432617187499", "3.4028235e38", "3.4028236e38",
                        "1.4e-45", "7e-46", "1e400", "-1e-400", "123456789012345678901234567890", "00001.2500000", "+.5e+1",
                        "1_000", "0x", "Infinityx", "2.2250738585072011e-308", "2.2250738585072012e-308" };
        for (int i = 0; i < ps.length; i++) parse(ps[i]);
        try {
            Double.parseDouble(null);
        } catch (NullPointerException e) {
            System.out.println("parse null NPE");
        }
        String[] is = { "0", "-0", "+5", "2147483647", "2147483648", "-2147483648", "-2147483649", "9223372036854775807",
                        "9223372036854775808", "-9223372036854775808", "", "-", "+", "12x", "0x10", " 1", "007", "zz" };
        for (int i = 0; i < is.length; i++) integer(is[i], 10);
        integer("ff", 16);
        integer("-FF", 16);
        integer("zz", 36);
        integer("11111111111111111111111111111111", 2);
        integer("-10000000000000000000000000000000", 2);
        integer("777", 8);
        integer("19", 8);
        integer("1", 1);
        integer("1", 37);
        try {
            Integer.parseInt(null);
        } catch (NumberFormatException e) {
            System.out.println("null " + e.getMessage());
        }
        System.out.println("decode " + Integer.decode("0x1F") + " " + Integer.decode("-#10") + " " + Integer.decode("010") + " " + Long.decode("-0X7fffffffffffffff")
                           + " " + Integer.valueOf("-12") + " " + Long.valueOf("99") + " " + Short.parseShort("-300") + " " + Byte.parseByte("7f", 16)
                           + " " + Integer.parseUnsignedInt("4294967295") + " " + Long.parseUnsignedLong("18446744073709551615")
                           + " " + Boolean.parseBoolean("TRUE") + Boolean.parseBoolean("yes"));
        int[] iv = { 0, 1, -1, 9, 10, 99, 100, 12345, -98765, Integer.MAX_VALUE, Integer.MIN_VALUE };
        for (int i = 0; i < iv.length; i++)
            System.out.println("toString " + Integer.toString(iv[i]) + " " + Integer.toString(iv[i], 2) + " " + Integer.toString(iv[i], 16)
                               + " " + Integer.toString(iv[i], 36) + " " + Long.toString(iv[i] * 3000000000L) + " "
                               + Long.toString(iv[i] * 3000000000L, 36) + " " + Long.toHexString(iv[i] * 3000000000L) + " "
                               + Integer.toUnsignedString(iv[i], 5));
    }
}
