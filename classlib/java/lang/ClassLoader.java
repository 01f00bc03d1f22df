package java.lang;

/** Class loaders: only the bootstrap loader exists, so this is a placeholder type. */
public abstract class ClassLoader {
    protected ClassLoader() { }

    public static ClassLoader getSystemClassLoader() { return null; }

    public Class<?> loadClass(String name) throws ClassNotFoundException {
        return Class.forName(name, false, this);
    }
}
