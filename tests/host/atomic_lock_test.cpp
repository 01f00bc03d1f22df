// The atomic primitives: results on every edge case, the trap on a misaligned word, and exact
// counts when 8 threads contend.
#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <thread>
#include <vector>

#include "host/atomic_lock.h"

namespace {

TEST(AtomicLock, CompareAndSwapEdgeCases) {
  struct Case {
    uint32_t word, expected, new_value;
    int result;
    uint32_t word_after, expected_after;
  };
  const Case cases[] = {
      {5, 5, 9, 1, 9, 5},                     // equal: stores, *expected unchanged
      {5, 4, 9, 0, 5, 5},                     // differs: word unchanged, observed value handed back
      {0, 0, 0, 1, 0, 0},                     // same value in and out
      {0xffffffffu, 0xffffffffu, 1, 1, 1, 0xffffffffu},
  };
  for (const Case &c : cases) {
    alignas(8) uint32_t w = c.word;
    uint32_t e = c.expected;
    EXPECT_EQ(compare_and_swap(&w, &e, c.new_value), c.result) << c.word << " " << c.expected;
    EXPECT_EQ(w, c.word_after);
    EXPECT_EQ(e, c.expected_after);
  }
}

TEST(AtomicLock, CheckLockAndClearLockEdgeCases) {
  struct Case {
    uint32_t word, old_value, new_value;
    int result;
    uint32_t word_after;
  };
  const Case cases[] = {
      {1, 0, 1, 1, 1},  // held: fails, word untouched
      {0, 0, 1, 0, 1},  // free: acquired
      {7, 7, 7, 0, 7},  // old == new == current: succeeds, store performed
      {3, 2, 9, 1, 3},
  };
  for (const Case &c : cases) {
    uint32_t w = c.word;
    EXPECT_EQ(_check_lock(&w, c.old_value, c.new_value), c.result) << c.word;
    EXPECT_EQ(w, c.word_after);
  }
  uint32_t w = 1;
  _clear_lock(&w, 0);
  EXPECT_EQ(w, 0u);
  _clear_lock(&w, 0x12345678);  // any value is stored
  EXPECT_EQ(w, 0x12345678u);
}

// Value arguments count only with their low 32 bits.
TEST(AtomicLock, OnlyLow32BitsOfValuesCount) {
  const uint64_t high = 0xabcd000000000000ull;
  uint32_t w = 4;
  EXPECT_EQ(_check_lock(&w, uint32_t(high | 4), uint32_t(high | 6)), 0);
  EXPECT_EQ(w, 6u);
  uint32_t e = 6;
  EXPECT_EQ(compare_and_swap(&w, &e, uint32_t(high | 8)), 1);
  EXPECT_EQ(w, 8u);
  _clear_lock(&w, uint32_t(high | 1));
  EXPECT_EQ(w, 1u);
}

TEST(AtomicLockDeathTest, MisalignedWordTraps) {
  GTEST_FLAG_SET(death_test_style, "fast");
  alignas(8) static uint32_t words[4];
  uint32_t *odd = reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(words) + 2);
  uint32_t e = 0;
  EXPECT_EXIT(compare_and_swap(odd, &e, 1), testing::KilledBySignal(SIGTRAP), "");
  EXPECT_EXIT(_check_lock(odd, 0, 1), testing::KilledBySignal(SIGTRAP), "");
}

// 8 threads x 100000 increments of a plain counter under _check_lock/_clear_lock, and of a second
// counter through a compare_and_swap retry loop; both totals are exact.
TEST(AtomicLock, StressEightThreads) {
  constexpr int kThreads = 8, kIncrements = 100000;
  static uint32_t lock_word = 0;
  static uint64_t locked_counter = 0;
  static uint32_t cas_counter = 0;
  lock_word = 0;
  locked_counter = 0;
  cas_counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([] {
      for (int i = 0; i < kIncrements; i++) {
        while (_check_lock(&lock_word, 0, 1) != 0) {
        }
        locked_counter = locked_counter + 1;
        _clear_lock(&lock_word, 0);
        uint32_t seen = __atomic_load_n(&cas_counter, __ATOMIC_RELAXED);
        while (!compare_and_swap(&cas_counter, &seen, seen + 1)) {
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(locked_counter, uint64_t(kThreads) * kIncrements);
  EXPECT_EQ(cas_counter, uint32_t(kThreads) * kIncrements);
  EXPECT_EQ(lock_word, 0u);
}

}  // namespace
