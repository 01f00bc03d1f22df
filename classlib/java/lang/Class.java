package java.lang;

/**
 * A class or interface, array type or primitive type. The VM's class block is the Class object,
 * so this class declares no instance fields.
 */
public final class Class<T> implements java.io.Serializable {
    private Class() { }

    public String toString() {
        return (isInterface() ? "interface " : (isPrimitive() ? "" : "class ")) + getName();
    }

    public String getName() { return getName0(); }

    private native String getName0();

    public String getSimpleName() {
        if (isArray()) return getComponentType().getSimpleName() + "[]";
        String n = getName();
        int i = n.lastIndexOf('.');
        n = n.substring(i + 1);
        int d = n.lastIndexOf('$');
        if (d >= 0) {
            // Skip the digits of an anonymous or local class.
            int j = d + 1;
            while (j < n.length() && Character.isDigit(n.charAt(j))) j++;
            n = n.substring(j);
        }
        return n;
    }

    public String getTypeName() {
        if (isArray()) return getComponentType().getTypeName() + "[]";
        return getName();
    }

    public String getPackageName() {
        Class<?> c = this;
        while (c.isArray()) c = c.getComponentType();
        if (c.isPrimitive()) return "java.lang";
        String n = c.getName();
        int i = n.lastIndexOf('.');
        return i < 0 ? "" : n.substring(0, i);
    }

    public static Class<?> forName(String className) throws ClassNotFoundException {
        return forName0(className, true, null);
    }

    public static Class<?> forName(String name, boolean initialize, Object loader) throws ClassNotFoundException {
        return forName0(name, initialize, null);
    }

    private static native Class<?> forName0(String name, boolean initialize, Class<?> caller)
        throws ClassNotFoundException;

    @SuppressWarnings("unchecked")
    public T newInstance() throws InstantiationException, IllegalAccessException {
        checkNewInstance();
        return (T) newInstance2(null);
    }

    /** Throws what newInstance throws before it allocates, checked against the calling class. */
    private native void checkNewInstance() throws InstantiationException, IllegalAccessException;

    private native Object newInstance2(Class<?> caller) throws InstantiationException, IllegalAccessException;

    public native boolean isInstance(Object obj);

    public native boolean isAssignableFrom(Class<?> cls);

    public native boolean isInterface();

    public native boolean isArray();

    public native boolean isPrimitive();

    public boolean isAnnotation() { return false; }

    public boolean isEnum() { return getSuperclass() == Enum.class; }

    public native Class<? super T> getSuperclass();

    public native Class<?> getComponentType();

    public native int getModifiers();

    static native Class<?> getPrimitiveClass(String name);

    @SuppressWarnings("unchecked")
    public T cast(Object obj) {
        if (obj != null && !isInstance(obj))
            throw new ClassCastException("Cannot cast " + obj.getClass().getName() + " to " + getName());
        return (T) obj;
    }

    @SuppressWarnings("unchecked")
    public T[] getEnumConstants() {
        Object[] values = enumConstants0();
        return (values == null) ? null : (T[]) values.clone();
    }

    T[] enumConstantsShared() {
        @SuppressWarnings("unchecked") T[] values = (T[]) enumConstants0();
        return values;
    }

    private native Object[] enumConstants0();

    public boolean desiredAssertionStatus() { return false; }

    public ClassLoader getClassLoader() { return null; }
}
