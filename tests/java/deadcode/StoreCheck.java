// A store check the element's own array cannot vouch for: v is read from a, a may change before
// the store, and a String must not land in an Integer array.
public class StoreCheck {
  static boolean flag;

  static int store(Object[] a, Object[] other, int n) {
    int k = 0;
    for (int i = 0; i < n; i++) {
      Object v = a[0];
      if (flag) a = other;
      a[0] = v;
      k++;
    }
    return k;
  }

  // The same array on both sides: the check may go.
  static void rotate(Object[] a) {
    Object v = a[0];
    a[0] = a[1];
    a[1] = v;
  }

  public static void main(String[] args) {
    Object[] strings = {"s", "t"};
    Integer[] ints = {1, 2};
    int s = 0;
    for (int i = 0; i < 2000; i++) {
      s += store(strings, strings, 3);
      rotate(strings);
      rotate(ints);
    }
    System.out.println(s + " " + strings[0] + ints[0]);
    flag = true;
    try {
      store(strings, ints, 2);
      System.out.println("stored");
    } catch (ArrayStoreException e) {
      System.out.println("ArrayStoreException");
    }
  }
}
