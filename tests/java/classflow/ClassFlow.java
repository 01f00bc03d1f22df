// Class facts in hot methods: instanceof and checkcast on fresh objects, strings, arrays, interfaces
// and values that may be null; array stores that must still raise; a set of one fresh object and
// one field read that is null; increments written as additions. The jasmin helper
// (ClassFlow/ClassFlowShapes.j) adds constant branches, an argument overwritten in a try body and
// tested in its handler, stores behind an addition into the same local, and a caller that passes a
// String where an interface is declared. Every method is called past the compile threshold.
public class ClassFlow {
    interface Shape {
        int area();
    }

    static class Sq implements Shape {
        final int s;

        Sq(int s) {
            this.s = s;
        }

        public int area() {
            return s * s;
        }
    }

    static final class Dot implements Shape {
        public int area() {
            return 0;
        }
    }

    static class Foo {
        Foo next;
    }

    static class SubFoo extends Foo {
    }

    // Implemented by the jasmin class ClassFlowShapes.
    public interface Shapes {
        int constants(int k);

        int handlerArg(String s, int d);

        int addThenStores(String a, Integer b, int n);

        int iface(Object o);
    }

    static int calls;

    static void tick() {
        calls++;
    }

    static String name(Throwable t) {
        return t.getClass().getName();
    }

    // Tests on a value of one of three classes, on a string constant and on fresh objects.
    static int tests(int k) {
        tick();
        Object o;
        if (k % 3 == 0) o = new Sq(k);
        else if (k % 3 == 1) o = "s" + k;
        else o = new int[k % 5];
        int r = 0;
        if (o instanceof Shape) r += 1;
        if (o instanceof String) r += 2;
        if (o instanceof int[]) r += 4;
        if (o instanceof Object[]) r += 8;
        if (o instanceof Cloneable) r += 16;
        Object s = "abc";
        if (s instanceof String) r += 32;
        if (s instanceof Comparable) r += 64;
        String t = (String) s;
        r += t.length();
        Object f = new Foo();
        if (f instanceof SubFoo) r += 128;
        Foo g = (Foo) f;
        if (g.next == null) r += 256;
        Object d = new Dot();
        if (d instanceof Shape) r += 512;
        r += ((Shape) d).area();
        return r;
    }

    // Casts that must raise, and casts of values known to fit.
    static String casts(int k) {
        tick();
        Object f = k > 0 ? new Foo() : new SubFoo();
        String r = "";
        try {
            SubFoo h = (SubFoo) f;
            r += h == null ? "null" : "sub";
        } catch (ClassCastException e) {
            r += name(e);
        }
        Object a = new int[3];
        try {
            Object[] b = (Object[]) a;
            r += b.length;
        } catch (ClassCastException e) {
            r += "/" + name(e);
        }
        Object c = a;
        Cloneable cl = (Cloneable) c;
        r += "/" + (cl == null ? "no" : "cl");
        Object i = Integer.valueOf(k);
        try {
            String s = (String) i;
            r += s;
        } catch (ClassCastException e) {
            r += "/" + name(e);
        }
        Object n = k > 1000000 ? "x" : null;
        String ns = (String) n;
        r += "/" + ns;
        return r;
    }

    // A value that may be null: instanceof reduces to a null test.
    static int maybeNull(Foo f, int k) {
        tick();
        Foo x = k % 2 == 0 ? f : null;
        int r = 0;
        if (x instanceof Foo) r += 1;
        if (!(x instanceof Foo)) r += 2;
        Foo y = new SubFoo();
        if (k % 3 == 0) y = null;
        if (y instanceof SubFoo) r += 4;
        return r;
    }

    // One member a fresh object, the other a field read that is null.
    static boolean freshOrField(Foo f, boolean c) {
        tick();
        Object x;
        if (c) x = new Foo();
        else x = f.next;
        return x instanceof Foo;
    }

    // Stores into arrays whose element type is known, and stores that must raise.
    static String stores(int k) {
        tick();
        Object[] a = new String[2];
        String[][] m = new String[2][3];
        Object[] b = new Object[3];
        b[0] = "x";
        b[1] = null;
        b[2] = new Foo();
        a[0] = "y";
        a[1] = null;
        m[1][2] = "z" + k;
        m[0] = m[1];
        String r = "";
        try {
            a[0] = new Foo();
            r += "stored";
        } catch (ArrayStoreException e) {
            r += name(e);
        }
        Object[] c = k > 0 ? new Integer[1] : new String[1];
        try {
            c[0] = "q";
            r += "/ok";
        } catch (ArrayStoreException e) {
            r += "/" + name(e);
        }
        Object[][] mm = m;
        try {
            mm[1] = new Integer[3];
            r += "/row";
        } catch (ArrayStoreException e) {
            r += "/" + name(e);
        }
        Shape[] sh = new Shape[2];
        sh[0] = new Dot();
        sh[1] = new Sq(k);
        return r + "/" + b.length + m[0][2] + sh[1].area();
    }

    // Additions into the same local.
    static int adds(int n) {
        tick();
        int s = 0, t = 0, u = 0;
        for (int i = 0; i < n; i = i + 1) {
            s = s + 7;
            t = t + 32767;
            u = u + 32768;
            s = s - 3;
        }
        return s + t + u;
    }

    public static void main(String[] args) throws Exception {
        Shapes sh = (Shapes) Class.forName("ClassFlowShapes").newInstance();
        Foo linked = new Foo();
        for (int round = 0; round < 40; round++) {
            boolean show = round == 0 || round == 39;
            String line = "";
            for (int q = 0; q < 30; q++) {
                int k = round * 30 + q;
                line = tests(k) + " " + tests(k + 1) + " " + tests(k + 2) + " " + casts(k) + " " + casts(-k)
                        + " " + maybeNull(linked, k) + maybeNull(linked, k + 1) + " " + freshOrField(linked, true)
                        + freshOrField(linked, false) + " " + stores(k) + " " + stores(-1) + " " + adds(k % 7);
            }
            if (show) System.out.println(line);
            String jl = "";
            for (int q = 0; q < 30; q++) {
                jl = sh.constants(q) + " " + sh.handlerArg("h", 0) + "," + sh.handlerArg("h", 1) + " " + sh.addThenStores("a", 7, q) + " "
                        + sh.iface("not a shape") + " " + sh.iface(new Dot());
            }
            if (show) System.out.println(jl);
        }
        System.out.println(calls);
    }
}
