// printStackTrace of caught exceptions on standard error and on standard output: causes with
// "... n more", suppressed exceptions, exceptions the VM raises (arithmetic, array index, cast).
public class PrintedTraces {
    static int divide(int a, int b) { return a / b; }

    static Object cast(Object o) { return (String) o; }

    static void chain(int n) throws Exception {
        if (n == 0) throw new Exception("root cause");
        try {
            chain(n - 1);
        } catch (Exception e) {
            throw new Exception("level " + n, e);
        }
    }

    public static void main(String[] args) {
        try {
            divide(1, 0);
        } catch (ArithmeticException e) {
            e.printStackTrace();
        }
        try {
            int[] a = new int[2];
            a[divide(6, 2)] = 1;
        } catch (ArrayIndexOutOfBoundsException e) {
            e.printStackTrace();
        }
        try {
            cast(Integer.valueOf(3));
        } catch (ClassCastException e) {
            e.printStackTrace(System.out);
        }
        try {
            chain(3);
        } catch (Exception e) {
            e.printStackTrace();
        }
        Exception s = new Exception("with suppressed");
        s.addSuppressed(new IllegalStateException("first"));
        s.addSuppressed(new Exception("second", new RuntimeException("its cause")));
        s.printStackTrace();
        System.out.println("done");
    }
}
