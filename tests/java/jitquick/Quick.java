import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;

// The quick paths of three library natives called from compiled code: Object.hashCode through the
// VM's hash, FileOutputStream.write(int) and FileInputStream.read() of one byte through the VM's
// write and read (standard input holds a few bytes, then its end), and closed streams, which take
// the full native call and its IOException. The compiled callers reach the natives with super
// calls; main calls each native twice first, so that it is compiled (at its second call) before
// the callers are (at theirs).
public class Quick {
    static class H {
        int superHash() {
            return super.hashCode();
        }
    }

    static class Out extends FileOutputStream {
        Out(FileDescriptor fd) {
            super(fd);
        }

        void put(int b) throws IOException {
            super.write(b);
        }
    }

    static class In extends FileInputStream {
        In(FileDescriptor fd) {
            super(fd);
        }

        int get() throws IOException {
            return super.read();
        }
    }

    public static void main(String[] args) throws IOException {
        Out out = new Out(FileDescriptor.out);
        In in = new In(FileDescriptor.in);
        Out closedOut = new Out(new FileDescriptor());
        In closedIn = new In(new FileDescriptor());
        H h = new H();
        int[] values = {0x141, 'b', 0x7fffff63, -0xbc, '\n'};
        // Interpreted calls: the natives compile at the second.
        System.out.println(h.hashCode() == System.identityHashCode(h) && h.hashCode() == h.hashCode());
        System.out.flush();
        for (int v : values) out.write(v);
        System.out.println(in.read() + " " + in.read());
        // Compiled callers from their second call on.
        for (int round = 0; round < 3; round++) {
            System.out.println(h.superHash() == System.identityHashCode(h));
            System.out.flush();
            for (int v : values) out.put(v);
            System.out.println(in.get());
            try {
                closedOut.put('x');
                System.out.println("no exception");
            } catch (IOException e) {
                System.out.println("write: " + e.getMessage());
            }
            try {
                System.out.println(closedIn.get());
            } catch (IOException e) {
                System.out.println("read: " + e.getMessage());
            }
        }
        // Past the end of standard input.
        System.out.println(in.get() + " " + in.get());
    }
}
