// Copies of callee blocks for the inliner: successors, returns, block-id, local, jsr, monitor and
// frame-supplement shifts, shared and copied constant tables, the free list.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bbattr.h"
#include "frontend/blockgraph.h"
#include "frontend/code_dup.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"

namespace {

// The caller: 4 blocks, room for the copies at ids 10 and on (the callee's block i becomes 10 + i).
constexpr int32_t kShift = 10;
// No block of the caller has id 30; the number only has to be recognisable when it turns up as a
// successor.
constexpr uint32_t kCallerExit = 30;
constexpr uint32_t kContinuation = 3;

// Holds one call site: the two graphs plus the records that duplicate_a_bbattr_for_inlining
// updates as blocks are copied. ret and exit start with no predecessors and count up over
// successive copies, so each test builds its own object. It must not be copied, since the
// destructor frees both graphs and exit points into this object's own exit_list.
struct Inline {
  minfo *caller;
  minfo *callee;
  inline_return_record ret{(int32_t)kContinuation, 0};
  int32_t exit_list[8] = {};
  // exit_list has room for 8 ids, so no test may send more than 8 copied blocks through the exit.
  inline_exit_record exit{(int32_t)kCallerExit, 0, exit_list};
  uint32_t site_flags = BB_LOOP | BB_INNER_MEMBER | BB_HAS_INVOKE | BB_IN_TRY;

  explicit Inline(const char *callee_graph) {
    caller = bg_build("B1: fall\nB2: fall\nB3: return\n");
    // A table big enough for the copies.
    bbattr **t = (bbattr **)calloc(40, sizeof(bbattr *));
    // The caller's own blocks keep their ids; calloc leaves the slots after them null until copy()
    // fills them.
    for (uint32_t i = 0; i < caller->n_bb; i++) t[i] = caller->bbattr[i];
    caller->bbattr = t;
    caller->bb_capacity = 40;
    callee = bg_build(callee_graph);
  }
  ~Inline() {
    bg_free(callee);
    bg_free(caller);
  }
  // The exit pad is the last block of a built graph, so a callee with B1 to B5 has its exit at id
  // 6.
  int32_t callee_exit() const { return (int32_t)callee->n_bb - 1; }
  // Copies callee blocks 1 .. first..last, in order, into the caller's table.
  bbattr *copy(uint32_t id, bool with_return = true) {
    // The numbers after the table are the shifts that the expectations add: 10 for block ids, 5
    // for locals, 2 for jsr indexes, 3 for monitor ids and 1 for frame supplements.
    bbattr *b = duplicate_a_bbattr_for_inlining(kShift + id, callee->bbattr[id], kShift, 5, 2, 3, 1,
                                                &site_flags, with_return ? &ret : nullptr, &exit,
                                                callee_exit(), caller);
    // The copy is entered in the table only after the call, and later copies rely on it: a return
    // in callee block 2 sets BB_INLINE_ENTRY on the block found at id 11.
    caller->bbattr[kShift + id] = b;
    return b;
  }
};

// The throw's successor is the callee's exit pad, which is replaced by the caller's exit 30, and
// the copy's id 11 is logged as a predecessor there. The return record stays untouched.
TEST(CodeDup, ThrowLeavingTheCalleeKeepsTheCallersExit) {
  Inline in("B1: throw\n");
  bbattr *b = in.copy(1);
  ASSERT_EQ(b->n_succ, 1u);
  EXPECT_EQ(b->succ[0], (int32_t)kCallerExit);
  EXPECT_EQ(in.exit.n_pred, 1u);
  EXPECT_EQ(in.exit_list[0], kShift + 1);
  EXPECT_EQ(in.ret.n_pred, 0u);
  EXPECT_EQ(cattr_opcode(b->cattr[0]), OPC_ATHROW);
}

TEST(CodeDup, RetAndNoReturnRecordLeaveThroughTheExit) {
  Inline in("B1: return\n");
  bbattr *b = in.copy(1, false);
  EXPECT_EQ(b->succ[0], (int32_t)kCallerExit);
  EXPECT_EQ(in.exit.n_pred, 1u);
  EXPECT_EQ(cattr_kind(b->cattr[0]), OTHERS_RETURN);  // unchanged without a return record
}

TEST(CodeDup, ValueReturnBecomesAGotoToTheContinuation) {
  struct Case {
    unsigned op;
    unsigned kind;
    uint32_t goto_kind;
  };
  const Case cases[] = {
      {OPC_IRETURN, 0, GOTO_INLINED_INT},    {OPC_LRETURN, 0, GOTO_INLINED_LONG},
      {OPC_FRETURN, 0, GOTO_INLINED_FLOAT},  {OPC_DRETURN, 0, GOTO_INLINED_DOUBLE},
      {OPC_ARETURN, 0, GOTO_INLINED_REF},    {OPC_OTHERS, OTHERS_RETURN, GOTO_INLINED_VOID},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(OPC_names[c.op]);
    Inline in("B1: fall\nB2: op:OPC_ILOAD/0 return\n");
    // Attribute 0 is the load and attribute 1 the return, which is overwritten here so that one
    // graph serves all the return opcodes.
    cattr *r = in.callee->bbattr[2]->cattr[1];
    r->word0 = c.op | (c.kind << CA_KIND_SHIFT);
    r->pc = 9;
    // A non-zero constant makes the later check for 0 prove that the rewrite clears it.
    r->constant = 77;
    // Block 1 has to be copied before block 2, because the rewritten return marks the first
    // block's copy.
    in.copy(1);
    bbattr *b = in.copy(2);
    ASSERT_EQ(b->n_succ, 1u);
    EXPECT_EQ(b->succ[0], (int32_t)kContinuation);
    EXPECT_EQ(in.ret.n_pred, 1u);
    EXPECT_EQ(in.exit.n_pred, 0u);
    const cattr *g = b->cattr[1];
    EXPECT_EQ(cattr_opcode(g), OPC_GOTO);
    EXPECT_EQ(cattr_kind(g), c.goto_kind);
    EXPECT_EQ(g->target, kContinuation);
    EXPECT_EQ(g->subop, (uint64_t)kShift + 1);  // the callee's first block
    EXPECT_EQ(g->cflags, CF_CONST_OPERAND);
    EXPECT_EQ(g->constant, 0u);
    EXPECT_TRUE(in.caller->bbattr[kShift + 1]->flags & BB_INLINE_ENTRY);
    EXPECT_EQ(b->cattr[0]->subop_h0, 5);  // the load's local, shifted
  }
}

// Here the returning block is also the callee's first block, so its copy is not yet in the
// caller's table when the mark is due; the mark must go on the block being built.
TEST(CodeDup, TheFirstBlockMarksItself) {
  Inline in("B1: op:OPC_ILOAD/0 return\n");
  in.callee->bbattr[1]->cattr[1]->word0 = OPC_IRETURN;
  bbattr *b = in.copy(1);
  EXPECT_TRUE(b->flags & BB_INLINE_ENTRY);
}

TEST(CodeDup, GotosAndBranches) {
  Inline in("B1: fall\nB2: if B4\nB3: goto B1\nB4: igoto 2 B1 B1\nB5: goto B1\n");
  // Only the attribute's target is changed, to 6; the successor is still B1. The copy must keep 6
  // and not turn it into 16.
  in.callee->bbattr[5]->cattr[0]->target = (uint64_t)in.callee_exit();  // a goto to the exit
  for (uint32_t i = 1; i <= 5; i++) in.copy(i);
  bbattr **t = in.caller->bbattr;
  EXPECT_EQ(t[kShift + 2]->cattr[0]->target, (uint64_t)kShift + 4);
  // succ[0] is the fall-through and succ[1] the taken side, so the branch to B4 becomes 14 both
  // here and in the attribute's target.
  EXPECT_EQ(t[kShift + 2]->succ[1], kShift + 4);
  EXPECT_EQ(t[kShift + 3]->cattr[0]->target, (uint64_t)kShift + 1);
  const cattr *ig = t[kShift + 4]->cattr[0];
  EXPECT_EQ(ig->target, (uint64_t)kShift + 1);
  EXPECT_EQ(ig->subop, (uint64_t)kShift + 1);
  // This callee has no return, so the mark must come from a jump back to its first block.
  EXPECT_TRUE(t[kShift + 1]->flags & BB_INLINE_ENTRY);
  EXPECT_EQ(t[kShift + 5]->cattr[0]->target, (uint64_t)in.callee_exit());  // kept
}

TEST(CodeDup, BlockFields) {
  Inline in("B1: nottaken rare if B1\n");
  bbattr *src = in.callee->bbattr[1];
  src->flags |= BB_HAS_ARRAY;
  src->level_index = 2;
  src->forest_depth = 3;
  src->try_region = 4;
  src->frame_supplement = 1;
  bbattr *b = in.copy(1);
  EXPECT_EQ(b->id, (uint32_t)kShift + 1);
  // Of the call site's flags, only those within BB_KEEP_ON_ALLOC are added to the callee block's
  // own.
  EXPECT_EQ(b->flags, src->flags | (in.site_flags & BB_KEEP_ON_ALLOC));
  EXPECT_EQ(b->flags2, src->flags2);
  EXPECT_EQ(b->level_index, 2);
  EXPECT_EQ(b->forest_depth, 3);
  EXPECT_EQ(b->try_region, 4);
  EXPECT_EQ(b->inline_index, -1);
  EXPECT_EQ(b->frame_supplement, 1);  // no supplement entries: not shifted
  EXPECT_EQ(b->n_cattr, src->n_cattr);
  EXPECT_EQ(b->cattr_capacity, src->n_cattr);
  // The copy owns separate attribute records, so changing them leaves the callee intact.
  EXPECT_NE(b->cattr[0], src->cattr[0]);
  // A deleted callee block is returned without code.
  Inline d("B1: deleted end\nB2: return\n");
  bbattr *db = d.copy(1);
  EXPECT_TRUE(db->flags & BB_DELETED);
  EXPECT_EQ(db->n_cattr, 0u);
  EXPECT_EQ(db->frame_supplement, -2);
}

TEST(CodeDup, LocalJsrMonitorAndSupplementShifts) {
  Inline in("B1: op:OPC_ILOAD/1 op:OPC_ISTORE/2 op:OPC_IINC/3 op:OPC_ELOAD op:OPC_SYNCENTER/1 "
            "op:OPC_SYNCEXIT/1 op:OPC_CHA_PATCH op:OPC_CHA_PATCH op:OPC_IALOAD jsr B2\n"
            "B2: ret\n");
  bbattr *src = in.callee->bbattr[1];
  src->cattr[3]->subop_h1 = 6;             // ELOAD: second local field
  src->cattr[4]->subop_h1 = 7;             // SYNCENTER: its local
  src->cattr[5]->word0 |= 1u << CA_KIND_SHIFT;
  src->cattr[5]->subop_h1 = 8;
  src->cattr[5]->target = 9;               // kind 1: a local in the target field
  src->cattr[6]->subop_h0 = 0x1001;        // the guard's target field holds a local
  src->cattr[6]->subop_h1 = 1;
  src->cattr[6]->target = 4;
  // The two guards differ in subop_h0, and that decides whether target is a local: the first goes
  // from 4 to 9, while this one stays 4. In both, subop_h1 is shifted by 10 like a block id.
  src->cattr[7]->subop_h0 = 0x2001;
  src->cattr[7]->subop_h1 = 2;
  src->cattr[7]->target = 4;
  src->cattr[8]->frame_supplement = 2;     // may throw in supplement 2
  in.caller->flags |= MI_SFS;
  // The index is checked before it is shifted: 2 is below 3 and becomes 3, whereas an original 3
  // is left alone and does not become 4.
  in.caller->n_sfs = 3;
  bbattr *b = in.copy(1);
  bbattr *r = in.copy(2);
  cattr **c = b->cattr;
  EXPECT_EQ(c[0]->subop_h0, 1 + 5);
  EXPECT_EQ(c[1]->subop_h0, 2 + 5);
  EXPECT_EQ(c[2]->subop_h0, 3 + 5);
  EXPECT_EQ(c[3]->subop_h1, 6 + 5);
  EXPECT_EQ(c[4]->subop_h0, 1 + 3);  // monitor id
  EXPECT_EQ(c[4]->subop_h1, 7 + 5);
  EXPECT_EQ(c[5]->subop_h1, 8 + 5);
  EXPECT_EQ(c[5]->target, 9u + 5);
  EXPECT_EQ(c[6]->subop_h1, 1 + kShift);
  EXPECT_EQ(c[6]->target, 4u + 5);
  EXPECT_EQ(c[7]->subop_h1, 2 + kShift);
  EXPECT_EQ(c[7]->target, 4u);
  EXPECT_EQ(c[8]->frame_supplement, 2 + 1);
  EXPECT_EQ(c[9]->subop, 0u + 2);  // jsr index
  EXPECT_EQ(c[9]->target, (uint64_t)kShift + 2);
  EXPECT_EQ(r->cattr[0]->subop_h0, 0 + 5);  // ret's local
  // A supplement index outside the table is not shifted.
  src->cattr[8]->frame_supplement = 3;
  EXPECT_EQ(in.copy(1)->cattr[8]->frame_supplement, 3);
  // Without MI_SFS even an index below n_sfs is left unshifted.
  in.caller->flags &= ~MI_SFS;
  src->cattr[8]->frame_supplement = 2;
  EXPECT_EQ(in.copy(1)->cattr[8]->frame_supplement, 2);
}

TEST(CodeDup, ConstantTables) {
  Inline in("B1: op:OPC_LDCTABLE op:OPC_LDCTABLE op:OPC_LDCTABLE op:OPC_LDCTABLE op:OPC_LDCTABLE return\n");
  static uint64_t data[4] = {0x1111111122222222ull, 0x3333333344444444ull, 0x55, 0x66};
  // Kinds 6, 10 and 7 get a table of their own; kinds 11 and 0 go on pointing at the callee's
  // data.
  const unsigned kinds[5] = {6, 10, 7, 11, 0};
  bbattr *src = in.callee->bbattr[1];
  for (int i = 0; i < 5; i++) {
    src->cattr[i]->word0 |= kinds[i] << CA_KIND_SHIFT;
    src->cattr[i]->subop_h0 = 2;
    src->cattr[i]->target = (uint64_t)data;
  }
  bbattr *b = in.copy(1);
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(kinds[i]);
    const void *t = (const void *)b->cattr[i]->target;
    bool copied = kinds[i] == 6 || kinds[i] == 10 || kinds[i] == 7;
    EXPECT_EQ(t != data, copied);
    // With subop_h0 set to 2, kind 7 is compared over two 8-byte words and the other copied kinds
    // over a single one.
    size_t bytes = kinds[i] == 7 ? 16 : 8;
    if (copied) {
      EXPECT_EQ(memcmp(t, data, bytes), 0);
    }
  }
}

TEST(CodeDup, FreeRecordsFirst) {
  Inline in("B1: op:OPC_ILOAD/1 op:OPC_ILOAD/2 op:OPC_ILOAD/3 return\n");
  // A free record stores the pointer to the next one in its own first bytes, so the list reads
  // freed[0], freed[1], null.
  cattr *freed[2] = {(cattr *)calloc(1, sizeof(cattr)), (cattr *)calloc(1, sizeof(cattr))};
  *(cattr **)freed[1] = nullptr;
  *(cattr **)freed[0] = freed[1];
  in.caller->cattr_free = freed[0];
  bbattr *b = in.copy(1);
  EXPECT_EQ(b->cattr[0], freed[0]);
  EXPECT_EQ(b->cattr[1], freed[1]);
  // The block needs four records and the list holds two, so it is used up and the rest come from
  // elsewhere.
  EXPECT_EQ(in.caller->cattr_free, nullptr);
  EXPECT_EQ(cattr_opcode(b->cattr[0]), OPC_ILOAD);
  EXPECT_EQ(b->cattr[1]->subop_h0, 2 + 5);
}

TEST(CodeDup, FillNoOperations) {
  minfo *mi = bg_build("B1: op:OPC_ILOAD/1 op:OPC_ICONST=4 op:OPC_IOP2/1 op:OPC_ISTORE/2 return\n");
  bbattr *b = mi->bbattr[1];
  // Gives mb a value first, so that finding it null afterwards shows the fill reset it.
  b->cattr[1]->mb = mi->mb;
  fill_nop_in_bb(b, 1, 2);
  EXPECT_EQ(cattr_opcode(b->cattr[0]), OPC_ILOAD);
  for (int i = 1; i <= 2; i++) {
    const cattr *c = b->cattr[i];
    EXPECT_TRUE(cattr_is_nop(c));
    EXPECT_EQ(c->subop, 0u);
    EXPECT_EQ(c->constant, 0u);
    EXPECT_EQ(c->target, 0u);
    EXPECT_EQ(c->mb, nullptr);
    EXPECT_TRUE(c->cflags & CF_CONST_OPERAND);
  }
  // The attributes on both sides of the filled range, 0 and 3, must survive.
  EXPECT_EQ(cattr_opcode(b->cattr[3]), OPC_ISTORE);
  bg_free(mi);
}

}  // namespace
