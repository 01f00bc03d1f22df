// Words of the integer encoders against the real assembler, the encoders' refusals, the
// conditional-branch field helper, the bit utilities and the scheduler stand-ins.
#include <gtest/gtest.h>

#include "codegen/codegen_services.h"
#include "emit_operand.h"
#include "emit_util.h"
#include "op_codes.h"
#include "oracle.h"
#include "ppc/emit_protocol.h"
#include "host/vamo.h"
#include "ppc/encoders.h"


namespace {

// Runs the PowerPC integer encoders and their helpers and checks the words, counts and error codes
// they leave behind. An encoder goes through emit_words, which returns the words written, and
// through size_words, the sizing pass, whose count must not fall below the emitted one; accepted
// code is then compared with words from the assembler table. Helpers that only compute fields,
// masks or ranges are called directly on small tables of expected values. An error stays in its
// context until the context is initialised again, so tests that reuse one reset it between inputs.
// The processor type is global state and has to be set before the encoder or helper that depends
// on it runs.
constexpr uint32_t NP = EMIT_NO_TOC_POOL;
// Turns one line of the included lists into a table element. The macro is variadic so that commas
// between the encoder's arguments survive, and the lambda names its context c, so the lines in the
// lists must use that name. It has to be defined before the two includes.
#define CASE(text, flags, ...) {text, flags, [](EmitContextT *c) { __VA_ARGS__; }},
const OracleCase cases[] = {
#include "int_encoder_cases.inc"
#include "mem_arith_cases.inc"
};
#undef CASE

// The flags of a case carry two things, the processor in the CASE_CPU bits and the flags for the
// emitting context in the rest; the loop splits them before use.
TEST(IntEncoders, EveryCaseMatchesTheAssembler) {
  // The loop overwrites this global for each case, so the old value is put back at the end. The
  // checks inside are EXPECT and not ASSERT, because an ASSERT would return from the test before
  // the restore.
  int64_t saved = vamo_processor_type;
  for (const OracleCase &k : cases) {
    SCOPED_TRACE(k.text);
    vamo_processor_type = case_cpu(k.flags);
    // The processor bits are meaningful only to this table and must not reach the context as emit
    // flags.
    uint32_t flags = k.flags & ~CASE_CPU;
    std::vector<uint32_t> expected = oracle_words(oracle, oracle_count, k.text);
    Emitted e = emit_words(k.emit, flags);
    EXPECT_EQ(hex_words(e.words), hex_words(expected));
    EXPECT_EQ(e.nwords, expected.size());
    EXPECT_EQ(e.error, 0u);
    Emitted s = size_words(k.emit, flags);
    // The sizing pass may count too many words but never too few: code laid out from a count that
    // is too small would not fit.
    EXPECT_GE(s.nwords, e.nwords);
    EXPECT_EQ(s.error, 0u);
  }
  vamo_processor_type = saved;
}

// The 64-bit constants of the cases above, in the emitting pass with the pool available: one pooled
// load, never more words than the sizing pass counted.
TEST(IntEncoders, PooledConstantIsOneLoadThroughR2) {
  // Without a working pool the encoder could not produce the single load expected below, so the
  // test stops here on failure.
  ASSERT_EQ(toc_pool_initialize(), 0);
  // Serves as a template: only its upper half, 0xe862 (ld, r3, based on r2), is used, and the
  // displacement is replaced for each constant.
  std::vector<uint32_t> ld = oracle_words(oracle, oracle_count, "ld 3,-32768(2)");
  // The first two constants share the low word 0x80000000 and differ only in the upper word, so a
  // pool that compared 32 bits would mix them up.
  for (int64_t v : {int64_t(0x80000000ll), int64_t(-2147483648ll), int64_t(0xffffffffll),
                    int64_t(0x123456789abcdef0ll)}) {
    Emitted e = emit_words([v](EmitContextT *c) { emit_move_gr_i8(c, 3, v); });
    ASSERT_EQ(e.nwords, 1u);
    // Asks the pool for the same constant after the encoder did. The comparison below holds only
    // if equal constants share one entry, so that this call returns the offset already used in the
    // load.
    int32_t off = defineImmedInToc(static_cast<uint64_t>(v));
    // The low two bits of an ld word belong to the opcode, not the displacement, hence the mask
    // 0xfffc. An offset of -32760 is 0xffff8008, which leaves 0x8008 and gives the word
    // 0xe8628008.
    EXPECT_EQ(e.words[0], (ld[0] & 0xffff0000u) | (static_cast<uint32_t>(off) & 0xfffc));
    EXPECT_GE(size_words([v](EmitContextT *c) { emit_move_gr_i8(c, 3, v); }).nwords, 2u);
  }
}

// An operation that would leave its register unchanged must cost nothing in either pass. The xor
// constant 0x100000000 belongs here because its low word is 0, and the word operation looks at
// nothing else.
TEST(IntEncoders, EmptyFormsEmitAndCountNothing) {
  const EmitFn empties[] = {
      [](EmitContextT *c) { emit_move_gr_gr(c, 5, 5); },
      [](EmitContextT *c) { emit_move_gr_gr_RC(c, 0, 0, 0); },
      [](EmitContextT *c) { emit_shlw_gr_i4(c, 7, 7, 0, 0); },
      [](EmitContextT *c) { emit_ushrd_gr_i4(c, 7, 7, 0, 0); },
      [](EmitContextT *c) { emit_or_gr_i4(c, 9, 9, 0); },
      [](EmitContextT *c) { emit_xor_gr_i4(c, 9, 9, 0x100000000ll); },
      [](EmitContextT *c) { emit_add_gr_i4(c, 4, 4, 0, 0); },
      [](EmitContextT *c) { emit_add_gr_i4(c, 4, 4, 0, 1); },
      [](EmitContextT *c) { emit_sub_gr_i4(c, 4, 4, 0, 1); },
      [](EmitContextT *c) { emit_nop(c, 0); },
      [](EmitContextT *c) { emit_nop(c, -1); },
  };
  for (const EmitFn &f : empties) {
    EXPECT_EQ(emit_words(f).nwords, 0u);
    EXPECT_EQ(size_words(f).nwords, 0u);
  }
}

// add with v = 0 and rd = ra emits nothing even with rc, and leaves the compare-elision fields as
// they were: the block walk only trusts CR0 when cr0_end equals the current code address.
TEST(IntEncoders, AddOfZeroLeavesCompareElisionFieldsAlone) {
  // The fields are set inside the lambda because emit_words owns the context; the copy in e.ctx
  // shows their state afterwards.
  Emitted e = emit_words([](EmitContextT *c) {
    c->cr0_valid = 1;
    c->cr0_reg = 9;
    c->cr0_end = 1234;
    emit_add_gr_i4(c, 4, 4, 0, 1);
  });
  EXPECT_EQ(e.ctx.cr0_valid, 1);
  EXPECT_EQ(e.ctx.cr0_reg, 9);
  EXPECT_EQ(e.ctx.cr0_end, 1234u);
  // 1234 is not a multiple of 4, so it cannot equal a word-aligned code address by accident.
  EXPECT_NE(e.ctx.cr0_end, e.ctx.code_ptr);
}

TEST(IntEncoders, WordWithCountZeroOrNegativeEmitsNothingAndReturnsTheCount) {
  for (int n : {0, -2}) {
    // Starts at a value that neither count can produce, so a call that returned something else
    // would show.
    int r = 99;
    Emitted e = emit_words([&](EmitContextT *c) { r = emit_word(c, 0xdeadbeef, n); });
    EXPECT_EQ(r, n);
    EXPECT_EQ(e.nwords, 0u);
  }
  // An address is 8 bytes and so counts as two words, even in the sizing pass, where the code
  // pointer moves from 0 to 8.
  Emitted s = size_words([](EmitContextT *c) { emit_addr(c, 0x1122334455667788ull); });
  EXPECT_EQ(s.nwords, 2u);
  EXPECT_EQ(s.ctx.code_ptr, 8u);
}

// The encoders refuse words they know to be wrong: the error word is set and nothing is written.
TEST(IntEncoders, RefusedOperandsSetTheErrorWord) {
  // One refused call and the exact reason expected. Many rows turn on r0: as a base, or as the
  // source of addi and addis, register field 0 means the value zero, and longer sequences use r0
  // as scratch. Others sit just past a limit: subtracting 0x8001 means adding -32769, one below
  // the 16-bit minimum.
  struct Refusal {
    const char *what;
    uint32_t reason;
    void (*emit)(EmitContextT *);
  } refusals[] = {
      {"addic. on r0 with a wide constant", EMIT_ERR_R0_WIDE_ADD,
       [](EmitContextT *c) { emit_add_gr_i4(c, 3, 0, 0x12345, 0); }},
      {"subtract from r0 beyond 16 bits", EMIT_ERR_R0_WIDE_ADD,
       [](EmitContextT *c) { emit_sub_gr_i4(c, 3, 0, 0x8001, 1); }},
      {"ld with a displacement not a multiple of 4", EMIT_ERR_DS_ALIGN,
       [](EmitContextT *c) { emit_move_gr_memds(c, 3, 2, 10, 0); }},
      {"ld based on r0", EMIT_ERR_R0_CLOBBER,
       [](EmitContextT *c) { emit_move_gr_memds(c, 3, 0, 8, 0); }},
      {"cmpd of r0 with a constant that needs r0", EMIT_ERR_R0_CLOBBER,
       [](EmitContextT *c) { emit_cmp_gr8_i8(c, 7, 0, 0x12345); }},
      {"and of r0 with a mask that needs r0", EMIT_ERR_R0_CLOBBER,
       [](EmitContextT *c) { emit_and_gr_i4(c, 3, 0, 0xf0f0f0f0, 0); }},
      // Loads, stores and floating-point accesses.
      {"lwz based on r0", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_move_gr_memw(c, 3, 0, 8, 8); }},
      {"large lbz based on r0", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_move_gr_memb(c, 3, 0, 40000, 8); }},
      {"lwz without range test beyond 16 bits", EMIT_ERR_BAD_OPERAND, [](EmitContextT *c) { emit_move_gr_memws(c, 3, 4, 40000, 8); }},
      {"lwa without range test, misaligned", EMIT_ERR_DS_ALIGN, [](EmitContextT *c) { emit_move_gr_memwas(c, 3, 4, 6, 8); }},
      {"lhau beyond 16 bits", EMIT_ERR_BAD_OPERAND, [](EmitContextT *c) { emit_move_gr_memhau(c, 3, 4, 0x8000, 8); }},
      {"update load with ra = r0", EMIT_ERR_BAD_OPERAND, [](EmitContextT *c) { emit_move_gr_memwu(c, 3, 0, 8, 8); }},
      {"update load with rd = ra", EMIT_ERR_BAD_OPERAND, [](EmitContextT *c) { emit_move_gr_memdu(c, 4, 4, 8, 8); }},
      {"absolute load through r0", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_move_gr_memdi(c, 3, 0, 0x1000, 8); }},
      {"store of r0 at a large displacement", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_move_memw_gr(c, 4, 40000, 0, 8); }},
      {"update store of r0 at a large displacement", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_move_memdu_gr(c, 4, 0x12345, 0, 8); }},
      {"update store with ra = r0", EMIT_ERR_BAD_OPERAND, [](EmitContextT *c) { emit_move_memwu_gr(c, 0, 8, 3, 8); }},
      {"std without range test, misaligned", EMIT_ERR_DS_ALIGN, [](EmitContextT *c) { emit_move_memds_gr(c, 4, 10, 3, 8); }},
      {"absolute store through its own value register", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_move_memwi_gr(c, 3, 0x1000, 3, 8); }},
      {"lfd based on r0", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_move_fr8_mem(c, 1, 0, 8, 8); }},
      {"lfsu with ra = r0", EMIT_ERR_BAD_OPERAND, [](EmitContextT *c) { emit_move_fr4_memu(c, 1, 0, 8, 8); }},
      // Sequences that need r0 while an operand is r0.
      {"abs of r0", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_abs_gr(c, 3, 0); }},
      {"not of r0", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_not_gr(c, 3, 0); }},
      {"wide multiplier of r0", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_mul_gr_i4(c, 3, 0, 100000, 0); }},
      {"r0 divided by a constant through r0", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_div_gr_i4(c, 3, 0, 3, 0, 0); }},
      {"r0 divided unsigned by a constant through r0", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_divwu_gr_i4(c, 3, 0, 3, 0); }},
      {"unsigned division by the constant 0", EMIT_ERR_BAD_OPERAND, [](EmitContextT *c) { emit_divwu_gr_i4(c, 3, 4, 0x100000000ll, 0); }},
      {"remainder of r0 into r0", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_rem_gr_i4(c, 0, 0, 6, 0, 0); }},
      {"max of r0 with a wide constant", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_max_gr_i4(c, 3, 0, 0x12345); }},
      {"long add of r0 and a wide constant", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_op_gr8_imm(c, 3, 0, 0x12345, 0, OPB_ADD); }},
      {"rotate right of r0", EMIT_ERR_R0_CLOBBER, [](EmitContextT *c) { emit_op_gr_gr(c, 3, 0, 4, 0, OPB_ROTR); }},
      {"arithmetic check of another kind", EMIT_ERR_BAD_OPERAND, [](EmitContextT *c) { emit_arithmetic_check(c, 1, 1, 3); }},
      {"branch on condition 13", EMIT_ERR_BAD_CONDITION, [](EmitContextT *c) { emit_jmpcr(c, 13, 0, BRANCH_PLACEHOLDER); }},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.what);
    Emitted e = emit_words(r.emit);
    EXPECT_EQ(e.error, r.reason);
    EXPECT_EQ(e.nwords, 0u);
    // The sizing pass must refuse for the same reason, so a bad operand is known before any code
    // is written.
    EXPECT_EQ(size_words(r.emit).error, r.reason);
  }
  // The first reason is kept.
  Emitted e = emit_words([](EmitContextT *c) {
    // Displacement 10 is no multiple of 4 and sets EMIT_ERR_DS_ALIGN. The add after it would set
    // EMIT_ERR_R0_WIDE_ADD in a fresh context, so the final value tells which of the two was kept.
    emit_move_gr_memds(c, 3, 2, 10, 0);
    emit_add_gr_i4(c, 3, 0, 0x12345, 0);
  });
  EXPECT_EQ(e.error, uint32_t(EMIT_ERR_DS_ALIGN));
}

// ---------------------------------------------------------------------------------------------

constexpr int64_t CEDAR = 0xa0000008, MAPLE = 0xa000000c;

// BO is 12 to branch when the CR bit is set and 4 when it is clear; BI is 4 times the CR field
// plus the bit, with LT 0, GT 1, EQ 2 and unordered 3. So LE on CR2 becomes "not GT": BO 4, BI
// 4*2+1 = 9.
TEST(BranchFields, ConditionTableAndPredictionBits) {
  struct Row {
    uint32_t cond;
    int crf;
    int64_t disp;
    int64_t cpu;
    // Decides how a hint changes BO. On CEDAR the low bit reverses the static guess, which is
    // taken for a backward branch: likely taken at +8 gives 13, at -8 it stays 12. On MAPLE the
    // low two bits state the hint itself, 15 for taken and 14 for not taken, whatever the
    // direction.
    BranchHintRule rule;
    uint32_t bo, bi;
  } rows[] = {
      // eq, likely taken, CR7, forward: reversal bit on the older encoding, "at" bits on maple.
      {COND_EQ | COND_HINT_TAKEN, 7, 8, CEDAR, BHINT_DISPLACEMENT, 13, 30},
      {COND_EQ | COND_HINT_TAKEN, 7, 8, MAPLE, BHINT_DISPLACEMENT, 15, 30},
      {COND_EQ | COND_HINT_TAKEN, 7, -8, CEDAR, BHINT_DISPLACEMENT, 12, 30},
      {COND_EQ | COND_HINT_NOT_TAKEN, 7, -8, CEDAR, BHINT_DISPLACEMENT, 13, 30},
      {COND_EQ | COND_HINT_NOT_TAKEN, 7, 8, CEDAR, BHINT_DISPLACEMENT, 12, 30},
      {COND_EQ | COND_HINT_NOT_TAKEN, 0, 8, MAPLE, BHINT_DISPLACEMENT, 14, 2},
      {COND_NE, 0, 0, CEDAR, BHINT_DISPLACEMENT, 4, 2},
      {COND_NE, 0, 0, MAPLE, BHINT_DISPLACEMENT, 4, 2},
      {COND_LT, 1, 0, CEDAR, BHINT_DISPLACEMENT, 12, 4},
      {COND_LE, 2, 0, CEDAR, BHINT_DISPLACEMENT, 4, 9},
      {COND_GT, 3, 0, CEDAR, BHINT_DISPLACEMENT, 12, 13},
      {COND_GE, 4, 0, CEDAR, BHINT_DISPLACEMENT, 4, 16},
      {COND_LTU, 5, 0, CEDAR, BHINT_DISPLACEMENT, 12, 20},
      {COND_LEU, 6, 0, CEDAR, BHINT_DISPLACEMENT, 4, 25},
      {COND_GTU, 7, 0, CEDAR, BHINT_DISPLACEMENT, 12, 29},
      {COND_GEU, 0, 0, CEDAR, BHINT_DISPLACEMENT, 4, 0},
      {COND_UNORDERED, 7, 0, CEDAR, BHINT_DISPLACEMENT, 12, 31},
      {COND_ORDERED, 7, 0, CEDAR, BHINT_DISPLACEMENT, 4, 31},
      // Branches to LR/CTR: reversal bit for likely taken only.
      {COND_EQ | COND_HINT_TAKEN, 0, 0, CEDAR, BHINT_REGISTER, 13, 2},
      {COND_EQ | COND_HINT_NOT_TAKEN, 0, -8, CEDAR, BHINT_REGISTER, 12, 2},
      {COND_EQ | COND_HINT_TAKEN, 0, 8, CEDAR, BHINT_NONE, 12, 2},
      {COND_EQ | COND_HINT_TAKEN, 0, 8, MAPLE, BHINT_NONE, 15, 2},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(::testing::Message() << "cond " << std::hex << r.cond << " cpu " << r.cpu);
    // Carries the row's processor to the helper, which has no parameter for it, so it must exist
    // before branch_fields is called.
    ProcessorType p(r.cpu);
    EmitContextT c;
    // No code buffer is needed, since the helper computes fields and writes no word.
    emit_context_init_oneoff(&c, nullptr, nullptr);
    BranchFields f = branch_fields(&c, r.cond, r.crf, r.disp, r.rule);
    EXPECT_EQ(f.kind, BRANCH_COND);
    EXPECT_EQ(f.bo, r.bo);
    EXPECT_EQ(f.bi, r.bi);
    EXPECT_EQ(c.error, 0u);
  }
}

// Condition 8 would give BO 0 (decrement CTR, branch on a CR bit): the helper says "never" and the
// branch encoders emit a nop. 0, 13, 14 and values above 16 are refused.
TEST(BranchFields, NeverAlwaysAndUnassignedConditions) {
  EmitContextT c;
  emit_context_init_oneoff(&c, nullptr, nullptr);
  EXPECT_EQ(branch_fields(&c, COND_ALWAYS, 0, 0, BHINT_DISPLACEMENT).kind, BRANCH_ALWAYS);
  EXPECT_EQ(branch_fields(&c, COND_NEVER | COND_HINT_TAKEN, 0, 0, BHINT_DISPLACEMENT).kind,
            BRANCH_NEVER);
  // One check covers both calls above, because an error from either would still be in the context.
  EXPECT_EQ(c.error, 0u);
  for (uint32_t bad : {0u, 13u, 14u, 17u, 0x3fffffffu}) {
    // Clears the error of the previous value; otherwise a condition wrongly accepted would still
    // appear refused.
    emit_context_init_oneoff(&c, nullptr, nullptr);
    EXPECT_EQ(branch_fields(&c, bad, 0, 0, BHINT_DISPLACEMENT).kind, BRANCH_INVALID) << bad;
    EXPECT_EQ(c.error, uint32_t(EMIT_ERR_BAD_CONDITION));
  }
}

// Traps take conditions 1-12 (8, never, is TO 0 and hints are ignored); any other condition is an
// error, not a trap that never fires: the error word is set and no word is emitted, by each of the
// four trap encoders, in both passes.
TEST(TrapConditions, OutsideOneToTwelveAreRefused) {
  EmitContextT c;
  emit_context_init_oneoff(&c, nullptr, nullptr);
  // Starts at a value that is no valid TO, so the 0 expected for COND_NEVER proves that trap_to
  // wrote it.
  uint32_t to = 99;
  EXPECT_TRUE(trap_to(&c, COND_NEVER, &to));
  EXPECT_EQ(to, 0u);
  EXPECT_TRUE(trap_to(&c, COND_EQ | COND_HINT_TAKEN, &to));
  // In the TO field, 4 is the bit for "equal"; the hint adds nothing to it.
  EXPECT_EQ(to, 4u);
  EXPECT_EQ(c.error, 0u);
  using Trap = void (*)(EmitContextT *, uint32_t cond);
  // Gives the four encoders one signature. Their register and immediate operands are valid, which
  // leaves the condition as the only reason to refuse.
  const Trap traps[] = {
      [](EmitContextT *x, uint32_t k) { emit_trapw(x, k, 3, 4); },
      [](EmitContextT *x, uint32_t k) { emit_trapwi(x, k, 3, 1); },
      [](EmitContextT *x, uint32_t k) { emit_trapd(x, k, 3, 4); },
      [](EmitContextT *x, uint32_t k) { emit_trapdi(x, k, 3, 0); },
  };
  // The last two values add a hint to a bad condition: the hint is dropped before the range check
  // and must not hide the error.
  for (uint32_t bad : {0u, 13u, 14u, 15u, 16u, 17u, 0x3fffffffu, 0u | COND_HINT_TAKEN,
                       13u | COND_HINT_NOT_TAKEN}) {
    SCOPED_TRACE(::testing::Message() << "condition " << std::hex << bad);
    emit_context_init_oneoff(&c, nullptr, nullptr);
    EXPECT_FALSE(trap_to(&c, bad, &to));
    EXPECT_EQ(c.error, uint32_t(EMIT_ERR_BAD_CONDITION));
    for (Trap t : traps) {
      Emitted e = emit_words([&](EmitContextT *x) { t(x, bad); });
      EXPECT_EQ(e.error, uint32_t(EMIT_ERR_BAD_CONDITION));
      EXPECT_EQ(e.nwords, 0u);
      Emitted z = size_words([&](EmitContextT *x) { t(x, bad); });
      EXPECT_EQ(z.error, uint32_t(EMIT_ERR_BAD_CONDITION));
      EXPECT_EQ(z.nwords, 0u);
    }
  }
}

// ---------------------------------------------------------------------------------------------

TEST(BitUtilities, CountsRunsAndMasks) {
  EXPECT_EQ(cntlz(0), 32);
  EXPECT_EQ(cntlz(1), 31);
  EXPECT_EQ(cntlz(0x1ffffffffull), 0);  // only the low 32 bits count
  EXPECT_EQ(cntlz_64(1), 63);
  EXPECT_EQ(cntlz_64(0x100000000ull), 31);
  EXPECT_EQ(cntlz_64(0), 64);
  // A run may wrap from bit 0 round to bit 31, as the mask of a word rotate can. The 64-bit
  // variant below refuses the wrapped form.
  EXPECT_TRUE(contiguous(static_cast<int32_t>(0xf000000f)));
  EXPECT_TRUE(contiguous(0x0ff0));
  EXPECT_FALSE(contiguous(0x0f0f));
  // All zeros and all ones both count as contiguous, so a caller that cannot encode an empty mask
  // must test for 0 itself.
  EXPECT_TRUE(contiguous(0));
  EXPECT_TRUE(contiguous(-1));
  EXPECT_FALSE(contiguous_64(0xf00000000000000full));
  EXPECT_TRUE(contiguous_64(0x00ffff0000000000ull));
  EXPECT_EQ(count_number_of_bits(0xffffffffull), 32);
  // Only the low word is counted: the eight bits set at the top do not appear in the result.
  EXPECT_EQ(count_number_of_bits(0xff00000000000001ull), 1);
  EXPECT_EQ(count_number_of_bits(0x12345678), 13);
}

// The range predicates of the immediate and displacement fields, on all 64 bits of the value.
TEST(InstForms, RangePredicates) {
  EXPECT_TRUE(fits_si16(-32768) && fits_si16(32767) && fits_si16(0));
  // 0x100000000 and INT64_MIN both have a low word of 0, so they would pass if the value were cut
  // to 32 bits before the test.
  EXPECT_FALSE(fits_si16(-32769) || fits_si16(32768) || fits_si16(0x100000000ll) ||
               fits_si16(INT64_MIN));
  EXPECT_TRUE(fits_ui16(0) && fits_ui16(0xffff));
  EXPECT_FALSE(fits_ui16(-1) || fits_ui16(0x10000));
  // A DS displacement must fit 16 signed bits and be a multiple of 4, so the largest is 32764, not
  // 32767.
  EXPECT_TRUE(fits_ds(-32768) && fits_ds(32764) && fits_ds(-4));
  EXPECT_FALSE(fits_ds(32766) || fits_ds(2) || fits_ds(32768));
  EXPECT_TRUE(fits_bd(-32768) && fits_bd(32764));
  EXPECT_FALSE(fits_bd(32768) || fits_bd(6));
  // The field holds 24 bits and two zero bits are implied, which gives a signed 26-bit range from
  // -0x2000000 to 0x1fffffc in steps of 4.
  EXPECT_TRUE(fits_li(-0x2000000) && fits_li(0x1fffffc) && fits_li(0));
  EXPECT_FALSE(fits_li(0x2000000) || fits_li(-0x2000004) || fits_li(2) ||
               fits_li(0x100000000ll));
  // The range is symmetric: a value that passes can be negated and still fit, which is not true of
  // INT32_MIN.
  EXPECT_TRUE(fits_si32_but_min(INT32_MAX) && fits_si32_but_min(-INT32_MAX));
  EXPECT_FALSE(fits_si32_but_min(INT32_MIN) || fits_si32_but_min(0x80000000ll));
}

// Bits are numbered from 0 at the most significant end. The function returns the mask begin and
// stores the end through the pointer: 0x0000ff00 gives 16 and 23. For a wrapped run the begin is
// greater than the end, as with 0xf000000f, which gives 28 and 3.
TEST(BitUtilities, Genmask) {
  struct {
    uint32_t m;
    int mb, me;
  } rows[] = {{0x0000ff00, 16, 23}, {0xffff0000, 0, 15}, {0xf000000f, 28, 3},
              {0x00000001, 31, 31}, {0x80000001, 31, 0}, {0xffffffff, 0, 31},
              {0x80000000, 0, 0}, {0x000000ff, 24, 31}};
  for (auto r : rows) {
    int me = -1;
    EXPECT_EQ(genmask(r.m, &me), r.mb) << std::hex << r.m;
    EXPECT_EQ(me, r.me) << std::hex << r.m;
  }
  // A zero mask would give mask end 32; emit_and_gr_i4 catches 0 before it asks.
  int me = 0;
  genmask(0, &me);
  EXPECT_EQ(me, 32);
}

// ---------------------------------------------------------------------------------------------

// Without a work pool there is no scheduler state and no window; a window found open without
// state is closed and the word written in place; the default model is cedar's.
TEST(SchedulerEntryPoints, NoStateMeansNoWindow) {
  static uint32_t buf[8];
  EmitContextT c;
  // The context is initialised again before each part, since flags, error and word count would
  // otherwise carry over.
  emit_context_init_oneoff(&c, buf, nullptr);
  EXPECT_EQ(cs_method_initialize(&c), 1);
  EXPECT_EQ(c.error, 0u);
  EXPECT_EQ(c.cs, nullptr);

  emit_context_init_oneoff(&c, buf, nullptr);
  // This pointer is only a non-null marker, not a real MethodBlock, so the paths reached here must
  // not read through it.
  c.mb = reinterpret_cast<MethodBlock *>(&buf);  // any method: a method compilation
  // Opens the window by hand with no scheduler state behind it, the mismatch that the add has to
  // recover from.
  c.flags = EMIT_SCHED_OPEN;
  emit_add_gr_gr(&c, 3, 4, 5, 0);
  EXPECT_EQ(c.error, uint32_t(EMIT_ERR_NO_SCHEDULER));
  EXPECT_EQ(c.nwords, 1u);
  EXPECT_EQ(c.flags & EMIT_SCHED_OPEN, 0u);
  // The error is recorded, yet the word is still written and correct, unlike the refusals above,
  // which write nothing.
  EXPECT_EQ(buf[0], oracle_words(oracle, oracle_count, "add 3,4,5")[0]);

  emit_context_init_oneoff(&c, buf, nullptr);
  c.mb = reinterpret_cast<MethodBlock *>(&buf);
  c.flags = EMIT_SCHED_OPEN;
  // Starting a basic block meets the same mismatch and closes the window too, with the return
  // value 0.
  EXPECT_EQ(cs_bb_initialize(&c, c.code_ptr), 0);
  EXPECT_EQ(c.flags & EMIT_SCHED_OPEN, 0u);
  EXPECT_EQ(c.error, uint32_t(EMIT_ERR_NO_SCHEDULER));

  emit_context_init_oneoff(&c, buf, nullptr);
  // Zeroed first, so the unit and latency checked below must come from the call.
  execute_info info{};
  // Opcode 31 with extended opcode 266 is the register form of add.
  EXPECT_EQ(get_execute_info(&c, inst_key(31, 266), &info, sizeof info), 1);
  EXPECT_EQ(info.unit, 3u);
  EXPECT_EQ(info.latency, 1u);
  EXPECT_EQ(c.error, 0u);
}

}  // namespace
