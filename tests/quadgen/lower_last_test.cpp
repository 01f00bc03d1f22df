// The last lowering stage: its edge cases as goldens, multiplications and divisions by
// constants checked on the model machine, the temporaries it takes, multianewarray dimensions,
// long argument widening, self-copies by kind byte, exception kinds, the calls of the inline type
// checks, the unchecked slot openings (now checked), and split_shift_and_add, sweep_removed and
// ll2float2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow/quad_edit.h"
#include "minfo.h"
#include "op_codes.h"
#include "quadgen/literal_range.h"
#include "quadgen/lowering.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/quad_phase.h"
#include "support/quad_text.h"

namespace {

// Runs the last lowering stage on blocks built from quadruple text and checks the result in
// several ways: against a golden text, by evaluating the rewritten block and comparing registers
// with the arithmetic expected, by counting new registers, and through recording functions
// installed in jit_quad_passes. Three helpers, split_shift_and_add, sweep_removed and ll2float2,
// are tested apart from the stage. The recorders write to globals, so a test that reads them
// clears them first, and TearDown takes the recorders out again.
class LowerLast : public ::testing::Test {
 protected:
  void TearDown() override { jit_reset_quad_passes(); }
};

// ---------------------------------------------------------------------------------------------
// split_shift_and_add

int64_t term_sum(const uint8_t *shift, const uint8_t *sign, int n) {
  // Added up in 64 bits, where 33 terms of at most 2^31 each cannot overflow; a caller that wants
  // the value modulo 2^32 cuts the sum down itself. For 7 the terms are -1 and +8.
  int64_t s = 0;
  for (int k = 0; k < n; k++) s += (sign[k] ? -1 : 1) * (int64_t(1) << shift[k]);
  return s;
}

// Spells a decomposition as signed shift counts in the order the split returns them, so 6 = 2 + 4
// reads "+1 +2". The order is part of what is tested, because the rewriting of multiplications
// depends on the sign of the second term.
std::string terms(uint32_t v) {
  uint8_t shift[33], sign[33];
  const int n = split_shift_and_add(shift, sign, v);
  std::string s;
  for (int k = 0; k < n; k++) s += std::string(k ? " " : "") + (sign[k] ? "-" : "+") + std::to_string(shift[k]);
  return s;
}

TEST(SplitShiftAndAdd, TheListOfThePart) {
  EXPECT_EQ(terms(3), "+0 +1");
  EXPECT_EQ(terms(5), "+0 +2");
  EXPECT_EQ(terms(6), "+1 +2");
  EXPECT_EQ(terms(7), "-0 +3");
  EXPECT_EQ(terms(9), "+0 +3");
  EXPECT_EQ(terms(10), "+1 +3");
  EXPECT_EQ(terms(12), "+2 +3");
  EXPECT_EQ(terms(15), "-0 +4");
  // 65535 = -1 + 65536: a run of ones costs two terms instead of sixteen.
  EXPECT_EQ(terms(0xffff), "-0 +16");
  EXPECT_EQ(terms(11), "+0 +1 +3");
  EXPECT_EQ(terms(0), "");
  // As a 32-bit value this is -1, so one negative term is enough; the carry out of bit 31 is
  // dropped.
  EXPECT_EQ(terms(0xffffffff), "-0");
  // -3 = -4 + 1. The negative term comes first although its shift is larger, so the list is not
  // sorted by shift, and the second term stays positive.
  EXPECT_EQ(terms(0xfffffffd), "-2 +0");
  EXPECT_EQ(terms(1u << 31), "+31");
  EXPECT_EQ(terms(0xfffffffe), "-1");
}

// The signed sum is the value modulo 2^32, with at most 33 terms, over 0..65535, +/-2^k,
// +/-(2^k +/- 1) and random values.
TEST(SplitShiftAndAdd, SumsToTheValue) {
  std::vector<uint32_t> values;
  for (uint32_t v = 0; v <= 65535; v++) values.push_back(v);
  for (int k = 0; k < 32; k++) {
    const uint32_t p = 1u << k;
    for (uint32_t v : {p, p + 1, p - 1}) {
      values.push_back(v);
      // Unsigned negation wraps modulo 2^32, so it is also defined for p = 2^31.
      values.push_back(0u - v);
    }
  }
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937 rng(28);
  for (int i = 0; i < 20000; i++) values.push_back(rng());
  for (uint32_t v : values) {
    // The arrays are longer than the 33 entries allowed, and shift is filled with a byte that is
    // no valid shift count. If shift[33] still holds it after the call, no 34th shift was stored.
    uint8_t shift[40], sign[40];
    memset(shift, 0xee, sizeof shift);
    const int n = split_shift_and_add(shift, sign, v);
    ASSERT_LE(n, 33) << v;
    ASSERT_EQ(shift[33], 0xee) << v;
    // The cast drops multiples of 2^32: for 0xffffffff the sum is -1, which becomes 0xffffffff
    // again.
    ASSERT_EQ((uint32_t)term_sum(shift, sign, n), v) << v;
    // A shift of 32 or more would have no meaning for a 32-bit operand.
    for (int k = 0; k < n; k++) ASSERT_LE(shift[k], 31) << v;
  }
}

// ---------------------------------------------------------------------------------------------
// Goldens of the edge cases: the code before and after, and the register count.

struct GoldenCase {
  // Printed into the golden text, so renaming a case changes the expected output.
  const char *name;
  const char *text;
};

// The cases run in this order and their output is joined into one golden, so adding, moving or
// renaming a row means updating that golden too.
const GoldenCase kGoldens[] = {
    {"x * 3 into another register", "registers 3\nB1: succ 2\n  IOP2 sub=3 i:r2 i:r1 i:#3\n"},
    {"x * 6 into another register", "registers 3\nB1: succ 2\n  IOP2 sub=3 i:r2 i:r1 i:#6\n"},
    {"x * 6 into x", "registers 3\nB1: succ 2\n  IOP2 sub=3 i:r1 i:r1 i:#6\n"},
    {"x * 7 into x", "registers 3\nB1: succ 2\n  IOP2 sub=3 i:r1 i:r1 i:#7\n"},
    {"x * -3", "registers 3\nB1: succ 2\n  IOP2 sub=3 i:r2 i:r1 i:#-3\n"},
    {"x * -2", "registers 3\nB1: succ 2\n  IOP2 sub=3 i:r2 i:r1 i:#-2\n"},
    {"x * 1", "registers 3\nB1: succ 2\n  IOP2 sub=3 i:r2 i:r1 i:#1\n"},
    {"x * -1", "registers 3\nB1: succ 2\n  IOP2 sub=3 i:r2 i:r1 i:#-1\n"},
    {"x * 8", "registers 3\nB1: succ 2\n  IOP2 sub=3 i:r2 i:r1 i:#8\n"},
    {"x * -8", "registers 3\nB1: succ 2\n  IOP2 sub=3 i:r2 i:r1 i:#-8\n"},
    {"x * 0 and x * 11 stay",
     "registers 3\nB1: succ 2\n  IOP2 sub=3 i:r2 i:r1 i:#0\n  IOP2 sub=3 i:r2 i:r1 i:#11\n"},
    {"4 * x, the immediate first", "registers 3\nB1: succ 2\n  IOP2 sub=3 i:r2 i:#4 i:r1\n"},
    {"x * 3 of a register by a register stays", "registers 3\nB1: succ 2\n  IOP2 sub=3 i:r2 i:r1 i:r1\n"},
    {"the reset keeps pc, exception kind and the first chains",
     "registers 3\nB1: succ 2\n  pc=5 IOP2 sub=3,7 [BI] o3 cf=0 i:r2 i:r1 i:#12 c=77 t=9\n"},
    {"x / 8 with the non-negative mark", "registers 3\nB1: succ 2\n  IOP2 sub=12 [B] i:r2 i:r1 i:#8\n"},
    {"x / -8 with the mark", "registers 3\nB1: succ 2\n  IOP2 sub=12 [B] i:r2 i:r1 i:#-8\n"},
    {"x / 1 and x / -1 with the mark",
     "registers 3\nB1: succ 2\n  IOP2 sub=12 [B] i:r2 i:r1 i:#1\n  IOP2 sub=12 [B] i:r2 i:r1 i:#-1\n"},
    {"x / 8 without the mark, x / 6, 8 / x and x % 8 stay",
     "registers 3\nB1: succ 2\n  IOP2 sub=12 i:r2 i:r1 i:#8\n  IOP2 sub=12 [B] i:r2 i:r1 i:#6\n"
     "  IOP2 sub=12 [B] i:r2 i:#8 i:r1\n  IOP2 sub=13 [B] i:r2 i:r1 i:#8\n"},
    {"two multiplications in two blocks share the temporaries",
     "registers 3\nB1: succ 2\n  IOP2 sub=3 i:r1 i:r1 i:#6\nB2: succ 3\n  IOP2 sub=3 i:r2 i:r2 i:#6\n"},
    {"abs(x) into x", "registers 3\nB1: succ 2\n  IOP1 sub=25 i:r1 i:r1\n"},
    {"abs(x) into y stays", "registers 3\nB1: succ 2\n  IOP1 sub=25 i:r2 i:r1\n"},
    {"self-copies by kind byte",
     "registers 6\nB1: succ 2\n  IMOVE i:r5 i:r5\n  IMOVE i:r5 w:r5\n  IOP2 sub=1 i:r5 i:r5 i:#0\n"
     "  AMOVE a:r4 a:r4\n  LMOVE l:r3 l:r3\n  EMOVE e:r2 e:r2\n  ILOCALCOPY i:r1 i:r1\n  I2L l:r3 l:r3\n"},
    {"conversions become unary operations",
     "registers 4\nB1: succ 2\n  I2L l:r1 i:r2\n  L2I i:r3 l:r1\n  I2L l:arg(0,1) i:r2\n"},
    {"multianewarray of 3 dimensions stays",
     "registers 10\nB1: succ 2\n  MULTIANEWARRAY sub=0,3 a:r9 [i:r5 i:r6 i:r8]\n"},
    {"multianewarray of 4 dimensions",
     "registers 10\nB1: succ 2\n  MULTIANEWARRAY sub=0,4 a:r9 [i:r5 i:r6 i:#3 i:r8]\n"},
    {"long argument from an int register",
     "registers 6\nB1: succ 2\n  LARGCOPY l:arg(0,2) i:r5\n  LARGCOPY l:arg(0,4) l:r3\n"},
    {"local copies, object links and monitor exits raise nothing",
     "registers 4\nB1: succ 2\n  ILOCALCOPY o0 i:r1 i:arg(0,0)\n  ALOCALCOPY o2 a:r2 a:arg(0,1)\n"
     "  OBJECTLINK o5 - a:r2\n  SYNCEXIT o1 - a:r2\n  IMOVE o0 i:r3 i:r1\n"},
};

// Prints a case before and after the stage. Each case gets its own minfo, so temporaries taken in
// one do not show up in the register count of the next.
std::string run_case(const GoldenCase &c) {
  minfo *mi = qp_build(c.text);
  std::string s = std::string("== ") + c.name + "\n" + qp_blocks(mi);
  // Read before the stage runs, since the stage raises nlocals for the temporaries it takes.
  const uint32_t before = mi->nlocals;
  EXPECT_EQ(TransformForArchitecture_last(mi, mi->dfinfo), 0) << c.name;
  s += "-> registers " + std::to_string(before) + " -> " + std::to_string(mi->nlocals) + ", code " +
       std::to_string(mi->n_code) + "\n" + qp_blocks(mi);
  qp_free(mi);
  return s;
}

TEST_F(LowerLast, EdgeCaseGoldens) {
  std::string all;
  for (const GoldenCase &c : kGoldens) all += run_case(c);
  EXPECT_GOLDEN("lowering/lower_last_cases", all);
}

// ---------------------------------------------------------------------------------------------
// Multiplications and divisions on the model machine.

// The values in +/-65535 with one term, or two terms of which the second is positive: the ones the
// stage rewrites.
std::vector<int32_t> rewritten_multipliers() {
  // Asks the split itself which values qualify, instead of keeping a second list. 7 = -1 + 8 is
  // in, because only its first term is negative; 11 = 1 + 2 + 8 has three terms and is out, and so
  // is 0, which has none.
  std::vector<int32_t> out;
  for (int32_t v = -65535; v <= 65535; v++) {
    uint8_t shift[33], sign[33];
    const int n = split_shift_and_add(shift, sign, (uint32_t)v);
    if (n == 1 || (n == 2 && sign[1] == 0)) out.push_back(v);
  }
  return out;
}

// Writes an immediate in the notation of the quadruple text, with the minus sign after the hash.
// The callers stay within +/-65535, so -v does not overflow.
std::string imm(int32_t v) { return v < 0 ? "i:#-" + std::to_string(-v) : "i:#" + std::to_string(v); }

// Replaces block 1's code with one quadruple line.
void set_one(minfo *mi, const std::string &line) { qt_code(mi, 1, line); }

// Crosses each multiplier with both destinations and both operand orders. One minfo serves for all
// rounds: its block is replaced and its register count set back each time.
TEST_F(LowerLast, EveryRewrittenMultiplyComputesTheProduct) {
  std::mt19937 rng(7);
  minfo *mi = qp_build("registers 3\nB1: succ 2\n  IOP2 sub=3 i:r2 i:r1 i:#3\n");
  const std::vector<int32_t> vs = rewritten_multipliers();
  // Guards against an empty or very short list, with which the loops below would pass while
  // testing next to nothing.
  EXPECT_GT(vs.size(), 300u);
  for (int32_t v : vs) {
    // With x as the destination, writing a partial result there would destroy the operand that the
    // second term still needs, so this case needs more care than a separate destination.
    for (int dest_is_x = 0; dest_is_x < 2; dest_is_x++) {
      for (int imm_first = 0; imm_first < 2; imm_first++) {
        const std::string d = dest_is_x ? "i:r1" : "i:r2";
        set_one(mi, imm_first ? "IOP2 sub=3 " + d + " " + imm(v) + " i:r1" : "IOP2 sub=3 " + d + " i:r1 " + imm(v));
        // Without this the temporaries of earlier rounds would add up, and the bound of 5 below, 3
        // registers and at most 2 temporaries, would soon be exceeded.
        mi->nlocals = 3;
        ASSERT_EQ(TransformForArchitecture_last(mi, mi->dfinfo), 0);
        const bbattr *b = mi->bbattr[1];
        for (uint32_t i = 0; i < b->n_cattr; i++)
          if (!(b->cattr[i]->oflags & OF_REMOVED)) {
            // No multiplication is left.
            ASSERT_FALSE(cattr_opcode(b->cattr[i]) == OPC_IOP2 && b->cattr[i]->subop_h0 == OPB_MUL)
                << v << "\n" << qp_blocks(mi);
            ASSERT_EQ(quad_exc_kind(b->cattr[i]), 15u) << v;
          }
        EXPECT_LE(mi->nlocals, 5) << v;
        // Zero, both units and both ends of the int range, where the product wraps, and two random
        // values.
        for (int64_t x : {int64_t(0), int64_t(1), int64_t(-1), int64_t(INT32_MAX), int64_t(INT32_MIN),
                          int64_t((int32_t)rng()), int64_t((int32_t)rng())}) {
          QuadRegs regs{{1, x}};
          std::string why;
          ASSERT_TRUE(qp_eval_block(mi, b, regs, &why)) << v << ": " << why;
          // Multiplied as unsigned because signed overflow is undefined in C++, while the product
          // wanted is the one that wraps to 32 bits.
          const int32_t want = (int32_t)((uint32_t)x * (uint32_t)v);
          ASSERT_EQ(regs[dest_is_x ? 1 : 2], want) << "x=" << x << " v=" << v << "\n" << qp_blocks(mi);
        }
      }
    }
  }
  qp_free(mi);
}

// Multipliers of three or more terms, and 0, stay multiplications.
TEST_F(LowerLast, OtherMultipliersStay) {
  minfo *mi = qp_build("registers 3\nB1: succ 2\n  IOP2 sub=3 i:r2 i:r1 i:#3\n");
  for (int32_t v : {0, 11, 13, 0x5555, -11, 65535 - 4}) {
    uint8_t shift[33], sign[33];
    const int n = split_shift_and_add(shift, sign, (uint32_t)v);
    // Lets the split decide here as well: a listed value that it can write in a rewritable form is
    // passed over instead of being expected to stay.
    if (n == 1 || (n == 2 && sign[1] == 0)) continue;
    set_one(mi, "IOP2 sub=3 i:r2 i:r1 " + imm(v));
    ASSERT_EQ(TransformForArchitecture_last(mi, mi->dfinfo), 0);
    // One quadruple means that the stage did not even open slots around the multiplication.
    EXPECT_EQ(mi->bbattr[1]->n_cattr, 1u) << v;
    EXPECT_EQ(qt_at(mi, 1, 0)->subop_h0, OPB_MUL) << v;
  }
  qp_free(mi);
}

// A plain shift agrees with the division only for x >= 0: -1 / 8 is 0, while an arithmetic shift
// of -1 by 3 gives -1. So the quadruples carry the [B] mark and the inputs tried are not negative.
TEST_F(LowerLast, DivisionByPowersOfTwoOfNonNegativeValues) {
  std::mt19937 rng(11);
  minfo *mi = qp_build("registers 3\nB1: succ 2\n  IOP2 sub=12 [B] i:r2 i:r1 i:#8\n");
  for (int k = 0; k <= 16; k++) {
    for (int neg = 0; neg < 2; neg++) {
      const int32_t v = neg ? -(1 << k) : (1 << k);
      // Leaves out +/-65536, so the largest divisor tried is 32768 in magnitude.
      if (v == -65536 || v == 65536) continue;
      for (int dest_is_x = 0; dest_is_x < 2; dest_is_x++) {
        set_one(mi, std::string("IOP2 sub=12 [B] ") + (dest_is_x ? "i:r1" : "i:r2") + " i:r1 " + imm(v));
        ASSERT_EQ(TransformForArchitecture_last(mi, mi->dfinfo), 0);
        const bbattr *b = mi->bbattr[1];
        for (uint32_t i = 0; i < b->n_cattr; i++)
          if (!(b->cattr[i]->oflags & OF_REMOVED)) {
            ASSERT_FALSE(cattr_opcode(b->cattr[i]) == OPC_IOP2 && b->cattr[i]->subop_h0 == OPB_DIV)
                << v << "\n" << qp_blocks(mi);
          }
        // The generator yields 32 bits; shifting right by one clears the top bit and keeps the
        // promise made by the mark.
        for (int64_t x : {int64_t(0), int64_t(1), int64_t(7), int64_t(INT32_MAX), int64_t(rng() >> 1)}) {
          QuadRegs regs{{1, x}};
          std::string why;
          ASSERT_TRUE(qp_eval_block(mi, b, regs, &why)) << why;
          // The division truncates toward zero, so for x = 7 and v = -4 the result is -1, the same
          // as shifting 7 right by 2 and then negating.
          ASSERT_EQ(regs[dest_is_x ? 1 : 2], (int32_t)(x / v)) << "x=" << x << " v=" << v;
        }
      }
    }
  }
  qp_free(mi);
}

// Temporaries: at most two for all multiplications of a method, one for abs, two numbers for the
// widening temporary; each taken once per run.
TEST_F(LowerLast, TemporariesAreTakenOnce) {
  std::string text = "registers 4\n";
  const int n = 12;
  for (int b = 1; b <= n; b++) {
    text += "B" + std::to_string(b) + ": succ " + std::to_string(b + 1) + "\n";
    // Odd blocks write the product over its own operand and even blocks write it elsewhere, so
    // both shapes have to get by with the same two temporaries.
    text += b % 2 ? "  IOP2 sub=3 i:r1 i:r1 i:#6\n" : "  IOP2 sub=3 i:r2 i:r1 i:#10\n";
    text += "  IOP1 sub=25 i:r3 i:r3\n  LARGCOPY l:arg(0,2) i:r3\n";
  }
  minfo *mi = qp_build(text);
  ASSERT_EQ(TransformForArchitecture_last(mi, mi->dfinfo), 0);
  // The 4 registers of the text, then 2 for the multiplications, 1 for abs and 2 for the widening.
  // Temporaries taken anew in each of the 12 blocks would give a far larger number.
  EXPECT_EQ(mi->nlocals, 4 + 2 + 1 + 2);
  qp_free(mi);
  // Multiplications alone, which shows that the temporaries of the other rewrites are taken only
  // on demand.
  minfo *only_mul = qp_build("registers 4\nB1: succ 2\n  IOP2 sub=3 i:r1 i:r1 i:#6\n  IOP2 sub=3 i:r2 i:r2 i:#10\n");
  ASSERT_EQ(TransformForArchitecture_last(only_mul, only_mul->dfinfo), 0);
  EXPECT_EQ(only_mul->nlocals, 4 + 2);
  qp_free(only_mul);
}

// The stage's guarantees after a run over a mixed method.
TEST_F(LowerLast, WhatTheEmittersCanRelyOn) {
  minfo *mi = qp_build(
      "registers 12\n"
      "B1: succ 2\n  I2L l:r1 i:r2\n  L2I i:r3 l:r1\n  IOP1 sub=25 i:r4 i:r4\n  LARGCOPY l:arg(0,2) i:r5\n"
      "  MULTIANEWARRAY sub=0,5 a:r9 [i:r5 i:r6 i:r7 i:r8 i:r10]\n  ILOCALCOPY o0 i:r11 i:arg(0,0)\n");
  ASSERT_EQ(TransformForArchitecture_last(mi, mi->dfinfo), 0);
  const bbattr *b = mi->bbattr[1];
  int arg_copies = 0;
  for (uint32_t i = 0; i < b->n_cattr; i++) {
    const cattr *c = b->cattr[i];
    if (c->oflags & OF_REMOVED) continue;
    const unsigned op = cattr_opcode(c);
    const bool reg_dest = quad_kind_form(c->slot[0].kind) == QF_REG;
    // A conversion into a register must have become a unary operation; one that writes an argument
    // may keep its opcode, hence the test of the destination.
    EXPECT_FALSE((op == OPC_I2L || op == OPC_L2I) && reg_dest);
    if (op == OPC_IOP1 && c->subop_h0 == OPU_ABS) {
      // An absolute value left in place must not read the register it writes; abs(x) into x
      // therefore goes through a temporary.
      EXPECT_NE(c->slot[1].reg, c->slot[0].reg);
    }
    if ((uint8_t)c->slot[0].kind == 0x32) {
      EXPECT_NE((uint8_t)c->slot[1].kind, 0x11);
    }
    if (op == OPC_ILOCALCOPY) {
      EXPECT_EQ(quad_exc_kind(c), 15u);
    }
    if (op == OPC_IARGCOPY) {
      EXPECT_GE(c->slot[0].reg >> 8, 9);
      arg_copies++;
    }
    if (op == OPC_MULTIANEWARRAY) {
      // Walks the list of dimension operands, which must have been turned from registers into
      // argument slots. The const_cast only satisfies the signature of quad_oprand_head; the loop
      // just reads.
      for (oprand_node *n = quad_oprand_head(const_cast<cattr *>(c)); n; n = n->next)
        EXPECT_EQ(quad_kind_form(n->kind), QF_ARG);
    }
  }
  // One copy for each of the 5 dimensions. The count also shows that the checks inside the loop
  // were reached.
  EXPECT_EQ(arg_copies, 5);
  EXPECT_TRUE(mi->flags & MI_UD_STALE);
  qp_free(mi);
}

// A run that rewrites nothing leaves the chains valid; A1 and B3 alone do not count as changes.
TEST_F(LowerLast, UnchangedCodeKeepsTheChains) {
  // The local copy gets another exception kind and the widening becomes a unary operation, both in
  // their own slot. No quadruple moves, so chains that refer to positions still hold.
  minfo *mi = qp_build("registers 4\nB1: succ 2\n  ILOCALCOPY o0 i:r1 i:arg(0,0)\n  I2L l:r2 i:r1\n  IOP2 sub=1 i:r3 i:r1 i:#4\n");
  // Cleared first, so that finding it set afterwards could only be the stage's doing.
  mi->flags &= ~MI_UD_STALE;
  ASSERT_EQ(TransformForArchitecture_last(mi, mi->dfinfo), 0);
  EXPECT_FALSE(mi->flags & MI_UD_STALE);
  EXPECT_EQ(mi->dfinfo->flags & (DF_WANT_COPYPROPA | DF_GRAPH_CHANGED), 0u);
  qp_free(mi);
}

// ---------------------------------------------------------------------------------------------
// The inline type checks and the insertion requests.

struct TypeCall {
  // One call of the type expansion as the recorder saw it. The pointers are kept for comparing
  // identity, not for reading through them.
  int index;
  ClassBlock *cls;
  bbattr *bb;
  TypeCheckTemps *temps;
};
std::vector<TypeCall> g_type_calls;
// What each recorded call claims to have added; the test sets both before it runs the stage.
int g_add_blocks = 0, g_add_temps = 0;
void recording_rewrite_type(minfo *, TypeCheckTemps *temps, bbattr *bb, int index, ClassBlock *cls,
                            int *added) {
  // The first call of a run must find the count at 0; for later calls the comparison holds by
  // itself.
  EXPECT_EQ(temps->count, g_type_calls.empty() ? 0 : temps->count);
  g_type_calls.push_back({index, cls, bb, temps});
  *added += g_add_blocks;
  // Raises the count as an expansion that took temporaries would, though no code is written. The
  // stage has to add the final count to nlocals.
  temps->count = (uint16_t)(temps->count + g_add_temps);
}
struct CinsCall {
  int32_t position, first, last;
  uint32_t kind;
};
std::vector<CinsCall> g_cins;
// Makes the next insertion request fail, to see whether the stage passes the failure on.
bool g_cins_fails = false;
// Has static storage, so mi->cins stays a valid pointer after the recorder has returned.
cins_info g_req;
// Stands in for the service that records where new blocks go. On success it sets mi->cins, which
// is what leads the stage to renumber after its walk; on failure it returns 0 and leaves the
// method alone.
int recording_cins(minfo *mi, int32_t position, int32_t first, int32_t last, uint32_t kind) {
  g_cins.push_back({position, first, last, kind});
  if (g_cins_fails) return 0;
  mi->cins = &g_req;
  return 1;
}
int g_renumbered = 0;
int fake_renumbering(minfo *mi, int with_dfs) {
  EXPECT_EQ(with_dfs, 0);
  g_renumbered++;
  // Marks the request as carried out.
  mi->cins = nullptr;
  return 1;
}
int g_rebuilt = 0;
int fake_rebuild(minfo *) {
  g_rebuilt++;
  return 1;
}

TEST_F(LowerLast, TypeChecksGoToTheExpansion) {
  jit_quad_passes.rewrite_type = recording_rewrite_type;
  jit_quad_passes.gen_cins_info = recording_cins;
  jit_quad_passes.bb_renumbering = fake_renumbering;
  jit_quad_passes.regenerate_dfs_list = fake_rebuild;
  g_type_calls.clear();
  g_cins.clear();
  g_cins_fails = false;
  g_renumbered = g_rebuilt = 0;
  // Each check claims 2 blocks and 6 temporaries, so the numbers expected below are multiples of
  // these.
  g_add_blocks = 2;
  g_add_temps = 6;
  minfo *mi = qp_build(
      "registers 6\n"
      "B1: succ 2\n  CHECKCAST o0 - a:r1 c=0x1000\n  INSTANCEOF o0 i:r2 a:r1 c=0x2000\n"
      "  CHECKCAST o0 - a:r1 c=0x3000 w0=0x80000000\n"
      "B2: succ 3\n  CLASSTYPECHECK o0 - a:r3 a:r4\n");
  // The recorders create no blocks, so this count also holds while the stage works out the ranges
  // of its requests.
  const uint32_t n_bb = mi->n_bb;
  ASSERT_EQ(TransformForArchitecture_last(mi, mi->dfinfo), 0);
  // From the last block to the first, the last quadruple first; the unresolved cast is left.
  ASSERT_EQ(g_type_calls.size(), 3u);
  EXPECT_EQ(g_type_calls[0].bb, mi->bbattr[2]);
  EXPECT_EQ(g_type_calls[0].index, 0);
  // This check has two register operands and no class constant, so there is no class to pass on.
  EXPECT_EQ(g_type_calls[0].cls, nullptr);
  EXPECT_EQ(g_type_calls[1].bb, mi->bbattr[1]);
  EXPECT_EQ(g_type_calls[1].index, 1);
  // The constants of the text reach the recorder unchanged as class pointers; they are made-up
  // addresses and are not dereferenced here.
  EXPECT_EQ(g_type_calls[1].cls, reinterpret_cast<ClassBlock *>(0x2000));
  EXPECT_EQ(g_type_calls[2].index, 0);
  EXPECT_EQ(g_type_calls[2].cls, reinterpret_cast<ClassBlock *>(0x1000));
  EXPECT_EQ(g_type_calls[0].temps, g_type_calls[2].temps);  // one record per run
  // One insertion request per block that got blocks: (block, n_bb - added - 1, n_bb - 2, after).
  ASSERT_EQ(g_cins.size(), 2u);
  // Block 2 has one check and so 2 added blocks: first is n_bb - 2 - 1 = n_bb - 3. Block 1 has two
  // checks that are expanded, so 4 blocks, and its range starts at n_bb - 5.
  EXPECT_EQ(g_cins[0].position, 2);
  EXPECT_EQ(g_cins[0].first, (int32_t)n_bb - 3);
  EXPECT_EQ(g_cins[0].last, (int32_t)n_bb - 2);
  EXPECT_EQ(g_cins[1].position, 1);
  EXPECT_EQ(g_cins[1].first, (int32_t)n_bb - 5);
  EXPECT_EQ(g_cins[1].kind, uint32_t(CINS_AFTER));
  // After the walk: renumbered, chains stale, order rebuilt; the check temporaries are added and
  // copy propagation is wanted.
  EXPECT_EQ(g_renumbered, 1);
  EXPECT_EQ(g_rebuilt, 1);
  EXPECT_TRUE(mi->flags & MI_UD_STALE);
  EXPECT_EQ(mi->dfinfo->flags & DF_GRAPH_CHANGED, 0u);
  EXPECT_TRUE(mi->dfinfo->flags & DF_WANT_COPYPROPA);
  // Three expanded checks with 6 temporaries each make 18, on top of the 6 registers of the text.
  EXPECT_EQ(mi->nlocals, 6 + 18);
  qp_free(mi);

  // A failed insertion request fails the stage.
  g_cins_fails = true;
  // Each check still claims 2 blocks, so an insertion request is made and its failure reaches the
  // result.
  mi = qp_build("registers 3\nB1: succ 2\n  CHECKCAST o0 - a:r1 c=0x1000\n");
  EXPECT_EQ(TransformForArchitecture_last(mi, mi->dfinfo), 1);
  qp_free(mi);
}

// Openings that fail fail the stage, the multiplication's and the multianewarray's included.
uint64_t failing_insert(minfo *, uint64_t, uint64_t, uint64_t, uint64_t, uint32_t *shift) {
  *shift = 0;
  // Reports a failed opening, with the shift set so that the caller does not read an undefined
  // value.
  return 0;
}

// Each line needs at least one more slot than it occupies, so its rewrite cannot be done without
// an opening. One line per run shows that each kind of rewrite checks the result by itself.
TEST_F(LowerLast, FailedSlotOpeningsFailTheStage) {
  jit_quad_passes.InsertNOP_codeattr = failing_insert;
  const char *const kOpeners[] = {
      "IOP2 sub=3 i:r2 i:r1 i:#3",                             // B1, two terms
      "IOP2 sub=3 i:r2 i:r1 i:#-8",                            // B1, shift and negation
      "IOP2 sub=12 [B] i:r2 i:r1 i:#-4",                       // B1, division and negation
      "MULTIANEWARRAY sub=0,4 a:r9 [i:r5 i:r6 i:r7 i:r8]",     // A3
      "IOP1 sub=25 i:r1 i:r1",                                 // B2
      "LARGCOPY l:arg(0,2) i:r5",                              // B4
  };
  for (const char *line : kOpeners) {
    SCOPED_TRACE(line);
    minfo *mi = qp_build(std::string("registers 10\nB1: succ 2\n  ") + line + "\n");
    EXPECT_EQ(TransformForArchitecture_last(mi, mi->dfinfo), 1);
    qp_free(mi);
  }
  // Rewrites that open nothing still succeed.
  minfo *mi = qp_build("registers 10\nB1: succ 2\n  IOP2 sub=3 i:r2 i:r1 i:#8\n  I2L l:r3 i:r1\n  IMOVE i:r4 i:r4\n");
  // The opening function still fails at this point, so success proves that a single shift, a
  // conversion and a deleted self-copy make do with their own slots.
  EXPECT_EQ(TransformForArchitecture_last(mi, mi->dfinfo), 0);
  qp_free(mi);
}

// The chains go stale at the first opening, before a later self-copy of the same block is
// deleted (the deletion must not unlink through shifted positions).
bool g_stale_at_delete = false;
void recording_changenop(minfo *mi, uint32_t block, int32_t index) {
  // Sampled before the deletion is passed on, since the state at that moment is what matters.
  g_stale_at_delete = (mi->flags & MI_UD_STALE) != 0;
  ChangeNOP(mi, block, index);
}

// The self-copy stands before the multiplication. As the stage goes through a block from its end,
// the multiplication opens its slots first and the deletion comes after it.
TEST_F(LowerLast, ChainsAreStaleFromTheFirstOpening) {
  jit_quad_passes.ChangeNOP = recording_changenop;
  minfo *mi = qp_build("registers 6\nB1: succ 2\n  IMOVE i:r4 i:r4\n  IOP2 sub=3 i:r2 i:r1 i:#3\n");
  mi->flags &= ~MI_UD_STALE;
  g_stale_at_delete = false;
  ASSERT_EQ(TransformForArchitecture_last(mi, mi->dfinfo), 0);
  EXPECT_TRUE(g_stale_at_delete);
  qp_free(mi);
}

// Every slot is opened and emptied through the editing services: a slot left unused is in the
// form of a fresh opening, a deleted quadruple in the form of a deletion, and minfo.n_code counts
// the quadruples of the blocks.
std::vector<cattr *> g_opened, g_emptied;
uint64_t recording_insert(minfo *mi, uint64_t bid, uint64_t pos, uint64_t before, uint64_t after, uint32_t *shift) {
  bbattr *b = mi->bbattr[bid];
  // Keeps the old pointers, because the opening changes the block's slot array. A quadruple found
  // in the new array but not in this copy was created by the opening.
  std::vector<cattr *> old(b->cattr, b->cattr + b->n_cattr);
  const uint64_t r = InsertNOP_codeattr(mi, bid, pos, before, after, shift);
  for (uint32_t i = 0; i < b->n_cattr; i++)
    if (std::find(old.begin(), old.end(), b->cattr[i]) == old.end()) g_opened.push_back(b->cattr[i]);
  return r;
}
void recording_delete(minfo *mi, uint32_t bid, int32_t index) {
  ChangeNOP(mi, bid, index);
  // Recorded after the deletion and kept as a pointer, so the test sees the quadruple as it is at
  // the end of the run.
  g_emptied.push_back(mi->bbattr[bid]->cattr[index]);
}
uint32_t counted_code(const minfo *mi) {
  uint32_t n = 0;
  // Deleted blocks do not count towards n_code, so their quadruples are left out.
  for (uint32_t b = 0; b < mi->n_bb; b++)
    if (!(mi->bbattr[b]->flags & BB_DELETED)) n += mi->bbattr[b]->n_cattr;
  return n;
}
// Compares whole fields, since a fresh slot has no past and each field must hold its initial
// value.
bool in_opened_form(const cattr *c) {
  bool ok = c->word0 == 0x50000 && c->pc == -1 && c->oflags == 0xf100 && c->cflags == 0 && c->constant == 0 &&
            c->subop == 0 && c->target == 0 && c->mb == nullptr;
  for (const opnd &o : c->slot) ok = ok && o.kind == 0 && o.reg == OPND_REG_NONE && o.value == 0;
  return ok;
}
// Looser than the form of an opening: only selected bits of oflags and the low byte of each
// operand kind are compared, so what a deletion leaves in the other bits does not matter.
bool in_deleted_form(const cattr *c) {
  bool ok = c->word0 == 0x50000 && (c->oflags & (OF_REMOVED | OF_NSRC_MASK)) == OF_REMOVED &&
            (c->cflags & CF_CONST_OPERAND) && c->constant == 0 && c->subop == 0 && c->slot[2].value == 0;
  for (const opnd &o : c->slot) ok = ok && (o.kind & 0xff) == 0 && o.reg == OPND_REG_NONE;
  return ok;
}

TEST_F(LowerLast, SlotsAreEditedThroughTheServices) {
  jit_quad_passes.InsertNOP_codeattr = recording_insert;
  jit_quad_passes.ChangeNOP = recording_delete;
  g_opened.clear();
  g_emptied.clear();
  minfo *mi = qp_build(
      "registers 12\n"
      "B1: succ 2\n  IOP2 sub=3 i:r2 i:r1 i:#3\n  IMOVE i:r4 i:r4\n  IOP2 sub=3 i:r1 i:r1 i:#7\n"
      "  MULTIANEWARRAY sub=0,4 a:r9 [i:r5 i:#2 i:r6 i:r8]\n"
      "B2: succ 3\n  IOP1 sub=25 i:r3 i:r3\n  LARGCOPY l:arg(0,2) i:r5\n  AMOVE a:r7 a:r7\n"
      "  IMOVE i:r10 i:#5\n  IOP2 sub=4 i:r11 i:r10 i:=16711935\n  IMOVE i:r10 i:#5\n");
  ASSERT_EQ(TransformForArchitecture_last(mi, mi->dfinfo), 0);
  // Run before the checks, so that they cover the edits of both functions. The second move of 5
  // into r10 is the reload: nothing between the two moves writes r10.
  regen_xconst(mi);
  EXPECT_EQ(mi->n_code, counted_code(mi));
  EXPECT_GE(g_opened.size(), 8u);
  EXPECT_EQ(g_emptied.size(), 3u);  // two self-copies and one reload
  int unused = 0;
  for (const cattr *c : g_opened)
    if (c->oflags & OF_REMOVED) {
      // A slot that was opened but not filled must still look untouched; a half-written one would
      // fail here.
      EXPECT_TRUE(in_opened_form(c));
      unused++;
    }
  EXPECT_EQ(unused, 3);  // after x * 3, after x * 7, and the immediate dimension's slot
  for (const cattr *c : g_emptied) EXPECT_TRUE(in_deleted_form(c));
  // Every removed quadruple in the blocks is one of the two.
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      const cattr *c = mi->bbattr[b]->cattr[i];
      if (c->oflags & OF_REMOVED) {
        EXPECT_TRUE(in_opened_form(c) || in_deleted_form(c)) << b << "." << i;
      }
    }
  qp_free(mi);
}

// ---------------------------------------------------------------------------------------------
// sweep_removed and ll2float2.

TEST(SweepRemoved, GathersFreeSlotsAroundThePosition) {
  minfo *mi = qp_build(
      "registers 9\nB1: succ 2\n  IMOVE i:r1 i:#1\n  nop\n  IMOVE i:r2 i:#2\n  nop\n  IMOVE i:r3 i:#3\n  nop\n"
      "  nop\n  IMOVE i:r4 i:#4\n  nop\n  IMOVE i:r5 i:#5\n");
  bbattr *b = mi->bbattr[1];
  cattr *at = b->cattr[4];
  // Both counts start at 9, which is neither expected result, so a count that was not written is
  // noticed.
  uint32_t nb = 9, na = 9;
  // Slot 4 is the fixed point. The free slots 1 and 3 end up next to it at 2 and 3, and 5, 6 and 8
  // at 5, 6 and 7, while the live quadruples keep their order.
  sweep_removed(b, 4, &nb, &na);
  EXPECT_EQ(nb, 2u);
  EXPECT_EQ(na, 3u);
  // The quadruple at the position must be the same object in the same place, so a caller may hold
  // on to its pointer and index across the sweep.
  EXPECT_EQ(b->cattr[4], at);
  EXPECT_EQ(b->n_cattr, 10u);
  EXPECT_EQ(qp_blocks(mi), qp_blocks_of(
      "registers 9\nB1: succ 2\n  IMOVE i:r1 i:#1\n  IMOVE i:r2 i:#2\n  nop\n  nop\n  IMOVE i:r3 i:#3\n  nop\n"
      "  nop\n  nop\n  IMOVE i:r4 i:#4\n  IMOVE i:r5 i:#5\n"));
  // At the block start: every free slot gathers after the position.
  sweep_removed(b, 0, &nb, &na);
  EXPECT_EQ(nb, 0u);
  EXPECT_EQ(na, 5u);
  EXPECT_EQ(qp_blocks(mi), qp_blocks_of(
      "registers 9\nB1: succ 2\n  IMOVE i:r1 i:#1\n  nop\n  nop\n  nop\n  nop\n  nop\n"
      "  IMOVE i:r2 i:#2\n  IMOVE i:r3 i:#3\n  IMOVE i:r4 i:#4\n  IMOVE i:r5 i:#5\n"));
  qp_free(mi);
}

// Java's (float) of a long, rounded to nearest even in integers.
float reference_l2f(int64_t v) {
  // Handled first, because counting the leading zeros of 0 is undefined.
  if (v == 0) return 0.0f;
  const bool neg = v < 0;
  // Negating in unsigned arithmetic also gives the right magnitude, 2^63, for INT64_MIN, where -v
  // would overflow.
  const uint64_t m = neg ? 0 - (uint64_t)v : (uint64_t)v;
  const int top = 63 - __builtin_clzll(m);
  // At most 24 significant bits fit a float exactly, so nothing is rounded. Beyond this point sh
  // is at least 1, which keeps the shift by sh - 1 valid.
  if (top <= 23) return neg ? -(float)m : (float)m;
  const int sh = top - 23;
  uint64_t q = m >> sh;
  const uint64_t rest = m & ((uint64_t(1) << sh) - 1), half = uint64_t(1) << (sh - 1);
  // Rounds up above the midpoint, and on a tie only if q is odd. For 2^24 + 1, sh is 1, q is 2^23
  // and rest equals half; q is even, so the result is 2^24.
  if (rest > half || (rest == half && (q & 1))) q++;
  // Rounding up can carry q to 2^24, which a float still holds exactly, and scaling by a power of
  // two adds no second rounding.
  const float f = std::ldexp((float)q, sh);
  return neg ? -f : f;
}
uint32_t bits(float f) {
  // Comparing bit patterns is stricter than comparing floats, which treat 0 and -0 as equal.
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}

TEST(Ll2Float2, RoundsLikeJava) {
  std::vector<int64_t> values = {0, 1, -1, INT64_MIN, INT64_MAX, (int64_t(1) << 53) + 1, -(int64_t(1) << 53) - 1,
                                 (int64_t(1) << 53) - 1, (int64_t(1) << 24) + 1,
                                 // Rounds up onto a float midpoint in double, then the tie breaks up.
                                 ((int64_t(1) << 23) + 1) * (int64_t(1) << 37) + (int64_t(1) << 36) - 100};
  std::mt19937_64 rng(52);
  // From the first width that no longer fits a float, with bit 24 on top, to the widest positive
  // long, with bit 62 on top.
  for (int top = 24; top <= 62; top++) {
    const int sh = top - 23;
    for (int k = 0; k < 40; k++) {
      // Bit 23 is forced on, so q is a full 24-bit significand and the value built from it has its
      // highest bit at top.
      const uint64_t q = (uint64_t(1) << 23) | (rng() & ((uint64_t(1) << 23) - 1));
      // The significand followed by a one and then zeros lies exactly halfway between two floats,
      // where the rounding is decided by whether q is even.
      const int64_t mid = (int64_t)((q << sh) | (uint64_t(1) << (sh - 1)));
      for (int64_t d = -2; d <= 2; d++) {
        values.push_back(mid + d);
        values.push_back(-(mid + d));
      }
      // Keeps top + 1 random bits; the shift is at least 1, so the value is not negative.
      values.push_back((int64_t)(rng() >> (63 - top)));
    }
  }
  for (int64_t v : values) ASSERT_EQ(bits(ll2float2(v)), bits(reference_l2f(v))) << v;
  // The nearest doubles here are 256 apart, so the 100 below the midpoint would be lost on the way
  // through double; the resulting tie would then go up to the even neighbour, ending in 2.
  // Rounding once gives (2^23 + 1) * 2^37, whose pattern ends in 1.
  EXPECT_EQ(bits(ll2float2(((int64_t(1) << 23) + 1) * (int64_t(1) << 37) + (int64_t(1) << 36) - 100)), 0x5d800001u);
}

}  // namespace
