// Switches in loops: dense (tableswitch) and sparse (lookupswitch) ones, fall-through, a switch
// naming one target for several cases, and a loop whose exit is a switch case.
public class SwitchLoops {
  static int dense(int n) {
    int s = 0;
    for (int i = 0; i < n; i++) {
      switch (i % 6) {
        case 0: s += 1; break;
        case 1: s += 10;
        case 2: s += 100; break;
        case 3:
        case 4: s -= 7; break;
        default: s *= 3; s &= 0xffff;
      }
    }
    return s;
  }

  static int sparse(int[] a) {
    int s = 0;
    for (int v : a) {
      switch (v) {
        case -100: s += 5; break;
        case 7: s += 70; break;
        case 1000: s += 1; break;
        case 65536: s ^= 0x55; break;
        default: s += v & 3;
      }
    }
    return s;
  }

  static int untilStop(int[] ops) {
    int acc = 0, i = 0;
    loop:
    while (true) {
      switch (ops[i++]) {
        case 0: acc += 1; break;
        case 1: acc *= 2; break;
        case 2: acc -= 3; break;
        case 9: break loop;
        default: acc = -acc;
      }
    }
    return acc * 100 + i;
  }

  static String letters(String s) {
    StringBuilder b = new StringBuilder();
    for (int i = 0; i < s.length(); i++) {
      char c = s.charAt(i);
      switch (c) {
        case 'a': case 'e': case 'i': case 'o': case 'u': b.append('V'); break;
        case ' ': b.append('_'); break;
        default: b.append(c);
      }
    }
    return b.toString();
  }

  public static void main(String[] args) {
    int[] a = {7, -100, 3, 1000, 65536, 7, 8, 9, 65536, -1};
    int[] ops = {0, 0, 1, 2, 1, 4, 0, 1, 9, 1, 1};
    for (int round = 0; round < 3; round++) {
      System.out.println("dense " + dense(20 + round * 7));
      System.out.println("sparse " + sparse(a));
      System.out.println("untilStop " + untilStop(ops));
      System.out.println("letters " + letters("a quiet evening out " + round));
    }
  }
}
