// Stack traces as class and method names (never line numbers), made below kernel methods that the
// group's options compile: a new Throwable, a trace made inside a static initializer, in a second
// thread, from a catch block, along a recursive chain, and Thread.getStackTrace of the current
// thread.
public class StackNames {
    static void print(String what, StackTraceElement[] trace) {
        StringBuilder b = new StringBuilder(what);
        for (StackTraceElement e : trace) b.append(' ').append(e.getClassName()).append('.').append(e.getMethodName());
        System.out.println(b);
    }

    public static void main(String[] args) throws Exception {
        print("throwable", Kernels.throwable(1));
        print("clinit", Initialised.trace);
        final StackTraceElement[][] seen = new StackTraceElement[1][];
        Thread t = new Thread(new Worker(seen));
        t.start();
        t.join();
        print("thread", seen[0]);
        print("caught", Kernels.caught(2));
        print("recursive", Kernels.recursive(4));
        print("current", Kernels.current(3));
        print("again", Kernels.throwable(5));
    }
}

// The compiled methods: they pass their argument on and never allocate.
class Kernels {
    static StackTraceElement[] throwable(int n) { return Helpers.fresh(n + 1); }
    static StackTraceElement[] caught(int n) { return Helpers.thrownAndCaught(n - 1); }
    static StackTraceElement[] recursive(int n) { return n == 0 ? Helpers.fresh(n) : recursive(n - 1); }
    static StackTraceElement[] current(int n) { return Helpers.current(n); }
    static StackTraceElement[] inWorker(int n) { return throwable(n * 2); }
}

class Helpers {
    static int uses;

    static StackTraceElement[] fresh(int n) {
        uses += n;
        return new Throwable().getStackTrace();
    }

    static StackTraceElement[] thrownAndCaught(int n) {
        try {
            if (n >= 0) throw new IllegalStateException("n=" + n);
            return null;
        } catch (IllegalStateException e) {
            StackNames.print("thrown", e.getStackTrace());
            StackNames.print("inside", fresh(n));
            return e.getStackTrace();
        }
    }

    static StackTraceElement[] current(int n) {
        uses += n;
        return Thread.currentThread().getStackTrace();
    }
}

class Initialised {
    static final StackTraceElement[] trace = Kernels.throwable(7);
}

class Worker implements Runnable {
    private final StackTraceElement[][] seen;

    Worker(StackTraceElement[][] seen) { this.seen = seen; }

    public void run() { seen[0] = Kernels.inWorker(3); }
}
