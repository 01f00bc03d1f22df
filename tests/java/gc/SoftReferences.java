// Softly reachable arrays are cleared before the heap runs out: a hundred 1 MiB arrays held only
// by soft references fit in any heap, and a referent that is also strongly held is kept.
import java.lang.ref.SoftReference;
import java.util.ArrayList;
import java.util.List;

public class SoftReferences {
    static final int MIB = 1 << 20;

    public static void main(String[] args) {
        byte[] kept = new byte[MIB];
        kept[7] = 7;
        SoftReference<byte[]> keptRef = new SoftReference<byte[]>(kept);
        List<SoftReference<byte[]>> refs = new ArrayList<SoftReference<byte[]>>();
        for (int i = 0; i < 100; i++) {
            byte[] b = new byte[MIB];
            b[i] = (byte) i;
            refs.add(new SoftReference<byte[]>(b));
        }
        int bad = 0;
        for (int i = 0; i < refs.size(); i++) {
            byte[] b = refs.get(i).get();
            if (b != null && (b.length != MIB || b[i] != (byte) i)) bad++;
        }
        System.out.println("100 arrays of 1 MiB through soft references, damaged " + bad);
        System.out.println("strongly held referent kept " + (keptRef.get() == kept && kept[7] == 7));
    }
}
