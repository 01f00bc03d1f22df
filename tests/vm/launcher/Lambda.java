// A lambda needs invokedynamic, which our VM does not run.
public class Lambda {
    public static void main(String[] args) {
        Runnable r = () -> System.out.println("hello from a lambda");
        r.run();
    }
}
