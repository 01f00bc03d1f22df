/* Counter fixture: one loop whose trip count is the argument. The counter's test runs it with n and
 * n + 1 iterations; the difference must be the loop body's instructions. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((noinline)) long work(long n)
{
    long s = 0;
    for (long i = 0; i < n; i++)
        s = s * 3 + i;
    return s;
}

volatile long sink;

int main(int argc, char **argv)
{
    /* The result is stored, not printed: printing it would run a number of instructions that
     * depends on its digits. */
    sink = work(argc > 1 ? atol(argv[1]) : 10);
    puts("done");
    return 0;
}
