package java.lang;

/**
 * Decimal text of float and double values, digit for digit as the reference JVM prints them.
 *
 * Digits come from exact arithmetic on B/S (the value scaled by a power of ten) with M/S, half the
 * distance to the neighbouring values, as the rounding tolerance: a digit is produced and the
 * loop stops as soon as the rest is below M (round down) or within M of the next digit (round up),
 * strictly. Details that shape the output and are kept on purpose: integers below 2^63 print their
 * exact digits except for a few insignificant low digits (the INSIG table, by the number of bits
 * below the precision); the first digit alone never ends scientific notation; an exact power of two
 * halves M on both sides; the decimal exponent starts from a first-order estimate of log10 and is
 * corrected on the fly when the first digit comes out 0; and when B, 10*S and M fit in 32 or 64
 * bits the loop runs in int or long arithmetic with their wrap-around comparisons.
 */
final class FloatFormat {
    private FloatFormat() { }

    static String toString(double d) {
        long bits = Double.doubleToRawLongBits(d);
        StringBuilder sb = new StringBuilder(26);
        if ((bits & 0x7ff0000000000000L) == 0x7ff0000000000000L) {
            if ((bits & 0xfffffffffffffL) != 0) return "NaN";
            return bits < 0 ? "-Infinity" : "Infinity";
        }
        if (bits < 0) sb.append('-');
        long frac = bits & 0xfffffffffffffL; int bexp = (int) ((bits >>> 52) & 0x7ff);
        if (bexp == 0 && frac == 0) { sb.append("0.0"); return sb.toString(); }
        int nSig; int binExp;
        if (bexp == 0) { // subnormal
            int lz = Long.numberOfLeadingZeros(frac) - 11; // shift to put leading 1 at bit 52
            frac <<= lz; binExp = -1022 - lz; nSig = 53 - lz; 
        } else { frac |= 1L << 52; binExp = bexp - 1023; nSig = 53; }
        digits(sb, frac, binExp, nSig);
        return sb.toString();
    }
    static String toString(float f) {
        int bits = Float.floatToRawIntBits(f);
        StringBuilder sb = new StringBuilder(26);
        if ((bits & 0x7f800000) == 0x7f800000) {
            if ((bits & 0x7fffff) != 0) return "NaN";
            return bits < 0 ? "-Infinity" : "Infinity";
        }
        if (bits < 0) sb.append('-');
        long frac = bits & 0x7fffff; int bexp = (bits >>> 23) & 0xff;
        if (bexp == 0 && frac == 0) { sb.append("0.0"); return sb.toString(); }
        int nSig; int binExp;
        if (bexp == 0) { int lz = Long.numberOfLeadingZeros(frac) - 40; frac <<= lz; binExp = -126 - lz; nSig = 24 - lz; }
        else { frac |= 1L << 23; binExp = bexp - 127; nSig = 24; }
        digits(sb, frac << 29, binExp, nSig);
        return sb.toString();
    }
    /** Low decimal digits of a large integer that are not printed, by bits below the precision. */
    static final int[] INSIG = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15, 15, 16, 16, 16, 17, 17, 17, 18, 18, 18, 19};
    /** Digits of frac * 2^(binExp-52) (frac's leading one at bit 52) with nSig bits of precision. */
    static void digits(StringBuilder sb, long frac, int binExp, int nSig) {
        char[] dig = new char[32]; int nd = 0; int decExp;
        int tz = Long.numberOfTrailingZeros(frac);
        long f = frac >>> tz; int nFract = 53 - tz;      // significant bits of f
        int e = binExp - 52 + tz;                         // value = f * 2^e
        if (e >= 0 && binExp <= 62) {
            // an integer below 2^63
            int insig = 0; int p2 = binExp - nSig - 1;
            if (p2 > 1 && p2 < INSIG.length) insig = INSIG[p2];
            long lv = f << e;
            decExp = 0;
            if (insig != 0) { long p10 = 1; for (int i = 0; i < insig; i++) p10 *= 10; long r = lv % p10; lv /= p10; decExp += insig; if (r >= (p10 >> 1)) lv++; }
            String s = Long.toString(lv);
            int len = s.length(); while (len > 1 && s.charAt(len - 1) == '0') len--;
            for (int i = 0; i < len; i++) dig[nd++] = s.charAt(i);
            decExp += s.length();
            format(sb, dig, nd, decExp);
            return;
        }
        // general case: digits of B/S, with M/S the half-width of the rounding interval
        int nTiny = Math.max(0, nFract - binExp - 1);
        double d2 = Double.longBitsToDouble(0x3ff0000000000000L | (frac & 0xfffffffffffffL));
        double ds = (d2 - 1.5) * 0.289529654 + 0.176091259 + binExp * 0.301029995663981;
        int k = (int) Math.floor(ds);
        int B5 = Math.max(0, -k), B2 = B5 + nTiny + binExp - (nFract - 1);
        int S5 = Math.max(0, k), S2 = S5 + nTiny;
        int M5 = B5, M2 = B5 + nTiny + binExp - nSig;
        int c2 = Math.min(B2, Math.min(S2, M2));
        B2 -= c2; S2 -= c2; M2 -= c2;
        if (nFract == 1) M2 -= 1;
        if (M2 < 0) { B2 -= M2; S2 -= M2; M2 = 0; }
        int Bbits = nFract + B2 + n5bits(B5);
        int tenSbits = S2 + 1 + n5bits(S5 + 1);
        decExp = k + 1;
        boolean low, high; int q; long lowDiff;
        if (Bbits < 64 && tenSbits < 64) {
            if (Bbits < 32 && tenSbits < 32) {
                int b = ((int) f * (int) pow5(B5)) << B2;
                int s = (int) pow5(S5) << S2;
                int m = (int) pow5(M5) << M2;
                int tens = s * 10;
                q = b / s; b = 10 * (b % s); m *= 10;
                low = b < m; high = b + m > tens;
                if (q == 0 && !high) decExp--; else dig[nd++] = (char) ('0' + q);
                if (decExp < -3 || decExp >= 8) low = high = false;
                while (!low && !high) {
                    q = b / s; b = 10 * (b % s); m *= 10;
                    if (m > 0) { low = b < m; high = b + m > tens; } else { low = true; high = true; }
                    dig[nd++] = (char) ('0' + q);
                }
                lowDiff = ((long) b << 1) - tens;
            } else {
                long b = (f * pow5(B5)) << B2;
                long s = pow5(S5) << S2;
                long m = pow5(M5) << M2;
                long tens = s * 10;
                q = (int) (b / s); b = 10 * (b % s); m *= 10;
                low = b < m; high = b + m > tens;
                if (q == 0 && !high) decExp--; else dig[nd++] = (char) ('0' + q);
                if (decExp < -3 || decExp >= 8) low = high = false;
                while (!low && !high) {
                    q = (int) (b / s); b = 10 * (b % s); m *= 10;
                    if (m > 0) { low = b < m; high = b + m > tens; } else { low = true; high = true; }
                    dig[nd++] = (char) ('0' + q);
                }
                lowDiff = (b << 1) - tens;
            }
        } else {
            BigNat B = BigNat.ofLong(f); B.mulPow5(B5); B.shiftLeft(B2);
            BigNat S = BigNat.ofLong(1); S.mulPow5(S5); S.shiftLeft(S2);
            BigNat M = BigNat.ofLong(1); M.mulPow5(M5); M.shiftLeft(M2);
            BigNat T = S.copy(); T.mulSmall(10);
            q = B.divRem(S); B.mulSmall(10); M.mulSmall(10);
            low = B.cmp(M) < 0; high = B.cmpSum(M, T) > 0;
            if (q == 0 && !high) decExp--; else dig[nd++] = (char) ('0' + q);
            if (decExp < -3 || decExp >= 8) low = high = false;
            while (!low && !high) {
                q = B.divRem(S); B.mulSmall(10); M.mulSmall(10);
                low = B.cmp(M) < 0; high = B.cmpSum(M, T) > 0;
                dig[nd++] = (char) ('0' + q);
            }
            BigNat b2 = B.copy(); b2.shiftLeft(1); lowDiff = b2.cmp(T);
        }
        boolean up = false;
        if (high) {
            if (low) {
                if (lowDiff == 0) up = ((dig[nd - 1] & 1) != 0); else up = lowDiff > 0;
            } else up = true;
        }
        if (up) {
            int i = nd - 1;
            while (i >= 0 && dig[i] == '9') i--;
            if (i < 0) { dig[0] = '1'; nd = 1; decExp++; }
            else { dig[i]++; nd = i + 1; }
        }
        format(sb, dig, nd, decExp);
    }
    static int n5bits(int i) { return i == 0 ? 0 : (int) ((i * 2321928L + 999999) / 1000000); }
    static long pow5(int i) { long p = 1; while (i-- > 0) p *= 5; return p; }
    static void format(StringBuilder sb, char[] dig, int nd, int decExp) {
        if (decExp > 0 && decExp < 8) {
            int ip = Math.min(nd, decExp);
            sb.append(dig, 0, ip);
            for (int i = ip; i < decExp; i++) sb.append('0');
            sb.append('.');
            if (nd > decExp) sb.append(dig, decExp, nd - decExp); else sb.append('0');
        } else if (decExp <= 0 && decExp > -3) {
            sb.append("0.");
            for (int i = decExp; i < 0; i++) sb.append('0');
            sb.append(dig, 0, nd);
        } else {
            sb.append(dig[0]).append('.');
            if (nd > 1) sb.append(dig, 1, nd - 1); else sb.append('0');
            sb.append('E').append(decExp - 1);
        }
    }

    /** Double.toHexString. */
    static String toHexString(double d) {
        long bits = Double.doubleToRawLongBits(d);
        if (d != d) return "NaN";
        if (d == Double.POSITIVE_INFINITY) return "Infinity";
        if (d == Double.NEGATIVE_INFINITY) return "-Infinity";
        StringBuilder sb = new StringBuilder(24);
        if (bits < 0) sb.append('-');
        sb.append("0x");
        long frac = bits & 0xfffffffffffffL;
        int bexp = (int) ((bits >>> 52) & 0x7ff);
        if (bexp == 0 && frac == 0) return sb.append("0.0p0").toString();
        sb.append(bexp == 0 ? "0." : "1.");
        String h = Long.toHexString(frac | (1L << 52)).substring(1);   // 13 hex digits
        int n = 13;
        while (n > 1 && h.charAt(n - 1) == '0') n--;
        sb.append(h, 0, n).append('p').append(bexp == 0 ? -1022 : bexp - 1023);
        return sb.toString();
    }

    /** Float.toHexString: subnormals keep the float exponent -126. */
    static String toHexString(float f) {
        if (Math.abs(f) < Float.MIN_NORMAL && f != 0.0f) {
            String s = toHexString(Math.scalb((double) f, -1022 + 126));
            return s.substring(0, s.length() - 5) + "p-126";
        }
        return toHexString((double) f);
    }
}
