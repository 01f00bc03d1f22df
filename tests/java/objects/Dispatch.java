// Method dispatch: virtual overriding through several levels, super calls, abstract methods,
// interfaces implemented at different levels, private methods (not virtual), static methods and
// hidden fields, overloading resolved at compile time, inner and anonymous classes.
public class Dispatch {
    interface Shape {
        double area();

        String name();
    }

    interface Named {
        String name();
    }

    static abstract class Base implements Shape {
        String tag = "base";
        static String kind() { return "Base.kind"; }

        public String name() { return "Base(" + describe() + ")"; }

        String describe() { return "describe@Base " + secret(); }

        private String secret() { return "Base.secret"; }

        String callSecret() { return secret(); }

        public abstract double area();

        public String toString() { return name() + " area=" + area(); }
    }

    static class Square extends Base implements Named {
        String tag = "square";
        final double side;

        Square(double side) { this.side = side; }

        static String kind() { return "Square.kind"; }

        public double area() { return side * side; }

        String describe() { return "describe@Square/" + super.describe(); }

        private String secret() { return "Square.secret"; }
    }

    static class Cube extends Square {
        Cube(double side) { super(side); }

        public double area() { return 6 * super.area(); }

        public String name() { return "Cube<" + super.name() + ">"; }
    }

    static class Circle implements Shape {
        final double r;

        Circle(double r) { this.r = r; }

        public double area() { return 3 * r * r; }

        public String name() { return "Circle"; }
    }

    static String over(Object o) { return "Object"; }
    static String over(String s) { return "String"; }
    static String over(Integer i) { return "Integer"; }
    static String over(int i) { return "int"; }
    static String over(long l) { return "long"; }
    static String over(double d) { return "double"; }
    static String over(Object... os) { return "varargs" + os.length; }

    int counter;

    class Inner {
        int bump() { return ++counter; }
    }

    public static void main(String[] args) {
        Shape[] shapes = { new Square(2), new Cube(1.5), new Circle(1), new Square(0.5) { public String name() { return "anon"; } } };
        for (int i = 0; i < shapes.length; i++) {
            Shape s = shapes[i];
            String named = (s instanceof Named) ? ((Named) s).name() : "-";
            String cls = s.getClass().getName();
            System.out.println(i + " " + s.name() + " " + s.area() + " " + named + " " + cls + " [" + s.getClass().getSimpleName() + "] "
                               + (s instanceof Base) + (s instanceof Square) + (s instanceof Cube) + (s instanceof Circle));
            if (s instanceof Base) {
                Base b = (Base) s;
                System.out.println("  " + b + " | " + b.callSecret() + " | tag=" + b.tag + " | " + b.getClass().getSuperclass().getName());
            }
        }
        Square sq = new Cube(1);
        Base asBase = sq;
        System.out.println("fields " + sq.tag + " " + asBase.tag + " " + ((Base) sq).tag);
        System.out.println("static " + Base.kind() + " " + Square.kind());
        Object o = "text";
        Integer boxed = 5;
        System.out.println("overload " + over(o) + " " + over("s") + " " + over(boxed) + " " + over(5) + " " + over(5L) + " "
                           + over(5.0f) + " " + over('c') + " " + over() + " " + over(1, 2) + " " + over((Object) null) + " " + over((short) 1));
        Dispatch d = new Dispatch();
        Dispatch.Inner in1 = d.new Inner();
        Dispatch.Inner in2 = d.new Inner();
        in1.bump();
        in2.bump();
        System.out.println("inner " + in1.bump() + " " + d.counter);
        final int captured = 41;
        Runnable r = new Runnable() {
            int own = 1;

            public void run() { System.out.println("anon captured " + (captured + own) + " " + getClass().getName()); }
        };
        r.run();
        class Local implements Comparable<Local> {
            final int v;

            Local(int v) { this.v = v; }

            public int compareTo(Local other) { return Integer.compare(v, other.v); }
        }
        Local a = new Local(3), b = new Local(9);
        Comparable<Local> cmp = a;
        System.out.println("local " + cmp.compareTo(b) + " " + b.compareTo(a) + " " + a.getClass().getName() + " [" + a.getClass().getSimpleName() + "]");
        // equals/hashCode/toString defaults and overrides
        Object plain = new Object();
        System.out.println("object " + plain.equals(plain) + " " + plain.equals(new Object()) + " " + (plain.hashCode() == plain.hashCode())
                           + " " + (plain.hashCode() == System.identityHashCode(plain)) + " " + plain.toString().startsWith("java.lang.Object@")
                           + " " + plain.getClass().getName() + " " + (plain.getClass() == Object.class));
    }
}
