// The common frame of the bytecode-level passes: the rewritten forms of a code attribute byte by
// byte (and the one no-operation form the front end's clean-ups and the block-edge routines share),
// the call kinds that prove a receiver, the work bounds in 64 bits, the analysis bracket, and the
// folding of compares with null (ResolveACMP1).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bbattr.h"
#include "bcopt/pass_frame.h"
#include "cattr_forms.h"
#include "minfo.h"
#include "quadgen/block_edge.h"
#include "support/bc_graph.h"

namespace {

// A record whose every byte differs from its neighbours and from 0.
cattr patterned() {
  cattr c;
  auto *b = reinterpret_cast<uint8_t *>(&c);
  for (size_t k = 0; k < sizeof c; k++) b[k] = uint8_t(0x11 + k);
  return c;
}

// The emptying common to every form, written field by field.
cattr emptied(cattr c) {
  c.word0 = 0;
  c.target = c.second = c.subop = c.ref = c.constant = 0;
  c.slot[2].value = 0;
  c.mb = nullptr;
  c.frame_supplement = 0;
  c.h124 = 0;
  c.cflags |= 0x8;
  return c;
}

std::string differences(const cattr &got, const cattr &want) {
  std::string d;
  const auto *g = reinterpret_cast<const uint8_t *>(&got);
  const auto *w = reinterpret_cast<const uint8_t *>(&want);
  for (size_t k = 0; k < sizeof got; k++)
    if (g[k] != w[k]) d += " byte " + std::to_string(k);
  return d;
}

TEST(RewrittenForms, ByteByByte) {
  const cattr start = patterned();
  struct Row {
    const char *name;
    void (*apply)(cattr *);
    cattr (*want)(const cattr &);
  } rows[] = {
      {"no-operation", [](cattr *c) { make_nop_cattr(c); },
       [](const cattr &s) {
         cattr w = emptied(s);
         w.word0 = OPC_OTHERS | (5u << 16);
         w.oflags = uint16_t((s.oflags & ~0x3) | 0x100);
         for (opnd &o : w.slot) {
           o.kind &= 0xff00;
           o.reg = 0xffff;
         }
         return w;
       }},
      {"pop", [](cattr *c) { make_pop_cattr(c); },
       [](const cattr &s) {
         cattr w = emptied(s);
         w.word0 = OPC_POP;
         return w;
       }},
      {"goto", [](cattr *c) { make_goto_cattr(c, 7); },
       [](const cattr &s) {
         cattr w = emptied(s);
         w.word0 = OPC_GOTO;
         w.target = 7;
         return w;
       }},
      {"store", [](cattr *c) { make_store_cattr(c, 5); },
       [](const cattr &s) {
         cattr w = emptied(s);
         w.word0 = OPC_ASTORE;
         w.subop_h0 = 5;
         return w;
       }},
      {"constant", [](cattr *c) { make_iconst_cattr(c, -3); },
       [](const cattr &s) {
         cattr w = emptied(s);
         w.word0 = OPC_ICONST;
         w.constant = ~uint64_t(2);
         return w;
       }},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    cattr c = start;
    r.apply(&c);
    EXPECT_EQ(differences(c, r.want(start)), "");
  }
  // The kept fields, named: the pc, word1, word52, test_mark, h126, the first two chain words.
  cattr c = start;
  make_nop_cattr(&c);
  EXPECT_EQ(c.pc, start.pc);
  EXPECT_EQ(c.word1, start.word1);
  EXPECT_EQ(c.word52, start.word52);
  EXPECT_EQ(c.test_mark, start.test_mark);
  EXPECT_EQ(c.h126, start.h126);
  EXPECT_EQ(c.slot[0].value, start.slot[0].value);
  EXPECT_EQ(c.slot[1].value, start.slot[1].value);
}

// The block-edge routines empty a deleted load into the same no-operation form.
TEST(RewrittenForms, DeletedLoadIsTheNoOperationForm) {
  BcGraph g("B1: op:OPC_ALOAD/1 op:OPC_POP\nB2: return", 1, 2);
  g.mi->flags |= MI_BCOPT_DF;  // no chains
  cattr before = patterned();
  before.word0 = OPC_ALOAD;
  *g.at(1, 0) = before;
  Delete_Load(g.mi, 1, 0, 1);
  cattr want = before;
  make_nop_cattr(&want);
  EXPECT_EQ(differences(*g.at(1, 0), want), "");
}

TEST(PassFrame, CallKindsThatProveTheReceiver) {
  cattr c{};
  cattr *slot = &c;
  std::string proving;
  for (unsigned k = 0; k < 16; k++) {
    c.word0 = OPC_VINVOKE | (k << 16);
    if (Get_INVOKE_NULLCHECK(&slot)) proving += std::to_string(k) + " ";
  }
  EXPECT_EQ(proving, "3 4 5 6 7 8 9 10 11 ");
}

TEST(PassFrame, WorkBoundsIn64Bits) {
  EXPECT_EQ(bc_bound_classflow(65535, 65535), (2 * 65535ull / 3) * 65535 * 16);
  EXPECT_GT(bc_bound_classflow(65535, 65535), BC_WORK_LIMIT);
  EXPECT_EQ(bc_bound_classflow(1, 100000), 0u);  // (2 x 1) / 3 = 0
  EXPECT_EQ(bc_bound_classflow(2, 100000), 1600000u);
  EXPECT_EQ(bc_bound_classflow(3, 1), 32u);
  EXPECT_EQ(bc_bound_typeflow(65535, 65535), 44ull * 65535 * 65534);
  EXPECT_EQ(bc_bound_privatize(2260), 524320u);
  EXPECT_EQ(bc_bound_nullcheck(13107), 524280u);
  EXPECT_LE(bc_bound_nullcheck(13107), BC_WORK_LIMIT);
  EXPECT_GT(bc_bound_nullcheck(13108), BC_WORK_LIMIT);
}

TEST(PassFrame, AnalysisBracket) {
  dfinfo df{};
  df.arena.size = 4096;
  df.arena.top = 100;
  bc_pass_begin(&df);
  EXPECT_TRUE(df.flags & BCDF_IN_PROGRESS);
  EXPECT_EQ(df.arena.top, 4096u);
  df.dfs_cache = reinterpret_cast<DfsCacheT *>(&df);
  bc_graph_changed(&df);
  EXPECT_TRUE(df.flags & BCDF_GRAPH_CHANGED);
  EXPECT_EQ(df.dfs_cache, nullptr);
  bc_pass_end(&df);
  EXPECT_FALSE(df.flags & BCDF_IN_PROGRESS);
}

// ---------------------------------------------------------------------------------------------
// ResolveACMP1 on a block B1 that loads a reference and ends in a compare with null; B2 is the
// fall-through, B3 the target.

struct FoldRow {
  const char *what;
  const char *load;  // B1's code before the compare
  bool other_block;  // the reference was pushed in another block
  int taken;
  uint32_t flags, flags2;  // of B1
  int result;
  const char *ops;     // B1 afterwards
  int32_t succ0;       // B1's remaining successor (when folded)
  uint32_t preds2, preds3;
};

const FoldRow kFolds[] = {
    {"taken, loaded in the block", "op:OPC_ALOAD/1", false, 1, 0, 0, 1, "OPC_OTHERS/5 OPC_GOTO", 3, 0, 1},
    {"never taken, loaded in the block", "op:OPC_ALOAD/1", false, 0, 0, 0, 1,
     "OPC_OTHERS/5 OPC_OTHERS/5", 2, 1, 0},
    {"taken, stored and loaded", "op:OPC_AINVOKE op:OPC_STLD/1", false, 1, 0, 0, 1,
     "OPC_AINVOKE OPC_ASTORE OPC_GOTO", 3, 0, 1},
    {"never taken, stored and loaded", "op:OPC_AINVOKE op:OPC_STLD/1", false, 0, 0, 0, 1,
     "OPC_AINVOKE OPC_ASTORE OPC_OTHERS/5", 2, 1, 0},
    {"another producer in the block", "op:OPC_AINVOKE", false, 1, 0, 0, 0, "OPC_AINVOKE OPC_ACMP1",
     0, 1, 1},
    {"taken, from another block", "nop", true, 1, 0, 0, 0, "OPC_OTHERS/5 OPC_ACMP1", 0, 1, 1},
    {"never taken, from another block", "nop", true, 0, 0, 0, 1, "OPC_OTHERS/5 OPC_POP", 2, 1, 0},
    {"a block of a flat loop", "op:OPC_ALOAD/1", false, 1, BB_LOOP | BB_FLAT_LOOP, 0, 0,
     "OPC_ALOAD OPC_ACMP1", 0, 1, 1},
    {"a loop block that is not flat", "op:OPC_ALOAD/1", false, 1, BB_LOOP, 0, 1,
     "OPC_OTHERS/5 OPC_GOTO", 3, 0, 1},
    {"the branch marks go", "op:OPC_ALOAD/1", false, 0, BB_TAKEN, BB2_NOT_TAKEN | BB2_PROFILED, 1,
     "OPC_OTHERS/5 OPC_OTHERS/5", 2, 1, 0},
};

TEST(ResolveACMP1, Rows) {
  for (const FoldRow &r : kFolds) {
    SCOPED_TRACE(r.what);
    BcGraph g(std::string("B1: ") + r.load + " if:OPC_ACMP1/2 B3\nB2: return\nB3: return", 1, 2);
    bbattr *b1 = g.block(1);
    b1->flags |= r.flags;
    b1->flags2 |= r.flags2;
    const uint32_t n = b1->n_cattr;
    const int folded = ResolveACMP1(g.mi, b1, g.slot(1, n - 1), r.other_block ? 2 : 1, int64_t(n) - 2,
                                    r.taken);
    EXPECT_EQ(folded, r.result);
    EXPECT_EQ(bc_ops(g.mi, 1), r.ops);
    if (folded) {
      ASSERT_EQ(b1->n_succ, 1u);
      EXPECT_EQ(b1->succ[0], r.succ0);
      EXPECT_FALSE(b1->flags & BB_TAKEN);
      EXPECT_FALSE(b1->flags2 & (BB2_NOT_TAKEN | BB2_PROFILED));
      if (r.taken) {
        EXPECT_EQ(g.at(1, n - 1)->target, uint64_t(3));
      }
    } else {
      EXPECT_EQ(b1->n_succ, 2u);
    }
    EXPECT_EQ(g.block(2)->n_pred, r.preds2);
    EXPECT_EQ(g.block(3)->n_pred, r.preds3);
  }
}

// The successor list when the branch target is the first successor too, and a store's local put
// back from the former OPC_STLD.
TEST(ResolveACMP1, SuccessorOrder) {
  BcGraph g("B1: op:OPC_ALOAD/1 if:OPC_ACMP1/2 B2\nB2: return", 1, 2);
  bbattr *b1 = g.block(1);
  ASSERT_EQ(b1->succ[0], 2);
  ASSERT_EQ(b1->succ[1], 2);
  EXPECT_EQ(g.block(2)->n_pred, 2u);
  EXPECT_EQ(ResolveACMP1(g.mi, b1, g.slot(1, 1), 1, 0, 1), 1);
  EXPECT_EQ(b1->n_succ, 1u);
  EXPECT_EQ(b1->succ[0], 2);
  EXPECT_EQ(g.block(2)->n_pred, 1u);

  BcGraph s("B1: op:OPC_AINVOKE op:OPC_STLD/4 if:OPC_ACMP1/3 B3\nB2: return\nB3: return", 1, 5);
  EXPECT_EQ(ResolveACMP1(s.mi, s.block(1), s.slot(1, 2), 1, 1, 0), 1);
  EXPECT_EQ(cattr_opcode(s.at(1, 1)), unsigned(OPC_ASTORE));
  EXPECT_EQ(s.at(1, 1)->subop_h0, 4);
}

// The remaining successor leaves the rare path when the folded block was not on it; a block on
// the rare path leaves its successors' marks alone.
TEST(ResolveACMP1, RarePathClearing) {
  for (bool rare_block : {false, true}) {
    SCOPED_TRACE(rare_block ? "rare block" : "common block");
    BcGraph g("B1: op:OPC_ALOAD/1 if:OPC_ACMP1/2 B3 rare\nB2: fall rare\nB3: return rare", 1, 2);
    if (!rare_block) g.block(1)->flags2 &= ~BB2_RARE;
    ASSERT_TRUE(g.block(2)->flags2 & BB2_RARE);
    EXPECT_EQ(ResolveACMP1(g.mi, g.block(1), g.slot(1, 1), 1, 0, 0), 1);
    // B2 remains and B3, its successor, was rare as well.
    EXPECT_EQ((g.block(2)->flags2 & BB2_RARE) != 0, rare_block);
    EXPECT_EQ((g.block(3)->flags2 & BB2_RARE) != 0, rare_block);
  }
}

}  // namespace
