// instanceof, checkcast and the array-store check across classes, interfaces and arrays (null
// included), and string constants, in compiled methods.
public class AllocTypes {
  interface Shape { int sides(); }
  interface Named {}
  static class Base implements Shape { public int sides() { return 0; } }
  static class Square extends Base implements Named { public int sides() { return 4; } }
  static class Other {}

  static boolean checkShape(Object o) { return o instanceof Shape; }
  static boolean checkNamed(Object o) { return o instanceof Named; }
  static boolean checkBase(Object o) { return o instanceof Base; }
  static boolean checkSquare(Object o) { return o instanceof Square; }
  static boolean checkObjects(Object o) { return o instanceof Object[]; }
  static boolean checkBases(Object o) { return o instanceof Base[]; }
  static boolean checkInts(Object o) { return o instanceof int[]; }
  static boolean checkCloneable(Object o) { return o instanceof Cloneable; }
  static boolean checkString(Object o) { return o instanceof String; }

  static Shape checkCastShape(Object o) { return (Shape) o; }
  static Square checkCastSquare(Object o) { return (Square) o; }
  static Base[] checkCastBases(Object o) { return (Base[]) o; }
  static int[] checkCastInts(Object o) { return (int[]) o; }
  static String checkCastString(Object o) { return (String) o; }

  static void checkStore(Object[] a, Object v) { a[0] = v; }

  static String makeHello() { return "hello"; }
  static String makeJoined() { return "con" + "stant"; }
  static boolean checkSame() { return makeHello() == "hello"; }


  public static void main(String[] args) {
    Object[] values = {null, new Base(), new Square(), new Other(), new Base[2], new Square[1],
                       new Object[0], new int[3], new long[1], "text", new int[1][1]};
    for (int i = 0; i < values.length; i++) {
      Object o = values[i];
      String name = o == null ? "null" : o.getClass().getName();
      System.out.println(name + ": " + checkShape(o) + " " + checkNamed(o) + " " + checkBase(o) + " "
          + checkSquare(o) + " " + checkObjects(o) + " " + checkBases(o) + " " + checkInts(o) + " "
          + checkCloneable(o) + " " + checkString(o));
      // The same tests again: the answers now come from the caches.
      System.out.println(name + ": " + checkShape(o) + " " + checkNamed(o) + " " + checkBase(o) + " "
          + checkSquare(o) + " " + checkObjects(o) + " " + checkBases(o));
      StringBuilder b = new StringBuilder(name).append(" casts:");
      try { checkCastShape(o); b.append(" shape"); } catch (ClassCastException e) { b.append(" !shape"); }
      try { checkCastSquare(o); b.append(" square"); } catch (ClassCastException e) { b.append(" !square"); }
      try { checkCastBases(o); b.append(" bases"); } catch (ClassCastException e) { b.append(" !bases"); }
      try { checkCastInts(o); b.append(" ints"); } catch (ClassCastException e) { b.append(" !ints"); }
      try { checkCastString(o); b.append(" string"); } catch (ClassCastException e) { b.append(" !string"); }
      System.out.println(b);
    }
    Object[][] arrays = {new Object[1], new Base[1], new Square[1], new Shape[1], new String[1]};
    for (Object[] a : arrays) {
      StringBuilder b = new StringBuilder(a.getClass().getName()).append(" stores:");
      for (Object v : values) {
        try {
          checkStore(a, v);
          b.append(" ok");
        } catch (ArrayStoreException e) {
          b.append(" ").append(e.getClass().getName());
        }
      }
      System.out.println(b);
    }
    System.out.println(makeHello() + " " + makeJoined() + " " + checkSame() + " " + makeHello().length());
  }
}
