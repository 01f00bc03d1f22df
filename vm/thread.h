// Threads of the VM: the system-thread part embedded in every ee, the VM's per-thread record,
// native and Java stacks, interruptible blocking, and suspension with context capture.
//
// Every thread the VM creates (the one running main included) runs on an mmap'd native stack of
// THREAD_NATIVE_STACK_SIZE bytes above a PROT_NONE guard page. Its ee is allocated zeroed and never
// freed; the thread code fills the lock id, the system-thread part and the stack bounds, then
// vm_ee_init (the Java side) sets the rest: JNI table, dummy tables, VM block, Java stack and root
// frame. The ee words this part uses are none: its state lives in the system-thread part and in
// the VmThread record.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <cstddef>
#include <cstdint>

#include "vm/vm.h"

constexpr size_t THREAD_NATIVE_STACK_SIZE = 8u << 20;
constexpr size_t THREAD_GUARD_SIZE = 4096;
// Bytes at the bottom of the native stack hidden from the reported lowest address, so that the
// dispatch of a trap of compiled code (a stack overflow among them) still has room below compiled
// code's stack limit. That dispatch runs in ordinary context, not in the signal handler: the VM work
// it asks for (class loading and initialisation, allocation, fillInStackTrace, monitor exits) may
// collect, run Java code and trap again, so SIGTRAP stays unblocked in every Java thread.
constexpr size_t THREAD_STACK_RESERVE = 64u << 10;

struct VmThread;

// The system-thread part at ee+0x368 (what callers of the vamo_sys* functions call "sys"). Its
// first 0x130 bytes are the machine context of a stopped thread in the layout the compiler reads:
// the magic word, then gpr n at 8+8n, nip, LR, CTR, CR, XER.
struct SysThread {
  uint64_t magic;          // 0x000 SYS_THREAD_MAGIC
  uint64_t gpr[32];        // 0x008 context of the stopped thread
  uint64_t nip;            // 0x108
  uint64_t lr;             // 0x110
  uint64_t ctr;            // 0x118
  uint64_t cr;             // 0x120
  uint64_t xer;            // 0x128
  uint8_t *stack_base;     // 0x130 lowest address of the native stack (just above its guard page)
  uint8_t *stack_low;      // 0x138 lowest usable address: stack_base + THREAD_STACK_RESERVE
  uint8_t *stack_high;     // 0x140 one past the highest address of the native stack
  VmThread *thread;        // 0x148 the VM's record of this thread
};
static_assert(offsetof(SysThread, gpr) == 0x008);
static_assert(offsetof(SysThread, nip) == 0x108);
static_assert(offsetof(SysThread, lr) == 0x110);
static_assert(offsetof(SysThread, ctr) == 0x118);
static_assert(offsetof(SysThread, cr) == 0x120);
static_assert(offsetof(SysThread, xer) == 0x128);
static_assert(sizeof(SysThread) <= EE_SIZE - EE_SYS_OFFSET);

inline SysThread *ee_sys_thread(ExecEnv *ee) { return static_cast<SysThread *>(ee_sys(ee)); }

// Life of a thread.
enum : int {
  THREAD_STARTING = 0,   // created, listed, not yet running
  THREAD_RUNNING = 1,    // attached: listed by vm_for_each_thread
  THREAD_ENDED = 2,      // its Java code has finished; still being detached
};

// The VM's record of a thread (allocated zeroed, never freed, like the ee).
struct VmThread {
  ExecEnv *ee;
  VmThread *next, *prev;          // the thread list (under vm_queue_lock)
  pthread_t pthread;
  int tid;                        // 1..0xfffe; ee->lock_id == tid << 16
  int state;                      // THREAD_* (atomic)
  bool daemon;
  bool system;                    // created by vm_system_thread_create
  bool is_main;
  int interrupted;                // Java interrupt status (atomic)
  // Interruptible blocking: while a thread blocks in Object.wait or Thread.sleep, wait_mutex is
  // the mutex it waits under and wait_cond the condition that wakes it (both atomic pointers;
  // wait_cond is valid only while wait_mutex is set and wait_mutex is held).
  pthread_mutex_t *wait_mutex;
  pthread_cond_t *wait_cond;
  pthread_mutex_t park_mutex;     // Thread.sleep
  pthread_cond_t park_cond;
  // Suspension for context capture.
  int suspend_state;              // SUSPEND_* (atomic)
  sem_t stopped_sem;              // posted by the signal handler once the context is saved
  sem_t resume_sem;               // posted by vm_thread_resume
  // The native stack mapping (with its guard page).
  uint8_t *stack_map;
  size_t stack_map_size;
  // What the thread runs.
  void *thread_object;            // java/lang/Thread (0 for system threads)
  void (*entry)(void *);          // system threads
  void *entry_arg;
  int (*main_fn)(ExecEnv *, void *);  // the main thread
  void *main_arg;
  int main_result;
  char name[32];
  VmThread *zombie_next;          // ended, waiting for its stacks to be unmapped
};

enum : int { SUSPEND_NONE = 0, SUSPEND_REQUESTED = 1, SUSPEND_STOPPED = 2 };

inline VmThread *ee_thread(ExecEnv *ee) { return ee_sys_thread(ee)->thread; }
VmThread *vm_current_thread();  // 0 on a thread the VM does not know

// The thread running java/lang/Thread object `obj` (started and not yet detached), or 0.
// Takes vm_queue_lock.
VmThread *vm_thread_of_object(ExecEnv *ee, void *obj);
// Started and its Java code not yet finished.
bool vm_thread_alive(VmThread *t);

// Interrupts: sets the status and wakes the thread if it blocks in Object.wait or Thread.sleep.
void vm_thread_interrupt(VmThread *t);
// Returns the interrupt status, clearing it if `clear`.
bool vm_thread_interrupted(VmThread *t, bool clear);
// Thread.sleep: false with InterruptedException pending when interrupted (status cleared).
bool vm_thread_sleep(ExecEnv *ee, int64_t millis);

// Interruptible blocking (used by Object.wait): the caller holds `mutex` and calls begin before it
// first tests the interrupt status, and end (still holding the mutex) before it releases it.
void vm_thread_block_begin(VmThread *t, pthread_mutex_t *mutex, pthread_cond_t *cond);
void vm_thread_block_end(VmThread *t);

// The head of the thread list (linked through VmThread::next), starting threads included; the
// caller holds vm_queue_lock.
VmThread *vm_thread_list();

// Stops the started, still running thread of java/lang/Thread object thread_obj and runs walk on
// it with its saved context, then resumes it. 1 when walk returned true, 0 when it returned false
// or the thread could not be stopped now (ask again), -1 when there is no such thread or it is
// the caller. Takes vm_queue_lock for the whole walk, which must therefore take no lock the
// stopped thread may hold (no allocation).
int vm_walk_stopped_thread(void *thread_obj, bool (*walk)(ExecEnv *target, void *context, void *arg), void *arg);

// Number of threads in the thread list (for tests and diagnostics). Takes vm_queue_lock.
int vm_thread_count();
