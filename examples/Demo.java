// The demo that ./run runs with no argument: a few lines of deterministic output exercising
// loops, arrays, strings, floating point and a collection on our VM.
import java.util.ArrayList;
import java.util.List;

public class Demo {
    static List<Integer> primes(int limit) {
        boolean[] composite = new boolean[limit + 1];
        List<Integer> result = new ArrayList<Integer>();
        for (int i = 2; i <= limit; i++) {
            if (composite[i]) continue;
            result.add(i);
            for (int j = i * i; j <= limit; j += i) composite[j] = true;
        }
        return result;
    }

    public static void main(String[] args) {
        List<Integer> p = primes(100);
        System.out.println("Hello from a Java program on our VM.");
        System.out.println("The " + p.size() + " primes below 100: " + p);
        String s = "Just-in-time compilation for PowerPC";
        System.out.println(new StringBuilder(s).reverse() + " (" + s.length() + " characters, " + s.toUpperCase() + ")");
        double x = 1.0;
        for (int i = 0; i < 5; i++) x = (x + 2.0 / x) / 2.0;
        System.out.println("sqrt(2) by Newton's method: " + x + ", Math.sqrt: " + Math.sqrt(2.0) + ", 0.1 + 0.2 = " + (0.1 + 0.2));
        long f = 1;
        for (int i = 2; i <= 20; i++) f *= i;
        System.out.println("20! = " + f + ", as hex " + Long.toHexString(f));
    }
}
