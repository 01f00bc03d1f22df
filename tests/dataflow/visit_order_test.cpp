// The visiting order of the quadruple passes: the depth-first order itself without subroutines,
// else a list of exactly the right size from the main pool; cached until the cache is cleared.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dataflow.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/fail_alloc.h"
#include "support/random_graph.h"

namespace {

class VisitOrder : public ::testing::Test {
 protected:
  void TearDown() override {
    fa_reset();
    if (mi) bg_free(mi);
  }
  void use(const char *text) {
    mi = bg_build(text);
    rg_set_dfs(mi);
    df = ref_new_dfinfo(mi, 0x1000);
  }
  std::vector<uint32_t> order() {
    uint32_t count = 0;
    uint32_t *list = nullptr;
    EXPECT_EQ(CreateDFSforDFQuadruple(mi, df, &count, &list), 1);
    return std::vector<uint32_t>(list, list + count);
  }
  minfo *mi = nullptr;
  dfinfo *df = nullptr;
};

TEST_F(VisitOrder, WithoutSubroutinesTheDepthFirstListItself) {
  use("B1: if B3\nB2: return\nB3: goto B1\nB4: return\n");  // B4 is not reached
  uint32_t count = 0;
  uint32_t *list = nullptr;
  EXPECT_EQ(CreateDFSforDFQuadruple(mi, df, &count, &list), 1);
  EXPECT_EQ(list, mi->dfs);
  EXPECT_EQ(count, mi->n_dfs);
  EXPECT_EQ(std::vector<uint32_t>(list, list + count), (std::vector<uint32_t>{0, 1, 3, 2, 5}));
  ASSERT_NE(df->dfs_cache, nullptr);
  EXPECT_EQ(df->dfs_cache->list, mi->dfs);
}

// Subroutines B6 (blocks B6, B7), B8 (no blocks listed) and B9, called from B6 and listing B6's
// blocks and B8 as well (B6 and B7 appear in two lists).
const char *kNested =
    "B1: jsr B6\n"
    "B2: jsr B8\n"
    "B3: jsr B9\n"
    "B4: if B1\n"
    "B5: return\n"
    "B6: jsr B9\n"
    "B7: ret\n"
    "B8: ret\n"
    "B9: ret\n"
    "jsr-entry B6 body=B6,B7\n"
    "jsr-entry B8\n"
    "jsr-entry B9 body=B9,B6,B7,B8\n";

TEST_F(VisitOrder, SubroutineListsFollowTheBody) {
  use(kNested);
  ASSERT_EQ(mi->jsr[1].n_block, 0u);
  // Room in the current chunk of the main pool, filled with guard words: the list and its cache
  // record are the next pieces taken from it.
  w_pool_ctrl *pool = mi->wmem;
  auto room = [&] {
    return uint64_t(reinterpret_cast<char *>(pool->current) + 16 + pool->current->size - pool->bump);
  };
  if (room() < 4096) jit_wmem_alloc(1, pool, 30000);
  ASSERT_GE(room(), 2048u);
  auto *guard = reinterpret_cast<uint64_t *>(pool->bump);
  for (int k = 0; k < 256; k++) guard[k] = 0x5a5a5a5a5a5a5a5aull;

  uint32_t count = 0;
  uint32_t *list = nullptr;
  ASSERT_EQ(CreateDFSforDFQuadruple(mi, df, &count, &list), 1);
  // n_dfs - 1 + 2 + 0 + 4 + 1 entries: more than the 11 blocks.
  EXPECT_EQ(std::vector<uint32_t>(list, list + count),
            (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 9, 6, 7, 8, 10}));
  EXPECT_EQ(count, mi->n_dfs - 1 + 7);
  EXPECT_GT(count, mi->n_bb);
  EXPECT_EQ(reinterpret_cast<uint64_t *>(list), guard);
  const size_t list_words = (count * 4 + 7) / 8;
  EXPECT_EQ(reinterpret_cast<uint64_t *>(df->dfs_cache), guard + list_words);
  for (size_t k = list_words + sizeof(DfsCacheT) / 8; k < 256; k++)
    ASSERT_EQ(guard[k], 0x5a5a5a5a5a5a5a5aull) << k;

  // Cached: the same list again; a cleared cache is built anew.
  uint32_t count2 = 0;
  uint32_t *list2 = nullptr;
  CreateDFSforDFQuadruple(mi, df, &count2, &list2);
  EXPECT_EQ(list2, list);
  EXPECT_EQ(count2, count);
  df->dfs_cache = nullptr;
  CreateDFSforDFQuadruple(mi, df, &count2, &list2);
  EXPECT_NE(list2, list);
  EXPECT_EQ(std::vector<uint32_t>(list2, list2 + count2), std::vector<uint32_t>(list, list + count));
}

TEST_F(VisitOrder, APoolFailureGivesNoOrder) {
  use(kNested);
  fa_fail_alloc(mi->wmem, 0);
  uint32_t count = 7;
  uint32_t *list = mi->dfs;
  EXPECT_EQ(CreateDFSforDFQuadruple(mi, df, &count, &list), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(df->dfs_cache, nullptr);
  // The cache record failing leaves the order uncached.
  fa_fail_alloc(mi->wmem, 1);
  EXPECT_EQ(order().size(), mi->n_dfs + 6);
  EXPECT_EQ(df->dfs_cache, nullptr);
  EXPECT_EQ(order().size(), mi->n_dfs + 6);
  EXPECT_NE(df->dfs_cache, nullptr);
}

}  // namespace
