// The collector's lock hooks: the class-hierarchy lock and its hold count, the registry's writer
// lock, their order, and the global compile lock lent to the interpreter.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/link_vector.h"
#include "host/options.h"
#include "host/placeholders.h"
#include "host/registry.h"
#include "host/startup_services.h"
#include "host/vamo.h"
#include "support/fake_vectors.h"
#include "support/fake_vm.h"

namespace {

// Checks which locks the collector's hooks take and give back, by asking the VM for the monitors'
// holder and by reading the registry's owner word. The runtime hook takes the class-hierarchy lock
// first and the writer second, and counts its hold in jitChaLockCount, which the unlock uses up.
// The monitors are process globals made once and shared by the tests, while the count is set to
// zero before a test.
struct LockHooks : ::testing::Test {
  void SetUp() override {
    fake_vm_install();
    if (!vamo_cha_lock) jit_init_cha();
    if (!vamo_global_lock) vamo_global_lock = fake_vm_new_monitor("global");
    jit_init_register_committed_code();
    jitChaLockCount = 0;
  }
};

bool holds_cha(void *ee) { return vamo_sysMonitorEntered(vamo_sys_of(ee), vamo_cha_lock) != 0; }
// The registry keeps its owner as the ee address in an integer, so this holds just for the thread
// whose ee took the writer lock.
bool holds_writer(void *ee) { return cc_locks.owner == reinterpret_cast<uint64_t>(ee); }

TEST_F(LockHooks, RuntimeLockTakesChaThenWriterAndReleasesBoth) {
  void *ee = fake_vm_ee();
  jitLockRuntime(ee);
  EXPECT_TRUE(holds_cha(ee));
  EXPECT_TRUE(holds_writer(ee));
  EXPECT_EQ(jitChaLockCount, 1u);
  jitUnlockRuntime(ee);
  EXPECT_FALSE(holds_cha(ee));
  EXPECT_FALSE(holds_writer(ee));
  EXPECT_EQ(jitChaLockCount, 0u);
}

void ncha_child() {
  fake_vm_install();
  jit_init_cha();
  jit_init_register_committed_code();
  // The class-hierarchy lock exists by now, so a printed "cha 0" means it was not taken, not that
  // it was missing.
  setCompileOptions("NCHA");
  void *ee = fake_vm_ee();
  uint32_t before = jitChaLockCount;
  jitLockRuntime(ee);
  fprintf(stderr, "cha %d writer %d count %d\n", holds_cha(ee), holds_writer(ee),
          int(jitChaLockCount - before));
  jitUnlockRuntime(ee);
  fprintf(stderr, "after writer %d\n", holds_writer(ee));
}

TEST(LockHooksNcha, OnlyTheRegistryWriterIsTakenAndTheCountStays) {
  std::string err;
  // NCHA would stay set for later tests in this process, so the run happens in a child and reports
  // through stderr.
  ASSERT_EQ(run_in_child(ncha_child, &err), 0) << err;
  EXPECT_EQ(err, "cha 0 writer 1 count 0\nafter writer 0\n");
}

TEST_F(LockHooks, UnlockWithoutAChaHoldReleasesOnlyTheWriter) {
  // Another thread holds the CHA lock; this one holds only the writer lock.
  std::atomic<int> stage{0};
  std::thread other([&] {
    void *ee = fake_vm_ee();
    vamo_sysMonitorEnter(vamo_sys_of(ee), vamo_cha_lock);
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    EXPECT_TRUE(holds_cha(ee));  // still held after the other thread's unlock
    vamo_sysMonitorExit(vamo_sys_of(ee), vamo_cha_lock);
  });
  while (stage != 1) std::this_thread::yield();
  void *ee = fake_vm_ee();
  cc_write_lock_md(ee);
  // Five serves as a marker: an unlock that counted down without holding the lock would leave 4.
  jitChaLockCount = 5;
  jitUnlockRuntime(ee);
  EXPECT_FALSE(holds_writer(ee));
  EXPECT_EQ(jitChaLockCount, 5u);
  // Released after the checks above, so the other thread looks at its hold when the unlock is
  // already done.
  stage = 2;
  other.join();
  jitChaLockCount = 0;
}

TEST_F(LockHooks, CollectorAndCompilingThreadHoldingTheChaLockDoNotDeadlock) {
  // The compiling thread takes the CHA lock, then the registry writer (its registration order);
  // the collector's hook takes them in the same order, so both always finish.
  std::atomic<int> compiled{0}, collected{0};
  std::thread compiler([&] {
    void *ee = fake_vm_ee();
    for (int i = 0; i < 200; i++) {
      vamo_sysMonitorEnter(vamo_sys_of(ee), vamo_cha_lock);
      // Yielding between the two locks widens the window in which a collector using the opposite
      // order would block. A deadlock shows as a join that does not return.
      std::this_thread::yield();
      cc_write_lock_md(ee);
      cc_write_unlock_md(ee);
      vamo_sysMonitorExit(vamo_sys_of(ee), vamo_cha_lock);
      compiled++;
    }
  });
  std::thread collector([&] {
    void *ee = fake_vm_ee();
    for (int i = 0; i < 200; i++) {
      jitLockCompile(ee);
      jitLockRuntime(ee);
      jitUnlockRuntime(ee);
      jitUnlockCompile(ee);
      collected++;
    }
  });
  compiler.join();
  collector.join();
  EXPECT_EQ(compiled, 200);
  EXPECT_EQ(collected, 200);
  EXPECT_EQ(jitChaLockCount, 0u);
}

// Both pairs must end on the same monitor, so that the interpreter's compile entries and the
// collector's hook exclude each other.
TEST_F(LockHooks, CompileLockHooksAndInterpreterEntriesTakeTheGlobalLock) {
  void *ee = fake_vm_ee();
  jitLockCompile(ee);
  EXPECT_TRUE(vamo_sysMonitorEntered(vamo_sys_of(ee), vamo_global_lock));
  jitUnlockCompile(ee);
  EXPECT_FALSE(vamo_sysMonitorEntered(vamo_sys_of(ee), vamo_global_lock));
  jit_mmi_global_compile_lock(ee);
  EXPECT_TRUE(vamo_sysMonitorEntered(vamo_sys_of(ee), vamo_global_lock));
  jit_mmi_global_compile_unlock(ee);
  EXPECT_FALSE(vamo_sysMonitorEntered(vamo_sys_of(ee), vamo_global_lock));
}

TEST_F(LockHooks, CcMutexHooksTakeTheSpinWord) {
  jitLockCCMutex();
  EXPECT_NE(cc_lockf, 0u);
  jitUnlockCCMutex();
  EXPECT_EQ(cc_lockf, 0u);
}

}  // namespace
