// The collector: objects reachable only from a native frame, a register or an interior pointer
// survive; unreachable ones are freed, even when copies of their addresses lie in stack memory the
// collector's own frames reuse; blocks a thread made in its allocation cache stay known after the
// thread ends; the heap limit gives allocation failure, which a collection mends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "thread_testing.h"
#include "vm/heap.h"
#include "vm/monitor.h"
#include "vm/vamo_callbacks.h"

namespace {

using vmtest::on_vm_thread;
using vmtest::VmWorker;

// Addresses kept by the tests in this form are not pointers to the collector.
constexpr uint64_t MASK = 0x5a5a5a5a00000000ull;

int32_t *int_data(void *a) { return reinterpret_cast<int32_t *>(static_cast<uint8_t *>(a) + ARRAY_DATA_OFFSET); }

// An int[n] filled with i * 7 + seed; returned masked, so that no copy of the pointer remains
// in a live frame once this function has returned.
__attribute__((noinline)) uint64_t new_filled_array(ExecEnv *ee, int n, int seed) {
  void *a = vm_alloc_array(ee, T_INT, n, nullptr);
  if (!a) return 0;
  for (int i = 0; i < n; i++) int_data(a)[i] = i * 7 + seed;
  return reinterpret_cast<uint64_t>(a) ^ MASK;
}

bool filled_intact(void *a, int n, int seed) {
  if (vm_heap_find_object(a) != a) return false;
  if (static_cast<ArrayHeader *>(a)->length != static_cast<uint64_t>(n)) return false;
  for (int i = 0; i < n; i++)
    if (int_data(a)[i] != i * 7 + seed) return false;
  return true;
}

// Enough short-lived garbage to reuse freed memory several times over.
__attribute__((noinline)) void churn(ExecEnv *ee, int rounds) {
  for (int i = 0; i < rounds; i++) vm_alloc_array(ee, T_INT, 100 + i % 50, nullptr);
}

TEST(Collector, ObjectHeldOnlyByANativeFrameSurvives) {
  on_vm_thread([](ExecEnv *ee) {
    void *volatile held[1];
    held[0] = reinterpret_cast<void *>(new_filled_array(ee, 300, 1) ^ MASK);
    ASSERT_TRUE(vm_gc_collect(ee));
    churn(ee, 20000);
    ASSERT_TRUE(vm_gc_collect(ee));
    EXPECT_TRUE(filled_intact(held[0], 300, 1));
  });
}

TEST(Collector, InteriorPointerKeepsItsBlock) {
  on_vm_thread([](ExecEnv *ee) {
    // Only a pointer into the middle of the elements remains, as strided array code forms them.
    uint8_t *volatile inside[1];
    inside[0] = reinterpret_cast<uint8_t *>(new_filled_array(ee, 500, 2) ^ MASK) + ARRAY_DATA_OFFSET + 4 * 250;
    ASSERT_TRUE(vm_gc_collect(ee));
    churn(ee, 20000);
    ASSERT_TRUE(vm_gc_collect(ee));
    EXPECT_TRUE(filled_intact(inside[0] - ARRAY_DATA_OFFSET - 4 * 250, 500, 2));
  });
}

TEST(Collector, ObjectHeldOnlyInAnotherThreadsRegisterSurvives) {
  std::atomic<int> ready{0};
  uint32_t release = 0;
  std::atomic<bool> intact{false};
  VmWorker worker([&](ExecEnv *ee) {
    uint64_t masked = new_filled_array(ee, 400, 3);
    // While it spins, the pointer exists only in r20: the worker is stopped there by the
    // collections of the main thread, whose roots come from its saved registers.
    ready.store(1);
    asm volatile(
        "xor 20,%0,%2\n"
        "li %0,0\n"
        "1: lwz 0,0(%1)\n"
        "cmpwi 0,0\n"
        "beq 1b\n"
        "xor %0,20,%2\n"
        "li 20,0\n"
        : "+&r"(masked)
        : "r"(&release), "r"(MASK)
        : "r0", "r20", "cr0", "memory");
    intact.store(filled_intact(reinterpret_cast<void *>(masked ^ MASK), 400, 3));
  });
  on_vm_thread([&](ExecEnv *ee) {
    while (!ready.load()) sched_yield();
    usleep(20000);  // into the loop
    for (int i = 0; i < 3; i++) {
      ASSERT_TRUE(vm_gc_collect(ee));
      churn(ee, 10000);
    }
    ASSERT_TRUE(vm_gc_collect(ee));
  });
  __atomic_store_n(&release, 1u, __ATOMIC_RELEASE);
  worker.join();
  EXPECT_TRUE(intact.load());
}

TEST(Collector, UnreachableObjectsAreFreed) {
  on_vm_thread([](ExecEnv *ee) {
    std::vector<uint64_t> garbage;  // masked addresses in C-heap memory, which is no root
    for (int i = 0; i < 1000; i++) garbage.push_back(new_filled_array(ee, 10, i));
    ASSERT_TRUE(vm_gc_collect(ee));
    int kept = 0;
    for (uint64_t m : garbage)
      if (vm_heap_find_object(reinterpret_cast<void *>(m ^ MASK))) kept++;
    // Stray words on the stacks may keep a few.
    EXPECT_LE(kept, 20);
    EXPECT_GE(vm_gc_stats().collections, 1u);
  });
}

TEST(Collector, BlocksFromAnEndedThreadsCacheStayKnown) {
  on_vm_thread([](ExecEnv *ee) {
    void *volatile holder[1];
    holder[0] = vm_alloc_array(ee, T_REFERENCE, 4, vm_class_Object);
    ASSERT_NE(holder[0], nullptr);
    void *arr = holder[0];
    // The worker's object lies in the worker's cache and is referenced only from the array.
    VmWorker worker([arr](ExecEnv *wee) {
      auto *elems = reinterpret_cast<void **>(static_cast<uint8_t *>(arr) + ARRAY_DATA_OFFSET);
      elems[2] = reinterpret_cast<void *>(new_filled_array(wee, 64, 4) ^ MASK);
    });
    worker.join();
    arr = nullptr;
    ASSERT_TRUE(vm_gc_collect(ee));
    churn(ee, 20000);
    ASSERT_TRUE(vm_gc_collect(ee));
    auto *elems = reinterpret_cast<void **>(static_cast<uint8_t *>(holder[0]) + ARRAY_DATA_OFFSET);
    EXPECT_TRUE(filled_intact(elems[2], 64, 4));
  });
}

TEST(Collector, ExhaustedHeapFailsAndACollectionMendsIt) {
  on_vm_thread([](ExecEnv *ee) {
    constexpr int MAXN = 512;
    void *volatile kept[MAXN];
    int n = 0;
    for (; n < MAXN; n++) {
      kept[n] = vm_alloc_array(ee, T_BYTE, 1 << 20, nullptr);
      if (!kept[n]) break;
    }
    ASSERT_LT(n, MAXN);
    EXPECT_GE(static_cast<uint64_t>(n + 1) << 20, vm_heap_capacity() / 2);
    EXPECT_LE(static_cast<uint64_t>(n) << 20, vm_heap_capacity());
    EXPECT_LE(vm_heap_used(), vm_heap_committed());
    EXPECT_LE(vm_heap_committed(), vm_heap_capacity());
    for (int i = 0; i < n; i++) kept[i] = nullptr;
    void *again = vm_alloc_array(ee, T_BYTE, 1 << 20, nullptr);
    EXPECT_NE(again, nullptr);
    ASSERT_TRUE(vm_gc_collect(ee));
    EXPECT_LT(vm_heap_used(), vm_heap_capacity() / 4);
  });
}

// An inflated monitor that nobody uses goes with its object; a live object keeps its own.
__attribute__((noinline)) uint64_t new_waited_on_array(ExecEnv *ee) {
  void *a = vm_alloc_array(ee, T_INT, 16, nullptr);
  if (!a) return 0;
  vm_monitor_enter(ee, a);
  vm_monitor_wait(ee, a, 1);
  vm_monitor_exit(ee, a);
  return reinterpret_cast<uint64_t>(a) ^ MASK;
}

TEST(Collector, IdleInflatedMonitorGoesWithItsObject) {
  on_vm_thread([](ExecEnv *ee) {
    void *volatile live[1];
    live[0] = reinterpret_cast<void *>(new_waited_on_array(ee) ^ MASK);
    std::vector<uint64_t> dead;  // masked, in C-heap memory
    for (int i = 0; i < 50; i++) dead.push_back(new_waited_on_array(ee));
    ASSERT_TRUE(vm_monitor_info(live[0]).has_entry);
    ASSERT_TRUE(vm_gc_collect(ee));
    int entries = 0, objects = 0;
    for (uint64_t m : dead) {
      auto *obj = reinterpret_cast<void *>(m ^ MASK);
      if (vm_monitor_info(obj).has_entry) entries++;
      if (vm_heap_find_object(obj)) objects++;
    }
    EXPECT_EQ(entries, objects);  // stray words on the stacks may keep a few objects, with theirs
    EXPECT_LE(objects, 5);
    MonitorInfo info = vm_monitor_info(live[0]);
    EXPECT_TRUE(info.has_entry && info.inflated);
    vm_monitor_enter(ee, live[0]);
    EXPECT_EQ(vm_monitor_info(live[0]).owner, ee);
    vm_monitor_exit(ee, live[0]);
  });
}

// Card-marking mode: a reference from an object that survived a collection to a newer object
// passes the next collection's check only when the holder's card was marked.
void store_young_reference(ExecEnv *ee, bool mark) {
  vm_gc_set_card_marking(true);
  void *volatile holder[1];
  holder[0] = vm_alloc_array(ee, T_REFERENCE, 8, vm_class_Object);
  ASSERT_TRUE(vm_gc_collect(ee));  // the holder is now old; the cards are clean
  void *young = vm_alloc_array(ee, T_INT, 4, nullptr);
  reinterpret_cast<void **>(static_cast<uint8_t *>(holder[0]) + ARRAY_DATA_OFFSET)[5] = young;
  if (mark) vm_card_mark(holder[0]);
  EXPECT_TRUE(vm_gc_collect(ee));
  vm_gc_set_card_marking(false);
}

TEST(Collector, CardCheckPassesAMarkedStore) {
  on_vm_thread([](ExecEnv *ee) { store_young_reference(ee, true); });
}

TEST(CollectorDeathTest, CardCheckReportsAStoreWithoutItsMark) {
  GTEST_FLAG_SET(death_test_style, "fast");  // a forked child: qemu cannot exec the test again
  EXPECT_DEATH(on_vm_thread([](ExecEnv *ee) { store_young_reference(ee, false); }),
               "card-marking check: a reference to a new object was stored at \\+0x38 of array");
}

// Fake compiler lock hooks recording the order of their calls.
std::string hook_calls;
void fake_lock_compile(ExecEnv *) { hook_calls += "C"; }
void fake_unlock_compile(ExecEnv *) { hook_calls += "c"; }
void fake_lock_runtime(ExecEnv *) { hook_calls += "R"; }
void fake_unlock_runtime(ExecEnv *) { hook_calls += "r"; }
void fake_lock_cc() { hook_calls += "M"; }
void fake_unlock_cc() { hook_calls += "m"; }

// The fake hooks in the link vectors for the life of this object, with lock_compile replaced when
// one is given.
struct FakeLockHooks {
  uint64_t *v = vm_link_vectors()->gc_vector;
  uint64_t saved[6];
  explicit FakeLockHooks(void (*lock_compile)(ExecEnv *) = fake_lock_compile) {
    void *hooks[6] = {reinterpret_cast<void *>(lock_compile), reinterpret_cast<void *>(fake_unlock_compile),
                      reinterpret_cast<void *>(fake_lock_runtime), reinterpret_cast<void *>(fake_unlock_runtime),
                      reinterpret_cast<void *>(fake_lock_cc), reinterpret_cast<void *>(fake_unlock_cc)};
    for (int i = 0; i < 6; i++) {
      saved[i] = v[11 + i];
      v[11 + i] = reinterpret_cast<uint64_t>(hooks[i]);
    }
  }
  ~FakeLockHooks() {
    for (int i = 0; i < 6; i++) v[11 + i] = saved[i];
  }
};

TEST(Collector, TakesTheCompilersLockHooksUnlessCompiling) {
  FakeLockHooks hooks;
  std::string plain, compiling;
  on_vm_thread([&](ExecEnv *ee) {
    hook_calls.clear();
    EXPECT_TRUE(vm_gc_collect(ee));
    plain = hook_calls;
    hook_calls.clear();
    ee->compiling_flag = 1;
    EXPECT_TRUE(vm_gc_collect(ee));
    ee->compiling_flag = 0;
    compiling = hook_calls;
  });
  EXPECT_EQ(plain, "CRMmrc");
  EXPECT_EQ(compiling, "");
}

// Stack memory below the frame that asks for a collection is where the collector's own frames go,
// and what earlier deeper calls left there stays in the words those frames never write. The lock
// hook, called by the collection before it marks, fills that memory with the address of a dead
// array; the array must still be freed.
uint64_t stale_masked;

__attribute__((noinline)) void fill_stack_below(uint64_t value) {
  volatile uint64_t words[1024];
  for (auto &w : words) w = value;
}

void leaving_lock_compile(ExecEnv *) {
  fill_stack_below(stale_masked ^ MASK);
  hook_calls += "C";
}

TEST(Collector, DeadObjectsAddressInTheCollectorsStackMemoryKeepsNothing) {
  FakeLockHooks hooks(leaving_lock_compile);
  bool kept = true;
  on_vm_thread([&](ExecEnv *ee) {
    stale_masked = new_filled_array(ee, 10, 5);
    fill_stack_below(0);  // no copy from the allocation itself
    ASSERT_TRUE(vm_gc_collect(ee));
    kept = vm_heap_find_object(reinterpret_cast<void *>(stale_masked ^ MASK)) != nullptr;
  });
  EXPECT_FALSE(kept);
}

}  // namespace
