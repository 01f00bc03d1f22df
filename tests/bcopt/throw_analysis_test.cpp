// The throw analysis: the all-paths-throw and all-paths-call marks on hand-built graphs, and on
// random graphs against a naive solver that asks whether some path escapes the mark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/qopt_driver.h"
#include "support/bc_graph.h"
#include "support/random_graph.h"

namespace {

// The blocks carrying `bit` of the second flag word, "B0 B2".
std::string marked(const minfo *mi, uint32_t bit) {
  std::string s;
  for (uint32_t b = 0; b < mi->n_bb; b++)
    if (mi->bbattr[b]->flags2 & bit) s += (s.empty() ? "B" : " B") + std::to_string(b);
  return s;
}

struct Row {
  const char *name;
  const char *graph;
  std::vector<uint32_t> calls;  // blocks given BB2_CALLS before the run
  const char *thrown;           // blocks marked BB2_ALL_THROW afterwards
  const char *called;           // blocks marked BB2_ALL_CALLS afterwards
};

TEST(ThrowAnalysis, Rows) {
  bg_test_environment();
  const Row rows[] = {
      // Every path ends in one athrow; the exit pad (B4) is never marked.
      {"all paths throw", "B1: if B3\nB2: fall\nB3: throw\n", {}, "B0 B1 B2 B3", "B0"},
      // A branch with one throwing and one returning side: only the throwing side.
      {"throw or return", "B1: if B3\nB2: return\nB3: throw\n", {}, "B0 B3", "B0"},
      // A predecessor of the exit block that ends in a return: no throw bit, also when the exit
      // pad's successor array (its predecessors) is counted as successors.
      {"return", "B1: fall\nB2: return\n", {}, "B0", "B0"},
      // A loop whose only exit throws: the loop is marked.
      {"loop exits by throw", "B1: fall\nB2: if B4\nB3: goto B2\nB4: throw\n", {}, "B0 B1 B2 B3 B4",
       "B0"},
      // A loop without an exit keeps all ones: both marks.
      {"endless loop", "B1: fall\nB2: goto B2\n", {}, "B0 B1 B2", "B0 B1 B2"},
      // A block that calls, and every block all of whose paths reach it.
      {"calls", "B1: if B3\nB2: goto B4\nB3: fall\nB4: return\n", {4}, "B0", "B0 B1 B2 B3 B4"},
      {"calls on one side", "B1: if B3\nB2: goto B4\nB3: fall\nB4: return\n", {3}, "B0", "B0 B3"},
  };
  for (const Row &r : rows) {
    for (bool counted : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (counted ? " (exit pad counts its list)" : ""));
      BcGraph g(r.graph, 2, 2);
      minfo *mi = g.mi;
      bbattr *exit = mi->bbattr[mi->n_bb - 1];
      if (counted) exit->n_succ = exit->n_pred;
      for (uint32_t b : r.calls) mi->bbattr[b]->flags2 |= BB2_CALLS;
      ASSERT_EQ(g.run([&] { return dataflow_athrow(mi, g.df); }), 0);
      EXPECT_EQ(marked(mi, BB2_ALL_THROW), r.thrown);
      EXPECT_EQ(marked(mi, BB2_ALL_CALLS), r.called);
    }
  }
}

TEST(ThrowAnalysis, MarksAreOnlyAdded) {
  bg_test_environment();
  BcGraph g("B1: if B3\nB2: return\nB3: throw\n", 2, 2);
  g.block(2)->flags2 |= BB2_ALL_THROW | BB2_ALL_CALLS;
  ASSERT_EQ(g.run([&] { return dataflow_athrow(g.mi, g.df); }), 0);
  EXPECT_EQ(marked(g.mi, BB2_ALL_THROW), "B0 B2 B3");
  EXPECT_EQ(marked(g.mi, BB2_ALL_CALLS), "B0 B2");
}

// Whether some path from b reaches a block without successors (or the exit pad) without passing a
// block that establishes the fact: the complement of the must problem, solved as a least fixed
// point over all blocks of the order at once.
std::vector<bool> escapes(const minfo *mi, uint64_t (*gen)(const minfo *, uint32_t)) {
  std::vector<bool> esc(mi->n_bb, false);
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t k = 0; k < mi->n_dfs; k++) {
      const uint32_t b = mi->dfs[k];
      if (esc[b] || gen(mi, b)) continue;
      const bbattr *bb = mi->bbattr[b];
      bool e = b + 1 == mi->n_bb || bb->n_succ == 0;
      for (uint32_t s = 0; !e && b + 1 < mi->n_bb && s < bb->n_succ; s++)
        e = esc[uint32_t(bb->succ[s] < 0 ? -bb->succ[s] : bb->succ[s])];
      if (e) esc[b] = changed = true;
    }
  }
  return esc;
}

uint64_t throws(const minfo *mi, uint32_t b) {
  const bbattr *bb = mi->bbattr[b];
  bool to_exit = false;
  for (uint32_t s = 0; s < bb->n_succ && b + 1 < mi->n_bb; s++)
    to_exit |= uint32_t(bb->succ[s] < 0 ? -bb->succ[s] : bb->succ[s]) + 1 == mi->n_bb;
  return to_exit && bb->n_cattr && cattr_opcode(bb->cattr[bb->n_cattr - 1]) == OPC_ATHROW;
}
uint64_t calls(const minfo *mi, uint32_t b) { return mi->bbattr[b]->flags2 & BB2_CALLS; }

TEST(ThrowAnalysis, RandomGraphsAgreeWithTheNaiveSolver) {
  bg_test_environment();
  uint32_t thrown = 0, called = 0, clear = 0;
  for (uint64_t seed = 1; seed <= 300; seed++) {
    SCOPED_TRACE(seed);
    RandomGraphOptions opt;
    opt.body_blocks = 4 + int(seed % 17);
    opt.handlers = int(seed % 3);
    opt.negate = seed % 4 == 0 ? 10 : 0;
    RandomGraph rg = rg_generate(seed, opt);
    minfo *mi = rg.mi;
    for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
      if ((seed * 7 + b * 13) % 9 == 0) mi->bbattr[b]->flags2 |= BB2_CALLS;
    std::vector<bool> t = escapes(mi, throws), c = escapes(mi, calls);
    int r = -1;
    ASSERT_EQ(bg_guarded([&] { r = dataflow_athrow(mi, nullptr); }), 0);
    ASSERT_EQ(r, 0);
    std::vector<bool> in_order(mi->n_bb, false);
    for (uint32_t k = 0; k < mi->n_dfs; k++) in_order[mi->dfs[k]] = true;
    for (uint32_t b = 0; b < mi->n_bb; b++) {
      SCOPED_TRACE("B" + std::to_string(b) + "\n" + rg.text);
      const bool entry = b == mi->dfs[0];
      const bool want_t = in_order[b] && (entry || !t[b]);
      const bool want_c = in_order[b] && (entry || !c[b]);
      EXPECT_EQ((mi->bbattr[b]->flags2 & BB2_ALL_THROW) != 0, want_t);
      EXPECT_EQ((mi->bbattr[b]->flags2 & BB2_ALL_CALLS) != 0, want_c);
      thrown += want_t && !entry;
      called += want_c && !entry;
      clear += in_order[b] && !want_t;
    }
    bg_free(mi);
  }
  EXPECT_GT(thrown, 100u);
  EXPECT_GT(called, 100u);
  EXPECT_GT(clear, 100u);
}

}  // namespace
