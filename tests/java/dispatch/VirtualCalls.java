// Virtual and interface calls from compiled callers: an override chain, a call site that meets
// one receiver class and then several, a subclass loaded by name after its caller was compiled,
// abstract methods, interfaces with one, two and nine implementations (the inline cache of a site
// fills past its seven entries), calls of java.lang.Object methods on arrays and objects, and
// calls on null. The callers run compiled from their first call; main stays interpreted.
public class VirtualCalls {
    static class A {
        int m(int x) { return x + 1; }
        String who() { return "A"; }
    }

    static class B extends A {
        int m(int x) { return x * 2; }
        String who() { return "B"; }
    }

    static class C extends B {
        int m(int x) { return x * 3 + super.m(x); }
    }

    public static class Late extends A {
        public Late() {}
        int m(int x) { return -x; }
        String who() { return "Late"; }
    }

    static abstract class Shape {
        abstract int area();
        int twice() { return 2 * area(); }
    }

    static class Sq extends Shape {
        final int s;
        Sq(int s) { this.s = s; }
        int area() { return s * s; }
    }

    static class Tri extends Shape {
        final int b, h;
        Tri(int b, int h) { this.b = b; this.h = h; }
        int area() { return b * h / 2; }
    }

    interface One { int one(int x); }
    static final class OnlyOne implements One {
        public int one(int x) { return x + 100; }
    }

    interface Two { long two(long x, int y); }
    static class TwoA implements Two {
        public long two(long x, int y) { return x * y; }
    }
    static class TwoB implements Two {
        public long two(long x, int y) { return x - y; }
    }

    interface Many { int k(int x); }
    static class M0 implements Many { public int k(int x) { return x; } }
    static class M1 implements Many { public int k(int x) { return x + 1; } }
    static class M2 implements Many { public int k(int x) { return x + 2; } }
    static class M3 implements Many { public int k(int x) { return x + 3; } }
    static class M4 implements Many { public int k(int x) { return x + 4; } }
    static class M5 implements Many { public int k(int x) { return x + 5; } }
    static class M6 implements Many { public int k(int x) { return x + 6; } }
    static class M7 implements Many { public int k(int x) { return x + 7; } }
    static class M8 extends M7 { public int k(int x) { return x * 8; } }

    static class Key {
        final int v;
        Key(int v) { this.v = v; }
        public int hashCode() { return v * 31; }
        public boolean equals(Object o) { return o instanceof Key && ((Key) o).v == v; }
        public String toString() { return "Key" + v; }
    }

    static int callM(A a, int x) { return a.m(x); }

    static String callWho(A a) { return a.who(); }

    static int loopM(A a, int n) {
        int sum = 0;
        for (int i = 0; i < n; i++) sum += a.m(i);
        return sum;
    }

    static int callArea(Shape s) { return s.area() + s.twice(); }

    static int callOne(One o, int x) { return o.one(x); }

    static long callTwo(Two t, long x, int y) { return t.two(x, y); }

    static int callMany(Many m, int x) { return m.k(x); }

    static int hashOf(Object o) { return o.hashCode(); }

    static boolean same(Object a, Object b) { return a.equals(b); }

    static String nameOf(Object o) { return o.getClass().getName(); }

    static String text(Object o) { return o.toString(); }

    static int arrayHashStable(int[] a) { return a.hashCode() == a.hashCode() ? 1 : 0; }

    static boolean arraySelf(Object[] a) { return a.equals(a); }

    static boolean arraysDiffer(int[] a, int[] b) { return a.equals(b); }

    static String arrayClass(int[] a) { return a.getClass().getName(); }

    static int nullCall(A a) { return a.m(1); }

    static int nullInterface(One o) { return o.one(1); }

    public static void main(String[] args) throws Exception {
        A a = new A(), b = new B(), c = new C();
        System.out.println("chain: " + callM(a, 5) + " " + callM(b, 5) + " " + callM(c, 5));
        System.out.println("who: " + callWho(a) + callWho(b) + callWho(c));
        int total = 0;
        for (int round = 0; round < 50; round++) total += loopM(a, 4);
        System.out.println("monomorphic: " + total);
        total = 0;
        A[] mix = {a, b, c};
        for (int round = 0; round < 60; round++) total += loopM(mix[round % 3], 3);
        System.out.println("polymorphic: " + total);

        A late = (A) Class.forName("VirtualCalls$Late").newInstance();
        System.out.println("late: " + callM(late, 7) + " " + callWho(late) + " " + loopM(late, 4)
                + " " + callM(a, 7));

        Shape[] shapes = {new Sq(3), new Tri(4, 5)};
        for (Shape s : shapes) System.out.println("abstract: " + callArea(s));

        total = 0;
        One one = new OnlyOne();
        for (int i = 0; i < 20; i++) total += callOne(one, i);
        System.out.println("one implementation: " + total);

        long lt = 0;
        Two ta = new TwoA();
        for (int i = 0; i < 10; i++) lt += callTwo(ta, 1L << 40, i);
        System.out.println("two, first only: " + lt);
        Two tb = new TwoB();
        lt = 0;
        for (int i = 0; i < 10; i++) lt += callTwo(i % 2 == 0 ? ta : tb, 1000000007L, i);
        System.out.println("two: " + lt);

        Many[] many = {new M0(), new M1(), new M2(), new M3(), new M4(), new M5(), new M6(),
                       new M7(), new M8()};
        total = 0;
        for (int round = 0; round < 4; round++)
            for (int i = 0; i < many.length; i++) total += callMany(many[(i * 5 + round) % 9], i) * (i + 1);
        System.out.println("nine implementations: " + total);

        int[] ia = {1, 2, 3};
        int[] ib = {1, 2, 3};
        Object[] oa = {"x", ia};
        Key k1 = new Key(4), k2 = new Key(4), k3 = new Key(5);
        System.out.println("hash: " + hashOf(k1) + " " + hashOf("abc") + " " + (hashOf(ia) == System.identityHashCode(ia))
                + " " + (hashOf(oa) == System.identityHashCode(oa)) + " " + arrayHashStable(ia));
        System.out.println("equals: " + same(k1, k2) + " " + same(k1, k3) + " " + same(ia, ia) + " "
                + same(ia, ib) + " " + arraySelf(oa) + " " + arraysDiffer(ia, ib) + " " + same("s", "s"));
        System.out.println("getClass: " + nameOf(k1) + " " + nameOf(ia) + " " + nameOf(oa) + " "
                + arrayClass(ib) + " " + nameOf(new long[0][0]));
        System.out.println("toString: " + text(k3) + " " + text(Integer.valueOf(12)) + " "
                + text(ia).startsWith("[I@"));
        int[] big = new int[70001];
        System.out.println("long array: " + (hashOf(big) == System.identityHashCode(big)) + " " + nameOf(big));
        big = null;

        try {
            nullCall(null);
            System.out.println("no exception");
        } catch (NullPointerException e) {
            System.out.println("virtual call on null: NullPointerException");
        }
        try {
            nullInterface(null);
            System.out.println("no exception");
        } catch (NullPointerException e) {
            System.out.println("interface call on null: NullPointerException");
        }
        try {
            hashOf(null);
            System.out.println("no exception");
        } catch (NullPointerException e) {
            System.out.println("Object call on null: NullPointerException");
        }
    }
}
