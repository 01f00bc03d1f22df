package java.lang;

/**
 * A thread of execution. The VM runs a started thread by calling threadMain() on its new native
 * thread; threadMain runs run(), reports an uncaught exception, and marks the thread terminated
 * with notifyAll() on the Thread object, which is what join() waits for.
 */
public class Thread implements Runnable {
    public static final int MIN_PRIORITY = 1;
    public static final int NORM_PRIORITY = 5;
    public static final int MAX_PRIORITY = 10;

    private static final int NEW = 0, ALIVE = 1, TERMINATED = 2;

    private String name;
    private int priority;
    private boolean daemon;
    private volatile int state;
    private Runnable target;
    private long tid;
    private UncaughtExceptionHandler uncaughtExceptionHandler;
    java.util.HashMap<ThreadLocal<?>, Object> threadLocals;

    private static int threadInitNumber;
    private static long threadSeqNumber;
    private static volatile UncaughtExceptionHandler defaultUncaughtExceptionHandler;

    /** Handler of exceptions that end a thread. */
    public interface UncaughtExceptionHandler {
        void uncaughtException(Thread t, Throwable e);
    }

    public Thread() { init(null, null); }

    public Thread(Runnable target) { init(target, null); }

    public Thread(String name) { init(null, name); }

    public Thread(Runnable target, String name) { init(target, name); }

    private void init(Runnable target, String name) {
        Thread parent = currentThread();
        synchronized (Thread.class) {
            if (name == null) name = "Thread-" + threadInitNumber++;
            tid = ++threadSeqNumber;
        }
        this.name = name;
        this.target = target;
        if (parent == this || parent == null) {
            // The VM made this object for a thread that is already running (the main thread).
            priority = NORM_PRIORITY;
            daemon = false;
            state = ALIVE;
        } else {
            priority = parent.priority;
            daemon = parent.daemon;
        }
    }

    public static native Thread currentThread();

    public static native void yield();

    public static void sleep(long millis) throws InterruptedException {
        if (millis < 0) throw new IllegalArgumentException("timeout value is negative");
        if (millis == 0) {
            if (interrupted()) throw new InterruptedException("sleep interrupted");
            return;
        }
        sleep0(millis);
    }

    public static void sleep(long millis, int nanos) throws InterruptedException {
        if (millis < 0) throw new IllegalArgumentException("timeout value is negative");
        if (nanos < 0 || nanos > 999999) throw new IllegalArgumentException("nanosecond timeout value out of range");
        if (nanos > 0 && millis < Long.MAX_VALUE) millis++;
        sleep(millis);
    }

    private static native void sleep0(long millis) throws InterruptedException;

    public void start() {
        synchronized (this) {
            if (state != NEW) throw new IllegalThreadStateException();
            state = ALIVE;
        }
        try {
            start0();
        } catch (Throwable t) {
            synchronized (this) {
                state = TERMINATED;
                notifyAll();
            }
            if (t instanceof RuntimeException) throw (RuntimeException) t;
            if (t instanceof Error) throw (Error) t;
        }
    }

    private native void start0();

    /** Entry point of a started thread, called by the VM on the new native thread. */
    private void threadMain() {
        try {
            run();
        } catch (Throwable t) {
            dispatchUncaughtException(t);
        } finally {
            synchronized (this) {
                state = TERMINATED;
                threadLocals = null;
                notifyAll();
            }
        }
    }

    /** Reports an exception that ended this thread (also called by the VM for the main thread). */
    private void dispatchUncaughtException(Throwable e) {
        try {
            UncaughtExceptionHandler h = getUncaughtExceptionHandler();
            if (h != null) {
                h.uncaughtException(this, e);
                return;
            }
            if (e instanceof ThreadDeath) return;
            System.err.print("Exception in thread \"" + getName() + "\" ");
            e.printStackTrace(System.err);
        } catch (Throwable ignored) {
            // Nothing more can be done for this thread.
        }
    }

    public void run() {
        if (target != null) target.run();
    }

    public void interrupt() { interrupt0(); }

    private native void interrupt0();

    public static boolean interrupted() { return currentThread().isInterrupted0(true); }

    public boolean isInterrupted() { return isInterrupted0(false); }

    private native boolean isInterrupted0(boolean clearInterrupted);

    public final boolean isAlive() { return state == ALIVE; }

    public final void setPriority(int newPriority) {
        if (newPriority > MAX_PRIORITY || newPriority < MIN_PRIORITY) throw new IllegalArgumentException();
        priority = newPriority;
    }

    public final int getPriority() { return priority; }

    public final synchronized void setName(String name) {
        if (name == null) throw new NullPointerException("name cannot be null");
        this.name = name;
    }

    public final String getName() { return name; }

    public long getId() { return tid; }

    public final void join(long millis) throws InterruptedException {
        if (millis < 0) throw new IllegalArgumentException("timeout value is negative");
        synchronized (this) {
            if (millis == 0) {
                while (state == ALIVE) wait(0);
            } else {
                long deadline = System.currentTimeMillis() + millis;
                long delay = millis;
                while (state == ALIVE && delay > 0) {
                    wait(delay);
                    delay = deadline - System.currentTimeMillis();
                }
            }
        }
    }

    public final void join(long millis, int nanos) throws InterruptedException {
        if (nanos < 0 || nanos > 999999) throw new IllegalArgumentException("nanosecond timeout value out of range");
        if (nanos > 0 && millis < Long.MAX_VALUE) millis++;
        join(millis);
    }

    public final void join() throws InterruptedException { join(0); }

    public final void setDaemon(boolean on) {
        if (state == ALIVE) throw new IllegalThreadStateException();
        daemon = on;
    }

    public final boolean isDaemon() { return daemon; }

    public String toString() { return "Thread[" + getName() + "," + getPriority() + ",main]"; }

    public static native boolean holdsLock(Object obj);

    public static void onSpinWait() { }

    public static void dumpStack() { new Exception("Stack trace").printStackTrace(); }

    // Records the stack of this thread, stopped wherever it runs, in t; false when it is not
    // running (not started, or ended) or could not be walked.
    private native boolean otherStackTrace0(Throwable t);

    public StackTraceElement[] getStackTrace() {
        if (this != currentThread()) {
            Throwable t = new Throwable(null, null, false, false);
            return otherStackTrace0(t) ? t.getStackTrace() : new StackTraceElement[0];
        }
        StackTraceElement[] t = new Exception().getStackTrace();
        StackTraceElement[] r = new StackTraceElement[t.length];
        System.arraycopy(t, 0, r, 0, t.length);
        return r;
    }

    public UncaughtExceptionHandler getUncaughtExceptionHandler() {
        UncaughtExceptionHandler h = uncaughtExceptionHandler;
        return (h != null) ? h : defaultUncaughtExceptionHandler;
    }

    public void setUncaughtExceptionHandler(UncaughtExceptionHandler eh) { uncaughtExceptionHandler = eh; }

    public static void setDefaultUncaughtExceptionHandler(UncaughtExceptionHandler eh) {
        defaultUncaughtExceptionHandler = eh;
    }

    public static UncaughtExceptionHandler getDefaultUncaughtExceptionHandler() { return defaultUncaughtExceptionHandler; }
}
