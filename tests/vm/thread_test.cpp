// Threads: the ee and system-thread part of a new thread, stacks, the thread list and hooks,
// sleeping and interrupts, waiting for non-daemon threads, suspension with context capture.
#include "vm/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <vector>

#include "tests/vm/thread_testing.h"

using namespace vmtest;

namespace {

// Starts VM threads and inspects them both from inside and from other threads: their records,
// stacks, hooks, list membership, sleep and suspension. Tests coordinate through atomics that
// eventually polls until a condition holds, so a thread's state is checked after it has announced
// itself. Threads often refer to locals of the test that started them, so the test must see them
// finish before it returns. The range check here is half-open: the low end belongs to a stack and
// the high end does not.
bool inside(const void *p, const void *lo, const void *hi) { return p >= lo && p < hi; }

TEST(VmThread, NewThreadHasItsEeSysPartAndStacks) {
  on_vm_thread([](ExecEnv *ee) {
    EXPECT_EQ(vm_current_ee(), ee);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ee) % 16, 0u);
    // The thread id fills the upper 16 bits and the lower 16 stay clear. Id 5, for example, gives
    // 0x00050000. Ids 0 and 0xffff are not handed out.
    uint32_t tid = ee->lock_id >> 16;
    EXPECT_EQ(ee->lock_id & 0xffff, 0u);
    EXPECT_GE(tid, 1u);
    EXPECT_LE(tid, 0xfffeu);

    // Words compiled code reads, set up by the Java side of the thread: barrier dummies,
    // per-context tables, the VM block.
    EXPECT_EQ(ee->wb_heap_addr_mask, 0u);
    EXPECT_NE(ee->wb_card_table_start, nullptr);
    EXPECT_NE(ee->ctx_class_records, nullptr);
    EXPECT_NE(ee->ctx_statics, nullptr);
    EXPECT_NE(ee->ctx_class_states, nullptr);
    EXPECT_NE(ee->vm_block, nullptr);
    EXPECT_NE(ee->jni_functions, nullptr);
    // Words that belong to the compiler are left zero.
    EXPECT_EQ(ee->alloc_in_progress, 0u);
    EXPECT_EQ(ee->poll_word, 0u);
    EXPECT_EQ(ee->jlf_head, nullptr);
    EXPECT_EQ(ee->cci_head, nullptr);
    EXPECT_EQ(ee->zero_doubleword, 0u);
    EXPECT_EQ(ee->compiling_flag, 0u);
    EXPECT_EQ(ee->stack_limit, 0u);
    EXPECT_EQ(ee->mmi_jlf, nullptr);
    EXPECT_EQ(ee->exec_mode, 0u);

    SysThread *s = ee_sys_thread(ee);
    EXPECT_EQ(s->magic, SYS_THREAD_MAGIC);
    EXPECT_EQ(s->thread, ee_thread(ee));
    EXPECT_EQ(vm_current_thread(), ee_thread(ee));
    EXPECT_EQ(s->stack_high - s->stack_base, static_cast<ptrdiff_t>(THREAD_NATIVE_STACK_SIZE));
    // The reported low end lies above the real base, leaving a reserve at the bottom of the stack
    // that ordinary code should not reach.
    EXPECT_EQ(vm_thread_stack_low(ee), s->stack_base + THREAD_STACK_RESERVE);
    EXPECT_EQ(vm_thread_stack_high(ee), s->stack_high);
    // The system-thread part is accepted in place of the ee.
    EXPECT_EQ(vm_thread_stack_low(reinterpret_cast<ExecEnv *>(s)), vm_thread_stack_low(ee));
    int local = 0;
    // A local variable shows that the thread is really running on the stack its record describes.
    EXPECT_TRUE(inside(&local, vm_thread_stack_low(ee), vm_thread_stack_high(ee)));

    // The root frame: method-less, the bottom of the thread's Java stack.
    JavaFrame *root = ee->current_frame;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->prev, nullptr);
    EXPECT_EQ(root->mb, nullptr);
    EXPECT_EQ(root->profinfo, 0u);
    // Java frames live in memory of their own, so the native stack bounds say nothing about them.
    EXPECT_FALSE(inside(root, vm_thread_stack_low(ee), vm_thread_stack_high(ee)));
  });
}

// The ids must be unique among live threads, so all six are held until the last has arrived. An id
// could be reused if one thread ended before another began.
TEST(VmThread, LiveThreadsHaveDistinctLockIds) {
  constexpr int kThreads = 6;
  std::atomic<int> arrived{0};
  std::vector<uint32_t> ids(kThreads);
  std::vector<VmWorker *> workers;
  for (int i = 0; i < kThreads; i++) {
    workers.push_back(new VmWorker([&, i](ExecEnv *ee) {
      // Every thread writes its own element, and the vector is read after all workers have been
      // deleted, so no lock is needed.
      ids[i] = ee->lock_id;
      arrived++;
      eventually([&] { return arrived == kThreads; });  // all alive at once
    }));
  }
  for (VmWorker *w : workers) delete w;
  // A set drops duplicates, so a shared id would make it smaller than the number of threads.
  EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), size_t{kThreads});
}

// The fields are atomic because the new thread writes them while the test thread reads them.
struct HookLog {
  std::atomic<ExecEnv *> attached{nullptr}, detached{nullptr};
  std::atomic<bool> attach_on_own_thread{false}, detach_on_own_thread{false};
  std::atomic<bool> entry_saw_attach{false}, detach_after_entry{false}, entry_done{false};
};
// The hooks are plain function pointers whose lambdas capture nothing, so they reach the log
// through this global.
HookLog *g_log;

TEST(VmThread, HooksRunOnTheNewThreadAroundItsWork) {
  HookLog log;
  g_log = &log;
  // Installed before the thread is created; otherwise the thread could start without running it.
  vm_thread_attach_hook = [](ExecEnv *ee) {
    g_log->attached = ee;
    g_log->attach_on_own_thread = vm_current_ee() == ee;
    return 0;
  };
  // The test waits for `detached`: it is stored last, once the hook's other findings are.
  vm_thread_detach_hook = [](ExecEnv *ee) {
    g_log->detach_on_own_thread = vm_current_ee() == ee;
    // Copies the flag as it stands when the hook runs, which records whether the entry function
    // had finished by then.
    g_log->detach_after_entry = g_log->entry_done.load();
    g_log->detached = ee;
    return 0;
  };
  ExecEnv *ee = vm_system_thread_create(
      "hooked",
      [](void *) {
        g_log->entry_saw_attach = g_log->attached.load() == vm_current_ee();
        g_log->entry_done = true;
      },
      nullptr);
  ASSERT_NE(ee, nullptr);
  EXPECT_EQ(ee->current_thread, nullptr);  // a system thread has no Thread object
  EXPECT_TRUE(eventually([&] { return log.detached.load() != nullptr; }));
  // Cleared before log goes out of scope, since a later thread's hook would otherwise write
  // through a dangling g_log.
  vm_thread_attach_hook = nullptr;
  vm_thread_detach_hook = nullptr;
  EXPECT_EQ(log.attached, ee);
  EXPECT_EQ(log.detached, ee);
  EXPECT_TRUE(log.attach_on_own_thread);
  EXPECT_TRUE(log.detach_on_own_thread);
  EXPECT_TRUE(log.entry_saw_attach);
  EXPECT_TRUE(log.detach_after_entry);
}

// Counts matches and does not stop at the first, so a thread listed twice would give 2 and fail
// the comparison with 1.
int count_sys(void *sys, void *arg) {
  auto *p = static_cast<std::pair<void *, int> *>(arg);
  if (sys == p->first) p->second++;
  return 0;
}

// Returns how many times the thread appears in the list. The queue lock is held for the whole walk
// so that threads cannot be added or removed meanwhile.
int listed(ExecEnv *ee) {
  std::pair<void *, int> probe{ee_sys(ee), 0};
  vm_sysmon_enter(nullptr, vm_queue_lock);
  vm_for_each_thread(count_sys, &probe);
  vm_sysmon_exit(nullptr, vm_queue_lock);
  return probe.second;
}

TEST(VmThread, ThreadListHoldsRunningThreadsOnly) {
  std::atomic<bool> release{false};
  std::atomic<ExecEnv *> running{nullptr};
  VmWorker worker([&](ExecEnv *ee) {
    running = ee;
    eventually([&] { return release.load(); });
  });
  ASSERT_TRUE(eventually([&] { return running.load() != nullptr; }));
  EXPECT_EQ(listed(running), 1);
  release = true;
  worker.join();
  // After the join just the address is being looked for; the thread itself is gone.
  EXPECT_EQ(listed(running), 0);
}

TEST(VmThread, ManyShortThreadsComeAndGo) {
  int before = vm_thread_count();
  for (int i = 0; i < 40; i++) {
    std::atomic<bool> ran{false};
    ExecEnv *ee = vm_system_thread_create("short", [](void *p) { *static_cast<std::atomic<bool> *>(p) = true; }, &ran);
    ASSERT_NE(ee, nullptr);
    // The thread writes to ran, which is destroyed at the end of this pass, so the write must have
    // happened before moving on.
    ASSERT_TRUE(eventually([&] { return ran.load(); }));
    // Waiting for the old count on every pass catches a thread that is never taken off the list,
    // and keeps the short threads from overlapping.
    ASSERT_TRUE(eventually([&] { return vm_thread_count() == before; }));
  }
}

TEST(VmThread, WaitForNonDaemonThreads) {
  std::atomic<bool> started{false}, finished{false};
  VmWorker nondaemon([&](ExecEnv *) {
    started = true;
    // Keeps the worker running long enough for the wait below to begin. Since finished is set
    // last, seeing it true shows the wait did not return early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  });
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  on_vm_thread([&](ExecEnv *ee) {
    vm_wait_for_non_daemon_threads(ee);
    EXPECT_TRUE(finished);
  });
}

TEST(VmSleep, SleepsAndIsInterruptible) {
  on_vm_thread([](ExecEnv *ee) {
    int64_t start = now_ms();
    // True means the full time was slept; false means an interrupt ended the sleep and left an
    // exception pending.
    EXPECT_TRUE(vm_thread_sleep(ee, 30));
    EXPECT_GE(now_ms() - start, 29);

    // Interrupted before sleeping.
    vm_thread_interrupt(ee_thread(ee));
    // Passing false asks without clearing, so the interrupt is still there for the sleep that
    // follows.
    EXPECT_TRUE(vm_thread_interrupted(ee_thread(ee), false));
    EXPECT_FALSE(vm_thread_sleep(ee, 10000));
    Pending p = take_pending(ee);
    EXPECT_EQ(p.cls, "java/lang/InterruptedException");
    EXPECT_EQ(p.msg, "sleep interrupted");
    // Throwing the exception uses up the interrupt; otherwise the next sleep would fail too.
    EXPECT_FALSE(vm_thread_interrupted(ee_thread(ee), false));
  });

  std::atomic<VmThread *> sleeper{nullptr};
  std::atomic<bool> woke{false};
  VmWorker worker([&](ExecEnv *ee) {
    sleeper = ee_thread(ee);
    EXPECT_FALSE(vm_thread_sleep(ee, 60000));
    EXPECT_EQ(take_pending(ee).msg, "sleep interrupted");
    EXPECT_FALSE(vm_thread_interrupted(ee_thread(ee), true));
    woke = true;
  });
  ASSERT_TRUE(eventually([&] {
    // Null until the worker has stored itself. The wait mutex is then polled so that the interrupt
    // arrives during the sleep; sent earlier, it would repeat the case tested above.
    VmThread *t = sleeper;
    return t && __atomic_load_n(&t->wait_mutex, __ATOMIC_SEQ_CST) != nullptr;
  }));
  vm_thread_interrupt(sleeper);
  worker.join();
  EXPECT_TRUE(woke);
}

// A thread spinning in a loop with known values in r14 and CTR, stopped and inspected.
struct Spinner {
  std::atomic<int> stop{0};
  std::atomic<bool> spinning{false};
};
// Distinctive patterns, unlikely to be in these registers unless the loop is running.
constexpr uint64_t kR14 = 0x1122334455667788ull, kCtr = 0x0badc0ffee0ddf00ull;

// Loads r14 and CTR with the known values and then polls the stop word in POWER assembly, so that
// nothing in the loop changes them. The clobber list makes the compiler save and restore r14,
// which the calling convention requires.
void spin(void *arg) {
  auto *s = static_cast<Spinner *>(arg);
  // Set before the registers are loaded, so an early stop can still find other values in them.
  s->spinning = true;
  // The loop reads the atomic as a plain 32-bit word, which needs std::atomic<int> to have the
  // layout of an int.
  int *stop = reinterpret_cast<int *>(&s->stop);
  asm volatile(
      "mr 14, %1\n\t"
      "mtctr %2\n"
      "1:\n\t"
      "lwz 0, 0(%0)\n\t"
      "cmpwi 0, 0\n\t"
      "beq 1b\n"
      :
      : "b"(stop), "r"(kR14), "r"(kCtr)
      : "r0", "r14", "ctr", "cr0", "memory");
}

TEST(VmSuspend, CapturesTheContextOfASpinningThread) {
  Spinner sp;
  ExecEnv *ee = vm_system_thread_create("spinner", spin, &sp);
  ASSERT_NE(ee, nullptr);
  ASSERT_TRUE(eventually([&] { return sp.spinning.load(); }));
  SysThread *s = ee_sys_thread(ee);
  EXPECT_EQ(vm_thread_context(ee), nullptr);  // not stopped
  int in_loop = 0;
  for (int round = 0; round < 20; round++) {
    ASSERT_TRUE(vm_thread_suspend(ee));
    // Suspension does not nest: the second request is refused, and the single resume below is
    // enough to let the thread run.
    EXPECT_FALSE(vm_thread_suspend(ee));  // already stopped
    void *ctx = vm_thread_context(ee);
    // The context is not a copy but the system-thread record itself, with the registers stored
    // inside it.
    ASSERT_EQ(ctx, static_cast<void *>(s));
    EXPECT_EQ(vm_thread_context(s), ctx);
    const uint64_t *words = static_cast<const uint64_t *>(ctx);
    EXPECT_EQ(words[0], SYS_THREAD_MAGIC);
    // Word 0 is the magic, so r1 is word 2, at byte 16. It is the stack pointer on this platform
    // and must point into the thread's native stack.
    uint64_t r1 = words[1 + 1];  // gpr n at 8 + 8n
    EXPECT_TRUE(inside(reinterpret_cast<void *>(r1), s->stack_base, s->stack_high)) << std::hex << r1;
    EXPECT_EQ(r1, s->gpr[1]);
    EXPECT_NE(s->nip, 0u);
    // Counted and not asserted, since a stop may land outside the loop.
    if (s->gpr[14] == kR14 && s->ctr == kCtr) in_loop++;
    vm_thread_resume(ee);
    EXPECT_EQ(vm_thread_context(ee), nullptr);
  }
  // The signal lands between translated blocks: nearly always inside the loop.
  EXPECT_GT(in_loop, 10);
  // Taken while the spinner is still running, so its exit must lower the count by exactly one.
  int before = vm_thread_count();
  // The spinner reads sp on this function's stack, so it must be told to stop and be seen to leave
  // before the test returns.
  sp.stop = 1;
  EXPECT_TRUE(eventually([&] { return vm_thread_count() == before - 1; }));
}

TEST(VmSuspend, RefusesTheCallerItself) {
  // A thread that stopped itself could not go on to resume itself, so the request is refused and
  // does not block.
  on_vm_thread([](ExecEnv *ee) { EXPECT_FALSE(vm_thread_suspend(ee)); });
}

}  // namespace
