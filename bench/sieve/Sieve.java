// Sieve of Eratosthenes over limits drawn from a small LCG; the sieve runs once per round, so it is
// invoked far past the compile threshold. Prints the rounds and a checksum of the prime counts.
public class Sieve {
    static int next(int x) {
        return (x * 1103515245 + 12345) & 0x7fffffff;
    }

    static int sieve(boolean[] composite, int n) {
        for (int i = 0; i <= n; i++) composite[i] = false;
        int count = 0;
        for (int i = 2; i <= n; i++) {
            if (!composite[i]) {
                count++;
                if (i <= n / i) {
                    for (int j = i * i; j <= n; j += i) composite[j] = true;
                }
            }
        }
        return count;
    }

    public static void main(String[] args) {
        int rounds = Integer.parseInt(args[0]);
        int max = 4096;
        boolean[] composite = new boolean[max + 1];
        int x = 12345;
        long sum = 0;
        for (int r = 0; r < rounds; r++) {
            x = next(x);
            int n = max / 2 + x % (max / 2);
            sum = sum * 31 + sieve(composite, n);
        }
        System.out.println("sieve " + rounds + " checksum " + sum);
    }
}
