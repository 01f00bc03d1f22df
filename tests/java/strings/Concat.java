// String concatenation of every type (javac builds it with StringBuilder chains): primitives at
// their extremes, null, objects with and without toString, chars versus ints, += in loops, and
// constant folding next to run-time concatenation.
public class Concat {
    static class Point {
        final int x, y;

        Point(int x, int y) {
            this.x = x;
            this.y = y;
        }

        public String toString() { return "(" + x + "," + y + ")"; }
    }

    static final String CONST = "con" + "st" + 1 + 'c' + 2.5 + true;

    public static void main(String[] args) {
        int i = -42;
        long l = Long.MAX_VALUE;
        float f = -0.0f;
        double d = Double.NaN;
        char c = 'Z';
        boolean z = false;
        byte b = (byte) -128;
        short s = (short) 32767;
        String nul = null;
        Object o = null;
        Point p = new Point(3, -4);
        System.out.println("mix " + i + l + f + d + c + z + b + s + nul + o + p);
        System.out.println(1 + 2 + "three" + 4 + 5);
        System.out.println('a' + 'b' + "c" + 'd' + 'e');
        System.out.println("" + (char) ('a' + 1) + ('a' + 1) + (c + 1) + (char) (c + 1));
        System.out.println(CONST + " " + (CONST == ("con" + "st" + 1 + 'c' + 2.5 + true)));
        System.out.println("extremes " + Integer.MIN_VALUE + " " + Long.MIN_VALUE + " " + Float.MAX_VALUE + " " + Double.MIN_VALUE
                           + " " + Float.NEGATIVE_INFINITY + " " + (char) 48 + " " + Byte.MIN_VALUE + " " + Short.MIN_VALUE);
        String acc = "";
        for (int k = 0; k < 20; k++) acc += k % 3 == 0 ? k : (k % 3 == 1 ? "-" : "" + (char) ('A' + k));
        System.out.println("loop " + acc);
        String s2 = "start";
        s2 += 1;
        s2 += 'x';
        s2 += 2.0;
        s2 += null;
        s2 += p;
        System.out.println("compound " + s2);
        StringBuilder sb = new StringBuilder();
        sb.append(p).append(o).append(nul);
        String three = "a" + "b" + i;
        String two = nul + "x";
        String withChar = three + c;
        String withInt = withChar + i;
        System.out.println(sb + " " + three + " " + two + " " + withChar + " " + withInt + " " + ("x" + p + p));
        Object[] parts = { "s", 1, 2L, 3.0f, 4.0, 'c', true, null, p };
        String all = "";
        for (int k = 0; k < parts.length; k++) all = all + parts[k] + "|";
        System.out.println("objects " + all);
    }
}
