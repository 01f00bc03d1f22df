package java.lang;

/** The running VM. */
public class Runtime {
    private static final Runtime currentRuntime = new Runtime();

    private Runtime() { }

    public static Runtime getRuntime() { return currentRuntime; }

    public void exit(int status) { exit0(status); }

    public void halt(int status) { exit0(status); }

    private native void exit0(int status);

    public native void gc();

    public native long freeMemory();

    public native long totalMemory();

    public native long maxMemory();

    public native int availableProcessors();

    public native void runFinalization();
}
