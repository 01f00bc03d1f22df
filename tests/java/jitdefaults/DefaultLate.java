// A default method added to an interface after the program was compiled (separate compilation:
// DefaultLate/ holds the classes the program runs with). At run time DefaultLateItf has default
// methods, and DefaultLateImpl no longer declares added() nor twice(): the virtual calls that name
// DefaultLateImpl resolve to the interface's defaults, while a subclass keeps its own override.
interface DefaultLateItf { }

class DefaultLateImpl implements DefaultLateItf {
    public int added() { return 1; }
    public int twice(int x) { return 2; }
}

class DefaultLateSub extends DefaultLateImpl {
    public int twice(int x) { return x * 1000; }
}

public class DefaultLate {
    static int added(DefaultLateImpl x) { return x.added(); }
    static int twice(DefaultLateImpl x, int v) { return x.twice(v); }
    static int viaItf(DefaultLateItf x) { return x instanceof DefaultLateImpl ? ((DefaultLateImpl) x).added() : 0; }

    public static void main(String[] args) {
        DefaultLateImpl a = new DefaultLateImpl();
        DefaultLateImpl b = new DefaultLateSub();
        for (int i = 0; i < 3; i++) {
            System.out.println(added(a) + " " + added(b) + " " + twice(a, i) + " " + twice(b, i) + " " + viaItf(b));
        }
    }
}
