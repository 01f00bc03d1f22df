// Fields, statics and initialisers for the run-time resolution tests: one field of each kind,
// volatile and final ones, statics of each type, byte, char, short and boolean fields and statics,
// a class whose initialiser throws, one that counts its initialisations and one whose initialiser
// is slow.
public class LateSites {
    int i;
    long l;
    Object a;
    float f;
    double d;
    volatile int vi;
    volatile long vl;
    final int fi;
    final long fl;
    final float ff;
    final Object fa;
    static int si = -5;
    static long sl = 1L << 40;
    static Object sa;
    static float sf = 1.5f;
    static double sd = -2.25;
    static volatile int svi;
    static final String text = "late text";
    byte b;
    char c;
    short s;
    boolean z;
    static byte sb;
    static char sc;
    static short ss;
    static boolean sz;

    LateSites() {
        fi = 1;
        fl = 2;
        ff = 3;
        fa = null;
    }

    static void own() {}

    int inst() { return i; }

    // Reads every field, so that the constant pool refers to each.
    String all() {
        return "" + i + l + a + f + d + vi + vl + fi + fl + ff + fa + si + sl + sa + sf + sd + svi + b + c
                + s + z + sb + sc + ss + sz;
    }

    static String text() {
        return "a string constant";
    }
}

class LateSitesOther {
    static void other() {}
}

class LateSitesCounted {
    static int runs;
    static int v;
    static {
        runs++;
        v = 40;
    }
}

class LateSitesBroken {
    static boolean fail = true;
    static int v;
    static {
        if (fail) throw new IllegalStateException("broken initialiser");
        v = 1;
    }
}

class LateSitesSlow {
    static int runs;
    static int v;
    static {
        runs++;
        try {
            Thread.sleep(300);
        } catch (InterruptedException e) {
            throw new RuntimeException(e);
        }
        v = 77;
    }
}

class LateSitesSelf {
    static int v = 5;
}
