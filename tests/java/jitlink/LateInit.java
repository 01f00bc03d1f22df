// Classes initialised from compiled code: the use* methods compile at their first call, before
// the classes they touch are initialised, so each static access goes through a site that runs the
// class's initialiser on its first execution. The initialisers record their order; one throws
// (ExceptionInInitializerError, then NoClassDefFoundError), one prints the methods on the stack,
// one runs the very site that triggered it (the initialising thread reads the class while it is
// being initialised), and one is slow while other threads reach its site. Last, an interface call
// compiled before any class implements its interface.
public class LateInit {
    static final StringBuilder log = new StringBuilder();
    static boolean failing = true;

    static void note(String s) {
        log.append(s).append(';');
    }

    static void flush(String where) {
        System.out.println(where + ": " + log);
        log.setLength(0);
    }

    static int useCount() { return LateCounter.count; }
    static void useBump(int by) { LateCounter.count += by; }
    static void useReset() { LateCounter.count = 0; }
    static long useLong() { return LateLongs.big * 2; }
    static void useStoreLong() { LateLongs.big = -5L; }
    static double useDoubles() {
        LateFloats.d = LateFloats.f * 3;
        return LateFloats.d;
    }
    static String useName() { return LateNames.name; }
    static void useRename() { LateNames.name = null; }
    static int useChain() { return LateChainA.a; }
    static int useBranch(boolean touch) {
        if (touch) return LateCond.v;
        return -1;
    }
    static int useTwo() { return LateOrder1.v * 10 + LateOrder2.v; }
    static int useBroken() { return LateBroken.value; }
    static int useTrace() { return LateTrace.depth; }
    static int useSelf() { return LateSelf.v; }
    static int useSlow() { return LateSlow.v; }
    static int useField(LateBox b) { return b.i + (int) b.l; }
    static int useArea(LateShape s) { return s.area(); }
    static void usePut(LateBox b) {
        b.i = 7;
        b.l = -3L;
        b.s = "put";
    }

    static class Reader extends Thread {
        int got;
        public void run() { got = useSlow(); }
    }

    public static void main(String[] args) throws Exception {
        flush("start");
        System.out.println("count " + useCount());
        useBump(3);
        System.out.println("bumped " + useCount());
        useReset();
        System.out.println("reset " + useCount());
        flush("counter");

        System.out.println("long " + useLong());
        useStoreLong();
        System.out.println("long " + useLong());
        System.out.println("doubles " + useDoubles());
        System.out.println("name " + useName());
        useRename();
        System.out.println("name " + useName());
        flush("values");

        System.out.println("chain " + useChain());
        flush("chain");
        System.out.println("branch " + useBranch(false));
        flush("not reached");
        System.out.println("branch " + useBranch(true));
        flush("reached");
        System.out.println("two " + useTwo());
        flush("two");

        for (int i = 0; i < 2; i++) {
            try {
                System.out.println("broken " + useBroken());
            } catch (ExceptionInInitializerError e) {
                System.out.println("caught " + e.getClass().getName() + " cause " + e.getCause());
            } catch (NoClassDefFoundError e) {
                System.out.println("caught " + e.getClass().getName());
            }
        }
        flush("broken");

        System.out.println("trace depth " + useTrace());
        flush("trace");

        System.out.println("self " + useSelf() + " " + useSelf());
        flush("self");

        Reader[] readers = new Reader[4];
        for (int i = 0; i < readers.length; i++) readers[i] = new Reader();
        for (Reader r : readers) r.start();
        int mine = useSlow();
        for (Reader r : readers) r.join();
        StringBuilder got = new StringBuilder();
        for (Reader r : readers) got.append(r.got).append(' ');
        System.out.println("slow " + mine + " readers " + got);
        flush("slow");

        LateBox b = new LateBox();
        System.out.println("field " + useField(b));
        usePut(b);
        System.out.println("field " + useField(b) + " " + b.s);
        flush("box");

        // An interface call compiled before any class implementing the interface is loaded.
        try {
            System.out.println(useArea(null));
        } catch (NullPointerException e) {
            System.out.println("area of null");
        }
        for (int i = 0; i < 3; i++)
            System.out.println("areas " + useArea(new LateSquare(i + 2)) + " " + useArea(new LateCircle()));
    }
}

interface LateShape {
    int area();
}

class LateSquare implements LateShape {
    final int s;
    LateSquare(int s) { this.s = s; }
    public int area() { return s * s; }
}

class LateCircle implements LateShape {
    public int area() { return 3; }
}

class LateCounter {
    static int count;
    static {
        LateInit.note("LateCounter");
        count = 5;
    }
}

class LateLongs {
    static long big = 1L << 40;
    static { LateInit.note("LateLongs"); }
}

class LateFloats {
    static float f = 1.25f;
    static double d;
    static { LateInit.note("LateFloats"); }
}

class LateNames {
    static String name = "late";
    static { LateInit.note("LateNames"); }
}

class LateChainA {
    static int a;
    static {
        LateInit.note("LateChainA begins");
        a = LateChainB.b + 1;
        LateInit.note("LateChainA ends");
    }
}

class LateChainB {
    static int b;
    static {
        LateInit.note("LateChainB");
        b = 41;
    }
}

class LateCond {
    static int v = 17;
    static { LateInit.note("LateCond"); }
}

class LateOrder1 {
    static int v = 3;
    static { LateInit.note("LateOrder1"); }
}

class LateOrder2 {
    static int v = 4;
    static { LateInit.note("LateOrder2"); }
}

class LateBroken {
    static int value;
    static {
        LateInit.note("LateBroken");
        if (LateInit.failing) throw new IllegalStateException("broken initialiser");
        value = 1;
    }
}

class LateTrace {
    static int depth;
    static {
        StringBuilder b = new StringBuilder("LateTrace from");
        StackTraceElement[] stack = new Throwable().getStackTrace();
        for (StackTraceElement e : stack) b.append(' ').append(e.getMethodName());
        LateInit.note(b.toString());
        depth = stack.length;
    }
}

class LateSelf {
    static int v = 1;
    static {
        LateInit.note("LateSelf sees " + LateInit.useSelf());
        v = LateInit.useSelf() + 1;
    }
}

class LateSlow {
    static int v;
    static {
        LateInit.note("LateSlow begins");
        try {
            Thread.sleep(300);
        } catch (InterruptedException e) {
            throw new RuntimeException(e);
        }
        v = 7;
        v = LateInit.useSlow() * 14;
        LateInit.note("LateSlow ends");
    }
}

class LateBox {
    int i = 2;
    long l = 40;
    String s = "new";
}
