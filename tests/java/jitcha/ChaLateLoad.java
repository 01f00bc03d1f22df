// Call sites that the class hierarchy lets the compiler bind directly, then classes loaded later
// that override or implement the called methods: a virtual call compiled while only A is loaded,
// then B (loaded by name) overriding it through the same site; an interface with one, then two
// implementations; and calls of final library classes' methods. The objects are made in main.
public class ChaLateLoad {
    static class A {
        int m(int x) { return x + 1; }
    }

    public static class B extends A {
        public B() {}
        int m(int x) { return x * 2; }
    }

    interface Shape {
        int area();
    }

    static class Square implements Shape {
        final int side;
        Square(int side) { this.side = side; }
        public int area() { return side * side; }
    }

    static class Rect implements Shape {
        final int w, h;
        Rect(int w, int h) { this.w = w; this.h = h; }
        public int area() { return w * h; }
    }

    static int callA(A a, int n) {
        int sum = 0;
        for (int i = 0; i < n; i++) sum += a.m(i);
        return sum;
    }

    static int callShape(Shape s, int n) {
        int sum = 0;
        for (int i = 0; i < n; i++) sum += s.area();
        return sum;
    }

    static int callFinal(String s, Integer v, StringBuffer sb, int n) {
        int sum = 0;
        for (int i = 0; i < n; i++) sum += s.length() + v.intValue() + sb.length() + s.charAt(i % s.length());
        return sum;
    }

    public static void main(String[] args) throws Exception {
        A a = new A();
        int total = 0;
        for (int round = 0; round < 600; round++) total += callA(a, 4);
        System.out.println("A only: " + total);

        A b = (A) Class.forName("ChaLateLoad$B").newInstance();
        System.out.println("B through the same site: " + callA(b, 10) + " " + callA(a, 10));
        total = 0;
        for (int round = 0; round < 600; round++) total += callA(round % 2 == 0 ? a : b, 3);
        System.out.println("mixed: " + total);

        Shape sq = new Square(3);
        total = 0;
        for (int round = 0; round < 600; round++) total += callShape(sq, 2);
        System.out.println("one shape: " + total);
        Shape r = new Rect(2, 5);  // Rect loads here
        total = 0;
        for (int round = 0; round < 600; round++) total += callShape(round % 3 == 0 ? r : sq, 2);
        System.out.println("two shapes: " + total);

        String s = "hierarchy";
        Integer v = Integer.valueOf(7);
        StringBuffer sb = new StringBuffer("abc");
        total = 0;
        for (int round = 0; round < 600; round++) total += callFinal(s, v, sb, 3);
        System.out.println("final classes: " + total);
    }
}
