// The condition utilities: reverse_cond and swap_cond checked on every code 1-12 against what the
// conditions mean on pairs of values, and the reversal of a block's conditional branch.
#include <gtest/gtest.h>

#include <cstdint>

#include "codegen/codegen_services.h"
#include "cond_code.h"
#include "test_method.h"

namespace {

// What condition c says of (a, b).
bool holds(uint32_t c, int64_t a, int64_t b) {
  uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  switch (c & COND_MASK) {
    case COND_ALWAYS: return true;
    case COND_EQ: return a == b;
    case COND_NE: return a != b;
    case COND_LT: return a < b;
    case COND_LE: return a <= b;
    case COND_GT: return a > b;
    case COND_GE: return a >= b;
    case COND_NEVER: return false;
    case COND_LTU: return ua < ub;
    case COND_LEU: return ua <= ub;
    case COND_GTU: return ua > ub;
    case COND_GEU: return ua >= ub;
  }
  ADD_FAILURE() << "condition " << c;
  return false;
}

const int64_t kValues[] = {INT64_MIN, -2, -1, 0, 1, 2, INT64_MAX};

TEST(Conditions, ReverseNegatesAndSwapExchangesOperands) {
  for (uint32_t c = 1; c <= 12; c++) {
    SCOPED_TRACE(c);
    uint32_t r = reverse_cond(c), s = swap_cond(c);
    bool has_reverse = c != COND_ALWAYS && c != COND_NEVER;
    EXPECT_EQ(r != c, has_reverse);
    if (has_reverse) {
      EXPECT_EQ(reverse_cond(r), c) << "an involution";
    }
    EXPECT_EQ(swap_cond(s), c);
    for (int64_t a : kValues)
      for (int64_t b : kValues) {
        if (has_reverse) {
          EXPECT_EQ(holds(r, a, b), !holds(c, a, b)) << a << " " << b;
        }
        EXPECT_EQ(holds(s, b, a), holds(c, a, b)) << a << " " << b;
      }
    // The prediction hint stays.
    for (uint32_t hint : {COND_HINT_TAKEN, COND_HINT_NOT_TAKEN}) {
      EXPECT_EQ(reverse_cond(c | hint), r | hint);
      EXPECT_EQ(swap_cond(c | hint), s | hint);
    }
  }
  // The codes outside 1-12 have neither.
  for (uint32_t c : {0u, 13u, 14u, 15u, 16u}) {
    EXPECT_EQ(reverse_cond(c), c);
    EXPECT_EQ(swap_cond(c), c);
  }
}

TEST(Conditions, ReversingABranchTurnsItForGood) {
  TestMethod m(4);
  // Block 1 ends in "if lt goto 2", block 2 laid out next: successors {3 (fall-through), 2 (taken)}.
  m.succ[2] = 3;
  m.succ[3] = 2;
  cattr &br = m.quad(1, 5);
  br.subop_h0 = COND_LT;
  br.target = 2;
  m.c.branch_quad = 5;
  uint32_t r = reverse_jump_cond(&m.c, COND_LT | COND_HINT_TAKEN, 1, 2);
  EXPECT_EQ(r, COND_GE | COND_HINT_TAKEN);
  EXPECT_EQ(m.succ[2], 2);
  EXPECT_EQ(m.succ[3], 3);
  EXPECT_EQ(br.subop_h0, COND_GE);
  EXPECT_EQ(br.target, 3u);
  EXPECT_TRUE(br.word0 & 0x80000000u);
}

}  // namespace
