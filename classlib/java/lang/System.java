package java.lang;

import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.PrintStream;

/** Standard streams, properties, time and array copying. */
public final class System {
    private System() { }

    public static final InputStream in = new FileInputStream(FileDescriptor.in);
    public static final PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true);
    public static final PrintStream err = new PrintStream(new FileOutputStream(FileDescriptor.err), true);

    /** Properties set from Java; the VM's own table (command line -D and defaults) lies below. */
    private static java.util.HashMap<String, String> props;
    private static final Object propsLock = new Object();

    public static native void arraycopy(Object src, int srcPos, Object dest, int destPos, int length);

    public static native long currentTimeMillis();

    public static native long nanoTime();

    public static native int identityHashCode(Object x);

    private static native String getProperty0(String key);

    private static native String getenv0(String name);

    public static void loadLibrary(String libname) {
        if (libname == null) throw new NullPointerException();
        loadLibrary0(libname);
    }

    private static native void loadLibrary0(String libname);

    private static void checkKey(String key) {
        if (key == null) throw new NullPointerException("key can't be null");
        if (key.isEmpty()) throw new IllegalArgumentException("key can't be empty");
    }

    public static String getProperty(String key) {
        checkKey(key);
        synchronized (propsLock) {
            if (props != null && props.containsKey(key)) return props.get(key);
        }
        return getProperty0(key);
    }

    public static String getProperty(String key, String def) {
        String v = getProperty(key);
        return (v == null) ? def : v;
    }

    public static String setProperty(String key, String value) {
        checkKey(key);
        if (value == null) throw new NullPointerException();
        String old = getProperty(key);
        synchronized (propsLock) {
            if (props == null) props = new java.util.HashMap<String, String>();
            props.put(key, value);
        }
        return old;
    }

    public static String clearProperty(String key) {
        checkKey(key);
        String old = getProperty(key);
        synchronized (propsLock) {
            if (props == null) props = new java.util.HashMap<String, String>();
            props.put(key, null);
        }
        return old;
    }

    public static String lineSeparator() { return "\n"; }

    public static String getenv(String name) {
        if (name == null) throw new NullPointerException();
        return getenv0(name);
    }

    public static void exit(int status) { Runtime.getRuntime().exit(status); }

    public static void gc() { Runtime.getRuntime().gc(); }

    public static void runFinalization() { Runtime.getRuntime().runFinalization(); }

    public static SecurityManager getSecurityManager() { return null; }
}
