// Stores into fields of another class that became final after this class was compiled (Holder
// below is the class it was compiled against, FinalStores/Holder.j the one it runs with): every
// putfield and putstatic of them raises IllegalAccessError, at its first run and at every later
// one, interpreted and compiled, and stores nothing; loads still work, and the class's own
// methods may store (a class file of version 52). A subclass is another class too.

// As FinalStores was compiled against it: its fields are not final yet.
class Holder {
    public int i;
    public long j;
    public float f;
    public double d;
    public Object a;
    public static int si;
    public static long sj;
    public static float sf;
    public static double sd;
    public static Object sa;

    public void setOwn(int v) { i = v; }
    public static void setOwnStatic(int v) { si = v; }
}

public class FinalStores {
    static class Sub extends Holder {
        void putInherited(int v) { i = v; }
    }

    interface Store { void run(Holder h); }

    static final Store[] STORES = {
        new Store() { public void run(Holder h) { h.i = 5; } },
        new Store() { public void run(Holder h) { h.j = 6L; } },
        new Store() { public void run(Holder h) { h.f = 7f; } },
        new Store() { public void run(Holder h) { h.d = 8.0; } },
        new Store() { public void run(Holder h) { h.a = "stored"; } },
        new Store() { public void run(Holder h) { Holder.si = 9; } },
        new Store() { public void run(Holder h) { Holder.sj = 10L; } },
        new Store() { public void run(Holder h) { Holder.sf = 11f; } },
        new Store() { public void run(Holder h) { Holder.sd = 12.0; } },
        new Store() { public void run(Holder h) { Holder.sa = "stored"; } },
        new Store() { public void run(Holder h) { ((Sub) h).putInherited(13); } },
    };
    static final String[] NAMES = {"i", "j", "f", "d", "a", "si", "sj", "sf", "sd", "sa", "inherited i"};

    static String values(Holder h) {
        return h.i + " " + h.j + " " + h.f + " " + h.d + " " + h.a + " " + Holder.si + " " + Holder.sj + " " +
               Holder.sf + " " + Holder.sd + " " + Holder.sa;
    }

    public static void main(String[] args) {
        Holder h = new Sub();
        System.out.println("before: " + values(h));
        // Often enough for the store methods to be compiled at the default threshold too.
        for (int k = 0; k < STORES.length; k++) {
            int refused = 0;
            String first = null;
            for (int n = 0; n < 700; n++) {
                try {
                    STORES[k].run(h);
                } catch (IllegalAccessError e) {
                    refused++;
                    if (first == null) first = e.getClass().getName();
                }
            }
            System.out.println(NAMES[k] + ": refused " + refused + " times, " + first);
        }
        h.setOwn(20);
        Holder.setOwnStatic(21);
        // (Compiled code may take a static final field's value for a constant once its class is
        // initialised, so the static the class stored itself is not read back.)
        System.out.println("after: " + h.i + " " + h.j + " " + h.a + ", the class's own stores allowed");
    }
}
