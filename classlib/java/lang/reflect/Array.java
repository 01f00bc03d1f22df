package java.lang.reflect;

/** Creation of arrays whose element type is known only at run time. */
public final class Array {
    private Array() { }

    public static Object newInstance(Class<?> componentType, int length) throws NegativeArraySizeException {
        if (componentType == null) throw new NullPointerException();
        if (componentType == Void.TYPE) throw new IllegalArgumentException();
        return newArray(componentType, length);
    }

    private static native Object newArray(Class<?> componentType, int length);

    public static int getLength(Object array) {
        if (array instanceof Object[]) return ((Object[]) array).length;
        if (array instanceof int[]) return ((int[]) array).length;
        if (array instanceof long[]) return ((long[]) array).length;
        if (array instanceof double[]) return ((double[]) array).length;
        if (array instanceof float[]) return ((float[]) array).length;
        if (array instanceof char[]) return ((char[]) array).length;
        if (array instanceof byte[]) return ((byte[]) array).length;
        if (array instanceof short[]) return ((short[]) array).length;
        if (array instanceof boolean[]) return ((boolean[]) array).length;
        throw new IllegalArgumentException("Argument is not an array");
    }
}
