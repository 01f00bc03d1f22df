// Folding that changes the block graph: compare-and-branch quadruples decided by constants become
// gotos or go, switches on constants become gotos, each with its dead edge removed, the lost
// successor's predecessor count lowered and the rare-path marks updated; and the smaller services
// that rewrite one block: the division-with-remainder split and conditional moves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow/const_fold.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/quad_text.h"

namespace {

// Each row builds its own graph here, because a fold changes the graph in place and a second row
// would start from the changed one. The destructor frees mi, so a Method stays a local of its row
// and must not be copied.
struct Method {
  minfo *mi;
  dfinfo *df;
  explicit Method(const std::string &text) {
    jit_quadruple_initialize();
    mi = qt_build(text);
    df = ref_new_dfinfo(mi, 0x10000);
    // CalculateConst is handed the dfinfo as an argument, but ResolveCompareConst and
    // ResolveCompareConstAddr are given only mi, so the dfinfo is attached there as well.
    mi->dfinfo = df;
  }
  ~Method() { qt_free(mi); }
  bbattr *bb(uint32_t id) { return mi->bbattr[id]; }
  // Needs a block with at least one quadruple: with n_cattr at 0 the index n_cattr - 1 would lie
  // outside the array. A quadruple that is only flagged as removed still counts.
  cattr *last(uint32_t id) { return bb(id)->cattr[bb(id)->n_cattr - 1]; }
  // Gives the successor ids in stored order with one blank between them, so the comparisons check
  // order and duplicates too. For the compare block of two_way the fall-through comes first and
  // the target second, "2 3".
  std::string succ(uint32_t id) {
    std::string s;
    for (uint32_t k = 0; k < bb(id)->n_succ; k++) s += (k ? " " : "") + std::to_string(bb(id)->succ[k]);
    return s;
  }
};

// The graph of the rows: B1 ends in the compare (target B3, fall-through B2); B2 and B3 each also
// reachable from B4, so that both keep a predecessor whatever is decided.
std::string two_way(const std::string &compare) {
  // The target " ->B3" is appended here so that the quadruple's own target always agrees with the
  // edge made by "if B3"; a row therefore gives its compare without a target.
  return "B1: if B3\n  " + compare + " ->B3\nB2: goto B5\nB3: goto B5\nB4: if B3\nB5: return\n";
}

struct Decision {
  const char *what;
  std::string compare;
  int taken;  // 1 always taken, 0 never, -1 undecided
  // The values handed to the resolver in place of the registers r1 and r2. When one_operand is
  // set, b is not used and a null pointer is passed instead.
  int32_t a, b;
  bool one_operand;
};

TEST(CompareFold, ResolveCompareConstDecidesAsTheCodeWould) {
  // As the rows show, conditions 2 to 7 are eq, ne, lt, le, gt, ge in turn, and 9 and 12 are the
  // unsigned lt and ge. The signedness matters for -1 against 7: unsigned, -1 is 4294967295, so
  // ltu is false and geu true. The rows for 0, 1 and 8 use equal operands and must still be left
  // alone.
  const Decision rows[] = {
      {"icmp1 0 eq", "ICMP1 sub=2 - i:r1", 1, 0, 0, true},
      {"icmp1 0 ne", "ICMP1 sub=3 - i:r1", 0, 0, 0, true},
      {"5 lt 7", "ICMP2 sub=4 - i:r1 i:r2", 1, 5, 7, false},
      {"5 ltu 7", "ICMP2 sub=9 - i:r1 i:r2", 1, 5, 7, false},
      {"-1 ltu 7: 0xffffffff is the larger", "ICMP2 sub=9 - i:r1 i:r2", 0, -1, 7, false},
      {"-1 geu 7", "ICMP2 sub=12 - i:r1 i:r2", 1, -1, 7, false},
      {"7 le 7", "ICMP2 sub=5 - i:r1 i:r2", 1, 7, 7, false},
      {"7 gt 7", "ICMP2 sub=6 - i:r1 i:r2", 0, 7, 7, false},
      {"-3 ge -4", "ICMP2 sub=7 - i:r1 i:r2", 1, -3, -4, false},
      {"condition 0 is never decided", "ICMP2 sub=0 - i:r1 i:r2", -1, 1, 1, false},
      {"condition 1 is never decided", "ICMP2 sub=1 - i:r1 i:r2", -1, 1, 1, false},
      {"condition 8 is never decided", "ICMP2 sub=8 - i:r1 i:r2", -1, 1, 1, false},
      {"acmp1 null ne", "ACMP1 sub=3 - a:r1", 0, 0, 0, true},
  };
  for (const Decision &d : rows) {
    SCOPED_TRACE(d.what);
    Method m(two_way(d.compare));
    // The counts are taken before the call, since the decision lowers one of them and the checks
    // below compare against the old values.
    const uint32_t p2 = m.bb(2)->n_pred, p3 = m.bb(3)->n_pred;
    const int r = ResolveCompareConst(m.mi, m.bb(1), &m.bb(1)->cattr[0], &d.a, d.one_operand ? nullptr : &d.b);
    // An undecided compare returns 0 and keeps both edges; a caller can go on treating the block
    // as a two-way branch.
    if (d.taken < 0) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(cattr_opcode(m.last(1)), cattr_opcode(m.bb(1)->cattr[0]));
      EXPECT_EQ(m.succ(1), "2 3");
      continue;
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(m.bb(1)->n_succ, 1u);
    // Taken: the compare itself is rewritten as the goto. Comparing the whole dump also checks
    // that sub went back to 0, that no operand is left over and that the target is still B3. Only
    // the fall-through B2 loses a predecessor.
    if (d.taken) {
      EXPECT_EQ(quad_dump_attr(m.mi, m.last(1)), "pc=-1 GOTO/0 sub=0,0 n0 of cf=8  - - - ->B3");
      EXPECT_EQ(m.succ(1), "3");
      EXPECT_EQ(m.bb(2)->n_pred, p2 - 1);
      EXPECT_EQ(m.bb(3)->n_pred, p3);
    } else {
      // Not taken: control simply falls into B2, so no jump is needed. The compare stays in the
      // block's array and only gets the OF_REMOVED flag, which is why last() still finds it.
      EXPECT_TRUE(m.last(1)->oflags & OF_REMOVED);
      EXPECT_EQ(m.succ(1), "2");
      EXPECT_EQ(m.bb(3)->n_pred, p3 - 1);
      EXPECT_EQ(m.bb(2)->n_pred, p2);
    }
    // The checks above look at B2 and B3 only; this one goes over the predecessor counts of the
    // graph, and an empty string means that it has nothing to report.
    EXPECT_EQ(check_pred_counts(m.mi), "");
  }
}

// An operand is given as a kind and a value, and the kind says how the value is read: for CK_INT
// it is the number itself, for CK_REG a register number, for CK_PTR5 and CK_PTR6 the address of a
// cell that holds the constant.
struct AddrDecision {
  const char *what;
  std::string compare;
  int taken;
  int k1;
  uint64_t v1;
  int k2;
  uint64_t v2;
};

// Returns the address of the new element, which stays valid only while the vector does not
// reallocate. The caller must reserve enough room before the first call.
uint64_t cell(std::vector<uint64_t> &store, uint64_t bits) {
  store.push_back(bits);
  return reinterpret_cast<uint64_t>(&store.back());
}
// The shift puts the float into the upper half of the 64-bit cell, which is the first word in
// memory on a big-endian machine: 0x3f800000 is stored as 0x3f80000000000000, and a four-byte read
// at the cell's address gives 1.0.
uint64_t fcell(std::vector<uint64_t> &store, uint32_t bits) {
  store.push_back(uint64_t(bits) << 32);  // the float is the first word of the cell
  return reinterpret_cast<uint64_t>(&store.back());
}

TEST(CompareFold, ResolveCompareConstAddrDecidesFloatDoubleAndLong) {
  std::vector<uint64_t> s;
  // Ten cells are pushed below. Without the reserve, growth would move the earlier cells and leave
  // the addresses in the rows dangling. Raise the number before adding more than 32.
  s.reserve(32);
  const uint64_t f1 = fcell(s, 0x3f800000), f2 = fcell(s, 0x40000000), fnan = fcell(s, 0x7fc00000),
                 finf = fcell(s, 0x7f800000), fneg0 = fcell(s, 0x80000000);
  // dsub has only the lowest bit set, the smallest positive subnormal. l40 has a low word of 0, so
  // a comparison that looked at 32 bits only would find 2^40 gt 1 to be false.
  const uint64_t d1 = cell(s, 0x3ff0000000000000), d2 = cell(s, 0x4000000000000000),
                 dnan = cell(s, 0x7ff8000000000000), dsub = cell(s, 1), l40 = cell(s, uint64_t(1) << 40);
  // The refusals depend on the operands as well as on the condition: NaN, infinity, -0.0 and a
  // subnormal are left to run time, even where the answer is plain, as for infinity gt 1.0. The
  // double operands under a float compare are one and the same cell, so the refusal there cannot
  // come from the value. An integer may stand for a float operand, 2 being equal to 2.0, and for a
  // long -1 ltu means 2^64 - 1.
  const AddrDecision rows[] = {
      {"float 1.0 ne 2.0", "FCMP2_JMP sub=3 - f:r1 f:r2", 1, CK_PTR5, f1, CK_PTR6, f2},
      {"float 1.0 gt 2.0", "FCMP2_JMP sub=6 - f:r1 f:r2", 0, CK_PTR5, f1, CK_PTR5, f2},
      {"float 2 (an int) eq 2.0", "FCMP2_JMP sub=2 - f:r1 f:r2", 1, CK_INT, 2, CK_PTR5, f2},
      {"float NaN is never decided", "FCMP2_JMP sub=3 - f:r1 f:r2", -1, CK_PTR5, fnan, CK_PTR5, f1},
      {"float infinity is never decided", "FCMP2_JMP sub=6 - f:r1 f:r2", -1, CK_PTR5, finf, CK_PTR5, f1},
      {"float -0.0 is never decided", "FCMP2_JMP sub=2 - f:r1 f:r2", -1, CK_PTR5, fneg0, CK_INT, 0},
      {"float unsigned condition is never decided", "FCMP2_JMP sub=9 - f:r1 f:r2", -1, CK_PTR5, f1, CK_PTR5, f2},
      {"a register operand is never decided", "FCMP2_JMP sub=2 - f:r1 f:r2", -1, CK_REG, 1, CK_PTR5, f2},
      {"float compare of double operands refused", "FCMP2_JMP sub=2 - d:r1 d:r2", -1, CK_PTR5, d1, CK_PTR5, d1},
      {"double 1.0 le 2.0", "DCMP2_JMP sub=5 - d:r1 d:r2", 1, CK_PTR5, d1, CK_PTR5, d2},
      {"double 1.0 ne 2.0 (decided like the float form)", "DCMP2_JMP sub=3 - d:r1 d:r2", 1, CK_PTR5, d1, CK_PTR5, d2},
      {"double 1.0 eq 2.0", "DCMP2_JMP sub=2 - d:r1 d:r2", 0, CK_PTR5, d1, CK_PTR5, d2},
      {"double NaN is never decided", "DCMP2_JMP sub=5 - d:r1 d:r2", -1, CK_PTR5, dnan, CK_PTR5, d2},
      {"double subnormal is never decided", "DCMP2_JMP sub=4 - d:r1 d:r2", -1, CK_PTR5, dsub, CK_PTR5, d2},
      {"long 2^40 gt 1", "LCMP2_JMP sub=6 - l:r1 l:r2", 1, CK_PTR5, l40, CK_INT, 1},
      {"long 2^40 ltu -1", "LCMP2_JMP sub=9 - l:r1 l:r2", 1, CK_PTR6, l40, CK_INT, uint64_t(-1)},
      {"long -1 lt 2^40", "LCMP2_JMP sub=4 - l:r1 l:r2", 1, CK_INT, uint64_t(-1), CK_PTR5, l40},
  };
  for (const AddrDecision &d : rows) {
    SCOPED_TRACE(d.what);
    Method m(two_way(d.compare));
    // The quadruples in the rows name registers only, so each constant reaches the resolver
    // through the kind and value arguments and not through the quadruple.
    const int r = ResolveCompareConstAddr(m.mi, m.bb(1), &m.bb(1)->cattr[0], d.k1, d.v1, d.k2, d.v2);
    EXPECT_EQ(r, d.taken >= 0 ? 1 : 0);
    if (d.taken < 0) EXPECT_EQ(m.succ(1), "2 3");
    else EXPECT_EQ(m.succ(1), d.taken ? "3" : "2");
    EXPECT_EQ(check_pred_counts(m.mi), "");
  }
}

// Target and fall-through are the same block here, which is then listed twice and counted twice as
// a successor. With the value 0, condition 2 is taken and condition 3 is not; either way exactly
// one of the two entries must go, and B2 must not lose both.
TEST(CompareFold, EqualSuccessorsKeepTheOneBlock) {
  for (int cond : {2, 3}) {
    Method m("B1: if B2\n  ICMP1 sub=" + std::to_string(cond) + " - i:r1 ->B2\nB2: return\n");
    // Checks the starting point: unless the edge is really there twice, the final count of 1 would
    // prove nothing.
    ASSERT_EQ(m.succ(1), "2 2");
    ASSERT_EQ(m.bb(2)->n_pred, 2u);
    const int32_t zero = 0;
    EXPECT_EQ(ResolveCompareConst(m.mi, m.bb(1), &m.bb(1)->cattr[0], &zero, nullptr), 1);
    EXPECT_EQ(m.succ(1), "2");
    EXPECT_EQ(m.bb(2)->n_pred, 1u);
  }
}

TEST(CompareFold, RarePathMarks) {
  // A block that is not rare makes the surviving successor, and the rare blocks reached from it,
  // no longer rare; a rare block leaves the marks alone. Branch marks go with the edge.
  for (bool rare_block : {false, true}) {
    SCOPED_TRACE(rare_block);
    // The value 0 makes the compare taken, so B3 survives. B4 is not a successor of B1, so its
    // mark can be cleared only if the update carries on past B3.
    Method m(std::string("B1: if B3 taken") + (rare_block ? " rare" : "") +
             "\n  ICMP1 sub=2 - i:r1 ->B3\nB2: goto B5\nB3: rare\nB4: rare\nB5: return\n");
    const int32_t zero = 0;
    ASSERT_EQ(ResolveCompareConst(m.mi, m.bb(1), &m.bb(1)->cattr[0], &zero, nullptr), 1);
    EXPECT_EQ(m.succ(1), "3");
    // The mark says which way a two-way branch tends to go, and the block now has one way only. It
    // has to go for a rare block too.
    EXPECT_FALSE(m.bb(1)->flags & BB_TAKEN);
    EXPECT_EQ((m.bb(3)->flags2 & BB2_RARE) != 0, rare_block);
    EXPECT_EQ((m.bb(4)->flags2 & BB2_RARE) != 0, rare_block);
  }
}

// ---- Switches ----

struct SwitchRow {
  const char *what;
  // Chooses between the two switch forms and with it the meaning of the target and second fields
  // set in the test.
  bool lookup;
  int32_t selector;
  std::string succ;  // the only successor left
};

TEST(CompareFold, SwitchOnAConstantBecomesAGoto) {
  // Table switch 10..12 (cases B3 B4 B5, default B2), lookup switch keys 10, 20, 30 (cases B3 B4
  // B5, default B2); B6 reaches every case so that each keeps a predecessor.
  static const uint8_t pairs[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0,
                                  0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 30, 0, 0, 0, 0};
  // Successor position 0 is the default and case i sits at position i + 1. For the table form i is
  // the selector minus low: 12 - 10 = 2 leads to position 3, which is B5, while 9 and 13 fall
  // outside 10..12 and take B2. For the lookup form i is the index of the matching key: 20 is the
  // second key, so position 2, B4.
  const SwitchRow rows[] = {
      {"table: low", false, 10, "3"},        {"table: high", false, 12, "5"},
      {"table: low - 1 takes the default", false, 9, "2"},
      {"table: above high takes the default", false, 13, "2"},
      {"lookup: a key", true, 20, "4"},      {"lookup: the last key", true, 30, "5"},
      {"lookup: between keys", true, 25, "2"}, {"lookup: below the first key", true, 5, "2"},
      {"lookup: above the last key", true, 31, "2"},
  };
  for (const SwitchRow &r : rows) {
    SCOPED_TRACE(r.what);
    Method m("B1: switch B2 B3 B4 B5\n  SWITCH sub=" + std::string(r.lookup ? "1" : "0") +
             " - i:r1\nB2: goto B7\nB3: goto B7\nB4: goto B7\nB5: goto B7\nB6: switch B2 B3 B4 B5\nB7: return\n");
    // The pointer is kept across the fold, so the dump below shows that this same quadruple object
    // was turned into the goto.
    cattr *q = m.bb(1)->cattr[0];
    // The text gives only the form of the switch, so its bounds or keys are filled in by hand. A
    // lookup switch holds the number of keys in target and the address of the pairs in second; a
    // table switch holds low and high there.
    if (r.lookup) {
      q->target = 3;
      q->second = reinterpret_cast<uint64_t>(pairs);
    } else {
      q->target = 10;
      q->second = 12;
    }
    std::vector<uint32_t> preds;
    for (uint32_t b = 2; b <= 5; b++) preds.push_back(m.bb(b)->n_pred);
    uint32_t shift = 0;
    // The selector is sign-extended to 64 bits. The result 0 fits a quadruple replaced in place,
    // with none added to the block.
    EXPECT_EQ(CalculateConst(m.mi, m.df, m.bb(1), &m.bb(1)->cattr[0], CK_INT, (uint64_t)(int64_t)r.selector,
                             CK_NONE, 0, &shift),
              0);
    EXPECT_EQ(m.succ(1), r.succ);
    EXPECT_EQ(quad_dump_attr(m.mi, q), "pc=-1 GOTO/0 sub=0,0 n0 of cf=8  - - - ->B" + r.succ);
    // Code that keeps facts derived from the graph can learn from this flag that edges have gone.
    EXPECT_TRUE(m.df->flags & DF_GRAPH_CHANGED);
    for (uint32_t b = 2; b <= 5; b++)
      EXPECT_EQ(m.bb(b)->n_pred, preds[b - 2] - (std::to_string(b) == r.succ ? 0 : 1)) << "B" << b;
    EXPECT_EQ(check_pred_counts(m.mi), "");
  }
}

// Positions 0 to 3 are B2 B3 B3 B2. Selector 1 with low 0 picks position 2, the second B3, so B3
// loses one of its two entries and keeps the other. Both entries of B2 go, which leaves it at 0
// predecessors. Lowering the count once per block instead of once per position would leave B2 at
// 1.
TEST(CompareFold, ABlockNamedAtSeveralPositionsLosesOnePredecessorPerPosition) {
  Method m("B1: switch B2 B3 B3 B2\n  SWITCH sub=0 - i:r1\nB2: goto B4\nB3: goto B4\nB4: return\n");
  cattr *q = m.bb(1)->cattr[0];
  q->target = 0;
  q->second = 2;
  const uint32_t p3 = m.bb(3)->n_pred;
  uint32_t shift = 0;
  CalculateConst(m.mi, m.df, m.bb(1), &m.bb(1)->cattr[0], CK_INT, 1, CK_NONE, 0, &shift);
  EXPECT_EQ(m.succ(1), "3");
  EXPECT_EQ(m.bb(3)->n_pred, p3 - 1);
  EXPECT_EQ(m.bb(2)->n_pred, 0u);
}

// ---- One block ----

TEST(CompareFold, DivisionWithRemainderSplitsIntoTwoMoves) {
  {
    // The destination r4 stands for two registers: the remainder goes to r4 and the quotient to
    // r5, so 7 / 2 gives 3 in r5 and 1 in r4. One quadruple becomes two, the call returns 1, and
    // the block grows from 2 to 3 entries.
    Method m("B1: return\n  DIV_REM o3 i:r4 i:#7 i:#2\n  IRETURN ret i:r4\n");
    // Starts at 9 so that the 0 expected afterwards shows that the call wrote it.
    uint32_t shift = 9;
    EXPECT_EQ(CalculateConst(m.mi, m.df, m.bb(1), &m.bb(1)->cattr[0], CK_INT, 7, CK_INT, 2, &shift), 1);
    EXPECT_EQ(shift, 0u);
    ASSERT_EQ(m.bb(1)->n_cattr, 3u);
    EXPECT_EQ(quad_dump_attr(m.mi, m.bb(1)->cattr[0]), "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r5 i:#3 -");
    EXPECT_EQ(quad_dump_attr(m.mi, m.bb(1)->cattr[1]), "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r4 i:#1 -");
  }
  {
    // A division by zero has to raise its exception at run time, so the quadruple must stay and
    // the block must keep its length.
    Method m("B1: return\n  DIV_REM o3 i:r4 i:#7 i:#0\n  IRETURN ret i:r4\n");
    uint32_t shift = 0;
    EXPECT_EQ(CalculateConst(m.mi, m.df, m.bb(1), &m.bb(1)->cattr[0], CK_INT, 7, CK_INT, 0, &shift), 0);
    EXPECT_EQ(m.bb(1)->n_cattr, 2u);
    EXPECT_EQ(cattr_opcode(m.bb(1)->cattr[0]), OPC_DIV_REM);
  }
}

// The first two entries of the list are compared, and the condition chooses the third or the
// fourth as the source of a plain move. The move's opcode follows the chosen operands and not the
// compared ones: the reference row compares ints and yields AMOVE. If both choices are the same
// operand, the compared registers need not be known. The long compare stays although 3 and 4 are
// both constants.
TEST(CompareFold, ConditionalMoves) {
  struct Row {
    const char *what, *quad, *want;
  } rows[] = {
      {"3 lt 4 chooses the third operand", "ICMOVE_I sub=4 i:r1 [i:#3 i:#4 i:r5 i:r6]",
       "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r1 i:r5 -"},
      {"3 gt 4 chooses the fourth", "ICMOVE_I sub=6 i:r1 [i:#3 i:#4 i:r5 i:r6]",
       "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r1 i:r6 -"},
      {"-1 ltu 4 is false", "ICMOVE_I sub=9 i:r1 [i:#-1 i:#4 i:#7 i:#8]",
       "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r1 i:#8 -"},
      {"equal values: a move even of registers compared", "ICMOVE_I sub=2 i:r1 [i:r2 i:r3 i:r5 i:r5]",
       "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r1 i:r5 -"},
      {"a reference move", "ACMOVE_I sub=2 a:r1 [i:#0 i:#0 a:r5 a:r6]",
       "pc=-1 AMOVE/0 sub=0,0 n1 of cf=0  a:r1 a:r5 -"},
      {"undecided stays", "ICMOVE_I sub=2 i:r1 [i:r2 i:#0 i:r5 i:r6]",
       "pc=-1 ICMOVE_I/0 sub=2,0 n3 of cf=0  i:r1 [i:r2 i:#0 i:r5 i:r6]"},
      {"a long compare is not folded", "ICMOVE_L sub=4 i:r1 [l:#3 l:#4 i:r5 i:r6]",
       "pc=-1 ICMOVE_L/0 sub=4,0 n3 of cf=0  i:r1 [l:#3 l:#4 i:r5 i:r6]"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Method m(std::string("B1: return\n  ") + r.quad + "\n");
    // No operand descriptors are passed, unlike for CalculateConst; the constants are found in the
    // quadruple's own operand list.
    CalculateConstOplist(m.mi, m.df, m.bb(1), &m.bb(1)->cattr[0]);
    EXPECT_EQ(quad_dump_attr(m.mi, m.bb(1)->cattr[0]), r.want);
  }
}

// ---- The identities of one known int operand ----

TEST(CompareFold, OneKnownOperandIdentities) {
  // op, constant, first (1) or second (0): expected result, "x" for the other operand, "-".
  struct Row {
    unsigned op;
    int32_t c;
    bool first;
    // The answer is one of three: a number when the constant alone fixes the result, "x" when the
    // result equals the unknown operand, "-" when neither holds. Position counts for operators
    // that do not commute: x - 0 is x, but 0 - x is not. Int shift counts use their low five bits,
    // so 32 and 64 act as 0 and give x, while 33 acts as 1.
    const char *want;
  } rows[] = {
      {OPB_ADD, 0, true, "x"},   {OPB_ADD, 0, false, "x"},  {OPB_ADD, 1, false, "-"},
      {OPB_SUB, 0, true, "-"},   {OPB_SUB, 0, false, "x"},  {OPB_MUL, 0, true, "0"},
      {OPB_MUL, 0, false, "0"},  {OPB_MUL, 1, true, "x"},   {OPB_UMUL, 1, false, "x"},
      {OPB_UMUL, 0, true, "0"},  {OPB_MUL, -1, true, "-"},  {OPB_AND, 0, false, "0"},
      {OPB_AND, -1, true, "x"},  {OPB_OR, -1, false, "-1"}, {OPB_OR, 0, true, "x"},
      {OPB_DIV, 1, true, "-"},   {OPB_DIV, 1, false, "x"},  {OPB_REM, 1, false, "0"},
      {OPB_REM, 1, true, "-"},   {OPB_SHL, 32, false, "x"}, {OPB_SHR, 64, false, "x"},
      {OPB_USHR, 33, false, "-"}, {OPB_SCALE, 0, false, "x"}, {OPB_SHL, 0, true, "-"},
      {OPB_XOR, 0, false, "-"},  {OPB_MAX, 0, true, "-"},   {OPB_MIN, 0, false, "-"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.op) + " " + std::to_string(r.c) + (r.first ? " first" : " second"));
    // Neither start value is a legal answer for copy, so a call that forgets to set it fails every
    // row. The result is compared only when the call returns 1.
    int32_t copy = 7, result = 12345;
    const int got = df_calc_op2_const1(nullptr, r.op, &copy, r.first ? &r.c : nullptr, r.first ? nullptr : &r.c,
                                       &result);
    const std::string w = r.want;
    // The return value stays 0 here, because no constant was found; copy alone tells the caller to
    // move the other operand.
    if (w == "x") {
      EXPECT_EQ(got, 0);
      EXPECT_EQ(copy, 1);
    } else if (w == "-") {
      EXPECT_EQ(got, 0);
      EXPECT_EQ(copy, 0);
    } else {
      EXPECT_EQ(got, 1);
      EXPECT_EQ(copy, 0);
      EXPECT_EQ(result, std::stoi(w));
    }
  }
  // With neither operand known there is nothing to decide, and a copy left at 1 by an earlier call
  // must still be cleared.
  int32_t copy = 1, result = 0;
  EXPECT_EQ(df_calc_op2_const1(nullptr, OPB_ADD, &copy, nullptr, nullptr, &result), 0);
  EXPECT_EQ(copy, 0);
}

}  // namespace
