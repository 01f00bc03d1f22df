// Members whose static-ness changed after the program was compiled (separate compilation:
// KindChange/ holds the classes the program runs with). At run time KcA.im, KcA.sp and KcI.ii
// are static, KcA.sm is an instance method, KcA.f is a static field and KcA.s an instance field.
// Every use raises IncompatibleClassChangeError, each time it runs and before a null receiver is
// noticed: a virtual, static, super and interface call, a field load and store, a static load and
// store.
class KcA {
    int f = 3;
    static int s = 4;
    int im(int x) { return x + 1; }
    static int sm(int x) { return x + 2; }
    int sp(int x) { return x + 5; }
}

interface KcI { int ii(int x); }

class KcImpl implements KcI {
    public int ii(int x) { return x + 6; }
}

public class KindChange extends KcA {
    static int useVirtual(KcA a) { return a.im(1); }
    static int useStatic() { return KcA.sm(1); }
    int useSpecial() { return super.sp(1); }
    static int useInterface(KcI i) { return i.ii(1); }
    static int useGetField(KcA a) { return a.f; }
    static void usePutField(KcA a) { a.f = 9; }
    static int useGetStatic() { return KcA.s; }
    static void usePutStatic() { KcA.s = 9; }

    static void attempt(int k, boolean nulls) {
        KcA a = nulls ? null : new KcA();
        KcI i = nulls ? null : new KcImpl();
        KindChange self = new KindChange();
        String r;
        try {
            switch (k) {
                case 0: r = "" + useVirtual(a); break;
                case 1: r = "" + useStatic(); break;
                case 2: r = "" + self.useSpecial(); break;
                case 3: r = "" + useInterface(i); break;
                case 4: r = "" + useGetField(a); break;
                case 5: usePutField(a); r = "stored"; break;
                case 6: r = "" + useGetStatic(); break;
                default: usePutStatic(); r = "stored"; break;
            }
        } catch (IncompatibleClassChangeError e) {
            r = e.getClass().getName();
        } catch (NullPointerException e) {
            r = "NullPointerException";
        }
        System.out.println(k + (nulls ? " null: " : ": ") + r);
    }

    public static void main(String[] args) {
        for (int round = 0; round < 2; round++)
            for (int k = 0; k < 8; k++) {
                attempt(k, false);
                attempt(k, true);
            }
    }
}
