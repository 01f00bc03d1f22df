package java.lang;

/**
 * Parsing of decimal and hexadecimal floating-point text (Double.parseDouble, Float.parseFloat),
 * correctly rounded to nearest-even. A first approximation comes from double arithmetic; it is then
 * corrected one step at a time by exact comparison of the decimal value with the midpoints between
 * the candidate and its neighbours.
 */
final class FloatParse {
    private FloatParse() { }

    /** Significant decimal digits kept; any further nonzero digit is kept as a sticky last digit. */
    private static final int MAX_DIGITS = 800;

    private static final double[] TENS = {
        1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16,
        1e17, 1e18, 1e19, 1e20, 1e21, 1e22
    };

    private static final float[] FLOAT_TENS = { 1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f };

    static double parseDouble(String in) {
        return Double.longBitsToDouble(parse(in, false));
    }

    static float parseFloat(String in) {
        return Float.intBitsToFloat((int) parse(in, true));
    }

    private static NumberFormatException bad(String in) {
        return new NumberFormatException("For input string: \"" + in + "\"");
    }

    /** The bits of the value of in: double bits, or float bits in the low half when single. */
    private static long parse(String in, boolean single) {
        String s = in.trim();   // NullPointerException for null, as the reference JVM
        int len = s.length();
        if (len == 0) throw new NumberFormatException("empty String");
        int i = 0;
        boolean negative = false;
        char c = s.charAt(0);
        if (c == '-' || c == '+') {
            negative = c == '-';
            i++;
        }
        long sign = negative ? (single ? 0x80000000L : 0x8000000000000000L) : 0;
        if (i < len && (s.charAt(i) == 'N' || s.charAt(i) == 'I')) {
            if (s.startsWith("NaN", i) && i + 3 == len) return single ? 0x7fc00000L : 0x7ff8000000000000L;
            if (s.startsWith("Infinity", i) && i + 8 == len)
                return sign | (single ? 0x7f800000L : 0x7ff0000000000000L);
            throw bad(in);
        }
        if (i + 1 < len && s.charAt(i) == '0' && (s.charAt(i + 1) == 'x' || s.charAt(i + 1) == 'X'))
            return sign | parseHex(in, s, i + 2, single);

        char[] digits = new char[Math.min(len, MAX_DIGITS + 1)];
        int nd = 0;                 // significant digits kept
        int dropped = 0;            // integer-part digits not kept (they scale by 10)
        int fracKept = 0;           // fraction digits kept
        boolean sawDigit = false, sawPoint = false, sticky = false;
        for (; i < len; i++) {
            c = s.charAt(i);
            if (c >= '0' && c <= '9') {
                sawDigit = true;
                if (nd == 0 && c == '0') {
                    if (sawPoint) fracKept++;   // leading zeros of the fraction scale the value
                    continue;
                }
                if (nd < MAX_DIGITS) {
                    digits[nd++] = c;
                    if (sawPoint) fracKept++;
                } else {
                    if (c != '0') sticky = true;
                    if (!sawPoint) dropped++;
                }
            } else if (c == '.') {
                if (sawPoint) throw new NumberFormatException("multiple points");
                sawPoint = true;
            } else break;
        }
        if (!sawDigit) throw bad(in);
        long exp = 0;
        if (i < len && (s.charAt(i) == 'e' || s.charAt(i) == 'E')) {
            i++;
            boolean expNeg = false;
            if (i < len && (s.charAt(i) == '+' || s.charAt(i) == '-')) {
                expNeg = s.charAt(i) == '-';
                i++;
            }
            int start = i;
            while (i < len && s.charAt(i) >= '0' && s.charAt(i) <= '9') {
                if (exp < 1000000000L) exp = exp * 10 + (s.charAt(i) - '0');
                i++;
            }
            if (i == start) throw bad(in);
            if (expNeg) exp = -exp;
        }
        if (i < len) {
            c = s.charAt(i);
            if (i == len - 1 && (c == 'f' || c == 'F' || c == 'd' || c == 'D')) i++;
            else throw bad(in);
        }
        if (nd == 0) return sign;
        if (sticky) digits[nd++] = '1';
        long e10 = exp + dropped - fracKept - (sticky ? 1 : 0);   // value = digits * 10^e10
        long top = e10 + nd;                                      // value < 10^top
        if (top > 310) return sign | (single ? 0x7f800000L : 0x7ff0000000000000L);
        if (top < -326) return sign;
        int e = (int) e10;
        return sign | (single ? toFloatBits(digits, nd, e) : toDoubleBits(digits, nd, e));
    }

    private static long leading(char[] digits, int n) {
        long v = 0;
        for (int i = 0; i < n; i++) v = v * 10 + (digits[i] - '0');
        return v;
    }

    private static double approximate(char[] digits, int nd, int e) {
        int n = Math.min(nd, 18);
        double x = leading(digits, n);
        int k = e + (nd - n);
        while (k > 22) { x *= 1e22; k -= 22; }
        while (k < -22) { x /= 1e22; k += 22; }
        return (k >= 0) ? x * TENS[k] : x / TENS[-k];
    }

    private static long toDoubleBits(char[] digits, int nd, int e) {
        if (nd <= 15 && e >= -22 && e <= 22) {
            double x = leading(digits, nd);
            return Double.doubleToRawLongBits(e >= 0 ? x * TENS[e] : x / TENS[-e]);
        }
        double x = approximate(digits, nd, e);
        long bits;
        if (x == Double.POSITIVE_INFINITY) bits = 0x7fefffffffffffffL;
        else if (x == 0) bits = 1;
        else bits = Double.doubleToRawLongBits(x);
        return correct(digits, nd, e, bits, 52, 0x7ff);
    }

    private static long toFloatBits(char[] digits, int nd, int e) {
        if (nd <= 7 && e >= -10 && e <= 10) {
            float x = (float) leading(digits, nd);
            return Float.floatToRawIntBits(e >= 0 ? x * FLOAT_TENS[e] : x / FLOAT_TENS[-e]) & 0xffffffffL;
        }
        double d = approximate(digits, nd, e);
        float x = (float) d;
        long bits;
        if (x == Float.POSITIVE_INFINITY) bits = 0x7f7fffffL;
        else if (x == 0) bits = 1;
        else bits = Float.floatToRawIntBits(x);
        return correct(digits, nd, e, bits, 23, 0xff);
    }

    /**
     * Moves the positive candidate bits (fraction width fw, exponent mask em) until it is the value
     * nearest to digits * 10^e, ties to even. Returns the bits, possibly 0 or infinity.
     */
    private static long correct(char[] digits, int nd, int e, long bits, int fw, int em) {
        BigNat d = BigNat.ofLong(0);
        for (int i = 0; i < nd; i++) {
            d.mulSmall(10);
            d.add(BigNat.ofLong(digits[i] - '0'));
        }
        if (e > 0) d.mulPow5(e);
        BigNat p5 = BigNat.ofLong(1);
        if (e < 0) p5.mulPow5(-e);
        long infinity = (long) em << fw;
        long hidden = 1L << fw;
        int bias = (em >> 1) + fw;          // value = m * 2^(bexp - bias) for normal numbers
        for (int guard = 0; guard < 4000; guard++) {
            int bexp = (int) (bits >>> fw);
            long m = bits & (hidden - 1);
            int k;
            if (bexp == 0) k = 1 - bias;
            else { m |= hidden; k = bexp - bias; }
            // Upper midpoint (2m+1) * 2^(k-1).
            int c = compare(d, e, p5, 2 * m + 1, k - 1);
            if (c > 0) {
                bits++;
                if (bits == infinity) return bits;
                continue;
            }
            if (c == 0) return ((m & 1) == 0) ? bits : bits + 1;
            // Lower midpoint: half as far below an exact power of two (except at the smallest normal).
            if (m == hidden && bexp > 1) c = compare(d, e, p5, 4 * m - 1, k - 2);
            else c = compare(d, e, p5, 2 * m - 1, k - 1);
            if (c < 0) {
                bits--;
                if (bits == 0) return 0;
                continue;
            }
            if (c == 0) return ((m & 1) == 0) ? bits : bits - 1;
            return bits;
        }
        return bits;
    }

    /** Sign of (d * 2^e) - n * 2^j * p5 where d already carries 5^e (e > 0) and p5 = 5^-e (e < 0). */
    private static int compare(BigNat d, int e, BigNat p5, long n, int j) {
        int t = Math.min(e, j);
        BigNat lhs = d.copy();
        lhs.shiftLeft(e - t);
        BigNat rhs = BigNat.ofLong(n);
        if (p5.n > 1 || p5.w[0] != 1) rhs = mul(rhs, p5);
        rhs.shiftLeft(j - t);
        return lhs.cmp(rhs);
    }

    private static BigNat mul(BigNat a, BigNat b) {
        BigNat r = new BigNat(a.n + b.n + 1);
        for (int i = 0; i < a.n; i++) {
            long carry = 0, ai = a.w[i] & 0xffffffffL;
            for (int j = 0; j < b.n; j++) {
                long p = ai * (b.w[j] & 0xffffffffL) + (r.w[i + j] & 0xffffffffL) + carry;
                r.w[i + j] = (int) p;
                carry = p >>> 32;
            }
            r.w[i + b.n] = (int) carry;
        }
        r.n = a.n + b.n + 1;
        r.trim();
        return r;
    }

    /** Hexadecimal significand after "0x" with a mandatory binary exponent. */
    private static long parseHex(String in, String s, int i, boolean single) {
        int len = s.length();
        long mant = 0;
        int nbits = 0;          // bits in mant
        long e2 = 0;            // value = mant * 2^e2 (plus sticky)
        boolean sticky = false, sawDigit = false, sawPoint = false;
        for (; i < len; i++) {
            char c = s.charAt(i);
            int v = Character.digit(c, 16);
            if (v >= 0 && c < 128) {
                sawDigit = true;
                if (nbits == 0 && v == 0) {
                    if (sawPoint) e2 -= 4;
                    continue;
                }
                if (nbits < 60) {
                    mant = (mant << 4) | v;
                    nbits += 4;
                    if (sawPoint) e2 -= 4;
                } else {
                    if (v != 0) sticky = true;
                    if (!sawPoint) e2 += 4;
                }
            } else if (c == '.') {
                if (sawPoint) throw new NumberFormatException("multiple points");
                sawPoint = true;
            } else break;
        }
        if (!sawDigit || i >= len || (s.charAt(i) != 'p' && s.charAt(i) != 'P')) throw bad(in);
        i++;
        boolean expNeg = false;
        if (i < len && (s.charAt(i) == '+' || s.charAt(i) == '-')) {
            expNeg = s.charAt(i) == '-';
            i++;
        }
        int start = i;
        long exp = 0;
        while (i < len && s.charAt(i) >= '0' && s.charAt(i) <= '9') {
            if (exp < 1000000000L) exp = exp * 10 + (s.charAt(i) - '0');
            i++;
        }
        if (i == start) throw bad(in);
        if (i < len) {
            char c = s.charAt(i);
            if (i == len - 1 && (c == 'f' || c == 'F' || c == 'd' || c == 'D')) i++;
            else throw bad(in);
        }
        if (mant == 0) return 0;
        e2 += expNeg ? -exp : exp;
        int fw = single ? 23 : 52, em = single ? 0xff : 0x7ff;
        int bias = (em >> 1) + fw;
        int lb = 63 - Long.numberOfLeadingZeros(mant);     // mant's top bit
        long top = lb + e2;                                 // exponent of the leading bit
        if (top > (em >> 1)) return (long) em << fw;
        // Bits to drop so that the result has fw+1 bits, or fewer below the normal range.
        long minK = 1 - bias;                               // exponent of the last bit of a subnormal
        long k = Math.max(top - fw, minK);
        long drop = k - e2;
        long r;
        if (drop <= 0) r = mant << (-drop);
        else if (drop > 62) r = 0;                         // below half of the smallest step
        else {
            r = mant >>> drop;
            long rem = mant & ((1L << drop) - 1);
            long halfBit = 1L << (drop - 1);
            boolean restNonzero = (rem & (halfBit - 1)) != 0 || sticky;
            if ((rem & halfBit) != 0 && (restNonzero || (r & 1) != 0)) r++;
        }
        // r is the significand with its unit at 2^k; normalise into bits.
        if (r == 0) return 0;
        if (r >= (2L << fw)) { r >>>= 1; k++; }
        if (k + fw > (em >> 1)) return (long) em << fw;
        if (r < (1L << fw)) return r;                       // subnormal (k == minK)
        long bexp = k + bias;
        return (bexp << fw) | (r & ((1L << fw) - 1));
    }
}
