/* C twin of Sor.java: the same grid, relaxation order and checksum. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Fills a square grid with pseudo-random values, relaxes its interior in place for a number of
   cycles, and prints the bits of the sum. */
static uint64_t seed = 42;

static double next_double(void)
{
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (double)(seed >> 11) * 0x1.0p-53;
}

/* Row j - 1 entries and the row above are already updated in this cycle, so the sweep order
   affects the result. The border columns are only read. */
static void relax_row(double *row, const double *above, const double *below, int n, double omega_over4,
                      double one_minus_omega)
{
    for (int j = 1; j < n - 1; j++)
        row[j] = omega_over4 * (above[j] + below[j] + row[j - 1] + row[j + 1]) + one_minus_omega * row[j];
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    int n = atoi(argv[1]), cycles = atoi(argv[2]);
    double *g = malloc(sizeof(double) * n * n);
    for (int i = 0; i < n * n; i++)
        g[i] = next_double();
    /* The weights are 0.3125 for the neighbours' sum and -0.25 for the old value. */
    double omega = 1.25, omega_over4 = omega * 0.25, one_minus_omega = 1.0 - omega;
    for (int c = 0; c < cycles; c++)
        for (int i = 1; i < n - 1; i++)
            relax_row(g + i * n, g + (i - 1) * n, g + (i + 1) * n, n, omega_over4, one_minus_omega);
    double sum = 0;
    for (int i = 0; i < n * n; i++)
        sum += g[i];
    uint64_t bits;
    memcpy(&bits, &sum, sizeof bits);
    printf("sor %d %d %llx\n", n, cycles, (unsigned long long)bits);
    return 0;
}
