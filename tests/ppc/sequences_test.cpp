// Composite sequences executed under qemu: maximum and minimum for every register assignment, the
// conditional moves in their three register-identity cases (spilled operands through a recording
// reload), absolute value, logical negation and int-to-boolean at their edges, and floating-point
// constants (+0.0 from the thread's zero word, others from a data table far from the code).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "bbattr.h"
#include "emit_operand.h"
#include "exec_util.h"
#include "fake/fake_codegen.h"
#include "op_codes.h"
#include "oracle.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

uint32_t blr() { return oracle_words(oracle, oracle_count, "blr").at(0); }
int64_t sext(int32_t v) { return v; }

const int64_t values[] = {0, 1, -1, 7, -7, 0x7fff, -0x8000, 0x12345, INT32_MAX, INT32_MIN,
                          0x100000000ll, -0x100000000ll, INT64_MAX, INT64_MIN};

TEST(MaxMin, EveryRegisterAssignmentAndConstant) {
  using Fn = void (*)(EmitContextT *, int, int, int);
  struct Op {
    const char *name;
    Fn fn;
    bool max, dword;
  } ops[] = {{"max", emit_max_gr_gr, true, false}, {"min", emit_min_gr_gr, false, false},
             {"max8", emit_max_gr8_gr8, true, true}, {"min8", emit_min_gr8_gr8, false, true}};
  const int regs[3][3] = {{5, 3, 4}, {3, 3, 4}, {4, 3, 4}};
  for (const Op &op : ops) {
    for (auto &r : regs) {
      Built b = build_code([&](EmitContextT *c) { op.fn(c, r[0], r[1], r[2]); emit_move_gr_gr(c, 3, r[0]); }, blr());
      uint32_t words = b.nwords - (r[0] != 3 ? 1 : 0);
      EXPECT_EQ(words, r[0] == r[2] || r[0] == r[1] ? 3u : 4u) << op.name;
      for (int64_t x : values)
        for (int64_t y : values) {
          int64_t a = op.dword ? x : sext(static_cast<int32_t>(x)), c = op.dword ? y : sext(static_cast<int32_t>(y));
          int64_t want = op.max ? std::max(a, c) : std::min(a, c);
          EXPECT_EQ(static_cast<int64_t>(call_built(b, a, c)), want) << op.name << " " << a << " " << c << " rd r" << r[0];
        }
    }
  }
  // Constants, word ones beyond 16 bits included (through r0).
  for (int64_t k : values) {
    for (bool max : {true, false}) {
      Built w = build_code([&](EmitContextT *c) { max ? emit_max_gr_i4(c, 3, 3, k) : emit_min_gr_i4(c, 3, 3, k); }, blr());
      Built d = build_code([&](EmitContextT *c) { max ? emit_max_gr_i8(c, 5, 3, k) : emit_min_gr_i8(c, 5, 3, k); emit_move_gr_gr(c, 3, 5); }, blr());
      ASSERT_EQ(w.error | d.error, 0u);
      int64_t k32 = sext(static_cast<int32_t>(k));
      for (int64_t x : values) {
        int64_t a = sext(static_cast<int32_t>(x));
        EXPECT_EQ(static_cast<int64_t>(call_built(w, a)), max ? std::max(a, k32) : std::min(a, k32)) << a << " #" << k;
        EXPECT_EQ(static_cast<int64_t>(call_built(d, x)), max ? std::max(x, k) : std::min(x, k)) << x << " #" << k;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------

// A register operand in register `reg`, spilled to fake slot `spill` when spill >= 0.
struct Operand {
  opnd slot{};
  EmitOperandT op{};
  Operand(int reg, int spill = -1, bool fixed = false) {
    slot.reg = static_cast<uint16_t>(spill < 0 ? 0 : spill);
    slot.flag1 = static_cast<uint8_t>(reg);
    slot.flag0 = spill >= 0 ? (OPND_SPILLED | (fixed ? OPND_RELOAD_REG_FIXED : 0)) : 0;
    op = EmitOperandT{EOP_REG, 'I', reg, &slot};
  }
};

// Code: cmpw cr7,r3,r4; the conditional move rd = (r3 < r4) ? a : b; result in r3.
Built cond_move_code(int rd, Operand &a, Operand &b, uint32_t *sized = nullptr) {
  auto emit = [&](EmitContextT *c) {
    emit_cmp_gr_gr(c, 7, 3, 4);
    emit_cond_move_gr_gr(c, COND_LT, 7, rd, &a.op, &b.op, 0);
    emit_move_gr_gr(c, 3, rd);
  };
  uint8_t a_reg = a.slot.flag1, b_reg = b.slot.flag1;
  uint32_t n = size_words(emit).nwords;
  if (sized) *sized = n;
  a.slot.flag1 = a_reg;  // the sizing pass leaves the slots alone; restore anyway
  b.slot.flag1 = b_reg;
  return build_code(emit, blr());
}

TEST(ConditionalMoves, DestinationIsNeitherOperand) {
  Operand a(5), b(6);
  Built code = cond_move_code(7, a, b);
  EXPECT_EQ(call_built(code, 1, 2, 50, 60), 50u);
  EXPECT_EQ(call_built(code, 2, 1, 50, 60), 60u);
}

TEST(ConditionalMoves, DestinationIsTheSecondOperand) {
  Operand a(5), b(6);
  Built code = cond_move_code(6, a, b);
  EXPECT_EQ(call_built(code, 1, 2, 50, 60), 50u);
  EXPECT_EQ(call_built(code, 2, 1, 50, 60), 60u);
}

TEST(ConditionalMoves, DestinationHoldsBothSpilledOperands) {
  fake_codegen_reset();
  fake_codegen.spill_values[1] = 111;
  fake_codegen.spill_values[2] = 222;
  Operand a(7, 1), b(7, 2);
  Built code = cond_move_code(7, a, b);
  EXPECT_EQ(call_built(code, 1, 2), 111u);
  EXPECT_EQ(call_built(code, 2, 1), 222u);
}

TEST(ConditionalMoves, NeitherSpilledGivesTwoBranchesInARow) {
  Operand a(7), b(7);
  Emitted e = emit_words([&](EmitContextT *c) { emit_cond_move_gr_gr(c, COND_LT, 7, 7, &a.op, &b.op, 0); });
  ASSERT_EQ(e.nwords, 2u);
  // Branch if not less over nothing (to the second branch), then branch if less (to the end).
  EXPECT_EQ(e.words[0], oracle_words(oracle, oracle_count, "bge 7,.+4").at(0));
  EXPECT_EQ(e.words[1], oracle_words(oracle, oracle_count, "blt 7,.+4").at(0));
}

// A spilled operand whose reload register is free to choose is reloaded straight into rd in the
// emitting pass, which then needs fewer words than the sizing pass counted.
TEST(ConditionalMoves, SpilledOperandsReloadIntoTheDestination) {
  fake_codegen_reset();
  fake_codegen.spill_values[3] = 333;
  fake_codegen.spill_values[4] = 444;
  Operand a(8, 3), b(9, 4);
  uint32_t sized = 0;
  Built code = cond_move_code(7, a, b, &sized);
  EXPECT_LT(code.nwords, sized);
  EXPECT_EQ(a.slot.flag1, 7) << "the slot now names rd";
  EXPECT_EQ(call_built(code, 1, 2), 333u);
  EXPECT_EQ(call_built(code, 2, 1), 444u);

  // With the reload register fixed the reload goes to its own register and is copied.
  Operand fa(8, 3, true), fb(9, 4, true);
  uint32_t sized_fixed = 0;
  Built fixed = cond_move_code(7, fa, fb, &sized_fixed);
  EXPECT_EQ(fixed.nwords, sized_fixed);
  EXPECT_EQ(fa.slot.flag1, 8);
  EXPECT_EQ(call_built(fixed, 1, 2), 333u);
  EXPECT_EQ(call_built(fixed, 2, 1), 444u);
}

// A constant operand is in no register, whatever its value.
TEST(ConditionalMoves, ConstantOperandIsNoRegister) {
  Operand a(5);
  EmitOperandT seven{EOP_CONST, 'I', 7, nullptr};
  Built code = build_code([&](EmitContextT *c) {
    emit_cmp_gr_gr(c, 7, 3, 4);
    emit_cond_move_gr_gr(c, COND_LT, 7, 7, &a.op, &seven, 0);
    emit_move_gr_gr(c, 3, 7);
  }, blr());
  EXPECT_EQ(call_built(code, 1, 2, 50), 50u);
  EXPECT_EQ(call_built(code, 2, 1, 50), 7u);
}

TEST(ConditionalMoves, ImmediateForms) {
  Operand a(5);
  Built gi = build_code([&](EmitContextT *c) {
    emit_cmp_gr_gr(c, 7, 3, 4);
    emit_cond_move_gr_imm(c, COND_GT, 7, 6, &a.op, 0x123456789ll);
    emit_move_gr_gr(c, 3, 6);
  }, blr());
  EXPECT_EQ(call_built(gi, 2, 1, 55), 55u);  // rd = (r3 > r4) ? a : imm
  EXPECT_EQ(call_built(gi, 1, 2, 55), 0x123456789u);
  Built ii = build_code([](EmitContextT *c) {
    emit_cmp_gr_gr(c, 0, 3, 4);
    emit_cond_move_imm_imm(c, COND_EQ, 0, 3, 1, 0);
  }, blr());
  EXPECT_EQ(call_built(ii, 4, 4), 1u);
  EXPECT_EQ(call_built(ii, 4, 5), 0u);
}

// ---------------------------------------------------------------------------------------------

TEST(IntIdioms, AbsNotAndBooleanAtTheEdges) {
  Built abs = build_code([](EmitContextT *c) { emit_abs_gr(c, 3, 3); }, blr());
  Built abs_int = build_code([](EmitContextT *c) { emit_op_gr(c, 3, 3, 0, OPU_ABS); }, blr());
  Built abs8 = build_code([](EmitContextT *c) { emit_abs_gr8(c, 3, 3); }, blr());
  Built not_ = build_code([](EmitContextT *c) { emit_not_gr(c, 5, 3); emit_move_gr_gr(c, 3, 5); }, blr());
  Built i2z = build_code([](EmitContextT *c) { emit_i2z_gr(c, 3, 3); }, blr());
  for (int32_t v : {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MIN + 1}) {
    int64_t a = v;
    int32_t java_abs = v == INT32_MIN ? v : (v < 0 ? -v : v);
    EXPECT_EQ(static_cast<int32_t>(call_built(abs, a)), java_abs) << v;
    EXPECT_EQ(static_cast<int64_t>(call_built(abs_int, a)), sext(java_abs)) << v;
    EXPECT_EQ(call_built(not_, a), v == 0 ? 1u : 0u) << v;
    EXPECT_EQ(call_built(i2z, a), v != 0 ? 1u : 0u) << v;
  }
  EXPECT_EQ(static_cast<int64_t>(call_built(abs, sext(INT32_MIN))), 0x80000000ll)
      << "the 64-bit result; the int dispatcher sign-extends it";
  for (int64_t v : {int64_t(0), int64_t(-5), INT64_MAX, INT64_MIN})
    EXPECT_EQ(static_cast<int64_t>(call_built(abs8, v)), v == INT64_MIN ? v : (v < 0 ? -v : v)) << v;
}

TEST(IntIdioms, CompareToRegister) {
  Built eq = build_code([](EmitContextT *c) { emit_cmp_gr_gr_gr(c, COND_EQ, 5, 3, 4); emit_move_gr_gr(c, 3, 5); }, blr());
  Built ne = build_code([](EmitContextT *c) { emit_cmp_gr_gr_gr(c, COND_NE, 5, 3, 4); emit_move_gr_gr(c, 3, 5); }, blr());
  Built eqz = build_code([](EmitContextT *c) { emit_cmp_gr_gr_imm(c, COND_EQ, 5, 3, 0); emit_move_gr_gr(c, 3, 5); }, blr());
  Built nez = build_code([](EmitContextT *c) { emit_cmp_gr_gr_imm(c, COND_NE, 3, 3, 0); }, blr());
  for (int64_t a : {int64_t(0), int64_t(3), int64_t(-1), int64_t(INT32_MIN)})
    for (int64_t b : {int64_t(0), int64_t(3), int64_t(-1)}) {
      EXPECT_EQ(call_built(eq, a, b), a == b ? 1u : 0u);
      EXPECT_EQ(call_built(ne, a, b), a != b ? 1u : 0u);
    }
  EXPECT_EQ(call_built(eqz, 0), 1u);
  EXPECT_EQ(call_built(eqz, 9), 0u);
  EXPECT_EQ(call_built(nez, 0), 0u);
  EXPECT_EQ(call_built(nez, sext(INT32_MIN)), 1u);
}

// ---------------------------------------------------------------------------------------------
// Floating-point constants. The code runs with r16 pointing at a fake execution environment whose
// doubleword at 584 is zero (r16 belongs to the caller and is kept in r7 meanwhile); the loaded
// register is stored with stfd to r4.

uint64_t run_constant(const EmitFn &load, uint32_t *emitted = nullptr, uint32_t *sized = nullptr) {
  static uint64_t ee[128];
  std::memset(ee, 0xee, sizeof ee);
  ee[584 / 8] = 0;
  auto fn = [&](EmitContextT *c) {
    emit_move_gr_gr(c, 7, 16);
    emit_move_gr_gr(c, 16, 3);
    load(c);
    emit_move_mem_fr8(c, 4, 0, 1, MEMK_FIELD);
    emit_move_gr_gr(c, 16, 7);
  };
  uint32_t s = size_words(fn).nwords;  // maps the data-table slots
  Built b = build_code(fn, blr());
  EXPECT_EQ(b.error, 0u);
  EXPECT_GE(s, b.nwords);
  if (emitted) *emitted = b.nwords;
  if (sized) *sized = s;
  uint64_t out = 0;
  call_built(b, reinterpret_cast<uint64_t>(ee), reinterpret_cast<uint64_t>(&out));
  return out;
}

uint64_t dbits(double d) { uint64_t b; std::memcpy(&b, &d, 8); return b; }

TEST(FloatConstants, PositiveZeroComesFromTheZeroWord) {
  fake_codegen_reset();
  static const uint32_t zero4 = 0;
  static const uint64_t zero8 = 0;
  uint32_t n4 = 0, n8 = 0;
  EXPECT_EQ(run_constant([](EmitContextT *c) { emit_move_fr4_genimm(c, 1, &zero4); }, &n4), dbits(0.0));
  EXPECT_EQ(run_constant([](EmitContextT *c) { emit_move_fr8_genimm(c, 1, &zero8); }, &n8), dbits(0.0));
  EXPECT_EQ(n4, 5u);  // four scaffold words and the one load
  EXPECT_EQ(n8, 5u);
  EXPECT_TRUE(fake_codegen.slots.empty()) << "+0.0 takes no data-table slot";
}

TEST(FloatConstants, OtherConstantsComeFromTheDataTable) {
  fake_codegen_reset();
  ASSERT_NE(fake_codegen.table, nullptr);
  static const float minus_zero_f = -0.0f, f = 1.5f;
  static const double minus_zero_d = -0.0, d = 3.25;
  uint32_t bits_f, bits_mzf;
  std::memcpy(&bits_f, &f, 4);
  std::memcpy(&bits_mzf, &minus_zero_f, 4);
  EXPECT_EQ(run_constant([](EmitContextT *c) { emit_move_fr4_genimm(c, 1, &minus_zero_f); }), dbits(-0.0));
  EXPECT_EQ(run_constant([](EmitContextT *c) { emit_move_fr4_genimm(c, 1, &f); }), dbits(1.5));
  EXPECT_EQ(run_constant([](EmitContextT *c) { emit_move_fr8_genimm(c, 1, &minus_zero_d); }), dbits(-0.0));
  EXPECT_EQ(run_constant([](EmitContextT *c) { emit_move_fr8_genimm(c, 1, &d); }), dbits(3.25));
  EXPECT_EQ(fake_codegen.slots.size(), 4u);
  EXPECT_EQ(fake_codegen.slots[2] % 8, 0u) << "double slots are 8-byte aligned";
  // emit_float_const: 'Y' through the table, 'X' at its own address.
  EmitOperandT y{EOP_FTABLE, 'D', reinterpret_cast<int64_t>(&d), nullptr};
  EmitOperandT x{EOP_FCONST, 'F', reinterpret_cast<int64_t>(&f), nullptr};
  EXPECT_EQ(run_constant([&](EmitContextT *c) { emit_float_const(c, 1, &y); }), dbits(3.25));
  EXPECT_EQ(run_constant([&](EmitContextT *c) { emit_float_const(c, 1, &x); }), dbits(1.5));
}

// The sizing pass cannot know the slot's address: it sizes the longest load, so the emitting pass
// fits whatever the address and whatever the pool does.
TEST(FloatConstants, SizingCoversAFarSlotAndABusyPool) {
  fake_codegen_reset();
  printf("data table at %p\n", static_cast<void *>(fake_codegen.table));
  static const double d = -7.125;
  for (bool busy : {false, true}) {
    toc_lock = busy ? 1 : 0;
    uint32_t emitted = 0, sized = 0;
    EXPECT_EQ(run_constant([](EmitContextT *c) { emit_move_fr8_genimm(c, 1, &d); }, &emitted, &sized),
              dbits(-7.125));
    EXPECT_GE(sized, emitted);
    Emitted s = size_words([](EmitContextT *c) { emit_move_fr8_genimm(c, 1, &d); });
    EXPECT_EQ(s.nwords, 5u) << "the placeholder's high part takes four words, then the load";
  }
  toc_lock = 0;
}

}  // namespace
