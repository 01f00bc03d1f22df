/* Attribution fixture: nearly all of its instructions run in hot(), whose address range the test
 * reads from the symbol table (the program is linked at a fixed address). */
#include <stdio.h>
#include <stdlib.h>

__attribute__((noinline)) unsigned long hot(unsigned long n)
{
    unsigned long x = 1;
    for (unsigned long i = 0; i < n; i++)
        x = x * 6364136223846793005UL + 1442695040888963407UL;
    return x;
}

int main(int argc, char **argv)
{
    printf("%lx\n", hot(argc > 1 ? strtoul(argv[1], NULL, 10) : 10));
    return 0;
}
