/* C twin of SpectralNorm.java: the same sums in the same order (built with -ffp-contract=off, so no
   multiply-add fuses what Java rounds twice), the same line with raw double bits in hex. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static double a(int i, int j) { return 1.0 / ((i + j) * (i + j + 1) / 2 + i + 1); }

static double row_av(const double *v, int i, int n) {
  double s = 0;
  for (int j = 0; j < n; j++) s += a(i, j) * v[j];
  return s;
}

static double row_atv(const double *v, int i, int n) {
  double s = 0;
  for (int j = 0; j < n; j++) s += a(j, i) * v[j];
  return s;
}

static void mul_atav(const double *v, double *tmp, double *out, int n) {
  for (int i = 0; i < n; i++) tmp[i] = row_av(v, i, n);
  for (int i = 0; i < n; i++) out[i] = row_atv(tmp, i, n);
}

static unsigned long long bits(double d) {
  uint64_t b;
  memcpy(&b, &d, sizeof b);
  return (unsigned long long)b;
}

int main(int argc, char **argv) {
  if (argc < 2) { fprintf(stderr, "usage: spectralnorm <n>\n"); return 2; }
  int n = atoi(argv[1]);
  if (n < 1) { fprintf(stderr, "spectralnorm: n must be positive\n"); return 2; }
  double *u = calloc((size_t)n, sizeof *u), *v = calloc((size_t)n, sizeof *v),
         *tmp = calloc((size_t)n, sizeof *tmp);
  if (!u || !v || !tmp) { fprintf(stderr, "spectralnorm: out of memory\n"); return 1; }
  for (int i = 0; i < n; i++) u[i] = 1.0;
  for (int k = 0; k < 10; k++) {
    mul_atav(u, tmp, v, n);
    mul_atav(v, tmp, u, n);
  }
  double vbv = 0, vv = 0;
  for (int i = 0; i < n; i++) {
    vbv += u[i] * v[i];
    vv += v[i] * v[i];
  }
  printf("spectralnorm %d vBv %llx vv %llx\n", n, bits(vbv), bits(vv));
  free(u);
  free(v);
  free(tmp);
  return 0;
}
