// Arrays of every element type: default values, stores that narrow, loads, length, class names,
// instanceof and casts between array types, clone, and multi-dimensional arrays.
import java.util.Arrays;

public class ArrayBasics {
    public static void main(String[] args) {
        int n = 5 + args.length;
        boolean[] z = new boolean[n];
        byte[] b = new byte[n];
        char[] c = new char[n];
        short[] s = new short[n];
        int[] i = new int[n];
        long[] l = new long[n];
        float[] f = new float[n];
        double[] d = new double[n];
        Object[] o = new Object[n];
        String[] str = new String[n];
        System.out.println("defaults " + z[0] + " " + b[1] + " " + (int) c[2] + " " + s[3] + " " + i[4] + " " + l[0] + " " + f[1]
                           + " " + d[2] + " " + o[3] + " " + str[4]);
        for (int k = 0; k < n; k++) {
            int v = k * 1000003 - 70000;
            z[k] = (v & 1) != 0;
            b[k] = (byte) v;
            c[k] = (char) v;
            s[k] = (short) v;
            i[k] = v;
            l[k] = (long) v * v;
            f[k] = v / 3.0f;
            d[k] = v / 7.0;
            o[k] = (k % 2 == 0) ? Integer.valueOf(v) : (Object) ("s" + v);
            str[k] = "x" + k;
        }
        System.out.println(Arrays.toString(z));
        System.out.println(Arrays.toString(b));
        StringBuilder cs = new StringBuilder();
        for (int k = 0; k < n; k++) cs.append((int) c[k]).append(' ');
        System.out.println(cs);
        System.out.println(Arrays.toString(s));
        System.out.println(Arrays.toString(i));
        System.out.println(Arrays.toString(l));
        System.out.println(Arrays.toString(f));
        System.out.println(Arrays.toString(d));
        System.out.println(Arrays.toString(o));
        System.out.println(Arrays.toString(str));
        // byte/short/char elements sign- or zero-extend on load
        b[0] = (byte) 0xff;
        s[0] = (short) 0x8001;
        c[0] = (char) 0xfffe;
        System.out.println("extend " + b[0] + " " + s[0] + " " + (int) c[0] + " " + (b[0] & 0xff) + " " + (b[0] + c[0]));
        // compound assignment on elements
        i[1] += 5;
        i[1] <<= 2;
        l[1] -= 9;
        d[1] *= -2;
        b[1] += 200;
        c[1]++;
        s[1]--;
        f[1] /= 4;
        System.out.println("compound " + i[1] + " " + l[1] + " " + d[1] + " " + b[1] + " " + (int) c[1] + " " + s[1] + " " + f[1]);
        // class names and types
        Object[] all = { z, b, c, s, i, l, f, d, o, str, new int[1][1], new String[1][1][1], new Object[0][] };
        for (int k = 0; k < all.length; k++) {
            Object a = all[k];
            System.out.println(a.getClass().getName() + " " + (a instanceof Object[]) + " " + (a instanceof Cloneable)
                               + " " + (a instanceof java.io.Serializable) + " " + (a instanceof int[]) + " "
                               + (a instanceof String[]) + " " + a.getClass().getSuperclass().getName()
                               + " " + (a.getClass().getComponentType() == null ? "-" : a.getClass().getComponentType().getName()));
        }
        Object os = str;
        Object[] asObjects = (Object[]) os;
        System.out.println("covariant " + asObjects.length + " " + asObjects[2] + " " + (os instanceof Comparable[]));
        // clone is shallow
        int[] ic = i.clone();
        ic[0] = 42;
        int[][] m = { { 1, 2 }, { 3, 4 } };
        int[][] mc = m.clone();
        mc[0][0] = 99;
        mc[1] = new int[] { 7 };
        System.out.println("clone " + i[0] + " " + ic[0] + " " + m[0][0] + " " + m[1].length + " " + (ic != i) + " " + Arrays.equals(i, i.clone()));
        // multi-dimensional arrays
        int[][][] cube = new int[3][4][5];
        for (int x = 0; x < 3; x++)
            for (int y = 0; y < 4; y++)
                for (int w = 0; w < 5; w++) cube[x][y][w] = x * 100 + y * 10 + w;
        System.out.println("cube " + cube.length + " " + cube[2].length + " " + cube[2][3].length + " " + cube[2][3][4] + " " + Arrays.deepToString(cube[1]));
        long[][] partial = new long[3][];
        System.out.println("partial " + partial[0] + " " + partial.length);
        partial[1] = new long[] { 5L, 6L };
        double[][] ragged = { { 1.5 }, {}, { 2.5, 3.5, 4.5 } };
        System.out.println("ragged " + Arrays.deepToString(ragged) + " " + Arrays.toString(partial[1]));
        String[][] grid = new String[2][3];
        grid[1][2] = "q";
        char[][][][] four = new char[2][3][4][5];
        four[1][2][3][4] = 'Z';
        byte[][] zeroRows = new byte[0][7];
        System.out.println("grid " + Arrays.deepToString(grid) + " " + four[1][2][3][4] + four[1][2].length + four[1][2][3].length
                           + " " + zeroRows.length + " " + new int[4][0][2].length);
        // zero-length arrays
        Object[] empty = new Object[0];
        System.out.println("empty " + empty.length + " " + Arrays.toString(new int[0]) + " " + new int[0].getClass().getName());
    }
}
