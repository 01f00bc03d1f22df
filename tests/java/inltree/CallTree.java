// Deep chains of static and private calls from hot methods, in loops, try regions and synchronized
// blocks: the inliner grows its call tree below each hot method under its depth and size limits,
// applies its context rules and classifies every site. Every result is printed, so the compiled
// runs (with the inliner deciding, and with it switched off) must print what the interpreter and
// host java print.
public class CallTree {
    static final Object LOCK = new Object();
    static int counter;

    // ---- A static chain: each level calls the next ----
    static int s1(int x) { return s2(x + 1) * 2 + s4(x); }
    static int s2(int x) { return s3(x ^ 5) + s4(x) - 1; }
    static int s3(int x) { return x > 100 ? s4(x - 100) : x * 3 + s5(x); }
    static int s4(int x) { return x - 7; }
    static int s5(int x) { return (x & 15) + s6(x, 3); }
    static int s6(int x, int y) { return x % y + s7(y); }
    static int s7(int y) { return y << 2; }

    // ---- A chain deeper than any depth limit ----
    static int d0(int x) { return d1(x + 1) + 1; }
    static int d1(int x) { return d2(x + 1) + 1; }
    static int d2(int x) { return d3(x + 1) + 1; }
    static int d3(int x) { return d4(x + 1) + 1; }
    static int d4(int x) { return d5(x + 1) + 1; }
    static int d5(int x) { return d6(x + 1) + 1; }
    static int d6(int x) { return d7(x + 1) + 1; }
    static int d7(int x) { return d8(x + 1) + 1; }
    static int d8(int x) { return d9(x + 1) + 1; }
    static int d9(int x) { return d10(x + 1) + 1; }
    static int d10(int x) { return d11(x + 1) + 1; }
    static int d11(int x) { return d12(x + 1) + 1; }
    static int d12(int x) { return x * 2; }

    // ---- Callees with loops, handlers, monitors, wide arguments ----
    static int sum(int[] a) {
        int s = 0;
        for (int v : a) s += v;
        return s;
    }

    static int safeDiv(int a, int b) {
        try {
            return a / b;
        } catch (ArithmeticException e) {
            return -1;
        }
    }

    static synchronized int locked(int x) { return x + counter; }

    static long mix(long a, double d, int c) { return a + (long) (d * c); }

    static int thrower(int x) {
        if (x == 3) throw new IllegalStateException("x=" + x);
        return x;
    }

    static int viaThrower(int x) { return thrower(x) + 1; }

    // ---- Recursion: self, mutual and tail ----
    static int fact(int n) { return n <= 1 ? 1 : n * fact(n - 1); }
    static int even(int n) { return n == 0 ? 1 : odd(n - 1); }
    static int odd(int n) { return n == 0 ? 0 : even(n - 1); }
    static int tail(int n, int acc) {
        if (n == 0) return acc;
        return tail(n - 1, acc + n);
    }

    // ---- Instance methods: private chains, a receiver overwritten before the call ----
    private int f;
    private CallTree other;

    CallTree(int f) { this.f = f; }

    private int p1(int x) { return p2(x) + f; }
    private int p2(int x) { return p3(x, 2L); }
    private int p3(int x, long y) { return (int) (x * y) + g(); }
    private int g() { return f; }
    private int peer(CallTree q) { return f * 10 + (q == null ? 0 : q.f); }

    int lockedInst(int x) {
        synchronized (this) {
            return x + f;
        }
    }

    // ---- Virtual and interface calls (their targets are decided by devirtualisation) ----
    interface Shape { int area(); }

    static class Sq implements Shape {
        final int s;
        Sq(int s) { this.s = s; }
        public int area() { return s * s; }
    }

    static class Rect extends Sq {
        final int w;
        Rect(int s, int w) { super(s); this.w = w; }
        public int area() { return s * w; }
    }

    // ---- The hot methods ----
    static int chains(int n) {
        int t = 0;
        for (int i = 0; i < n; i++) {
            t += s1(i);
            t += d0(i);
        }
        try {
            t += viaThrower(n);
            t += safeDiv(t, n - n);
        } catch (IllegalStateException e) {
            t -= e.getMessage().length();
        }
        synchronized (LOCK) {
            t += locked(t & 7);
        }
        t += mix(t, 1.5, 3) > 0 ? 1 : 0;
        return t + fact(5) + even(6) + tail(10, 0) + sum(new int[] {n, 2, 3});
    }

    int privates(int n) {
        int t = 0;
        for (int i = 0; i < n; i++) t += p1(i);
        CallTree o = this;
        t += o.peer(o = other);
        t += o == null ? 0 : o.f;
        return t + lockedInst(n);
    }

    static int shapes(Shape[] a) {
        int t = 0;
        for (Shape s : a) t += s.area();
        return t;
    }

    public static void main(String[] args) {
        long total = 0;
        for (int k = 0; k < 700; k++) total += chains(k % 6);
        System.out.println("chains " + total);
        CallTree a = new CallTree(3), b = new CallTree(4);
        a.other = b;
        b.other = null;
        total = 0;
        for (int k = 0; k < 700; k++) total += a.privates(k % 5) + b.privates(k % 3);
        System.out.println("privates " + total);
        Shape[] s = {new Sq(2), new Rect(2, 5), new Sq(3)};
        total = 0;
        for (int k = 0; k < 700; k++) total += shapes(s);
        System.out.println("shapes " + total);
        System.out.println(viaThrower(2) + " " + safeDiv(7, 0) + " " + fact(10) + " " + odd(7));
        try {
            viaThrower(3);
        } catch (IllegalStateException e) {
            System.out.println("caught " + e.getMessage());
        }
    }
}
