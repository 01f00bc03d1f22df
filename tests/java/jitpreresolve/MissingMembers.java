// Members and classes missing or made private after the program was compiled (separate
// compilation: MissingMembers/ holds the MmHolder and MmLost the program runs with; MmLost then
// names a class that does not exist). Each small method of MmUses names one of them; the JVM raises the error where the
// method runs, each time it runs, and nothing before. Compiling a caller resolves its callees'
// entries ahead of time: an entry that does not resolve must change nothing the program sees,
// neither its output nor the arguments of the call that asked for the compilation.
class MmHolder {
    static int gone = 1;
    int igone = 2;
    static int closed = 3;
    int iclosed = 4;
    static int sm() { return 5; }
    int vm() { return 6; }
}

class MmGone {
    static int v = 7;
    int w = 8;
    static int sm() { return 9; }
}

final class MmUses {
    final MmHolder h = new MmHolder();
    int igone() { return h.igone; }
    int iclosed() { return h.iclosed; }
    int vm() { return h.vm(); }
    static int gone() { return MmHolder.gone; }
    static int closed() { return MmHolder.closed; }
    static void store(int v) { MmHolder.closed = v; }
    static int sm() { return MmHolder.sm(); }
}

final class MmLost {
    static int goneClass() { return MmGone.v; }
    static int goneCall() { return MmGone.sm(); }
    static Object goneNew() { return new MmGone(); }
}

public class MissingMembers {
    static String attempt(MmUses u, int k, String tag, long check) {
        System.out.println(tag + " " + k);
        String r;
        try {
            switch (k) {
                case 0: r = "" + u.igone(); break;
                case 1: r = "" + u.iclosed(); break;
                case 2: r = "" + u.vm(); break;
                case 3: r = "" + MmUses.gone(); break;
                case 4: r = "" + MmUses.closed(); break;
                case 5: MmUses.store(k); r = "stored"; break;
                case 6: r = "" + MmUses.sm(); break;
                case 7: r = "" + MmLost.goneClass(); break;
                case 8: r = "" + MmLost.goneCall(); break;
                default: r = "" + (MmLost.goneNew() != null); break;
            }
        } catch (LinkageError e) {
            r = e.getClass().getName();
        }
        return r + " " + tag.length() + " " + check;
    }

    public static void main(String[] args) {
        System.out.println("args " + args.length);
        MmUses u = new MmUses();
        for (int k = 0; k < 10; k++) {
            System.out.println(attempt(u, k, "first", 1234567890123L * k));
            System.out.println(attempt(u, k, "again", -k));
        }
    }
}
