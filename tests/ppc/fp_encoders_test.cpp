// Words of the floating-point encoders against the real assembler, their counts in both passes,
// the frame-use flag, the compare-elision fields, the killed-register masks, the refusal of
// long to float from r0, and the dispatchers' failures.
#include <gtest/gtest.h>

#include "codegen/codegen_start.h"
#include "emit_operand.h"
#include "emit_util.h"
#include "op_codes.h"
#include "oracle.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

#define CASE(text, flags, ...) {text, flags, [](EmitContextT *c) { __VA_ARGS__; }},
const OracleCase cases[] = {
#include "fp_cases.inc"
};
#undef CASE

// Every word matches the assembler, and the sizing pass counts exactly the words the emitting pass
// writes (it patches nothing: it has no code to patch).
TEST(FpEncoders, EveryCaseMatchesTheAssemblerAndIsSizedExactly) {
  for (const OracleCase &k : cases) {
    SCOPED_TRACE(k.text);
    std::vector<uint32_t> expected = oracle_words(oracle, oracle_count, k.text);
    Emitted e = emit_words(k.emit, k.flags);
    EXPECT_EQ(hex_words(e.words), hex_words(expected));
    EXPECT_EQ(e.error, 0u);
    Emitted s = size_words(k.emit, k.flags);
    EXPECT_EQ(s.nwords, e.nwords);
    EXPECT_EQ(s.error, 0u);
    EXPECT_EQ(s.ctx.code_ptr, 4ull * s.nwords);
  }
}

TEST(FpEncoders, LongToFloatRefusesR0AsItsSource) {
  for (Emitted e : {emit_words([](EmitContextT *c) { emit_convert_long2float(c, 1, 0); }),
                    size_words([](EmitContextT *c) { emit_convert_long2float(c, 1, 0); })}) {
    EXPECT_EQ(e.nwords, 0u);
    EXPECT_EQ(e.error, uint32_t(EMIT_ERR_R0_CLOBBER));
  }
}

// EMIT2_FRAME_USED: set by the sequences that pass a value through the scratch slot, and by the
// Java maximum and minimum with b in a register; not by the others.
TEST(FpEncoders, FrameUseFlagExactlyForTheScratchSlotSequences) {
  static const EmitOperandT reg_b{EOP_REG, 'D', 3, nullptr};
  static const double one = 1.0;
  static const EmitOperandT const_b{EOP_FTABLE, 'D', reinterpret_cast<int64_t>(&one), nullptr};
  struct Row {
    const char *name;
    bool sets;
    void (*emit)(EmitContextT *);
  } rows[] = {
      {"int2double", true, [](EmitContextT *c) { emit_convert_int2double(c, 1, 5); }},
      {"int2float", true, [](EmitContextT *c) { emit_convert_int2float(c, 1, 5); }},
      {"long2double", true, [](EmitContextT *c) { emit_convert_long2double(c, 1, 5); }},
      {"long2float", true, [](EmitContextT *c) { emit_convert_long2float(c, 1, 5); }},
      {"double2int", true, [](EmitContextT *c) { emit_convert_double2int(c, 3, 1); }},
      {"double2long", true, [](EmitContextT *c) { emit_convert_double2long(c, 3, 1); }},
      {"maxz reg", true, [](EmitContextT *c) { emit_maxz_fr8_fr8(c, 1, 2, 3, &reg_b, nullptr); }},
      {"double2float", false, [](EmitContextT *c) { emit_convert_double2float(c, 1, 2); }},
      {"long2int", false, [](EmitContextT *c) { emit_convert_long2int(c, 3, 0, 4); }},
      {"stack gr4", false, [](EmitContextT *c) { emit_move_stack_gr4(c, 2, 5); }},
      {"stack gr8", false, [](EmitContextT *c) { emit_move_stack_gr8(c, 2, 5); }},
      {"stack fr4", false, [](EmitContextT *c) { emit_move_stack_fr4(c, 2, 5); }},
      {"stack fr8", false, [](EmitContextT *c) { emit_move_stack_fr8(c, 2, 5); }},
      {"maxz const", false, [](EmitContextT *c) { emit_maxz_fr8_fr8(c, 1, 2, 13, &const_b, nullptr); }},
      {"max", false, [](EmitContextT *c) { emit_max_fr8_fr8(c, 1, 2, 3); }},
      {"neg", false, [](EmitContextT *c) { emit_neg_fr(c, 1, 2); }},
      {"fcmpu gr", false, [](EmitContextT *c) { emit_fcmpu_gr_fr_fr(c, 6, 3, 1, 2); }},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ((emit_words(r.emit).ctx.flags2 & EMIT2_FRAME_USED) != 0, r.sets);
    EXPECT_EQ((size_words(r.emit).ctx.flags2 & EMIT2_FRAME_USED) != 0, r.sets);
  }
}

// A compare into CR field 0 leaves no compare of a register with zero for the compare elision;
// compares into other fields, and the long-to-float sequence (cr1), leave the fields alone.
TEST(FpEncoders, CompareIntoFieldZeroResetsTheRememberedCompare) {
  struct Row {
    const char *name;
    bool resets;
    void (*emit)(EmitContextT *);
  } rows[] = {
      {"fcmp cr0", true, [](EmitContextT *c) { emit_fcmp_fr_fr(c, 0, 1, 2); }},
      {"fcmpu cr0", true, [](EmitContextT *c) { emit_fcmpu_fr_fr(c, 0, COND_GT, 1, 2); }},
      {"fcmp cr7", false, [](EmitContextT *c) { emit_fcmp_fr_fr(c, 7, 1, 2); }},
      {"long2float", false, [](EmitContextT *c) { emit_convert_long2float(c, 1, 5); }},
      {"double2long", false, [](EmitContextT *c) { emit_convert_double2long(c, 3, 1); }},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Emitted e = emit_words([&](EmitContextT *c) {
      c->cr0_valid = 1;
      c->cr0_reg = 5;
      c->cr0_result = 1;
      c->cr0_end = 0x1234;
      r.emit(c);
    });
    EXPECT_EQ(e.ctx.cr0_valid, 1);
    EXPECT_EQ(e.ctx.cr0_reg, r.resets ? -1 : 5);
    EXPECT_EQ(e.ctx.cr0_result, r.resets ? 0 : 1);
    EXPECT_EQ(e.ctx.cr0_end, r.resets ? 0u : 0x1234u);
  }
}

// The sizing pass gathers what each sequence writes: scratch registers included, and everything
// a native call may change for the library calls.
TEST(FpEncoders, KilledRegisterMasksOfTheSizingPass) {
  static const EmitOperandT reg_b{EOP_REG, 'F', 3, nullptr};
  struct Row {
    const char *name;
    uint32_t gprs, fprs;
    void (*emit)(EmitContextT *);
  } rows[] = {
      {"int2double", 1u << 0, 1u << 4, [](EmitContextT *c) { emit_convert_int2double(c, 4, 5); }},
      {"long2double", 0, 1u << 4, [](EmitContextT *c) { emit_convert_long2double(c, 4, 5); }},
      {"long2float", 1u << 0, 1u << 0 | 1u << 4, [](EmitContextT *c) { emit_convert_long2float(c, 4, 5); }},
      {"double2int", 1u << 3, 1u << 0, [](EmitContextT *c) { emit_convert_double2int(c, 3, 1); }},
      {"neg", 0, 1u << 4, [](EmitContextT *c) { emit_neg_fr(c, 4, 5); }},
      {"maxz reg", 1u << 10 | 1u << 11, 1u << 0 | 1u << 1, [](EmitContextT *c) { emit_maxz_fr_fr(c, 1, 2, 3, &reg_b, nullptr); }},
      {"fcmpu gr", 1u << 9, 0, [](EmitContextT *c) { emit_fcmpu_gr_fr_fr(c, 6, 9, 1, 2); }},
      {"sin", 0x1fff, 0x3fff, [](EmitContextT *c) { emit_op_fr8(c, OPU_SIN, 1, 1); }},
      {"cos", 0x1fff, 0x3fff, [](EmitContextT *c) { emit_op_fr(c, OPU_COS, 1, 1); }},
      {"rem", 0x1fff, 0x3fff, [](EmitContextT *c) { emit_op_fr8_fr8(c, OPB_REM, 1, 1, 2); }},
      {"pow", 0x1fff, 0x3fff, [](EmitContextT *c) { emit_op_fr8_fr8(c, OPB_POW, 1, 1, 2); }},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Emitted s = size_words(r.emit);
    EXPECT_EQ(s.ctx.gpr_written, r.gprs);
    EXPECT_EQ(s.ctx.fpr_written, r.fprs);
    EXPECT_EQ(s.ctx.gpr_save, r.gprs);
    EXPECT_EQ(s.ctx.fpr_save, r.fprs);
    EXPECT_EQ(s.error, 0u);
  }
}

// The library calls are the call sequence of another module's function; the sizing pass counts
// its long form, the emitting pass never writes more.
TEST(FpEncoders, LibraryCallsAreSizedForTheirLongForm) {
  const EmitFn calls[] = {
      [](EmitContextT *c) { emit_sin_fr(c, 1, 1); }, [](EmitContextT *c) { emit_cos_fr8(c, 1, 1); },
      [](EmitContextT *c) { emit_rem_fr8_fr8(c, 1, 1, 2); },
      [](EmitContextT *c) { emit_pow_fr8_fr8(c, 1, 1, 2); },
  };
  for (const EmitFn &f : calls) {
    Emitted e = emit_words(f), s = size_words(f);
    EXPECT_GE(s.nwords, e.nwords);
    EXPECT_GT(e.nwords, 4u);
    EXPECT_EQ(e.error, 0u);
    EXPECT_EQ(s.error, 0u);
  }
}

// Codes a dispatcher does not accept, and a kind of emit_fma8 other than 1 and 2, end the process.
TEST(FpEncodersDeathTest, UnacceptedCodesEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "fast");
  auto fails = [](const EmitFn &f) {
    emit_words(f);
    exit(0);
  };
  const auto status = ::testing::ExitedWithCode(255);
  EXPECT_EXIT(fails([](EmitContextT *c) { emit_op_fr_fr(c, 13, 1, 2, 3); }), status, "^not support operation 13\n$");
  EXPECT_EXIT(fails([](EmitContextT *c) { emit_op_fr_fr(c, 11, 1, 2, 3); }), status, "^not support operation 11\n$");
  EXPECT_EXIT(fails([](EmitContextT *c) { emit_op_fr_fr(c, 4, 1, 2, 3); }), status, "^not support operation 4\n$");
  EXPECT_EXIT(fails([](EmitContextT *c) { emit_op_fr8_fr8(c, 14, 1, 2, 3); }), status, "^not support operation 14\n$");
  EXPECT_EXIT(fails([](EmitContextT *c) { emit_op_fr8_fr8(c, 9, 1, 2, 3); }), status, "^not support operation 9\n$");
  EXPECT_EXIT(fails([](EmitContextT *c) { emit_op_fr8_fr8(c, -1, 1, 2, 3); }), status, "^not support operation -1\n$");
  EXPECT_EXIT(fails([](EmitContextT *c) { emit_op_fr(c, OPB_ADD, 1, 2); }), status, "^not support operation 1\n$");
  EXPECT_EXIT(fails([](EmitContextT *c) { emit_op_fr8(c, OPU_SQRT, 1, 2); }), status, "^not support operation 35\n$");
  EXPECT_EXIT(fails([](EmitContextT *c) { emit_fma8(c, 3, 1, 2, 3, 4); }), status, "^not support operation 3\n$");
  EXPECT_EXIT(fails([](EmitContextT *c) { strict_ieee = 0; emit_fma8(c, 0, 1, 2, 3, 4); }), status, "^not support operation 0\n$");
}

}  // namespace
