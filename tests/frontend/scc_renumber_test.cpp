// Component renumbering before the loop table is built, and the branch turning along the new
// order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbattr.h"
#include "frontend/blockgraph.h"
#include "frontend/loops.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"

// jit_wmem_alloc is wrapped at link time for this program (see CMakeLists.txt): while
// fail_size is nonzero the next non-failing-mode request of exactly that many bytes answers null,
// as an exhausted pool does outside a recovery point.
static uint64_t fail_size = 0;
extern "C" void *__real__Z14jit_wmem_allociP11w_pool_ctrlm(int mode, w_pool_ctrl *pool, uint64_t size);
extern "C" void *__wrap__Z14jit_wmem_allociP11w_pool_ctrlm(int mode, w_pool_ctrl *pool, uint64_t size) {
  if (fail_size && mode == 0 && size == fail_size) {
    fail_size = 0;
    return nullptr;
  }
  return __real__Z14jit_wmem_allociP11w_pool_ctrlm(mode, pool, size);
}

namespace {

// The original block of each new id, told by a marker: each block's exit-link word names it.
std::vector<uint32_t> order_of(minfo *mi) {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < mi->n_bb; i++) v.push_back(mi->bbattr[i]->w100);
  return v;
}

minfo *build_marked(const char *text) {
  minfo *mi = bg_build(text);
  for (uint32_t i = 0; i < mi->n_bb; i++) mi->bbattr[i]->w100 = i;
  return mi;
}

int renumber(minfo *mi) {
  int r = -1;
  int code = bg_guarded([&] { r = bb_straightening_basedon_scc(mi); });
  return code ? code : r;
}

TEST(SccRenumber, BodyBeforeItsHeaderEndsBehindIt) {
  // javac's for loop: B2 is the body, B3 the test; the test becomes B2, the body B3.
  minfo *mi = build_marked("B1: goto B3\nB2: op:OPC_IASTORE fall\nB3: if:OPC_ICMP2/4 B2\nB4: return\n");
  ASSERT_EQ(renumber(mi), 0);
  EXPECT_EQ(order_of(mi), (std::vector<uint32_t>{0, 1, 3, 2, 4, 5}));
  EXPECT_EQ(check_block_graph(mi), "");
  EXPECT_EQ(mi->bbattr[1]->cattr[0]->target, 2u);  // the goto follows its block
  EXPECT_EQ(mi->bbattr[2]->cattr[0]->target, 3u);  // the test still branches to the body
  EXPECT_EQ(mi->bbattr[3]->succ[0], 2);
  bg_free(mi);
}

TEST(SccRenumber, CodeAfterALoopFollowsItsBlocks) {
  // The depth-first order puts the loop exit path B4, B5 between the loop blocks B3 and B6.
  minfo *mi = build_marked(
      "B1: fall\nB2: if B7\nB3: if B6\nB4: fall\nB5: return\nB6: goto B2\nB7: return\n");
  ASSERT_TRUE(generate_dfs_list(mi));
  ASSERT_EQ(std::vector<uint32_t>(mi->dfs, mi->dfs + mi->n_dfs),
            (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(renumber(mi), 0);
  EXPECT_EQ(order_of(mi), (std::vector<uint32_t>{0, 1, 2, 3, 6, 4, 5, 7, 8}));
  EXPECT_EQ(check_block_graph(mi), "");
  std::string dump = dump_block_graph(mi);
  EXPECT_GOLDEN("scc_code_after_loop", dump);
  bg_free(mi);
}

TEST(SccRenumber, SubroutineBodiesComeLastBeforeTheExit) {
  minfo *mi = build_marked("B1: goto B4\nB2: fall\nB3: ret\nB4: jsr B2\nB5: return\n");
  ASSERT_EQ(renumber(mi), 0);
  EXPECT_EQ(order_of(mi), (std::vector<uint32_t>{0, 1, 4, 5, 2, 3, 6}));
  ASSERT_EQ(mi->n_jsr, 1u);
  EXPECT_EQ(std::vector<uint32_t>(mi->jsr[0].block, mi->jsr[0].block + mi->jsr[0].n_block),
            (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(mi->bbattr[0]->succ[1], -4);
  EXPECT_EQ(mi->bbattr[2]->cattr[0]->target, 4u);  // the jsr names the subroutine's new id
  EXPECT_EQ(check_block_graph(mi), "");
  bg_free(mi);
}

TEST(SccRenumber, LoopsInHandlerRegionsStayInTheirRegion) {
  minfo *mi = build_marked(
      "B1: fall\nB2: goto B6\nB3: fall\nB4: if B4\nB5: goto B6\nB6: if B1\nB7: return\n"
      "eh B2 B3 -> B3\n");
  ASSERT_EQ(renumber(mi), 0);
  EXPECT_EQ(check_block_graph(mi), "");
  std::string dump = dump_block_graph(mi);
  EXPECT_GOLDEN("scc_handler_region", dump);
  bg_free(mi);
}

TEST(SccRenumber, BranchToTheNextBlockIsTurned) {
  minfo *mi = bg_build("B1: goto B3\nB2: op:OPC_IASTORE fall\nB3: if:OPC_ICMP2/4 B2\nB4: return\n");
  ASSERT_EQ(renumber(mi), 0);
  bbattr *t = mi->bbattr[2];
  ASSERT_EQ(t->succ[1], 3);  // the body, now the next block
  reverse_cond_along_dfs(mi);
  EXPECT_EQ(t->succ[0], 3);
  EXPECT_EQ(t->succ[1], 4);
  EXPECT_EQ(t->cattr[0]->subop_h0, 7);  // less becomes greater or equal
  EXPECT_EQ(t->cattr[0]->target, 4u);
  EXPECT_EQ(check_block_graph(mi), "");
  bg_free(mi);
}

TEST(SccRenumber, GuardSenseAndMarks) {
  struct Case {
    uint16_t sense;
    uint16_t want;
    uint32_t flags, flags2;
    uint32_t want_flags, want_flags2;
  };
  const Case cases[] = {
      {0x1001, 0x1002, 0, 0, 0, 0},
      {0x1002, 0x1001, BB_TAKEN, 0, 0, BB2_NOT_TAKEN},
      {0x1000, 0x1001, 0, BB2_NOT_TAKEN, BB_TAKEN, 0},
      {0x1005, 0x1001, BB_TAKEN, BB2_NOT_TAKEN, BB_TAKEN, BB2_NOT_TAKEN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sense);
    // The given order puts the guarded block B3 right after B1.
    minfo *mi = bg_build("B1: cha B3\nB2: return\nB3: return\ndfs B0 B1 B3 B2 B4\n");
    bbattr *b = mi->bbattr[1];
    b->cattr[0]->subop_h0 = c.sense;
    b->flags |= c.flags;
    b->flags2 |= c.flags2;
    EXPECT_EQ(Is_swap_candidate(b), 1);
    reverse_cond_along_dfs(mi);
    EXPECT_EQ(b->cattr[0]->subop_h0, c.want);
    EXPECT_EQ(b->cattr[0]->subop_h1, 3u);  // the guarded block id is left alone
    EXPECT_EQ(b->succ[0], 3);
    EXPECT_EQ(b->succ[1], 2);
    EXPECT_EQ(b->flags & BB_TAKEN, c.want_flags);
    EXPECT_EQ(b->flags2 & BB2_NOT_TAKEN, c.want_flags2);
    bg_free(mi);
  }
}

TEST(SccRenumber, SubroutineBodiesAreTurnedToo) {
  minfo *mi = bg_build("B1: jsr B2\nB2: if B4\nB3: ret\nB4: ret\njsr-entry B2 body=B2,B4,B3\n");
  ASSERT_EQ(mi->n_jsr, 1u);
  mi->n_dfs = 0;  // no depth-first list: only the body list is walked
  reverse_cond_along_dfs(mi);
  EXPECT_EQ(mi->bbattr[2]->succ[0], 4);
  EXPECT_EQ(mi->bbattr[2]->succ[1], 3);
  bg_free(mi);
}

TEST(SccRenumber, ReversedConditionCodes) {
  const uint32_t want[] = {0, 1, 3, 2, 7, 6, 5, 4, 8, 12, 11, 10, 9, 13, 14, 15, 16};
  for (uint32_t c = 0; c < 17; c++) EXPECT_EQ(reverse_jump_cond_common(c), want[c]) << c;
}

TEST(SccRenumber, NoNestRecordsFailsInsteadOfSucceeding) {
  minfo *mi = bg_build("B1: goto B3\nB2: fall\nB3: if B2\nB4: return\n");
  // One back edge and one entry-pad successor: two records and the spare one.
  fail_size = sizeof(loop_nest) * 3;
  EXPECT_EQ(renumber(mi), 1);
  EXPECT_EQ(fail_size, 0u) << "the nest records were asked for";
  bg_free(mi);
}

TEST(SccRenumber, NoRoomForTheTableEndsTheCompilation) {
  minfo *mi = bg_build("B1: goto B3\nB2: fall\nB3: if B2\nB4: fall\nB5: return\n");
  fail_size = sizeof(uint32_t) * 7;  // the renumbering table: one id per listed block
  EXPECT_EQ(renumber(mi), JIT_FAIL_RENUMBER);
  fail_size = 0;
  bg_free(mi);
}

TEST(SccRenumber, FailedOrderFails) {
  minfo *mi = bg_build("B1: fall\nB2: goto B3\nB3: return\neh B2 B3 -> B3\n");
  EXPECT_EQ(renumber(mi), 1);
  bg_free(mi);
}

}  // namespace
