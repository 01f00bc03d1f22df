package java.io;

/** An open file of the process. Layout fixed for the VM: int fd at 0x10 (-1 once closed). */
public final class FileDescriptor {
    private int fd;

    public FileDescriptor() { fd = -1; }

    private FileDescriptor(int fd) { this.fd = fd; }

    public static final FileDescriptor in = new FileDescriptor(0);
    public static final FileDescriptor out = new FileDescriptor(1);
    public static final FileDescriptor err = new FileDescriptor(2);

    public boolean valid() { return fd != -1; }

    public void sync() throws SyncFailedException { }

    int get() { return fd; }

    void close() { fd = -1; }
}
