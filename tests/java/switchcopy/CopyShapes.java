// System.arraycopy in the shapes of an in-line copy, in methods that take their arrays as
// parameters: every element size (byte, char, short, int, float, long, double, references),
// lengths 0 to 100 from constants and from arguments, positions 0, small constants and arguments,
// different arrays and one array copied over itself in both directions with misaligned ends,
// and each range error alone (negative positions and lengths, ends past either array).
import java.util.Arrays;

public class CopyShapes {
    static void bytes(byte[] a, int sp, byte[] b, int dp, int n) { System.arraycopy(a, sp, b, dp, n); }
    static void chars(char[] a, int sp, char[] b, int dp, int n) { System.arraycopy(a, sp, b, dp, n); }
    static void shorts(short[] a, int sp, short[] b, int dp, int n) { System.arraycopy(a, sp, b, dp, n); }
    static void ints(int[] a, int sp, int[] b, int dp, int n) { System.arraycopy(a, sp, b, dp, n); }
    static void floats(float[] a, int sp, float[] b, int dp, int n) { System.arraycopy(a, sp, b, dp, n); }
    static void longs(long[] a, int sp, long[] b, int dp, int n) { System.arraycopy(a, sp, b, dp, n); }
    static void doubles(double[] a, int sp, double[] b, int dp, int n) { System.arraycopy(a, sp, b, dp, n); }
    static void strings(String[] a, int sp, String[] b, int dp, int n) { System.arraycopy(a, sp, b, dp, n); }

    // Constant positions and lengths.
    static void intsFromZero(int[] a, int[] b, int n) { System.arraycopy(a, 0, b, 0, n); }
    static void intsConst7(int[] a, int[] b) { System.arraycopy(a, 0, b, 0, 7); }
    static void intsConst0(int[] a, int sp, int[] b, int dp) { System.arraycopy(a, sp, b, dp, 0); }
    static void bytesConstUp(byte[] a) { System.arraycopy(a, 1, a, 4, 9); }
    static void bytesConstDown(byte[] a) { System.arraycopy(a, 5, a, 2, 9); }
    static void shortsConstDown(short[] a) { System.arraycopy(a, 3, a, 0, 8); }
    static void intsTwoToZero(int[] a) { System.arraycopy(a, 2, a, 0, 4); }
    static void longsConstUp(long[] a) { System.arraycopy(a, 0, a, 3, 9); }
    static void bytesNegativeConst(byte[] a, byte[] b) { System.arraycopy(a, -1, b, 0, 1); }
    static void intsNegativeLength(int[] a, int[] b) { System.arraycopy(a, 0, b, 0, -3); }

    static byte[] bytesOf(int n) { byte[] r = new byte[n]; for (int i = 0; i < n; i++) r[i] = (byte) (i * 37 + 1); return r; }
    static char[] charsOf(int n) { char[] r = new char[n]; for (int i = 0; i < n; i++) r[i] = (char) (i * 911 + 'A'); return r; }
    static short[] shortsOf(int n) { short[] r = new short[n]; for (int i = 0; i < n; i++) r[i] = (short) (i * 3001 - 7); return r; }
    static int[] intsOf(int n) { int[] r = new int[n]; for (int i = 0; i < n; i++) r[i] = i * 1000003 - 5; return r; }
    static float[] floatsOf(int n) { float[] r = new float[n]; for (int i = 0; i < n; i++) r[i] = i * 1.5f - 3; return r; }
    static long[] longsOf(int n) { long[] r = new long[n]; for (int i = 0; i < n; i++) r[i] = i * 0x100000001L - 9; return r; }
    static double[] doublesOf(int n) { double[] r = new double[n]; for (int i = 0; i < n; i++) r[i] = i * 0.25 - 1; return r; }
    static String[] stringsOf(int n) { String[] r = new String[n]; for (int i = 0; i < n; i++) r[i] = "s" + i; return r; }

    static int sum(String s) {
        int h = 0;
        for (int i = 0; i < s.length(); i++) h = h * 31 + s.charAt(i);
        return h;
    }

    static final int[][] RUNS = {
        {0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 7}, {0, 0, 8}, {0, 0, 9}, {0, 0, 100},
        {3, 0, 8}, {0, 3, 8}, {1, 2, 9}, {2, 1, 9}, {5, 0, 100}, {0, 5, 100}, {1, 0, 3}, {0, 1, 3},
        {3, 3, 7}, {2, 0, 4}, {1, 3, 2}, {3, 1, 2}, {7, 2, 1}, {2, 7, 31}, {109, 0, 1}, {0, 109, 1},
        {0, 0, -1}, {-1, 0, 1}, {0, -1, 1}, {0, 0, 111}, {100, 0, 11}, {0, 100, 11}, {110, 0, 0},
        {0, 110, 0}, {111, 0, 0}, {0, 111, 0}, {Integer.MIN_VALUE, 0, 1}, {0, 0, Integer.MAX_VALUE},
        {Integer.MAX_VALUE, 0, 1}, {1, 1, Integer.MAX_VALUE},
    };

    interface Copier { String run(boolean same, int sp, int dp, int n); }

    static void table(String name, Copier c) {
        StringBuilder sb = new StringBuilder(name).append(':');
        for (int[] r : RUNS) {
            for (boolean same : new boolean[] {false, true}) {
                String out;
                try {
                    out = c.run(same, r[0], r[1], r[2]);
                } catch (ArrayIndexOutOfBoundsException e) {
                    out = "AIOOBE";
                } catch (IndexOutOfBoundsException e) {
                    out = "IOOBE";
                }
                sb.append(' ').append(out);
            }
        }
        System.out.println(sb);
    }

    public static void main(String[] args) {
        for (int round = 0; round < 2; round++) {
            table("bytes", new Copier() { public String run(boolean same, int sp, int dp, int n) {
                byte[] a = bytesOf(110), b = same ? a : bytesOf(110);
                bytes(a, sp, b, dp, n); return "" + sum(Arrays.toString(b)); } });
            table("chars", new Copier() { public String run(boolean same, int sp, int dp, int n) {
                char[] a = charsOf(110), b = same ? a : charsOf(110);
                chars(a, sp, b, dp, n); return "" + sum(Arrays.toString(b)); } });
            table("shorts", new Copier() { public String run(boolean same, int sp, int dp, int n) {
                short[] a = shortsOf(110), b = same ? a : shortsOf(110);
                shorts(a, sp, b, dp, n); return "" + sum(Arrays.toString(b)); } });
            table("ints", new Copier() { public String run(boolean same, int sp, int dp, int n) {
                int[] a = intsOf(110), b = same ? a : intsOf(110);
                ints(a, sp, b, dp, n); return "" + sum(Arrays.toString(b)); } });
            table("floats", new Copier() { public String run(boolean same, int sp, int dp, int n) {
                float[] a = floatsOf(110), b = same ? a : floatsOf(110);
                floats(a, sp, b, dp, n); return "" + sum(Arrays.toString(b)); } });
            table("longs", new Copier() { public String run(boolean same, int sp, int dp, int n) {
                long[] a = longsOf(110), b = same ? a : longsOf(110);
                longs(a, sp, b, dp, n); return "" + sum(Arrays.toString(b)); } });
            table("doubles", new Copier() { public String run(boolean same, int sp, int dp, int n) {
                double[] a = doublesOf(110), b = same ? a : doublesOf(110);
                doubles(a, sp, b, dp, n); return "" + sum(Arrays.toString(b)); } });
            table("strings", new Copier() { public String run(boolean same, int sp, int dp, int n) {
                String[] a = stringsOf(110), b = same ? a : stringsOf(110);
                strings(a, sp, b, dp, n); return "" + sum(Arrays.toString(b)); } });
            table("intsFromZero", new Copier() { public String run(boolean same, int sp, int dp, int n) {
                int[] a = intsOf(110), b = same ? a : intsOf(110);
                intsFromZero(a, b, n); return "" + sum(Arrays.toString(b)); } });
            table("intsConst0", new Copier() { public String run(boolean same, int sp, int dp, int n) {
                int[] a = intsOf(110), b = same ? a : intsOf(110);
                intsConst0(a, sp, b, dp); return "" + sum(Arrays.toString(b)); } });
            int[] a = intsOf(20), b = intsOf(5);
            intsConst7(a, a);
            System.out.println("intsConst7 self " + Arrays.toString(a));
            try { intsConst7(a, b); } catch (ArrayIndexOutOfBoundsException e) { System.out.println("intsConst7 short " + e.getClass().getName()); }
            byte[] c = bytesOf(20); bytesConstUp(c); System.out.println("bytesConstUp " + Arrays.toString(c));
            c = bytesOf(20); bytesConstDown(c); System.out.println("bytesConstDown " + Arrays.toString(c));
            short[] s = shortsOf(12); shortsConstDown(s); System.out.println("shortsConstDown " + Arrays.toString(s));
            int[] t = intsOf(8); intsTwoToZero(t); System.out.println("intsTwoToZero " + Arrays.toString(t));
            long[] l = longsOf(13); longsConstUp(l); System.out.println("longsConstUp " + Arrays.toString(l));
            try { bytesNegativeConst(bytesOf(4), bytesOf(4)); } catch (ArrayIndexOutOfBoundsException e) { System.out.println("bytesNegativeConst " + e.getClass().getName()); }
            try { intsNegativeLength(intsOf(4), intsOf(4)); } catch (ArrayIndexOutOfBoundsException e) { System.out.println("intsNegativeLength " + e.getClass().getName()); }
            try { ints(null, 0, intsOf(3), 0, 1); } catch (NullPointerException e) { System.out.println("null source " + e.getClass().getName()); }
            try { ints(intsOf(3), 0, null, 0, 1); } catch (NullPointerException e) { System.out.println("null destination " + e.getClass().getName()); }
        }
    }
}
