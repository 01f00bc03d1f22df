// A long loop in main, which the interpreter moves into compiled code at one of its back edges:
// the compiled main has the transfer block's entry besides its own.
public class LongMain {
  static int mix(int h, int v) { return (h * 31) ^ (v + (h >>> 7)); }

  public static void main(String[] args) {
    int h = 17;
    long total = 0;
    int[] counts = new int[8];
    for (int i = 0; i < 300000; i++) {
      h = mix(h, i);
      counts[h & 7]++;
      if ((i & 0x3fff) == 0) total += h;
      for (int j = 0; j < (i & 3); j++) total += j ^ i;
    }
    System.out.println("h " + h + " total " + total);
    for (int k = 0; k < counts.length; k++) System.out.println("count " + k + " " + counts[k]);
  }
}
