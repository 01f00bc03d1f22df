package java.io;

/** Bytes written to an open file descriptor. Layout fixed for the VM: FileDescriptor fd at 0x10. */
public class FileOutputStream extends OutputStream {
    private final FileDescriptor fd;

    public FileOutputStream(FileDescriptor fdObj) {
        if (fdObj == null) throw new NullPointerException();
        fd = fdObj;
    }

    private native void writeBytes(byte[] b, int off, int len) throws IOException;

    public native void write(int b) throws IOException;

    public void write(byte[] b) throws IOException { writeBytes(b, 0, b.length); }

    public void write(byte[] b, int off, int len) throws IOException {
        checkBounds(b, off, len);
        if (len > 0) writeBytes(b, off, len);
    }

    public final FileDescriptor getFD() { return fd; }

    public void close() throws IOException { }
}
