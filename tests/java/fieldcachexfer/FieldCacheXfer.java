// Loops over fields the compiler keeps in locals, entered from the interpreter at a back edge (see
// vm-options: a low transfer threshold): each t... method is called once, so the compiled code
// starts in the middle of the loop, in the transfer block, which must fill the locals of the
// cached fields itself.
public class FieldCacheXfer {
    int ix = 7;
    long lx = 1L << 33;
    double dx = 0.5;
    String sx = "x";
    static int sInt = -3;
    static long sLong = 9L;

    long tInts(int n) {
        long s = 0;
        for (int i = 0; i < n; i++) s += ix + sInt + (i & 3);
        return s;
    }

    long tWide(int n) {
        long s = 0;
        double d = 0;
        for (int i = 0; i < n; i++) {
            s += lx + sLong;
            d += dx;
        }
        return s + (long) d;
    }

    int tRef(int n) {
        int s = 0;
        for (int i = 0; i < n; i++) {
            if (sx != null) s++;
            int a = i & 1, b = i & 2, c = i & 4;
            if (a != 0 || b != 0 || c != 0) s += ix;
        }
        return s;
    }

    public static void main(String[] args) {
        FieldCacheXfer f = new FieldCacheXfer();
        System.out.println("ints " + f.tInts(200000));
        System.out.println("wide " + f.tWide(200000));
        System.out.println("ref " + f.tRef(200000));
    }
}
