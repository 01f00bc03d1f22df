// Work pools: chunk sizes and growth, reuse after a clear, reset, freeing, and running out.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>

#include "host/memory.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/fake_vm.h"
#include "support/memory_support.h"

// Exercises an allocator that serves requests from a chain of chunks by moving a bump pointer.
// Pools are linked into the pool_list of a compilation record, which the fixture hangs on the fake
// VM's thread before a pool is made; creating, freeing and the final cleaning all work on that
// list. A derived fixture also captures the history text and forces failures, to check when the
// allocator answers null and when it leaves through the record's recovery point.
extern FILE *hist_fp;

namespace {

// A chunk's bytes start behind a 16-byte header, so a chunk of size 32752 accounts for 32768
// bytes.
char *data_of(w_pool_chunk *c) { return reinterpret_cast<char *>(c) + 16; }

class WorkPool : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_vm_install();
    ASSERT_EQ(mm_test_init(), 0);
    ee = fake_vm_ee();
    record = {};
    ee->cci_head = &record;
    ee->exec_mode = EXEC_INTERPRETING;
  }
  // Tests may leave pools behind: the cleaning frees what is still listed, and the heap is checked
  // only after that.
  void TearDown() override {
    jit_wmem_clean_after_compilation(nullptr);
    EXPECT_EQ(record.pool_list, nullptr);
    ee->cci_head = nullptr;
    ee->exec_mode = EXEC_INTERPRETING;
    EXPECT_EQ(mm_check_heap(), "");
  }
  ExecEnv *ee = nullptr;
  CompiledCodeInfoT record{};
};

TEST_F(WorkPool, FirstChunkAndExactFit) {
  w_pool_ctrl *pool = jit_wmem_init(0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(record.pool_list, pool);
  EXPECT_EQ(pool->chunk_count, 1);
  EXPECT_EQ(pool->first->size, 32752u);
  EXPECT_EQ(pool->current, pool->first);
  EXPECT_EQ(pool->bump, data_of(pool->first));
  EXPECT_EQ(jit_wmem_only_dump(pool), 32768u);
  char *all = static_cast<char *>(jit_wmem_alloc(0, pool, 32752));
  EXPECT_EQ(all, data_of(pool->first));
  EXPECT_EQ(pool->chunk_count, 1);  // it fits exactly
  char *more = static_cast<char *>(jit_wmem_alloc(0, pool, 1));
  EXPECT_EQ(pool->chunk_count, 2);
  EXPECT_EQ(pool->current->size, 32752u);
  EXPECT_EQ(more, data_of(pool->current));
  EXPECT_EQ(pool->first->next, pool->current);
}

TEST_F(WorkPool, ZeroBytesAnswerTheBumpPointer) {
  w_pool_ctrl *pool = jit_wmem_init(0);
  jit_wmem_alloc(0, pool, 24);
  char *bump = pool->bump;
  EXPECT_EQ(jit_wmem_alloc(0, pool, 0), bump);
  EXPECT_EQ(jit_wmem_alloc(1, pool, 0), bump);
  EXPECT_EQ(pool->bump, bump);
  EXPECT_EQ(jit_wmem_alloc(0, pool, 3), bump);  // sizes round up to 8
  EXPECT_EQ(pool->bump, bump + 8);
}

// A request above the default 32752 that does not fit gets a chunk of its own size or the current
// chunk's, whichever is larger: 40000 after 32752 gives 40000, but 40000 after 60000 gives 60000.
TEST_F(WorkPool, GrowthRule) {
  w_pool_ctrl *pool = jit_wmem_init(0);
  jit_wmem_alloc(0, pool, 40000);
  EXPECT_EQ(pool->current->size, 40000u);
  jit_wmem_alloc(0, pool, 50000);
  EXPECT_EQ(pool->current->size, 50000u);
  jit_wmem_alloc(0, pool, 8);  // small requests get the default size again
  EXPECT_EQ(pool->current->size, 32752u);
  w_pool_ctrl *big = jit_wmem_init(60000);
  EXPECT_EQ(big->first->size, 60000u);
  jit_wmem_alloc(0, big, 30000);
  jit_wmem_alloc(0, big, 40000);  // does not fit: a chunk as large as the current one
  EXPECT_EQ(big->current->size, 60000u);
  EXPECT_EQ(big->chunk_count, 2);
}

TEST_F(WorkPool, ClearReusesChunksInOrderAndFreesTooSmallOnes) {
  w_pool_ctrl *pool = jit_wmem_init(0);
  jit_wmem_alloc(0, pool, 32752);
  jit_wmem_alloc(0, pool, 32752);
  jit_wmem_alloc(0, pool, 40000);
  w_pool_chunk *c1 = pool->first, *c2 = c1->next, *c3 = c2->next;
  ASSERT_EQ(pool->chunk_count, 3);
  jit_wmem_clear(pool);
  EXPECT_EQ(pool->current, c1);
  EXPECT_EQ(jit_wmem_alloc(0, pool, 32752), data_of(c1));
  EXPECT_EQ(jit_wmem_alloc(0, pool, 8), data_of(c2));
  EXPECT_EQ(jit_wmem_alloc(0, pool, 32752), data_of(c3));  // c2 lacks 8 bytes: the next one
  EXPECT_EQ(pool->chunk_count, 3);
  // After this clear c2 is empty when it proves too small for 35000 bytes, so it is released. In
  // the round before, it held 8 bytes in use and was only passed over.
  jit_wmem_clear(pool);
  jit_wmem_alloc(0, pool, 32752);
  EXPECT_EQ(jit_wmem_alloc(0, pool, 35000), data_of(c3));  // c2 is too small: freed
  EXPECT_EQ(pool->chunk_count, 2);
  EXPECT_EQ(c1->next, c3);
}

TEST_F(WorkPool, ResetKeepsOneEmptyChunk) {
  w_pool_ctrl *pool = jit_wmem_init(0);
  // Each 30000 leaves 2752 bytes in its chunk, so every round needs a new one.
  for (int i = 0; i < 5; i++) jit_wmem_alloc(0, pool, 30000);
  ASSERT_EQ(pool->chunk_count, 5);
  jit_wmem_reset(pool);
  EXPECT_EQ(pool->chunk_count, 1);
  EXPECT_EQ(pool->first->next, nullptr);
  EXPECT_EQ(pool->current, pool->first);
  EXPECT_EQ(pool->bump, data_of(pool->first));
  EXPECT_EQ(mm_stats().used_blocks, 2);  // the control record and one chunk
}

TEST_F(WorkPool, FreeUnlinksFromTheThreadsList) {
  w_pool_ctrl *p1 = jit_wmem_init(0);
  w_pool_ctrl *p2 = jit_wmem_init(0);
  w_pool_ctrl *p3 = jit_wmem_init(0);
  EXPECT_EQ(record.pool_list, p3);
  EXPECT_EQ(p3->older, p2);
  EXPECT_EQ(p2->newer, p3);
  jit_wmem_free(p2);  // from the middle
  EXPECT_EQ(p3->older, p1);
  EXPECT_EQ(p1->newer, p3);
  jit_wmem_free(p3);  // the head moves to the next older pool
  EXPECT_EQ(record.pool_list, p1);
  EXPECT_EQ(p1->newer, nullptr);
  jit_wmem_init(100);
  // Frees p1 and the pool just made, though neither is named; both are found through the list.
  jit_wmem_clean_after_compilation(nullptr);
  EXPECT_EQ(record.pool_list, nullptr);
  EXPECT_EQ(mm_stats().used_blocks, 0);
}

TEST_F(WorkPool, FillPattern) {
  globalAnchor.fill_flag = 1;
  w_pool_ctrl *pool = jit_wmem_init(0);
  // The 20 bytes round up to 24, and the padding must carry the pattern too.
  auto *p = static_cast<uint8_t *>(jit_wmem_alloc(0, pool, 20));
  for (int i = 0; i < 24; i++) EXPECT_EQ(p[i], 0xee) << i;
  globalAnchor.fill_flag = 0;
}

class WorkPoolFailure : public WorkPool {
 protected:
  void SetUp() override {
    WorkPool::SetUp();
    memset(hashTbl, 0, sizeof hashTbl);
    availableHash = unavailableHash = nullptr;
    availableString = unavailableString = nullptr;
    setCompileOptions("COMPILING");
    history = open_memstream(&text, &length);
    hist_fp = history;
  }
  void TearDown() override {
    hist_fp = nullptr;
    // The stream is closed before its buffer is freed, and hist_fp is cleared first so that it
    // does not point to a closed stream.
    fclose(history);
    free(text);
    memset(hashTbl, 0, sizeof hashTbl);
    optionsSet[0] = 0;
    WorkPool::TearDown();
  }
  std::string history_text() {
    // A memory stream brings text and length up to date only on a flush or close.
    fflush(history);
    return std::string(text, length);
  }
  FILE *history = nullptr;
  char *text = nullptr;
  size_t length = 0;
};

TEST_F(WorkPoolFailure, NullPool) {
  EXPECT_EQ(jit_wmem_alloc(0, nullptr, 40), nullptr);
  EXPECT_EQ(history_text(), "JIT ERROR: Out of memory in jit_wmem_alloc (40)\n");
  // Fail mode 1 without a recovery point answers null too.
  EXPECT_EQ(jit_wmem_alloc(1, nullptr, 40), nullptr);
  static jmp_buf recovery;
  record.recovery = &recovery;
  // longjmp makes setjmp return a second time, so this assignment runs twice: first with 0, then
  // with -1.
  volatile int code = setjmp(recovery);
  if (code == 0) {
    jit_wmem_alloc(1, nullptr, 40);
    ADD_FAILURE() << "returned";
  }
  EXPECT_EQ(code, -1);
  if (setjmp(recovery) == 0) EXPECT_EQ(jit_wmem_alloc(0, nullptr, 8), nullptr);
  else ADD_FAILURE() << "fail mode 0 left through the recovery point";
  // The recovery point lies in this function's frame, which is gone when TearDown calls the
  // allocator again.
  record.recovery = nullptr;
}

TEST_F(WorkPoolFailure, NoNewChunk) {
  w_pool_ctrl *pool = jit_wmem_init(0);
  mm_fail_buffers(2);  // the chunk and the retry with the exact size
  EXPECT_EQ(jit_wmem_alloc(0, pool, 9 << 20), nullptr);  // no recovery point: null
  static jmp_buf recovery;
  record.recovery = &recovery;
  // The call above used up both planned failures, so they are ordered again.
  mm_fail_buffers(2);
  volatile int code = setjmp(recovery);
  if (code == 0) {
    jit_wmem_alloc(0, pool, 9 << 20);  // whatever the fail mode
    ADD_FAILURE() << "returned";
  }
  EXPECT_EQ(code, -1);
  record.recovery = nullptr;
  // The failed requests must leave the chain with its first chunk only.
  EXPECT_EQ(pool->chunk_count, 1);
}

}  // namespace
