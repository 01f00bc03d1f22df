// Threads on pthreads: creation with mmap'd stacks, the ee and its system-thread part, the thread
// list, attach/detach hooks, interrupts and sleeping, and suspension with context capture.
#include "vm/thread.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vm/heap.h"
#include "vm/sys_monitor.h"

// ---------------------------------------------------------------------------------------------
// Process-wide state. Plain zero-initialised storage only: threads may still run while exit()
// runs static destructors, so nothing here has one.

namespace {

alignas(16) unsigned char g_queue_lock_storage[SYS_MONITOR_SIZE];
VmThread *g_threads;  // thread list, under the queue lock

// Thread ids in use (bit tid), under the queue lock; tid 0 and 0xffff are never handed out.
uint64_t g_tid_bits[0x10000 / 64];
int g_tid_cursor = 1;

// Threads that have ended and whose stacks wait to be unmapped once their pthread is joined.
pthread_mutex_t g_zombie_mutex = PTHREAD_MUTEX_INITIALIZER;
VmThread *g_zombies;

pthread_once_t g_init_once = PTHREAD_ONCE_INIT;

thread_local VmThread *tls_thread __attribute__((tls_model("initial-exec")));

int load_state(VmThread *t) { return __atomic_load_n(&t->state, __ATOMIC_ACQUIRE); }
void store_state(VmThread *t, int s) { __atomic_store_n(&t->state, s, __ATOMIC_RELEASE); }

// The sys part of the calling thread (for taking the queue lock), or 0 on an unknown thread.
void *current_sys() { return tls_thread ? ee_sys(tls_thread->ee) : nullptr; }

void queue_lock() { vm_sysmon_enter(current_sys(), vm_queue_lock); }
void queue_unlock() { vm_sysmon_exit(current_sys(), vm_queue_lock); }

// ---------------------------------------------------------------------------------------------
// Suspension: SIGUSR2 makes the target save its registers into its system-thread part and park
// until resumed.

void suspend_handler(int, siginfo_t *, void *ucv) {
  int saved_errno = errno;
  VmThread *t = tls_thread;
  if (t && __atomic_load_n(&t->suspend_state, __ATOMIC_ACQUIRE) == SUSPEND_REQUESTED) {
    ucontext_t *uc = static_cast<ucontext_t *>(ucv);
    const unsigned long *regs = uc->uc_mcontext.regs
                                    ? reinterpret_cast<const unsigned long *>(uc->uc_mcontext.regs)
                                    : uc->uc_mcontext.gp_regs;
    SysThread *s = ee_sys_thread(t->ee);
    for (int n = 0; n < 32; n++) s->gpr[n] = regs[n];
    s->nip = regs[PT_NIP];
    s->lr = regs[PT_LNK];
    s->ctr = regs[PT_CTR];
    s->cr = regs[PT_CCR];
    s->xer = regs[PT_XER];
    __atomic_store_n(&t->suspend_state, SUSPEND_STOPPED, __ATOMIC_RELEASE);
    sem_post(&t->stopped_sem);
    while (sem_wait(&t->resume_sem) != 0 && errno == EINTR) {
    }
  }
  errno = saved_errno;
}

void init_once() {
  vm_sysmon_init(vm_queue_lock, "thread queue lock");
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = suspend_handler;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR2, &sa, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Thread ids.

int alloc_tid_locked() {
  for (int i = 0; i < 0xfffe; i++) {
    int tid = g_tid_cursor;
    g_tid_cursor = tid >= 0xfffe ? 1 : tid + 1;
    uint64_t bit = 1ull << (tid & 63);
    if (!(g_tid_bits[tid >> 6] & bit)) {
      g_tid_bits[tid >> 6] |= bit;
      return tid;
    }
  }
  return 0;
}

void free_tid_locked(int tid) { g_tid_bits[tid >> 6] &= ~(1ull << (tid & 63)); }

// ---------------------------------------------------------------------------------------------
// Stacks.

// Maps the native stack: THREAD_NATIVE_STACK_SIZE usable bytes above a PROT_NONE guard page.
// Returns the lowest usable address, or 0.
uint8_t *map_stack(VmThread *t) {
  size_t total = THREAD_NATIVE_STACK_SIZE + THREAD_GUARD_SIZE;
  void *p = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  uint8_t *base = static_cast<uint8_t *>(p);
  if (mprotect(base, THREAD_GUARD_SIZE, PROT_NONE) != 0) {
    munmap(base, total);
    return nullptr;
  }
  t->stack_map = base;
  t->stack_map_size = total;
  return base + THREAD_GUARD_SIZE;
}

void unmap_stack(VmThread *t) {
  if (t->stack_map) munmap(t->stack_map, t->stack_map_size);
  t->stack_map = nullptr;
}

// Joins the pthreads of ended threads and unmaps their stacks.
void reap_zombies() {
  pthread_mutex_lock(&g_zombie_mutex);
  VmThread *z = g_zombies;
  g_zombies = nullptr;
  pthread_mutex_unlock(&g_zombie_mutex);
  while (z) {
    VmThread *next = z->zombie_next;
    pthread_join(z->pthread, nullptr);
    unmap_stack(z);
    z = next;
  }
}

// ---------------------------------------------------------------------------------------------
// Creation and the life of a thread.

enum ThreadKind { KIND_JAVA, KIND_SYSTEM, KIND_MAIN };

// What a new thread is and runs.
struct NewThread {
  ThreadKind kind;
  void *object;                       // KIND_JAVA: the java/lang/Thread
  bool daemon;
  const char *name;
  int (*main_fn)(ExecEnv *, void *);  // KIND_MAIN
  void *main_arg;
  void (*entry)(void *);              // KIND_SYSTEM
  void *entry_arg;
};

void *thread_main(void *arg);

void unlink_locked(VmThread *t) {
  if (t->prev)
    t->prev->next = t->next;
  else
    g_threads = t->next;
  if (t->next) t->next->prev = t->prev;
  t->next = t->prev = nullptr;
}

// Creates and starts a thread. For KIND_JAVA creation is refused (0, *already_started set) when
// the Thread object is already running.
VmThread *create_thread(const NewThread &req, bool *already_started) {
  pthread_once(&g_init_once, init_once);
  reap_zombies();
  if (already_started) *already_started = false;

  VmThread *t = static_cast<VmThread *>(std::calloc(1, sizeof(VmThread)));
  ExecEnv *ee = static_cast<ExecEnv *>(std::aligned_alloc(16, EE_SIZE));
  uint8_t *stack = t && ee ? map_stack(t) : nullptr;
  if (!stack) {
    std::free(t);
    std::free(ee);
    return nullptr;
  }
  std::memset(ee, 0, EE_SIZE);
  t->ee = ee;
  t->daemon = req.daemon;
  t->system = req.kind == KIND_SYSTEM;
  t->is_main = req.kind == KIND_MAIN;
  t->thread_object = req.object;
  t->main_fn = req.main_fn;
  t->main_arg = req.main_arg;
  t->entry = req.entry;
  t->entry_arg = req.entry_arg;
  std::snprintf(t->name, sizeof t->name, "%s", req.name ? req.name : "");
  pthread_mutex_init(&t->park_mutex, nullptr);
  pthread_cond_init(&t->park_cond, nullptr);
  sem_init(&t->stopped_sem, 0, 0);
  sem_init(&t->resume_sem, 0, 0);
  SysThread *s = ee_sys_thread(ee);
  s->magic = SYS_THREAD_MAGIC;
  s->stack_base = stack;
  s->stack_low = stack + THREAD_STACK_RESERVE;
  s->stack_high = stack + THREAD_NATIVE_STACK_SIZE;
  s->thread = t;
  ee->current_thread = req.object;

  // A thread id, and a place in the list (as starting) before the thread runs, so that it is
  // alive, can be interrupted and is waited for from the moment start returns.
  queue_lock();
  bool refused = false;
  if (req.kind == KIND_JAVA) {
    for (VmThread *o = g_threads; o; o = o->next)
      if (__atomic_load_n(&o->ee->current_thread, __ATOMIC_RELAXED) == req.object) refused = true;
  }
  int tid = refused ? 0 : alloc_tid_locked();
  if (tid) {
    t->tid = tid;
    ee->lock_id = static_cast<uint32_t>(tid) << 16;
    t->state = THREAD_STARTING;
    t->next = g_threads;
    if (g_threads) g_threads->prev = t;
    g_threads = t;
  }
  queue_unlock();
  if (!tid) {
    if (refused && already_started) *already_started = true;
    unmap_stack(t);
    std::free(t);
    std::free(ee);
    return nullptr;
  }

  // The Java side: JNI table, dummy tables, VM block, Java stack and root frame.
  bool ok = vm_ee_init(ee);
  if (ok) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, THREAD_NATIVE_STACK_SIZE);
    ok = pthread_create(&t->pthread, &attr, thread_main, t) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) vm_ee_release(ee);
  }
  if (!ok) {
    queue_lock();
    unlink_locked(t);
    free_tid_locked(t->tid);
    queue_unlock();
    unmap_stack(t);
    std::free(t);
    std::free(ee);
    return nullptr;
  }
  return t;
}

void *thread_main(void *arg) {
  VmThread *t = static_cast<VmThread *>(arg);
  ExecEnv *ee = t->ee;
  tls_thread = t;
  // The suspension signal and compiled code's traps must reach every Java thread.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR2);
  sigaddset(&set, SIGTRAP);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);

  queue_lock();
  store_state(t, THREAD_RUNNING);
  int (*attach)(ExecEnv *) = vm_thread_attach_hook;
  queue_unlock();
  if (attach) attach(ee);

  if (t->main_fn) {
    t->main_result = t->main_fn(ee, t->main_arg);
  } else if (t->entry) {
    t->entry(t->entry_arg);
  } else if (t->thread_object) {
    // Thread.threadMain runs run(), reports an uncaught exception, marks the Thread terminated
    // and notifies its joiners; anything it lets escape is reported here.
    vm_call_virtual(ee, t->thread_object, "threadMain", "()V", nullptr, 0);
    if (vm_exception_pending(ee)) {
      void *exc = vm_take_exception(ee);
      if (exc) vm_print_uncaught(ee, exc);
    }
  }
  store_state(t, THREAD_ENDED);

  int (*detach)(ExecEnv *) = vm_thread_detach_hook;
  if (detach) detach(ee);
  vm_heap_thread_end(ee);  // its cache's blocks stay known once the thread is no longer listed

  queue_lock();
  unlink_locked(t);
  free_tid_locked(t->tid);
  vm_sysmon_notify_all(ee_sys(ee), vm_queue_lock);
  queue_unlock();
  // No longer listed, so nothing walks the Java stack any more.
  vm_ee_release(ee);

  if (!t->is_main) {  // the main thread is joined by vm_run_main_thread
    pthread_mutex_lock(&g_zombie_mutex);
    t->zombie_next = g_zombies;
    g_zombies = t;
    pthread_mutex_unlock(&g_zombie_mutex);
  }
  tls_thread = nullptr;
  return nullptr;
}

// Fields of java/lang/Thread, looked up on that class itself (a subclass inherits them at the same
// offsets). 0 when the library's Thread has no such instance field.
FieldBlock *thread_field(void *obj, const char *name, const char *sig) {
  ClassBlock *cb = vm_class_Thread ? vm_class_Thread : vm_class_of(obj);
  FieldBlock *fb = cb ? vm_find_field(cb, name, sig) : nullptr;
  return fb && !(fb->access & ACC_STATIC) ? fb : nullptr;
}

void *field_address(void *obj, FieldBlock *fb) {
  return static_cast<char *>(obj) + OBJ_FIELDS_OFFSET + static_cast<uint32_t>(fb->offset);
}

bool read_boolean_field(void *obj, const char *name) {
  FieldBlock *fb = thread_field(obj, name, "Z");
  return fb && *static_cast<int32_t *>(field_address(obj, fb)) != 0;
}

// Thread.threadMain marks the Thread terminated (state 2) before it wakes the joiners, while the
// native thread stays listed until it leaves threadMain: such a thread has no stack to show.
bool java_thread_terminated(void *obj) {
  FieldBlock *fb = thread_field(obj, "state", "I");
  return fb && __atomic_load_n(static_cast<int32_t *>(field_address(obj, fb)), __ATOMIC_ACQUIRE) == 2;
}

void read_name_field(void *obj, char *buf, int size) {
  buf[0] = 0;
  FieldBlock *fb = thread_field(obj, "name", "Ljava/lang/String;");
  void *str = fb ? *static_cast<void **>(field_address(obj, fb)) : nullptr;
  if (str) vm_string_utf(str, buf, size);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void *vm_queue_lock = g_queue_lock_storage;
int (*vm_thread_attach_hook)(ExecEnv *ee);
int (*vm_thread_detach_hook)(ExecEnv *ee);

ExecEnv *vm_current_ee() { return tls_thread ? tls_thread->ee : nullptr; }

VmThread *vm_current_thread() { return tls_thread; }

int vm_run_main_thread(int (*fn)(ExecEnv *ee, void *arg), void *arg) {
  NewThread req{};
  req.kind = KIND_MAIN;
  req.name = "main";
  req.main_fn = fn;
  req.main_arg = arg;
  VmThread *t = create_thread(req, nullptr);
  if (!t) {
    std::fprintf(stderr, "vamovm: cannot create the main thread\n");
    return 1;
  }
  pthread_join(t->pthread, nullptr);
  unmap_stack(t);
  return t->main_result;
}

bool vm_thread_start(ExecEnv *ee, void *thread) {
  NewThread req{};
  req.kind = KIND_JAVA;
  req.object = thread;
  req.daemon = read_boolean_field(thread, "daemon");
  char name[32];
  read_name_field(thread, name, sizeof name);
  req.name = name;
  bool already_started;
  if (create_thread(req, &already_started)) return true;
  if (already_started)
    vm_throw(ee, "java/lang/IllegalThreadStateException", nullptr);
  else
    vm_throw(ee, "java/lang/OutOfMemoryError",
             "unable to create native thread: possibly out of memory or process/resource limits "
             "reached");
  return false;
}

ExecEnv *vm_system_thread_create(const char *name, void (*entry)(void *), void *arg) {
  NewThread req{};
  req.kind = KIND_SYSTEM;
  req.daemon = true;
  req.name = name;
  req.entry = entry;
  req.entry_arg = arg;
  VmThread *t = create_thread(req, nullptr);
  return t ? t->ee : nullptr;
}

int vm_for_each_thread(int (*fn)(void *sys, void *arg), void *arg) {
  for (VmThread *t = g_threads; t; t = t->next) {
    if (load_state(t) == THREAD_STARTING) continue;  // not attached yet
    if (int r = fn(ee_sys(t->ee), arg)) return r;
  }
  return 0;
}

VmThread *vm_thread_list() { return g_threads; }

int vm_thread_count() {
  queue_lock();
  int n = 0;
  for (VmThread *t = g_threads; t; t = t->next) n++;
  queue_unlock();
  return n;
}

// Accepts an ee or its system-thread part (recognised by the magic word).
static SysThread *sys_of(void *p) {
  if (*static_cast<uint64_t *>(p) == SYS_THREAD_MAGIC) return static_cast<SysThread *>(p);
  return ee_sys_thread(static_cast<ExecEnv *>(p));
}

void *vm_thread_stack_low(ExecEnv *ee) { return sys_of(ee)->stack_low; }

void *vm_thread_stack_high(ExecEnv *ee) { return sys_of(ee)->stack_high; }

void vm_wait_for_non_daemon_threads(ExecEnv *ee) {
  VmThread *self = ee ? ee_thread(ee) : nullptr;
  queue_lock();
  for (;;) {
    bool others = false;
    for (VmThread *t = g_threads; t; t = t->next)
      if (!t->daemon && t != self) others = true;
    if (!others) break;
    vm_sysmon_wait(current_sys(), vm_queue_lock, -1);
  }
  queue_unlock();
}

VmThread *vm_thread_of_object(ExecEnv *, void *obj) {
  if (!obj) return nullptr;
  queue_lock();
  VmThread *found = nullptr;
  // ee+0x110 rather than thread_object: the main thread's Thread object is made on that thread.
  for (VmThread *t = g_threads; t; t = t->next)
    if (__atomic_load_n(&t->ee->current_thread, __ATOMIC_RELAXED) == obj) found = t;
  queue_unlock();
  return found;
}

bool vm_thread_alive(VmThread *t) { return t && load_state(t) != THREAD_ENDED; }

// ---------------------------------------------------------------------------------------------
// Interrupts and sleeping.

void vm_thread_block_begin(VmThread *t, pthread_mutex_t *mutex, pthread_cond_t *cond) {
  __atomic_store_n(&t->wait_cond, cond, __ATOMIC_RELAXED);
  __atomic_store_n(&t->wait_mutex, mutex, __ATOMIC_SEQ_CST);
}

void vm_thread_block_end(VmThread *t) {
  __atomic_store_n(&t->wait_mutex, static_cast<pthread_mutex_t *>(nullptr), __ATOMIC_SEQ_CST);
  __atomic_store_n(&t->wait_cond, static_cast<pthread_cond_t *>(nullptr), __ATOMIC_RELAXED);
}

// The interrupter stores the status and then reads the blocking mutex; the blocking thread stores
// the mutex and then reads the status (both sequentially consistent). So either the blocking
// thread sees the status before it sleeps, or the interrupter sees the mutex and, holding it,
// signals the condition the thread sleeps on.
void vm_thread_interrupt(VmThread *t) {
  __atomic_store_n(&t->interrupted, 1, __ATOMIC_SEQ_CST);
  pthread_mutex_t *mutex = __atomic_load_n(&t->wait_mutex, __ATOMIC_SEQ_CST);
  if (!mutex) return;
  pthread_mutex_lock(mutex);  // monitors and park mutexes are never freed
  if (__atomic_load_n(&t->wait_mutex, __ATOMIC_SEQ_CST) == mutex) {
    if (pthread_cond_t *cond = __atomic_load_n(&t->wait_cond, __ATOMIC_RELAXED))
      pthread_cond_broadcast(cond);
  }
  pthread_mutex_unlock(mutex);
}

bool vm_thread_interrupted(VmThread *t, bool clear) {
  if (clear) return __atomic_exchange_n(&t->interrupted, 0, __ATOMIC_SEQ_CST) != 0;
  return __atomic_load_n(&t->interrupted, __ATOMIC_SEQ_CST) != 0;
}

bool vm_thread_sleep(ExecEnv *ee, int64_t millis) {
  VmThread *t = ee_thread(ee);
  if (vm_thread_interrupted(t, true)) {
    vm_throw(ee, "java/lang/InterruptedException", "sleep interrupted");
    return false;
  }
  if (millis <= 0) {
    sched_yield();
    return true;
  }
  struct timespec deadline = vm_deadline_after_millis(millis);
  pthread_mutex_lock(&t->park_mutex);
  vm_thread_block_begin(t, &t->park_mutex, &t->park_cond);
  while (!__atomic_load_n(&t->interrupted, __ATOMIC_SEQ_CST)) {
    if (pthread_cond_clockwait(&t->park_cond, &t->park_mutex, CLOCK_MONOTONIC, &deadline) ==
        ETIMEDOUT)
      break;
  }
  vm_thread_block_end(t);
  pthread_mutex_unlock(&t->park_mutex);
  if (vm_thread_interrupted(t, true)) {
    vm_throw(ee, "java/lang/InterruptedException", "sleep interrupted");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Suspension.

bool vm_thread_suspend(ExecEnv *target) {
  VmThread *t = ee_thread(target);
  if (!t || t == tls_thread || load_state(t) == THREAD_STARTING) return false;
  int expected = SUSPEND_NONE;
  if (!__atomic_compare_exchange_n(&t->suspend_state, &expected, SUSPEND_REQUESTED, false,
                                   __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return false;
  if (pthread_kill(t->pthread, SIGUSR2) != 0) {
    __atomic_store_n(&t->suspend_state, SUSPEND_NONE, __ATOMIC_RELEASE);
    return false;
  }
  while (sem_wait(&t->stopped_sem) != 0 && errno == EINTR) {
  }
  return true;
}

void vm_thread_resume(ExecEnv *target) {
  VmThread *t = ee_thread(target);
  int expected = SUSPEND_STOPPED;
  if (!__atomic_compare_exchange_n(&t->suspend_state, &expected, SUSPEND_NONE, false,
                                   __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return;
  sem_post(&t->resume_sem);
}

void *vm_thread_context(void *ee_or_sys) {
  SysThread *s = sys_of(ee_or_sys);
  VmThread *t = s->thread;
  if (!t || __atomic_load_n(&t->suspend_state, __ATOMIC_ACQUIRE) != SUSPEND_STOPPED) return nullptr;
  return s;
}

// ---------------------------------------------------------------------------------------------
// Walks of other threads.

int vm_walk_stopped_thread(void *thread_obj, bool (*walk)(ExecEnv *target, void *context, void *arg), void *arg) {
  if (!thread_obj) return -1;
  queue_lock();
  VmThread *t = g_threads;
  while (t && !(__atomic_load_n(&t->ee->current_thread, __ATOMIC_RELAXED) == thread_obj &&
                load_state(t) == THREAD_RUNNING))
    t = t->next;
  if (!t || t == tls_thread || java_thread_terminated(thread_obj)) {
    queue_unlock();
    return -1;
  }
  int result = 0;
  if (vm_thread_suspend(t->ee)) {
    result = walk(t->ee, vm_thread_context(t->ee), arg) ? 1 : 0;
    vm_thread_resume(t->ee);
  }
  queue_unlock();
  return result;
}

void vm_walk_veto_text(char *buffer, int code) {
  const char *text = code == VM_VETO_FRAME_PUSH    ? "VM: the thread is pushing an interpreter frame"
                     : code == VM_VETO_FRAME_POP   ? "VM: the thread is popping an interpreter frame"
                     : code == VM_VETO_MODE_SWITCH ? "VM: the thread is switching between interpreted and compiled code"
                                                   : nullptr;
  if (text) snprintf(buffer, 356, "%s", text);
  else snprintf(buffer, 356, "VM reason %d", code);
}
