/* C twin of the binary-trees kernel (tests/java/bench/BinaryTrees.java): the same trees, built,
 * checked and freed in the same order, the same lines. */
#include <stdio.h>
#include <stdlib.h>

struct node { struct node *left, *right; };

static struct node *make(struct node *left, struct node *right)
{
    struct node *n = malloc(sizeof *n);
    if (!n)
        abort();
    n->left = left;
    n->right = right;
    return n;
}

static struct node *build(int depth)
{
    return depth == 0 ? make(NULL, NULL) : make(build(depth - 1), build(depth - 1));
}

static int check(const struct node *n)
{
    return n->left == NULL ? 1 : 1 + check(n->left) + check(n->right);
}

static void release(struct node *n)
{
    if (n->left) {
        release(n->left);
        release(n->right);
    }
    free(n);
}

int main(int argc, char **argv)
{
    int max_depth = argc > 1 ? atoi(argv[1]) : 12;
    struct node *stretch = build(max_depth + 1);
    printf("stretch tree of depth %d\t check: %d\n", max_depth + 1, check(stretch));
    release(stretch);
    struct node *long_lived = build(max_depth);
    for (int depth = 4; depth <= max_depth; depth += 2) {
        int iterations = 1 << (max_depth - depth + 4);
        int sum = 0;
        for (int i = 0; i < iterations; i++) {
            struct node *t = build(depth);
            sum += check(t);
            release(t);
        }
        printf("%d\t trees of depth %d\t check: %d\n", iterations, depth, sum);
    }
    printf("long lived tree of depth %d\t check: %d\n", max_depth, check(long_lived));
    return 0;
}
