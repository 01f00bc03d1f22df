// Uncaught exceptions end other threads with the JVM's report on standard error (the thread's own
// run() is the last frame), with and without a name; an uncaught-exception handler replaces the
// report. The program goes on and exits with status 0.
public class UncaughtThreads {
    static class Failing extends Thread {
        Failing(String name) { super(name); }
        Failing() { }
        public void run() { fail(2); }
        void fail(int n) {
            if (n == 0) throw new UnsupportedOperationException("from " + getName());
            fail(n - 1);
        }
    }

    public static void main(String[] args) throws Exception {
        Thread a = new Failing();
        a.start();
        a.join();
        Thread b = new Failing("worker");
        b.start();
        b.join();
        Thread c = new Failing("handled");
        c.setUncaughtExceptionHandler(new Thread.UncaughtExceptionHandler() {
            public void uncaughtException(Thread t, Throwable e) {
                System.err.println("handler: " + t.getName() + " " + e.getMessage());
            }
        });
        c.start();
        c.join();
        Thread d = new Thread() {
            public void run() { throw new Error("plain error"); }
        };
        d.start();
        d.join();
        System.out.println("main ends");
    }
}
