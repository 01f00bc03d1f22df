// String.valueOf(Object) gives what toString() gives, which may be null: the length of it must
// throw. valueOf of a primitive never gives null.
public class ValueOfNull {
  static class Odd {
    public String toString() { return null; }
  }

  static int length(Object o) {
    String s = String.valueOf(o);
    return s.length();
  }

  static int lengthOfInt(int i) {
    String s = String.valueOf(i);
    return s.length();
  }

  public static void main(String[] args) {
    for (int i = 0; i < 4; i++) {
      System.out.println(length("abc") + " " + length(null) + " " + lengthOfInt(12345));
      try {
        System.out.println(length(new Odd()));
      } catch (NullPointerException e) {
        System.out.println("NullPointerException");
      }
    }
  }
}
