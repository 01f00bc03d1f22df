// Integer-keyed monitors: recursion, waiting for another thread's key, table growth, a failed
// growth, and exact counts under contention.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "host/int_monitor.h"
#include "host/vamo.h"
#include "support/fake_vm.h"

namespace {

// Drives integer-keyed monitors by entering and exiting a key with the calling thread's ee, then
// reading the shared table ilcb and the looked-up entry for owner, depth and slot use. The fixture
// puts in the fake VM before it runs the lock's init, so a test begins with an empty table. A
// key's entry returns to the table at the last exit, which has to match the number of enters.
class IntMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_vm_install();
    MonitorIntegerLockInit();
  }
};

TEST_F(IntMonitor, InitCreatesTheNamedAccessLock) {
  EXPECT_NE(_il_lock, nullptr);
  EXPECT_EQ(fake_vm_monitor_names().back(), "Integer lock access-lock");
  EXPECT_EQ(ilcb.capacity, 0);
  EXPECT_EQ(ilcb.used, 0);
  EXPECT_EQ(ilcb.entries, nullptr);
  EXPECT_EQ(MonitorIntegerLockLookup(nullptr, 5), nullptr);
  EXPECT_EQ(vamo_monitorEnterNonObject, &MonitorIntegerLockEnter);
  EXPECT_EQ(vamo_monitorExitNonObject, &MonitorIntegerLockExit);
}

TEST_F(IntMonitor, ReentryReleasesAtTheLastExit) {
  void *ee = vamo_EE();
  MonitorIntegerLockEnter(0x1000, ee);
  MonitorIntegerLockEnter(0x1000, ee);
  ASSERT_NE(MonitorIntegerLockLookup(ee, 0x1000), nullptr);
  EXPECT_EQ(MonitorIntegerLockLookup(ee, 0x1000)->count, 2u);
  MonitorIntegerLockExit(0x1000, ee);
  ASSERT_NE(MonitorIntegerLockLookup(ee, 0x1000), nullptr);
  MonitorIntegerLockExit(0x1000, ee);
  EXPECT_EQ(MonitorIntegerLockLookup(ee, 0x1000), nullptr);
  EXPECT_EQ(ilcb.used, 0);
}

TEST_F(IntMonitor, SecondThreadWaitsForTheLastExit) {
  void *ee = vamo_EE();
  MonitorIntegerLockEnter(42, ee);
  MonitorIntegerLockEnter(42, ee);
  // state is 1 just before the thread asks for the key and 2 once it has it, so 1 means still
  // waiting.
  std::atomic<int> state{0};
  std::atomic<uint32_t> count_seen{0};
  std::thread t([&] {
    void *mine = vamo_EE();
    state = 1;
    MonitorIntegerLockEnter(42, mine);
    state = 2;
    // The new owner starts at depth 1; the first owner's depth of 2 must not carry over.
    count_seen = MonitorIntegerLockLookup(mine, 42)->count;
    EXPECT_EQ(MonitorIntegerLockLookup(mine, 42)->owner, mine);
    MonitorIntegerLockExit(42, mine);
  });
  while (state == 0) std::this_thread::yield();
  // The yields give the thread time to slip past the lock. A slow thread also leaves state at 1,
  // so scheduling alone cannot fail this check.
  for (int i = 0; i < 200; i++) std::this_thread::yield();
  EXPECT_EQ(state.load(), 1);
  MonitorIntegerLockExit(42, ee);
  for (int i = 0; i < 200; i++) std::this_thread::yield();
  EXPECT_EQ(state.load(), 1);  // still one level held
  MonitorIntegerLockExit(42, ee);
  t.join();
  EXPECT_EQ(state.load(), 2);
  EXPECT_EQ(count_seen.load(), 1u);
}

TEST_F(IntMonitor, TableGrowsFromTwoToFourAndReusesEntries) {
  void *ee = vamo_EE();
  MonitorIntegerLockEnter(1, ee);
  EXPECT_EQ(ilcb.capacity, 2);
  MonitorIntegerLockEnter(2, ee);
  EXPECT_EQ(ilcb.capacity, 2);
  MonitorIntegerLockEnter(3, ee);  // the third key held at once
  EXPECT_EQ(ilcb.capacity, 4);
  EXPECT_EQ(ilcb.used, 3);
  MonitorIntegerLockExit(2, ee);
  // Key 2 entered second, so it sits in slot 1. The pointer holds as long as the table does not
  // grow again: key 7 takes used from 2 back to 3, within 4.
  IntegerLockEntry *freed_slot = &ilcb.entries[1];
  EXPECT_EQ(freed_slot->key, 0u);
  MonitorIntegerLockEnter(7, ee);
  EXPECT_EQ(freed_slot->key, 7u);  // the released entry is reused
  EXPECT_EQ(ilcb.capacity, 4);
  for (uint64_t k : {1, 3, 7}) MonitorIntegerLockExit(k, ee);
  EXPECT_EQ(ilcb.used, 0);
}

TEST_F(IntMonitor, FailedGrowthStopsWithAMessage) {
  // The fast style forks in place, so the child starts with keys 1 and 2 held and the table full.
  GTEST_FLAG_SET(death_test_style, "fast");
  void *ee = vamo_EE();
  MonitorIntegerLockEnter(1, ee);
  MonitorIntegerLockEnter(2, ee);
  EXPECT_EXIT(
      {
        fake_vm_fail_heap(0, 1);
        MonitorIntegerLockEnter(3, ee);
      },
      testing::KilledBySignal(SIGABRT), "out of memory for the integer lock table");
  // The table is untouched here (the failure happened in the child).
  EXPECT_EQ(ilcb.capacity, 2);
  MonitorIntegerLockExit(1, ee);
  MonitorIntegerLockExit(2, ee);
}

TEST_F(IntMonitor, EightThreadsOverFourKeys) {
  constexpr int kThreads = 8, kRounds = 3000;
  static uint64_t counters[4];
  for (uint64_t &c : counters) c = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([t] {
      void *ee = vamo_EE();
      for (int i = 0; i < kRounds; i++) {
        int k = (i + t) % 4;
        MonitorIntegerLockEnter(uint64_t(0x100 + k), ee);
        if (i % 7 == 0) MonitorIntegerLockEnter(uint64_t(0x100 + k), ee);  // nested
        // Read, perhaps yield, then write: two threads inside the same key would lose an update
        // and leave the total short.
        uint64_t v = counters[k];
        if (i % 16 == 0) std::this_thread::yield();
        counters[k] = v + 1;
        if (i % 7 == 0) MonitorIntegerLockExit(uint64_t(0x100 + k), ee);
        MonitorIntegerLockExit(uint64_t(0x100 + k), ee);
      }
    });
  }
  for (auto &th : threads) th.join();
  // 3000 is a multiple of 4, so a thread visits a key 750 times, and 8 threads bring each counter
  // to 6000.
  for (uint64_t c : counters) EXPECT_EQ(c, uint64_t(kThreads) * kRounds / 4);
  EXPECT_EQ(ilcb.used, 0);
}

}  // namespace
