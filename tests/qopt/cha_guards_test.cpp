// Chains of class-hierarchy guards: golden pairs (the block graph before and after cha_opt) for
// two and three chained guards, a merge block that only holds its guard, duplicated merge blocks
// that branch to further guards (at the size limit and past it, with a successor of two
// predecessors, with both successors guarded, as a loop exit), the pairs that are left alone
// (other try region, a fast side that returns, a slow side entering through its successor 1),
// interface guards that class flow cut off, and the guards every step leaves alone; the failures
// that abandon the compilation (no merge block on a slow side, one block entering from both sides,
// the native stack running short); the operand lists of copied calls; the marks of stale chains.
#include <gtest/gtest.h>

#include <string>

#include "bbattr.h"
#include "dataflow.h"
#include "frontend/blockgraph.h"
#include "host/compile_entry.h"
#include "minfo.h"
#include "qopt/cha_guards.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/quad_text.h"

namespace {

minfo *graph(const std::string &text) {
  minfo *mi = bg_build(text);
  if (!regenerate_dfs_list(mi)) ADD_FAILURE() << "no depth-first order";
  return mi;
}

void guard_subop(minfo *mi, uint32_t block, uint16_t subop) {
  bbattr *b = mi->bbattr[block];
  b->cattr[b->n_cattr - 1]->subop_h0 = subop;
}

// The graph before and after cha_opt, which must succeed and leave a whole graph whose
// predecessor counts are the real edges.
std::string golden_pair(minfo *mi) {
  std::string s = dump_block_graph(mi) + "after:\n";
  EXPECT_EQ(cha_opt(mi), 0);
  s += dump_block_graph(mi);
  EXPECT_EQ(check_block_graph(mi), "");
  EXPECT_EQ(check_pred_counts(mi), "");
  return s;
}

// Guard G1 (B1), its fast side B2 with a field access, its slow call B3, then the merge block B4,
// itself guard G2 with leading code; G2's sides B5 and B6 meet in B7.
const char *const kTwoGuards =
    "B1: cha B3\n"
    "B2: op:OPC_IGETFIELD goto B4\n"
    "B3: flags2=0x300 invoke:Obj.a()V goto B4\n"
    "B4: flags2=0x800 op:OPC_ILOAD op:OPC_IOP2 cha B6\n"
    "B5: op:OPC_IGETFIELD goto B7\n"
    "B6: flags2=0x300 invoke:Obj.b()V goto B7\n"
    "B7: flags2=0x800 return\n";

TEST(GuardChains, TwoChainedGuards) { EXPECT_GOLDEN("cha_two", golden_pair(graph(kTwoGuards))); }

TEST(GuardChains, ThreeChainedGuards) {
  EXPECT_GOLDEN("cha_three", golden_pair(graph(
      "B1: cha B3\n"
      "B2: op:OPC_IGETFIELD goto B4\n"
      "B3: flags2=0x300 invoke:Obj.a()V goto B4\n"
      "B4: flags2=0x800 op:OPC_ILOAD cha B6\n"
      "B5: op:OPC_IPUTFIELD goto B7\n"
      "B6: flags2=0x300 invoke:Obj.b()V goto B7\n"
      "B7: flags2=0x800 cha B9\n"
      "B8: op:OPC_IGETSTATIC goto B10\n"
      "B9: flags2=0x300 invoke:Obj.c()V goto B10\n"
      "B10: flags2=0x800 return\n")));
}

// After a rearranged pair, the slow path of M's guard runs through the rare goto block to the old
// slow target, which gained one predecessor (from X2).
TEST(GuardChains, SlowPathOfTheSecondGuard) {
  minfo *mi = graph(kTwoGuards);
  ASSERT_EQ(cha_opt(mi), 0);
  // After renumbering: B1 B2 X1 B3 X2 B4 B5 R B6 B7.
  bbattr *m = mi->bbattr[6];
  const cattr *g = cha_guard_of(m);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(m->n_cattr, 1u);  // its leading code went to X1 and X2
  const bbattr *r = mi->bbattr[g->subop_h1];
  EXPECT_EQ(m->succ[1], int32_t(r->id));
  EXPECT_TRUE(r->flags2 & BB2_RARE);
  ASSERT_EQ(r->n_cattr, 1u);
  EXPECT_EQ(cattr_opcode(r->cattr[0]), unsigned(OPC_GOTO));
  const bbattr *slow = mi->bbattr[r->succ[0]];
  EXPECT_EQ(r->cattr[0]->target, slow->id);
  EXPECT_EQ(slow->n_pred, 2u);
  const bbattr *x2 = mi->bbattr[5];
  EXPECT_TRUE(x2->flags2 & BB2_RARE);
  EXPECT_EQ(x2->succ[0], int32_t(slow->id));
  EXPECT_EQ(x2->n_cattr, 2u);
  bg_free(mi);
}

TEST(GuardChains, MergeBlockHoldingOnlyItsGuard) {
  EXPECT_GOLDEN("cha_n0", golden_pair(graph(
      "B1: cha B3\n"
      "B2: op:OPC_IGETFIELD goto B4\n"
      "B3: flags2=0x300 invoke:Obj.a()V goto B4\n"
      "B4: flags2=0x800 cha B6\n"
      "B5: op:OPC_IGETFIELD goto B7\n"
      "B6: flags2=0x300 invoke:Obj.b()V goto B7\n"
      "B7: flags2=0x800 return\n")));
}

// A method without guards: nothing changes, nothing is renumbered, the order is not rebuilt.
TEST(GuardChains, NoGuard) {
  minfo *mi = graph("B1: op:OPC_IGETFIELD if B3\nB2: goto B4\nB3: invoke:Obj.a()V fall\nB4: return\n");
  const std::string before = dump_block_graph(mi);
  const uint32_t *order = mi->dfs;
  ASSERT_EQ(cha_opt(mi), 0);
  EXPECT_EQ(dump_block_graph(mi), before);
  EXPECT_EQ(mi->dfs, order);
  EXPECT_FALSE(mi->flags & MI_UD_STALE);
  bg_free(mi);
}

// The merge block B4 ends in a branch whose successor 0 begins with guard B5: a rare duplicate of
// B4 takes G's slow side and branches to B5's slow side through a copy of B5's leading code.
std::string merge_if(int leading) {
  std::string m = "B4: flags2=0x800";
  for (int k = 0; k < leading; k++) m += " op:OPC_ILOAD";
  return "B1: cha B3\n"
         "B2: op:OPC_IGETFIELD goto B4\n"
         "B3: flags2=0x300 invoke:Obj.a()V goto B4\n" + m + " if B7\n"
         "B5: op:OPC_ILOAD cha B9\n"
         "B6: op:OPC_IGETFIELD goto B8\n"
         "B7: return\n"
         "B8: flags2=0x800 return\n"
         "B9: flags2=0x300 invoke:Obj.b()V goto B8\n";
}

TEST(GuardChains, MergeIfAtTheLimit) {
  // 18 loads and the branch, and B5's load: 20 quadruples.
  EXPECT_GOLDEN("cha_merge_if_20", golden_pair(graph(merge_if(18))));
  // 21: the successor is not eligible and nothing is duplicated.
  minfo *mi = graph(merge_if(19));
  ASSERT_EQ(cha_opt(mi), 0);
  EXPECT_EQ(mi->n_bb, 11u);
  bg_free(mi);
}

TEST(GuardChains, MergeIfSuccessorWithTwoPredecessors) {
  std::string text = merge_if(1);
  text.replace(text.find("B7: return"), 10, "B7: goto B5");
  minfo *mi = graph(text);
  ASSERT_EQ(cha_opt(mi), 0);
  EXPECT_EQ(mi->n_bb, 11u);
  EXPECT_EQ(check_pred_counts(mi), "");
  bg_free(mi);
}

TEST(GuardChains, MergeIfBothSuccessorsGuarded) {
  EXPECT_GOLDEN("cha_merge_if_both", golden_pair(graph(
      "B1: cha B3\n"
      "B2: op:OPC_IGETFIELD goto B4\n"
      "B3: flags2=0x300 invoke:Obj.a()V goto B4\n"
      "B4: flags2=0x800 op:OPC_ILOAD if B8\n"
      "B5: cha B7\n"
      "B6: op:OPC_IGETFIELD goto B11\n"
      "B7: flags2=0x300 invoke:Obj.b()V goto B11\n"
      "B8: op:OPC_ILOAD cha B10\n"
      "B9: op:OPC_IGETFIELD goto B11\n"
      "B10: flags2=0x300 invoke:Obj.c()V goto B11\n"
      "B11: flags2=0x800 return\n")));
}

// The duplicate of a merge block that exits a loop is one more exit of the loop, and a member of
// the levels M belongs to; X1 and X2 of a pair inside the loop join it too.
TEST(GuardChains, InsideALoop) {
  EXPECT_GOLDEN("cha_loop", golden_pair(graph(
      "B1: fall\n"
      "B2: cha B4\n"
      "B3: op:OPC_IGETFIELD goto B5\n"
      "B4: flags2=0x300 invoke:Obj.a()V goto B5\n"
      "B5: flags2=0x800 op:OPC_ILOAD cha B7\n"
      "B6: op:OPC_IGETFIELD goto B8\n"
      "B7: flags2=0x300 invoke:Obj.b()V goto B8\n"
      "B8: flags2=0x800 op:OPC_ILOAD if B2\n"
      "B9: cha B11\n"
      "B10: op:OPC_IGETFIELD goto B12\n"
      "B11: flags2=0x300 invoke:Obj.c()V goto B12\n"
      "B12: flags2=0x800 return\n"
      "loop\n"
      "level B2 B3 B4 B5 B6 B7 B8 header=B2 exits=B8 pre=B1\n")));
}

// Pairs left alone: G and M in different try regions (the chain goes on to the next pair); a
// fast side that returns before the merge block; a slow side entering M through its successor 1.
TEST(GuardChains, PairsLeftAlone) {
  EXPECT_GOLDEN("cha_try_regions", golden_pair(graph(
      "B1: cha B3\n"
      "B2: op:OPC_IGETFIELD goto B4\n"
      "B3: flags2=0x300 invoke:Obj.a()V goto B4\n"
      "B4: flags2=0x800 op:OPC_ILOAD cha B6\n"
      "B5: op:OPC_IGETFIELD goto B7\n"
      "B6: flags2=0x300 invoke:Obj.b()V goto B7\n"
      "B7: flags2=0x800 op:OPC_ILOAD cha B9\n"
      "B8: op:OPC_IGETFIELD goto B10\n"
      "B9: flags2=0x300 invoke:Obj.c()V goto B10\n"
      "B10: flags2=0x800 return\n"
      "B11: return\n"
      "eh B1 B4 -> B11\n")));
  struct Alone {
    const char *why, *text;
  };
  const Alone kAlone[] = {
      {"a fast side that returns",
       "B1: cha B3\n"
       "B2: op:OPC_IGETFIELD return\n"
       "B3: flags2=0x300 invoke:Obj.a()V goto B4\n"
       "B4: flags2=0x800 op:OPC_ILOAD cha B6\n"
       "B5: op:OPC_ILOAD goto B7\n"
       "B6: flags2=0x300 invoke:Obj.b()V goto B7\n"
       "B7: flags2=0x800 return\n"},
      {"a slow side entering through successor 1",
       "B1: cha B3\n"
       "B2: op:OPC_IGETFIELD goto B5\n"
       "B3: flags2=0x300 invoke:Obj.a()V if B5\n"
       "B4: return\n"
       "B5: flags2=0x800 op:OPC_ILOAD cha B7\n"
       "B6: op:OPC_IGETFIELD goto B8\n"
       "B7: flags2=0x300 invoke:Obj.b()V goto B8\n"
       "B8: flags2=0x800 return\n"},
  };
  for (const Alone &a : kAlone) {
    minfo *mi = graph(a.text);
    const uint32_t blocks = mi->n_bb;
    ASSERT_EQ(cha_opt(mi), 0) << a.why;
    EXPECT_EQ(mi->n_bb, blocks) << a.why;
    EXPECT_EQ(check_pred_counts(mi), "") << a.why;
    bg_free(mi);
  }
}

// Guards every step leaves alone, and the layout marks: a guard of direction 3 gets none, one with
// sub-operation bit 0x100 is no candidate but gets its mark, direction 2 gets BB_TAKEN.
TEST(GuardChains, GuardsLeftAloneAndLayoutMarks) {
  for (uint16_t subop : {0x1003, 0x1101, 0x1102}) {
    minfo *mi = graph(kTwoGuards);
    guard_subop(mi, 1, subop);
    ASSERT_EQ(cha_opt(mi), 0) << subop;
    EXPECT_EQ(mi->n_bb, 9u) << subop;  // G2 still finds no pair worth rearranging alone
    const bbattr *b = mi->bbattr[1];
    EXPECT_EQ((b->flags2 & BB2_NOT_TAKEN) != 0, subop == 0x1101) << subop;
    EXPECT_EQ((b->flags & BB_TAKEN) != 0, subop == 0x1102) << subop;
    EXPECT_TRUE(mi->bbattr[4]->flags2 & BB2_NOT_TAKEN) << subop;
    bg_free(mi);
  }
}

// Two guards of one call site (an interface guard, then a class guard with the same slow target):
// only the first is a candidate; the fast side begins behind the second.
TEST(GuardChains, TwoGuardsOfOneCallSite) {
  EXPECT_GOLDEN("cha_call_site", golden_pair(graph(
      "B1: cha B4\n"
      "B2: cha B4\n"
      "B3: op:OPC_IGETFIELD goto B5\n"
      "B4: flags2=0x300 invoke:Obj.a()V goto B5\n"
      "B5: flags2=0x800 op:OPC_ILOAD cha B7\n"
      "B6: op:OPC_IGETFIELD goto B8\n"
      "B7: flags2=0x300 invoke:Obj.b()V goto B8\n"
      "B8: flags2=0x800 return\n")));
}

// An interface guard whose fast side class flow cut off becomes a no-operation; its block keeps
// the slow successor, whose slow-side marks go; blocks are renumbered; counts stay right.
TEST(GuardChains, InterfaceGuardCutOff) {
  const std::string text =
      "B1: nottaken flags2=0x8000 cha B3\n"
      "B2: flags2=0x10000000 op:OPC_IGETFIELD goto B4\n"
      "B3: flags2=0x300 invoke:Obj.a()V goto B4\n"
      "B4: flags2=0x800 return\n";
  minfo *mi = graph(text);
  guard_subop(mi, 1, 0x1051);
  EXPECT_GOLDEN("cha_interface_cut", golden_pair(mi));
  bg_free(mi);
  // Without the mark, or as a class guard, it stays.
  for (int k = 0; k < 2; k++) {
    mi = graph(text);
    if (k == 0) mi->bbattr[2]->flags2 &= ~BB2_GUARD_CUT;
    else guard_subop(mi, 1, 0x1041);
    ASSERT_EQ(cha_opt(mi), 0);
    EXPECT_NE(cha_guard_of(mi->bbattr[1]), nullptr) << k;
    EXPECT_EQ(mi->bbattr[1]->n_succ, 2u) << k;
    bg_free(mi);
  }
}

// The off switch: nothing changes.
TEST(GuardChains, OffSwitch) {
  minfo *mi = graph(kTwoGuards);
  const std::string before = dump_block_graph(mi);
  crinfo cr{};
  cr.options[1] = 0x80;  // NCHAOPT
  mi->crinfo = &cr;
  ASSERT_EQ(cha_opt(mi), 0);
  EXPECT_EQ(dump_block_graph(mi), before);
  bg_free(mi);
}

// Failures that abandon the compilation (reason 16 in the quadruple phase).
TEST(GuardChains, Failures) {
  // No merge block along the slow side.
  minfo *mi = graph("B1: cha B3\nB2: op:OPC_IGETFIELD goto B4\nB3: invoke:Obj.a()V return\nB4: return\n");
  EXPECT_EQ(cha_opt(mi), 1);
  bg_free(mi);
  // Both sides enter the next guard through one block.
  mi = graph(
      "B1: cha B3\n"
      "B2: op:OPC_IGETFIELD goto B4\n"
      "B3: flags2=0x300 invoke:Obj.a()V goto B4\n"
      "B4: goto B5\n"
      "B5: flags2=0x800 cha B7\n"
      "B6: goto B8\n"
      "B7: invoke:Obj.b()V goto B8\n"
      "B8: flags2=0x800 return\n");
  EXPECT_EQ(cha_opt(mi), 1);
  bg_free(mi);
}

// The searches ask for native stack at each level: short of it, cha_opt fails instead of
// overflowing the stack, wherever the stack runs out, also along a 20,000-block slow side.
int g_stack_levels = 0;  // levels the fake stack still allows
int fake_stack(uint64_t) { return g_stack_levels-- > 0; }

TEST(GuardChains, SearchesShortOfStack) {
  // kTwoGuards asks 8 times: G1's slow side (B3, B4) and fast side (B2, B4), then G2's.
  minfo *mi = graph(kTwoGuards);
  const std::string before = dump_block_graph(mi);
  for (int k = 0; k < 8; k++) {
    g_stack_levels = k;
    cha_stack_space = fake_stack;
    EXPECT_EQ(cha_opt(mi), 1) << k;
    cha_stack_space = availableStackSpace;
    EXPECT_EQ(dump_block_graph(mi), before) << k;
  }
  g_stack_levels = 8;
  cha_stack_space = fake_stack;
  EXPECT_EQ(cha_opt(mi), 0);
  cha_stack_space = availableStackSpace;
  bg_free(mi);

  // The real query with a 256 KB stack: the slow side cannot be searched 20,000 levels deep.
  std::string text = "B1: cha B3\nB2: op:OPC_IGETFIELD goto B20003\n";
  for (int b = 3; b < 20003; b++) text += "B" + std::to_string(b) + ": fall\n";
  text += "B20003: flags2=0x800 return\n";
  mi = graph(text);
  volatile char here = 0;
  jit_compile_stack_top = reinterpret_cast<uint64_t>(&here) - 256 * 1024;
  EXPECT_EQ(cha_opt(mi), 1);
  jit_compile_stack_top = 0;
  bg_free(mi);
}

// The plain copy X1 shares the operand lists of M's leading code, whose records are then deleted
// in place: X1's call keeps its argument list; X2's copy has a list of its own.
TEST(GuardChains, CopiedCallKeepsItsArgumentList) {
  minfo *mi = qt_build(
      "B1: cha B3\n"
      "B2: op:OPC_IGETFIELD goto B4\n"
      "B3: flags2=0x300 invoke:Obj.a()V goto B4\n"
      "B4: succ 5 6 flags2=0x800\n"
      "  VINVOKE/4 - [a:r0 i:r1] callee=Obj.f(I)V\n"
      "  CHA_PATCH sub=0x1001,6\n"
      "B5: op:OPC_IGETFIELD goto B7\n"
      "B6: flags2=0x300 invoke:Obj.b()V goto B7\n"
      "B7: flags2=0x800 return\n");
  const uint32_t invokes = mi->n_invoke;
  ASSERT_EQ(cha_opt(mi), 0);
  const cattr *x1 = mi->bbattr[3]->cattr[0];
  const cattr *x2 = mi->bbattr[5]->cattr[0];
  ASSERT_EQ(cattr_opcode(x1), unsigned(OPC_VINVOKE));
  ASSERT_EQ(cattr_opcode(x2), unsigned(OPC_VINVOKE));
  const oprand_node *a = quad_oprand_head(const_cast<cattr *>(x1));
  const oprand_node *b = quad_oprand_head(const_cast<cattr *>(x2));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  for (const oprand_node *n : {a, b}) {
    EXPECT_EQ(n->kind & 0xff, 0x21);
    EXPECT_EQ(n->value, 0);
    ASSERT_NE(n->next, nullptr);
    EXPECT_EQ(n->next->kind & 0xff, 0x11);
    EXPECT_EQ(n->next->value, 1);
    EXPECT_EQ(n->next->next, nullptr);
  }
  EXPECT_EQ(mi->n_invoke, invokes + 2);
  EXPECT_EQ(mi->bbattr[6]->n_cattr, 1u);
  bg_free(mi);
}

// Use-def chains built by the solvers are stale after cha_opt changed a quadruple or an edge.
TEST(GuardChains, ChangesMarkTheChainsStale) {
  minfo *mi = qt_build(
      "B1: succ 2 3 nottaken\n"
      "  CHA_PATCH sub=0x1051,3 - a:r0\n"
      "B2: flags2=0x10000000 goto B4\n"
      "  IOP2 sub=1 i:r1 i:r1 i:#1\n"
      "  GOTO ->B4\n"
      "B3: flags2=0x300 goto B4\n"
      "  VINVOKE/11 - [a:r0] callee=Obj.a()V\n"
      "  GOTO ->B4\n"
      "B4: return\n"
      "  OTHERS/1\n");
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  ASSERT_EQ(dataflow_Q_reachdef(mi, df), 0);
  ASSERT_FALSE(mi->flags & MI_UD_STALE);
  df->flags &= ~DF_GRAPH_CHANGED;
  ASSERT_EQ(cha_opt(mi), 0);
  EXPECT_TRUE(mi->flags & MI_UD_STALE);
  EXPECT_TRUE(df->flags & DF_GRAPH_CHANGED);
  EXPECT_EQ(cha_guard_of(mi->bbattr[1]), nullptr);
  EXPECT_EQ(check_pred_counts(mi), "");
  qt_free(mi);
}

}  // namespace
