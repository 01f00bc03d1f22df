// Order of initialisation: static initialisers (superclass first, once), instance field
// initialisers and blocks in textual order, constructor chaining with this(...) and super(...),
// and a virtual call from a superclass constructor that sees the subclass's fields still zero.
public class InitOrder {
    static StringBuilder log = new StringBuilder();

    static String note(String s) {
        log.append(s).append(' ');
        return s;
    }

    static class Parent {
        static String ps = note("Parent.static");
        String pf = note("Parent.field");

        { note("Parent.block"); }

        Parent() {
            this(note("Parent()->"));
            note("Parent()");
        }

        Parent(String from) {
            note("Parent(String)");
            hook();
        }

        void hook() { note("Parent.hook"); }

        static { note("Parent.static2"); }
    }

    static class Child extends Parent {
        static String cs = note("Child.static");
        int x = 7;
        String cf = note("Child.field");
        final long big;

        { note("Child.block"); }

        Child() {
            super();
            big = 1L << 40;
            note("Child() x=" + x);
        }

        Child(int v) {
            this();
            x = v;
            note("Child(int) x=" + x);
        }

        void hook() { note("Child.hook x=" + x + " cf=" + cf); }
    }

    static class Fields {
        boolean z;
        byte b;
        char c;
        short s;
        int i;
        long l;
        float f;
        double d;
        Object o;
        static boolean sz;
        static long sl;
        static double sd;
        static Object so;
        volatile int vi = 3;
        volatile long vl = -4;
        final int fi = 9;
        transient String ts = "t";
    }

    public static void main(String[] args) {
        new Child(5);
        System.out.println(log);
        log.setLength(0);
        new Child();
        System.out.println(log);
        log.setLength(0);
        Fields f = new Fields();
        System.out.println("defaults " + f.z + " " + f.b + " " + (int) f.c + " " + f.s + " " + f.i + " " + f.l + " " + f.f + " " + f.d + " " + f.o
                           + " " + Fields.sz + " " + Fields.sl + " " + Fields.sd + " " + Fields.so + " " + f.vi + " " + f.vl + " " + f.fi + " " + f.ts);
        f.z = true;
        f.b = -5;
        f.c = 'w';
        f.s = -300;
        f.i = 1 << 30;
        f.l = -1L << 50;
        f.f = 2.5f;
        f.d = -1e-300;
        f.o = f;
        Fields.sz = true;
        Fields.sl = Long.MIN_VALUE;
        Fields.sd = Double.MAX_VALUE;
        Fields.so = "static";
        f.vl += 10;
        f.vi *= 5;
        System.out.println("stored " + f.z + " " + f.b + " " + f.c + " " + f.s + " " + f.i + " " + f.l + " " + f.f + " " + f.d + " " + (f.o == f)
                           + " " + Fields.sz + " " + Fields.sl + " " + Fields.sd + " " + Fields.so + " " + f.vi + " " + f.vl);
        Fields g = new Fields();
        g.b += 130;
        g.s += 40000;
        g.c += 65537;
        System.out.println("narrowing fields " + g.b + " " + g.s + " " + (int) g.c);
    }
}
