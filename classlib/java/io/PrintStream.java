package java.io;

/**
 * Text output on a byte stream, never throwing IOException (checkError reports trouble). Text is
 * encoded as UTF-8, and each print or println call reaches the underlying stream as one write, so
 * output is never left waiting in a buffer and lines of different threads never interleave.
 */
public class PrintStream extends FilterOutputStream implements Appendable, Closeable {
    private final boolean autoFlush;
    private boolean trouble;
    private boolean closed;

    public PrintStream(OutputStream out) { this(out, false); }

    public PrintStream(OutputStream out, boolean autoFlush) {
        super(out);
        if (out == null) throw new NullPointerException("Null output stream");
        this.autoFlush = autoFlush;
    }

    public PrintStream(OutputStream out, boolean autoFlush, String encoding) throws UnsupportedEncodingException {
        this(out, autoFlush);
        String e = encoding.toUpperCase();
        if (!e.equals("UTF-8") && !e.equals("UTF8")) throw new UnsupportedEncodingException(encoding);
    }

    public void flush() {
        synchronized (this) {
            try {
                if (!closed) out.flush();
            } catch (IOException x) {
                trouble = true;
            }
        }
    }

    public void close() {
        synchronized (this) {
            if (!closed) {
                closed = true;
                try {
                    out.close();
                } catch (IOException x) {
                    trouble = true;
                }
            }
        }
    }

    public boolean checkError() {
        if (!closed) flush();
        return trouble;
    }

    protected void setError() { trouble = true; }

    protected void clearError() { trouble = false; }

    public void write(int b) {
        synchronized (this) {
            try {
                if (closed) throw new IOException("Stream closed");
                out.write(b);
                if ((b == '\n') && autoFlush) out.flush();
            } catch (IOException x) {
                trouble = true;
            }
        }
    }

    public void write(byte[] buf, int off, int len) {
        synchronized (this) {
            try {
                if (closed) throw new IOException("Stream closed");
                out.write(buf, off, len);
                if (autoFlush) out.flush();
            } catch (IOException x) {
                trouble = true;
            }
        }
    }

    private void writeText(String s) {
        byte[] b;
        try {
            b = s.getBytes("UTF-8");
        } catch (UnsupportedEncodingException e) {
            throw new InternalError(e.toString());
        }
        synchronized (this) {
            try {
                if (closed) throw new IOException("Stream closed");
                out.write(b, 0, b.length);
                if (autoFlush && s.indexOf('\n') >= 0) out.flush();
            } catch (IOException x) {
                trouble = true;
            }
        }
    }

    public void print(boolean b) { writeText(b ? "true" : "false"); }
    public void print(char c) { writeText(String.valueOf(c)); }
    public void print(int i) { writeText(String.valueOf(i)); }
    public void print(long l) { writeText(String.valueOf(l)); }
    public void print(float f) { writeText(String.valueOf(f)); }
    public void print(double d) { writeText(String.valueOf(d)); }
    public void print(char[] s) { writeText(new String(s)); }
    public void print(String s) { writeText(s == null ? "null" : s); }
    public void print(Object obj) { writeText(String.valueOf(obj)); }

    public void println() { writeText("\n"); }
    public void println(boolean x) { writeText(x ? "true\n" : "false\n"); }
    public void println(char x) { writeText(new String(new char[] { x, '\n' })); }
    public void println(int x) { writeText(String.valueOf(x).concat("\n")); }
    public void println(long x) { writeText(String.valueOf(x).concat("\n")); }
    public void println(float x) { writeText(String.valueOf(x).concat("\n")); }
    public void println(double x) { writeText(String.valueOf(x).concat("\n")); }
    public void println(char[] x) { writeText(new String(x).concat("\n")); }
    public void println(String x) { writeText(String.valueOf(x).concat("\n")); }
    public void println(Object x) { writeText(String.valueOf(x).concat("\n")); }

    public PrintStream append(CharSequence csq) {
        print(String.valueOf(csq));
        return this;
    }

    public PrintStream append(CharSequence csq, int start, int end) {
        if (csq == null) csq = "null";
        return append(csq.subSequence(start, end));
    }

    public PrintStream append(char c) {
        print(c);
        return this;
    }
}
