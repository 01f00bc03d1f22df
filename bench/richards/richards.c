/* C twin of Richards.java: the same tasks, packets and scheduling; each task kind's step is called
 * through a function pointer, as the Java program's is a virtual call. */
#include <stdio.h>
#include <stdlib.h>

/* Simulates a small priority scheduler in which six tasks pass packets to one another, and checks
   the number of packets queued and holds made. run_once builds the tasks, then loops: each step
   function returns the control block to try next, and blocks that are held or suspended are
   skipped along the list. Work packets travel between the worker and the handlers, device packets
   between a handler and its device, and the idle task releases the devices. */
enum { ID_IDLE, ID_WORKER, ID_HANDLER_A, ID_HANDLER_B, ID_DEVICE_A, ID_DEVICE_B, TASKS };
enum { KIND_DEVICE = 0, KIND_WORK = 1, DATA_SIZE = 4, IDLE_COUNT = 1000 };
/* The states are bits: SUSPENDED | RUNNABLE is 3, a task that waits and has a packet to take. */
enum { RUNNING = 0, RUNNABLE = 1, SUSPENDED = 2, HELD = 4, SUSPENDED_RUNNABLE = 3 };

struct packet {
    struct packet *link;
    int id, kind, a1;
    int a2[DATA_SIZE];
};

struct scheduler;
struct tcb;

struct task {
    struct tcb *(*run)(struct task *, struct packet *);
    struct scheduler *s;
    int v1, count;                  /* idle: v1, count; worker: destination, count */
    struct packet *p1, *p2;         /* device: pending; handler: work, devices */
};

struct tcb {
    struct tcb *link;
    int id, priority;
    struct packet *queue;
    int state;
    struct task *task;
};

struct scheduler {
    struct tcb *blocks[TASKS];
    struct tcb *list, *current;
    int current_id, queue_count, hold_count;
};

static void *alloc(size_t n)
{
    void *p = calloc(1, n);
    if (!p)
        abort();
    return p;
}

/* Appends at the tail, so packets are taken in order of arrival. The caller must store the
   returned head, which changes when the queue was empty. */
static struct packet *add_to(struct packet *p, struct packet *queue)
{
    p->link = NULL;
    if (!queue)
        return p;
    struct packet *q = queue;
    while (q->link)
        q = q->link;
    q->link = p;
    return queue;
}

/* Returns the block to run next: the receiver only if its queue was empty and its priority is
   strictly higher, otherwise the current one. */
static struct tcb *check_priority_add(struct tcb *t, struct tcb *current, struct packet *p)
{
    if (!t->queue) {
        t->queue = p;
        t->state |= RUNNABLE;
        if (t->priority > current->priority)
            return t;
    } else {
        t->queue = add_to(p, t->queue);
    }
    return current;
}

static struct tcb *release(struct scheduler *s, int id)
{
    struct tcb *t = s->blocks[id];
    t->state &= ~HELD;
    return t->priority > s->current->priority ? t : s->current;
}

/* A held task cannot go on, so control passes to the next block in the list. */
static struct tcb *hold_current(struct scheduler *s)
{
    s->hold_count++;
    s->current->state |= HELD;
    return s->current->link;
}

/* Returns the same block: if it was RUNNABLE its state is now 3 and it takes its next packet at
   once, otherwise the main loop skips it. */
static struct tcb *suspend_current(struct scheduler *s)
{
    s->current->state |= SUSPENDED;
    return s->current;
}

static struct tcb *queue(struct scheduler *s, struct packet *p)
{
    struct tcb *t = s->blocks[p->id];
    s->queue_count++;
    p->link = NULL;
    /* The destination is replaced by the sender, so a receiver that queues the packet unchanged
       sends it back. */
    p->id = s->current_id;
    return check_priority_add(t, s->current, p);
}

/* Uses v1 as a shift register whose low bit picks the device to release: 1 gives 0xd008 and device
   B, then 0x6804 and device A. The run that brings count to 0 holds the task instead. */
static struct tcb *idle_run(struct task *k, struct packet *p)
{
    (void)p;
    if (--k->count == 0)
        return hold_current(k->s);
    if ((k->v1 & 1) == 0) {
        k->v1 >>= 1;
        return release(k->s, ID_DEVICE_A);
    }
    k->v1 = (k->v1 >> 1) ^ 0xd008;
    return release(k->s, ID_DEVICE_B);
}

/* A packet is kept in p1 while the device holds itself; once released, it runs without a packet
   and sends the kept one back. */
static struct tcb *device_run(struct task *k, struct packet *p)
{
    if (!p) {
        if (!k->p1)
            return suspend_current(k->s);
        struct packet *v = k->p1;
        k->p1 = NULL;
        return queue(k->s, v);
    }
    k->p1 = p;
    return hold_current(k->s);
}

static struct tcb *worker_run(struct task *k, struct packet *p)
{
    if (!p)
        return suspend_current(k->s);
    /* Alternates the handlers; v1 starts at handler A, so the first packet goes to B. */
    k->v1 = k->v1 == ID_HANDLER_A ? ID_HANDLER_B : ID_HANDLER_A;
    p->id = k->v1;
    p->a1 = 0;
    for (int i = 0; i < DATA_SIZE; i++) {
        /* The values cycle through 1..26: the first packet carries 1 to 4, the seventh 25, 26, 1,
           2. */
        if (++k->count > 26)
            k->count = 1;
        p->a2[i] = k->count;
    }
    return queue(k->s, p);
}

/* Each call sends at most one packet. a1 of the first work packet is the index of its next value;
   each value leaves in a device packet, and at a1 = 4 the work packet returns to the worker. */
static struct tcb *handler_run(struct task *k, struct packet *p)
{
    if (p) {
        if (p->kind == KIND_WORK)
            k->p1 = add_to(p, k->p1);
        else
            k->p2 = add_to(p, k->p2);
    }
    if (k->p1) {
        int n = k->p1->a1;
        if (n < DATA_SIZE) {
            if (k->p2) {
                struct packet *d = k->p2;
                /* The link must be read before queue clears it. */
                k->p2 = d->link;
                d->a1 = k->p1->a2[n];
                k->p1->a1 = n + 1;
                return queue(k->s, d);
            }
        } else {
            struct packet *w = k->p1;
            k->p1 = w->link;
            return queue(k->s, w);
        }
    }
    return suspend_current(k->s);
}

static struct task *task(struct scheduler *s, struct tcb *(*run)(struct task *, struct packet *), int v1, int count)
{
    struct task *k = alloc(sizeof *k);
    k->run = run;
    k->s = s;
    k->v1 = v1;
    k->count = count;
    return k;
}

static void add_task(struct scheduler *s, int id, int priority, struct packet *q, struct task *k)
{
    struct tcb *t = alloc(sizeof *t);
    t->link = s->list;
    t->id = id;
    t->priority = priority;
    t->queue = q;
    t->task = k;
    t->state = q ? SUSPENDED_RUNNABLE : SUSPENDED;
    /* Lets run_once adjust the state of the task just added. */
    s->current = t;
    s->list = t;
    s->blocks[id] = t;
}

static struct packet *packets(int count, int id, int kind)
{
    struct packet *q = NULL;
    for (int i = 0; i < count; i++) {
        struct packet *p = alloc(sizeof *p);
        p->link = q;
        p->id = id;
        p->kind = kind;
        q = p;
    }
    return q;
}

/* Compares the whole state with SUSPENDED, so a suspended task with a packet (3) may run. */
static int held_or_suspended(const struct tcb *t) { return (t->state & HELD) != 0 || t->state == SUSPENDED; }

static struct tcb *tcb_run(struct tcb *t)
{
    struct packet *p = NULL;
    /* A packet is taken only in this state; a task that is merely RUNNABLE continues without one. */
    if (t->state == SUSPENDED_RUNNABLE) {
        p = t->queue;
        t->queue = p->link;
        t->state = t->queue ? RUNNABLE : RUNNING;
    }
    return t->task->run(t->task, p);
}

static void run_once(struct scheduler *s)
{
    add_task(s, ID_IDLE, 0, NULL, task(s, idle_run, 1, IDLE_COUNT));
    /* The idle task has no packet, so it would otherwise stay suspended and release no device. */
    s->current->state = RUNNING;
    add_task(s, ID_WORKER, 1000, packets(2, ID_WORKER, KIND_WORK), task(s, worker_run, ID_HANDLER_A, 0));
    add_task(s, ID_HANDLER_A, 2000, packets(3, ID_DEVICE_A, KIND_DEVICE), task(s, handler_run, 0, 0));
    add_task(s, ID_HANDLER_B, 3000, packets(3, ID_DEVICE_B, KIND_DEVICE), task(s, handler_run, 0, 0));
    add_task(s, ID_DEVICE_A, 4000, NULL, task(s, device_run, 0, 0));
    add_task(s, ID_DEVICE_B, 5000, NULL, task(s, device_run, 0, 0));
    s->current = s->list;
    /* Ends when a walk runs off the list, the last block visited being held or suspended. */
    while (s->current) {
        if (held_or_suspended(s->current)) {
            s->current = s->current->link;
        } else {
            s->current_id = s->current->id;
            s->current = tcb_run(s->current);
        }
    }
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    int runs = atoi(argv[1]);
    long long queued = 0, held = 0;
    int wrong = 0;
    for (int r = 0; r < runs; r++) {
        /* Each run's few dozen objects are left to the process's end, as the Java program leaves
         * them to its collector. */
        struct scheduler *s = alloc(sizeof *s);
        run_once(s);
        queued += s->queue_count;
        held += s->hold_count;
        if (s->queue_count != 2322 || s->hold_count != 928)
            wrong++;
    }
    printf("richards %d queued %lld held %lld wrong %d\n", runs, queued, held, wrong);
    return 0;
}
