// Int ranges on hot methods with loops: values at the ends of the int range through neg, abs,
// subtraction, narrowing conversions, max and min against constants, shifts by counts above 31,
// long compares, offset compares that could wrap, loops whose counter wraps, compares on a static
// char field of a class that prints when it is initialised, constant locals, switch cases, and
// array accesses in and out of bounds. Each method is called often enough to be compiled; the
// inputs include 0, +-1, Integer.MIN_VALUE and Integer.MAX_VALUE. The jasmin helper
// (Ranges/RangeShapes.j) loads an element behind two increments, the first of its index.
public class Ranges {
    static final int[] EDGES = {0, 1, -1, 2, -5, 10, 100, 65535, 65536, 70000, -40000, 40000,
        Integer.MIN_VALUE, Integer.MIN_VALUE + 1, Integer.MAX_VALUE, Integer.MAX_VALUE - 1,
        Integer.MAX_VALUE - 2, 123456789, -987654321};

    // Implemented by the jasmin class RangeShapes.
    public interface Shapes {
        int twoIncrements(int[] a, int j, int n);
    }

    static String shapes(Shapes sh, int[] a) {
        StringBuilder out = new StringBuilder();
        int[][] cases = {{0, 5}, {3, 5}, {8, 5}, {10, 1}, {-1, 2}, {Integer.MAX_VALUE, 1}};
        for (int[] c : cases) {
            try {
                out.append(sh.twoIncrements(a, c[0], c[1])).append(' ');
            } catch (ArrayIndexOutOfBoundsException e) {
                out.append("ArrayIndexOutOfBoundsException ");
            }
        }
        return out.toString();
    }

    static class Late {
        static char ch = 'q';

        static {
            System.out.println("Late initialised");
        }
    }

    // The abs idiom, neg and 0 - x: at Integer.MIN_VALUE each stays negative.
    static int absNeg(int x, int n) {
        int s = 0;
        for (int i = 0; i < n; i++) {
            int a = x < 0 ? -x : x;
            if (a < 0) s += 1;
            if (Math.abs(x) < 0) s += 10;
            int m = -x;
            if (x < 0 && m < 0) s += 100;
            int z = 0 - x;
            if (x < 0 && z <= 0) s += 1000;
        }
        return s;
    }

    // Narrowing conversions of values outside the type wrap into the whole type.
    static int narrow(int x, int n) {
        int s = 0;
        for (int i = 0; i < n; i++) {
            char c = (char) x;
            short h = (short) x;
            byte b = (byte) x;
            if (c > 10) s += 1;
            if (h > 100) s += 2;
            if (b < 0) s += 4;
            int y = x & 0x7f;
            short k = (short) y;  // in range: the conversion goes
            s += k - y;
        }
        return s;
    }

    // max and min against constants outside the value's range.
    static int maxMin(char ch, int n) {
        int s = 0;
        for (int i = 0; i < n; i++) {
            int m = ch < 70000 ? 70000 : ch;
            if (m == 70000) s += 1;
            int k = Math.max(ch, 70000);
            if (k > 65535) s += 2;
            int l = Math.min(ch, -3);
            if (l == -3) s += 4;
            int j = Math.max(Math.min(i, 9), 2);
            if (j < 2 || j > 9) s += 1000;
            s += j;
        }
        return s;
    }

    // Shift counts use their low five bits; long compares give -1, 0 or 1.
    static int shifts(int x, long y, int n) {
        int s = 0;
        for (int i = 0; i < n; i++) {
            int a = (x & 0xffff) >> 33;
            if (a > 32767) s += 1;
            int b = x >> (i + 30);
            if (b == x) s += 2;
            if ((x & 1L) < y) s += 4;
            int r = x % Integer.MIN_VALUE;
            if (r == x || x == Integer.MIN_VALUE) s += 8;
            int o = (x & 0xff) | (i & 0x3);
            if (o > 255) s += 1000;
            s += o & 1;
        }
        return s;
    }

    // i + 1 < 10 does not bound i when i + 1 wraps.
    static int offsetCompare(int[] a, int i, int n) {
        int s = 0;
        for (int k = 0; k < n; k++) {
            try {
                if (i >= 0 && i + 1 < 10) s += a[i];
                else s += 7;
            } catch (ArrayIndexOutOfBoundsException e) {
                s += 10000;
            }
            if (i - 1 < Integer.MAX_VALUE) s += 1;
        }
        return s;
    }

    // Counters that wrap: the loop ends because the counter passed Integer.MAX_VALUE.
    static int wrapLoop(int n) {
        int s = 0;
        for (int k = 0; k < n; k++) {
            int i;
            for (i = 0; i >= 0; i = i + 100000000) s++;
            if (i < 0) s += 1000;
            int j;
            for (j = 2147000000; j >= 0; j += 30000) s++;
            if (j == Integer.MIN_VALUE + 29999 - 17353) s += 10000;
            if (j < 0) s += 100000;
        }
        return s;
    }

    // Compares on a static char field of a class that prints when it is initialised.
    static int lateField(int n) {
        int s = 0;
        for (int i = 0; i < n; i++) {
            if (Late.ch < 70000) s += 1;
            if (Late.ch > 'p') s += 2;
        }
        return s;
    }

    // Constant locals in loops, a switch on the loop counter, and an iinc outside a loop.
    static int constants(int n) {
        int five = 5;
        int s = 0;
        int t = 3;
        t += 4;
        for (int i = 0; i < n; i++) {
            s += five;
            int k = i % 4;
            switch (k) {
                case 1: s += k * 10; break;
                case 2: s += k * 100; break;
                case 3: if (k == 3) s += 1000; break;
                default: s += t;
            }
        }
        return s;
    }

    // Accesses that must still throw, and in-bounds loops over the length.
    static String bounds(int i, int n) {
        int[] a = new int[10];
        StringBuilder out = new StringBuilder();
        int s = 0;
        for (int k = 0; k < n; k++) {
            for (int j = 0; j < a.length; j++) a[j] = j + k;
            for (int j = a.length - 1; j >= 0; j--) s += a[j];
            try {
                s += a[i + 3];
            } catch (ArrayIndexOutOfBoundsException e) {
                out.append('a');
            }
            try {
                s += a[i + 1000];
            } catch (ArrayIndexOutOfBoundsException e) {
                out.append('b');
            }
            try {
                s += a[i];
            } catch (ArrayIndexOutOfBoundsException e) {
                out.append('c');
            }
        }
        try {
            a[10] = 1;
        } catch (ArrayIndexOutOfBoundsException e) {
            out.append('d');
        }
        return out.toString() + s;
    }

    // a[i++] in a try whose handler reads i.
    static int postIncrement(int[] a, int n) {
        int i = 0;
        int s = 0;
        try {
            for (int k = 0; k < n; k++) s += a[i++];
        } catch (ArrayIndexOutOfBoundsException e) {
            s += 1000 * i;
        }
        return s;
    }

    public static void main(String[] args) throws Exception {
        int[] small = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        Shapes sh = (Shapes) Class.forName("RangeShapes").newInstance();
        for (int round = 0; round < 40; round++) {
            boolean show = round == 0 || round == 39;
            for (int x : EDGES) {
                int a = absNeg(x, 3), b = narrow(x, 3), c = maxMin((char) x, 3), d = shifts(x, 1L, 3);
                int e = shifts(x, 0L, 2), f = offsetCompare(small, x, 2);
                if (show) System.out.println(x + ": " + a + " " + b + " " + c + " " + d + " " + e + " " + f);
            }
            int w = 0, l = 0, k = 0, p = 0;
            String bo = "";
            for (int q = 0; q < 20; q++) {
                w = wrapLoop(2);
                l = lateField(3);
                k = constants(9);
                bo = bounds(-1, 2) + bounds(7, 1) + bounds(0, 1) + bounds(Integer.MAX_VALUE - 1, 1);
                p = postIncrement(small, 12) + postIncrement(small, 5);
            }
            if (show) System.out.println(w + " " + l + " " + k + " " + bo + " " + p);
            String sr = "";
            for (int q = 0; q < 20; q++) sr = shapes(sh, small);
            if (show) System.out.println(sr);
        }
    }
}
