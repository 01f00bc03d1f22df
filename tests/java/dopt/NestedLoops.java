// Loops of every shape the optimiser's control level meets: nests three deep, early exits by
// break, labelled break and return, continue, loops with two exits, do-while and countdown loops.
public class NestedLoops {
  static int nest3(int n) {
    int s = 0;
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++)
        for (int k = 0; k < j; k++) s += (i ^ j) + k * 3;
    return s;
  }

  static int firstSquareAbove(int[] a, int limit) {
    for (int i = 0; i < a.length; i++) {
      int v = a[i] * a[i];
      if (v > limit) return i;
    }
    return -1;
  }

  static int labelledBreak(int n) {
    int found = -1;
    outer:
    for (int i = 1; i < n; i++) {
      for (int j = 1; j < n; j++) {
        if (i * j == 391) {
          found = i * 1000 + j;
          break outer;
        }
        if (j > i * 3) break;
      }
    }
    return found;
  }

  static long skipMultiples(int n) {
    long s = 0;
    for (int i = 0; i < n; i++) {
      if (i % 3 == 0) continue;
      if (i % 7 == 0) continue;
      s += (long) i * i;
    }
    return s;
  }

  static int labelledContinue(int n) {
    int count = 0;
    rows:
    for (int i = 2; i < n; i++) {
      for (int j = 2; j * j <= i; j++)
        if (i % j == 0) continue rows;
      count++;
    }
    return count;
  }

  static int twoExits(int[] a, int key) {
    int i = 0;
    while (true) {
      if (i >= a.length) return -1 - i;
      if (a[i] == key) break;
      i++;
    }
    return i;
  }

  static int collatz(long x) {
    int steps = 0;
    do {
      x = (x & 1) == 0 ? x / 2 : 3 * x + 1;
      steps++;
    } while (x != 1);
    return steps;
  }

  static int countdown(int n) {
    int s = 0;
    for (int i = n; i > 0; i -= 2) s = s * 31 + i;
    return s;
  }

  static int whileAnd(int[] a) {
    int i = 0, s = 0;
    while (i < a.length && a[i] >= 0 && s < 1000) s += a[i++];
    return s * 100 + i;
  }

  public static void main(String[] args) {
    int[] a = new int[40];
    for (int i = 0; i < a.length; i++) a[i] = (i * 17) % 23 - 2;
    for (int round = 0; round < 3; round++) {
      System.out.println("nest3 " + nest3(12 + round));
      System.out.println("firstSquareAbove " + firstSquareAbove(a, 100 + round * 150));
      System.out.println("labelledBreak " + labelledBreak(40 + round));
      System.out.println("skipMultiples " + skipMultiples(1000 + round));
      System.out.println("labelledContinue " + labelledContinue(200 + round * 50));
      System.out.println("twoExits " + twoExits(a, 7 + round) + " " + twoExits(a, 99));
      System.out.println("collatz " + collatz(27 + round) + " " + collatz(97));
      System.out.println("countdown " + countdown(21 + round));
      System.out.println("whileAnd " + whileAnd(a));
    }
  }
}
