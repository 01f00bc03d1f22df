// Array exceptions with the host JVM's messages: index out of bounds (negative, length, large),
// negative sizes for newarray, anewarray and multianewarray, array store checks, and null arrays.
public class ArrayErrors {
    static int[] ints = new int[3];
    static Object[] strings = new String[2];
    static long[] longs = new long[3];
    static char[] chars = new char[3];
    static double[] doubles = new double[3];
    static boolean[] booleans = new boolean[3];

    interface Thunk {
        void run();
    }

    static void tryIt(String what, Thunk t) {
        try {
            t.run();
            System.out.println(what + ": ok");
        } catch (ArrayIndexOutOfBoundsException e) {
            System.out.println(what + ": AIOOBE " + e.getMessage());
        } catch (NegativeArraySizeException e) {
            System.out.println(what + ": NASE " + e.getMessage());
        } catch (ArrayStoreException e) {
            System.out.println(what + ": ASE " + e.getMessage());
        } catch (NullPointerException e) {
            System.out.println(what + ": NPE");
        } catch (RuntimeException e) {
            System.out.println(what + ": " + e);
        }
    }

    public static void main(String[] args) {
        final int[] idx = { -1, 0, 2, 3, 4, Integer.MIN_VALUE, Integer.MAX_VALUE };
        for (int k = 0; k < idx.length; k++) {
            final int x = idx[k];
            tryIt("iload " + x, new Thunk() { public void run() { System.out.print(ints[x] + " "); } });
            tryIt("istore " + x, new Thunk() { public void run() { ints[x] = 1; } });
            tryIt("lstore " + x, new Thunk() { public void run() { longs[x] = 1; } });
            tryIt("castore " + x, new Thunk() { public void run() { chars[x] = 'c'; } });
            tryIt("aaload " + x, new Thunk() { public void run() { System.out.print(strings[x] + " "); } });
            tryIt("dload " + x, new Thunk() { public void run() { System.out.print(doubles[x] + " "); } });
            tryIt("bastore " + x, new Thunk() { public void run() { booleans[x] = true; } });
        }
        final int[] sizes = { -1, -100, Integer.MIN_VALUE, 0 };
        for (int k = 0; k < sizes.length; k++) {
            final int sz = sizes[k];
            tryIt("newarray int " + sz, new Thunk() { public void run() { System.out.print(new int[sz].length + " "); } });
            tryIt("newarray double " + sz, new Thunk() { public void run() { System.out.print(new double[sz].length + " "); } });
            tryIt("anewarray " + sz, new Thunk() { public void run() { System.out.print(new String[sz].length + " "); } });
            tryIt("multi first " + sz, new Thunk() { public void run() { System.out.print(new int[sz][2].length + " "); } });
            tryIt("multi second " + sz, new Thunk() { public void run() { System.out.print(new int[2][sz].length + " "); } });
            tryIt("multi third " + sz, new Thunk() { public void run() { System.out.print(new Object[1][1][sz].length + " "); } });
            tryIt("multi partial " + sz, new Thunk() { public void run() { System.out.print(new long[3][sz][].length + " "); } });
        }
        tryIt("store Integer into String[]", new Thunk() { public void run() { strings[0] = Integer.valueOf(1); } });
        tryIt("store String into String[]", new Thunk() { public void run() { strings[0] = "fine"; } });
        tryIt("store null into String[]", new Thunk() { public void run() { strings[1] = null; } });
        tryIt("store int[] into Object[][]", new Thunk() { public void run() { Object[] a = new Object[1][]; a[0] = new int[1]; } });
        tryIt("store Object[] into Object[][]", new Thunk() { public void run() { Object[] a = new Object[1][]; a[0] = new String[1]; } });
        tryIt("store StringBuilder into CharSequence[]", new Thunk() { public void run() {
            Object[] a = new CharSequence[1]; a[0] = new StringBuilder("x"); } });
        tryIt("store Thread into Runnable[] as Object[]", new Thunk() { public void run() {
            Object[] a = new Runnable[1]; a[0] = new Thread(); } });
        tryIt("store Object into Runnable[]", new Thunk() { public void run() { Object[] a = new Runnable[1]; a[0] = new Object(); } });
        tryIt("store Double into Number[]", new Thunk() { public void run() { Object[] a = new Number[1]; a[0] = Double.valueOf(2); } });
        tryIt("store String into Number[]", new Thunk() { public void run() { Object[] a = new Number[1]; a[0] = "no"; } });
        tryIt("null array load", new Thunk() { public void run() { int[] a = null; System.out.print(a[0]); } });
        tryIt("null array length", new Thunk() { public void run() { Object[] a = null; System.out.print(a.length); } });
        tryIt("null array store", new Thunk() { public void run() { long[] a = null; a[0] = 1; } });
        System.out.println("ints " + ints[0] + " " + ints[2] + " strings " + strings[0] + " " + strings[1]);
    }
}
