// The method the trace dump test prints (tests/java/trace_dump.txt): a loop, a division, an
// allocation and calls.
public class TraceDemo {
    static class Cell {
        int v;

        Cell(int v) {
            this.v = v;
        }
    }

    static int sum(int[] a) {
        int s = 0;
        for (int i = 0; i < a.length; i++) s += a[i] / 3;
        Cell c = new Cell(s);
        return c.v + Integer.bitCount(s);
    }

    public static void main(String[] args) {
        int[] a = {1, 2, 3, 40, 50};
        System.out.println(sum(a));
    }
}
