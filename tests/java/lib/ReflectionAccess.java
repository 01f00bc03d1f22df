// Class.newInstance checks access against the class that calls it (package-private, protected and
// private constructors, in this package and in others), and Class.forName takes binary names only.
import java.util.AbstractList;
import java.util.ArrayList;

class Helper {
    Helper() { System.out.println("  Helper constructed"); }
}

class Guarded {
    protected Guarded() { System.out.println("  Guarded constructed"); }
}

class Secret {
    private Secret() { }
}

abstract class Abs {
    Abs() { }
}

public class ReflectionAccess {
    private static class Inner { }

    static class Sub extends AbstractList<Object> {
        public Object get(int i) { return null; }
        public int size() { return 0; }
        static void tryParent() { newInstance(AbstractList.class); }
    }

    static class Nested {
        static void tryHelper() { newInstance(Helper.class); }
    }

    static void newInstance(Class<?> c) {
        try {
            Object o = c.newInstance();
            System.out.println(c.getName() + ": made " + o.getClass().getName());
        } catch (Exception e) {
            System.out.println(c.getName() + ": " + e);
        }
    }

    static void forName(String name) {
        try {
            Class<?> c = Class.forName(name);
            System.out.println("forName " + name + ": " + c.getName());
        } catch (Throwable e) {
            System.out.println("forName " + name + ": " + e);
        }
    }

    public static void main(String[] args) {
        newInstance(Helper.class);
        newInstance(Guarded.class);
        newInstance(Secret.class);
        newInstance(Inner.class);
        newInstance(Abs.class);
        newInstance(ArrayList.class);
        newInstance(Math.class);
        newInstance(AbstractList.class);
        newInstance(Runnable.class);
        newInstance(int[].class);
        newInstance(int.class);
        newInstance(Class.class);
        Sub.tryParent();
        Nested.tryHelper();
        String[] names = { "int", "void", "[Lint;", "[Lvoid;", "[LObject;", "[I", "[[J", "[V", "[Ljava.lang.String;",
                           "java.lang.String", "java/lang/String", "NoSuchClass", "[LNoSuchClass;", "[L;", "[", "Helper",
                           "[LHelper;", "ReflectionAccess$Inner", "[Ljava.lang.String", "",
                           "Ljava.lang.String;", "LReflectionAccess;", "java.lang.String;", "a.b;c", "x/y.z;", ";" };
        for (String n : names) forName(n);
    }
}
