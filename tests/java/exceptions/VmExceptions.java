// Exceptions raised by the VM and by natives, with the host JVM's messages where the VM must
// reproduce them: ClassCastException (checkcast of classes, interfaces and arrays), arithmetic,
// IllegalMonitorStateException, CloneNotSupportedException, ClassNotFoundException,
// InstantiationException, NegativeArraySizeException from reflection, and NullPointerException
// (class only: the host's detailed NPE messages describe bytecode).
public class VmExceptions {
    static class A { }

    public static class B extends A {
        public B() { }
    }

    static class NotCloneable {
        Object copy() throws CloneNotSupportedException { return clone(); }
    }

    static class Copyable implements Cloneable {
        int x = 5;
        int[] arr = { 1, 2 };

        Copyable copy() throws CloneNotSupportedException { return (Copyable) clone(); }
    }

    static abstract class Abstract { }

    interface Marker { }

    static Object[] objects = { new A(), new B(), "str", Integer.valueOf(1), new int[1], new String[1], new A[1], new B[1],
                                new Object(), null, new Object[1], new int[1][1] };

    static String cast(Object o, int kind) {
        try {
            switch (kind) {
                case 0: return "B " + (((B) o) != null);
                case 1: return "A " + (((A) o) != null);
                case 2: return "String " + (((String) o) != null);
                case 3: return "Runnable " + (((Runnable) o) != null);
                case 4: return "Comparable " + (((Comparable<?>) o) != null);
                case 5: return "String[] " + (((String[]) o) != null);
                case 6: return "B[] " + (((B[]) o) != null);
                case 7: return "Object[] " + (((Object[]) o) != null);
                case 8: return "int[] " + (((int[]) o) != null);
                default: return "Marker " + (((Marker) o) != null);
            }
        } catch (ClassCastException e) {
            return "CCE " + e.getMessage();
        }
    }

    public static void main(String[] args) throws Exception {
        for (int i = 0; i < objects.length; i++)
            for (int k = 0; k <= 9; k++) System.out.println(i + "." + k + " " + cast(objects[i], k));
        Object lock = new Object();
        try {
            lock.wait();
        } catch (IllegalMonitorStateException e) {
            System.out.println("wait: " + e.getMessage());
        }
        try {
            lock.notify();
        } catch (IllegalMonitorStateException e) {
            System.out.println("notify: " + e.getMessage());
        }
        try {
            lock.notifyAll();
        } catch (IllegalMonitorStateException e) {
            System.out.println("notifyAll: " + e.getMessage());
        }
        try {
            lock.wait(-1);
        } catch (IllegalArgumentException e) {
            System.out.println("wait(-1): " + e.getMessage());
        }
        synchronized (lock) {
            lock.notify();
            lock.wait(1);
            System.out.println("wait with the monitor held returns");
        }
        try {
            new NotCloneable().copy();
        } catch (CloneNotSupportedException e) {
            System.out.println("clone: " + e.getMessage());
        }
        Copyable c1 = new Copyable();
        Copyable c2 = c1.copy();
        c2.x = 6;
        c2.arr[0] = 9;
        System.out.println("clone copy " + c1.x + " " + c2.x + " " + c1.arr[0] + " " + (c1.arr == c2.arr) + " " + (c1.getClass() == c2.getClass()));
        try {
            Class.forName("no.such.Clazz");
        } catch (ClassNotFoundException e) {
            System.out.println("forName: " + e.getMessage());
        }
        Class<?> found = Class.forName("VmExceptions$B");
        System.out.println("forName found " + found.getName() + " " + found.getSuperclass().getName() + " " + A.class.isAssignableFrom(found)
                           + " " + found.isInstance(new B()) + " " + found.isInstance(new A()) + " " + found.isInterface() + " " + Marker.class.isInterface());
        Object made = found.newInstance();
        System.out.println("newInstance " + made.getClass().getName());
        try {
            Abstract.class.newInstance();
        } catch (InstantiationException e) {
            System.out.println("abstract newInstance: InstantiationException");
        }
        try {
            java.lang.reflect.Array.newInstance(int.class, -2);
        } catch (NegativeArraySizeException e) {
            System.out.println("Array.newInstance: " + e.getMessage());
        }
        int[] made2 = (int[]) java.lang.reflect.Array.newInstance(int.class, 3);
        String[] made3 = (String[]) java.lang.reflect.Array.newInstance(String.class, 2);
        System.out.println("Array.newInstance ok " + made2.length + " " + made3.getClass().getName() + " " + int.class + " " + int[].class.getComponentType());
        String[] npes = { "field", "method", "array", "throw null", "synchronized", "unboxing", "string switch" };
        for (int i = 0; i < npes.length; i++) {
            try {
                A a = null;
                Integer boxed = null;
                String s = null;
                switch (i) {
                    case 0: System.out.println(((Copyable) null).x); break;
                    case 1: System.out.println(a.hashCode()); break;
                    case 2: System.out.println(((int[]) null)[0]); break;
                    case 3: throw null;
                    case 4: synchronized (a) { System.out.println("no"); } break;
                    case 5: int x = boxed; System.out.println(x); break;
                    default:
                        switch (s) {
                            case "x": System.out.println("x"); break;
                            default: System.out.println("default");
                        }
                }
            } catch (NullPointerException e) {
                System.out.println("NPE " + npes[i] + " " + e.getClass().getName());
            }
        }
        try {
            Object o = Integer.valueOf(3);
            Number n = (Number) o;
            Long bad = (Long) n;
            System.out.println(bad);
        } catch (ClassCastException e) {
            System.out.println("CCE boxes: " + e.getMessage());
        }
    }
}
