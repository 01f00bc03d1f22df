public class Hello {
    public static void main(String[] args) {
        int s = 0;
        for (int i = 1; i <= 10; i++) s += i * i;
        System.out.println("sum of squares " + s);
        System.exit(3);
    }
}
