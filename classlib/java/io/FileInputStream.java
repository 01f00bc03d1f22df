package java.io;

/** Bytes read from an open file descriptor. Layout fixed for the VM: FileDescriptor fd at 0x10. */
public class FileInputStream extends InputStream {
    private final FileDescriptor fd;

    public FileInputStream(FileDescriptor fdObj) {
        if (fdObj == null) throw new NullPointerException();
        fd = fdObj;
    }

    private native int readBytes(byte[] b, int off, int len) throws IOException;

    public native int read() throws IOException;

    public int read(byte[] b, int off, int len) throws IOException {
        OutputStream.checkBounds(b, off, len);
        if (len == 0) return 0;
        return readBytes(b, off, len);
    }

    public final FileDescriptor getFD() { return fd; }

    public void close() throws IOException { }
}
