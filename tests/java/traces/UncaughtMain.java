// An exception with a cause and a suppressed exception thrown out of main: the trace the VM prints
// on standard error, line numbers included, and exit status 1.
public class UncaughtMain {
    static void inner(int depth) {
        if (depth == 0) throw new IllegalArgumentException("innermost");
        inner(depth - 1);
    }

    static void outer() {
        try {
            inner(2);
        } catch (IllegalArgumentException e) {
            IllegalStateException s = new IllegalStateException("wrapped", e);
            s.addSuppressed(new RuntimeException("suppressed"));
            throw s;
        }
    }

    public static void main(String[] args) {
        System.out.println("before");
        outer();
    }
}
