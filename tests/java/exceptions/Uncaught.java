// An exception thrown out of main ends the program with status 1 after what was printed so far;
// an uncaught exception in another thread ends only that thread.
public class Uncaught {
    static void fail(int depth) {
        if (depth == 0) throw new IllegalStateException("thrown out of main");
        fail(depth - 1);
    }

    public static void main(String[] args) throws Exception {
        System.out.println("before");
        Thread t = new Thread(new Runnable() {
            public void run() {
                System.out.println("worker runs");
                throw new RuntimeException("worker dies");
            }
        });
        t.start();
        t.join();
        System.out.println("worker alive after join: " + t.isAlive());
        try {
            fail(3);
        } finally {
            System.out.println("finally in main runs");
        }
        System.out.println("never printed");
    }
}
