// System.arraycopy: every element type, overlapping copies in both directions, zero lengths,
// copies between compatible reference arrays, and every failure with the host JVM's message.
import java.util.Arrays;

public class ArrayCopy {
    static void tryCopy(String what, Object src, int sp, Object dst, int dp, int len) {
        try {
            System.arraycopy(src, sp, dst, dp, len);
            System.out.println(what + ": ok");
        } catch (NullPointerException e) {
            System.out.println(what + ": NPE");
        } catch (RuntimeException e) {
            System.out.println(what + ": " + e);
        }
    }

    public static void main(String[] args) {
        int[] a = new int[10];
        for (int i = 0; i < a.length; i++) a[i] = i;
        System.arraycopy(a, 0, a, 3, 7);
        System.out.println("forward overlap " + Arrays.toString(a));
        for (int i = 0; i < a.length; i++) a[i] = i;
        System.arraycopy(a, 3, a, 0, 7);
        System.out.println("backward overlap " + Arrays.toString(a));
        System.arraycopy(a, 2, a, 2, 5);
        System.arraycopy(a, 10, a, 0, 0);
        System.out.println("self " + Arrays.toString(a));

        byte[] b = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
        System.arraycopy(b, 0, b, 1, 8);
        char[] c = "abcdefghij".toCharArray();
        System.arraycopy(c, 5, c, 4, 5);
        short[] s = { -1, -2, -3, -4 };
        short[] s2 = new short[6];
        System.arraycopy(s, 1, s2, 2, 3);
        long[] l = { 1L << 40, 2, 3, 4, 5 };
        System.arraycopy(l, 0, l, 2, 3);
        float[] f = { 0.5f, 1.5f, 2.5f };
        float[] f2 = new float[4];
        System.arraycopy(f, 0, f2, 1, 3);
        double[] d = { 1e300, -0.0, Double.NaN, 4 };
        System.arraycopy(d, 1, d, 0, 3);
        boolean[] z = { true, false, true, true };
        System.arraycopy(z, 0, z, 1, 3);
        System.out.println(Arrays.toString(b) + " " + new String(c) + " " + Arrays.toString(s2) + " " + Arrays.toString(l)
                           + " " + Arrays.toString(f2) + " " + Arrays.toString(d) + " " + Arrays.toString(z));

        String[] strs = { "a", "b", "c", "d" };
        Object[] objs = new Object[5];
        System.arraycopy(strs, 0, objs, 1, 4);
        System.out.println("widen " + Arrays.toString(objs));
        Object[] mixed = { "x", "y", 3, "z" };
        String[] target = new String[4];
        tryCopy("narrow with a bad element", mixed, 0, target, 0, 4);
        System.out.println("partial " + Arrays.toString(target));
        Object[] good = { "p", null, "q" };
        tryCopy("narrow all strings", good, 0, target, 1, 3);
        System.out.println("after " + Arrays.toString(target));
        Object[] big = new Object[3];
        System.arraycopy(big, 0, big, 1, 2);

        int[] src = new int[10];
        tryCopy("last source index", src, 5, src, 0, 6);
        tryCopy("source index", src, -1, src, 0, 6);
        tryCopy("destination index", src, 0, src, -1, 6);
        tryCopy("last destination index", src, 0, src, 7, 6);
        tryCopy("negative length", src, 0, src, 0, -6);
        tryCopy("overflowing sum", src, 1, src, 0, Integer.MAX_VALUE);
        tryCopy("int into long", src, 0, new long[10], 0, 6);
        tryCopy("int into Object[]", src, 0, new Object[10], 0, 1);
        tryCopy("Object[] into int", new Object[2], 0, src, 0, 1);
        tryCopy("source not array", "x", 0, src, 0, 1);
        tryCopy("destination not array", src, 0, "y", 0, 1);
        tryCopy("null source", null, 0, src, 0, 1);
        tryCopy("null destination", src, 0, null, 0, 1);
        tryCopy("String[][] into Integer[][]", new String[2][2], 0, new Integer[3][3], 0, 2);
        tryCopy("zero length at the end", src, 10, src, 10, 0);
        tryCopy("zero length past the end", src, 11, src, 0, 0);
        Object[] refs = new Object[3];
        tryCopy("reference last source index", refs, 1, refs, 0, 3);
        tryCopy("double last destination index", new double[4], 0, new double[2], 0, 3);
    }
}
