package java.lang;

/** Base class of every enum type. */
public abstract class Enum<E extends Enum<E>> implements Comparable<E>, java.io.Serializable {
    private final String name;
    private final int ordinal;

    protected Enum(String name, int ordinal) {
        this.name = name;
        this.ordinal = ordinal;
    }

    public final String name() { return name; }

    public final int ordinal() { return ordinal; }

    public String toString() { return name; }

    public final boolean equals(Object other) { return this == other; }

    public final int hashCode() { return super.hashCode(); }

    protected final Object clone() throws CloneNotSupportedException { throw new CloneNotSupportedException(); }

    public final int compareTo(E o) {
        Enum<?> other = o;
        if (getClass() != other.getClass() && getDeclaringClass() != other.getDeclaringClass())
            throw new ClassCastException();
        return ordinal - other.ordinal;
    }

    @SuppressWarnings("unchecked")
    public final Class<E> getDeclaringClass() {
        Class<?> c = getClass();
        Class<?> s = c.getSuperclass();
        return (s == Enum.class) ? (Class<E>) c : (Class<E>) s;
    }

    public static <T extends Enum<T>> T valueOf(Class<T> enumType, String name) {
        if (name == null) throw new NullPointerException("Name is null");
        T[] values = enumType.enumConstantsShared();
        if (values == null) throw new IllegalArgumentException(enumType.getName() + " is not an enum class");
        for (int i = 0; i < values.length; i++)
            if (values[i].name().equals(name)) return values[i];
        throw new IllegalArgumentException("No enum constant " + enumType.getName().replace('$', '.') + "." + name);
    }
}
