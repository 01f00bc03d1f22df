// Loops that move from the interpreter into compiled code at a back edge (see vm-options: a low
// transfer threshold), with an invariant index read in every iteration and with an index that
// moves with the loop and leaves the array in a later iteration.
public class ArrayCheckXfer {
  static int tInvariant(int[] a, int j, int n) {
    int s = 0;
    for (int k = 0; k < n; k++) s += a[j] ^ k;
    return s;
  }

  static int tShifting(int[] a, int j, int n) {
    int s = 0;
    for (int k = 0; k < n; k++) s += a[(j + k) >> 4] + k;
    return s;
  }

  static int tWindow(int[] a, int n) {
    int s = 0;
    for (int k = 0; k < n; k++) {
      int i = 1 + (k & 7);
      s += a[i - 1] + a[i] + a[i + 1];
    }
    return s;
  }

  public static void main(String[] args) {
    int[] a = new int[100];
    for (int i = 0; i < a.length; i++) a[i] = i * 7 - 300;
    System.out.println("invariant " + tInvariant(a, 42, 3000));
    try {
      System.out.println("shifting " + tShifting(a, 5, 3000));
    } catch (ArrayIndexOutOfBoundsException e) {
      System.out.println("shifting " + e.getClass().getName());
    }
    System.out.println("window " + tWindow(a, 3000));
  }
}
