// Interfaces: several interfaces per class, inherited implementations, interfaces extending
// interfaces, constants, default methods (inherited, overridden, called with Iface.super),
// static interface methods, and invokeinterface on many receivers.
public class Interfaces {
    interface Animal {
        String sound();

        default String describe() { return getClass().getSimpleName() + " says " + sound(); }
    }

    interface Pet extends Animal {
        int LEGS = 4;

        default String describe() { return "pet " + Animal.super.describe(); }

        static String kind() { return "static in Pet"; }
    }

    interface Counter {
        int next();
    }

    static class Dog implements Pet, Counter {
        int n;

        public String sound() { return "woof"; }

        public int next() { return ++n; }
    }

    static class Puppy extends Dog {
        public String sound() { return "yip"; }

        public String describe() { return "puppy/" + super.describe(); }
    }

    static class Cat implements Animal {
        public String sound() { return "meow"; }
    }

    static class Bird implements Animal, Comparable<Bird> {
        final int size;

        Bird(int size) { this.size = size; }

        public String sound() { return "tweet" + size; }

        public int compareTo(Bird o) { return size - o.size; }
    }

    public static void main(String[] args) {
        Animal[] zoo = { new Dog(), new Puppy(), new Cat(), new Bird(2) };
        for (int i = 0; i < zoo.length; i++) {
            Animal a = zoo[i];
            System.out.println(a.sound() + " | " + a.describe() + " | pet=" + (a instanceof Pet) + " counter=" + (a instanceof Counter)
                               + " comparable=" + (a instanceof Comparable));
        }
        Counter c = (Counter) zoo[1];
        c.next();
        c.next();
        System.out.println("counter " + c.next() + " legs " + Pet.LEGS + " " + Pet.kind());
        Comparable<Bird> b = new Bird(5);
        System.out.println("compare " + b.compareTo(new Bird(3)));
        int total = 0;
        for (int round = 0; round < 1000; round++) total += zoo[round % zoo.length].sound().length();
        System.out.println("calls " + total);
        Runnable r = new Runnable() {
            public void run() { System.out.println("runnable " + (this instanceof Runnable)); }
        };
        r.run();
        System.out.println("interfaces of Puppy: " + Pet.class.isAssignableFrom(Puppy.class) + " " + Animal.class.isAssignableFrom(Cat.class)
                           + " " + Pet.class.isAssignableFrom(Cat.class) + " " + Animal.class.isInterface() + " " + Pet.class.getSuperclass());
    }
}
