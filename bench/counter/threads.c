/* Counter fixture: two threads that share no lock, each running a loop of the argument's length. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

static long n;

static void *work(void *out)
{
    long s = 0;
    for (long i = 0; i < n; i++)
        s = s * 3 + i;
    *(long *)out = s;
    return NULL;
}

int main(int argc, char **argv)
{
    n = argc > 1 ? atol(argv[1]) : 10;
    pthread_t t[2];
    long r[2];
    for (int i = 0; i < 2; i++)
        if (pthread_create(&t[i], NULL, work, &r[i]) != 0)
            return 1;
    for (int i = 0; i < 2; i++)
        pthread_join(t[i], NULL);
    printf("%ld\n", r[0] ^ r[1]);
    return 0;
}
