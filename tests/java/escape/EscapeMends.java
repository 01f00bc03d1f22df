// Cases where a careless model would change what the program does: a store through null that must
// still raise, an index made by a shift the program wrote, raw copies, and a transfer into
// compiled code in the middle of a loop of main.
public class EscapeMends {
  static class Foo {
    int x;
  }

  static String nullStore(int n) {
    try {
      Foo p = null;
      if (n < 0) p = new Foo();
      p.x = 1;
      return "stored";
    } catch (NullPointerException e) {
      return "NPE";
    }
  }

  static int shifted(int k) {
    byte[] b = new byte[8];
    for (int i = 0; i < 8; i++) b[i] = (byte) (i * 3);
    try {
      return b[1 << k];
    } catch (ArrayIndexOutOfBoundsException e) {
      return -1;
    }
  }

  static int shiftedShort(int k) {
    short[] s = new short[4];
    s[1 << k & 3] = 9;
    int[] a = new int[4];
    a[k & 3] = 5;
    return s[1] + s[2] + a[k & 3];
  }

  static int unusedArrays(int n) {
    int[] dead = new int[10];
    Object[] dead2 = new Object[3];
    int[] live = new int[n];
    return live.length;
  }

  public static void main(String[] args) {
    StringBuilder sb = new StringBuilder();
    for (int k = 0; k < 5; k++) sb.append(shifted(k)).append(' ');
    System.out.println(sb);
    System.out.println(nullStore(1) + " " + nullStore(-1));
    System.out.println(shiftedShort(0) + " " + shiftedShort(1) + " " + shiftedShort(2));
    System.out.println(unusedArrays(4));
    try {
      unusedArrays(-1);
    } catch (NegativeArraySizeException e) {
      System.out.println("negative");
    }
    // A long loop in main: compiled code takes over at a back edge.
    Foo last = null;
    long total = 0;
    for (int i = 0; i < 20000; i++) {
      Foo f = new Foo();
      f.x = i;
      if ((i & 1023) == 0) last = f;
      total += f.x + (last == null ? 0 : last.x);
    }
    System.out.println(total + " " + last.x);
  }
}
