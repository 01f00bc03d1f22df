// System.arraycopy in the shapes a compiler may turn into an in-line copy: parameters, fresh
// arrays (a fresh destination, a fresh array copied over itself), constant ranges that touch or
// overlap, fields whose type is a class rather than an array, a reference copy that needs its
// store check, and a fresh array that other code reaches through a field before the copy.
import java.util.Arrays;

public class ArrayCopyShapes {
    static class Dog {}

    static Dog d1 = new Dog(), d2 = new Dog();
    static Object o1 = new Object(), o2 = new Object();
    int[] f;

    static void params(int[] a, int[] b, int n) {
        System.arraycopy(a, 0, b, 0, n);
    }

    static int[] freshDestination(int[] a) {
        int[] b = new int[16];
        System.arraycopy(a, 0, b, 0, 16);
        return b;
    }

    static int[] freshSelfCopy() {
        int[] c = new int[8];
        System.arraycopy(c, 0, c, 1, 7);
        return c;
    }

    static void touching(int[] a) {
        System.arraycopy(a, 0, a, 4, 4);
    }

    static void overlapping(int[] a) {
        System.arraycopy(a, 0, a, 4, 5);
    }

    static void overlappingDown(long[] a) {
        System.arraycopy(a, 3, a, 1, 6);
    }

    static String classTypedFields() {
        try {
            System.arraycopy(d1, 0, d2, 0, 1);
            return "copied";
        } catch (ArrayStoreException e) {
            return e.getClass().getName();
        }
    }

    static String objectFields() {
        try {
            System.arraycopy(o1, 0, o2, 0, 1);
            return "copied";
        } catch (ArrayStoreException e) {
            return e.getClass().getName();
        }
    }

    static String objectsIntoStrings(Object[] src) {
        String[] dst = new String[src.length];
        try {
            System.arraycopy(src, 0, dst, 0, src.length);
            return "copied " + Arrays.toString(dst);
        } catch (ArrayStoreException e) {
            return e.getClass().getName() + " " + Arrays.toString(dst);
        }
    }

    static Object[] objectsIntoObjects(Object[] src) {
        Object[] dst = new Object[src.length];
        System.arraycopy(src, 0, dst, 0, src.length);
        return dst;
    }

    int[] peek() {
        f[0] = 5;
        return f;
    }

    // The fresh array is stored in a field, and the call in between writes through the field.
    int[] storedThenCopied() {
        int[] a = new int[8];
        this.f = a;
        int[] s = peek();
        System.arraycopy(s, 0, a, 1, 7);
        return a;
    }

    static String failure(Object src, int sp, Object dst, int dp, int n) {
        try {
            System.arraycopy(src, sp, dst, dp, n);
            return "ok";
        } catch (RuntimeException e) {
            return e.getClass().getName();
        }
    }

    static int[] seq(int n) {
        int[] a = new int[n];
        for (int i = 0; i < n; i++) a[i] = i + 1;
        return a;
    }

    public static void main(String[] args) {
        long sum = 0;
        for (int round = 0; round < 600; round++) {
            int[] a = seq(16), b = new int[16];
            params(a, b, round % 17);
            sum += b[round % 16];
            sum += freshDestination(a)[round % 16];
            sum += freshSelfCopy()[round % 8];
            int[] t = seq(10);
            touching(t);
            sum += t[round % 10];
            int[] o = seq(10);
            overlapping(o);
            sum += o[round % 10];
            long[] l = new long[10];
            for (int i = 0; i < 10; i++) l[i] = (long) i << 33;
            overlappingDown(l);
            sum += l[round % 10] >> 33;
        }
        System.out.println("sum " + sum);
        int[] t = seq(10);
        touching(t);
        System.out.println("touching " + Arrays.toString(t));
        int[] o = seq(10);
        overlapping(o);
        System.out.println("overlapping " + Arrays.toString(o));
        long[] l = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
        overlappingDown(l);
        System.out.println("overlapping down " + Arrays.toString(l));
        System.out.println("fresh self-copy " + Arrays.toString(freshSelfCopy()));
        System.out.println("class-typed fields " + classTypedFields());
        System.out.println("Object fields " + objectFields());
        System.out.println("Object[] into String[] " + objectsIntoStrings(new Object[] { "a", "b" }));
        System.out.println("Object[] into String[] " + objectsIntoStrings(new Object[] { "a", 1, "c" }));
        System.out.println("Object[] into Object[] " + Arrays.toString(objectsIntoObjects(new Object[] { "x", 2, null })));
        String s = "";
        for (int round = 0; round < 600; round++) s = Arrays.toString(new ArrayCopyShapes().storedThenCopied());
        System.out.println("stored then copied " + s);
        int[] x = new int[4];
        System.out.println("null source " + failure(null, 0, x, 0, 1));
        System.out.println("null destination " + failure(x, 0, null, 0, 1));
        System.out.println("negative source position " + failure(x, -1, x, 0, 1));
        System.out.println("negative destination position " + failure(x, 0, x, -1, 1));
        System.out.println("negative length " + failure(x, 0, x, 0, -1));
        System.out.println("past the source " + failure(x, 2, x, 0, 3));
        System.out.println("past the destination " + failure(x, 0, x, 2, 3));
        System.out.println("int[] into long[] " + failure(x, 0, new long[4], 0, 1));
    }
}
