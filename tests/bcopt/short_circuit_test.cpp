// The short-circuit merge: the shapes it merges and those it leaves alone, the rewritten blocks run
// by the test interpreter against the original branches for every combination of operands, the
// blocks it pads (only those of the chain), the one extra stack word of a compilation and the walk
// bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbattr.h"
#include "frontend/idiom.h"
#include "minfo.h"
#include "op_codes.h"
#include "support/bc_graph.h"
#include "support/bc_interp.h"

namespace {

// `if (l1 || l2 || ... ) T else E` over locals 1..n, with B starting with `prefix`; T stores 1
// into local 9, E stores 2.
std::string or_chain(int n, const std::string &prefix = "") {
  std::string s;
  const int t = n + 1, e = n + 2;
  for (int i = 1; i < n; i++)
    s += "B" + std::to_string(i) + ": " + (i == 1 ? prefix : "") + "op:OPC_ILOAD/" + std::to_string(i) +
         " if:OPC_ICMP1/3 B" + std::to_string(t) + "\n";
  s += "B" + std::to_string(n) + ": op:OPC_ILOAD/" + std::to_string(n) + " if:OPC_ICMP1/2 B" + std::to_string(e) + "\n";
  s += "B" + std::to_string(t) + ": op:OPC_ICONST=1 op:OPC_ISTORE/9 return\n";
  s += "B" + std::to_string(e) + ": op:OPC_ICONST=2 op:OPC_ISTORE/9 return\n";
  return s;
}

// The stores and the end a run from B1 reaches.
std::vector<std::string> outcome(const minfo *mi, const std::vector<int64_t> &locals) {
  BcInterp in(mi, locals);
  in.run(1);
  std::vector<std::string> out;
  for (const std::string &e : in.events)
    if (e[0] != 'B') out.push_back(e);
  return out;
}

// The merge, then the depth-first order rebuilt as the driver does after the idiom walk.
int merge(BcGraph &g, uint32_t b) {
  return g.run([&] {
    const int r = check_and_transform_short_circuit_evaluation(g.mi, g.block(b));
    if (r == 1 && !regenerate_dfs_list(g.mi)) return -1;
    return r;
  });
}

TEST(ShortCircuit, TruthTables) {
  bg_test_environment();
  const int64_t values[] = {0, 1, -1, 2};
  for (int n = 2; n <= 4; n++) {
    SCOPED_TRACE("operands " + std::to_string(n));
    BcGraph before(or_chain(n), 2, 10), after(or_chain(n), 2, 10);
    ASSERT_EQ(merge(after, 1), 1);
    EXPECT_EQ(check_block_graph(after.mi), "");
    EXPECT_EQ(check_pred_counts(after.mi), "");
    const int k = n - 2;
    EXPECT_EQ(after.block(n)->n_cattr, uint32_t(2 * k + 4));
    EXPECT_EQ(after.block(n + 1)->n_pred, 1u);
    for (int i = 2; i < n; i++) {
      EXPECT_TRUE(after.block(i)->flags & BB_DELETED);
      EXPECT_EQ(after.block(i)->n_succ, 0u);
      EXPECT_EQ(after.block(i)->n_cattr, 0u);
    }
    int combos = 1;
    for (int i = 0; i < n; i++) combos *= 4;
    for (int c = 0; c < combos; c++) {
      std::vector<int64_t> locals(10, 0);
      for (int i = 0, v = c; i < n; i++, v /= 4) locals[1 + i] = values[v % 4];
      SCOPED_TRACE(c);
      EXPECT_EQ(outcome(after.mi, locals), outcome(before.mi, locals));
    }
  }
}

TEST(ShortCircuit, MergedCode) {
  bg_test_environment();
  // k = 0: B becomes one no-operation and falls into Z; Z holds load, load, or, compare.
  {
    BcGraph g(or_chain(2), 2, 10);
    const uint32_t code = g.mi->n_code;
    ASSERT_EQ(merge(g, 1), 1);
    EXPECT_EQ(bc_ops(g.mi, 1), "OPC_OTHERS/5");
    EXPECT_EQ(g.block(1)->n_succ, 1u);
    EXPECT_EQ(g.block(1)->succ[0], 2);
    EXPECT_EQ(bc_ops(g.mi, 2), "OPC_ILOAD OPC_ILOAD OPC_IOP2 OPC_ICMP1");
    EXPECT_EQ(g.at(2, 0)->subop_h0, 1u);
    EXPECT_EQ(g.at(2, 1)->subop_h0, 2u);
    EXPECT_EQ(g.at(2, 2)->subop_h0, 5u);
    EXPECT_EQ(g.at(2, 3)->subop_h0, 2u);
    EXPECT_EQ(g.at(2, 3)->target, 4u);
    EXPECT_EQ(g.block(2)->succ[0], 3);
    EXPECT_EQ(g.block(2)->succ[1], 4);
    EXPECT_EQ(g.block(3)->n_pred, 1u);  // T lost one predecessor
    EXPECT_EQ(g.mi->n_code, code + 1);  // the no-operation
  }
  // B keeps its other code.
  {
    BcGraph g(or_chain(2, "op:OPC_ICONST=7 op:OPC_ISTORE/6 "), 2, 10);
    const uint32_t code = g.mi->n_code;
    ASSERT_EQ(merge(g, 1), 1);
    EXPECT_EQ(bc_ops(g.mi, 1), "OPC_ICONST OPC_ISTORE");
    EXPECT_EQ(g.mi->n_code, code);
  }
  // k = 1: the middle block becomes a pad; Z holds 6 records; T loses two predecessors.
  {
    BcGraph g(or_chain(3), 2, 10);
    ASSERT_EQ(g.block(4)->n_pred, 3u);
    ASSERT_EQ(merge(g, 1), 1);
    EXPECT_EQ(bc_ops(g.mi, 3), "OPC_ILOAD OPC_ILOAD OPC_IOP2 OPC_ILOAD OPC_IOP2 OPC_ICMP1");
    EXPECT_EQ(g.at(3, 3)->subop_h0, 3u);
    EXPECT_EQ(g.block(1)->succ[0], 3);
    EXPECT_EQ(g.block(4)->n_pred, 1u);
  }
}

// Shapes left alone: the result is 0 and the graph's text is unchanged.
TEST(ShortCircuit, Refusals) {
  bg_test_environment();
  struct Row {
    const char *name;
    std::string graph;
    void (*edit)(BcGraph &);
  };
  const Row rows[] = {
      {"middle block with three records",
       "B1: op:OPC_ILOAD/1 if:OPC_ICMP1/3 B4\nB2: nop op:OPC_ILOAD/2 if:OPC_ICMP1/3 B4\n"
       "B3: op:OPC_ILOAD/3 if:OPC_ICMP1/2 B5\nB4: return\nB5: return\n", nullptr},
      {"middle block with another target",
       "B1: op:OPC_ILOAD/1 if:OPC_ICMP1/3 B4\nB2: op:OPC_ILOAD/2 if:OPC_ICMP1/3 B5\n"
       "B3: op:OPC_ILOAD/3 if:OPC_ICMP1/2 B5\nB4: return\nB5: return\n", nullptr},
      {"middle block with a second predecessor",
       "B1: op:OPC_ILOAD/1 if:OPC_ICMP1/3 B5\nB2: op:OPC_ILOAD/2 if:OPC_ICMP1/3 B5\n"
       "B3: op:OPC_ILOAD/3 if:OPC_ICMP1/2 B6\nB4: goto B2\nB5: return\nB6: return\n", nullptr},
      // An &&-shaped chain: the last block tests for non-zero and falls through to E.
      {"and chain",
       "B1: op:OPC_ILOAD/1 if:OPC_ICMP1/2 B4\nB2: op:OPC_ILOAD/2 if:OPC_ICMP1/2 B4\nB3: return\n"
       "B4: return\n", nullptr},
      {"B tests for zero", "B1: op:OPC_ILOAD/1 if:OPC_ICMP1/2 B3\nB2: op:OPC_ILOAD/2 if:OPC_ICMP1/2 B4\n"
       "B3: return\nB4: return\n", nullptr},
      {"a compare of a reference", "B1: op:OPC_ALOAD/1 if:OPC_ICMP1/3 B3\nB2: op:OPC_ILOAD/2 if:OPC_ICMP1/2 B4\n"
       "B3: return\nB4: return\n", nullptr},
      {"Z does not fall into T", "B1: op:OPC_ILOAD/1 if:OPC_ICMP1/3 B4\nB2: op:OPC_ILOAD/2 if:OPC_ICMP1/2 B4\n"
       "B3: return\nB4: return\n", nullptr},
      {"B outside loops, the chain in a loop", or_chain(3),
       [](BcGraph &g) {
         g.block(2)->flags |= BB_LOOP;
         g.block(2)->loop_index = 0;
       }},
      {"another loop", or_chain(3),
       [](BcGraph &g) {
         for (uint32_t b : {1u, 2u, 3u}) g.block(b)->flags |= BB_LOOP;
         g.block(1)->loop_index = g.block(3)->loop_index = 0;
         g.block(2)->loop_index = 1;
       }},
      // A chain that comes back to B: the walk stops.
      {"back to B", or_chain(3), [](BcGraph &g) { g.block(2)->succ[0] = 1; }},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    BcGraph g(r.graph, 2, 10);
    if (r.edit) r.edit(g);
    const std::string text = dump_block_graph(g.mi);
    EXPECT_EQ(merge(g, 1), 0);
    EXPECT_EQ(dump_block_graph(g.mi), text);
  }
}

TEST(ShortCircuit, ChainInOneLoop) {
  bg_test_environment();
  BcGraph g(or_chain(3), 2, 10);
  for (uint32_t b : {1u, 2u, 3u}) {
    g.block(b)->flags |= BB_LOOP;
    g.block(b)->loop_index = 0;
  }
  EXPECT_EQ(merge(g, 1), 1);
}

// The chain's blocks need not be numbered in a row: a live block between B and Z that the chain
// does not pass through keeps its code.
TEST(ShortCircuit, PadsOnlyTheChain) {
  bg_test_environment();
  // B3 is kept alive as a handler entry while the graph is built; then B1 falls into B3 instead
  // of B2, which stays a live block between B1 and Z.
  BcGraph g("B1: op:OPC_ILOAD/1 if:OPC_ICMP1/3 B5\nB2: op:OPC_ICONST=3 op:OPC_ISTORE/9 return\n"
            "B3: op:OPC_ILOAD/2 if:OPC_ICMP1/3 B5\nB4: op:OPC_ILOAD/3 if:OPC_ICMP1/2 B6\n"
            "B5: op:OPC_ICONST=1 op:OPC_ISTORE/9 return\nB6: op:OPC_ICONST=2 op:OPC_ISTORE/9 return\n"
            "eh B1 B2 -> B3\n",
            2, 10);
  g.block(1)->succ[0] = 3;
  g.block(3)->n_pred = 1;
  ASSERT_EQ(g.run([&] { return check_and_transform_short_circuit_evaluation(g.mi, g.block(1)); }), 1);
  EXPECT_FALSE(g.block(2)->flags & BB_DELETED);
  EXPECT_EQ(bc_ops(g.mi, 2), "OPC_ICONST OPC_ISTORE OPC_OTHERS/1");
  EXPECT_TRUE(g.block(3)->flags & BB_DELETED);
  EXPECT_EQ(g.block(1)->succ[0], 4);
  for (int64_t a : {0, 5})
    for (int64_t b : {0, 5})
      for (int64_t c : {0, 5}) {
        std::vector<int64_t> locals = {0, a, b, c, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(outcome(g.mi, locals).front(), (a || b || c) ? "s9=1" : "s9=2");
      }
}

// The merged code holds one more value than the method's compares: the first merge of a
// compilation raises the recorded depth by one, whatever raised it before; later merges do not.
TEST(ShortCircuit, OneExtraStackWord) {
  bg_test_environment();
  BcGraph g(or_chain(2) + "", 2, 10);
  g.mb.maxstack = 3;
  g.mi->maxstack = 5;  // raised above the method's own by an earlier rewrite
  g.mi->flags2 &= ~MI2_SCEVAL_STACK;
  ASSERT_EQ(merge(g, 1), 1);
  EXPECT_EQ(g.mi->maxstack, 6u);
  BcGraph h(or_chain(3), 2, 10);
  h.mi->maxstack = 6;
  h.mi->flags2 |= MI2_SCEVAL_STACK;  // a merge of this compilation raised it already
  ASSERT_EQ(merge(h, 1), 1);
  EXPECT_EQ(h.mi->maxstack, 6u);
}

}  // namespace
