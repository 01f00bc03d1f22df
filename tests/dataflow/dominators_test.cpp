// Dominator and post-dominator matrices against the reference solver of their definitions, on
// random graphs (with subroutines, handlers, self loops, negated successor ids) and on small
// graphs that show each rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/fail_alloc.h"
#include "support/random_graph.h"

namespace {

std::vector<RefSet> rows_of(DominatorBvT m, int n) {
  std::vector<RefSet> r;
  for (int b = 0; b < n; b++) r.push_back(ref_from_row(m[b], n));
  return r;
}

class Dominators : public ::testing::Test {
 protected:
  void TearDown() override {
    fa_reset();
    if (mi) bg_free(mi);
  }
  void use(minfo *m) {
    if (mi) bg_free(mi);
    mi = m;
    df = ref_new_dfinfo(mi, 0x1000);
  }
  void use(const char *text, bool front_end_order = true) {
    use(bg_build(text));
    if (front_end_order) rg_set_dfs(mi);
  }
  std::vector<uint32_t> order() {
    uint32_t count = 0;
    uint32_t *list = nullptr;
    CreateDFSforDFQuadruple(mi, df, &count, &list);
    return std::vector<uint32_t>(list, list + count);
  }
  // Both matrices against the solver; the rows' words past the last block are left alone.
  void check(const std::string &what) {
    const int n = int(mi->n_bb);
    DominatorBvT dom = create_dominator_bv(mi, df);
    ASSERT_NE(dom, nullptr);
    DominatorBvT post = create_post_dominator_bv(mi, df);
    ASSERT_NE(post, nullptr);
    std::vector<RefSet> want_dom = ref_dominators(mi, order()), want_post = ref_post_dominators(mi, order());
    std::vector<RefSet> got_dom = rows_of(dom, n), got_post = rows_of(post, n);
    for (int b = 0; b < n; b++) {
      EXPECT_EQ(ref_text(got_dom[b]), ref_text(want_dom[b])) << what << " dominators of " << b;
      EXPECT_EQ(ref_text(got_post[b]), ref_text(want_post[b])) << what << " post-dominators of " << b;
    }
    EXPECT_EQ(dom[1] - dom[0], dominator_bv_words(n));  // one block of rows
  }
  minfo *mi = nullptr;
  dfinfo *df = nullptr;
};

TEST_F(Dominators, RandomGraphsMatchTheSolver) {
  for (uint64_t seed = 1; seed <= 40; seed++) {
    RandomGraphOptions opt;
    opt.body_blocks = 3 + int(seed * 5 % 40);
    opt.subroutines = int(seed % 3);
    opt.handlers = int(seed % 4);
    opt.negate = 20;
    opt.no_successor = 5;
    RandomGraph g = rg_generate(seed, opt);
    use(g.mi);
    check("seed " + std::to_string(seed) + "\n" + g.text);
    if (HasFailure()) return;
  }
}

TEST_F(Dominators, SixtyFourSixtyFiveAndOneHundredThirtyBlocks) {
  for (int n_bb : {64, 65, 130}) {
    RandomGraphOptions opt;
    opt.body_blocks = n_bb - 2;
    opt.handlers = 2;
    RandomGraph g = rg_generate(uint64_t(n_bb), opt);
    use(g.mi);
    ASSERT_EQ(int(mi->n_bb), n_bb);
    check("n_bb " + std::to_string(n_bb));
    // Row words: bit 64 is the lowest bit of the second word.
    DominatorBvT dom = create_dominator_bv(mi, df);
    EXPECT_EQ(dom[1] - dom[0], n_bb > 64 ? (n_bb > 128 ? 3 : 2) : 1);
  }
}

TEST_F(Dominators, TheRulesOnSmallGraphs) {
  // B4 is not reached; B3 loops on itself; B6 is the handler of B2 .. B3; B7 a subroutine.
  use("B1: if B3\n"
      "B2: jsr B7\n"
      "B3: switch B3 B5\n"
      "B4: return\n"
      "B5: return\n"
      "B6: return\n"
      "B7: ret\n"
      "eh B2 B4 -> B6\n"
      "jsr-entry B7 body=B7\n");
  check("rules");
  const int n = int(mi->n_bb);  // 9: exit pad 8
  DominatorBvT dom = create_dominator_bv(mi, df);
  auto row = [&](DominatorBvT m, int b) { return ref_text(ref_from_row(m[b], n)); };
  EXPECT_EQ(row(dom, 0), "{}");
  EXPECT_EQ(row(dom, 1), "{1}");
  EXPECT_EQ(row(dom, 3), "{1,3}");  // a self loop keeps its own bit
  EXPECT_EQ(row(dom, 4), ref_text(ref_all(n)));  // not reached
  EXPECT_EQ(row(dom, 6), "{6}");  // a handler entry
  EXPECT_EQ(row(dom, 7), "{7}");  // a subroutine entry, named negated by the entry pad
  DominatorBvT post = create_post_dominator_bv(mi, df);
  EXPECT_EQ(row(post, 8), "{8}");
  EXPECT_EQ(row(post, 2), "{}");  // inside the handler's range
  EXPECT_EQ(row(post, 3), "{}");
  EXPECT_EQ(row(post, 1), "{1}");  // both successors lie in the range
  EXPECT_EQ(row(post, 6), "{6,8}");
  EXPECT_EQ(row(post, 7), "{7,8}");
  for (int b = 0; b < n; b++) {
    RefSet r = ref_from_row(post[b], n);
    if (b == 4) continue;  // not visited: all ones
    EXPECT_FALSE(r[2] || r[3]) << b;
  }
}

TEST_F(Dominators, TheExitPadHasNoSuccessors) {
  // 1 -> 2 -> 5 -> exit and 1 -> 3 -> exit: block 2 dominates 5 (the exit pad's list of its
  // predecessors is not followed as successors).
  use("B1: if B3\n"
      "B2: goto B5\n"
      "B3: return\n"
      "B4: return\n"
      "B5: return\n");
  const int n = int(mi->n_bb);
  bbattr *exit = mi->bbattr[n - 1];
  exit->n_succ = exit->n_pred;  // as subroutine inlining leaves it
  ASSERT_EQ(exit->n_succ, 3u);  // B3, B4, B5
  DominatorBvT dom = create_dominator_bv(mi, df);
  EXPECT_EQ(ref_text(ref_from_row(dom[5], n)), "{1,2,5}");
  EXPECT_EQ(ref_text(ref_from_row(dom[6], n)), "{1,6}");
  // No successor comes earlier in the order: one sweep.
  EXPECT_EQ(df->sweeps, 1u);
  check("exit");
}

TEST_F(Dominators, AChangedRowOfAVisitedBlockNeedsAnotherSweep) {
  // B4 is visited before its second predecessor B3, which then narrows its row.
  use("B1: if B3\nB2: goto B4\nB3: goto B4\nB4: return\ndfs B0 B1 B2 B4 B3 B5\n", false);
  DominatorBvT dom = create_dominator_bv(mi, df);
  EXPECT_EQ(df->sweeps, 2u);
  EXPECT_EQ(ref_text(ref_from_row(dom[4], int(mi->n_bb))), "{1,4}");
  check("late predecessor");
}

TEST_F(Dominators, AllocationFailures) {
  use("B1: if B3\nB2: return\nB3: return\n");
  for (int k = 0; k < 4; k++) {
    fa_fail_alloc(mi->wmem_pass, k);
    EXPECT_EQ(create_dominator_bv(mi, df), nullptr) << k;
  }
  for (int k = 0; k < 3; k++) {
    fa_fail_alloc(mi->wmem_pass, k);
    EXPECT_EQ(create_post_dominator_bv(mi, df), nullptr) << k;
  }
  fa_fail_alloc(mi->wmem_pass, 4);
  EXPECT_NE(create_dominator_bv(mi, df), nullptr);
  fa_reset();
  // With subroutines the visiting order comes from the main pool first.
  use("B1: jsr B2\nB2: ret\n");
  fa_fail_alloc(mi->wmem, 0);
  EXPECT_EQ(create_dominator_bv(mi, df), nullptr);
}

}  // namespace
