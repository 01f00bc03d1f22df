// Structured locking: a frame that ends while it still holds a monitor it entered releases it, and
// the JVM raises IllegalMonitorStateException in place of the return or of the exception that
// leaves the frame; a monitorexit releases only what its own frame holds. Each case runs on a
// thread of its own; then another thread must be able to enter the monitor within a time limit
// (it waits forever for a monitor that is never released). The unstructured methods are jasmin
// code (StructuredLocking/Unstructured.j); the javac ones, with a loop that runs long enough to
// move into compiled code, must keep their monitors as javac's code says.
public class StructuredLocking {
    interface Body { String run(Object lock) throws Throwable; }

    static String describe(Throwable e) {
        StackTraceElement[] st = e.getStackTrace();
        return e.getClass().getName() + ": " + e.getMessage() + " at " + (st.length > 0 ? st[0].getMethodName() : "?");
    }

    // Runs body on a new thread; then another thread tries to enter the lock for five seconds.
    static void onThread(String name, final Body body) throws InterruptedException {
        final Object lock = new Object();
        final String[] seen = new String[1];
        Thread t1 = new Thread() {
            public void run() {
                String r;
                try {
                    r = "returned " + body.run(lock);
                } catch (Throwable e) {
                    r = describe(e);
                }
                seen[0] = r + "; holds " + Thread.holdsLock(lock);
            }
        };
        t1.start();
        t1.join();
        final boolean[] entered = new boolean[1];
        Thread t2 = new Thread() {
            public void run() {
                synchronized (lock) { entered[0] = true; }
            }
        };
        t2.setDaemon(true);
        t2.start();
        t2.join(5000);
        System.out.println(name + ": " + seen[0] + "; another thread entered " + entered[0]);
    }

    // Runs body on this thread while it holds the lock already.
    static void whileHeld(String name, Body body) {
        Object lock = new Object();
        String r;
        synchronized (lock) {
            try {
                r = "returned " + body.run(lock);
            } catch (Throwable e) {
                r = describe(e);
            }
            r += "; holds " + Thread.holdsLock(lock);
        }
        System.out.println(name + " while held: " + r + "; holds after " + Thread.holdsLock(lock));
    }

    static int loopInside(Object lock, int n) {
        int s = 0;
        synchronized (lock) {
            for (int i = 0; i < n; i++) s += i % 7;
        }
        return s;
    }

    static synchronized int loopSynchronized(int n) {
        int s = 0;
        for (int i = 0; i < n; i++) s += i % 5;
        return s;
    }

    static int throwInside(Object lock, int n) {
        synchronized (lock) {
            int s = 0;
            for (int i = 0; i < n; i++) s += i % 3;
            if (s > 0) throw new IllegalArgumentException("sum " + s);
            return s;
        }
    }

    public static void main(String[] args) throws Exception {
        final Unstructured u = new Unstructured();
        Body[] bodies = {
            new Body() { public String run(Object l) { Unstructured.enterAndThrow(l); return ""; } },
            new Body() { public String run(Object l) { Unstructured.enterAndThrowThreadDeath(l); return ""; } },
            new Body() { public String run(Object l) { Unstructured.enterAndReturn(l); return ""; } },
            new Body() { public String run(Object l) { return "" + Unstructured.enterAndReturnInt(l); } },
            new Body() { public String run(Object l) { Unstructured.enterTwiceExitOnce(l); return ""; } },
            new Body() { public String run(Object l) { Unstructured.exitOnly(l); return ""; } },
            new Body() { public String run(Object l) { Unstructured.enterAndCallThrower(l); return ""; } },
            new Body() { public String run(Object l) { Unstructured.enterThrowRethrow(l); return ""; } },
            new Body() { public String run(Object l) { return "" + Unstructured.returnCovered(l); } },
            new Body() { public String run(Object l) { u.exitThis(); return "" + Thread.holdsLock(u); } },
            new Body() { public String run(Object l) { return u.exitThisCovered() + " " + Thread.holdsLock(u); } },
            new Body() { public String run(Object l) { Object b = new Object(); Unstructured.crossed(l, b); return "" + Thread.holdsLock(b); } },
            new Body() { public String run(Object l) { return Unstructured.catchesInside(l); } },
            new Body() { public String run(Object l) { return "" + loopInside(l, 30000); } },
            new Body() { public String run(Object l) { return "" + loopSynchronized(30000) + " " + Thread.holdsLock(StructuredLocking.class); } },
            new Body() { public String run(Object l) { return "" + throwInside(l, 30000); } },
        };
        String[] names = {"enterAndThrow", "enterAndThrowThreadDeath", "enterAndReturn", "enterAndReturnInt",
                          "enterTwiceExitOnce", "exitOnly", "enterAndCallThrower", "enterThrowRethrow",
                          "returnCovered", "exitThis", "exitThisCovered", "crossed", "catchesInside",
                          "loopInside", "loopSynchronized", "throwInside"};
        for (int i = 0; i < bodies.length; i++) onThread(names[i], bodies[i]);
        whileHeld("exitOnly", bodies[5]);
        whileHeld("exitCovered", new Body() { public String run(Object l) { return Unstructured.exitCovered(l); } });
        whileHeld("enterAndReturn", bodies[2]);
        whileHeld("enterAndThrow", bodies[0]);
    }
}
