// Four threads allocating objects and arrays in compiled methods and checking their contents.
public class AllocThreads {
  static class Node {
    int value;
    Node next;
    long[] payload;
  }

  static Node makeNode(int v, Node next) {
    Node n = new Node();
    n.value = v;
    n.next = next;
    n.payload = new long[v % 17];
    for (int i = 0; i < n.payload.length; i++) n.payload[i] = v + i;
    return n;
  }

  static long checkList(Node n) {
    long s = 0;
    for (; n != null; n = n.next) {
      if (n.payload.length != n.value % 17) return -1;
      for (int i = 0; i < n.payload.length; i++)
        if (n.payload[i] != n.value + i) return -2;
      s += n.value;
    }
    return s;
  }

  static int[][] makeGrid(int k) {
    int[][] g = new int[k][k + 1];
    for (int i = 0; i < k; i++)
      for (int j = 0; j <= k; j++) g[i][j] = i * j;
    return g;
  }

  static long checkGrid(int[][] g) {
    long s = 0;
    for (int[] row : g) for (int x : row) s += x;
    return s;
  }

  public static void main(String[] args) throws Exception {
    final long[] results = new long[4];
    Thread[] ts = new Thread[4];
    for (int t = 0; t < 4; t++) {
      final int id = t;
      ts[t] = new Thread() {
        public void run() {
          long total = 0;
          for (int round = 0; round < 40; round++) {
            Node list = null;
            for (int i = 0; i < 200; i++) list = makeNode(i + id, list);
            total += checkList(list);
            total += checkGrid(makeGrid(5 + (round + id) % 7));
          }
          results[id] = total;
        }
      };
      ts[t].start();
    }
    for (Thread t : ts) t.join();
    for (int t = 0; t < 4; t++) System.out.println("thread " + t + ": " + results[t]);
  }
}
