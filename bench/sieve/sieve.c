/* C twin of Sieve.java: the same limits from the same LCG, the same checksum line. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* Counts the primes up to pseudo-random limits with a sieve of Eratosthenes and folds the counts
   into a checksum, reusing one buffer that sieve clears up to n. */
static uint32_t next(uint32_t x) { return (x * 1103515245u + 12345u) & 0x7fffffffu; }

static int sieve(unsigned char *composite, int n) {
  for (int i = 0; i <= n; i++) composite[i] = 0;
  int count = 0;
  for (int i = 2; i <= n; i++) {
    if (!composite[i]) {
      count++;
      /* Tests i * i <= n without overflow: for n = 100, 10 passes and 11 fails. */
      if (i <= n / i)
        for (int j = i * i; j <= n; j += i) composite[j] = 1;
    }
  }
  return count;
}

int main(int argc, char **argv) {
  if (argc < 2) { fprintf(stderr, "usage: sieve <rounds>\n"); return 2; }
  int rounds = atoi(argv[1]);
  enum { max = 4096 };
  static unsigned char composite[max + 1];
  uint32_t x = 12345;
  uint64_t sum = 0;
  for (int r = 0; r < rounds; r++) {
    x = next(x);
    /* Lies in 2048..4095, within the buffer. */
    int n = max / 2 + (int)(x % (max / 2));
    sum = sum * 31 + (uint64_t)(int64_t)sieve(composite, n);
  }
  printf("sieve %d checksum %lld\n", rounds, (long long)(int64_t)sum);
  return 0;
}
