// The differential suite of the integer operations: for every operation code over the operand
// table, the compile-time folding and the emitted code (operation dispatch by register, by
// constant, one-operand, and the 64-bit forms) executed under qemu are compared with the JVM's
// results, computed at build time by the machine's java. The whole 64-bit register must hold the
// sign extension of Java's int. Divisions by zero reach the zero-divisor trap; MIN_VALUE / -1 and
// MIN_VALUE % -1 go through the overflow trap.
#include <gtest/gtest.h>

#include <map>

#include "bbattr.h"
#include "cond_code.h"
#include "exec_util.h"
#include "java_int_ops.h"
#include "java_trap_handler.h"
#include "op_codes.h"
#include "oracle.h"
#include "ppc/encoders.h"
#include "quadgen/int_fold.h"

namespace {

// The reference word for a return, passed to build_code along with each emitted sequence; at(0)
// throws if the lookup yields no word.
uint32_t blr() { return oracle_words(oracle, oracle_count, "blr").at(0); }
// The widening conversion copies bit 31 into the upper word, so -1 becomes 0xffffffffffffffff, the
// register form the emitted int code takes and must give back.
int64_t sext(int32_t v) { return v; }

// Rotates are left out on purpose: their counts reach the emitted code unreduced, while these
// three get counts masked by the caller.
bool is_shift(int code) { return code == OPB_SHL || code == OPB_SHR || code == OPB_USHR; }

// The Java table's results by (code, a, b).
struct Key {
  int code;
  int64_t a, b;
  bool operator<(const Key &o) const {
    return code != o.code ? code < o.code : a != o.a ? a < o.a : b < o.b;
  }
};

// Ties the trap handler to a scope. A failing ASSERT returns from the test early, and the
// destructor still removes the handler then.
struct TrapGuard {
  TrapGuard() { install_java_trap_handler(); }
  ~TrapGuard() { remove_java_trap_handler(); }
};

// Checks one executed int result against the JVM's, counting the traps it must have taken.
void expect_int(uint64_t got, const IntBinRef &j, int arith_before) {
  // A division by zero has to yield the sentinel and raise the arithmetic count by exactly one.
  // The caller must read arith_before before it runs the code, since the call is already over when
  // this function starts.
  if (j.exc) {
    EXPECT_EQ(got, ARITH_SENTINEL) << "ArithmeticException expected";
    EXPECT_EQ(java_traps.arithmetic, arith_before + 1);
  } else {
    // All 64 bits are compared, so a result of -1 left as 0x00000000ffffffff fails although its
    // low word is right.
    EXPECT_EQ(static_cast<int64_t>(got), sext(j.r));
    EXPECT_EQ(java_traps.arithmetic, arith_before);
  }
}

// ---------------------------------------------------------------------------------------------

TEST(IntFolding, TwoOperandCodesFoldLikeJavaOrDeclineExactlyTheirSet) {
  for (const IntBinRef &j : int_bin_ref) {
    SCOPED_TRACE(::testing::Message() << OPBU_names[j.code] << " " << j.a << ", " << j.b);
    // The filler value shows whether df_calc_op2 wrote through the pointer, which it may do only
    // when it returns 1.
    int32_t r = 0x5a5a5a5a;
    int folded = df_calc_op2(nullptr, j.code, j.a, j.b, &r);
    bool div = j.code == OPB_DIV || j.code == OPB_REM;
    // The declined set is wider than Java's special cases. MIN_VALUE / 2 is an ordinary division,
    // yet it is not folded either, because any division or remainder with MIN_VALUE on either side
    // is left to the emitted code.
    bool declines = j.code == OPB_ROTL || j.code == OPB_ROTR ||
                    (div && (j.b == 0 || j.b == INT32_MIN || j.a == INT32_MIN));
    EXPECT_EQ(folded, declines ? 0 : 1);
    if (folded) {
      EXPECT_EQ(r, j.r);
    } else {
      EXPECT_EQ(r, 0x5a5a5a5a) << "nothing is stored when declining";
    }
  }
  // Codes that df_calc_op2 has to refuse. The operands 6 and 3 would be harmless even for a
  // division, so the refusal can only come from the code itself.
  for (unsigned code : {0u, 9u, 10u, 11u, 16u, 18u, 19u, 20u, 21u, 23u, 24u, 40u, 56u, 0xffffu}) {
    int32_t r = 7;
    EXPECT_EQ(df_calc_op2(nullptr, code, 6, 3, &r), 0) << code;
    EXPECT_EQ(r, 7);
  }
  // Operands are the low 32 bits of what is passed.
  int32_t r;
  // The low word of 0x1ffffffff is 0xffffffff, which is -1 as an int, and -1 + 1 folds to 0. The
  // ASSERT keeps r from being read if nothing was stored.
  ASSERT_EQ(df_calc_op2(nullptr, OPB_ADD, 0x1ffffffffll, 1, &r), 1);
  EXPECT_EQ(r, 0);
}

TEST(IntFolding, OneOperandCodesFoldLikeJavaOrDeclineExactlyTheirSet) {
  for (const IntUnRef &j : int_un_ref) {
    SCOPED_TRACE(::testing::Message() << OPBU_names[j.code] << " " << j.a);
    int32_t r = 0x5a5a5a5a;
    int folded = df_calc_op1(nullptr, j.code, j.a, &r);
    bool declines = j.code == OPU_x2I || j.code == OPU_x2UB;
    EXPECT_EQ(folded, declines ? 0 : 1);
    if (folded) {
      EXPECT_EQ(r, j.r);
    } else {
      EXPECT_EQ(r, 0x5a5a5a5a);
    }
  }
  // Sweeps every code from 0 to 59, so a code that starts or stops folding is noticed even when
  // int_un_ref has no row for it. Only the return value matters here; r is never read.
  for (unsigned code = 0; code < 60; code++) {
    bool table = code == 24 || code == 25 || code == 26 || code == 40 || code == 44 || code == 45 ||
                 code == 46 || code == 48;
    int32_t r;
    EXPECT_EQ(df_calc_op1(nullptr, code, 200, &r), table ? 1 : 0) << code;
  }
}

// ---------------------------------------------------------------------------------------------

TEST(IntDispatch, RegisterFormsMatchJavaForEveryRegisterAssignment) {
  TrapGuard traps;
  // The overlapping rows catch a sequence that writes its destination before it has read both
  // sources. With {4, 3, 4}, an early write to r4 would destroy the second operand.
  const int regs[3][3] = {{5, 3, 4}, {3, 3, 4}, {4, 3, 4}};  // rd distinct, rd = ra, rd = rb
  for (int code : {OPB_ADD, OPB_SUB, OPB_MUL, OPB_AND, OPB_OR, OPB_XOR, OPB_MAX, OPB_MIN, OPB_DIV,
                   OPB_REM, OPB_SHL, OPB_SHR, OPB_USHR, OPB_ROTL, OPB_ROTR}) {
    for (auto &r : regs) {
      Built b = build_code([&](EmitContextT *c) {
        emit_op_gr_gr(c, r[0], r[1], r[2], 0, code);
        // The operands arrive in r3 and r4 and the result is returned in r3, so a result built in
        // r4 or r5 has to be moved there before the return.
        emit_move_gr_gr(c, 3, r[0]);
      }, blr());
      // Stops before code from a failed emission is executed.
      ASSERT_EQ(b.error, 0u);
      for (const IntBinRef &j : int_bin_ref) {
        if (j.code != code) continue;
        SCOPED_TRACE(::testing::Message() << OPBU_names[code] << " " << j.a << ", " << j.b << " rd r" << r[0]);
        // The code generator hands the register shifts counts reduced to five bits.
        int32_t bv = is_shift(code) ? (j.b & 31) : j.b;
        int before = java_traps.arithmetic, fixed = java_traps.overflow_fixed;
        expect_int(call_built(b, sext(j.a), sext(bv)), j, before);
        // This is the only pair whose quotient does not fit an int. Java gives MIN_VALUE for the
        // division and 0 for the remainder without an exception, so overflow_fixed must rise by
        // one while the arithmetic count stays put.
        bool overflow = (code == OPB_DIV || code == OPB_REM) && j.a == INT32_MIN && j.b == -1;
        EXPECT_EQ(java_traps.overflow_fixed, fixed + (overflow ? 1 : 0));
      }
    }
  }
  EXPECT_EQ(java_traps.other, 0);
}

TEST(IntDispatch, ConstantFormsMatchJava) {
  TrapGuard traps;
  std::map<Key, int32_t> seen;
  for (int code : {OPB_ADD, OPB_SUB, OPB_MUL, OPB_AND, OPB_OR, OPB_XOR, OPB_MAX, OPB_MIN, OPB_DIV,
                   OPB_REM, OPB_SHL, OPB_SHR, OPB_USHR, OPB_ROTL, OPB_ROTR}) {
    // The constant becomes part of the code, so each k needs its own build, which then runs for
    // every matching row. Shift counts go in unreduced, unlike in the register test: reducing them
    // is up to emit_op_gr_imm.
    for (int32_t k : int_operands) {
      // The dividend-not-negative mark is set on the quadruple only for the tests below.
      Built b = build_code([&](EmitContextT *c) { emit_op_gr_imm(c, 3, 3, k, 0, code, nullptr); },
                           blr());
      ASSERT_EQ(b.error, 0u) << OPBU_names[code] << " #" << k;
      for (const IntBinRef &j : int_bin_ref) {
        if (j.code != code || j.b != k) continue;
        SCOPED_TRACE(::testing::Message() << OPBU_names[code] << " " << j.a << ", #" << k);
        int before = java_traps.arithmetic;
        expect_int(call_built(b, sext(j.a)), j, before);
      }
    }
  }
  // MIN_VALUE divided by the constant -1 must come out right without the overflow trap. Comparing
  // with zero relies on the counters starting at zero for this test.
  EXPECT_EQ(java_traps.overflow_fixed, 0) << "a constant divisor has no checks";
  EXPECT_EQ(java_traps.other, 0);
}

// Division and remainder by a power of two for a dividend known not to be negative.
TEST(IntDispatch, NonNegativeDividendMark) {
  cattr q{};
  q.word0 = 0x200000;
  cattr *qp = &q;
  for (int code : {OPB_DIV, OPB_REM}) {
    // Negative powers are included because the quotient changes sign while the remainder does not:
    // 7 / -2 is -3 and 7 % -2 is 1. A constant added here needs rows in int_bin_ref, as only rows
    // with the same b are run.
    for (int32_t k : {2, 4, 8, 1 << 30, -2, -8}) {
      Built b = build_code([&](EmitContextT *c) { emit_op_gr_imm(c, 3, 3, k, 0, code, &qp); }, blr());
      for (const IntBinRef &j : int_bin_ref) {
        // Negative dividends would break the promise made by the mark. Java rounds toward zero, so
        // -7 / 4 is -1, while a bare arithmetic shift of -7 by 2 gives -2.
        if (j.code != code || j.b != k || j.a < 0) continue;
        EXPECT_EQ(static_cast<int64_t>(call_built(b, sext(j.a))), sext(j.r))
            << OPBU_names[code] << " " << j.a << " / " << k;
      }
    }
  }
}

// XER[SO] is sticky and compiled code never clears it: x / -1 must not depend on the history.
TEST(IntDispatch, DivisionByMinusOneInAnyOrderAndRepeatedly) {
  TrapGuard traps;
  Built by_constant = build_code([](EmitContextT *c) { emit_op_gr_imm(c, 3, 3, -1, 0, OPB_DIV, nullptr); }, blr());
  Built by_register = build_code([](EmitContextT *c) { emit_op_gr_gr(c, 3, 3, 4, 0, OPB_DIV); }, blr());
  Built rem_register = build_code([](EmitContextT *c) { emit_op_gr_gr(c, 3, 3, 4, 0, OPB_REM); }, blr());
  // MIN_VALUE stands before ordinary dividends, so the overflow it leaves in XER[SO] is still set
  // when they are divided. The repeated rounds carry that state into the first entries as well.
  const int32_t order[] = {-7, INT32_MIN, -7, 7, INT32_MIN, INT32_MIN, 0, -7};
  for (int round = 0; round < 3; round++) {
    for (int32_t a : order) {
      // The negation is done in 64 bits because negating MIN_VALUE as an int overflows; Java wraps
      // that quotient back to MIN_VALUE.
      int64_t want = a == INT32_MIN ? INT32_MIN : -int64_t(a);
      EXPECT_EQ(static_cast<int64_t>(call_built(by_constant, sext(a))), want) << a;
      // Sampled anew for each dividend, since the remainder at the end of the loop body may also
      // take the overflow trap.
      int fixed = java_traps.overflow_fixed;
      EXPECT_EQ(static_cast<int64_t>(call_built(by_register, sext(a), sext(-1))), want) << a;
      EXPECT_EQ(java_traps.overflow_fixed, fixed + (a == INT32_MIN ? 1 : 0));
      EXPECT_EQ(static_cast<int64_t>(call_built(rem_register, sext(a), sext(-1))), 0) << a;
    }
  }
  // Three rounds, five entries of order other than MIN_VALUE, and the two register sequences make
  // 30; the constant form adds nothing.
  EXPECT_EQ(java_traps.overflow_passed, 3 * 5 * 2);  // the other dividends divide normally
}

TEST(IntDispatch, OneOperandCodesMatchJava) {
  for (int code : {OPU_NEG, OPU_ABS, OPU_NOT, OPU_BOOLNOT, OPU_x2I, OPU_x2S, OPU_x2C, OPU_x2B,
                   OPU_x2UB, OPU_x2Z}) {
    // r5 keeps the source apart from the destination, r3 makes them the same register.
    for (int rd : {5, 3}) {
      Built b = build_code([&](EmitContextT *c) {
        emit_op_gr(c, rd, 3, 0, code);
        emit_move_gr_gr(c, 3, rd);
      }, blr());
      for (const IntUnRef &j : int_un_ref) {
        if (j.code != code) continue;
        EXPECT_EQ(static_cast<int64_t>(call_built(b, sext(j.a))), sext(j.r))
            << OPBU_names[code] << " " << j.a << " rd r" << rd;
      }
    }
  }
}

// With the record bit, CR0 describes the int result (the final extsw carries it).
TEST(IntDispatch, RecordFormsCompareTheIntResult) {
  Built add = build_code([](EmitContextT *c) { emit_op_gr_gr(c, 3, 3, 4, 1, OPB_ADD); emit_mfcr(c, 3); }, blr());
  Built neg = build_code([](EmitContextT *c) { emit_op_gr(c, 3, 3, 1, OPU_NEG); emit_mfcr(c, 3); }, blr());
  // CR0 is the top four bits of the 32-bit condition register. The mask 0xe drops its lowest bit,
  // a copy of the sticky XER[SO] that earlier overflows may have set, leaving 8 for negative, 4
  // for positive and 2 for zero.
  auto cr0 = [](uint64_t cr) { return static_cast<int>((cr >> 28) & 0xe); };
  EXPECT_EQ(cr0(call_built(add, 0x7fffffff, 1)), 8);  // 0x80000000 is negative as an int
  EXPECT_EQ(cr0(call_built(add, 1, -1)), 2);
  EXPECT_EQ(cr0(call_built(add, 5, 1)), 4);
  // A 64-bit negation of the sign-extended MIN_VALUE gives positive 0x80000000; only the int view
  // of it is negative.
  EXPECT_EQ(cr0(call_built(neg, sext(INT32_MIN))), 8);
}

// ---------------------------------------------------------------------------------------------

TEST(LongDispatch, RegisterConstantAndOneOperandFormsMatchJava) {
  TrapGuard traps;
  for (int code : {OPB_ADD, OPB_SUB, OPB_MUL, OPB_AND, OPB_OR, OPB_XOR, OPB_MAX, OPB_MIN, OPB_DIV,
                   OPB_SHL, OPB_SHR, OPB_USHR}) {
    Built reg = build_code([&](EmitContextT *c) { emit_op_gr8_gr8(c, 5, 3, 4, 0, code); emit_move_gr_gr(c, 3, 5); }, blr());
    // Holds one build per constant for the current operation, made when a row first needs it,
    // because the same b recurs with many values of a.
    std::map<int64_t, Built> by_constant;
    for (const LongBinRef &j : long_bin_ref) {
      if (j.code != code) continue;
      SCOPED_TRACE(::testing::Message() << OPBU_names[code] << " " << j.a << ", " << j.b);
      // Long shifts use the low six bits of the count, so 65 becomes 1. The constant form below
      // receives the unreduced value.
      int64_t b = is_shift(code) ? (j.b & 63) : j.b;
      int before = java_traps.arithmetic, fixed = java_traps.overflow_fixed;
      uint64_t got = call_built(reg, j.a, b);
      if (j.exc) {
        EXPECT_EQ(got, ARITH_SENTINEL);
        EXPECT_EQ(java_traps.arithmetic, before + 1);
      } else {
        EXPECT_EQ(static_cast<int64_t>(got), j.r);
      }
      bool overflow = code == OPB_DIV && j.a == INT64_MIN && j.b == -1;
      EXPECT_EQ(java_traps.overflow_fixed, fixed + (overflow ? 1 : 0));
      // The register checks above must come first, as emit_op_gr8_imm ends the process for
      // OPB_DIV.
      if (code == OPB_DIV) continue;  // no 64-bit division by a constant here
      if (!by_constant.count(j.b)) {
        int64_t k = j.b;
        by_constant[k] = build_code([&](EmitContextT *c) { emit_op_gr8_imm(c, 3, 3, k, 0, code); }, blr());
        ASSERT_EQ(by_constant[k].error, 0u);
      }
      EXPECT_EQ(static_cast<int64_t>(call_built(by_constant[j.b], j.a)), j.r) << "by constant";
    }
  }
  for (int code : {OPU_NEG, OPU_ABS}) {
    Built b = build_code([&](EmitContextT *c) { emit_op_gr8(c, 3, 3, code); }, blr());
    for (const LongUnRef &j : long_un_ref) {
      if (j.code == code) {
        EXPECT_EQ(static_cast<int64_t>(call_built(b, j.a)), j.r) << OPBU_names[code] << " " << j.a;
      }
    }
  }
  Built x2l = build_code([](EmitContextT *c) { emit_op_gr8(c, 3, 3, OPU_x2L); }, blr());
  // The input has a clear upper word, so the expected value appears only if bit 31 is really
  // extended.
  EXPECT_EQ(static_cast<int64_t>(call_built(x2l, 0x80000000ull)), int64_t(INT32_MIN));
  EXPECT_EQ(java_traps.other, 0);
}

// Multiplication of a long by 2^k is a 64-bit shift: the upper word takes part.
TEST(LongDispatch, MultiplicationByPowersOfTwoKeepsTheUpperWord) {
  for (int64_t k : {int64_t(1), int64_t(2), int64_t(4), int64_t(1024), int64_t(16384)}) {
    for (int code : {OPB_MUL, OPB_UMUL}) {
      Built b = build_code([&](EmitContextT *c) { emit_op_gr8_imm(c, 3, 3, k, 0, code); }, blr());
      // For k = 4 the product is 0x400000004; a shift of the low word alone would give 4. Signed
      // and unsigned multiplication agree in the low 64 bits, so both codes share one expectation.
      EXPECT_EQ(static_cast<int64_t>(call_built(b, 0x100000001ll)), int64_t(0x100000001ll * k));
      EXPECT_EQ(static_cast<int64_t>(call_built(b, -0x300000005ll)), int64_t(-0x300000005ll * k));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The exit paths end the process, as death tests in child processes.

TEST(IntDispatchDeathTest, UnsupportedOperationsEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "fast");
  static uint32_t buf[64];
  // Evaluated inside each EXPECT_EXIT statement, so the context is set up afresh in the child
  // process that is about to exit.
  auto ctx = [] {
    static EmitContextT c;
    emit_context_init_oneoff(&c, buf, nullptr);
    return &c;
  };
  // The pattern is searched for in the child's stderr. Its closing newline ends the number, so 16
  // cannot match the start of a longer one.
  EXPECT_EXIT(emit_op_gr_gr(ctx(), 3, 4, 5, 0, OPB_USHL), ::testing::ExitedWithCode(255), "unsupported operation 16\n");
  EXPECT_EXIT(emit_op_gr_imm(ctx(), 3, 4, 5, 0, OPB_USHL, nullptr), ::testing::ExitedWithCode(255), "unsupported operation 16\n");
  // OPB_REM is supported for ints but has no 64-bit form, which is also why the long test leaves
  // it out.
  EXPECT_EXIT(emit_op_gr8_gr8(ctx(), 3, 4, 5, 0, OPB_REM), ::testing::ExitedWithCode(255), "unsupported operation 13\n");
  EXPECT_EXIT(emit_op_gr8_imm(ctx(), 3, 4, 5, 0, OPB_DIV), ::testing::ExitedWithCode(255), "unsupported operation 12\n");
  EXPECT_EXIT(emit_op_gr(ctx(), 3, 4, 0, OPU_SIN), ::testing::ExitedWithCode(255), "unsupported operation 27\n");
  EXPECT_EXIT(emit_op_gr8(ctx(), 3, 4, OPU_x2I), ::testing::ExitedWithCode(255), "unsupported operation 42\n");
  EXPECT_EXIT(emit_op_gr_gr(ctx(), 3, 4, 5, 0, -1), ::testing::ExitedWithCode(255), "unsupported operation -1\n");
  EXPECT_EXIT(emit_opaddr_gr_gr(ctx(), 3, 4, 5, OPB_AND, 0), ::testing::ExitedWithCode(255), "unsupported operation 4\n");
  EXPECT_EXIT(emit_cmp_gr_gr_gr(ctx(), COND_LT, 3, 4, 5), ::testing::ExitedWithCode(255), "unsupported operation 4\n");
  EXPECT_EXIT(emit_move_gr_memv(ctx(), 3, 4, 0, 8, 3), ::testing::ExitedWithCode(255), "unsupported size for emit_move_gr_memv 3\n");
  EXPECT_EXIT(emit_move_memv_gr(ctx(), 4, 0, 3, 8, 16), ::testing::ExitedWithCode(255), "unsupported size for emit_move_memv_gr 16\n");
}

// ROTR rotates right (an emitter that emitted nothing for it would leave the destination stale).
TEST(IntDispatch, RotateRightWritesTheDestination) {
  Built reg = build_code([](EmitContextT *c) { emit_op_gr_gr(c, 5, 3, 4, 0, OPB_ROTR); emit_move_gr_gr(c, 3, 5); }, blr());
  Built imm = build_code([](EmitContextT *c) { emit_op_gr_imm(c, 5, 3, 8, 0, OPB_ROTR, nullptr); emit_move_gr_gr(c, 3, 5); }, blr());
  // The low byte 0x78 moves to the top, and the result stays positive because bit 31 is clear.
  EXPECT_EQ(static_cast<int64_t>(call_built(reg, 0x12345678, 8)), int64_t(0x78123456));
  EXPECT_EQ(static_cast<int64_t>(call_built(imm, 0x12345678)), int64_t(0x78123456));
  // Here the lowest bit moves into bit 31, so the upper word must be filled with ones.
  EXPECT_EQ(static_cast<int64_t>(call_built(reg, 0x1, 1)), int64_t(INT32_MIN));
}

}  // namespace
