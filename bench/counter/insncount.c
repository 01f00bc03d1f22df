/* A qemu TCG plugin that counts executed guest instructions, per translation block and in total.
 *
 *   qemu-ppc64 -plugin build/bench/insncount.so,out=<file> <program>...
 *
 * At exit it writes "total <n>" and then one line "<block start address in hex> <instructions>" per
 * block start address that ran. Each block's executions are counted with an atomic add, so guest
 * threads running at once on their own vCPUs lose no counts. A block's instructions are counted
 * whole for every execution: a block left in the middle (a trap taken inside it) counts the rest
 * too, which happens only on exceptional paths.
 *
 * Debian's qemu 7.2 ships no plugin header, so the few entries of its plugin API (version 1) used
 * here are declared below as qemu defines them.
 */
#include <inttypes.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
typedef struct qemu_info_t qemu_info_t;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb *tb, qemu_plugin_vcpu_udata_cb_t cb,
                                          enum qemu_plugin_cb_flags flags, void *userdata);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb *tb);

#define EXPORT __attribute__((visibility("default")))
EXPORT int qemu_plugin_version = 1;

/* One record per (start address, length): a block translated again (after its code was rewritten,
 * or flushed) finds its record and goes on counting there. */
struct block {
    uint64_t vaddr;
    uint64_t insns;
    uint64_t execs; /* atomically incremented */
    struct block *next;
};

#define BUCKETS 65536
static struct block *table[BUCKETS];
static pthread_mutex_t table_lock = PTHREAD_MUTEX_INITIALIZER;
static char *out_path;

static struct block *block_for(uint64_t vaddr, uint64_t insns)
{
    unsigned h = (unsigned)((vaddr >> 2) ^ (vaddr >> 18)) % BUCKETS;
    pthread_mutex_lock(&table_lock);
    struct block *b = table[h];
    while (b && !(b->vaddr == vaddr && b->insns == insns))
        b = b->next;
    if (!b) {
        b = calloc(1, sizeof *b);
        if (!b) {
            fputs("insncount: out of memory\n", stderr);
            abort();
        }
        b->vaddr = vaddr;
        b->insns = insns;
        b->next = table[h];
        table[h] = b;
    }
    pthread_mutex_unlock(&table_lock);
    return b;
}

static void on_exec(unsigned int vcpu_index, void *userdata)
{
    (void)vcpu_index;
    __atomic_fetch_add(&((struct block *)userdata)->execs, 1, __ATOMIC_RELAXED);
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    struct block *b = block_for(qemu_plugin_tb_vaddr(tb), qemu_plugin_tb_n_insns(tb));
    qemu_plugin_register_vcpu_tb_exec_cb(tb, on_exec, QEMU_PLUGIN_CB_NO_REGS, b);
}

static int by_address(const void *a, const void *b)
{
    uint64_t x = (*(struct block *const *)a)->vaddr, y = (*(struct block *const *)b)->vaddr;
    return x < y ? -1 : x > y;
}

static void on_exit_write(qemu_plugin_id_t id, void *userdata)
{
    (void)id;
    (void)userdata;
    size_t n = 0;
    for (unsigned h = 0; h < BUCKETS; h++)
        for (struct block *b = table[h]; b; b = b->next)
            n++;
    struct block **all = malloc((n ? n : 1) * sizeof *all);
    if (!all)
        return;
    n = 0;
    uint64_t total = 0;
    for (unsigned h = 0; h < BUCKETS; h++)
        for (struct block *b = table[h]; b; b = b->next) {
            uint64_t e = __atomic_load_n(&b->execs, __ATOMIC_RELAXED);
            if (e) {
                all[n++] = b;
                total += e * b->insns;
            }
        }
    qsort(all, n, sizeof *all, by_address);
    FILE *f = fopen(out_path, "w");
    if (!f) {
        fprintf(stderr, "insncount: cannot write %s\n", out_path);
        free(all);
        return;
    }
    fprintf(f, "total %" PRIu64 "\n", total);
    /* Blocks of one start address but different lengths merge into one line. */
    for (size_t i = 0; i < n;) {
        uint64_t addr = all[i]->vaddr, sum = 0;
        for (; i < n && all[i]->vaddr == addr; i++)
            sum += all[i]->execs * all[i]->insns;
        fprintf(f, "%" PRIx64 " %" PRIu64 "\n", addr, sum);
    }
    fclose(f);
    free(all);
}

EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv)
{
    (void)info;
    for (int i = 0; i < argc; i++)
        if (strncmp(argv[i], "out=", 4) == 0)
            out_path = strdup(argv[i] + 4);
    if (!out_path || !*out_path) {
        fputs("insncount: give the output file as out=<file>\n", stderr);
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_atexit_cb(id, on_exit_write, NULL);
    return 0;
}
