// Calls of callees without visible effect (local arithmetic, forward branches, a void return) and
// of synchronized trivial callees from hot methods: the compiled calls are expanded in place, and
// what stays of the call must still raise on a null receiver, run the callee's class initialiser
// at the JVM's point, and take and release the callee's monitor (another thread holding it makes
// the call wait; an exception leaves it released). A static trivial getter of a class whose
// initialiser throws raises where java raises, with the same methods in the stack traces.
public class PlainCalls {

    static final class Box {
        int v;
        Box(int v) { this.v = v; }

        // Nothing here is seen outside the frame.
        void mix(int a, long b) {
            int c = a * 3;
            if (c > 10) c -= 10;
            long d = b + c;
            d >>= 1;
        }
        synchronized void guarded(int a) {
            int c = a + 1;
            c <<= 2;
        }
        synchronized int lockedV() { return v; }
        synchronized void lockedSet(int x) { v = x; }
        static synchronized int two() { return 2; }
    }

    static class Late {
        static { System.out.println("init Late"); }
        static void plain(int v) {
            int w = v + 1;
            if (w < 0) w = 0;
        }
    }

    static int fail() { throw new IllegalStateException("no value"); }

    // A static trivial getter of a class whose initialiser throws.
    static class Broken {
        static int b = fail();
        static int get() { return b; }
    }

    // What a stack trace shows: the names of its methods (compiled frames have no line numbers).
    static String trace(Throwable e) {
        StringBuilder sb = new StringBuilder(e.getClass().getName());
        for (StackTraceElement f : e.getStackTrace()) {
            if (f.getClassName().startsWith("java.") || f.getClassName().startsWith("sun.")) continue;
            sb.append(' ').append(f.getMethodName());
        }
        if (e instanceof ExceptionInInitializerError) sb.append(" <- ").append(trace(e.getCause()));
        return sb.toString();
    }

    static String broken() {
        try {
            return "value " + Broken.get();
        } catch (Throwable e) {
            return trace(e);
        }
    }

    static int hot(Box b, int i) {
        b.mix(i, i * 7L);
        b.guarded(i);
        return b.lockedV() + Box.two();
    }

    static String onNull(Box b) {
        StringBuilder sb = new StringBuilder();
        try { b.mix(1, 2); sb.append("mixed "); } catch (NullPointerException e) { sb.append("NPE mix "); }
        try { b.guarded(1); sb.append("guarded "); } catch (NullPointerException e) { sb.append("NPE guarded "); }
        try { sb.append(b.lockedV()).append(' '); } catch (NullPointerException e) { sb.append("NPE lockedV "); }
        try { b.lockedSet(4); sb.append("set"); } catch (NullPointerException e) { sb.append("NPE lockedSet"); }
        return sb.toString();
    }

    static String late(int n) {
        System.out.println("before Late");
        Late.plain(n);
        return "after Late";
    }

    // The receiver is read before the argument reassigns its variable: the old box is locked and set.
    static int reassigned(Box a, Box b) {
        Box h = a;
        h.lockedSet((h = b).v + 100);
        return a.v * 1000 + h.v;
    }

    static volatile boolean released;

    static final class Holder extends Thread {
        final Box b;
        final Object started = new Object();
        boolean holding;
        Holder(Box b) { this.b = b; }
        public void run() {
            synchronized (b) {
                synchronized (started) {
                    holding = true;
                    started.notifyAll();
                }
                try { Thread.sleep(100); } catch (InterruptedException e) { }
                released = true;
            }
        }
    }

    // Another thread holds the box's monitor for a while: the expanded synchronized call waits for
    // it, so the flag the holder sets before releasing is seen after the call.
    static String contended(Box b) throws InterruptedException {
        released = false;
        Holder holder = new Holder(b);
        holder.start();
        synchronized (holder.started) {
            while (!holder.holding) holder.started.wait();
        }
        b.guarded(5);
        boolean seen = released;
        int v = b.lockedV();
        holder.join();
        return "waited " + seen + " v " + v + " held " + Thread.holdsLock(b);
    }

    public static void main(String[] args) throws Exception {
        Box box = new Box(7);
        int sum = 0;
        for (int i = 0; i < 3000; i++) sum += hot(box, i);
        System.out.println("hot " + sum);
        String n = "";
        for (int i = 0; i < 700; i++) n = onNull(i % 100 == 50 ? box : null);
        System.out.println("null " + n);
        System.out.println("non-null " + onNull(box) + " " + box.v);
        System.out.println("held after NPE " + Thread.holdsLock(box));
        for (int i = 0; i < 1000; i++) reassigned(new Box(i), new Box(i + 1));
        System.out.println(late(3));
        System.out.println(late(4));
        System.out.println("reassigned " + reassigned(new Box(1), new Box(2)));
        System.out.println(contended(box));
        System.out.println(broken());
        System.out.println(broken());
    }
}
