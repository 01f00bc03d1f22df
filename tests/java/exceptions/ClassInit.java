// Class initialisation failures: an exception in <clinit> reaches the first user wrapped in
// ExceptionInInitializerError, later uses get NoClassDefFoundError "Could not initialize class";
// an Error thrown by <clinit> passes unchanged; initialisation happens once, superclass first,
// and only on first active use.
public class ClassInit {
    static StringBuilder order = new StringBuilder();

    static int zero() { return order.length() - order.length(); }

    static class Bad {
        static int value = 10 / zero();

        static void touch() { }
    }

    static class BadError {
        static final Object VALUE;

        static {
            if (zero() == 0) throw new StackOverflowError("from clinit");
            VALUE = "never";
        }
    }

    static class BadNull {
        static String s = null;
        static int n = s.length();
    }

    static class Base {
        static { order.append("Base "); }
        static int baseField = 1;
    }

    static class Derived extends Base {
        static { order.append("Derived "); }
        static int derivedField = 2;
        static final int CONSTANT = 42;          // a compile-time constant: no initialisation
    }

    interface Iface {
        int IVALUE = ClassInit.note("Iface");
    }

    static class Impl implements Iface {
        static { order.append("Impl "); }
    }

    static int note(String s) {
        order.append(s).append(' ');
        return 5;
    }

    static class Counter {
        static int runs;
        static { runs++; order.append("Counter "); }
    }

    public static void main(String[] args) {
        for (int i = 0; i < 3; i++) {
            try {
                Bad.touch();
                System.out.println("Bad ok?");
            } catch (ExceptionInInitializerError e) {
                Throwable c = e.getCause();
                System.out.println("attempt " + i + ": EIIE message=" + e.getMessage() + " cause=" + c.getClass().getName() + ": " + c.getMessage()
                                   + " same=" + (e.getException() == c));
            } catch (NoClassDefFoundError e) {
                System.out.println("attempt " + i + ": NCDFE " + e.getMessage());
            }
        }
        try {
            int v = Bad.value;
            System.out.println("value " + v);
        } catch (NoClassDefFoundError e) {
            System.out.println("field: NCDFE " + e.getMessage());
        }
        try {
            Object o = BadError.VALUE;
            System.out.println("BadError ok? " + o);
        } catch (StackOverflowError e) {
            System.out.println("error passes unchanged: " + e.getMessage());
        }
        try {
            Object o = BadError.VALUE;
            System.out.println("BadError ok? " + o);
        } catch (NoClassDefFoundError e) {
            System.out.println("then NCDFE " + e.getMessage());
        }
        try {
            System.out.println(BadNull.n);
        } catch (ExceptionInInitializerError e) {
            System.out.println("null in clinit: " + e.getCause().getClass().getName());
        }
        try {
            new BadNull();
        } catch (NoClassDefFoundError e) {
            System.out.println("new after failure: NCDFE " + e.getMessage());
        }
        System.out.println("constant " + Derived.CONSTANT + " order=[" + order + "]");
        System.out.println("derived " + Derived.derivedField + " order=[" + order + "]");
        order.setLength(0);
        new Impl();
        System.out.println("impl order=[" + order + "] (interface not initialised)");
        System.out.println("iface " + Iface.IVALUE + " order=[" + order + "]");
        order.setLength(0);
        Object[] arr = new Counter[3];
        System.out.println("array of Counter does not initialise: [" + order + "] " + arr.length);
        Class<?> k = Counter.class;
        System.out.println("class literal does not initialise: [" + order + "] " + k.getName());
        int r = Counter.runs + Counter.runs;
        System.out.println("runs once: " + r + " [" + order + "]");
    }
}
