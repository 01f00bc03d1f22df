package java.lang;

/** Unsigned arbitrary-precision integers for exact decimal conversions: mutable, 32-bit words, least significant first. */
final class BigNat {
    int[] w;
    int n;   // significant words: w[n-1] != 0 unless n == 0
    BigNat(int cap) { w = new int[cap < 2 ? 2 : cap]; n = 0; }
    static BigNat ofLong(long v) { BigNat b = new BigNat(4); b.w[0] = (int) v; b.w[1] = (int) (v >>> 32); b.n = 2; b.trim(); return b; }
    BigNat copy() { BigNat b = new BigNat(n + 2); System.arraycopy(w, 0, b.w, 0, n); b.n = n; return b; }
    void trim() { while (n > 0 && w[n - 1] == 0) n--; }
    void ensure(int cap) { if (w.length < cap) { int[] nw = new int[cap + 4]; System.arraycopy(w, 0, nw, 0, n); w = nw; } }
    void shiftLeft(int s) {
        if (n == 0 || s == 0) return;
        int ws = s >>> 5, bs = s & 31;
        ensure(n + ws + 1);
        if (bs == 0) { for (int i = n - 1; i >= 0; i--) w[i + ws] = w[i]; }
        else {
            w[n + ws] = 0;
            for (int i = n - 1; i >= 0; i--) { w[i + ws + 1] |= w[i] >>> (32 - bs); w[i + ws] = w[i] << bs; }
        }
        for (int i = 0; i < ws; i++) w[i] = 0;
        n = n + ws + 1; trim();
    }
    void mulSmall(int m) {   // m > 0, unsigned 32-bit
        long carry = 0, mm = m & 0xffffffffL;
        for (int i = 0; i < n; i++) { long p = (w[i] & 0xffffffffL) * mm + carry; w[i] = (int) p; carry = p >>> 32; }
        if (carry != 0) { ensure(n + 1); w[n++] = (int) carry; }
    }
    void mulPow10(int k) { mulPow5(k); shiftLeft(k); }
    void mulPow5(int k) { while (k >= 13) { mulSmall(1220703125); k -= 13; } int p = 1; while (k-- > 0) p *= 5; if (p != 1) mulSmall(p); }
    int cmp(BigNat o) {
        if (n != o.n) return n < o.n ? -1 : 1;
        for (int i = n - 1; i >= 0; i--) { if (w[i] != o.w[i]) return (w[i] & 0xffffffffL) < (o.w[i] & 0xffffffffL) ? -1 : 1; }
        return 0;
    }
    void sub(BigNat o) {   // this -= o, requires this >= o
        long borrow = 0;
        for (int i = 0; i < n; i++) { long d = (w[i] & 0xffffffffL) - (i < o.n ? (o.w[i] & 0xffffffffL) : 0) - borrow; w[i] = (int) d; borrow = (d >>> 63); }
        trim();
    }
    void add(BigNat o) {
        int m = n > o.n ? n : o.n; ensure(m + 1);
        long carry = 0;
        for (int i = 0; i < m; i++) { long s = (i < n ? (w[i] & 0xffffffffL) : 0) + (i < o.n ? (o.w[i] & 0xffffffffL) : 0) + carry; w[i] = (int) s; carry = s >>> 32; }
        n = m; if (carry != 0) w[n++] = (int) carry;
    }
    /** Compares this + o with t. */
    int cmpSum(BigNat o, BigNat t) { BigNat s = copy(); s.add(o); return s.cmp(t); }
    /** Replaces this by this mod s and returns the quotient, which must be small (a decimal digit). */
    int divRem(BigNat s) { int q = 0; while (cmp(s) >= 0) { sub(s); q++; } return q; }
    boolean isZero() { return n == 0; }
}
