// An uncaught StackOverflowError: the JVM's report prints the innermost 1024 frames.
public class OverflowTrace {
    static int depth;

    static void down(int n) {
        depth++;
        down(n + 1);
    }

    public static void main(String[] args) {
        System.out.println("recursing");
        down(0);
    }
}
