// A thread for the VM's stack traces of other threads: it spins two calls deep in a loop without
// calls, so that the interpreter neither pushes nor pops a frame while it is stopped.
public class Stacks {
    static volatile boolean spinning;
    static volatile boolean stop;

    static Thread startSpinner() {
        Thread t = new Thread() {
            public void run() { outer(); }
        };
        t.start();
        while (!spinning) Thread.yield();
        return t;
    }

    static void outer() { spin(); }

    static void spin() {
        spinning = true;
        while (!stop) { }
    }

    static void stopSpinner(Thread t) throws InterruptedException {
        stop = true;
        t.join();
    }
}
