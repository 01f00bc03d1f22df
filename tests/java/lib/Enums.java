// Enums: values, ordinal, name, valueOf, compareTo, switch, constant bodies overriding methods,
// fields and constructors, and EnumMap-free lookups through a HashMap.
import java.util.HashMap;

public class Enums {
    enum Planet {
        MERCURY(3.303e+23, 2.4397e6), EARTH(5.976e+24, 6.37814e6), JUPITER(1.9e+27, 7.1492e7);

        final double mass, radius;

        Planet(double mass, double radius) {
            this.mass = mass;
            this.radius = radius;
        }

        double gravity() { return 6.67300E-11 * mass / (radius * radius); }
    }

    enum Op {
        PLUS { int apply(int a, int b) { return a + b; } },
        TIMES { int apply(int a, int b) { return a * b; } },
        MINUS { int apply(int a, int b) { return a - b; } public String toString() { return "minus!"; } };

        abstract int apply(int a, int b);
    }

    public static void main(String[] args) {
        for (Planet p : Planet.values())
            System.out.println(p + " " + p.ordinal() + " " + p.name() + " " + p.gravity() + " " + p.compareTo(Planet.EARTH) + " "
                               + p.getDeclaringClass().getName() + " " + (p == Planet.valueOf(p.name())));
        for (Op op : Op.values())
            System.out.println(op + " " + op.name() + " " + op.apply(6, 7) + " " + op.getDeclaringClass().getSimpleName() + " " + (op.getClass() != Op.class));
        try {
            Planet.valueOf("PLUTO");
        } catch (IllegalArgumentException e) {
            System.out.println("valueOf: " + e.getMessage());
        }
        HashMap<Planet, String> names = new HashMap<Planet, String>();
        names.put(Planet.JUPITER, "big");
        names.put(Planet.MERCURY, "small");
        System.out.println("map " + names.get(Planet.JUPITER) + " " + names.get(Planet.EARTH) + " " + names.size());
        Op o = Op.valueOf("TIMES");
        switch (o) {
            case PLUS: System.out.println("plus"); break;
            case TIMES: System.out.println("times"); break;
            default: System.out.println("other");
        }
        System.out.println("values are copies " + (Op.values() != Op.values()) + " " + Op.values().length + " " + Op.class.isEnum());
    }
}
