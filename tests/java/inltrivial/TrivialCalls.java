// Calls of trivial methods (getters, setters, constants, static accessors, empty methods) from hot
// methods, java/lang/Math calls over the values where the operations differ from naive ones,
// Class.forName, trivial calls on null receivers, and class initialisers that print their order.
// Every result is printed, so the compiled runs (where the calls are expanded into the callee's
// operation) must print what the interpreter and host java print.
public class TrivialCalls {

    // ---- Callees. Point is final, so its methods are called directly. ----

    static final class Point {
        int x;
        long y;
        float f;
        double d;
        Object o;
        byte b;
        char c;
        short s;
        boolean z;
        static int sx;
        static Point last;

        Point(int x) { this.x = x; }

        int getX() { return x; }
        void setX(int v) { x = v; }
        long getY() { return y; }
        void setY(long v) { y = v; }
        float getF() { return f; }
        void setF(float v) { f = v; }
        double getD() { return d; }
        void setD(double v) { d = v; }
        Object getO() { return o; }
        void setO(Object v) { o = v; }
        byte getB() { return b; }
        void setB(byte v) { b = v; }
        char getC() { return c; }
        void setC(char v) { c = v; }
        short getS() { return s; }
        void setS(short v) { s = v; }
        boolean getZ() { return z; }
        void setZ(boolean v) { z = v; }
        void clearO() { o = null; }
        void one() { x = 1; }
        void zero() { x = 0; }
        void nothing() { }
        Point self() { return this; }
        Object pass(Object a) { return a; }
        int two() { return 2; }
        Object none() { return null; }
        int big() { return 70000; }
        String name() { return "point"; }
        float half() { return 0.5f; }
        int getSx() { return sx; }
        void publish() { last = this; }
        synchronized int lockedX() { return x; }
    }

    // Static accessors and constants of another class, initialised before the hot methods run.
    static final class K {
        static int counter;
        static long total;
        static double ratio = 0.25;
        static Object ref;
        static final int FOLDED;
        static final int NEGATIVE;
        static { FOLDED = 12345; NEGATIVE = -5; }

        static int counter() { return counter; }
        static void counter(int v) { counter = v; }
        static long total() { return total; }
        static void total(long v) { total = v; }
        static double ratio() { return ratio; }
        static void ratio(double v) { ratio = v; }
        static Object ref() { return ref; }
        static void clearRef() { ref = null; }
        static void resetCounter() { counter = 0; }
        static void oneCounter() { counter = 1; }
        static int folded() { return FOLDED; }
        static int negative() { return NEGATIVE; }
        static int full() { return 65535; }
        static int wide() { return -70000; }
        static int minus() { return -40000; }
        static int zero() { return 0; }
        static Object id(Object a) { return a; }
        static Object viaId(Object a) { return id(a); }
        static void nothing() { }
        static float quarter() { return 0.25f; }
    }

    // A superclass whose getter a subclass calls through super.
    static class Base {
        int v = 3;
        int value() { return v; }
        void set(int a) { v = a; }
    }
    static final class Sub extends Base {
        int value() { return 100; }
        int viaSuper() { return super.value(); }
        void setViaSuper(int a) { super.set(a); }
    }

    // Class initialisers that print: a trivial accessor of the class, and one of another class.
    static final class Config {
        static int LIMIT;
        static { System.out.println("Config.<clinit>"); LIMIT = 77; }
        static int limit() { return LIMIT; }
    }
    static final class Other {
        static int X;
        static { System.out.println("Other.<clinit>"); X = 41; }
    }
    static final class Third {
        static int Y;
        static { System.out.println("Third.<clinit>"); Y = 9; }
        static void setY(int v) { Y = v; }
    }
    static int other() { return Other.X; }

    // A constant of the class itself: folded into its value once the class is initialised.
    static final int OWN;
    static { OWN = 6; }
    static int own() { return OWN; }

    // ---- Hot methods ----

    static long fieldCalls(Point p, int i) {
        p.setX(i);
        p.setY(p.getY() + i);
        p.setF(p.getF() + 0.5f);
        p.setD(p.getD() + 0.25);
        p.setO(p);
        p.setB((byte) i);
        p.setC((char) (i + 40));
        p.setS((short) (i * 100));
        p.setZ((i & 1) != 0);
        long r = p.getX() + p.getY() + (long) p.getF() + (long) p.getD() + (p.getO() == p ? 1 : 0);
        r = r * 31 + p.getB() + p.getC() + p.getS() + (p.getZ() ? 7 : 0);
        p.clearO();
        if (p.getO() != null) r++;
        p.one();
        r += p.getX();
        p.zero();
        r += p.getX();
        p.nothing();
        return r;
    }

    static int constants(Point p) {
        int r = p.two() + p.big() + p.name().length() + (int) (p.half() * 4);
        if (p.none() == null) r += 10;
        if (p.self() == p) r += 20;
        if (p.pass("x") == "x") r += 30;
        r += K.full() + K.wide() + K.minus() + K.zero() + (int) (K.quarter() * 8);
        if (K.id(p) == p) r += 40;
        if (K.viaId(p) == p) r += 50;
        K.nothing();
        return r;
    }

    static long statics(int v) {
        K.counter(K.counter() + v);
        K.total(K.total() + v);
        K.ratio(K.ratio() * 1.0);
        long r = K.counter() + K.total() + (long) (K.ratio() * 4) + K.folded() + K.negative();
        if (K.ref() == null) r++;
        K.clearRef();
        K.oneCounter();
        r += K.counter();
        K.resetCounter();
        r += K.counter();
        K.counter(v);
        Point.sx = v;
        return r + own();
    }

    static int superCalls(Sub s, int i) {
        s.setViaSuper(i);
        return s.viaSuper() + s.value() + s.v;
    }

    // A virtual call of a trivial method stays a call; so does a synchronized trivial callee.
    static int stayCalls(Base b, Point p) {
        return b.value() + p.lockedX();
    }

    static int instanceStatics(Point p, int i) {
        Point.sx = i;
        p.publish();
        return p.getSx() + (Point.last == p ? 1 : 0);
    }

    static String nullCalls(Point p) {
        StringBuilder sb = new StringBuilder();
        try { p.nothing(); sb.append("nothing "); } catch (NullPointerException e) { sb.append(e.getClass().getName()).append(' '); }
        try { sb.append(p.two()); } catch (NullPointerException e) { sb.append(e.getClass().getName()).append(' '); }
        try { sb.append(p.big()); } catch (NullPointerException e) { sb.append(e.getClass().getName()).append(' '); }
        try { sb.append(p.name()); } catch (NullPointerException e) { sb.append(e.getClass().getName()).append(' '); }
        try { sb.append(p.getSx()); } catch (NullPointerException e) { sb.append(e.getClass().getName()).append(' '); }
        try { Point.last = null; p.publish(); sb.append("published"); } catch (NullPointerException e) {
            sb.append(e.getClass().getName()).append(Point.last == null ? " unpublished " : " published ");
        }
        try { sb.append(p.getX()); } catch (NullPointerException e) { sb.append(e.getClass().getName()).append(' '); }
        try { p.setY(5); } catch (NullPointerException e) { sb.append(e.getClass().getName()).append(' '); }
        try { sb.append(p.self()); } catch (NullPointerException e) { sb.append(e.getClass().getName()).append(' '); }
        try { sb.append(p.pass("y")); } catch (NullPointerException e) { sb.append(e.getClass().getName()); }
        return sb.toString();
    }

    static String classes(String name) {
        try {
            return Class.forName(name).getName();
        } catch (ClassNotFoundException e) {
            return "ClassNotFoundException " + e.getMessage();
        }
    }

    static String clinitOrder() {
        System.out.println("before Config");
        int l = Config.limit();
        System.out.println("after Config " + l);
        int o = other();
        System.out.println("after Other " + o);
        Third.setY(4);
        System.out.println("after Third " + Third.Y);
        return "limit " + l + " other " + o;
    }

    // ---- Math ----

    static final double[] D = {Double.NaN, 0.0, -0.0, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY,
                               Double.MIN_VALUE, -Double.MIN_VALUE, Double.MAX_VALUE, -Double.MAX_VALUE, 1.0, -2.5,
                               0.5, 3.0, 1e300, 1e-300, 100.0};
    static final float[] F = {Float.NaN, 0.0f, -0.0f, Float.POSITIVE_INFINITY, Float.NEGATIVE_INFINITY,
                              Float.MIN_VALUE, -Float.MIN_VALUE, Float.MAX_VALUE, -Float.MAX_VALUE, 1.0f, -2.5f};
    static final int[] I = {0, 1, -1, Integer.MIN_VALUE, Integer.MAX_VALUE, Integer.MIN_VALUE + 1, 42, -42};
    static final long[] L = {0L, 1L, -1L, Long.MIN_VALUE, Long.MAX_VALUE, Long.MIN_VALUE + 1, 1L << 40, -(1L << 40)};

    static String mathD(double a, double b) {
        return Math.abs(a) + " " + Math.max(a, b) + " " + Math.min(a, b) + " " + Math.sin(a) + " " + Math.cos(a)
            + " " + Math.pow(a, b);
    }
    static String mathF(float a, float b) {
        return Math.abs(a) + " " + Math.max(a, b) + " " + Math.min(a, b);
    }
    static String mathI(int a, int b) {
        return Math.abs(a) + " " + Math.max(a, b) + " " + Math.min(a, b);
    }
    static String mathJ(long a, long b) {
        return Math.abs(a) + " " + Math.max(a, b) + " " + Math.min(a, b);
    }

    static long mathLoop(int n) {
        long r = 0;
        for (int i = 0; i < n; i++) {
            r += Math.abs(i - 50) + Math.max(i, 7) + Math.min(i, 3) + Math.abs((long) i - 9) + Math.max((long) i, 2L);
            r += (long) (Math.sin(i) * 1000) + (long) (Math.cos(i) * 1000) + (long) Math.abs(i - 0.5);
            r += (long) Math.max(i * 0.5f, 1.5f) + (long) Math.min(i * 0.25, 2.0);
        }
        return r;
    }

    public static void main(String[] args) {
        System.out.println(clinitOrder());
        Point p = new Point(1);
        long sum = 0;
        for (int i = 0; i < 1200; i++) sum += fieldCalls(p, i);
        System.out.println("fields " + sum + " " + p.x + " " + p.y + " " + p.f + " " + p.d + " " + p.b + " "
                           + (int) p.c + " " + p.s + " " + p.z);
        sum = 0;
        for (int i = 0; i < 1200; i++) sum += constants(p);
        System.out.println("constants " + sum);
        sum = 0;
        for (int i = 0; i < 1200; i++) sum += statics(i);
        System.out.println("statics " + sum + " " + K.counter + " " + K.total + " " + Point.sx);
        Sub s = new Sub();
        sum = 0;
        for (int i = 0; i < 1200; i++) sum += superCalls(s, i);
        System.out.println("super " + sum);
        sum = 0;
        for (int i = 0; i < 1200; i++) sum += stayCalls(i % 2 == 0 ? s : new Base(), p);
        System.out.println("stay " + sum);
        sum = 0;
        for (int i = 0; i < 1200; i++) sum += instanceStatics(p, i);
        System.out.println("instance statics " + sum);
        String n = "";
        for (int i = 0; i < 700; i++) n = nullCalls(i % 100 == 50 ? p : null);
        System.out.println("null " + n);
        System.out.println("non-null " + nullCalls(p).replace(p.toString(), "p"));
        for (int i = 0; i < 700; i++) n = classes(i % 2 == 0 ? "TrivialCalls$Point" : "no.such.Clazz");
        System.out.println(classes("TrivialCalls$Sub") + " / " + n + " / " + classes("java.lang.String"));
        System.out.println("math loop " + mathLoop(2000));
        for (int k = 0; k < 40; k++) {
            for (int i = 0; i < D.length; i++) {
                for (int j = 0; j < D.length; j += 3) {
                    String d = mathD(D[i], D[j]);
                    if (k == 39) System.out.println("D " + D[i] + " " + D[j] + ": " + d);
                }
            }
            for (int i = 0; i < F.length; i++) {
                for (int j = 0; j < F.length; j++) {
                    String f = mathF(F[i], F[j]);
                    if (k == 39 && j % 2 == 0) System.out.println("F " + F[i] + " " + F[j] + ": " + f);
                }
            }
            for (int i = 0; i < I.length; i++) {
                for (int j = 0; j < I.length; j++) {
                    String x = mathI(I[i], I[j]) + " | " + mathJ(L[i], L[j]);
                    if (k == 39) System.out.println("I " + I[i] + " " + I[j] + " J " + L[i] + " " + L[j] + ": " + x);
                }
            }
        }
    }
}
