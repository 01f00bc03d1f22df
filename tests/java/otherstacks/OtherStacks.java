// Stack traces of other live threads, taken wherever those threads happen to be: one waiting three
// calls deep, one sleeping, one spinning in a loop without calls (asked many times, so that it is
// stopped at many instructions of its compiled loop), one calling a small method in a loop
// (stopped in either method, in calls and returns) and one calling a native method in a loop (its
// glue when compiled). Only this program's own frames are printed, without line numbers: the
// class library's frames differ between libraries.
import java.util.LinkedHashMap;
import java.util.Map;

public class OtherStacks {
    static final Object lock = new Object();
    static boolean waiting;
    static boolean release;
    static volatile boolean sleeping;
    static volatile boolean spinning;
    static volatile boolean stop;
    static long spins;

    static class Waiter extends Thread {
        public void run() { a(); }
        void a() { b(); }
        void b() { c(); }
        void c() {
            synchronized (lock) {
                waiting = true;
                lock.notifyAll();
                while (!release) {
                    try {
                        lock.wait();
                    } catch (InterruptedException e) {
                        return;
                    }
                }
            }
        }
    }

    static class Sleeper extends Thread {
        public void run() { nap(); }
        void nap() {
            sleeping = true;
            try {
                Thread.sleep(600000);
            } catch (InterruptedException e) {
                // asked to end
            }
        }
    }

    static class Spinner extends Thread {
        public void run() { spin(); }
        void spin() {
            spinning = true;
            long n = 0;
            while (!stop) n++;
            spins = n;
        }
    }

    static volatile boolean busy;
    static long sink;

    static class Busy extends Thread {
        public void run() { loop(); }
        void loop() {
            busy = true;
            long s = 0;
            while (!stop) s = step(s);
            sink = s;
        }
        static long step(long x) { return x * 3 + 1; }
    }

    static volatile boolean hashing;
    static long hashes;

    // Calls a native method in a loop: compiled, the call goes to the method's native glue.
    static class Hasher extends Thread {
        public void run() { loop(); }
        void loop() {
            Object o = new Object();
            hashing = true;
            long h = 0;
            while (!stop) h += o.hashCode();
            hashes = h;
        }
    }

    // The frames of this program's classes in t's stack trace, innermost first.
    static String ownFrames(Thread t) {
        StringBuilder b = new StringBuilder();
        StackTraceElement[] trace = t.getStackTrace();
        for (int i = 0; i < trace.length; i++) {
            if (!trace[i].getClassName().startsWith("OtherStacks")) continue;
            if (b.length() > 0) b.append(" < ");
            b.append(trace[i].getClassName()).append('.').append(trace[i].getMethodName());
        }
        return b.length() == 0 ? "(no frames of its own)" : b.toString();
    }

    // Asks n times whether the trace is loop < run, with step above it or not.
    static void askBusy(Thread t, int n) {
        int inLoop = 0, inStep = 0;
        for (int i = 0; i < n; i++) {
            String s = ownFrames(t);
            if (s.equals("OtherStacks$Busy.loop < OtherStacks$Busy.run")) inLoop++;
            else if (s.equals("OtherStacks$Busy.step < OtherStacks$Busy.loop < OtherStacks$Busy.run")) inStep++;
            else System.out.println("busy: unexpected " + s);
        }
        System.out.println("busy: " + (inLoop + inStep) + " of " + n + " in step or loop");
    }

    // Asks n times and prints how often each answer came.
    static void ask(String name, Thread t, int n) {
        Map<String, Integer> answers = new LinkedHashMap<String, Integer>();
        for (int i = 0; i < n; i++) {
            String s = ownFrames(t);
            Integer k = answers.get(s);
            answers.put(s, k == null ? 1 : k + 1);
        }
        for (Map.Entry<String, Integer> e : answers.entrySet())
            System.out.println(name + ": " + e.getValue() + " of " + n + ": " + e.getKey());
    }

    public static void main(String[] args) throws Exception {
        Waiter waiter = new Waiter();
        Sleeper sleeper = new Sleeper();
        Spinner spinner = new Spinner();
        System.out.println("not started: " + waiter.getStackTrace().length + " frames");

        waiter.start();
        synchronized (lock) {
            // Once this thread holds the lock again the waiter has released it in wait().
            while (!waiting) lock.wait();
        }
        sleeper.start();
        while (!sleeping) Thread.sleep(1);
        spinner.start();
        while (!spinning) Thread.sleep(1);
        Busy caller = new Busy();
        caller.start();
        while (!busy) Thread.sleep(1);
        Hasher hasher = new Hasher();
        hasher.start();
        while (!hashing) Thread.sleep(1);

        ask("waiter", waiter, 20);
        ask("sleeper", sleeper, 20);
        ask("spinner", spinner, 200);
        askBusy(caller, 200);
        ask("hasher", hasher, 200);
        ask("waiter again", waiter, 5);

        synchronized (lock) {
            release = true;
            lock.notifyAll();
        }
        sleeper.interrupt();
        stop = true;
        waiter.join();
        sleeper.join();
        spinner.join();
        caller.join();
        hasher.join();
        System.out.println("spinner counted: " + (spins > 0));
        System.out.println("ended: " + spinner.getStackTrace().length + " frames");
    }
}
