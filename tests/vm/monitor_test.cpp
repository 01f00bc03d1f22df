// Object monitors: thin-lock word values, inflation, contention, wait/notify, interrupts.
#include "vm/monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "tests/vm/thread_testing.h"

using namespace vmtest;

namespace {

// Object flag bytes locking must keep: a plain object, and int[] ((10 << 3) | 2).
constexpr uint32_t kFlagCases[] = {0x00, 0x52};

// Follows the thin word through three entries and exits. The owner's id fills the upper 16 bits,
// bits 8 to 15 count the entries beyond the first, and the low byte belongs to the object. With
// flags 0x52 the word goes id | 0x52, id | 0x152, id | 0x252 and back down to 0x52.
TEST(VmThinLock, WordValuesThroughEnterRecursionAndExit) {
  for (uint32_t flags : kFlagCases) {
    SCOPED_TRACE(flags);
    void *obj = new_test_object(flags);
    on_vm_thread([&](ExecEnv *ee) {
      uint32_t id = ee->lock_id;
      // The layout depends on these three conditions: an id of 0 would make a held lock look free,
      // set bits in the low half would run into count and flags, and an id equal to LOCK_INFLATED
      // would make a thin word read as inflated.
      ASSERT_NE(id, 0u);
      ASSERT_EQ(id & 0xffff, 0u);
      ASSERT_NE(id, LOCK_INFLATED);
      vm_monitor_enter(ee, obj);
      EXPECT_EQ(lock_word(obj), id | flags);
      vm_monitor_enter(ee, obj);
      EXPECT_EQ(lock_word(obj), id | 0x100 | flags);
      vm_monitor_enter(ee, obj);
      EXPECT_EQ(lock_word(obj), id | 0x200 | flags);
      EXPECT_TRUE(vm_monitor_owned_by(ee, obj));
      EXPECT_EQ(vm_monitor_exit(ee, obj), 0);
      EXPECT_EQ(lock_word(obj), id | 0x100 | flags);
      EXPECT_EQ(vm_monitor_exit(ee, obj), 0);
      EXPECT_EQ(vm_monitor_exit(ee, obj), 0);
      EXPECT_EQ(lock_word(obj), flags);
      EXPECT_FALSE(vm_monitor_owned_by(ee, obj));
      EXPECT_EQ(contention_word(obj), 0u);
      // Uncontended use stays in the lock word alone; no monitor entry is made for the object.
      EXPECT_FALSE(vm_monitor_info(obj).has_entry);
    });
  }
}

// The count field has eight bits and starts at 0 for the first entry, so 256 entries fill it
// (0xff00) and one more forces inflation.
TEST(VmThinLock, FullRecursionCountInflates) {
  void *obj = new_test_object(0x52);
  on_vm_thread([&](ExecEnv *ee) {
    for (int i = 0; i < 256; i++) vm_monitor_enter(ee, obj);
    EXPECT_EQ(lock_word(obj), ee->lock_id | 0xff00 | 0x52);
    vm_monitor_enter(ee, obj);  // the 257th entry does not fit the count field
    EXPECT_EQ(lock_word(obj), LOCK_INFLATED | 0x52);
    MonitorInfo info = vm_monitor_info(obj);
    EXPECT_EQ(info.owner, ee);
    // The monitor counts real entries, unlike the thin word, which counts one less: after 257
    // entries it says 257, and 257 exits are needed to free it.
    EXPECT_EQ(info.count, 257u);
    for (int i = 0; i < 257; i++) ASSERT_EQ(vm_monitor_exit(ee, obj), 0);
    EXPECT_EQ(vm_monitor_info(obj).owner, nullptr);
    EXPECT_EQ(lock_word(obj), LOCK_INFLATED | 0x52);  // never deflated
    // Inflated and free: entering again works through the monitor.
    vm_monitor_enter(ee, obj);
    EXPECT_EQ(vm_monitor_info(obj).owner, ee);
    EXPECT_EQ(vm_monitor_exit(ee, obj), 0);
  });
}

// Covers an object nobody holds and one held by another thread. `phase` keeps the holder inside
// its monitor from 1 until 2, so the second case does meet a foreign owner.
TEST(VmThinLock, ExitWithoutOwningRaisesIllegalMonitorState) {
  void *unlocked = new_test_object();
  void *held = new_test_object();
  std::atomic<int> phase{0};
  VmWorker holder([&](ExecEnv *ee) {
    vm_monitor_enter(ee, held);
    phase = 1;
    eventually([&] { return phase == 2; });
    vm_monitor_exit(ee, held);
  });
  ASSERT_TRUE(eventually([&] { return phase == 1; }));
  on_vm_thread([&](ExecEnv *ee) {
    for (void *obj : {unlocked, held}) {
      uint32_t before = lock_word(obj);
      EXPECT_NE(vm_monitor_exit(ee, obj), 0);
      Pending p = take_pending(ee);
      EXPECT_EQ(p.cls, "java/lang/IllegalMonitorStateException");
      // A refused exit must not touch the word; for `held`, a change here would take the lock away
      // from the thread that owns it.
      EXPECT_EQ(lock_word(obj), before);
    }
  });
  phase = 2;
  holder.join();
  EXPECT_EQ(lock_word(held), 0u);
}

// How the holder of a thin lock lets it go while another thread waits for it.
enum class Release { kVmExit, kStoreAndFlatExit, kStoreOnly };

// The holder lets go in three ways while another thread waits, and each time the waiter must end
// up owning an inflated monitor. The order is fixed by `phase`, so the contender finds the lock
// taken, and by flat_waiters, so the release happens with someone waiting.
TEST(VmThinLock, ContentionSetsBitAndTheAcquirerInflates) {
  for (Release how : {Release::kVmExit, Release::kStoreAndFlatExit, Release::kStoreOnly}) {
    SCOPED_TRACE(static_cast<int>(how));
    void *obj = new_test_object(0x52);
    std::atomic<int> phase{0};
    std::atomic<ExecEnv *> contender_ee{nullptr};
    VmWorker holder([&](ExecEnv *ee) {
      vm_monitor_enter(ee, obj);
      phase = 1;
      EXPECT_TRUE(eventually([&] { return vm_monitor_info(obj).flat_waiters == 1; }));
      EXPECT_NE(contention_word(obj) & OBJ_CONTENTION_BIT, 0u);
      EXPECT_EQ(lock_word(obj), ee->lock_id | 0x52);  // still thin while contended
      switch (how) {
        case Release::kVmExit:
          EXPECT_EQ(vm_monitor_exit(ee, obj), 0);
          break;
        case Release::kStoreAndFlatExit:  // what compiled code does when it sees the bit
          // Storing only the flag byte clears owner and count in one step. Release ordering makes
          // the holder's earlier writes visible to the thread that takes the lock next. The store
          // comes before vm_monitor_flat_exit so that a woken waiter finds the word free.
          __atomic_store_n(obj_lock_word(obj), 0x52u, __ATOMIC_RELEASE);
          vm_monitor_flat_exit(ee, obj);
          break;
        case Release::kStoreOnly:  // a lost wake-up: the timed backoff still gets the lock
          __atomic_store_n(obj_lock_word(obj), 0x52u, __ATOMIC_RELEASE);
          break;
      }
    });
    ASSERT_TRUE(eventually([&] { return phase == 1; }));
    VmWorker contender([&](ExecEnv *ee) {
      contender_ee = ee;
      vm_monitor_enter(ee, obj);
      EXPECT_EQ(lock_word(obj), LOCK_INFLATED | 0x52);
      MonitorInfo info = vm_monitor_info(obj);
      EXPECT_EQ(info.owner, ee);
      EXPECT_EQ(info.count, 1u);
      // The acquirer has tidied up after itself by the time enter returns: it no longer counts as
      // a waiter, and the contention word is back to 0.
      EXPECT_EQ(info.flat_waiters, 0);
      EXPECT_EQ(contention_word(obj), 0u);
      // The block size in the pre-header is untouched.
      EXPECT_EQ(*reinterpret_cast<uint64_t *>(static_cast<char *>(obj) - 8), 8u + 16 + 8);
      EXPECT_EQ(vm_monitor_exit(ee, obj), 0);
    });
    contender.join();
    holder.join();
    EXPECT_EQ(lock_word(obj), LOCK_INFLATED | 0x52);
    EXPECT_EQ(vm_monitor_info(obj).owner, nullptr);
  }
}

// `counter` is a plain variable, read and written in separate steps. Two threads inside at once
// could both store v + 1 and lose an increment, so the exact total of 8 * 3000 = 24000 depends on
// the lock excluding them.
TEST(VmThinLock, EightThreadsCountExactly) {
  constexpr int kThreads = 8, kIterations = 3000;
  void *obj = new_test_object();
  int64_t counter = 0;
  std::vector<VmWorker *> workers;
  for (int t = 0; t < kThreads; t++) {
    workers.push_back(new VmWorker([&, t](ExecEnv *ee) {
      for (int i = 0; i < kIterations; i++) {
        vm_monitor_enter(ee, obj);
        if ((i + t) % 3 == 0) vm_monitor_enter(ee, obj);  // some recursive entries
        int64_t v = counter;
        if (i % 64 == 0) sched_yield();  // widen the window a missing exclusion would show
        counter = v + 1;
        // The condition must be the same as at the second entry above; otherwise a level would
        // stay held, or an exit would come without ownership.
        if ((i + t) % 3 == 0) {
          ASSERT_EQ(vm_monitor_exit(ee, obj), 0);
        }
        ASSERT_EQ(vm_monitor_exit(ee, obj), 0);
      }
    }));
  }
  for (VmWorker *w : workers) delete w;
  // The counter is read without the lock here, which relies on the deletes above having ended the
  // workers.
  EXPECT_EQ(counter, int64_t{kThreads} * kIterations);
  EXPECT_EQ(vm_monitor_info(obj).owner, nullptr);
  uint32_t w = lock_word(obj);
  // Whether the threads ever collided depends on scheduling, so both outcomes are accepted: still
  // thin and free, or inflated for good.
  EXPECT_TRUE(w == 0 || w == LOCK_INFLATED) << std::hex << w;
}

TEST(VmMonitorWait, InflatesTimesOutAndKeepsTheRecursionCount) {
  void *obj = new_test_object(0x52);
  on_vm_thread([&](ExecEnv *ee) {
    vm_monitor_enter(ee, obj);
    vm_monitor_enter(ee, obj);
    int64_t start = now_ms();
    vm_monitor_wait(ee, obj, 40);
    // One millisecond of slack allows for rounding between the timed wait and now_ms.
    EXPECT_GE(now_ms() - start, 39);
    EXPECT_FALSE(vm_exception_pending(ee));
    EXPECT_EQ(lock_word(obj), LOCK_INFLATED | 0x52);
    MonitorInfo info = vm_monitor_info(obj);
    EXPECT_EQ(info.owner, ee);
    EXPECT_EQ(info.count, 2u);
    EXPECT_EQ(info.waiters, 0);
    EXPECT_EQ(vm_monitor_exit(ee, obj), 0);
    EXPECT_EQ(vm_monitor_exit(ee, obj), 0);
    // Two entries, two exits: the third exit must fail, which proves that the wait gave back
    // exactly the old count and not more.
    EXPECT_NE(vm_monitor_exit(ee, obj), 0);
    EXPECT_EQ(take_pending(ee).cls, "java/lang/IllegalMonitorStateException");
  });
}

TEST(VmMonitorWait, WaitAndNotifyWithoutOwningRaise) {
  void *obj = new_test_object();
  on_vm_thread([&](ExecEnv *ee) {
    using Op = void (*)(ExecEnv *, void *);
    // Lambdas without captures convert to plain function pointers and so fit one array. The 10 ms
    // limit keeps a wait that is not refused from blocking the test without end.
    const Op ops[] = {[](ExecEnv *e, void *o) { vm_monitor_wait(e, o, 10); },
                      [](ExecEnv *e, void *o) { vm_monitor_notify(e, o); },
                      [](ExecEnv *e, void *o) { vm_monitor_notify_all(e, o); }};
    for (Op op : ops) {
      op(ee, obj);
      Pending p = take_pending(ee);
      EXPECT_EQ(p.cls, "java/lang/IllegalMonitorStateException");
      EXPECT_EQ(p.msg, "current thread is not owner");
    }
    // A thin lock held by the caller: notify needs no inflation and raises nothing.
    vm_monitor_enter(ee, obj);
    vm_monitor_notify(ee, obj);
    vm_monitor_notify_all(ee, obj);
    EXPECT_FALSE(vm_exception_pending(ee));
    EXPECT_EQ(lock_word(obj), ee->lock_id);
    vm_monitor_exit(ee, obj);
  });
}

// The waiter enters three times and waits without a time limit. The other thread can enter only if
// wait gave up all three levels; giving up just one would leave both threads stuck.
TEST(VmMonitorWait, ReleasesEveryLevelWhileWaiting) {
  void *obj = new_test_object();
  std::atomic<bool> other_entered{false};
  VmWorker waiter([&](ExecEnv *ee) {
    for (int i = 0; i < 3; i++) vm_monitor_enter(ee, obj);
    vm_monitor_wait(ee, obj, 0);
    EXPECT_FALSE(vm_exception_pending(ee));
    EXPECT_TRUE(other_entered);
    MonitorInfo info = vm_monitor_info(obj);
    EXPECT_EQ(info.owner, ee);
    EXPECT_EQ(info.count, 3u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(vm_monitor_exit(ee, obj), 0);
  });
  // The notifier must not start before the waiter is in the wait set, or its notify would find
  // nobody and the waiter would sleep on.
  ASSERT_TRUE(eventually([&] { return vm_monitor_info(obj).waiters == 1; }));
  on_vm_thread([&](ExecEnv *ee) {
    vm_monitor_enter(ee, obj);
    EXPECT_EQ(vm_monitor_info(obj).owner, ee);
    // Set before the notify and while the monitor is held, so the waiter, which has to take the
    // monitor back first, sees it as true.
    other_entered = true;
    vm_monitor_notify(ee, obj);
    vm_monitor_exit(ee, obj);
  });
  waiter.join();
}

TEST(VmMonitorWait, NotifyWakesTheLongestWaiterFirstAndNotifyAllTheRest) {
  void *obj = new_test_object();
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<VmWorker *> waiters;
  for (int k = 0; k < 3; k++) {
    // `k` is captured by value because the loop variable changes while the threads run; the
    // remaining captures are shared by reference.
    waiters.push_back(new VmWorker([&, k](ExecEnv *ee) {
      vm_monitor_enter(ee, obj);
      vm_monitor_wait(ee, obj, 0);
      {
        // The main thread polls `order` without entering the monitor, so the vector needs a mutex
        // of its own.
        std::lock_guard<std::mutex> g(order_mutex);
        order.push_back(k);
      }
      vm_monitor_exit(ee, obj);
    }));
    // The next waiter arrives only once this one is in the wait set.
    ASSERT_TRUE(eventually([&] { return vm_monitor_info(obj).waiters == k + 1; }));
  }
  on_vm_thread([&](ExecEnv *ee) {
    vm_monitor_enter(ee, obj);
    vm_monitor_notify(ee, obj);
    vm_monitor_exit(ee, obj);
  });
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> g(order_mutex);
    return order.size() == 1;
  }));
  EXPECT_EQ(order[0], 0);
  EXPECT_EQ(vm_monitor_info(obj).waiters, 2);
  on_vm_thread([&](ExecEnv *ee) {
    vm_monitor_enter(ee, obj);
    vm_monitor_notify_all(ee, obj);
    // notify_all empties the wait set at once, although the woken threads cannot go on until this
    // thread exits the monitor.
    EXPECT_EQ(vm_monitor_info(obj).waiters, 0);
    vm_monitor_exit(ee, obj);
  });
  for (VmWorker *w : waiters) delete w;
  // Only the number is compared: the order in which the last two take the monitor back is left
  // open.
  EXPECT_EQ(order.size(), 3u);
}

TEST(VmMonitorWait, InterruptRaisesInterruptedExceptionAndClearsTheStatus) {
  void *obj = new_test_object();
  std::atomic<VmThread *> target{nullptr};
  VmWorker waiter([&](ExecEnv *ee) {
    // Stored before the thread enters the monitor. The main thread reads it after seeing one
    // waiter, so by then it is set.
    target = ee_thread(ee);
    vm_monitor_enter(ee, obj);
    vm_monitor_wait(ee, obj, 0);
    Pending p = take_pending(ee);
    EXPECT_EQ(p.cls, "java/lang/InterruptedException");
    EXPECT_EQ(p.msg, "");
    EXPECT_FALSE(vm_thread_interrupted(ee_thread(ee), false));
    EXPECT_TRUE(vm_monitor_owned_by(ee, obj));  // the monitor is taken back before the throw
    EXPECT_EQ(vm_monitor_exit(ee, obj), 0);

    // Interrupted before waiting: raises at once, still owning the monitor.
    vm_thread_interrupt(ee_thread(ee));
    vm_monitor_enter(ee, obj);
    // With no time limit and nobody to notify, this wait returns only because the interrupt status
    // is looked at before sleeping.
    vm_monitor_wait(ee, obj, 0);
    EXPECT_EQ(take_pending(ee).cls, "java/lang/InterruptedException");
    EXPECT_FALSE(vm_thread_interrupted(ee_thread(ee), false));
    EXPECT_TRUE(vm_monitor_owned_by(ee, obj));
    EXPECT_EQ(vm_monitor_exit(ee, obj), 0);
  });
  ASSERT_TRUE(eventually([&] { return vm_monitor_info(obj).waiters == 1; }));
  vm_thread_interrupt(target);
  waiter.join();
}

}  // namespace
