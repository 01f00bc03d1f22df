// Straightening, goto elimination (conditional moves on quadruple-form blocks, branch turning)
// and no-operation removal with the free list of recycled code attributes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bbattr.h"
#include "frontend/blockgraph.h"
#include "frontend/idiom.h"
#include "frontend/loops.h"
#include "frontend/straighten.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"

// jit_wmem_alloc is wrapped at link time for this program (see CMakeLists.txt): while fail_size is
// nonzero the next non-failing-mode request of exactly that many bytes answers null.
static uint64_t fail_size = 0;
// The linker's wrap option sends calls of the allocator to the wrap symbol and keeps the real one
// under this name. Both spell out the mangled name, so a change of the allocator's parameters must
// be repeated here.
extern "C" void *__real__Z14jit_wmem_allociP11w_pool_ctrlm(int mode, w_pool_ctrl *pool, uint64_t size);
extern "C" void *__wrap__Z14jit_wmem_allociP11w_pool_ctrlm(int mode, w_pool_ctrl *pool, uint64_t size) {
  // Clearing the size before answering makes the failure happen once; later requests of the same
  // size reach the real allocator.
  if (fail_size && mode == 0 && size == fail_size) {
    fail_size = 0;
    return nullptr;
  }
  return __real__Z14jit_wmem_allociP11w_pool_ctrlm(mode, pool, size);
}

namespace {

// Straightening and goto elimination work along the depth-first order, which is made here unless a
// test's graph text gives its own. EXPECT is used because the ASSERT macros cannot return from a
// function that has a result.
minfo *with_order(const char *text) {
  minfo *mi = bg_build(text);
  EXPECT_EQ(generate_dfs_list(mi), 1);
  return mi;
}

// The result starts at -1, so a run that ended the compilation inside the guard cannot be taken
// for success. A returned 0 is success and 1 a failure, while the number of merges comes back
// through the pointer.
int straighten(minfo *mi, int *merged) {
  int r = -1;
  EXPECT_EQ(bg_guarded([&] { r = bb_straightening(mi, 1, merged); }), 0);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Straightening.

TEST(Straighten, ChainEndingInAGoto) {
  // B2 -> B3 is a chain; B4 has two predecessors and ends it.
  minfo *mi = with_order("B1: if B4\nB2: op:OPC_IINC goto B3\nB3: op:OPC_POP goto B4\nB4: return\n");
  uint32_t n_code = mi->n_code;
  int merged = -1;
  ASSERT_EQ(straighten(mi, &merged), 0);
  EXPECT_EQ(merged, 1);
  bbattr *h = mi->bbattr[2];
  EXPECT_TRUE(mi->bbattr[3]->flags & BB_DELETED);
  EXPECT_FALSE(mi->bbattr[4]->flags & BB_DELETED);
  ASSERT_EQ(h->n_cattr, 3u);
  EXPECT_EQ(cattr_opcode(h->cattr[0]), OPC_IINC);
  EXPECT_EQ(cattr_opcode(h->cattr[1]), OPC_POP);
  EXPECT_TRUE(cattr_is_nop(h->cattr[2]));  // the last goto stays as a no-operation
  // The table is sized for the records of both blocks, 2 + 2 = 4, although the dropped inner goto
  // leaves only three in use.
  EXPECT_EQ(h->cattr_capacity, 4u);
  EXPECT_EQ(mi->n_code, n_code - 1);  // the inner goto is gone
  ASSERT_EQ(h->n_succ, 1u);
  EXPECT_EQ(h->succ[0], 4);
  // The order was made before the merge, so it is made again before the graph is checked.
  ASSERT_EQ(regenerate_dfs_list(mi), 1);
  EXPECT_EQ(check_block_graph(mi), "");
  bg_free(mi);
}

// B1 stays out of chains, so B2 becomes the head and takes over B3. What was known about B3 must
// now be readable on B2, since B3 is deleted.
TEST(Straighten, MarksAndFlagsOfTheChain) {
  minfo *mi = with_order("B1: fall\nB2: fall\nB3: op:OPC_IALOAD flags=0x800000 if B5\nB4: return\nB5: return\n");
  mi->bbattr[3]->flags |= BB_TAKEN;
  mi->bbattr[3]->flags2 |= BB2_PROFILED | BB2_XFER_PC;
  int merged = 0;
  ASSERT_EQ(straighten(mi, &merged), 0);
  bbattr *h = mi->bbattr[2];
  ASSERT_TRUE(mi->bbattr[3]->flags & BB_DELETED);
  EXPECT_TRUE(h->flags & BB_HAS_ARRAY);
  EXPECT_TRUE(h->flags & BB_TAKEN);
  EXPECT_TRUE(h->flags2 & BB2_PROFILED);
  EXPECT_TRUE(h->flags2 & BB2_XFER_PC);
  // This mark moves to the head instead of being copied, unlike the others checked here.
  EXPECT_FALSE(mi->bbattr[3]->flags2 & BB2_XFER_PC);
  // The chain's last block ends in a branch, so the head takes both of its successors in place of
  // its single one.
  EXPECT_EQ(h->n_succ, 2u);
  bg_free(mi);
}

// Two blocks may merge only when the same handlers cover both. Otherwise an exception from one
// half of the merged block would reach a handler that does not guard it, or miss one that does.
TEST(Straighten, TryRegions) {
  struct Case {
    const char *name, *graph;
    bool merges;
  };
  const Case cases[] = {
      {"different regions", "B1: fall\nB2: goto B3\nB3: goto B4\nB4: return\nB5: return\n"
                            "eh B2 B3 -> B5\neh B3 B4 -> B5\n", false},
      {"same region", "B1: fall\nB2: goto B3\nB3: goto B4\nB4: return\nB5: return\neh B2 B4 -> B5\n", true},
      {"one in a try range", "B1: fall\nB2: goto B3\nB3: goto B4\nB4: return\nB5: return\neh B3 B4 -> B5\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    minfo *mi = with_order(c.graph);
    int merged = 0;
    ASSERT_EQ(straighten(mi, &merged), 0);
    EXPECT_EQ((mi->bbattr[3]->flags & BB_DELETED) != 0, c.merges);
    bg_free(mi);
  }
}

// B0, B1 and the exit are all there is, so no pair can merge. The count starts at -1 to show that
// it is still written as 0.
TEST(Straighten, ThreeBlocksNeverMerge) {
  minfo *mi = with_order("B1: return\n");
  ASSERT_EQ(mi->n_bb, 3u);
  int merged = -1;
  ASSERT_EQ(straighten(mi, &merged), 0);
  EXPECT_EQ(merged, 0);
  bg_free(mi);
}

TEST(Straighten, BlockOneAndLoopBoundaries) {
  // B1 never joins a chain; B2 (outside the loop) does not merge with the loop's B3.
  minfo *mi = with_order("B1: goto B2\nB2: goto B3\nB3: fall\nB4: if B3\nB5: return\n"
                         "loop\nlevel B3 B4 header=B3\n");
  int merged = 0;
  ASSERT_EQ(straighten(mi, &merged), 0);
  EXPECT_FALSE(mi->bbattr[2]->flags & BB_DELETED);
  EXPECT_FALSE(mi->bbattr[3]->flags & BB_DELETED);
  // B3 -> B4 lies inside the loop: merged, and the loop's bottom names the merged block.
  EXPECT_TRUE(mi->bbattr[4]->flags & BB_DELETED);
  EXPECT_EQ(mi->linfo[0]->outermost->bottom, 3);
  // B4 used to branch back to B3; after the merge that edge is the block's branch to itself.
  EXPECT_EQ(mi->bbattr[3]->succ[1], 3);
  bg_free(mi);
}

TEST(Straighten, BlockWithoutCodeMergesOnlyAlongItsEdge) {
  // B2 has no code; the block after it in the order is not its successor (B3 is B1's target).
  minfo *mi = bg_build("B1: if B3\nB2: end\nB3: goto B5\nB4: return\nB5: return\n");
  bbattr *b2 = mi->bbattr[2];
  // The text form gives B2 no successor, so the edge to B5 is added by hand. The predecessor count
  // of B5 has to rise with it, or the graph check would find the two out of step.
  b2->n_succ = 1;
  b2->succ[0] = 5;
  mi->bbattr[5]->n_pred++;
  ASSERT_EQ(generate_dfs_list(mi), 1);
  // This is the trap the test needs: a merge that followed the order instead of the edge would
  // pull B3 into B2.
  ASSERT_EQ(mi->dfs[3], 3u) << "B3 follows B2 in the order";
  int merged = 0;
  ASSERT_EQ(straighten(mi, &merged), 0);
  EXPECT_FALSE(mi->bbattr[3]->flags & BB_DELETED);
  EXPECT_EQ(check_block_graph(mi), "");
  // A surviving block must not lead to a deleted one, which would happen if a merge left an edge
  // behind.
  for (uint32_t id = 1; id < 6; id++) {
    const bbattr *b = mi->bbattr[id];
    if (b->flags & BB_DELETED) continue;
    for (uint32_t k = 0; k < b->n_succ; k++)
      EXPECT_FALSE(mi->bbattr[b->succ[k]]->flags & BB_DELETED) << "B" << id;
  }
  bg_free(mi);
}

// Both failures return 1 and differ only in their messages. When the merge itself fails, its own
// line comes before that of the pass.
TEST(Straighten, OutOfMemoryMessages) {
  {
    minfo *mi = with_order("B1: fall\nB2: op:OPC_IINC goto B3\nB3: goto B4\nB4: return\n");
    fail_size = sizeof(chain_node);
    testing::internal::CaptureStderr();
    int merged = 0;
    EXPECT_EQ(straighten(mi, &merged), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Basic Block Straightening Failed because of Memory Allocation Error\n");
    bg_free(mi);
  }
  {
    minfo *mi = with_order("B1: fall\nB2: op:OPC_IINC goto B3\nB3: goto B4\nB4: return\n");
    // B2 has two records and B3 and B4 one each, so the table request is for exactly four
    // pointers. If the blocks' code changes, this size must follow, or the failure is never
    // triggered.
    fail_size = sizeof(cattr *) * 4;  // the merged block's table (B2, B3, B4)
    testing::internal::CaptureStderr();
    int merged = 0;
    EXPECT_EQ(straighten(mi, &merged), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "not enough memory\nBasic Block Straightening Failed because of BB Merging Error\n");
    bg_free(mi);
  }
  // A size that was not used up would otherwise fail an allocation in a later test.
  fail_size = 0;
}

// ---------------------------------------------------------------------------------------------
// Goto elimination on quadruple-form blocks.

opnd slot(uint8_t kind, uint16_t reg) {
  opnd s{};
  s.kind = kind;
  s.reg = reg;
  return s;
}

// if (a < b) skip; else x = 7: B1 compares locals 1 and 2 and branches over B2's store to local 3.
minfo *cmove_graph(uint8_t cmp1, uint8_t cmp2, uint8_t stored) {
  // The compare kinds and the stored kind are parameters, so one graph serves every operand form.
  minfo *mi = with_order("B1: if:OPC_ICMP2/4 B3\nB2: op:OPC_ISTORE\nB3: return\n");
  cattr *br = mi->bbattr[1]->cattr[0];
  br->slot[1] = slot(cmp1, 1);
  br->slot[2] = slot(cmp2, 2);
  // The low bits count the source operands: two for the compare, one for the store below.
  br->oflags = (uint16_t)(OF_EXC_NIBBLE | 2);
  cattr *st = mi->bbattr[2]->cattr[0];
  st->slot[0] = slot(quad_kind(QT_INT, QF_REG), 3);
  // A register source is local 4, while a constant has no register and takes its value from the
  // constant field.
  st->slot[1] = slot(stored, stored == quad_kind(QT_INT, QF_REG) ? 4 : 0xffff);
  st->constant = 7;
  st->oflags = (uint16_t)(OF_EXC_NIBBLE | 1);
  return mi;
}

// The branch record itself turns into the move and B2 disappears. When the condition holds the
// branch skipped the store, so the move must keep the old value of local 3 then and take 7
// otherwise.
TEST(GotoElimination, ConstantStoreBecomesAConditionalMove) {
  const uint8_t reg = quad_kind(QT_INT, QF_REG), cst = quad_kind(QT_INT, QF_CONST);
  minfo *mi = cmove_graph(reg, reg, cst);
  uint32_t n_code = mi->n_code;
  int changed = -1;
  ASSERT_EQ(bg_guarded([&] { changed = bb_goto_elimination(mi); }), 0);
  EXPECT_EQ(changed, 1);
  bbattr *b1 = mi->bbattr[1];
  ASSERT_EQ(b1->n_cattr, 1u);
  cattr *mv = b1->cattr[0];
  EXPECT_EQ(cattr_opcode(mv), OPC_ICMOVE_I);
  EXPECT_EQ(mv->subop_h0, 4);  // the condition stays
  EXPECT_EQ(mv->constant, 7u);
  EXPECT_TRUE(mv->cflags & CF_CONST_OPERAND);
  EXPECT_EQ(mv->oflags & OF_NSRC_MASK, 3);
  EXPECT_EQ(mv->slot[0].reg, 3);
  // The list holds the two compared locals, then local 3 as the value to keep, then the constant.
  // Local 3 is thus both destination and source.
  const oprand_node *n = quad_oprand_head(mv);
  const uint16_t want_kind[4] = {reg, reg, reg, cst};
  const uint16_t want_reg[4] = {1, 2, 3, 0xffff};
  for (int i = 0; i < 4; i++) {
    ASSERT_NE(n, nullptr) << i;
    EXPECT_EQ(n->kind, want_kind[i]) << i;
    EXPECT_EQ(n->value, want_reg[i]) << i;
    n = n->next;
  }
  EXPECT_EQ(n, nullptr);
  EXPECT_TRUE(mi->bbattr[2]->flags & BB_DELETED);
  // B3 was reached by the branch and from B2; only the edge from B1 is left.
  EXPECT_EQ(mi->bbattr[3]->n_pred, 1u);
  EXPECT_EQ(b1->n_succ, 1u);
  EXPECT_EQ(b1->succ[0], 3);
  // The branch and the store, two records, became one.
  EXPECT_EQ(mi->n_code, n_code - 1);
  EXPECT_EQ(check_block_graph(mi), "");
  bg_free(mi);
}

// The rows that change have at least one register and a single constant form among their three
// operands. Those left alone have no register, as in the third row, or mix the two constant forms,
// as in the fifth.
TEST(GotoElimination, OperandFormSkipRule) {
  const uint8_t reg = quad_kind(QT_INT, QF_REG), c5 = quad_kind(QT_INT, QF_CONST),
                c6 = quad_kind(QT_INT, QF_CONST2);
  struct Case {
    uint8_t s1, s2, stored;
    int changed;
  };
  const Case cases[] = {
      {reg, reg, reg, 1}, {reg, c5, c5, 1}, {c5, c5, c5, 0}, {c5, c6, c6, 0},
      {reg, c6, c5, 0},   {c5, reg, c5, 1}, {c5, c5, reg, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.s1) << " " << int(c.s2) << " " << int(c.stored));
    minfo *mi = cmove_graph(c.s1, c.s2, c.stored);
    int changed = -1;
    ASSERT_EQ(bg_guarded([&] { changed = bb_goto_elimination(mi); }), 0);
    EXPECT_EQ(changed, c.changed);
    bg_free(mi);
  }
}

// Each graph departs from the convertible shape in one respect, and B2 must then survive.
TEST(GotoElimination, OnlyIntComparesOverOneStore) {
  const char *graphs[] = {
      "B1: if:OPC_ACMP2/2 B3\nB2: op:OPC_ISTORE\nB3: return\n",               // reference compare
      "B1: if:OPC_ICMP2/4 B3\nB2: op:OPC_ASTORE\nB3: return\n",               // not an int store
      "B1: if:OPC_ICMP2/4 B3\nB2: op:OPC_ISTORE op:OPC_ISTORE\nB3: return\n", // two stores
      "B1: if:OPC_ICMP2/4 B3\nB2: nop\nB3: return\n",                         // a no-operation
  };
  for (const char *g : graphs) {
    SCOPED_TRACE(g);
    minfo *mi = with_order(g);
    int changed = -1;
    ASSERT_EQ(bg_guarded([&] { changed = bb_goto_elimination(mi); }), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_FALSE(mi->bbattr[2]->flags & BB_DELETED);
    bg_free(mi);
  }
}

// The given order puts B3, the branch target, right after B1. Turning the branch makes B3 the
// first successor and B2 the target, and the condition goes from 2 to 3. A taken mark is dropped
// without setting the opposite one, whereas a lone not-taken mark becomes a taken mark.
TEST(GotoElimination, TurnsBranchesAlongTheOrderWithItsOwnMarkRule) {
  struct Case {
    uint32_t flags, flags2, want_flags, want_flags2;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {BB_TAKEN, 0, 0, 0},
      {0, BB2_NOT_TAKEN, BB_TAKEN, 0},
      {BB_TAKEN, BB2_NOT_TAKEN, 0, BB2_NOT_TAKEN},  // the loop builder's rule keeps both
  };
  for (const Case &c : cases) {
    minfo *mi = bg_build("B1: if:OPC_ICMP1/2 B3\nB2: return\nB3: return\ndfs B0 B1 B3 B2 B4\n");
    bbattr *b = mi->bbattr[1];
    b->flags |= c.flags;
    b->flags2 |= c.flags2;
    int changed = -1;
    ASSERT_EQ(bg_guarded([&] { changed = bb_goto_elimination(mi); }), 0);
    // Turning a branch does not count as a change; a conversion to a conditional move does.
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(b->succ[0], 3);
    EXPECT_EQ(b->succ[1], 2);
    EXPECT_EQ(b->cattr[0]->subop_h0, 3);
    EXPECT_EQ(b->cattr[0]->target, 2u);
    EXPECT_EQ(b->flags & BB_TAKEN, c.want_flags);
    EXPECT_EQ(b->flags2 & BB2_NOT_TAKEN, c.want_flags2);
    bg_free(mi);
  }
}

// ---------------------------------------------------------------------------------------------
// No-operation removal.

TEST(RemoveNop, EqualTargetsBecomeAGoto) {
  // The branch target is also the next block, so both edges lead to B2 and the condition no longer
  // matters.
  minfo *mi = bg_build("B1: if:OPC_ICMP2/4 B2\nB2: return\n");
  bbattr *b = mi->bbattr[1];
  // The operand and the source count are filled in so that the later checks show they were
  // cleared; a goto has no operands.
  b->cattr[0]->slot[1] = slot(quad_kind(QT_INT, QF_REG), 1);
  b->cattr[0]->oflags = 2;
  ASSERT_EQ(mi->bbattr[2]->n_pred, 2u);
  remove_nop(mi);
  EXPECT_EQ(b->n_succ, 1u);
  cattr *c = b->cattr[0];
  // The whole word is compared, so no kind or mark bits of the old branch may remain beside the
  // opcode.
  EXPECT_EQ(c->word0, (uint32_t)OPC_GOTO);
  EXPECT_EQ(c->target, 2u);
  EXPECT_EQ(c->subop, 0u);
  EXPECT_EQ(c->oflags, OF_EXC_NIBBLE);
  for (const opnd &s : c->slot) {
    EXPECT_EQ(s.kind & 0xff, 0);
    EXPECT_EQ(s.reg, OPND_REG_NONE);
  }
  // B2 had counted both edges, and one of them is gone.
  EXPECT_EQ(mi->bbattr[2]->n_pred, 1u);
  EXPECT_EQ(check_block_graph(mi), "");
  bg_free(mi);
}

// Free records are linked through their own first bytes, where a pointer to the next one replaces
// what the record held. The opcode of a freed record can therefore no longer be read.
std::set<const cattr *> free_records(const minfo *mi) {
  std::set<const cattr *> s;
  for (const cattr *c = mi->cattr_free; c; c = *(cattr *const *)c) s.insert(c);
  return s;
}

// B1 gives up two of its three records and B2 three of its six, five in all, which is both the
// drop in the code count and the length of the free list.
TEST(RemoveNop, SqueezesNoOperationsAndRecyclesTheRest) {
  minfo *mi = bg_build("B1: nop*3 fall\nB2: nop op:OPC_IINC nop op:OPC_POP nop goto B3\nB3: return\n");
  uint32_t n_code = mi->n_code;
  // The pointers are saved before the pass, because the checks need the records that lie beyond
  // the new count.
  cattr *b2_records[6];
  for (int i = 0; i < 6; i++) b2_records[i] = mi->bbattr[2]->cattr[i];
  remove_nop(mi);
  ASSERT_EQ(mi->bbattr[1]->n_cattr, 1u);  // only no-operations: one stays
  EXPECT_TRUE(cattr_is_nop(mi->bbattr[1]->cattr[0]));
  bbattr *b2 = mi->bbattr[2];
  ASSERT_EQ(b2->n_cattr, 3u);
  EXPECT_EQ(cattr_opcode(b2->cattr[0]), OPC_IINC);
  EXPECT_EQ(cattr_opcode(b2->cattr[1]), OPC_POP);
  EXPECT_EQ(cattr_opcode(b2->cattr[2]), OPC_GOTO);
  // The contents are moved down into the block's first records while the table keeps its pointers.
  // A pointer held across the pass may thus name a different instruction: the first record held a
  // no-operation and now holds the OPC_IINC.
  for (int i = 0; i < 3; i++) EXPECT_EQ(b2->cattr[i], b2_records[i]) << "records keep their place";
  EXPECT_EQ(mi->n_code, n_code - 5);
  // The records beyond each block's count are free; none within a count is.
  std::set<const cattr *> freed = free_records(mi);
  EXPECT_EQ(freed.size(), 5u);
  for (uint32_t id = 0; id < mi->n_bb; id++) {
    const bbattr *b = mi->bbattr[id];
    for (uint32_t i = 0; i < b->n_cattr; i++) EXPECT_EQ(freed.count(b->cattr[i]), 0u) << id << " " << i;
  }
  for (int i = 3; i < 6; i++) EXPECT_EQ(freed.count(b2_records[i]), 1u) << i;
  bg_free(mi);
}

// Passes that add code attributes take recycled records from the free list (or new ones) and
// never write through the stale table entries beyond a block's count.
TEST(RemoveNop, LaterPassesUseTheFreeListAndLeaveStaleEntriesAlone) {
  // B1 frees one record and B2 two, which gives the three expected on the list.
  minfo *mi = bg_build(
      "B1: nop goto B3\nB2: op:OPC_IASTORE nop*2 fall\nB3: if:OPC_ICMP2/4 B2\nB4: return\n");
  remove_nop(mi);
  std::set<const cattr *> before = free_records(mi);
  ASSERT_EQ(before.size(), 3u);
  // Poison what the free records hold beyond their link.
  for (const cattr *c : before) memset((char *)c + sizeof(cattr *), 0xab, sizeof(cattr) - sizeof(cattr *));
  int r = -1;
  ASSERT_EQ(bg_guarded([&] { r = construct_loops(mi); }), 0);
  ASSERT_EQ(r, 0);
  // The graph began with six blocks, B0 to B5. Without added blocks no records would be needed and
  // the checks below would prove little.
  ASSERT_GT(mi->n_bb, 6u);  // pads and a copy were made
  std::set<const cattr *> after = free_records(mi);
  EXPECT_TRUE(after.empty()) << "the free records were used first";
  // A multiset keeps duplicates, so a record placed in two tables counts as 2, which a plain set
  // would hide.
  std::multiset<const cattr *> in_use;
  for (uint32_t id = 0; id < mi->n_bb; id++)
    for (uint32_t i = 0; i < mi->bbattr[id]->n_cattr; i++) in_use.insert(mi->bbattr[id]->cattr[i]);
  for (const cattr *c : before) EXPECT_EQ(in_use.count(c), 1u);
  for (const cattr *c : in_use) EXPECT_EQ(in_use.count(c), 1u) << "a record serves one place";
  EXPECT_EQ(check_block_graph(mi), "");
  bg_free(mi);
}

}  // namespace
