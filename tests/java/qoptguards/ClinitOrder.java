// Class initialisation in compiled code: the methods below are compiled before the classes they
// touch are initialised, so their code holds class-initialisation checks, some of which are
// redundant (twice in a line, in both arms of an if and after the join, before a loop and inside
// it) and some of which are not (in one arm only, only inside a loop, after a call through an
// instance of an interface whose static field needs its initialiser). Every initialiser prints,
// so the output shows that each runs once and at the JVM's point. An initialiser that throws is
// caught, and the next access gets NoClassDefFoundError.
public class ClinitOrder {
  static int log(String name, int value) {
    System.out.println("init " + name);
    return value;
  }

  static int fail() {
    throw new IllegalStateException("no value");
  }

  static class A { static int x = log("A", 1); }
  static class B { static int y = log("B", 2); }
  static class C { static int z = log("C", 3); }
  static class D { static int w = log("D", 4); }
  static class E { static int v = log("E", 5); }
  static class F {
    static int u = log("F", 6);
    static int get() { return u; }
  }
  static class G { static int t = log("G", 7); }
  static class H { static int s = log("H", 8); static void set(int v) { s = v; } }
  static class Bad { static int b = fail(); }

  interface Shape {
    int SIDES = log("Shape.SIDES", 4);
    int area();
  }

  static class Square implements Shape {
    final int side;
    Square(int side) { this.side = side; }
    public int area() { return side * side; }
  }

  static int twiceInALine() { return A.x + A.x * 10; }

  static int bothArms(boolean c) {
    int r;
    if (c) r = B.y;
    else r = B.y * 2;
    return r + B.y;
  }

  static int oneArm(boolean c) {
    int r = 0;
    if (c) r = C.z;
    return r + C.z;
  }

  static int beforeAndInside(int n) {
    int s = D.w;
    for (int i = 0; i < n; i++) s += D.w;
    return s;
  }

  static int onlyInside(int n) {
    int s = 0;
    for (int i = 0; i < n; i++) s += E.v;
    return s;
  }

  static int staticCallThenField() {
    int v = F.get();
    return v + F.u;
  }

  static int storeThenLoad(int v) {
    H.set(v);
    G.t += v;
    return G.t + H.s;
  }

  static int throwing() {
    int r = 0;
    for (int k = 0; k < 2; k++) {
      try {
        r += Bad.b;
      } catch (ExceptionInInitializerError e) {
        System.out.println("caught " + e.getCause().getMessage());
      } catch (NoClassDefFoundError e) {
        System.out.println("then NoClassDefFoundError");
      }
    }
    return r;
  }

  static int viaInterface(Shape s) {
    int a = s.area();
    a += s.area();
    return a + Shape.SIDES;
  }

  public static void main(String[] args) {
    System.out.println("twice " + twiceInALine());
    System.out.println("twice " + twiceInALine());
    System.out.println("arms " + bothArms(true));
    System.out.println("arms " + bothArms(false));
    System.out.println("one arm " + oneArm(false));
    System.out.println("one arm " + oneArm(true));
    System.out.println("before and inside " + beforeAndInside(3));
    System.out.println("only inside, none " + onlyInside(0));
    System.out.println("only inside " + onlyInside(4));
    System.out.println("static call " + staticCallThenField());
    System.out.println("store " + storeThenLoad(5));
    System.out.println("store " + storeThenLoad(6));
    System.out.println("throwing " + throwing());
    System.out.println("throwing " + throwing());
    System.out.println("shape " + viaInterface(new Square(3)));
    System.out.println("shape " + viaInterface(new Square(2)));
  }
}
