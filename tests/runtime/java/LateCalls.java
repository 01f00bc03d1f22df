// Calls whose methods the compiled methods reach first: compiled with no constant-pool entry
// resolved, every call is a site resolved at its first execution. Static calls (a class not yet
// initialised, a callee compiled already), constructors, private and super calls, virtual calls
// (an override, a method of java/lang/Object through an Object reference, an array receiver among
// them), a default method reached through a class, interface calls, and an interface call of a
// method of java/lang/Object.
public class LateCalls {
    static int statics(int v) {
        return LateCallsStatics.twice(v) + LateCallsStatics.compiled(v) + LateCallsStatics.runs;
    }

    static int specials(int v) {
        LateCallsBox b = new LateCallsBox(v);
        return b.viaPrivate() + b.viaSuper();
    }

    static int virtuals(LateCallsBase b, Object o, LateCallsShape s, LateCallsShape t,
                        LateCallsSquare q) {
        return value(b) + equal(o, b) + areas(s, t) + hash(t) + extra(q);
    }

    static int value(LateCallsBase b) { return b.value(); }
    static int equal(Object o, Object b) { return (o.equals(o) ? 10 : 0) + (o.equals(b) ? 100 : 0); }
    static int areas(LateCallsShape s, LateCallsShape t) { return s.area() + t.area(); }
    static int hash(LateCallsShape t) { return t.hashCode() == 77 ? 1000 : 0; }
    static int extra(LateCallsSquare q) { return q.extra(); }
}

class LateCallsStatics {
    static int runs;
    static {
        runs = 1000;
    }
    static int twice(int v) { return 2 * v; }
    static int compiled(int v) { return v + 1; }
}

class LateCallsParent {
    int v;
    int who() { return 3; }
}

class LateCallsBox extends LateCallsParent {
    LateCallsBox(int v) { this.v = v; }
    private int secret() { return v * 10; }
    int viaPrivate() { return secret(); }
    int who() { return 5; }
    int viaSuper() { return super.who() * 100 + who(); }
}

class LateCallsBase {
    int value() { return 1; }
}

class LateCallsDerived extends LateCallsBase {
    int value() { return 2; }
}

interface LateCallsShape {
    int area();
    default int extra() { return 40000; }
}

class LateCallsSquare implements LateCallsShape {
    int s;
    LateCallsSquare(int s) { this.s = s; }
    public int area() { return s * s; }
    public int hashCode() { return 77; }
}

class LateCallsCircle implements LateCallsShape {
    public int area() { return 3; }
}

// Runs LateCalls.virtuals (interpreted: its own constant pool resolves the classes it makes).
class LateCallsMaker {
    static int virtualsOnAnArray() {
        return LateCalls.virtuals(new LateCallsDerived(), new int[3], new LateCallsCircle(),
                                  new LateCallsSquare(3), new LateCallsSquare(1));
    }

    static int virtualsOnOneObject() {
        LateCallsBase b = new LateCallsBase();
        LateCallsSquare q = new LateCallsSquare(2);
        return LateCalls.virtuals(b, b, q, q, q);
    }
}
