package java.io;

/** Characters decoded from UTF-8 bytes. */
public class InputStreamReader extends Reader {
    private final InputStream in;
    private final byte[] bytes = new byte[4096];
    private int bpos, blen;
    private int pendingLow = -1;       // second half of a surrogate pair still to deliver

    public InputStreamReader(InputStream in) {
        super(in);
        this.in = in;
    }

    public InputStreamReader(InputStream in, String charsetName) throws UnsupportedEncodingException {
        this(in);
        String e = charsetName.toUpperCase();
        if (!e.equals("UTF-8") && !e.equals("UTF8")) throw new UnsupportedEncodingException(charsetName);
    }

    private int nextByte() throws IOException {
        if (bpos == blen) {
            blen = in.read(bytes, 0, bytes.length);
            bpos = 0;
            if (blen <= 0) {
                blen = 0;
                return -1;
            }
        }
        return bytes[bpos++] & 0xff;
    }

    private int nextChar() throws IOException {
        if (pendingLow >= 0) {
            int c = pendingLow;
            pendingLow = -1;
            return c;
        }
        int c = nextByte();
        if (c < 0x80) return c;
        int need, cp;
        if (c >= 0xc2 && c <= 0xdf) { need = 1; cp = c & 0x1f; }
        else if (c >= 0xe0 && c <= 0xef) { need = 2; cp = c & 0x0f; }
        else if (c >= 0xf0 && c <= 0xf4) { need = 3; cp = c & 0x07; }
        else return 0xfffd;
        for (int i = 0; i < need; i++) {
            int d = nextByte();
            if (d < 0 || (d & 0xc0) != 0x80) return 0xfffd;
            cp = (cp << 6) | (d & 0x3f);
        }
        if (cp >= 0x10000) {
            pendingLow = Character.lowSurrogate(cp);
            return Character.highSurrogate(cp);
        }
        return cp;
    }

    public int read(char[] cbuf, int off, int len) throws IOException {
        synchronized (lock) {
            if (off < 0 || len < 0 || off > cbuf.length - len) throw new IndexOutOfBoundsException();
            if (len == 0) return 0;
            int n = 0;
            while (n < len) {
                if (n > 0 && bpos == blen && pendingLow < 0) break;
                int c = nextChar();
                if (c < 0) break;
                cbuf[off + n++] = (char) c;
            }
            return (n == 0) ? -1 : n;
        }
    }

    public boolean ready() throws IOException { return bpos < blen || pendingLow >= 0 || in.available() > 0; }

    public void close() throws IOException { in.close(); }
}
