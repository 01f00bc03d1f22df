// Casts and type tests of objects whose class the method knows: the casts that always succeed go,
// the others still raise or answer false.
public class Casts {
  static class Animal {
    int legs() {
      return 4;
    }
  }

  static class Bird extends Animal {
    int legs() {
      return 2;
    }
  }

  static int fresh(int n) {
    Object o = n > 2 ? new Bird() : new Animal();
    Animal a = (Animal) o;
    int r = o instanceof Animal ? 1 : 0;
    r += o instanceof Bird ? 10 : 0;
    return r + (o instanceof Animal ? 100 : 0) + (a == o ? 1000 : 0);
  }

  static String failing(int n) {
    Object o = n > 2 ? (Object) new Animal() : (Object) "text";
    try {
      Bird b = (Bird) o;
      return "bird " + (b == null);
    } catch (ClassCastException e) {
      return "cce";
    }
  }

  static int arrays(int n) {
    Object o = new int[n + 1];
    int[] a = (int[]) o;
    Object p = new String[2];
    return a.length + (p instanceof Object[] ? 1 : 0) + (p instanceof String[] ? 2 : 0)
        + (o instanceof Object[] ? 4 : 0);
  }

  static int nulls(int n) {
    Object o = n > 3 ? null : new Bird();
    Bird b = (Bird) o;
    return (o instanceof Bird ? 1 : 0) + (b == null ? 2 : 0);
  }

  public static void main(String[] args) {
    long sum = 0;
    StringBuilder sb = new StringBuilder();
    for (int i = 0; i < 100; i++) {
      int n = i % 6;
      sum += fresh(n) + arrays(n) + nulls(n);
      if (i < 6) sb.append(failing(n)).append(' ');
    }
    System.out.println(sum + " " + sb);
  }
}
