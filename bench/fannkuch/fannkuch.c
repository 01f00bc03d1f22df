/* C twin of Fannkuch.java: the same permutation order, the same checksum line. */
#include <stdio.h>
#include <stdlib.h>

/* Walks the permutations of 0..n-1 by rotating prefixes, counts the prefix reversals that bring 0
   to the front of each, and folds the counts into an alternating-sign checksum and a maximum. */
static int flips(const int *perm, int *p, int n) {
  for (int i = 0; i < n; i++) p[i] = perm[i];
  int f = 0;
  int k = p[0];
  while (k != 0) {
    for (int i = 0, j = k; i < j; i++, j--) {
      int t = p[i];
      p[i] = p[j];
      p[j] = t;
    }
    f++;
    k = p[0];
  }
  return f;
}

/* Rotates the first r+1 entries left; after r+1 rotations that prefix is back in place, so r moves
   up. For n = 3, 012 gives 102, then 120. */
static int next_perm(int *perm, int *count, int r, int n) {
  while (r != n) {
    int perm0 = perm[0];
    for (int i = 0; i < r; i++) perm[i] = perm[i + 1];
    perm[r] = perm0;
    count[r]--;
    if (count[r] > 0) return r;
    r++;
  }
  return n;
}

int main(int argc, char **argv) {
  if (argc < 2) { fprintf(stderr, "usage: fannkuch <n>\n"); return 2; }
  int n = atoi(argv[1]);
  if (n < 1 || n > 12) { fprintf(stderr, "fannkuch: n must lie in 1..12\n"); return 2; }
  int perm[12], p[12], count[12];
  for (int i = 0; i < n; i++) perm[i] = i;
  int r = n, perm_count = 0, checksum = 0, max_flips = 0;
  for (;;) {
    /* Refills the counters below r, which next_perm has used up. */
    while (r != 1) {
      count[r - 1] = r;
      r--;
    }
    int f = flips(perm, p, n);
    if (f > max_flips) max_flips = f;
    checksum += (perm_count % 2 == 0) ? f : -f;
    r = next_perm(perm, count, r, n);
    if (r == n) break;
    perm_count++;
  }
  printf("fannkuch %d checksum %d maxflips %d\n", n, checksum, max_flips);
  return 0;
}
