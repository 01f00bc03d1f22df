// The shared fake VM behaves as the host code expects of the real one: one ee per thread, and
// re-entrant system monitors whose wait releases every level.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "host/vamo.h"
#include "support/fake_vm.h"

namespace {

TEST(FakeVm, OneEnvironmentPerThread) {
  fake_vm_install();
  auto *mine = static_cast<ExecEnv *>(vamo_EE());
  EXPECT_EQ(mine, vamo_EE());
  EXPECT_EQ(mine->sys[0], SYS_THREAD_MAGIC);
  EXPECT_EQ(mine->exec_mode, 0u);
  EXPECT_EQ(mine->cci_head, nullptr);
  EXPECT_NE(mine->vm_block, nullptr);
  void *other = nullptr;
  std::thread([&] { other = vamo_EE(); }).join();
  EXPECT_NE(other, mine);
}

TEST(FakeVm, MonitorIsReentrantAndWaitReleasesAllLevels) {
  fake_vm_install();
  void *mon = fake_vm_new_monitor("test monitor");
  void *sys = vamo_sys_of(vamo_EE());
  vamo_sysMonitorEnter(sys, mon);
  vamo_sysMonitorEnter(sys, mon);
  EXPECT_TRUE(vamo_sysMonitorEntered(sys, mon));
  bool flag = false;
  std::thread t([&] {
    void *s = vamo_sys_of(vamo_EE());
    EXPECT_FALSE(vamo_sysMonitorEntered(s, mon));
    vamo_sysMonitorEnter(s, mon);  // possible only while the main thread waits
    flag = true;
    vamo_sysMonitorNotifyAll(s, mon);
    vamo_sysMonitorExit(s, mon);
  });
  while (!flag) vamo_sysMonitorWait(sys, mon, -1);
  EXPECT_TRUE(vamo_sysMonitorEntered(sys, mon));
  vamo_sysMonitorExit(sys, mon);
  EXPECT_TRUE(vamo_sysMonitorEntered(sys, mon));  // one level still held
  vamo_sysMonitorExit(sys, mon);
  EXPECT_FALSE(vamo_sysMonitorEntered(sys, mon));
  t.join();
  auto names = fake_vm_monitor_names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "test monitor");
}

TEST(FakeVm, HeapFailureSwitch) {
  fake_vm_install();
  fake_vm_fail_heap(1, 1);
  void *a = vamo_malloc(8);
  void *b = vamo_malloc(8);
  void *c = vamo_malloc(8);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  vamo_free(a);
  vamo_free(c);
}

}  // namespace
