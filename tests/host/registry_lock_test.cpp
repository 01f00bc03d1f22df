// The registry's read/write lock: re-entrant writer, uncounted reads of the writer, try-read,
// the collector's hold of the spin word, and a stress run of eight threads under the lock.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "host/atomic_lock.h"
#include "host/registry.h"
#include "support/fake_vm.h"
#include "vmrecords.h"

namespace {

// Every test begins and ends with an empty tree, so records registered by one test cannot be
// reached from the next.
class RegistryLock : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_vm_install();
    avl_tree_root = nullptr;
    init_register_committed_code_md();
  }
  void TearDown() override { avl_tree_root = nullptr; }
};

// Compares all four parts of the lock at once. The fields are read without the spin word, so the
// answer is reliable only while no other thread is changing the lock.
bool locks_are(uint32_t state, uint32_t readers, uint32_t depth, void *owner) {
  return cc_locks.state == state && cc_locks.readers == readers &&
         cc_locks.write_depth == depth && cc_locks.owner == reinterpret_cast<uint64_t>(owner);
}

// Runs `body` on a thread of its own (own ee) and waits until it signals `ready`; the thread then
// waits for `release` before it ends with `finish`.
struct Helper {
  // 0 while starting, 1 once the hold is in place, 2 when the test asks for the release. start()
  // returns only after step 1, so the caller can rely on the hold. end() must be called before the
  // helper is destroyed, because destroying a joinable std::thread terminates the process.
  std::atomic<int> step{0};
  std::thread t;
  template <class Hold, class Finish>
  void start(Hold hold, Finish finish) {
    // The two callables are copied into the thread, since it goes on using them after start() has
    // returned.
    t = std::thread([this, hold, finish] {
      void *ee = fake_vm_ee();
      hold(ee);
      step = 1;
      while (step.load() != 2) sched_yield();
      finish(ee);
    });
    while (step.load() != 1) sched_yield();
  }
  void end() {
    step = 2;
    t.join();
  }
};

TEST_F(RegistryLock, WriterReadsUncountedAndReenters) {
  void *ee = fake_vm_ee();
  cc_write_lock_md(ee);
  cc_read_lock_md(ee);
  cc_write_lock_md(ee);
  cc_read_unlock_md(ee);
  // The read by the writer leaves no trace: the reader count stays 0 and only the two nested
  // writes show, as depth 2.
  EXPECT_TRUE(locks_are(CC_STATE_WRITER, 0, 2, ee));
  EXPECT_EQ(jit_cc_read_hold_depth(), 0);
  cc_write_unlock_md(ee);
  EXPECT_TRUE(locks_are(CC_STATE_WRITER, 0, 1, ee));
  cc_write_unlock_md(ee);
  EXPECT_TRUE(locks_are(0, 0, 0, nullptr));
  EXPECT_EQ(cc_lockf, 0u);
}

TEST_F(RegistryLock, ReadHoldDepthCountsThisThreadOnly) {
  jit_cc_read_lock();
  jit_cc_read_lock();
  // A successful try-read is a full hold: it raises the depth to 3 and needs an unlock of its own,
  // hence the three unlocks below.
  EXPECT_EQ(cc_try_read_lock_md(fake_vm_ee()), 1);
  EXPECT_EQ(jit_cc_read_hold_depth(), 3);
  EXPECT_TRUE(locks_are(CC_STATE_READERS, 3, 0, nullptr));
  int other = -1;
  std::thread([&] { other = jit_cc_read_hold_depth(); }).join();
  EXPECT_EQ(other, 0);
  for (int i = 0; i < 3; i++) jit_cc_read_unlock();
  EXPECT_EQ(jit_cc_read_hold_depth(), 0);
  EXPECT_TRUE(locks_are(0, 0, 0, nullptr));
}

TEST_F(RegistryLock, WriterWaitsForReaders) {
  Helper reader;
  reader.start([](void *ee) { cc_read_lock_md(ee); }, [](void *ee) { cc_read_unlock_md(ee); });
  EXPECT_TRUE(locks_are(CC_STATE_READERS, 1, 0, nullptr));
  std::atomic<bool> written{false};
  std::thread writer([&] {
    jit_cc_write_lock();
    written = true;
    jit_cc_write_unlock();
  });
  // Gives the writer time to get past the reader if the lock would let it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(written.load());
  reader.end();
  writer.join();
  EXPECT_TRUE(written.load());
  EXPECT_TRUE(locks_are(0, 0, 0, nullptr));
}

TEST_F(RegistryLock, TryReadAgainstAnotherWriterFailsAndChangesNothing) {
  Helper writer;
  writer.start([](void *ee) { cc_write_lock_md(ee); }, [](void *ee) { cc_write_unlock_md(ee); });
  // The whole lock state is compared byte by byte, so a failed attempt may not even leave a
  // changed count behind.
  cc_lock_state before;
  memcpy(&before, &cc_locks, sizeof before);
  void *ee = fake_vm_ee();
  EXPECT_EQ(cc_try_read_lock_md(ee), 0);
  EXPECT_EQ(memcmp(&before, &cc_locks, sizeof before), 0);
  EXPECT_EQ(jit_cc_read_hold_depth(), 0);
  // With the spin word held as well, both attempts fail at the spin word.
  cc_acquire_mutex_md();
  EXPECT_EQ(cc_try_read_lock_md(ee), 0);
  cc_release_mutex_md();
  EXPECT_EQ(memcmp(&before, &cc_locks, sizeof before), 0);
  writer.end();
  EXPECT_TRUE(locks_are(0, 0, 0, nullptr));
}

TEST_F(RegistryLock, HeldSpinWordLetsOnlyTheCurrentWriterProceed) {
  void *ee = fake_vm_ee();
  // The write lock is taken before the collector holds the spin word. In the opposite order this
  // thread would wait for the spin word itself.
  cc_write_lock_md(ee);
  Helper collector;
  collector.start([](void *) { cc_acquire_mutex_md(); }, [](void *) { cc_release_mutex_md(); });
  std::atomic<bool> read_done{false}, write_done{false};
  std::thread reader([&] {
    jit_cc_read_lock();
    read_done = true;
    jit_cc_read_unlock();
  });
  std::thread writer([&] {
    jit_cc_write_lock();
    write_done = true;
    jit_cc_write_unlock();
  });
  // The current writer: nested write, reads and unlocks all go through.
  cc_write_lock_md(ee);
  cc_read_lock_md(ee);
  EXPECT_TRUE(locks_are(CC_STATE_WRITER, 0, 2, ee));
  cc_read_unlock_md(ee);
  cc_write_unlock_md(ee);
  cc_write_unlock_md(ee);
  // The last unlock frees the lock completely although another thread holds the spin word. What
  // still stops the reader and the writer below is therefore the spin word alone.
  EXPECT_TRUE(locks_are(0, 0, 0, nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(read_done.load());  // everyone else waits for the spin word
  EXPECT_FALSE(write_done.load());
  collector.end();
  reader.join();
  writer.join();
  EXPECT_TRUE(read_done.load());
  EXPECT_TRUE(write_done.load());
  EXPECT_TRUE(locks_are(0, 0, 0, nullptr));
  EXPECT_EQ(cc_lockf, 0u);
}

// ---- Stress ----

// Height of a valid subtree, -1 when order, balance or count is wrong.
int valid_height(cc_info *n, uint64_t lo, uint64_t hi) {
  if (!n) return 0;
  if (n->start <= lo || n->start >= hi) return -1;
  int hl = valid_height(n->left, lo, n->start);
  int hr = valid_height(n->right, n->start, hi);
  if (hl < 0 || hr < 0 || n->balance != hr - hl || hl - hr > 1 || hr - hl > 1) return -1;
  uint64_t k = 1;
  for (cc_info *c = n->same_start_next; c; c = c->same_start_next) k++;
  if (k != n->count) return -1;
  return 1 + (hl > hr ? hl : hr);
}

constexpr int kWriters = 2, kPerWriter = 64;
// Each slot is 0x100 bytes long and its body covers the first 0x80, so about half of the random
// addresses fall into a gap.
constexpr uint64_t kBase = 0x100000, kStride = 0x100, kBody = 0x80;

struct StressRecords {
  cc_info rec[kWriters][kPerWriter];
  MethodBlock mb[kWriters];
};

TEST_F(RegistryLock, StressEightThreads) {
  // Static, because a searcher may still look at a record that a writer has just taken out; the
  // memory has to stay valid until all the threads are done.
  static StressRecords s;
  memset(&s, 0, sizeof s);
  std::atomic<int> failures{0}, finished{0};
  std::atomic<bool> stop{false};
  std::atomic<long> tries_ok{0}, found{0};
  std::vector<std::thread> threads;
  // Slots are numbered through all writers: the first slot of writer 1 is 64 * 0x100 above the
  // base, at 0x104000.
  auto pc_of = [](int w, int i) { return kBase + (uint64_t(w) * kPerWriter + i) * kStride; };

  for (int w = 0; w < kWriters; w++)
    threads.emplace_back([&, w] {
      std::mt19937 rng(100 + w);
      // Which of this writer's slots are registered. It needs no lock, because each writer touches
      // only its own row, and it makes every step a legal one: a slot is never registered twice or
      // removed while absent.
      bool in[kPerWriter] = {};
      for (int it = 0; it < 20000; it++) {
        int i = rng() % kPerWriter;
        cc_info *r = &s.rec[w][i];
        if (in[i]) {
          deregister_committed_code(&r, 1);
        } else {
          uint64_t start = pc_of(w, i);
          register_committed_code0(r, &s.mb[w], reinterpret_cast<void *>(start),
                                   reinterpret_cast<void *>(start + kBody - 1),
                                   reinterpret_cast<void *>(start), nullptr, nullptr, nullptr,
                                   nullptr);
        }
        in[i] = !in[i];
        if (it % 64 == 0) {
          // The tree may be checked only while nobody can change it, so the walk runs under the
          // write lock.
          jit_cc_write_lock();
          if (valid_height(avl_tree_root, 0, ~0ull) < 0) failures++;
          jit_cc_write_unlock();
        }
      }
      finished++;
    });
  for (int k = 0; k < 4; k++)
    threads.emplace_back([&, k] {
      std::mt19937 rng(200 + k);
      for (int it = 0; it < 100000; it++) {
        int w = rng() % kWriters, i = rng() % kPerWriter;
        uint64_t pc = pc_of(w, i) + rng() % kStride;
        cc_info *r = search_committed_code0(reinterpret_cast<void *>(pc));
        // Null is an ordinary answer here, since the slot may just be out of the registry.
        if (r) {
          found++;
          if (pc < r->start || pc > r->end) failures++;  // the record must hold its pc
        }
        // Offsets 0x80 to 0xff lie behind the body, so a record returned for them is an error
        // whatever the writers are doing.
        if (pc - pc_of(w, i) >= kBody && r) failures++;   // gaps belong to no body
      }
      finished++;
    });
  threads.emplace_back([&] {  // the collector's freeze of the registry
    while (!stop.load()) {
      cc_acquire_mutex_md();
      // The empty asm statement keeps the compiler from removing the loop, so the spin word is
      // really held for a while.
      for (int d = 0; d < 50; d++) asm volatile("" ::: "memory");
      cc_release_mutex_md();
      sched_yield();
    }
    finished++;
  });
  threads.emplace_back([&] {  // an asynchronous frame walker
    void *ee = fake_vm_ee();
    while (!stop.load()) {
      if (cc_try_read_lock_md(ee)) {
        tries_ok++;
        cc_read_unlock_md(ee);
      }
      sched_yield();
    }
    finished++;
  });

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  // Only the two writers and four searchers run a fixed number of rounds. The collector and the
  // frame walker run until stop is set, which has to wait until these six are through.
  while (finished.load() < kWriters + 4) {
    if (std::chrono::steady_clock::now() > deadline) {
      fprintf(stderr, "registry stress: no progress within the time limit (deadlock)\n");
      // A join on deadlocked threads would never return, so the process is ended here with a
      // message.
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop = true;
  for (auto &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Guards against an empty success: some searches must have hit a record and some try-reads must
  // have got the lock.
  EXPECT_GT(found.load(), 0);
  EXPECT_GT(tries_ok.load(), 0);
  EXPECT_TRUE(locks_are(0, 0, 0, nullptr));
  EXPECT_EQ(cc_lockf, 0u);
  EXPECT_GE(valid_height(avl_tree_root, 0, ~0ull), 0);
}

}  // namespace
