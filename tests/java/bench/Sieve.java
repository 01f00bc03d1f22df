// Sieve of Eratosthenes, repeated; prints the prime counts and a checksum of the primes.
public class Sieve {
    static int sieve(int n, boolean[] composite) {
        for (int i = 0; i <= n; i++) composite[i] = false;
        int count = 0;
        for (int i = 2; i <= n; i++) {
            if (!composite[i]) {
                count++;
                for (long j = (long) i * i; j <= n; j += i) composite[(int) j] = true;
            }
        }
        return count;
    }

    public static void main(String[] args) {
        int n = 200000;
        boolean[] composite = new boolean[n + 1];
        int count = 0;
        for (int rep = 0; rep < 5; rep++) count = sieve(n, composite);
        long checksum = 0;
        for (int i = 2; i <= n; i++) if (!composite[i]) checksum = checksum * 31 + i;
        System.out.println("primes below " + n + ": " + count + " checksum " + checksum);
        int[] limits = { 10, 100, 1000, 10000, 100000 };
        for (int i = 0; i < limits.length; i++) System.out.println("pi(" + limits[i] + ") = " + sieve(limits[i], composite));
    }
}
