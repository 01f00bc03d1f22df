package java.lang;

import java.io.UnsupportedEncodingException;

/** The character encodings the library knows: UTF-8 (the default), ISO-8859-1 and US-ASCII. */
final class Charsets {
    private Charsets() { }

    static final int UTF_8 = 0, ISO_8859_1 = 1, US_ASCII = 2;

    static int lookup(String name) throws UnsupportedEncodingException {
        String n = name.toUpperCase().replace('_', '-');
        if (n.equals("UTF-8") || n.equals("UTF8")) return UTF_8;
        if (n.equals("ISO-8859-1") || n.equals("ISO8859-1") || n.equals("LATIN1") || n.equals("ISO-LATIN-1"))
            return ISO_8859_1;
        if (n.equals("US-ASCII") || n.equals("ASCII")) return US_ASCII;
        throw new UnsupportedEncodingException(name);
    }

    static byte[] encode(char[] v, int off, int len, int charset) {
        if (charset != UTF_8) {
            // One byte per character; a surrogate pair becomes a single '?'.
            int max = (charset == ISO_8859_1) ? 0xff : 0x7f;
            byte[] b = new byte[len];
            int n = 0;
            for (int i = 0; i < len; i++) {
                char c = v[off + i];
                if (Character.isHighSurrogate(c) && i + 1 < len && Character.isLowSurrogate(v[off + i + 1])) i++;
                b[n++] = (c <= max) ? (byte) c : (byte) '?';
            }
            if (n == len) return b;
            byte[] r = new byte[n];
            System.arraycopy(b, 0, r, 0, n);
            return r;
        }
        int n = 0;
        for (int i = 0; i < len; i++) {
            char c = v[off + i];
            if (c < 0x80) n++;
            else if (c < 0x800) n += 2;
            else if (Character.isHighSurrogate(c) && i + 1 < len && Character.isLowSurrogate(v[off + i + 1])) { n += 4; i++; }
            else if (Character.isSurrogate(c)) n++;
            else n += 3;
        }
        byte[] b = new byte[n];
        int j = 0;
        for (int i = 0; i < len; i++) {
            char c = v[off + i];
            if (c < 0x80) b[j++] = (byte) c;
            else if (c < 0x800) {
                b[j++] = (byte) (0xc0 | (c >> 6));
                b[j++] = (byte) (0x80 | (c & 0x3f));
            } else if (Character.isHighSurrogate(c) && i + 1 < len && Character.isLowSurrogate(v[off + i + 1])) {
                int cp = Character.toCodePoint(c, v[off + ++i]);
                b[j++] = (byte) (0xf0 | (cp >> 18));
                b[j++] = (byte) (0x80 | ((cp >> 12) & 0x3f));
                b[j++] = (byte) (0x80 | ((cp >> 6) & 0x3f));
                b[j++] = (byte) (0x80 | (cp & 0x3f));
            } else if (Character.isSurrogate(c)) b[j++] = (byte) '?';
            else {
                b[j++] = (byte) (0xe0 | (c >> 12));
                b[j++] = (byte) (0x80 | ((c >> 6) & 0x3f));
                b[j++] = (byte) (0x80 | (c & 0x3f));
            }
        }
        return b;
    }

    static char[] decode(byte[] b, int off, int len, int charset) {
        char[] v = new char[len];
        int n = 0;
        if (charset != UTF_8) {
            for (int i = 0; i < len; i++) {
                int c = b[off + i] & 0xff;
                v[n++] = (charset == US_ASCII && c >= 0x80) ? '\ufffd' : (char) c;
            }
            return v;
        }
        int i = off, end = off + len;
        while (i < end) {
            int c = b[i] & 0xff;
            if (c < 0x80) { v[n++] = (char) c; i++; continue; }
            int need, cp;
            if (c >= 0xc2 && c <= 0xdf) { need = 1; cp = c & 0x1f; }
            else if (c >= 0xe0 && c <= 0xef) { need = 2; cp = c & 0x0f; }
            else if (c >= 0xf0 && c <= 0xf4) { need = 3; cp = c & 0x07; }
            else { v[n++] = '\ufffd'; i++; continue; }
            int j = 1;
            boolean ok = true;
            while (j <= need) {
                if (i + j >= end || (b[i + j] & 0xc0) != 0x80) { ok = false; break; }
                cp = (cp << 6) | (b[i + j] & 0x3f);
                j++;
            }
            if (ok && ((need == 2 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) || (need == 3 && (cp < 0x10000 || cp > 0x10ffff))))
                ok = false;
            if (!ok) {
                v[n++] = '\ufffd';
                i += Math.max(1, j);
                continue;
            }
            if (cp >= 0x10000) {
                if (n + 2 > v.length) {
                    char[] w = new char[v.length + 16];
                    System.arraycopy(v, 0, w, 0, n);
                    v = w;
                }
                v[n++] = Character.highSurrogate(cp);
                v[n++] = Character.lowSurrogate(cp);
            } else v[n++] = (char) cp;
            i += need + 1;
        }
        if (n == v.length) return v;
        char[] r = new char[n];
        System.arraycopy(v, 0, r, 0, n);
        return r;
    }
}
