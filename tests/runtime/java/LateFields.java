// Field and static accesses of classes that the compiled methods touch first: compiled with no
// constant-pool entry resolved, every access is a site resolved at its first execution.
public class LateFields {
    static int puts(LateFieldsData d, int v) {
        d.i = v;
        d.l = -3L;
        d.f = 1.5f;
        d.d = -2.25;
        d.a = d;
        d.vi = -v;
        d.b = (byte) v;
        LateFieldsStatics.si = -11;
        LateFieldsStatics.sl = v * 1000000000L;
        LateFieldsStatics.sf = -0.5f;
        LateFieldsStatics.sd = 8.0;
        LateFieldsStatics.sa = d;
        LateFieldsStatics.svl = 1L << 40;
        return 0;
    }

    static long gets(LateFieldsData d) {
        long r = d.i + d.l + (long) (d.f * 4) + (long) (d.d * 4) + (d.a == d ? 1000 : 0) + d.vi + d.b;
        r += LateFieldsStatics.si + LateFieldsStatics.sl + (long) (LateFieldsStatics.sf * 8)
                + (long) LateFieldsStatics.sd + (LateFieldsStatics.sa == d ? 100000 : 0)
                + (LateFieldsStatics.svl >> 20);
        return r;
    }

    static int unused(LateFieldsData d) {
        int x = d.i;  // read and dropped
        return LateFieldsStatics.runs;
    }

    static int nullRead(LateFieldsData d) {
        return d.i;
    }
}

class LateFieldsData {
    int i;
    long l;
    float f;
    double d;
    Object a;
    volatile int vi;
    byte b;
}

class LateFieldsStatics {
    static int runs;
    static int si;
    static long sl;
    static float sf;
    static double sd;
    static Object sa;
    static volatile long svl;
    static { runs++; }
}
