// Casts, instance tests and array-store checks over classes, an interface, final classes and
// arrays of one and two dimensions (primitive and reference), each site called in a loop so that
// the type-check caches are filled and then met. The static check* methods are the ones the modes
// compile; main stays interpreted and prints results and the names of the exceptions caught.
public class TypeChecks {
    interface I {}
    static class C {}
    static class D extends C implements I {}
    static final class F {}
    static class U {}

    static boolean checkInstC(Object o) { return o instanceof C; }
    static boolean checkInstD(Object o) { return o instanceof D; }
    static boolean checkInstF(Object o) { return o instanceof F; }
    static boolean checkInstI(Object o) { return o instanceof I; }
    static boolean checkInstObject(Object o) { return o instanceof Object; }
    static boolean checkInstInts(Object o) { return o instanceof int[]; }
    static boolean checkInstInts2(Object o) { return o instanceof int[][]; }
    static boolean checkInstLongs2(Object o) { return o instanceof long[][]; }
    static boolean checkInstCs(Object o) { return o instanceof C[]; }
    static boolean checkInstCs2(Object o) { return o instanceof C[][]; }
    static boolean checkInstObjects(Object o) { return o instanceof Object[]; }

    static Object checkCastC(Object o) { return (C) o; }
    static Object checkCastD(Object o) { return (D) o; }
    static Object checkCastF(Object o) { return (F) o; }
    static Object checkCastI(Object o) { return (I) o; }
    static Object checkCastInts(Object o) { return (int[]) o; }
    static Object checkCastInts2(Object o) { return (int[][]) o; }
    static Object checkCastLongs2(Object o) { return (long[][]) o; }
    static Object checkCastCs(Object o) { return (C[]) o; }
    static Object checkCastCs2(Object o) { return (C[][]) o; }
    static Object checkCastObjects(Object o) { return (Object[]) o; }

    // A cast whose result feeds an instance test of the same value, and a count over an array.
    static int checkCountCs(Object[] a) {
        int n = 0;
        for (int i = 0; i < a.length; i++) {
            if (a[i] instanceof C) n++;
            if (a[i] instanceof I) n += 10;
        }
        return n;
    }

    static void checkStore(Object[] a, Object v) { a[0] = v; }
    static void checkStoreC(C[] a, C v) { a[0] = v; }
    static void checkStoreI(I[] a, I v) { a[0] = v; }

    static final String[] NAMES = {"null", "C", "D", "F", "U", "int[]", "int[][]", "long[][]", "C[]", "D[]",
                                   "C[][]", "Object[]", "String"};

    static Object[] objects() {
        return new Object[] {null, new C(), new D(), new F(), new U(), new int[2], new int[2][2], new long[1][1],
                             new C[2], new D[2], new C[1][1], new Object[2], "s"};
    }

    static String inst(int which, Object o) {
        switch (which) {
            case 0: return "" + checkInstC(o);
            case 1: return "" + checkInstD(o);
            case 2: return "" + checkInstF(o);
            case 3: return "" + checkInstI(o);
            case 4: return "" + checkInstObject(o);
            case 5: return "" + checkInstInts(o);
            case 6: return "" + checkInstInts2(o);
            case 7: return "" + checkInstLongs2(o);
            case 8: return "" + checkInstCs(o);
            case 9: return "" + checkInstCs2(o);
            default: return "" + checkInstObjects(o);
        }
    }

    static String cast(int which, Object o) {
        try {
            Object r;
            switch (which) {
                case 0: r = checkCastC(o); break;
                case 1: r = checkCastD(o); break;
                case 2: r = checkCastF(o); break;
                case 3: r = checkCastI(o); break;
                case 4: r = checkCastInts(o); break;
                case 5: r = checkCastInts2(o); break;
                case 6: r = checkCastLongs2(o); break;
                case 7: r = checkCastCs(o); break;
                case 8: r = checkCastCs2(o); break;
                default: r = checkCastObjects(o); break;
            }
            return r == o ? "ok" : "wrong";
        } catch (ClassCastException e) {
            return e.getClass().getName();
        }
    }

    static String store(Object[] a, Object v) {
        try {
            checkStore(a, v);
            return a[0] == v ? "ok" : "wrong";
        } catch (ArrayStoreException e) {
            return e.getClass().getName();
        }
    }

    public static void main(String[] args) {
        String[] instNames = {"C", "D", "F", "I", "Object", "int[]", "int[][]", "long[][]", "C[]", "C[][]", "Object[]"};
        String[] castNames = {"C", "D", "F", "I", "int[]", "int[][]", "long[][]", "C[]", "C[][]", "Object[]"};
        Object[] objs = objects();
        for (int round = 0; round < 3; round++) {
            StringBuilder sb = new StringBuilder();
            for (int t = 0; t < instNames.length; t++) {
                sb.append("instanceof ").append(instNames[t]).append(':');
                for (int k = 0; k < objs.length; k++) sb.append(' ').append(NAMES[k]).append('=').append(inst(t, objs[k]));
                sb.append('\n');
            }
            for (int t = 0; t < castNames.length; t++) {
                sb.append("cast ").append(castNames[t]).append(':');
                for (int k = 0; k < objs.length; k++) sb.append(' ').append(NAMES[k]).append('=').append(cast(t, objs[k]));
                sb.append('\n');
            }
            Object[][] arrays = {new Object[1], new C[1], new D[1], new I[1], new String[1], new C[1][]};
            String[] arrayNames = {"Object[]", "C[]", "D[]", "I[]", "String[]", "C[][]"};
            for (int a = 0; a < arrays.length; a++) {
                sb.append("store into ").append(arrayNames[a]).append(':');
                for (int k = 0; k < objs.length; k++) sb.append(' ').append(NAMES[k]).append('=').append(store(arrays[a], objs[k]));
                sb.append('\n');
            }
            if (round == 2) System.out.print(sb);
        }
        Object[] a = new String[1];
        try {
            a[0] = 1;
            System.out.println("stored");
        } catch (ArrayStoreException e) {
            System.out.println("Object[] a = new String[1]; a[0] = 1: " + e.getClass().getName());
        }
        Object ints = new int[3];
        Object ints2 = new int[3][];
        System.out.println("int[] instanceof int[][]: " + checkInstInts2(ints) + ", int[][] instanceof int[][]: " + checkInstInts2(ints2));
        System.out.println("(int[][]) int[]: " + cast(5, ints) + ", (int[]) int[][]: " + cast(4, ints2));
        C[] cs = {new C(), new D(), null, new D()};
        int n = 0;
        for (int i = 0; i < 1000; i++) n += checkCountCs(cs);
        System.out.println("counted " + n);
        C[] cArray = new D[1];
        try {
            checkStoreC(cArray, new C());
            System.out.println("stored C into D[]");
        } catch (ArrayStoreException e) {
            System.out.println("C into D[]: " + e.getClass().getName());
        }
        I[] iArray = new I[1];
        checkStoreI(iArray, new D());
        System.out.println("D into I[]: " + (iArray[0] != null));
    }
}
