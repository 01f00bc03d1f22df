// The first methods run as machine code: int addition, subtraction of and from a constant, an
// int[] summed in a loop and searched. Only these are compiled (see vm-options), each at its first
// call; main and the printing stay interpreted.
public class FirstCompiled {
  static int add(int a, int b) {
    return a + b;
  }

  static int minus5(int a) {
    return a - 5;
  }

  static int fiveMinus(int a) {
    return 5 - a;
  }

  static int sum(int[] a) {
    int s = 0;
    for (int i = 0; i < a.length; i++) s += a[i];
    return s;
  }

  // A return inside the loop: the branch to the block laid out next is turned around.
  static int find(int[] a, int v) {
    for (int i = 0; i < a.length; i++) if (a[i] == v) return i;
    return -1;
  }

  public static void main(String[] args) {
    int[] values = {0, 1, -1, Integer.MAX_VALUE, Integer.MIN_VALUE, Integer.MAX_VALUE + Integer.MIN_VALUE};
    for (int a : values) {
      for (int b : values) System.out.println("add " + a + " " + b + " = " + add(a, b));
      System.out.println("minus5 " + a + " = " + minus5(a));
      System.out.println("fiveMinus " + a + " = " + fiveMinus(a));
      // Widened to long, the result shows whether the upper word was left as Java's int sign-extended.
      long wide = fiveMinus(a);
      System.out.println("wide " + wide);
    }
    for (int n : new int[] {0, 1, 7, 1000}) {
      int[] arr = new int[n];
      for (int i = 0; i < n; i++) arr[i] = (i % 3 == 0) ? -i * 1000003 : i * 7919;
      System.out.println("sum " + n + " = " + sum(arr));
    }
    int[] big = {Integer.MAX_VALUE, Integer.MAX_VALUE, 3};
    System.out.println("wrapping sum = " + sum(big));
    int[] some = {5, 3, 9, 12, 3};
    for (int v : new int[] {5, 3, 9, 12, 7}) System.out.println("find " + v + " = " + find(some, v));
    System.out.println("find in empty = " + find(new int[0], 1));
  }
}
