// Calls of interface default and static methods from compiled callers: a virtual call of a
// default method the receiver's class inherits (directly, through a superclass, through a
// diamond of interfaces, the most specific of two defaults), a super call of an inherited default,
// an interface's call of the default it overrides (I.super.m()), static methods of an interface,
// and a default that does not use its receiver. Late, a subclass overriding the default is loaded
// by name after the callers were compiled; a null receiver raises NullPointerException.
public class DefaultCalls {
    interface Def { default int d() { return 70; } }
    static class DefImpl implements Def { }
    static class DefSub extends DefImpl { }
    public static class LateDef extends DefImpl {
        public LateDef() { }
        public int d() { return -70; }
    }

    interface Top { default String name() { return "Top of " + getClass().getName(); } }
    interface Left extends Top { }
    interface Right extends Top { }
    static class Both implements Left, Right { }
    interface Near extends Top { default String name() { return "Near"; } }
    static class Nearest implements Near, Right { }

    interface Itf {
        default long dflt(int x) { return x * 7L; }
        static int sfun(int x) { return x + 1000; }
    }
    interface Itf2 extends Itf {
        default long dflt(int x) { return Itf.super.dflt(x ^ 3) * 3 + 1; }
    }
    static class Base implements Itf { }
    static class Sub extends Base {
        public long dflt(int x) { return super.dflt(x) + 5; }
    }
    static class Impl2 implements Itf2 { }

    interface Pure { default int pure(int a, int b) { return a * 100 + b; } }
    static class PureImpl implements Pure { }

    static int viaClass(DefImpl x) { return x.d(); }
    static int viaSub(DefSub x) { return x.d(); }
    static int viaItf(Def x) { return x.d(); }
    static String diamond(Both b) { return b.name(); }
    static String nearest(Nearest n) { return n.name(); }
    static long subCall(Sub s, int x) { return s.dflt(x); }
    static long viaBase(Base b, int x) { return b.dflt(x); }
    static long newBase(int x) { return new Base().dflt(x); }
    static long viaItf2(Impl2 i, int x) { return i.dflt(x); }
    static int statics(int x) { return Itf.sfun(x) + Itf.sfun(-x); }
    static int pure(PureImpl p, int a) { return p.pure(a, 3); }

    public static void main(String[] args) throws Exception {
        DefImpl x = new DefImpl();
        for (int i = 0; i < 3; i++) {
            System.out.println(viaClass(x) + " " + viaClass(new DefSub()) + " " + viaSub(new DefSub()) + " " + viaItf(x));
            System.out.println(diamond(new Both()) + " / " + nearest(new Nearest()));
            System.out.println(subCall(new Sub(), i + 2) + " " + viaBase(new Base(), i) + " " + viaBase(new Sub(), i)
                               + " " + newBase(i + 4) + " " + viaItf2(new Impl2(), i));
            System.out.println(statics(i) + " " + pure(new PureImpl(), i));
        }
        DefImpl late = (DefImpl) Class.forName("DefaultCalls$LateDef").newInstance();
        System.out.println("late " + viaClass(late) + " " + viaClass(x) + " " + viaItf(late) + " " + viaItf(x));
        try {
            viaClass(null);
        } catch (NullPointerException e) {
            System.out.println("null receiver");
        }
    }
}
