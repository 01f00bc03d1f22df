// Forward copy and constant propagation: golden dumps of the quadruples before and after one run
// (checked by hand, tests/dataflow/golden/copypropa_*.txt) for the shapes the pass is about, and
// the flags, switches and limits around them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/copypropa.h"
#include "host/options.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/quad_text.h"
#include "vmrecords.h"

namespace {

struct Pass {
  minfo *mi;
  dfinfo *df;
  int result = 0;
  explicit Pass(const std::string &text, uint32_t flags = DF_CONST_PROPAGATED | DF_XFER_KILLS_ALL) {
    jit_quadruple_initialize();
    mi = qt_build(text);
    df = ref_new_dfinfo(mi, 0x10000);
    mi->dfinfo = df;
    df->flags |= flags;
    // The method block's local count (the bytecode locals) and the first compiler variable, as
    // quadruple generation and the quadruple phase leave them.
    mi->mb->nlocals = mi->n_own_locals;
    mi->short_lvar_base = mi->n_own_locals;
    Initialize_lvar_characteristics(mi, df);
  }
  ~Pass() { qt_free(mi); }
  // The quadruple dump without its two header lines.
  std::string blocks() {
    const std::string s = quad_dump_text(mi);
    return s.substr(s.find('\n', s.find('\n') + 1) + 1);
  }
  std::string go(int mode = 1) {
    const std::string before = blocks();
    result = dataflow_Q_copypropa(mi, df, mode);
    return "before:\n" + before + "after:\n" + blocks();
  }
};

struct Case {
  const char *name;
  const char *text;
  uint32_t flags = DF_CONST_PROPAGATED | DF_XFER_KILLS_ALL;  // dfinfo flags of the run
  int mode = 1;
};

// The shapes, each a method; the golden file holds its quadruples before and after.
const Case kCases[] = {
    {"straight_chain",
     "method Test.m(I)I static\n"
     "B1: fall\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  IMOVE i:r1 i:#5\n  IMOVE i:r2 i:r0\n"
     "B2: fall\n  IOP2 sub=OPB_ADD i:r3 i:r2 i:r1\n  IMOVE i:r4 i:r3\n"
     "B3: return\n  IOP2 sub=OPB_MUL i:r5 i:r4 i:r1\n  IRETURN ret i:r5\n"},
    {"source_redefined",
     // x := y; y := 1: later uses of x keep x.
     "method Test.m(II)I static\n"
     "B1: return\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  ILOCALCOPY/5 i:r1 i:arg(1,1)\n"
     "  IMOVE i:r0 i:r1\n  IOP2 sub=OPB_ADD i:r2 i:r0 i:#1\n  IMOVE i:r1 i:#1\n"
     "  IOP2 sub=OPB_ADD i:r3 i:r0 i:r1\n  IRETURN ret i:r3\n"},
    {"self_copy_removed",
     "method Test.m(I)I static\n"
     "B1: return\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  IMOVE i:r1 i:r0\n  IMOVE i:r0 i:r1\n"
     "  IRETURN ret i:r0\n"},
    {"overwritten_move_removed",
     // x := a; x := b + c: the first move goes (no handler can read it).
     "method Test.m(III)I static\n"
     "B1: return\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  ILOCALCOPY/5 i:r1 i:arg(1,1)\n"
     "  ILOCALCOPY/5 i:r2 i:arg(2,2)\n  IMOVE i:r3 i:r0\n  IOP2 sub=OPB_DIV o3 i:r3 i:r1 i:r2\n"
     "  IRETURN ret i:r3\n"},
    {"overwritten_move_kept_for_a_handler",
     // The same inside a try range: the division may raise and the handler reads r3.
     "method Test.m(III)I static\n"
     "B1: fall\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  ILOCALCOPY/5 i:r1 i:arg(1,1)\n"
     "  ILOCALCOPY/5 i:r2 i:arg(2,2)\n"
     "B2: return\n  IMOVE i:r3 i:r0\n  IOP2 sub=OPB_DIV o3 i:r3 i:r1 i:r2\n  IRETURN ret i:r3\n"
     "B3: return\n  IRETURN ret i:r3\n"
     "eh B2 B3 -> B3\n"},
    {"copy_swap",
     // t := a + b; x := t with t a compiler variable and x a local: x := a + b; t := x.
     "method Test.m(II)I static\nregisters 6 own-locals 3\n"
     "B1: return\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  ILOCALCOPY/5 i:r1 i:arg(1,1)\n"
     "  IOP2 sub=OPB_ADD i:r4 i:r0 i:r1\n  IMOVE i:r2 i:r4\n  IOP2 sub=OPB_MUL i:r5 i:r2 i:r2\n"
     "  IRETURN ret i:r5\n"},
    {"both_arms_same_constant",
     // x := 5 in both arms of an if-else: the use after the join becomes 5.
     "method Test.m(I)I static\n"
     "B1: if B3\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  ICMP1 sub=2 - i:r0 ->B3\n"
     "B2: goto B4\n  IMOVE i:r1 i:#5\n  GOTO ->B4\n"
     "B3: fall\n  IMOVE i:r1 i:#5\n"
     "B4: return\n  IOP2 sub=OPB_ADD i:r2 i:r1 i:r0\n  IRETURN ret i:r2\n"},
    {"loop_redefines_the_source",
     // x := y before a loop that redefines y: uses of x in the loop keep x.
     "method Test.m(II)I static\n"
     "B1: fall\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  ILOCALCOPY/5 i:r1 i:arg(1,1)\n  IMOVE i:r2 i:r1\n"
     "B2: if B4\n  ICMP2 sub=7 - i:r0 i:r2 ->B4\n"
     "B3: goto B2\n  IOP2 sub=OPB_ADD i:r0 i:r0 i:r2\n  IOP2 sub=OPB_ADD i:r1 i:r1 i:#1\n  GOTO ->B2\n"
     "B4: return\n  IRETURN ret i:r0\n"},
    {"both_successors",
     // x := y before a two-way branch to blocks of one predecessor each: both read y.
     "method Test.m(II)I static\n"
     "B1: if B3\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  ILOCALCOPY/5 i:r1 i:arg(1,1)\n  IMOVE i:r2 i:r1\n"
     "  ICMP1 sub=2 - i:r0 ->B3\n"
     "B2: return\n  IOP2 sub=OPB_ADD i:r3 i:r2 i:#1\n  IRETURN ret i:r3\n"
     "B3: return\n  IOP2 sub=OPB_SUB i:r3 i:r2 i:#1\n  IRETURN ret i:r3\n"},
    {"handler_starts_empty",
     "method Test.m(I)I static\n"
     "B1: fall\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  IMOVE i:r1 i:#7\n"
     "B2: return\n  IOP2 sub=OPB_DIV o3 i:r2 i:r0 i:r1\n  IRETURN ret i:r2\n"
     "B3: return\n  IOP2 sub=OPB_ADD i:r2 i:r1 i:#1\n  IRETURN ret i:r2\n"
     "eh B2 B3 -> B3\n"},
    {"subroutine_call_forgets",
     "method Test.m(I)I static\n"
     "B1: jsr B3\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  IMOVE i:r1 i:#7\n  IMOVE i:r2 i:r0\n  JSR a:r3 ->B3\n"
     "B2: return\n  IOP2 sub=OPB_ADD i:r4 i:r1 i:r2\n  IRETURN ret i:r4\n"
     "B3: ret\n  OTHERS/2 sub=3\n"},
    {"array_length",
     "method Test.m()I static\n"
     "B1: return\n  NEWARRAY sub=10 o3 a:r0 i:#10\n  NULLCHECK - a:r0\n  ARRAYLENGTH i:r1 a:r0\n"
     "  NULLCHECK - a:r0\n  ARRAYLENGTH i:r2 a:r0\n  SIZECHECK o2 a:none i:r2 i:r1\n"
     "  IOP2 sub=OPB_ADD i:r3 i:r1 i:r2\n  IRETURN ret i:r3\n",
     DF_CONST_PROPAGATED | DF_XFER_KILLS_ALL | DF_ARRAY_LENGTHS},
    {"long_remainder_of_an_i2l",
     "method Test.m(IJ)J static\n"
     "B1: return\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  LLOCALCOPY/5 l:r1 l:arg(1,1)\n  I2L sub=49 l:r3 i:r0\n"
     "  LOP2 sub=OPB_REM o3 l:r5 l:r3 l:r1\n  LOP2 sub=OPB_ADD l:r7 l:r3 l:r1\n  LRETURN ret l:r7\n"},
    {"constant_division_cannot_raise",
     "method Test.m(I)I static\n"
     "B1: return\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  IMOVE i:r1 i:#3\n  IOP2 sub=OPB_DIV o3 i:r2 i:r0 i:r1\n"
     "  IMOVE i:r3 i:#0\n  IOP2 sub=OPB_REM o3 i:r4 i:r0 i:r3\n  IOP2 sub=OPB_ADD i:r5 i:r2 i:r4\n"
     "  IRETURN ret i:r5\n"},
    {"folded_branch",
     // A branch on a constant becomes a goto; the dead arm's block loses its predecessor.
     "method Test.m(I)I static\n"
     "B1: if B3\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  IMOVE i:r1 i:#4\n  ICMP2 sub=4 - i:r1 i:#9 ->B3\n"
     "B2: return\n  IRETURN ret i:r0\n"
     "B3: return\n  IOP2 sub=OPB_ADD i:r2 i:r1 i:r0\n  IRETURN ret i:r2\n"},
    {"self_compare",
     // if (x == x) after propagation: always taken.
     "method Test.m(II)I static\n"
     "B1: fall\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  ILOCALCOPY/5 i:r1 i:arg(1,1)\n  IMOVE i:r2 i:r0\n"
     "B2: if B4\n  IMOVE i:r3 i:r0\n  ICMP2 sub=5 - i:r2 i:r3 ->B4\n"
     "B3: return\n  IRETURN ret i:r1\n"
     "B4: return\n  IRETURN ret i:r0\n"
     "B5: goto B2\n  GOTO ->B2\n"},
    {"long_compare_fusion",
     // r7 := 1 reaches the returns through the items: the global phase runs.
     "method Test.m(JJ)I static\n"
     "B1: fall\n  LLOCALCOPY/5 l:r0 l:arg(0,0)\n  LLOCALCOPY/5 l:r2 l:arg(1,1)\n  IMOVE i:r7 i:#1\n"
     "B2: if B4\n  LCMP2 i:r4 l:r0 l:r2\n  ICMP1 sub=4 - i:r4 ->B4\n"
     "B3: return\n  IRETURN ret i:r7\n"
     "B4: return\n  IRETURN ret i:#2\n"
     "B5: goto B2\n  GOTO ->B2\n"},
    {"long_compare_fusion_refused",
     // The test follows the compare, but its result is also returned: no fusion.
     "method Test.m(JJ)I static\n"
     "B1: fall\n  LLOCALCOPY/5 l:r0 l:arg(0,0)\n  LLOCALCOPY/5 l:r2 l:arg(1,1)\n  IMOVE i:r7 i:#1\n"
     "B2: if B4\n  LCMP2 i:r4 l:r0 l:r2\n  ICMP1 sub=7 - i:r4 ->B4\n"
     "B3: return\n  IRETURN ret i:r7\n"
     "B4: return\n  IRETURN ret i:r4\n"
     "B5: goto B2\n  GOTO ->B2\n"},
    {"long_compare_fusion_of_ints",
     // Both operands found to be ints (copies through I2L): one int compare.
     "method Test.m(II)I static\n"
     "B1: fall\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  ILOCALCOPY/5 i:r1 i:arg(1,1)\n"
     "  I2L sub=49 l:r2 i:r0\n  I2L sub=49 l:r4 i:r1\n"
     "B2: if B4\n  LCMP2 i:r6 l:r2 l:r4\n  ICMP1 sub=4 - i:r6 ->B4\n"
     "B3: return\n  IRETURN ret i:#1\n"
     "B4: return\n  IRETURN ret i:#2\n"
     "B5: goto B2\n  GOTO ->B2\n"},
    {"long_compare_result_read_elsewhere",
     // lcmp; istore 4; iload 4; ifge L; ... L: iload 4; ireturn: the result is still read.
     "method Test.m(JJ)I static\n"
     "B1: fall\n  LLOCALCOPY/5 l:r0 l:arg(0,0)\n  LLOCALCOPY/5 l:r2 l:arg(1,1)\n"
     "B2: if B4\n  LCMP2 i:r5 l:r0 l:r2\n  IMOVE i:r4 i:r5\n  IMOVE i:r6 i:r4\n  ICMP1 sub=7 - i:r6 ->B4\n"
     "B3: return\n  IRETURN ret i:#9\n"
     "B4: return\n  IMOVE i:r6 i:r4\n  IRETURN ret i:r6\n"
     "B5: goto B2\n  GOTO ->B2\n"},
    {"widened_int",
     // An int copied through I2L feeds long operations directly; a float through F2D a double one.
     "method Test.m(IF)D static\n"
     "B1: return\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  FLOCALCOPY/5 f:r1 f:arg(0,1)\n"
     "  I2L sub=49 l:r2 i:r0\n  LOP2 sub=OPB_ADD l:r4 l:r2 l:r2\n  LOP15 sub=OPB_SHL l:r6 l:r2 i:#3\n"
     "  F2D sub=51 d:r8 f:r1\n  DOP2 sub=OPB_MUL d:r10 d:r8 d:pool(0x4008000000000000)\n  DRETURN ret d:r10\n"},
    {"constants_through_conversions",
     "method Test.m()J static\n"
     "B1: return\n  IMOVE i:r0 i:#100\n  I2L sub=49 l:r1 i:r0\n  LOP2 sub=OPB_MUL l:r3 l:r1 l:r1\n"
     "  LRETURN ret l:r3\n"},
    {"reversed_copies_mode_0",
     // x := y on one arm, y := x on the other: after the join x and y are equal, a fact the later
     // runs (mode 0) find.
     "method Test.m(II)I static\nregisters 4 own-locals 2\n"
     "B1: if B3\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  ILOCALCOPY/5 i:r1 i:arg(1,1)\n  ICMP1 sub=2 - i:r0 ->B3\n"
     "B2: goto B4\n  IMOVE i:r0 i:r1\n  GOTO ->B4\n"
     "B3: fall\n  IMOVE i:r1 i:r0\n"
     "B4: return\n  IOP2 sub=OPB_SUB i:r2 i:r0 i:r1\n  IRETURN ret i:r2\n",
     DF_CONST_PROPAGATED | DF_XFER_KILLS_ALL, 0},
    {"reversed_copies_mode_1",
     "method Test.m(II)I static\nregisters 4 own-locals 2\n"
     "B1: if B3\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  ILOCALCOPY/5 i:r1 i:arg(1,1)\n  ICMP1 sub=2 - i:r0 ->B3\n"
     "B2: goto B4\n  IMOVE i:r0 i:r1\n  GOTO ->B4\n"
     "B3: fall\n  IMOVE i:r1 i:r0\n"
     "B4: return\n  IOP2 sub=OPB_SUB i:r2 i:r0 i:r1\n  IRETURN ret i:r2\n",
     DF_CONST_PROPAGATED | DF_XFER_KILLS_ALL, 1},
    {"transfer_point_target",
     // The interpreter enters the loop at B2 in the middle: while a transfer-point target loses
     // every variable, nothing is known there.
     "method Test.m(I)I static\nregisters 7 own-locals 3\n"
     "B1: fall\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  IMOVE i:r1 i:r0\n  IOP2 sub=OPB_ADD i:r5 i:r0 i:#1\n"
     "  IMOVE i:r6 i:#0\n  IMOVE i:r2 i:r5\n"
     "B2: if B2\n  IOP2 sub=OPB_ADD i:r3 i:r1 i:r2\n  ICMP1 sub=4 - i:r3 ->B2\n"
     "B3: return\n  IRETURN ret i:r3\n"
     "xfer B2\n"},
    {"transfer_point_target_keeps_locals",
     // Otherwise it loses the compiler variables: x (r1) stays a copy of y (r0), both bytecode
     // locals, while z (r2) is no copy of the compiler variable t (r5) there.
     "method Test.m(I)I static\nregisters 7 own-locals 3\n"
     "B1: fall\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  IMOVE i:r1 i:r0\n  IOP2 sub=OPB_ADD i:r5 i:r0 i:#1\n"
     "  IMOVE i:r6 i:#0\n  IMOVE i:r2 i:r5\n"
     "B2: if B2\n  IOP2 sub=OPB_ADD i:r3 i:r1 i:r2\n  ICMP1 sub=4 - i:r3 ->B2\n"
     "B3: return\n  IRETURN ret i:r3\n"
     "xfer B2\n", DF_CONST_PROPAGATED},
};

TEST(Copypropa, Goldens) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Pass r(c.text, c.flags);
    const std::string text = r.go(c.mode);
    EXPECT_EQ(r.result, 0);
    EXPECT_FALSE(r.df->flags & (DF_IN_PROGRESS | DF_WANT_COPYPROPA));
    EXPECT_EQ(check_pred_counts(r.mi), "");
    EXPECT_GOLDEN(std::string("copypropa_") + c.name, text);
  }
}

// Options for one test: switched on from an option text, off again at the end.
struct Options {
  std::vector<std::string> names;
  explicit Options(const std::string &text, std::vector<std::string> n) : names(std::move(n)) {
    bg_test_environment();  // the option store takes its records from the memory manager
    std::string t = text;
    setCompileOptions(t.data());
  }
  ~Options() {
    for (OptionRecord *bucket : hashTbl)
      for (OptionRecord *r = bucket; r; r = r->next)
        for (const std::string &n : names)
          if (n == r->name) r->active = 0;
  }
};

// Two arms that both make r1 a copy of r0 and a join that reads r1; the first arm also makes
// `fillers` constants, each an item of its own.
std::string arms_with_fillers(int fillers) {
  std::string s = "method Test.m(II)I static\nregisters " + std::to_string(fillers + 4) + " own-locals 2\n";
  s += "B1: if B3\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  ICMP1 sub=2 - i:r0 ->B3\n";
  s += "B2: goto B4\n  IMOVE i:r1 i:r0\n";
  for (int k = 0; k < fillers; k++) s += "  IMOVE i:r" + std::to_string(k + 3) + " i:#" + std::to_string(k + 1) + "\n";
  s += "  GOTO ->B4\nB3: fall\n  IMOVE i:r1 i:r0\nB4: return\n  IOP2 sub=OPB_ADD i:r2 i:r1 i:#1\n  IRETURN ret i:r2\n";
  return s;
}

TEST(Copypropa, SixtyFourItemsAgainstSixtyFive) {
  // 62 constants and the two equal copies are 64 items: one-word sets, where equal items form a
  // group, and the copy is available after the join; with 63 constants (65 items) the multiword
  // sets keep each item in its own block, and it is not.
  for (int fillers : {62, 63}) {
    SCOPED_TRACE(fillers);
    Pass r(arms_with_fillers(fillers));
    r.go();
    const std::string join = quad_dump_attr(r.mi, r.mi->bbattr[4]->cattr[0]);
    EXPECT_EQ(join, fillers == 62 ? "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r2 i:r0 i:#1"
                                  : "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r2 i:r1 i:#1");
  }
}

TEST(Copypropa, TheLocalWalkAloneServesAChainOfBlocks) {
  // Every block the only successor of the one before: nothing is left for the global phase.
  Pass r(kCases[0].text);
  CopypropaInfoT run{};
  run.df = r.df;
  run.extra = 4;
  run.nvars = r.mi->nlocals + run.extra;
  run.swap_enabled = 1;
  run.mode = 1;
  run.values = static_cast<CopyValueT *>(calloc(run.nvars, sizeof(CopyValueT)));
  run.deps = static_cast<CopyDestNode **>(calloc(run.nvars, sizeof(CopyDestNode *)));
  run.len_owner = static_cast<uint32_t *>(calloc(run.extra, sizeof(uint32_t)));
  ASSERT_TRUE(CreateDFSforDFQuadruple(r.mi, r.df, &run.ndfs, &run.dfs));
  EXPECT_EQ(Copypropa_Init_Dataflow(r.mi, &run), 0);
  EXPECT_EQ(run.blocksets, nullptr);
  EXPECT_GT(run.nitems, 0);
  EXPECT_TRUE(run.rewritten);
  free(run.values);
  free(run.deps);
  free(run.len_owner);
}

TEST(Copypropa, FlagsItLeaves) {
  // Chains stale and dead stores wanted after a rewrite; neither when nothing changed; more than
  // one field access and the null checks are noted.
  {
    Pass r(kCases[0].text);
    r.mi->flags &= ~MI_UD_STALE;
    r.go();
    EXPECT_TRUE(r.mi->flags & MI_UD_STALE);
    EXPECT_TRUE(r.df->flags & DF_WANT_DEADSTORE);
    EXPECT_FALSE(r.df->flags & (DF_HAS_NULLCHECK | DF_MULTI_FIELD | DF_ORDER_REBUILT));
  }
  {
    Pass r("method Test.m(I)I static\nB1: return\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  IRETURN ret i:r0\n");
    r.mi->flags &= ~MI_UD_STALE;
    r.df->flags |= DF_WANT_COPYPROPA;
    r.go();
    EXPECT_FALSE(r.mi->flags & MI_UD_STALE);
    EXPECT_FALSE(r.df->flags & (DF_WANT_DEADSTORE | DF_WANT_COPYPROPA | DF_IN_PROGRESS));
  }
  {
    Pass r("method Test.m(Ljava/lang/Object;)I static\nB1: return\n  ALOCALCOPY/5 a:r0 a:arg(0,0)\n"
           "  NULLCHECK - a:r0\n  IGETFIELD i:r1 a:r0\n  IGETFIELD i:r2 a:r0\n"
           "  IOP2 sub=OPB_ADD i:r3 i:r1 i:r2\n  IRETURN ret i:r3\n");
    r.go();
    EXPECT_TRUE(r.df->flags & DF_HAS_NULLCHECK);
    EXPECT_TRUE(r.df->flags & DF_MULTI_FIELD);
  }
  {
    Pass r(kCases[14].text);  // folded_branch
    ASSERT_STREQ(kCases[14].name, "folded_branch");
    r.go();
    EXPECT_TRUE(r.df->flags & DF_ORDER_REBUILT);
    EXPECT_FALSE(r.df->flags & DF_GRAPH_CHANGED);
    EXPECT_TRUE(r.mi->bbattr[2]->flags & BB_DELETED);  // the order was rebuilt without the dead arm
  }
}

TEST(Copypropa, OffSwitchAndEmptyMethods) {
  {
    Options o("NQCOPYPROPA", {"NQCOPYPROPA"});
    Pass r(kCases[0].text);
    r.df->flags |= DF_WANT_COPYPROPA;
    const std::string before = r.blocks();
    EXPECT_EQ(dataflow_Q_copypropa(r.mi, r.df, 1), 0);
    EXPECT_EQ(r.blocks(), before);
    EXPECT_FALSE(r.df->flags & DF_WANT_COPYPROPA);
    EXPECT_EQ(dataflow_Q_bwd_copypropa(r.mi, r.df), 0);
    EXPECT_EQ(r.blocks(), before);
  }
  {
    Pass r("method Test.m()V static\nregisters 0\nB1: return\n  OTHERS/1\n");
    ASSERT_EQ(r.mi->nlocals, 0);
    EXPECT_EQ(dataflow_Q_copypropa(r.mi, r.df, 1), 0);
    EXPECT_EQ(dataflow_Q_bwd_copypropa(r.mi, r.df), 0);
  }
}

TEST(Copypropa, ExcludedBlocks) {
  // Block 2 excluded from the local walk: nothing in it is rewritten, its redefinition of r1
  // still kills, and what it defines does not reach the chained B3.
  const char *text =
      "method Test.m(I)I static\n"
      "B1: fall\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  IMOVE i:r1 i:#5\n  IMOVE i:r2 i:r0\n"
      "B2: fall\n  IOP2 sub=OPB_ADD i:r3 i:r2 i:r1\n  IMOVE i:r1 i:r0\n"
      "B3: return\n  IOP2 sub=OPB_MUL i:r4 i:r1 i:r2\n  IOP2 sub=OPB_ADD i:r5 i:r4 i:r3\n  IRETURN ret i:r5\n";
  {
    Options o("NQCOPYPROPA_FROM_BB(2):NQCOPYPROPA_TO_BB(2)", {"NQCOPYPROPA_FROM_BB", "NQCOPYPROPA_TO_BB"});
    Pass r(text);
    EXPECT_GOLDEN("copypropa_excluded_block", r.go());
  }
  // The final walk's exclusion: a block reached through the items keeps its quadruples.
  {
    Options o("NQCOPYFINAL_FROM_BB(3):NQCOPYFINAL_TO_BB(3)", {"NQCOPYFINAL_FROM_BB", "NQCOPYFINAL_TO_BB"});
    Pass r(kCases[8].text);  // both_successors: B3 is rewritten by the final walk
    ASSERT_STREQ(kCases[8].name, "both_successors");
    EXPECT_GOLDEN("copypropa_excluded_final_block", r.go());
  }
}

}  // namespace
