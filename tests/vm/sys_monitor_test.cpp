// System monitors (re-entrant, wait releasing every level) and global monitors.
#include "vm/sys_monitor.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <vector>

#include "tests/vm/thread_testing.h"

using namespace vmtest;

namespace {

// Where a system monitor may live: static zeroed memory initialised by vm_sysmon_init, executable
// memory (the compiler keeps some in its code buffers), and zeroed memory never initialised.
enum class Placement { kInitialised, kExecutable, kZeroedOnly };

// Returns monitor memory of the requested kind, or null if the mapping fails. For kZeroedOnly the
// init call is left out on purpose, because all-zero memory must already behave as a free monitor.
void *place_monitor(Placement where) {
  void *mem;
  if (where == Placement::kExecutable) {
    // Anonymous mappings start out zeroed, as calloc memory does, so the placements differ just in
    // protection and initialisation.
    mem = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED and not null, so it is translated for the caller's null
    // check.
    if (mem == MAP_FAILED) return nullptr;
  } else {
    mem = std::calloc(1, SYS_MONITOR_SIZE);
  }
  if (where != Placement::kZeroedOnly) vm_sysmon_init(mem, "test monitor");
  return mem;
}

// The two threads take turns through phase: 1 means the owner holds three levels, 2 means the
// other thread has finished its checks and the owner may start releasing.
TEST(VmSysMonitor, ReentrantOwnership) {
  for (Placement where : {Placement::kInitialised, Placement::kExecutable, Placement::kZeroedOnly}) {
    SCOPED_TRACE(static_cast<int>(where));
    void *mon = place_monitor(where);
    ASSERT_NE(mon, nullptr);
    std::atomic<int> phase{0};
    VmWorker owner([&](ExecEnv *ee) {
      void *sys = ee_sys(ee);
      EXPECT_FALSE(vm_sysmon_in_use(mon));
      for (int i = 0; i < 3; i++) vm_sysmon_enter(sys, mon);
      EXPECT_TRUE(vm_sysmon_entered(sys, mon));
      EXPECT_TRUE(vm_sysmon_in_use(mon));
      phase = 1;
      eventually([&] { return phase == 2; });
      for (int i = 0; i < 3; i++) {
        // Checked before every exit: ownership has to survive the first two exits and end with the
        // third.
        EXPECT_TRUE(vm_sysmon_entered(sys, mon));
        vm_sysmon_exit(sys, mon);
      }
      // The other thread is waiting to enter, so the monitor may already be in use again: only
      // this thread's ownership is gone.
      EXPECT_FALSE(vm_sysmon_entered(sys, mon));
    });
    ASSERT_TRUE(eventually([&] { return phase == 1; }));
    on_vm_thread([&](ExecEnv *ee) {
      EXPECT_FALSE(vm_sysmon_entered(ee_sys(ee), mon));
      EXPECT_TRUE(vm_sysmon_in_use(mon));
      // A thread that does not own the monitor is refused with an error code, and the owner's hold
      // is unaffected.
      EXPECT_EQ(vm_sysmon_wait(ee_sys(ee), mon, 1), SYSMON_NOT_OWNER);
      // Must come before the enter below. The owner releases nothing until it sees 2, so entering
      // first would leave each thread waiting for the other.
      phase = 2;
      vm_sysmon_enter(ee_sys(ee), mon);  // blocks until all three levels are released
      EXPECT_TRUE(vm_sysmon_entered(ee_sys(ee), mon));
      vm_sysmon_exit(ee_sys(ee), mon);
    });
  }
}

TEST(VmSysMonitor, WaitReleasesEveryLevelAndRestoresThem) {
  void *mon = place_monitor(Placement::kInitialised);
  std::atomic<bool> waiting{false}, notified{false};
  VmWorker waiter([&](ExecEnv *ee) {
    void *sys = ee_sys(ee);
    vm_sysmon_enter(sys, mon);
    vm_sysmon_enter(sys, mon);
    // Set while the monitor is held. A thread that sees it cannot get in until the wait has
    // released the monitor, so its notification cannot arrive too early.
    waiting = true;
    while (!notified) EXPECT_EQ(vm_sysmon_wait(sys, mon, -1), 0);
    EXPECT_TRUE(vm_sysmon_entered(sys, mon));
    vm_sysmon_exit(sys, mon);
    // One exit has been made and the monitor is still owned, so the wait restored a depth of two
    // and not one.
    EXPECT_TRUE(vm_sysmon_entered(sys, mon));  // the second level is back too
    vm_sysmon_exit(sys, mon);
    EXPECT_FALSE(vm_sysmon_in_use(mon));
  });
  ASSERT_TRUE(eventually([&] { return waiting.load(); }));
  on_vm_thread([&](ExecEnv *ee) {
    void *sys = ee_sys(ee);
    vm_sysmon_enter(sys, mon);  // possible only because the waiter released both levels
    // Changed under the monitor and before the notify, so the waiter sees it when it wakes.
    // Otherwise it could check too soon and wait again with nobody left to notify it.
    notified = true;
    vm_sysmon_notify_all(sys, mon);
    vm_sysmon_exit(sys, mon);
  });
  // The worker's lambda refers to locals of this test, so it has to finish before they go away.
  waiter.join();
}

TEST(VmSysMonitor, TimedWaitReturnsWithoutNotify) {
  void *mon = place_monitor(Placement::kZeroedOnly);
  on_vm_thread([&](ExecEnv *ee) {
    void *sys = ee_sys(ee);
    vm_sysmon_enter(sys, mon);
    int64_t start = now_ms();
    // A timeout returns 0, the same as a notification, so a caller has to recheck its own
    // condition to tell them apart.
    EXPECT_EQ(vm_sysmon_wait(sys, mon, 30), 0);
    // One millisecond of slack allows for rounding in a millisecond clock.
    EXPECT_GE(now_ms() - start, 29);
    EXPECT_TRUE(vm_sysmon_entered(sys, mon));
    vm_sysmon_exit(sys, mon);
  });
}

TEST(VmSysMonitor, ExcludesEightThreads) {
  void *mon = place_monitor(Placement::kInitialised);
  // Deliberately not atomic: the monitor alone protects it, so a failure of exclusion can lose
  // updates and leave the total below 16000.
  int64_t counter = 0;
  std::vector<VmWorker *> workers;
  for (int t = 0; t < 8; t++) {
    workers.push_back(new VmWorker([&](ExecEnv *ee) {
      for (int i = 0; i < 2000; i++) {
        vm_sysmon_enter(ee_sys(ee), mon);
        // The nested enter shows that exclusion also holds across re-entry and the first of the
        // two exits.
        vm_sysmon_enter(ee_sys(ee), mon);
        int64_t v = counter;
        // Yields between the read and the write, 32 times per thread, to give another thread the
        // chance to slip in if the monitor let it.
        if (i % 64 == 0) sched_yield();
        counter = v + 1;
        vm_sysmon_exit(ee_sys(ee), mon);
        vm_sysmon_exit(ee_sys(ee), mon);
      }
    }));
  }
  // Deleting a worker has to wait for its thread, since the counter is read right after.
  for (VmWorker *w : workers) delete w;
  EXPECT_EQ(counter, 8 * 2000);
}

TEST(VmGlobalMonitor, OneReentrantMonitorPerKey) {
  // The keys differ by one, so neighbouring values must still map to separate monitors.
  constexpr uint32_t kKey = 0x9e3779b9, kOtherKey = 0x9e3779ba;
  std::atomic<int> phase{0};
  VmWorker owner([&](ExecEnv *ee) {
    vm_global_monitor_enter(ee, kKey);
    vm_global_monitor_enter(ee, kKey);
    EXPECT_TRUE(vm_global_monitor_entered(ee, kKey));
    EXPECT_FALSE(vm_global_monitor_entered(ee, kOtherKey));
    phase = 1;
    eventually([&] { return phase == 2; });
    vm_global_monitor_exit(ee, kKey);
    // One of two levels is gone, so the monitor still counts as in use.
    EXPECT_TRUE(vm_global_monitor_in_use(kKey));
    vm_global_monitor_exit(ee, kKey);
  });
  ASSERT_TRUE(eventually([&] { return phase == 1; }));
  on_vm_thread([&](ExecEnv *ee) {
    EXPECT_TRUE(vm_global_monitor_in_use(kKey));
    EXPECT_FALSE(vm_global_monitor_in_use(kOtherKey));
    EXPECT_FALSE(vm_global_monitor_entered(ee, kKey));
    vm_global_monitor_enter(ee, kOtherKey);  // another key does not block
    EXPECT_TRUE(vm_global_monitor_entered(ee, kOtherKey));
    vm_global_monitor_exit(ee, kOtherKey);
    // Lets the owner go before this thread blocks on the same key; the reverse order would leave
    // both waiting.
    phase = 2;
    vm_global_monitor_enter(ee, kKey);  // waits for the owner's two exits
    EXPECT_TRUE(vm_global_monitor_entered(ee, kKey));
    vm_global_monitor_exit(ee, kKey);
  });
  // The owner's last exit came before the second thread could enter, and that thread has exited
  // too, so the key is free again.
  EXPECT_FALSE(vm_global_monitor_in_use(kKey));
}

}  // namespace
