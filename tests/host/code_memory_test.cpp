// Code pieces of a compilation, re-JIT records, and the delayed freeing of blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "host/code_memory.h"
#include "host/memory.h"
#include "host/registry.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/fake_vm.h"
#include "support/memory_support.h"

namespace {

void *block_of_piece(void *data) { return static_cast<char *>(data) - 8; }
bool block_free(void *user) {
  return !(*reinterpret_cast<uint64_t *>(static_cast<char *>(user) - 16) & MBLOCK_IN_USE);
}

class CodeMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_vm_install();
    ASSERT_EQ(mm_test_init(), 0);
    m = static_cast<minfo *>(calloc(1, sizeof(minfo)));
  }
  void TearDown() override {
    free(m);
    EXPECT_EQ(mm_check_heap(), "");
  }
  minfo *m = nullptr;
};

TEST_F(CodeMemory, PiecesChainBehindTheFirst) {
  void *d1, *d2, *d3;
  void *b1 = jit_code_mem_alloc(&d1, m, 1);
  ASSERT_NE(b1, nullptr);
  EXPECT_EQ(d1, static_cast<char *>(b1) + 8);
  EXPECT_EQ(jit_mem_block_size(b1), 32u);  // 16 + 8 = 24 asked, the minimum block given
  EXPECT_EQ(m->code_pieces, b1);
  EXPECT_EQ(*static_cast<void **>(b1), nullptr);
  void *b2 = jit_code_mem_alloc(&d2, m, 100);
  EXPECT_EQ(jit_mem_block_size(b2), 112u);
  void *b3 = jit_code_mem_alloc(&d3, m, 16);
  EXPECT_EQ(m->code_pieces, b1);  // the first piece keeps the head
  EXPECT_EQ(*static_cast<void **>(b1), b3);
  EXPECT_EQ(*static_cast<void **>(b3), b2);
  EXPECT_EQ(*static_cast<void **>(b2), nullptr);
  EXPECT_EQ(jit_code_mem_free_method(d1), 32u + 112u + 32u);
  EXPECT_TRUE(block_free(b1));
  EXPECT_TRUE(block_free(b2));
  EXPECT_TRUE(block_free(b3));
}

TEST_F(CodeMemory, PiecesAreCompiledCodeMemory) {
  fake_vm_jvmpi().word1 = 1u << 23;
  fake_vm_clear_generic_events();
  void *fill = jit_mem_alloc(jit_mem_block_size(reinterpret_cast<char *>(globalAnchor.free_head) + 16), 1);
  void *d;
  ASSERT_NE(jit_code_mem_alloc(&d, m, 1000), nullptr);  // a new code buffer: reported
  EXPECT_EQ(fake_vm_generic_events().size(), 1u);
  fake_vm_jvmpi().word1 = 0;
  jit_code_mem_free_method(d);
  jit_mem_free(fill);
}

TEST_F(CodeMemory, PartialFreeKeepsSixteenBytes) {
  void *d;
  void *b = jit_code_mem_alloc(&d, m, 400);
  jit_code_mem_partial_free(d, d);  // asks to keep nothing: 16 data bytes stay
  EXPECT_EQ(jit_mem_block_size(b), 32u);
  void *d2;
  void *b2 = jit_code_mem_alloc(&d2, m, 400);
  jit_code_mem_partial_free(d2, static_cast<char *>(d2) + 100);
  EXPECT_EQ(jit_mem_block_size(b2), 112u);
  jit_code_mem_free_method(d);
}

TEST_F(CodeMemory, RejitRecords) {
  ExecEnv *ee = fake_vm_ee();
  CompiledCodeInfoT record{};
  ee->cci_head = &record;
  MethodBlock *mb = static_cast<MethodBlock *>(calloc(1, sizeof(MethodBlock)));
  m->mb = mb;
  m->wmem = jit_wmem_init(0);
  prolog_rejit_info(m, 0);
  ASSERT_NE(m->rejit, nullptr);
  EXPECT_EQ(m->rejit_new, 1u);
  auto *r = static_cast<rejit_info *>(m->rejit);
  EXPECT_EQ(r->link, 0u);
  r->first = 11;
  r->second = 22;
  r->link = 0x1234;
  epilog_rejit_info(m);
  auto *copy = static_cast<rejit_info *>(m->rejit);
  ASSERT_NE(static_cast<void *>(copy), static_cast<void *>(r));
  EXPECT_EQ(block_of_piece(copy), m->code_pieces);  // a code piece of the compilation
  EXPECT_EQ(copy->link, 0u);
  EXPECT_EQ(copy->first, 11u);
  EXPECT_EQ(copy->second, 22u);
  EXPECT_EQ(mb->rejit_info, nullptr);
  epilog_rejit_info_set(m);
  EXPECT_EQ(mb->rejit_info, copy);
  // A later compilation that reuses the record makes none.
  minfo *again = static_cast<minfo *>(calloc(1, sizeof(minfo)));
  again->mb = mb;
  prolog_rejit_info(again, 1);
  EXPECT_EQ(again->rejit, copy);
  EXPECT_EQ(again->rejit_new, 0u);
  epilog_rejit_info(again);
  EXPECT_EQ(again->code_pieces, nullptr);
  free(again);
  jit_code_mem_free_method(copy);
  jit_wmem_clean_after_compilation(nullptr);
  ee->cci_head = nullptr;
  free(mb);
}

// ---- Delayed freeing ----

class DelayedFree : public CodeMemory {
 protected:
  void SetUp() override {
    CodeMemory::SetUp();
    avl_tree_root = nullptr;
    init_register_committed_code_md();
  }
  void TearDown() override {
    avl_tree_root = nullptr;
    CodeMemory::TearDown();
  }
};

// One installed method: its committed-code record heads its code pieces, then 64 bytes of code.
struct Installed {
  minfo mi;
  cc_info *record;
  char *code;
};

void install(Installed &m) {
  memset(&m.mi, 0, sizeof m.mi);
  void *r, *c;
  jit_code_mem_alloc(&r, &m.mi, sizeof(cc_info));
  jit_code_mem_alloc(&c, &m.mi, 64);
  m.record = static_cast<cc_info *>(r);
  m.code = static_cast<char *>(c);
  memset(m.record, 0, sizeof(cc_info));
  register_committed_code0(m.record, nullptr, m.code, m.code + 63, m.code, nullptr, nullptr,
                           nullptr, nullptr);
}

TEST_F(DelayedFree, QueuedCodeGoesWithItsRecordAfterACommit) {
  constexpr int kMethods = 17;  // one full batch of 16 and one of 1
  static Installed methods[kMethods];
  uint64_t bytes = 0;
  for (Installed &m : methods) {
    install(m);
    bytes += jit_mem_block_size(block_of_piece(m.record)) + jit_mem_block_size(block_of_piece(m.code));
  }
  for (Installed &m : methods) {
    jit_mem_delayed_free1(m.code);
    EXPECT_EQ(check_cc_valid(m.record), 0);  // invalid at once, still found by pc
    EXPECT_EQ(search_committed_code0(m.code + 8), m.record);
    EXPECT_EQ(reinterpret_cast<cc_info **>(m.code)[1], m.record);  // the code's second word
  }
  EXPECT_EQ(jit_mem_complete_delayed_free(), 0u);
  jit_commit_delayed_free();
  EXPECT_EQ(jit_mem_complete_delayed_free(), bytes);
  EXPECT_EQ(avl_tree_root, nullptr);
  for (Installed &m : methods) {
    EXPECT_TRUE(block_free(block_of_piece(m.record)));
    EXPECT_EQ(search_committed_code0(m.code), nullptr);
  }
}

// A thread with a read hold of the registry must not take its writer lock, which the removal of
// queued code needs: the completion waits for a later call.
TEST_F(DelayedFree, CompletionWaitsWhileARegistryReadHoldIsKept) {
  Installed m;
  install(m);
  void *a = jit_mem_alloc(64, 5);
  jit_mem_delayed_free1(m.code);
  jit_mem_delayed_free2(a);
  jit_commit_delayed_free();
  jit_cc_read_lock();
  void *p = jit_mem_alloc(100, 1);  // returns, without completing
  ASSERT_NE(p, nullptr);
  jit_mem_free(p);
  EXPECT_FALSE(block_free(a));
  EXPECT_EQ(search_committed_code0(m.code), m.record);
  jit_cc_read_unlock();
  jit_mem_free(nullptr);  // any manager call completes now
  EXPECT_TRUE(block_free(a));
  EXPECT_EQ(search_committed_code0(m.code), nullptr);
}

TEST_F(DelayedFree, QueuedBlocksGoOnlyAfterACommit) {
  std::vector<void *> blocks;
  uint64_t bytes = 0;
  for (int i = 0; i < 17; i++) {
    blocks.push_back(jit_mem_alloc(64 + 8 * i, 5));
    bytes += jit_mem_block_size(blocks.back());
  }
  for (void *b : blocks) jit_mem_delayed_free2(b);
  EXPECT_EQ(jit_mem_complete_delayed_free(), 0u);  // nothing ready yet
  for (void *b : blocks) EXPECT_FALSE(block_free(b));
  jit_commit_delayed_free();
  EXPECT_EQ(jit_mem_complete_delayed_free(), bytes);
  for (void *b : blocks) EXPECT_TRUE(block_free(b));
  EXPECT_EQ(jit_mem_complete_delayed_free(), 0u);  // an empty ready queue frees nothing
}

TEST_F(DelayedFree, AnyManagerCallCompletes) {
  for (int call = 0; call < 3; call++) {
    void *a = jit_mem_alloc(64, 5);
    void *guard = jit_mem_alloc(8, 5);
    void *other = jit_mem_alloc(8, 5);
    jit_mem_delayed_free2(a);
    jit_commit_delayed_free();
    EXPECT_FALSE(block_free(a));
    void *fresh = nullptr;
    if (call == 0) fresh = jit_mem_alloc(200, 5);  // too large for a's place
    if (call == 1) jit_mem_free(other);
    if (call == 2) jit_mem_partial_free(other, other);
    EXPECT_TRUE(block_free(a)) << call;
    jit_mem_free(fresh);
    if (call != 1) jit_mem_free(other);
    jit_mem_free(guard);
  }
}

TEST_F(DelayedFree, CommitWithReadyEntriesChangesNothing) {
  void *a = jit_mem_alloc(64, 5);
  void *b = jit_mem_alloc(64, 5);
  jit_mem_delayed_free2(a);
  jit_commit_delayed_free();
  jit_mem_delayed_free2(b);
  void **ready = globalAnchor.block_ready, **filling = globalAnchor.block_filling;
  jit_commit_delayed_free();  // the ready queue still holds a
  EXPECT_EQ(globalAnchor.block_ready, ready);
  EXPECT_EQ(globalAnchor.block_filling, filling);
  EXPECT_EQ(*ready, a);
  EXPECT_EQ(*filling, b);
  jit_mem_complete_delayed_free();
  EXPECT_TRUE(block_free(a));
  EXPECT_FALSE(block_free(b));  // waits for a later commit
  jit_commit_delayed_free();
  jit_mem_complete_delayed_free();
  EXPECT_TRUE(block_free(b));
}

TEST_F(DelayedFree, CompletingTheFillingQueues) {
  void *a = jit_mem_alloc(64, 5);
  uint64_t size = jit_mem_block_size(a);
  jit_mem_delayed_free2(a);
  EXPECT_EQ(jit_mem_complete_delayed_free_core(1), size);
  EXPECT_TRUE(block_free(a));
  void *b = jit_mem_alloc(64, 5);
  void *c = jit_mem_alloc(64, 5);
  jit_mem_delayed_free2(b);
  jit_commit_delayed_free();
  jit_mem_delayed_free2(c);
  EXPECT_EQ(free_unloaded_code_areas(), 2 * 64u);
}

// While the thread holds the method-update lock the completion waits (the registry's removal
// would take the writer lock, and the profiler takes the two the other way round).
TEST_F(DelayedFree, CompletionWaitsWhileTheMethodUpdateLockIsHeld) {
  if (!vamo_recompile_mb_update_lock) vamo_recompile_mb_update_lock = fake_vm_new_monitor("VAMO MB UPDATE lock");
  void *sys = ee_sys(fake_vm_ee());
  void *a = jit_mem_alloc(64, 5);
  jit_mem_delayed_free2(a);
  jit_commit_delayed_free();
  vamo_sysMonitorEnter(sys, vamo_recompile_mb_update_lock);
  void *p = jit_mem_alloc(100, 1);  // returns, without completing
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(block_free(a));
  vamo_sysMonitorExit(sys, vamo_recompile_mb_update_lock);
  // Another thread holding the lock does not hold this one back.
  std::atomic<int> step{0};
  std::thread holder([&] {
    void *s = ee_sys(fake_vm_ee());
    vamo_sysMonitorEnter(s, vamo_recompile_mb_update_lock);
    step = 1;
    while (step != 2) std::this_thread::yield();
    vamo_sysMonitorExit(s, vamo_recompile_mb_update_lock);
  });
  while (step != 1) std::this_thread::yield();
  jit_mem_free(p);  // completes now
  EXPECT_TRUE(block_free(a));
  step = 2;
  holder.join();
}

// Pushes, commits and completions from many threads: every block is freed exactly once (a lost
// entry would stay in use, one freed twice would break the heap's invariants). Completions also
// run inside the pushers' own allocations.
TEST_F(DelayedFree, ConcurrentPushCommitComplete) {
  constexpr int kPushers = 4, kPerPusher = 3000, kCompleters = 4;
  std::atomic<uint64_t> pushed{0};
  std::atomic<int> pushers_done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kPushers; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerPusher; i++) {
        void *b = jit_mem_alloc(32 + 8 * ((i + t) % 20), 5);
        pushed++;
        jit_mem_delayed_free2(b);
      }
      pushers_done++;
    });
  }
  threads.emplace_back([&] {
    while (pushers_done < kPushers) {
      jit_commit_delayed_free();
      std::this_thread::yield();
    }
  });
  for (int t = 0; t < kCompleters; t++) {
    threads.emplace_back([&] {
      while (pushers_done < kPushers) jit_mem_complete_delayed_free();
    });
  }
  for (auto &th : threads) th.join();
  for (int i = 0; i < 4; i++) {
    jit_commit_delayed_free();
    jit_mem_complete_delayed_free();
  }
  EXPECT_EQ(pushed.load(), uint64_t(kPushers) * kPerPusher);
  EXPECT_EQ(*globalAnchor.block_ready, nullptr);
  EXPECT_EQ(*globalAnchor.block_filling, nullptr);
  EXPECT_EQ(mm_check_heap(), "");
  EXPECT_EQ(mm_stats().used_blocks, 0);
}

}  // namespace
