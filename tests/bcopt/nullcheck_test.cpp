// The bytecode null check on hand-built methods: what each opcode group proves and marks, the
// null-check pops, subroutine calls, the flags and sets handed to the later passes, the failure
// rows, a local load that finds the stack full, a compare that ends the last step early, and an
// independent check over random programs against a naive all-paths solver.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "bbattr.h"
#include "bcopt/nullcheck.h"
#include "bcopt/pass_frame.h"
#include "dataflow.h"
#include "minfo.h"
#include "support/bc_graph.h"
#include "support/fail_alloc.h"

namespace {

// Runs the pass with the driver's enable bits.
int nullcheck(BcGraph &g) {
  g.df->flags |= BCDF_NULLCHECK_ON | BCDF_ENABLED;
  return g.run([&] { return dataflow_nullcheck(g.mi, g.df); });
}

// ---------------------------------------------------------------------------------------------
// Marks, one row per rule: each program ends in a block of its own so that the dataflow passes
// of a real driver would run (more than three blocks).

struct MarkRow {
  const char *what;
  const char *text;
  uint16_t maxstack, nlocals;
  bool is_static;
  const char *marks;
};

const MarkRow kMarkRows[] = {
    {"a store then a read through the same local",
     "B1: op:OPC_ALOAD/1 op:OPC_ICONST op:OPC_IPUTFIELD op:OPC_ALOAD/1 op:OPC_IGETFIELD op:OPC_POP\n"
     "B2: return",
     2, 2, true, "B1#4"},
    {"a fresh object stored into a local, then its field",
     "B1: op:OPC_NEW op:OPC_ASTORE/1 op:OPC_ALOAD/1 op:OPC_IGETFIELD op:OPC_POP\nB2: return", 1, 2,
     true, "B1#3"},
    {"a string constant dereferenced straight away",
     "B1: op:OPC_SCONST op:OPC_ARRAYLENGTH op:OPC_POP\nB2: return", 1, 1, true, "B1#1"},
    {"the receiver in block 1, not in a static method",
     "B1: op:OPC_ALOAD/0 op:OPC_IGETFIELD op:OPC_POP\nB2: return", 1, 1, false, "B1#1"},
    {"no receiver fact in a static method",
     "B1: op:OPC_ALOAD/0 op:OPC_IGETFIELD op:OPC_POP\nB2: return", 1, 1, true, ""},
    {"a fact flows into the next block",
     "B1: op:OPC_ALOAD/1 op:OPC_ARRAYLENGTH op:OPC_POP\nB2: op:OPC_ALOAD/1 op:OPC_MONITOR\n"
     "B3: return",
     1, 2, true, "B2#1"},
    {"a copy of a checked local is checked",
     "B1: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ALOAD/1 op:OPC_ASTORE/2 op:OPC_ALOAD/2 op:OPC_MONITOR\n"
     "B2: return",
     1, 3, true, "B1#5"},
    {"a copy made before the check is not",
     "B1: op:OPC_ALOAD/1 op:OPC_ASTORE/2 op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ALOAD/2 op:OPC_MONITOR\n"
     "B2: return",
     1, 3, true, ""},
    {"a null stored over a checked local",
     "B1: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ACONST op:OPC_ASTORE/1 op:OPC_ALOAD/1 op:OPC_MONITOR\n"
     "B2: return",
     1, 2, true, ""},
    {"array stores and loads: base checked after the first",
     "B1: op:OPC_ALOAD/1 op:OPC_ICONST op:OPC_ICONST op:OPC_IASTORE op:OPC_ALOAD/1 op:OPC_ICONST "
     "op:OPC_LALOAD op:OPC_POP2 op:OPC_ALOAD/1 op:OPC_ICONST op:OPC_LCONST op:OPC_LASTORE\nB2: return",
     4, 2, true, "B1#6 B1#11"},
    {"a field store of a two-word value, then a throw of the same local",
     "B1: op:OPC_ALOAD/1 op:OPC_LCONST op:OPC_LPUTFIELD op:OPC_ALOAD/1 throw", 3, 2, true, "B1#4"},
    {"an element address, then the array length",
     "B1: op:OPC_ALOAD/1 op:OPC_ICONST op:OPC_EADDR op:OPC_POP op:OPC_ALOAD/1 op:OPC_ARRAYLENGTH "
     "op:OPC_POP\nB2: return",
     2, 2, true, "B1#5"},
    {"a checkcast keeps the identity",
     "B1: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ALOAD/1 op:OPC_CHECKCAST op:OPC_MONITOR\nB2: return",
     1, 2, true, "B1#4"},
    {"a shuffled copy of a checked local still names it",
     "B1: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ALOAD/1 op:OPC_DUP op:OPC_MONITOR op:OPC_MONITOR\n"
     "B2: return",
     2, 2, true, "B1#4 B1#5"},
    {"the loaded value of a checked local's field is not the local",
     "B1: op:OPC_ALOAD/1 op:OPC_AGETFIELD op:OPC_MONITOR\nB2: return", 1, 2, true, ""},
    {"the result of a call is not known",
     "B1: op:OPC_AINVOKE op:OPC_MONITOR\nB2: return", 1, 2, true, ""},
    {"a static read is not known either",
     "B1: op:OPC_AGETSTATIC op:OPC_MONITOR\nB2: return", 1, 2, true, ""},
    {"a store into a local through OPC_STLD forgets it",
     "B1: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_AINVOKE op:OPC_STLD/1 op:OPC_MONITOR op:OPC_ALOAD/1 "
     "op:OPC_MONITOR\nB2: return",
     1, 2, true, ""},
    {"a new array and a multidimensional one",
     "B1: op:OPC_ICONST op:OPC_NEWARRAY op:OPC_ARRAYLENGTH op:OPC_POP op:OPC_ICONST op:OPC_ICONST "
     "op:OPC_MULTIANEWARRAY op:OPC_ARRAYLENGTH op:OPC_POP\nB2: return",
     2, 1, true, "B1#2 B1#7"},
};

TEST(NullCheck, MarksByRule) {
  for (const MarkRow &r : kMarkRows) {
    SCOPED_TRACE(r.what);
    BcGraph g(r.text, r.maxstack, r.nlocals, r.is_static);
    // Rows with a MULTIANEWARRAY give its dimension count; calls are static.
    for (uint32_t b = 1; b + 1 < g.mi->n_bb; b++)
      for (uint32_t i = 0; i < g.block(b)->n_cattr; i++)
        if (cattr_opcode(g.at(b, i)) == OPC_MULTIANEWARRAY) g.at(b, i)->subop_h1 = 2;
    ASSERT_EQ(nullcheck(g), 0);
    EXPECT_EQ(bc_marks(g.mi), r.marks);
    EXPECT_EQ(check_block_graph(g.mi), "");
  }
}

// A mark already set is cleared on the first dereference that checks, and kept where a dereference
// has no identity at all.
TEST(NullCheck, FirstDereferenceClearsAnOldMark) {
  BcGraph g("B1: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_AINVOKE op:OPC_MONITOR\nB2: return", 1, 2, true);
  g.at(1, 1)->word0 |= TM_OBJECT_BASE_TESTED;
  g.at(1, 3)->word0 |= TM_OBJECT_BASE_TESTED;
  ASSERT_EQ(nullcheck(g), 0);
  EXPECT_EQ(bc_marks(g.mi), "B1#3");
}

// A call proves its receiver for what follows only when its kind needs a receiver (3 to 11).
TEST(NullCheck, CallsProveReceivers) {
  struct {
    unsigned kind;
    bool proves;
  } rows[] = {{0, false}, {1, false}, {2, false}, {3, true}, {6, true}, {11, true}, {12, false}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.kind);
    BcGraph g("B1: op:OPC_ALOAD/1 op:OPC_VINVOKE op:OPC_ALOAD/1 op:OPC_MONITOR\nB2: return", 1, 2, true);
    g.kind(1, 1, r.kind);
    g.at(1, 1)->subop_h1 = 1;  // one argument word: the receiver
    ASSERT_EQ(nullcheck(g), 0);
    EXPECT_EQ(bc_marks(g.mi), r.proves ? "B1#3" : "");
  }
}

// A subroutine call forgets every fact of its block, in the first step (kill all) and the last.
TEST(NullCheck, SubroutineCallKillsFacts) {
  BcGraph g(
      "B1: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ALOAD/1 op:OPC_MONITOR jsr B4\n"
      "B2: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ALOAD/1 op:OPC_MONITOR\nB3: return\n"
      "B4: op:OPC_ASTORE/2 ret",
      1, 3, true);
  ASSERT_EQ(nullcheck(g), 0);
  EXPECT_EQ(bc_marks(g.mi), "B1#3 B2#3");
  EXPECT_EQ(g.block(1)->nullcheck_exit, 0u);
}

// One-word null-check pops of known values go with the load or duplication before them; other
// pops are marked or left.
TEST(NullCheck, NullCheckPops) {
  struct {
    const char *what, *text, *ops, *marks;
    unsigned kind;
  } rows[] = {
      {"after a load of a known local",
       "B1: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ALOAD/1 op:OPC_POPN/1\nB2: return",
       "OPC_ALOAD OPC_MONITOR OPC_OTHERS/5 OPC_OTHERS/5", "", 1},
      {"after a duplication of a fresh object",
       "B1: op:OPC_NEW op:OPC_DUP op:OPC_POPN/1 op:OPC_POP\nB2: return",
       "OPC_NEW OPC_OTHERS/5 OPC_OTHERS/5 OPC_POP", "", 1},
      {"after another producer: marked",
       "B1: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ALOAD/1 op:OPC_CHECKCAST op:OPC_POPN/1\nB2: return",
       "OPC_ALOAD OPC_MONITOR OPC_ALOAD OPC_CHECKCAST OPC_POPN/1", "B1#4", 1},
      {"of an unknown local: the pop is the check",
       "B1: op:OPC_ALOAD/1 op:OPC_POPN/1 op:OPC_ALOAD/1 op:OPC_MONITOR\nB2: return",
       "OPC_ALOAD OPC_POPN/1 OPC_ALOAD OPC_MONITOR", "B1#3", 1},
      {"a pop of kind 0 checks nothing",
       "B1: op:OPC_ALOAD/1 op:OPC_POPN/1 op:OPC_ALOAD/1 op:OPC_MONITOR\nB2: return",
       "OPC_ALOAD OPC_POPN OPC_ALOAD OPC_MONITOR", "", 0},
      {"two words popped: the deepest is marked",
       "B1: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ALOAD/1 op:OPC_ICONST op:OPC_POPN/2\nB2: return",
       "OPC_ALOAD OPC_MONITOR OPC_ALOAD OPC_ICONST OPC_POPN/1", "B1#4", 1},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    BcGraph g(r.text, 2, 2, true);
    for (uint32_t i = 0; i < g.block(1)->n_cattr; i++)
      if (cattr_opcode(g.at(1, i)) == OPC_POPN) g.kind(1, i, r.kind);
    ASSERT_EQ(nullcheck(g), 0);
    EXPECT_EQ(bc_ops(g.mi, 1), r.ops);
    EXPECT_EQ(bc_marks(g.mi), r.marks);
    EXPECT_EQ((g.df->flags & BCDF_NOPS_LEFT) != 0, std::string(r.ops).find("/5") != std::string::npos);
  }
}

// Compares with null: folded after a load of a known local (both senses), only marked when the
// value went through a shuffle or is fresh, left alone when the local is unknown.
TEST(NullCheck, ComparesWithNull) {
  struct {
    const char *what, *text, *ops;
    uint32_t succs;
    const char *marks;
    bool changed;
  } rows[] = {
      {"branch when not null: taken",
       "B1: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ALOAD/1 if:OPC_ACMP1/3 B3\nB2: return\nB3: return",
       "OPC_ALOAD OPC_MONITOR OPC_OTHERS/5 OPC_GOTO", 3, "", true},
      {"branch when null: never taken",
       "B1: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ALOAD/1 if:OPC_ACMP1/2 B3\nB2: return\nB3: return",
       "OPC_ALOAD OPC_MONITOR OPC_OTHERS/5 OPC_OTHERS/5", 2, "", true},
      {"through a duplication: marked only",
       "B1: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ALOAD/1 op:OPC_DUP op:OPC_POP if:OPC_ACMP1/2 B3\n"
       "B2: return\nB3: return",
       "OPC_ALOAD OPC_MONITOR OPC_ALOAD OPC_DUP OPC_POP OPC_ACMP1", 0, "B1#5", false},
      {"a fresh object: marked",
       "B1: op:OPC_NEW if:OPC_ACMP1/2 B3\nB2: return\nB3: return", "OPC_NEW OPC_ACMP1", 0, "B1#1",
       false},
      {"an unknown local: nothing",
       "B1: op:OPC_ALOAD/1 if:OPC_ACMP1/2 B3\nB2: return\nB3: return", "OPC_ALOAD OPC_ACMP1", 0, "",
       false},
      {"kind 1 compares are not the pass's",
       "B1: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ALOAD/1 if:OPC_ACMP1/3 B3\nB2: return\nB3: return",
       "OPC_ALOAD OPC_MONITOR OPC_ALOAD OPC_ACMP1/1", 0, "", false},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    BcGraph g(r.text, 2, 2, true);
    if (std::string(r.what).rfind("kind 1", 0) == 0) g.kind(1, 3, 1);
    ASSERT_EQ(nullcheck(g), 0);
    EXPECT_EQ(bc_ops(g.mi, 1), r.ops);
    EXPECT_EQ(bc_marks(g.mi), r.marks);
    const bbattr *b1 = g.block(1);
    if (r.changed) {
      ASSERT_EQ(b1->n_succ, 1u);
      EXPECT_EQ(uint32_t(b1->succ[0]), r.succs);
      EXPECT_EQ(g.df->flags & (BCDF_GRAPH_CHANGED | BCDF_NOPS_LEFT | BCDF_SETS_VALID),
                BCDF_GRAPH_CHANGED | BCDF_NOPS_LEFT);
      EXPECT_EQ(check_pred_counts(g.mi), "");
    } else {
      EXPECT_EQ(b1->n_succ, 2u);
      EXPECT_FALSE(g.df->flags & BCDF_GRAPH_CHANGED);
    }
  }
}

// The flags for the later passes: array work (two element accesses through locals, or a fresh
// object stored), privatisation work (weighted field or static reads above 1; weight 10 in a loop).
TEST(NullCheck, FlagsForLaterPasses) {
  struct {
    const char *what, *text;
    uint32_t flags;
  } rows[] = {
      {"one field read", "B1: op:OPC_ALOAD/1 op:OPC_IGETFIELD op:OPC_POP\nB2: return", 0},
      {"two field reads",
       "B1: op:OPC_ALOAD/1 op:OPC_IGETFIELD op:OPC_POP op:OPC_ALOAD/1 op:OPC_IGETFIELD op:OPC_POP\n"
       "B2: return",
       BCDF_PRIVATIZE_ON},
      {"one field read in a loop",
       "B1: fall\nB2: op:OPC_ALOAD/1 op:OPC_IGETFIELD op:OPC_POP op:OPC_ICONST if B2\nB3: return\n"
       "loop\nlevel B2 header=B2 entry=B2",
       BCDF_PRIVATIZE_ON},
      {"two static reads", "B1: op:OPC_IGETSTATIC op:OPC_POP op:OPC_IGETSTATIC op:OPC_POP\nB2: return",
       BCDF_PRIVATIZE_ON},
      {"one element access", "B1: op:OPC_ALOAD/1 op:OPC_ICONST op:OPC_IALOAD op:OPC_POP\nB2: return", 0},
      {"two element accesses",
       "B1: op:OPC_ALOAD/1 op:OPC_ICONST op:OPC_IALOAD op:OPC_POP op:OPC_ALOAD/1 op:OPC_ICONST "
       "op:OPC_IALOAD op:OPC_POP\nB2: return",
       BCDF_ARRAYCHECK_WORK},
      {"a fresh array stored", "B1: op:OPC_ICONST op:OPC_NEWARRAY op:OPC_ASTORE/1\nB2: return",
       BCDF_ARRAYCHECK_WORK},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    BcGraph g(r.text, 2, 2, true);
    g.df->flags |= BCDF_ARRAYCHECK_WORK | BCDF_PRIVATIZE_ON;  // as the driver sets them
    ASSERT_EQ(nullcheck(g), 0);
    EXPECT_EQ(g.df->flags & (BCDF_ARRAYCHECK_WORK | BCDF_PRIVATIZE_ON), r.flags);
    EXPECT_TRUE(g.df->flags & BCDF_SETS_VALID);
  }
}

// ---------------------------------------------------------------------------------------------
// Failure rows.

TEST(NullCheck, SwitchedOffOrNotEnabled) {
  BcGraph g("B1: op:OPC_ALOAD/0 op:OPC_MONITOR\nB2: return", 1, 1);
  EXPECT_EQ(g.run([&] { return dataflow_nullcheck(g.mi, g.df); }), 0);
  EXPECT_TRUE(g.mi->flags & MI_BCOPT_NULLCHECK);
  EXPECT_EQ(bc_marks(g.mi), "");
}

TEST(NullCheck, BlockRecordBound) {
  // 13107 records of 40 bytes fit in the bound, 13108 do not: the pass fails before touching
  // anything (the count is faked; the records beyond the real blocks are never read).
  BcGraph g("B1: op:OPC_ALOAD/0 op:OPC_MONITOR\nB2: return", 1, 1);
  const uint32_t real = g.mi->n_bb;
  g.mi->n_bb = 13108;
  EXPECT_EQ(nullcheck(g), 1);
  g.mi->n_bb = real;
  EXPECT_FALSE(g.mi->flags & MI_BCOPT_NULLCHECK);
  EXPECT_FALSE(g.df->flags & (BCDF_IN_PROGRESS | BCDF_SETS_VALID));
  EXPECT_EQ(bc_marks(g.mi), "");
}

TEST(NullCheck, FrameworkRefusal) {
  // 65 locals take two words a set: 8193 blocks exceed the framework's bound.
  BcGraph g("B1: op:OPC_ALOAD/0 op:OPC_MONITOR\nB2: return", 1, 65);
  const uint32_t real = g.mi->n_bb;
  g.mi->n_bb = 8193;
  EXPECT_EQ(nullcheck(g), 1);
  g.mi->n_bb = real;
  EXPECT_TRUE(g.mi->flags & MI_BCOPT_NULLCHECK);
  EXPECT_FALSE(g.df->flags & BCDF_IN_PROGRESS);
}

TEST(NullCheck, PoolFailures) {
  {
    // Above 64 blocks the records come from the scratch pool, which is checked.
    BcGraph g("B1: op:OPC_ALOAD/0 op:OPC_MONITOR\nB2: return", 1, 1);
    const uint32_t real = g.mi->n_bb;
    g.mi->n_bb = 100;
    fa_fail_alloc(g.mi->wmem_pass, 0);
    EXPECT_EQ(nullcheck(g), 1);
    fa_reset();
    g.mi->n_bb = real;
    EXPECT_FALSE(g.df->flags & BCDF_IN_PROGRESS);
  }
  {
    // The multiword sets come from the dataflow pool: the framework's allocation fails.
    BcGraph g("B1: op:OPC_ALOAD/0 op:OPC_MONITOR\nB2: return", 1, 65);
    fa_fail_alloc(g.mi->wmem_df, 0);
    EXPECT_EQ(nullcheck(g), 1);
    fa_reset();
    EXPECT_TRUE(g.mi->flags & MI_BCOPT_NULLCHECK);
  }
  {
    // The first step's stack items are not checked: exhausted memory leaves the attempt.
    BcGraph g("B1: op:OPC_ALOAD/0 op:OPC_MONITOR\nB2: return", 1, 1);
    fa_fail_alloc(g.mi->wmem_pass, 0);
    EXPECT_EQ(nullcheck(g), -100 + JIT_FAIL_NOMEM);
    fa_reset();
    EXPECT_EQ(bc_marks(g.mi), "");
  }
}

// A local load that finds the first step's stack full: the message once, the stack reset, and no
// item written past the capacity (guard words behind the first step's items).
TEST(NullCheck, FullStackLoad) {
  BcGraph g("B1: op:OPC_ALOAD/1 op:OPC_ALOAD/2 op:OPC_POP2\nB2: return", 1, 3, true);
  // The sets are valid already, so the stack items are the first step's only allocation.
  static uint64_t sets[2][1];
  g.df->nullcheck_sets[0] = sets[0];
  g.df->nullcheck_sets[1] = sets[1];
  g.df->flags |= BCDF_SETS_VALID;
  auto *bump = static_cast<uint8_t *>(jit_wmem_alloc(0, g.mi->wmem_pass, 0));
  uint8_t *guard = bump + 24;  // one item of 20 bytes, rounded to 8
  memset(guard, 0xa5, 64);
  DataFlowBBT r[4] = {};
  DataFlowProblemT p{};
  p.width = g.mi->nlocals;
  bc_pass_begin(g.df);
  testing::internal::CaptureStderr();
  EXPECT_EQ(g.run([&] { return int(NullCheck_Init_DataFlow_B(g.mi, g.df, r, 4, &p)); }), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "top=1, max=1, bbidx=1, idx=1\n");
  for (int k = 0; k < 64; k++) ASSERT_EQ(guard[k], 0xa5) << k;
  // Nothing was proven: the loads' identities went with the reset.
  EXPECT_EQ(r[1].gen, 0u);
}

// A compare with null whose condition is neither 2 nor 3 ends the last step: the code after it
// keeps the marks it had, and every mark left was set by an earlier proof.
TEST(NullCheck, OddCompareEndsTheLastStep) {
  const char *text =
      "B1: op:OPC_ALOAD/1 op:OPC_MONITOR nop nop op:OPC_ALOAD/2 if:OPC_ACMP1/4 B3\n"
      "B2: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ALOAD/2 op:OPC_MONITOR op:OPC_ALOAD/2 op:OPC_MONITOR\n"
      "B3: return";
  BcGraph g(text, 1, 3, true);
  // First run: local 2 is unknown at the compare, so the whole method is walked.
  ASSERT_EQ(nullcheck(g), 0);
  const std::string first = bc_marks(g.mi);
  EXPECT_EQ(first, "B2#1 B2#5");
  // Local 2 is checked before the compare now: the second run stops there.
  g.at(1, 2)->word0 = OPC_ALOAD;
  g.at(1, 2)->subop_h0 = 2;
  g.at(1, 3)->word0 = OPC_MONITOR;
  g.df->flags &= ~BCDF_SETS_VALID;
  ASSERT_EQ(nullcheck(g), 0);
  EXPECT_EQ(bc_ops(g.mi, 1), "OPC_ALOAD OPC_MONITOR OPC_ALOAD OPC_MONITOR OPC_ALOAD OPC_ACMP1");
  EXPECT_EQ(bc_marks(g.mi), first);
}

// ---------------------------------------------------------------------------------------------
// Random programs against a naive solver.
//
// Statements, each a short run of code attributes whose stack use ends inside it:
//   deref L      aload L; monitor                       (a dereference through L)
//   null L       aconst; astore L
//   fresh L      new; astore L
//   copy L M     aload M; astore L
//   call         ainvoke (static); pop
// Blocks end in a fall, a goto, an "aload L; if:OPC_ACMP1/c" or a return. The naive solver keeps
// a set of surely non-null locals per statement boundary, starts every block but the first at
// "all locals" and intersects over predecessors until nothing changes (the greatest solution of
// the all-paths problem); a mark may only stand on a dereference whose local it proves non-null,
// and a folded compare only on a local it proves non-null.

enum StmtKind { DEREF, NULLIFY, FRESH, COPY, CALL };
struct Stmt {
  StmtKind kind;
  int a, b;
};
struct RBlock {
  std::vector<Stmt> stmts;
  int term;  // 0 fall, 1 goto, 2 compare, 3 return
  int target, local, cond;
};

std::string program_text(const std::vector<RBlock> &blocks) {
  std::string t;
  for (size_t i = 0; i < blocks.size(); i++) {
    const RBlock &b = blocks[i];
    t += "B" + std::to_string(i + 1) + ":";
    for (const Stmt &s : b.stmts) {
      switch (s.kind) {
        case DEREF: t += " op:OPC_ALOAD/" + std::to_string(s.a) + " op:OPC_MONITOR"; break;
        case NULLIFY: t += " op:OPC_ACONST op:OPC_ASTORE/" + std::to_string(s.a); break;
        case FRESH: t += " op:OPC_NEW op:OPC_ASTORE/" + std::to_string(s.a); break;
        case COPY:
          t += " op:OPC_ALOAD/" + std::to_string(s.b) + " op:OPC_ASTORE/" + std::to_string(s.a);
          break;
        case CALL: t += " op:OPC_AINVOKE op:OPC_POP"; break;
      }
    }
    switch (b.term) {
      case 0: t += " fall"; break;
      case 1: t += " goto B" + std::to_string(b.target); break;
      case 2:
        t += " op:OPC_ALOAD/" + std::to_string(b.local) + " if:OPC_ACMP1/" + std::to_string(b.cond) +
             " B" + std::to_string(b.target);
        break;
      default: t += " return"; break;
    }
    t += "\n";
  }
  return t;
}

std::vector<RBlock> random_program(std::mt19937 &rng, int nlocals) {
  const int n = 2 + int(rng() % 7);
  std::vector<RBlock> blocks(n);
  for (int i = 0; i < n; i++) {
    RBlock &b = blocks[i];
    const int k = int(rng() % 5);
    for (int s = 0; s < k; s++) {
      Stmt st{StmtKind(rng() % 5), int(rng() % nlocals), int(rng() % nlocals)};
      b.stmts.push_back(st);
    }
    if (i == n - 1) {
      b.term = 3;
      continue;
    }
    b.term = int(rng() % 4);
    b.target = 1 + int(rng() % n);
    b.local = int(rng() % nlocals);
    b.cond = 2 + int(rng() % 2);
  }
  return blocks;
}

// The naive solver's facts before each dereference and each compare: (block, attribute index) ->
// the local is surely non-null there.
std::set<std::pair<int, int>> naive_proofs(const std::vector<RBlock> &blocks, int nlocals) {
  const int n = int(blocks.size());
  const uint32_t all = (1u << nlocals) - 1;
  std::vector<std::vector<int>> preds(n + 1);
  auto edge = [&](int from, int to) {
    if (to >= 1 && to <= n) preds[to].push_back(from);
  };
  for (int i = 1; i <= n; i++) {
    const RBlock &b = blocks[i - 1];
    if (b.term == 0) edge(i, i + 1);
    if (b.term == 1) edge(i, b.target);
    if (b.term == 2) {
      edge(i, i + 1);
      edge(i, b.target);
    }
  }
  // Blocks that no path from the entry reaches constrain nothing.
  std::vector<bool> reached(n + 1, false);
  std::vector<int> work{1};
  reached[1] = true;
  while (!work.empty()) {
    const int i = work.back();
    work.pop_back();
    for (int j = 1; j <= n; j++)
      for (int p : preds[j])
        if (p == i && !reached[j]) {
          reached[j] = true;
          work.push_back(j);
        }
  }
  std::vector<uint32_t> in(n + 1, all), out(n + 1, all);
  in[1] = 0;
  auto walk = [&](int i, uint32_t s, std::set<std::pair<int, int>> *proofs) {
    int index = 0;
    for (const Stmt &st : blocks[i - 1].stmts) {
      switch (st.kind) {
        case DEREF:
          if (proofs && (s >> st.a & 1)) proofs->insert({i, index + 1});
          s |= 1u << st.a;
          break;
        case NULLIFY: s &= ~(1u << st.a); break;
        case FRESH: s |= 1u << st.a; break;
        case COPY:
          s = (s >> st.b & 1) ? s | 1u << st.a : s & ~(1u << st.a);
          break;
        case CALL: break;
      }
      index += 2;
    }
    if (blocks[i - 1].term == 2 && proofs && (s >> blocks[i - 1].local & 1))
      proofs->insert({i, index + 1});
    return s;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 1; i <= n; i++) {
      if (!reached[i]) continue;
      uint32_t s = i == 1 ? 0 : all;
      for (int p : preds[i]) s &= out[p];
      in[i] = s;
      const uint32_t o = walk(i, s, nullptr);
      if (o != out[i]) {
        out[i] = o;
        changed = true;
      }
    }
  }
  std::set<std::pair<int, int>> proofs;
  for (int i = 1; i <= n; i++) walk(i, in[i], &proofs);
  return proofs;
}

TEST(NullCheck, RandomProgramsAgainstANaiveSolver) {
  std::mt19937 rng(20240601);
  int marks = 0, folds = 0;
  for (int round = 0; round < 400; round++) {
    const int nlocals = 1 + int(rng() % 5);
    const std::vector<RBlock> blocks = random_program(rng, nlocals);
    const std::string text = program_text(blocks);
    SCOPED_TRACE(text);
    const auto proofs = naive_proofs(blocks, nlocals);
    BcGraph g(text, 1, uint16_t(nlocals), true);
    ASSERT_EQ(nullcheck(g), 0);
    for (uint32_t b = 1; b <= blocks.size(); b++) {
      const bbattr *bb = g.block(b);
      for (uint32_t i = 0; i < bb->n_cattr; i++) {
        const cattr *c = bb->cattr[i];
        const unsigned op = cattr_opcode(c);
        const bool marked = (c->word0 & TM_OBJECT_BASE_TESTED) != 0;
        // A fold turned the compare into a goto or a no-operation.
        const bool folded = i + 1 == bb->n_cattr && blocks[b - 1].term == 2 && op != OPC_ACMP1;
        if (marked) marks++;
        if (folded) folds++;
        if (marked || folded) {
          EXPECT_TRUE(proofs.count({int(b), int(i)})) << "B" << b << "#" << i;
        }
      }
    }
    EXPECT_EQ(check_pred_counts(g.mi), "");
  }
  // The programs exercise the pass: it marks and folds.
  EXPECT_GT(marks, 100);
  EXPECT_GT(folds, 10);
}

}  // namespace
