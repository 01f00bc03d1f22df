// Allocation and hot methods on the largest heap.
public class LargeHeap {
  static long checksum(int[] a) {
    long s = 0;
    for (int i = 0; i < a.length; i++) s = s * 31 + a[i];
    return s;
  }

  static int[] fill(int n, int seed) {
    int[] a = new int[n];
    for (int i = 0; i < n; i++) a[i] = seed * i ^ (i >>> 3);
    return a;
  }

  public static void main(String[] args) {
    long total = 0;
    int[][] keep = new int[64][];
    for (int round = 0; round < 600; round++) {
      int[] a = fill(1000 + round, round);
      keep[round % keep.length] = a;
      total += checksum(a);
    }
    System.out.println("total " + total);
    long live = 0;
    for (int[] a : keep) live += a.length;
    System.out.println("live elements " + live);
  }
}
