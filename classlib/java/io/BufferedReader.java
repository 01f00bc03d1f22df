package java.io;

/** Buffered characters with line reading. */
public class BufferedReader extends Reader {
    private final Reader in;
    private final char[] cb;
    private int pos, lim;
    private boolean skipLF;

    public BufferedReader(Reader in, int sz) {
        super(in);
        if (sz <= 0) throw new IllegalArgumentException("Buffer size <= 0");
        this.in = in;
        cb = new char[sz];
    }

    public BufferedReader(Reader in) { this(in, 8192); }

    private boolean fill() throws IOException {
        int n = in.read(cb, 0, cb.length);
        if (n <= 0) return false;
        pos = 0;
        lim = n;
        return true;
    }

    public int read() throws IOException {
        synchronized (lock) {
            while (true) {
                if (pos >= lim && !fill()) return -1;
                char c = cb[pos++];
                if (skipLF) {
                    skipLF = false;
                    if (c == '\n') continue;
                }
                return c;
            }
        }
    }

    public int read(char[] cbuf, int off, int len) throws IOException {
        synchronized (lock) {
            if (off < 0 || len < 0 || off > cbuf.length - len) throw new IndexOutOfBoundsException();
            if (len == 0) return 0;
            int n = 0;
            while (n < len) {
                if (n > 0 && pos >= lim) break;
                int c = read();
                if (c < 0) break;
                cbuf[off + n++] = (char) c;
            }
            return (n == 0) ? -1 : n;
        }
    }

    /** The next line without its terminator ("\n", "\r" or "\r\n"), or null at the end. */
    public String readLine() throws IOException {
        synchronized (lock) {
            StringBuilder sb = null;
            while (true) {
                if (pos >= lim && !fill()) return (sb == null) ? null : sb.toString();
                if (skipLF) {
                    skipLF = false;
                    if (cb[pos] == '\n') {
                        pos++;
                        continue;
                    }
                }
                int start = pos;
                while (pos < lim && cb[pos] != '\n' && cb[pos] != '\r') pos++;
                if (sb == null) sb = new StringBuilder();
                sb.append(cb, start, pos - start);
                if (pos < lim) {
                    if (cb[pos] == '\r') skipLF = true;
                    pos++;
                    return sb.toString();
                }
            }
        }
    }

    public boolean ready() throws IOException { return pos < lim || in.ready(); }

    public void close() throws IOException { in.close(); }
}
