// The arithmetic, compare, move and conversion emitters: the int invariant of constants and
// results, the forms chosen, the operand registers (reloads straight into the destination, 'R'
// operands), and floating-point operations routed through f1 and f2 when a C routine computes
// them. The floating-point encoders are recorded here (the test links the code generator without
// the real ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emit_fixture.h"
#include "emit_util.h"
#include "oracle.h"
#include "op_codes.h"
#include "ppc/encoders.h"

// Instructions in the text are separated by "|", so one string can describe a whole expected body.
#define ASM(text) oracle_words(oracle, oracle_count, text)

namespace {

// Filled by the recording emitters below in the order they are called. It persists from one
// compile to the next, so a test that reads it has to clear it first.
std::vector<std::string> fp_calls;

// The code generator runs its emitters in more than one pass. Recording only while sizing keeps
// one entry per call instead of repeating the list for the emitting pass.
void fp_record(EmitContextT *ctx, const std::string &s) {
  if (ctx->pass == EMIT_PASS_SIZING) fp_calls.push_back(s);
}

// Joins the numbers with commas, so {13, 1, 1, 2} becomes "13,1,1,2". Operation codes and kinds
// pass through it as well as register numbers.
std::string regs(std::initializer_list<int> r) {
  std::string s;
  for (int x : r) s += (s.empty() ? "" : ",") + std::to_string(x);
  return s;
}

}  // namespace

// These definitions stand outside the unnamed namespace because the code generator links against
// them by name. They append no instruction words, so a compiled body holds only what surrounds the
// operation. The record lists the operation first, then the destination, then the sources.
void emit_op_fr(EmitContextT *ctx, int op, int fd, int fs) { fp_record(ctx, "op_fr(" + regs({op, fd, fs}) + ")"); }
void emit_op_fr8(EmitContextT *ctx, int op, int fd, int fs) { fp_record(ctx, "op_fr8(" + regs({op, fd, fs}) + ")"); }
void emit_op_fr_fr(EmitContextT *ctx, int op, int fd, int fa, int fb) {
  fp_record(ctx, "op_fr_fr(" + regs({op, fd, fa, fb}) + ")");
}
void emit_op_fr8_fr8(EmitContextT *ctx, int op, int fd, int fa, int fb) {
  fp_record(ctx, "op_fr8_fr8(" + regs({op, fd, fa, fb}) + ")");
}
void emit_maxz_fr_fr(EmitContextT *ctx, int fd, int fa, int fb, const EmitOperandT *, cattr *) {
  fp_record(ctx, "maxz_fr_fr(" + regs({fd, fa, fb}) + ")");
}
void emit_convert_double2float(EmitContextT *ctx, int fd, int fs) {
  fp_record(ctx, "double2float(" + regs({fd, fs}) + ")");
}
void emit_minz_fr_fr(EmitContextT *ctx, int fd, int fa, int fb, const EmitOperandT *, cattr *) {
  fp_record(ctx, "minz_fr_fr(" + regs({fd, fa, fb}) + ")");
}
void emit_maxz_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb, const EmitOperandT *, cattr *) {
  fp_record(ctx, "maxz_fr8_fr8(" + regs({fd, fa, fb}) + ")");
}
void emit_minz_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb, const EmitOperandT *, cattr *) {
  fp_record(ctx, "minz_fr8_fr8(" + regs({fd, fa, fb}) + ")");
}
void emit_fcmpu_fr_fr(EmitContextT *ctx, int crf, uint32_t kind, int fa, int fb) {
  fp_record(ctx, "fcmpu_fr_fr(" + regs({crf, int(kind), fa, fb}) + ")");
}
// Here the kind comes before the destination register, whereas the form above records its
// condition field first and the kind second.
void emit_fcmpu_gr_fr_fr(EmitContextT *ctx, int kind, int rd, int fa, int fb) {
  fp_record(ctx, "fcmpu_gr_fr_fr(" + regs({kind, rd, fa, fb}) + ")");
}
// The record keeps the whole name after "emit_", including any "convert_", unlike the handwritten
// double2float above. The destination comes before the source.
#define RECORDED_CONVERSION(name)                                    \
  void emit_##name(EmitContextT *ctx, int d, int s) {                \
    fp_record(ctx, #name "(" + regs({d, s}) + ")");                  \
  }
RECORDED_CONVERSION(convert_int2double)
RECORDED_CONVERSION(convert_int2float)
RECORDED_CONVERSION(convert_long2double)
RECORDED_CONVERSION(convert_long2float)
RECORDED_CONVERSION(convert_double2int)
RECORDED_CONVERSION(convert_double2long)
RECORDED_CONVERSION(move_stack_gr4)
RECORDED_CONVERSION(move_stack_gr8)
RECORDED_CONVERSION(move_stack_fr4)
RECORDED_CONVERSION(move_stack_fr8)
#undef RECORDED_CONVERSION

namespace {

// The fixture is freed before the result is returned, while callers go on to run the entry and
// read the body afterwards.
Compiled compile_text(const std::string &text) {
  EmitFixture f = fixture_build(text);
  Compiled c = compile_fixture(f);
  fixture_free(f);
  return c;
}

// Builds a method of a single returning block. The pieces are joined as they are, so the quads
// text must end with a newline or the alloc line would run into the last quadruple.
std::string one_quad(const char *sig, const std::string &quads, const char *alloc) {
  return std::string("method Test.m") + sig + " static\nB1: return\n" + quads + alloc;
}

// The full 64-bit return register is compared, so a wrong upper half fails too. For example
// 4294967293 is 0xfffffffd, which as an int is -3, or ~2 in 64 bits. 65535 has to stay positive,
// so sign-extending its low 16 bits would give a wrong -1.
TEST(IntInvariant, ConstantsLoadSignExtendedFromTheirLow32Bits) {
  struct Case {
    const char *constant;
    uint64_t want;
  } cases[] = {
      {"i:=-3", ~uint64_t(2)},
      {"i:=2147483647", 0x7fffffffu},
      {"i:=2147483648", 0xffffffff80000000ull},   // 0x80000000 as an int
      {"i:=4294967293", ~uint64_t(2)},            // 0xfffffffd
      {"i:#65535", 0xffff},
      {"i:#-7", ~uint64_t(6)},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.constant);
    Compiled c = compile_text(one_quad("()I", std::string("  ICONST i:r0 ") + k.constant + "\n  IRETURN ret i:r0\n",
                                       "alloc 0=r3\n"));
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(call_compiled(c.entry), k.want);
  }
}

TEST(IntArithmetic, ConstantFirstOnlyForTheSubtraction) {
  auto compile = [](const char *quad) {
    return compile_text(one_quad("(I)I", std::string("  ") + quad + "\n  IRETURN ret i:r1\n", "alloc 0=r3 1=r3\n"));
  };
  Compiled sub = compile("IOP2 sub=2 i:r1 i:#5 i:r0");
  ASSERT_EQ(sub.result, 0);
  EXPECT_EQ(hex_words(sub.body()), hex_words(ASM("subfic 3,3,5|extsw 3,3|blr")));
  // The 64-bit subtraction gives 5 + 2147483648 = 0x80000005, which is outside the int range. The
  // extsw after it wraps the result to 0xffffffff80000005 and so restores the int invariant.
  EXPECT_EQ(call_compiled(sub.entry, 0xffffffff80000000ull), 0xffffffff80000005ull) << "5 - MIN_VALUE";
  EXPECT_EQ(compile("IOP2 sub=1 i:r1 i:#5 i:r0").result, 1) << "the lowering makes others a register";
  // The immediate of subfic is a signed 16-bit field, -32768 to 32767. A result of 1 means that
  // the method was not compiled.
  EXPECT_EQ(compile("IOP2 sub=2 i:r1 i:=100000 i:r0").result, 1) << "beyond subfic's field";
}

TEST(IntArithmetic, ElementArithmeticSignExtendsAnIntIndex) {
  Compiled c = compile_text(one_quad("(JI)J", "  EOP2 sub=1 e:r2 e:r0 i:r1\n  IRETURN ret e:r2\n",
                                     "alloc 0=r3 1=r4 2=r5\n"));
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(hex_words(c.body()), hex_words(ASM("extsw 4,4|add 5,3,4|mr 3,5|blr")));
  // The upper half of the index argument is deliberately garbage. Its low word 0xfffffff0 is -16,
  // so the sum is 984 only if the index is sign-extended before the 64-bit add.
  EXPECT_EQ(call_compiled(c.entry, 1000, 0x12345678fffffff0ull), 1000u - 16);
}

TEST(IntArithmetic, AMachineRegisterOperand) {
  // A word of the thread's environment (r16) by address arithmetic.
  Compiled c = compile_text(one_quad("()J", "  SOP2 sub=1 w:r0 w:form7(16) i:#552\n  IRETURN ret w:r0\n",
                                     "alloc 0=r3\n"));
  // Only the first word is compared and the method is not run. The offset 552 has to sit in the
  // addi itself, with r16 used directly as its base.
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.body().at(0), ASM("addi 3,16,552").at(0));
}

TEST(IntArithmetic, ConversionsBetweenIntAndLong) {
  Compiled i2l = compile_text(one_quad("(I)J", "  I2L l:r1 i:r0\n  IRETURN ret l:r1\n", "alloc 0=r3 1=r3\n"));
  ASSERT_EQ(i2l.result, 0);
  // The argument arrives zero-extended, as 4294967293. Only an actual sign extension turns it into
  // the long -3.
  EXPECT_EQ(call_compiled(i2l.entry, 0xfffffffdu), ~uint64_t(2));
  Compiled l2i = compile_text(one_quad("(J)I", "  L2I i:r2 l:r0\n  IRETURN ret i:r2\n", "alloc 0=r3 2=r3\n"));
  ASSERT_EQ(l2i.result, 0);
  // The low word 0x9abcdef0 has its top bit set, so the narrowed int must come back with an upper
  // half of ones.
  EXPECT_EQ(call_compiled(l2i.entry, 0x123456789abcdef0ull), 0xffffffff9abcdef0ull);
}

// The method returns 1 when the branch to B3 is taken and 0 when it falls through. Condition 4
// compares signed and condition 9 unsigned, so the constants that fit the 16-bit field differ
// between them.
TEST(Compares, SixteenBitImmediatesOnly) {
  auto compile = [](const char *cond, const char *constant) {
    return compile_text(std::string(R"(
method Test.m(I)I static
B1: if B3
  ICMP2 sub=)") + cond + " - i:r0 " + constant + R"( ->B3
B2: return
  IRETURN ret i:#0
B3: return
  IRETURN ret i:#1
alloc 0=r3
)");
  };
  Compiled s = compile("4", "i:=-32768");
  ASSERT_EQ(s.result, 0);
  EXPECT_EQ(s.body().at(0), ASM("cmpwi 7,3,-32768").at(0));
  // -40000 lies below -32768, so the branch is taken.
  EXPECT_EQ(call_compiled(s.entry, uint64_t(-40000)), 1u);
  Compiled u = compile("9", "i:#65535");
  ASSERT_EQ(u.result, 0);
  EXPECT_EQ(u.body().at(0), ASM("cmplwi 7,3,65535").at(0));
  // 40000 would fit an unsigned field but exceeds the signed maximum of 32767. In the unsigned
  // compare below, -1 stands for 0xffffffff, which is beyond 65535.
  EXPECT_EQ(compile("4", "i:=40000").result, 1) << "a wider constant fails the method";
  EXPECT_EQ(compile("9", "i:=-1").result, 1);
}

TEST(Moves, ASpilledSourceReloadsStraightIntoTheDestination) {
  const char *quads = "  ILOAD i:r1 i:r0\n  IRETURN ret i:r1\n";
  Compiled free_reg = compile_text(one_quad("()I", quads, "alloc 0=spill(48):r9 1=r3\nframe size=64\n"));
  ASSERT_EQ(free_reg.result, 0);
  std::vector<uint32_t> w = free_reg.body(), lwa = ASM("lwa 3,48(1)");
  // The word may stand anywhere in the body. Loading directly into r3 shows that the reload
  // register r9 was bypassed.
  EXPECT_NE(std::search(w.begin(), w.end(), lwa.begin(), lwa.end()), w.end()) << hex_words(w);
  // With its reload register fixed (a later use relies on it), the value goes there and is moved.
  Compiled fixed = compile_text(one_quad("()I", quads, "alloc 0=spill(48):r9 1=r3\nframe size=64\nopflag B1.0.src1 0x02\n"));
  ASSERT_EQ(fixed.result, 0);
  std::vector<uint32_t> x = fixed.body();
  // The copy is expected as addi 3,9,0, which moves the same value as mr 3,9 but is a different
  // word.
  std::vector<uint32_t> want = ASM("lwa 9,48(1)|addi 3,9,0");
  EXPECT_NE(std::search(x.begin(), x.end(), want.begin(), want.end()), x.end()) << hex_words(x);
}

TEST(FloatingPoint, NativeOperationsGoThroughF1AndF2) {
  struct Case {
    const char *quad;
    const char *alloc;
    const char *want;
  } cases[] = {
      // float remainder: computed in double by the C routine, rounded into the destination.
      {"FOP2 sub=13 f:r3 f:r4 f:r5", "alloc 3=f7 4=f8 5=f9\n", "op_fr8_fr8(13,1,1,2);double2float(7,1)"},
      {"DOP2 sub=11 d:r3 d:r4 d:r5", "alloc 3=f7 4=f8 5=f9\n", "op_fr8_fr8(11,1,1,2)"},
      {"FOP1 sub=27 f:r3 f:r4", "alloc 3=f7 4=f8\n", "op_fr(27,1,1);double2float(7,1)"},
      {"DOP1 sub=28 d:r3 d:r4", "alloc 3=f7 4=f8\n", "op_fr8(28,1,1)"},
      // The others in place; a second constant source takes f0.
      {"FOP2 sub=1 f:r3 f:r4 f:r5", "alloc 3=f7 4=f8 5=f9\n", "op_fr_fr(1,7,8,9)"},
      {"DOP2 sub=3 d:r3 d:own(0x4000000000000000) d:own(0x4008000000000000)", "alloc 3=f7\n",
       "op_fr8_fr8(3,7,13,0)"},
      {"FOP2 sub=7 f:r3 f:r4 f:own(0x3f800000)", "alloc 3=f13 4=f8\n", "maxz_fr_fr(13,8,0)"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.quad);
    // Without this the calls of the previous case would be compared again.
    fp_calls.clear();
    compile_text(one_quad("()V", std::string("  ") + k.quad + "\n  OTHERS/1\n", k.alloc));
    std::string got;
    // Joining in call order checks the sequence as well as the registers: in the first case f1 is
    // computed before it is rounded into f7.
    for (const std::string &s : fp_calls) got += (got.empty() ? "" : ";") + s;
    EXPECT_EQ(got, k.want);
  }
  // The moves into f1 and f2 (and out of f1 for a double).
  Compiled d = compile_text(one_quad("()V", "  DOP2 sub=13 d:r3 d:r4 d:r5\n  OTHERS/1\n", "alloc 3=f7 4=f8 5=f9\n"));
  // The operation itself leaves no word between the second and third fmr, because its emitter only
  // records the call.
  EXPECT_EQ(hex_words(d.body()), hex_words(ASM("fmr 1,8|fmr 2,9|fmr 7,1|blr")));
  // Sources already in each other's place are exchanged through f0.
  Compiled x = compile_text(one_quad("()V", "  DOP2 sub=13 d:r3 d:r4 d:r5\n  OTHERS/1\n", "alloc 3=f7 4=f2 5=f1\n"));
  // r4 is in f2 and r5 in f1, each where the other is needed. Copying f2 to f1 first would destroy
  // r5, so f0 holds it until f2 is free.
  EXPECT_EQ(hex_words(x.body()), hex_words(ASM("fmr 0,1|fmr 1,2|fmr 2,0|fmr 7,1|blr")));
}

}  // namespace
