/* C twin of Lu.java: the same matrices, pivoting, elimination order and checksum. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Factors pseudo-random matrices in place by LU elimination with partial pivoting and folds each
   result into two checksums. The generator's state runs on from one repetition to the next, so the
   order in which entries are drawn decides every matrix. */
static uint64_t seed = 4711;

static double next_double(void)
{
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    /* The top 53 bits fit a double exactly, so the result lies in [0, 1) without rounding. */
    return (double)(seed >> 11) * 0x1.0p-53;
}

/* Starts at column j + 1 because row[j] keeps the multiplier, an entry of L. */
static void eliminate(double *row, const double *pivot_row, int j, int n)
{
    double f = row[j];
    for (int k = j + 1; k < n; k++)
        row[k] -= f * pivot_row[k];
}

/* The row at or below j whose entry in column j is largest in magnitude (the first of equals). */
static int pivot_row(double **a, int j, int n)
{
    int best = j;
    double max = fabs(a[j][j]);
    for (int i = j + 1; i < n; i++) {
        double v = fabs(a[i][j]);
        if (v > max) {
            best = i;
            max = v;
        }
    }
    return best;
}

static void factor(double **a, int *pivot, int n)
{
    for (int j = 0; j < n; j++) {
        int p = pivot_row(a, j, n);
        pivot[j] = p;
        /* Only row pointers are exchanged; no matrix entries are copied. */
        double *row = a[p];
        a[p] = a[j];
        a[j] = row;
        double recp = 1.0 / row[j];
        /* The multipliers must be scaled before eliminate reads them. */
        for (int k = j + 1; k < n; k++)
            a[k][j] *= recp;
        for (int i = j + 1; i < n; i++)
            eliminate(a[i], row, j, n);
    }
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    int n = atoi(argv[1]), reps = atoi(argv[2]);
    double **a = malloc(sizeof(double *) * n);
    for (int i = 0; i < n; i++)
        a[i] = malloc(sizeof(double) * n);
    int *pivot = malloc(sizeof(int) * n);
    uint64_t bits = 0;
    long long pivots = 0;
    for (int r = 0; r < reps; r++) {
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                a[i][j] = next_double();
        factor(a, pivot, n);
        double det = 1;
        for (int i = 0; i < n; i++)
            det *= a[i][i];
        uint64_t d;
        memcpy(&d, &det, sizeof d);
        /* Unsigned arithmetic wraps modulo 2^64, and the factor 31 makes the order of repetitions
           count. */
        bits = bits * 31 + d;
        for (int i = 0; i < n; i++)
            pivots += pivot[i] * (i + 1);
    }
    printf("lu %d %d %llx %lld\n", n, reps, (unsigned long long)bits, pivots);
    return 0;
}
