import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;

/** Single bytes through FileOutputStream.write(int) and FileInputStream.read(): only the low byte
 *  is written, and a closed descriptor gives the IOException of the full write and read. */
public class SingleBytes {
    public static void main(String[] args) throws IOException {
        System.out.println("bytes:");
        System.out.flush();
        FileOutputStream out = new FileOutputStream(FileDescriptor.out);
        int[] values = { 0x141, 'b', 0x7fffff63, -0xbc, '\n' };
        for (int v : values) out.write(v);
        FileOutputStream closedOut = new FileOutputStream(new FileDescriptor());
        try {
            closedOut.write('x');
            System.out.println("no exception");
        } catch (IOException e) {
            System.out.println("write: " + e.getMessage());
        }
        FileInputStream closedIn = new FileInputStream(new FileDescriptor());
        try {
            System.out.println(closedIn.read());
        } catch (IOException e) {
            System.out.println("read: " + e.getMessage());
        }
    }
}
