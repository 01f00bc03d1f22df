// Unbounded recursion raises StackOverflowError, which can be caught; the thread can go on
// calling methods afterwards, more than once, in main and in another thread.
public class StackOverflow {
    static int depth;

    static void down() {
        depth++;
        down();
    }

    static long downWithLocals(long a, double b, Object c) {
        long x = a + 1;
        double y = b * 2;
        return downWithLocals(x, y, c) + 1;
    }

    static int viaCatch(int n) {
        try {
            return viaCatch(n + 1);
        } catch (ArithmeticException e) {
            return -1;
        }
    }

    static int viaFinally(int n) {
        try {
            return viaFinally(n + 1);
        } finally {
            depth = n;
        }
    }

    public static void main(String[] args) throws Exception {
        for (int round = 0; round < 3; round++) {
            depth = 0;
            try {
                down();
                System.out.println("no overflow?");
            } catch (StackOverflowError e) {
                System.out.println("round " + round + ": caught StackOverflowError, deep=" + (depth > 500));
            }
        }
        try {
            downWithLocals(0, 1.0, "x");
        } catch (StackOverflowError e) {
            System.out.println("caught with locals");
        }
        try {
            viaCatch(0);
        } catch (StackOverflowError e) {
            System.out.println("passes other handlers");
        }
        try {
            viaFinally(0);
        } catch (StackOverflowError e) {
            System.out.println("finally blocks ran on the way out: " + (depth == 0));
        }
        final String[] result = new String[1];
        Thread t = new Thread(new Runnable() {
            public void run() {
                try {
                    down();
                } catch (StackOverflowError e) {
                    result[0] = "thread caught StackOverflowError";
                }
            }
        });
        t.start();
        t.join();
        System.out.println(result[0]);
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < 5; i++) sb.append(i);
        System.out.println("still working " + sb);
    }
}
