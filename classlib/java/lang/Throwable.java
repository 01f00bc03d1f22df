package java.lang;

import java.io.PrintStream;

/**
 * Superclass of everything that can be thrown. The VM fills in `backtrace` (its own record of the
 * stack at creation) through the native fillInStackTrace, and turns it into text frame by frame
 * through stackTraceLine0.
 */
public class Throwable implements java.io.Serializable {
    // Layout fixed for the VM and compiled code: backtrace first, detailMessage second.
    private transient Object backtrace;
    private String detailMessage;
    private Throwable cause = this;               // this = not yet initialised
    private StackTraceElement[] stackTrace;
    private Throwable[] suppressed;

    public Throwable() { fillInStackTrace(); }

    public Throwable(String message) { fillInStackTrace(); detailMessage = message; }

    public Throwable(String message, Throwable cause) {
        fillInStackTrace();
        detailMessage = message;
        this.cause = cause;
    }

    public Throwable(Throwable cause) {
        fillInStackTrace();
        detailMessage = (cause == null) ? null : cause.toString();
        this.cause = cause;
    }

    protected Throwable(String message, Throwable cause, boolean enableSuppression, boolean writableStackTrace) {
        if (writableStackTrace) fillInStackTrace();
        detailMessage = message;
        this.cause = cause;
    }

    public String getMessage() { return detailMessage; }

    public String getLocalizedMessage() { return getMessage(); }

    public synchronized Throwable getCause() { return (cause == this) ? null : cause; }

    public synchronized Throwable initCause(Throwable cause) {
        if (this.cause != this)
            throw new IllegalStateException("Can't overwrite cause with " + String.valueOf(cause), this);
        if (cause == this)
            throw new IllegalArgumentException("Self-causation not permitted", this);
        this.cause = cause;
        return this;
    }

    public String toString() {
        String s = getClass().getName();
        String message = getLocalizedMessage();
        return (message != null) ? (s + ": " + message) : s;
    }

    /** Records the current stack in `backtrace`; returns this. */
    public native Throwable fillInStackTrace();

    /** Text of frame i of the recorded stack ("Cls.m(File.java:12)"), or null past the last frame. */
    private native String stackTraceLine0(int index);

    private int depth() {
        int n = 0;
        while (stackTraceLine0(n) != null) n++;
        return n;
    }

    public StackTraceElement[] getStackTrace() { return (StackTraceElement[]) ourStackTrace().clone(); }

    private synchronized StackTraceElement[] ourStackTrace() {
        if (stackTrace == null) {
            int n = depth();
            StackTraceElement[] t = new StackTraceElement[n];
            for (int i = 0; i < n; i++) t[i] = StackTraceElement.parse(stackTraceLine0(i));
            stackTrace = t;
        }
        return stackTrace;
    }

    public void setStackTrace(StackTraceElement[] stackTrace) {
        StackTraceElement[] copy = (StackTraceElement[]) stackTrace.clone();
        for (int i = 0; i < copy.length; i++)
            if (copy[i] == null) throw new NullPointerException("stackTrace[" + i + "]");
        synchronized (this) { this.stackTrace = copy; }
    }

    public final synchronized void addSuppressed(Throwable exception) {
        if (exception == this)
            throw new IllegalArgumentException("Self-suppression not permitted", exception);
        if (exception == null)
            throw new NullPointerException("Cannot suppress a null exception.");
        int n = (suppressed == null) ? 0 : suppressed.length;
        Throwable[] s = new Throwable[n + 1];
        if (n > 0) System.arraycopy(suppressed, 0, s, 0, n);
        s[n] = exception;
        suppressed = s;
    }

    public final synchronized Throwable[] getSuppressed() {
        return (suppressed == null) ? new Throwable[0] : (Throwable[]) suppressed.clone();
    }

    public void printStackTrace() { printStackTrace(System.err); }

    public void printStackTrace(PrintStream s) {
        synchronized (s) {
            s.println(this);
            StackTraceElement[] trace = ourStackTrace();
            for (int i = 0; i < trace.length; i++) s.println("\tat " + trace[i]);
            Throwable[] sup = suppressed;
            if (sup != null)
                for (int i = 0; i < sup.length; i++) sup[i].printEnclosed(s, trace, "Suppressed: ", "\t", 0);
            Throwable c = getCause();
            if (c != null) c.printEnclosed(s, trace, "Caused by: ", "", 0);
        }
    }

    private void printEnclosed(PrintStream s, StackTraceElement[] enclosing, String caption, String prefix, int level) {
        if (level > 32) return;   // a cycle of causes
        StackTraceElement[] trace = ourStackTrace();
        int m = trace.length - 1, n = enclosing.length - 1;
        while (m >= 0 && n >= 0 && trace[m].equals(enclosing[n])) { m--; n--; }
        int inCommon = trace.length - 1 - m;
        s.println(prefix + caption + this);
        for (int i = 0; i <= m; i++) s.println(prefix + "\tat " + trace[i]);
        if (inCommon != 0) s.println(prefix + "\t... " + inCommon + " more");
        Throwable[] sup = suppressed;
        if (sup != null)
            for (int i = 0; i < sup.length; i++) sup[i].printEnclosed(s, trace, "Suppressed: ", prefix + "\t", level + 1);
        Throwable c = getCause();
        if (c != null) c.printEnclosed(s, trace, "Caused by: ", prefix, level + 1);
    }
}
