// Words of the branch, call and return encoders and of the runtime-interface sequences against the
// real assembler, at a code buffer mapped at a chosen address: the conditional forms over condition
// x CR field x hint x processor x displacement sign, the short and long forms by distance in both
// passes, the sizing counts, the refusals, the contains-a-call word, the killed masks, CR0 and the
// inlined-frame record of the athrow call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "codegen/codegen_start.h"
#include "emit_operand.h"
#include "exec_util.h"
#include "fake/fake_codegen.h"
#include "host/options.h"
#include "host/pipeline.h"
#include "host/startup.h"
#include "host/vamo.h"
#include "minfo.h"
#include "opcodes.h"
#include "oracle.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/type_checks.h"
#include "key_coverage.h"

namespace {

constexpr uint64_t kBase = 0x48000000;  // every case is emitted here
// 16384 words make a mapping of 64 KiB, from 0x48000000 up to 0x48010000. Targets such as
// AT(0x4000000) lie outside it; they are only addresses to encode.
constexpr uint32_t kBufferWords = 1 << 14;
// The distance may be negative: the cast wraps and the unsigned sum wraps back, so AT(-0x2000000)
// is 0x46000000.
uint64_t AT(int64_t d) { return kBase + static_cast<uint64_t>(d); }

// The function-local static maps the pages once, at the first call, and later calls reuse them.
// The mapping can fail, which is why the tests that emit here first assert that the result is not
// null.
uint32_t *buffer() {
  static void *p = map_fixed(kBase, kBufferWords * 4);
  return static_cast<uint32_t *>(p);
}

// The fields are the entry address, the callee's TOC (loaded into r2) and the environment word
// (loaded into r11). An entry 0x1000 from the base is within the 32 MiB reach of a bl, while
// 0x4000000 is 64 MiB away and needs the long form through CTR.
const FunctionDescriptorT FD_NEAR{AT(0x1000), 0, 0};
const FunctionDescriptorT FD_FAR{AT(0x4000000), 0, 0};
const FunctionDescriptorT FD_OTHER{AT(0x1000), 0x41008000, 0x1234};
const FunctionDescriptorT FD_OTHER_FAR{AT(0x4000000), 0x41008000, 0x1234};

// A fake routine table: routine 5 at `address`.
uint64_t rt_table[RT_ROUTINE_COUNT];
// Works by side effect: it fills the entry and points the global table at rt_table, then returns
// the index, so a call written as an encoder's argument has the table ready before the encoder
// runs. The global stays set afterwards; tests that depend on another table, or on none, set it
// themselves.
int rt(uint64_t address) {
  rt_table[5] = address;
  _rt_lib_table = reinterpret_cast<uint64_t>(rt_table);
  return 5;
}

TypeCheckSiteT site_table[8];
// Start and next pointer being equal means an empty list, so the next registration fills
// site_table[0]. The array is shared between cases, and each call here starts it again.
void with_sites(EmitContextT *c) { c->tc_sites = c->tc_next = site_table; }

// The operand is a local passed by address, so it only has to live for the duration of the encoder
// call. Here the third field holds the register number; in loop_init_const the same field holds
// the constant itself.
void loop_init_reg(EmitContextT *c, int reg, char type) {
  EmitOperandT op{EOP_REG, type, reg, nullptr};
  emit_loop_init_I(c, &op);
}
void loop_init_const(EmitContextT *c, int64_t v) {
  EmitOperandT op{EOP_CONST, 'I', v, nullptr};
  emit_loop_init_I(c, &op);
}
// Mask and table are process-wide values, not part of the context, so they are set right before
// the encoder runs. They keep their values after the case, so each case passes both.
void barrier(EmitContextT *c, uint64_t mask, uint64_t table, int rt_reg, int robj) {
  wb_heap_addr_mask = mask;
  wb_card_table_start = table;
  emit_write_barrier(c, rt_reg, robj);
}

// The assembler text may hold several instructions, separated by a bar or a semicolon; the result
// has their words in order.
std::vector<uint32_t> words_of(const std::string &lines) {
  return oracle_words(oracle, oracle_count, lines);
}

// Each emission starts again at the first word of the same buffer and overwrites the previous one.
// Comparisons therefore use the words held in the returned Emitted, not the buffer.
Emitted emit_at_base(const EmitFn &fn, uint32_t flags = 0) {
  return emit_words_at(buffer(), kBufferWords, fn, flags);
}

// ---------------------------------------------------------------------------------------------

#define CASE(text, flags, ...) {text, flags, [](EmitContextT *c) { __VA_ARGS__; }},
// CASE is variadic so that the commas between an encoder's arguments survive the preprocessor:
// they are joined again by __VA_ARGS__ as the body of a lambda. The lambda captures nothing, so an
// entry can use only its context and names at namespace scope.
const OracleCase cases[] = {
#include "branch_cases.inc"
};
#undef CASE

// Each case runs through both passes. The emitted words must equal the assembler's exactly,
// whereas the sizing pass only has to be an upper bound: a count below the emitted one would mean
// too little room for the code.
TEST(BranchEncoders, EveryCaseMatchesTheAssembler) {
  ASSERT_NE(buffer(), nullptr) << "code buffer at " << std::hex << kBase;
  for (const OracleCase &k : cases) {
    SCOPED_TRACE(k.text);
    ProcessorType p(case_cpu(k.flags));
    // The flags word of a case carries two things: the processor choice, taken out by case_cpu,
    // and the emission flags. The processor bits are masked off so that they don't reach the
    // context as flags.
    uint32_t flags = k.flags & ~CASE_CPU;
    std::vector<uint32_t> expected = words_of(k.text);
    Emitted e = emit_at_base(k.emit, flags);
    EXPECT_EQ(hex_words(e.words), hex_words(expected));
    EXPECT_EQ(e.error, 0u);
    Emitted s = size_words(k.emit, flags);
    EXPECT_GE(s.nwords, e.nwords);
    EXPECT_EQ(s.error, 0u);
  }
}

// The keys these cases hand the scheduler are known to every model where start-up chooses it.
TEST(BranchEncoders, EveryKeyOfTheCasesIsKnownToTheModels) {
  // A set, because many cases hand over the same keys and each needs to be looked up once. The
  // check returns its failures as text, so a failing run shows the keys and not just a count.
  std::set<uint32_t> keys;
  for (const OracleCase &k : cases) {
    ProcessorType p(case_cpu(k.flags));
    log_scheduled_keys(k.emit, k.flags & ~CASE_CPU, buffer(), &keys);
  }
  EXPECT_EQ(key_coverage_failures(keys), "");
}

// ---------------------------------------------------------------------------------------------

enum Enc { JMPCR, JMP_COND_SHORT, CALL_ADDR, COTHER_BCL, RET_COND, JMP_GR, CALL_GR, JMPCTR };

// One row of the matrix: the expected assembler text and the arguments that should produce it. Not
// every encoder takes every field: kind matters for JMPCTR alone, and the return and the register
// forms ignore disp.
struct MatrixCase {
  const char *text;
  Enc enc;
  uint32_t cond;
  int crf;
  int64_t disp;
  int maple;
  uint32_t kind;
};

// Redefined with another shape than the CASE above, as these rows hold plain data; the switch in
// the test picks the encoder from enc.
#define CASE(text, enc, cond, crf, disp, maple, kind) {text, enc, cond, crf, disp, maple, kind},
const MatrixCase matrix[] = {
#include "branch_matrix.inc"
};
#undef CASE

// The call step of emit_call_COTHER comes after three words (r11, the TOC save, r2) here.
const char *const kCotherPrefix = "li 11,16 | std 2,40(1) | li 2,28672";
// The reload of the caller's TOC from the slot at 40(1) where the prefix saved it. It has to
// follow the call directly, since r2 holds the callee's TOC until then.
const char *const kCotherSuffix = "ld 2,40(1)";

TEST(BranchEncoders, ConditionalFormsOverConditionFieldHintProcessorAndDirection) {
  ASSERT_NE(buffer(), nullptr);
  for (const MatrixCase &m : matrix) {
    SCOPED_TRACE(m.text);
    SCOPED_TRACE(::testing::Message() << "encoder " << m.enc << " cond " << std::hex << m.cond);
    ProcessorType p(m.maple ? CPU_MAPLE : CPU_CEDAR);
    std::vector<uint32_t> expected = words_of(m.text);
    // The lambdas capture the row by reference and are run for both passes within the same
    // iteration, so the reference stays valid. Targets are computed from code_ptr inside the
    // lambda, because the two passes start at different addresses.
    EmitFn fn;
    switch (m.enc) {
      case JMPCR: fn = [&](EmitContextT *c) { emit_jmpcr(c, m.cond, m.crf, c->code_ptr + m.disp); }; break;
      case JMP_COND_SHORT: fn = [&](EmitContextT *c) { emit_jmp_cond_short(c, m.cond, m.crf, m.disp); }; break;
      case CALL_ADDR: fn = [&](EmitContextT *c) { emit_call_addr(c, m.cond, m.crf, c->code_ptr + m.disp); }; break;
      case COTHER_BCL:
        fn = [&](EmitContextT *c) {
          // The branch is the fourth word, 12 bytes after code_ptr, so the entry address adds 12
          // to keep disp relative to the branch itself. The TOC 0x7000 and the environment 16 are
          // small enough for one li each, which gives the fixed prefix: 0x7000 is the 28672 in its
          // text.
          FunctionDescriptorT fd{c->code_ptr + 12 + m.disp, 0x7000, 16};
          emit_call_COTHER(c, m.cond, m.crf, &fd);
        };
        // Replaces the expectation computed above, because this encoder wraps the branch in the
        // TOC switch and m.text describes only the branch.
        expected = words_of(std::string(kCotherPrefix) + " | " + m.text + " | " + kCotherSuffix);
        break;
      case RET_COND: fn = [&](EmitContextT *c) { emit_ret_cond(c, m.cond, m.crf); }; break;
      case JMP_GR: fn = [&](EmitContextT *c) { emit_jmp_gr(c, m.cond, m.crf, -1); }; break;
      case CALL_GR: fn = [&](EmitContextT *c) { emit_call_gr(c, m.cond, m.crf, -1); }; break;
      case JMPCTR: fn = [&](EmitContextT *c) { emit_jmpctr(c, m.kind, m.cond, m.crf, c->code_ptr + m.disp); }; break;
    }
    Emitted e = emit_at_base(fn);
    EXPECT_EQ(hex_words(e.words), hex_words(expected));
    EXPECT_EQ(e.error, 0u);
    EXPECT_GE(size_words(fn).nwords, e.nwords);
  }
}

// The fixed words of the common forms: b and bne with an unpatched target, bdnz and bdz back 16
// bytes, blr and bctr.
TEST(BranchEncoders, NamedWords) {
  ASSERT_NE(buffer(), nullptr);
  // at(0) and not an index: if an encoder emitted nothing, the access throws and the test fails
  // instead of reading past the end of an empty vector.
  auto one = [](const EmitFn &fn) { return emit_at_base(fn).words.at(0); };
  // The value happens to equal kBase, but here it is an instruction: primary opcode 18 in the top
  // six bits and a displacement of zero.
  EXPECT_EQ(one([](EmitContextT *c) { emit_jmpcr(c, COND_ALWAYS, 0, BRANCH_PLACEHOLDER); }), 0x48000000u);
  EXPECT_EQ(one([](EmitContextT *c) { emit_jmpcr(c, COND_NE, 0, BRANCH_PLACEHOLDER); }), 0x40820000u);
  // The low half 0xfff0 is -16 as a signed 16-bit displacement. Kind 1 gives bdnz (0x4200) and
  // kind 2 on the next line gives bdz (0x4240); the two differ only in the branch-option bits.
  EXPECT_EQ(one([](EmitContextT *c) { emit_jmpctr(c, 1, COND_ALWAYS, 0, c->code_ptr - 16); }), 0x4200fff0u);
  EXPECT_EQ(one([](EmitContextT *c) { emit_jmpctr(c, 2, COND_ALWAYS, 0, c->code_ptr - 16); }), 0x4240fff0u);
  EXPECT_EQ(one([](EmitContextT *c) { emit_ret(c); }), 0x4e800020u);
  EXPECT_EQ(one([](EmitContextT *c) { emit_jmp_gr(c, COND_ALWAYS, 0, -1); }), 0x4e800420u);
  EXPECT_EQ(one([](EmitContextT *c) { emit_call_gr(c, COND_ALWAYS, 0, -1); }), 0x4e800421u);
}

// ---------------------------------------------------------------------------------------------
// Forms by distance, in both passes.

enum Form { SHORT, LONG };

// Whether the words branch through CTR (the long form) or relatively.
Form form_of(const Emitted &e) {
  // The mask keeps the primary opcode and the extended opcode of bcctr and drops the option,
  // condition and link bits. So bctr (0x4e800420) and bctrl (0x4e800421), conditional or not, both
  // count as LONG, and one such word anywhere in the sequence decides.
  for (uint32_t w : e.words)
    if ((w & 0xfc0007feu) == 0x4c000420u) return LONG;
  return SHORT;
}

// Drives each encoder with distances on both sides of its limits. The rows state the reach of the
// short form, so the expected form follows from the distance alone, and the same target is given
// to the sizing pass to check that its count covers either form.
TEST(BranchReach, FormByDistanceInBothPasses) {
  ASSERT_NE(buffer(), nullptr);
  ProcessorType p(CPU_CEDAR);
  struct Encoder {
    const char *name;
    void (*emit)(EmitContextT *, uint64_t target);
    // An unconditional branch reaches -0x2000000 to 0x1fffffc, a conditional one -0x8000 to
    // 0x7ffc. The two emit_rt_jmp rows have a lower bound of -0x1fffff8, eight bytes short of what
    // the instruction could encode.
    int64_t short_min, short_max;  // reach of the short form from the branch word
    // Each lambda adds its lead to the target. For emit_call_CGLUE_saveLR the branch sits at
    // AT(12), so with d = 0x1fffffc the target becomes AT(0x1fffffc) + 12 and the branch still
    // spans exactly d. An encoder that gains or loses a leading word needs both the lead and its
    // lambda changed.
    int64_t lead;                  // bytes before the branch word
  } encoders[] = {
      {"emit_jmp_uncond", [](EmitContextT *c, uint64_t t) { emit_jmp_uncond(c, t); }, -0x2000000, 0x1fffffc, 0},
      {"emit_call_addr", [](EmitContextT *c, uint64_t t) { emit_call_addr(c, COND_ALWAYS, 0, t); }, -0x2000000, 0x1fffffc, 0},
      {"emit_call_addr cond", [](EmitContextT *c, uint64_t t) { emit_call_addr(c, COND_LT, 7, t); }, -0x8000, 0x7ffc, 0},
      {"emit_rt_call", [](EmitContextT *c, uint64_t t) { emit_rt_call(c, rt(t)); }, -0x2000000, 0x1fffffc, 0},
      {"emit_rt_jmp", [](EmitContextT *c, uint64_t t) { emit_rt_jmp(c, rt(t), 0); }, -0x1fffff8, 0x1fffffc, 0},
      {"emit_rt_jmp link", [](EmitContextT *c, uint64_t t) { emit_rt_jmp(c, rt(t), 1); }, -0x1fffff8, 0x1fffffc, 0},
      {"emit_call_CGLUE", [](EmitContextT *c, uint64_t t) { FunctionDescriptorT f{t, 0, 0}; emit_call_CGLUE(c, &f); }, -0x2000000, 0x1fffffc, 0},
      {"emit_call_CGLUE_updateSP", [](EmitContextT *c, uint64_t t) { FunctionDescriptorT f{t + 4, 0, 0}; emit_call_CGLUE_updateSP(c, &f); }, -0x2000000, 0x1fffffc, 4},
      {"emit_call_CGLUE_saveLR", [](EmitContextT *c, uint64_t t) { FunctionDescriptorT f{t + 12, 0, 0}; emit_call_CGLUE_saveLR(c, &f); }, -0x2000000, 0x1fffffc, 12},
      {"emit_call_COTHER", [](EmitContextT *c, uint64_t t) { FunctionDescriptorT f{t + 12, 0x7000, 16}; emit_call_COTHER(c, COND_ALWAYS, 0, &f); }, -0x2000000, 0x1fffffc, 12},
      {"emit_call_COTHER cond", [](EmitContextT *c, uint64_t t) { FunctionDescriptorT f{t + 12, 0x7000, 16}; emit_call_COTHER(c, COND_GE, 7, &f); }, -0x8000, 0x7ffc, 12},
      {"emit_call_COTHER_updateSP", [](EmitContextT *c, uint64_t t) { FunctionDescriptorT f{t + 16, 0x7000, 16}; emit_call_COTHER_updateSP(c, COND_ALWAYS, 0, &f); }, -0x2000000, 0x1fffffc, 16},
      {"emit_call_COTHER_saveLR_wgpr0", [](EmitContextT *c, uint64_t t) { FunctionDescriptorT f{t + 24, 0x7000, 16}; emit_call_COTHER_saveLR_wgpr0(c, COND_ALWAYS, 0, &f); }, -0x2000000, 0x1fffffc, 24},
  };
  // Distances from the branch word (the lambdas add the words before it back).
  const int64_t distances[] = {-0x2000000, -0x2000004, 0x1fffffc, 0x2000000, 1024, 40 << 20, 0,
                               -0x1fffff8, -0x1fffffc, 0x7ffc, 0x8000, -0x8000, -0x8004};
  for (const Encoder &en : encoders) {
    for (int64_t d : distances) {
      SCOPED_TRACE(::testing::Message() << en.name << " d " << d);
      uint64_t target = AT(d);
      Emitted e = emit_at_base([&](EmitContextT *c) { en.emit(c, target); });
      Emitted s = size_words([&](EmitContextT *c) { en.emit(c, target); });
      ASSERT_EQ(e.error, 0u);
      EXPECT_GE(s.nwords, e.nwords);
      // Both limits are inclusive. For example, d = 0x8000 is out of reach for the conditional
      // call, whose maximum is 0x7ffc, but within reach for the plain one.
      bool in_reach = d >= en.short_min && d <= en.short_max;
      EXPECT_EQ(form_of(e), in_reach ? SHORT : LONG);
      // Targets outside the method take the long form when sizing.
      EXPECT_GE(s.nwords, e.nwords + (in_reach ? 2u : 0u));
    }
    // The placeholder: displacement 0 when emitting (a back-patch site), counted long when sizing.
    if (en.lead == 0 && std::string(en.name).find("emit_rt") == std::string::npos) {
      Emitted e = emit_at_base([&](EmitContextT *c) { en.emit(c, BRANCH_PLACEHOLDER); });
      Emitted s = size_words([&](EmitContextT *c) { en.emit(c, BRANCH_PLACEHOLDER); });
      EXPECT_EQ(e.nwords, 1u) << en.name;
      EXPECT_GE(s.nwords, e.nwords) << en.name;
    }
  }
}

// The sizing pass counts offsets from 0: a branch to an offset inside the method keeps its form.
TEST(BranchReach, MethodInternalTargetsKeepTheirFormWhenSizing) {
  Emitted s = size_words([](EmitContextT *c) {
    // Both numbers are offsets in the method: from 0x100 back to 0x40 is -0xc0, far inside the
    // reach. One word is the right size here, unlike for an absolute target, which is counted
    // long.
    c->code_ptr = 0x100;
    emit_jmp_uncond(c, 0x40);
  });
  EXPECT_EQ(s.nwords, 1u);
}

// ---------------------------------------------------------------------------------------------

TEST(BranchCounts, EmissionAndSizing) {
  ASSERT_NE(buffer(), nullptr);
  // Clears what other tests left in the shared table; the rows that need a routine fill entry 5
  // through rt().
  for (uint64_t &w : rt_table) w = 0;
  struct Row {
    const char *name;
    EmitFn fn;
    // Exact counts, where the tests above only check a bound. The call_addr rows size as 5 words
    // of address load plus mtctr and bctrl, hence 7. The wrappers carry the slack of the call they
    // contain: CGLUE goes from 1 to 4, updateSP from 3 to 6 and saveLR from 7 to 10. Rows with
    // equal numbers have the same length in both passes.
    uint32_t emitted, sized;
  } rows[] = {
      // The longest address load (5 words) stands in for a target the sizing pass cannot place.
      {"call_addr", [](EmitContextT *c) { emit_call_addr(c, COND_ALWAYS, 0, AT(1024)); }, 1, 7},
      {"call_addr cond", [](EmitContextT *c) { emit_call_addr(c, COND_EQ, 7, AT(1024)); }, 1, 7},
      {"rt_call", [](EmitContextT *c) { emit_rt_call(c, rt(AT(1024))); }, 1, 4},
      {"rt_jmp", [](EmitContextT *c) { emit_rt_jmp(c, rt(AT(1024)), 0); }, 1, 4},
      {"CGLUE", [](EmitContextT *c) { emit_call_CGLUE(c, &FD_NEAR); }, 1, 4},
      {"CGLUE_updateSP", [](EmitContextT *c) { emit_call_CGLUE_updateSP(c, &FD_NEAR); }, 3, 6},
      {"CGLUE_absolute", [](EmitContextT *c) { emit_call_CGLUE_absolute(c, &FD_NEAR); }, 4, 4},
      {"CGLUE_saveLR", [](EmitContextT *c) { emit_call_CGLUE_saveLR(c, &FD_NEAR); }, 7, 10},
      {"COTHER", [](EmitContextT *c) { emit_call_COTHER(c, COND_ALWAYS, 0, &FD_OTHER); }, 6, 9},
      {"COTHER_updateSP", [](EmitContextT *c) { emit_call_COTHER_updateSP(c, COND_ALWAYS, 0, &FD_OTHER); }, 8, 11},
      {"COTHER_saveLR_wgpr0", [](EmitContextT *c) { emit_call_COTHER_saveLR_wgpr0(c, COND_ALWAYS, 0, &FD_OTHER); }, 12, 15},
      {"Cfdsc", [](EmitContextT *c) { emit_call_Cfdsc(c, AT(0x8000)); }, 13, 13},
      {"Cgr", [](EmitContextT *c) { emit_call_Cgr(c, COND_ALWAYS, 0, 9); }, 9, 9},
      {"regist_addr_instanceof", [](EmitContextT *c) { with_sites(c); emit_regist_addr_instanceof_C(c, 0); }, 1, 1},
      {"set_jit_last_frame 1", [](EmitContextT *c) { emit_set_jit_last_frame(c, 1); }, 11, 14},
      {"set_jit_last_frame 4", [](EmitContextT *c) { emit_set_jit_last_frame(c, 4); }, 10, 10},
      {"set_unjit_last_frame", [](EmitContextT *c) { emit_set_unjit_last_frame(c, 1); }, 3, 3},
      {"save_kill_regC", [](EmitContextT *c) { emit_save_kill_regC(c, 112); }, 23, 23},
      {"restore_kill_regC", [](EmitContextT *c) { emit_restore_kill_regC(c, 112); }, 23, 23},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(emit_at_base(r.fn).nwords, r.emitted) << r.name;
    EXPECT_EQ(size_words(r.fn).nwords, r.sized) << r.name;
  }
}

// Other operand kinds of the loop count set nothing.
TEST(BranchCounts, LoopInitOfOtherOperandsEmitsNothing) {
  for (char kind : {EOP_NONE, EOP_FCONST, EOP_FTABLE, EOP_MACHREG}) {
    // The value 5 would be a valid loop count for EOP_CONST, so an empty result can only come from
    // the operand's kind.
    EmitOperandT op{kind, 'I', 5, nullptr};
    EXPECT_EQ(emit_words([&](EmitContextT *c) { emit_loop_init_I(c, &op); }).nwords, 0u) << int(kind);
  }
}

// A refusal has to leave the code pointer where it was and name its reason, in the sizing pass as
// well as in the emitting one, so that a compilation can be given up before any code is written.
// The zeroed table makes entry 7 an absent routine.
TEST(BranchRefusals, SetTheErrorWordAndEmitNothing) {
  for (uint64_t &w : rt_table) w = 0;
  struct Refusal {
    const char *what;
    uint32_t reason;
    // The rows about routines set _rt_lib_table themselves, because absent entry and absent table
    // are different paths to the same error. Index RT_ROUTINE_COUNT is the first one past the end
    // of rt_table.
    void (*emit)(EmitContextT *);
  } refusals[] = {
      {"Cgr through r0", EMIT_ERR_BAD_OPERAND, [](EmitContextT *c) { emit_call_Cgr(c, COND_ALWAYS, 0, 0); }},
      {"Cgr through r2", EMIT_ERR_BAD_OPERAND, [](EmitContextT *c) { emit_call_Cgr(c, COND_EQ, 7, 2); }},
      {"absent routine", EMIT_ERR_NO_ROUTINE, [](EmitContextT *c) { _rt_lib_table = reinterpret_cast<uint64_t>(rt_table); emit_rt_call(c, 7); }},
      {"no routine table", EMIT_ERR_NO_ROUTINE, [](EmitContextT *c) { _rt_lib_table = 0; emit_rt_call(c, 1); }},
      {"jump to an absent routine", EMIT_ERR_NO_ROUTINE, [](EmitContextT *c) { _rt_lib_table = 0; emit_rt_jmp(c, 1, 1); }},
      {"routine beyond the table", EMIT_ERR_NO_ROUTINE, [](EmitContextT *c) { _rt_lib_table = reinterpret_cast<uint64_t>(rt_table); emit_rt_call(c, RT_ROUTINE_COUNT); }},
      {"counted branch that never branches", EMIT_ERR_BAD_CONDITION, [](EmitContextT *c) { emit_jmpctr(c, 1, COND_NEVER, 0, c->code_ptr); }},
      {"counted branch on condition 14", EMIT_ERR_BAD_CONDITION, [](EmitContextT *c) { emit_jmpctr(c, 1, 14, 0, c->code_ptr); }},
      {"return on condition 0", EMIT_ERR_BAD_CONDITION, [](EmitContextT *c) { emit_ret_cond(c, 0, 0); }},
      {"register jump on condition 13", EMIT_ERR_BAD_CONDITION, [](EmitContextT *c) { emit_jmp_gr(c, 13, 0, 5); }},
      {"register call on condition 17", EMIT_ERR_BAD_CONDITION, [](EmitContextT *c) { emit_call_gr(c, 17, 0, 5); }},
      {"call on condition 13", EMIT_ERR_BAD_CONDITION, [](EmitContextT *c) { emit_call_addr(c, 13, 0, c->code_ptr); }},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.what);
    Emitted e = emit_words(r.emit);
    EXPECT_EQ(e.error, r.reason);
    EXPECT_EQ(e.nwords, 0u);
    EXPECT_EQ(size_words(r.emit).error, r.reason);
  }
  // Leaves no table installed, so that a later test which forgets to set one doesn't pick up this
  // one's.
  _rt_lib_table = 0;
}

// A condition that never holds gives no branch (emit_jmpcr keeps its place with a nop).
TEST(BranchRefusals, NeverConditionEmitsNoBranch) {
  // Unlike the refusals above, COND_NEVER is a valid request for these encoders: no words and no
  // error. emit_jmpctr is not in the list, as it refuses the same condition with
  // EMIT_ERR_BAD_CONDITION.
  for (const EmitFn &fn : std::vector<EmitFn>{
           [](EmitContextT *c) { emit_ret_cond(c, COND_NEVER, 0); },
           [](EmitContextT *c) { emit_jmp_gr(c, COND_NEVER, 0, -1); },
           [](EmitContextT *c) { emit_call_gr(c, COND_NEVER, 0, -1); },
           [](EmitContextT *c) { emit_call_addr(c, COND_NEVER, 0, c->code_ptr); },
           [](EmitContextT *c) { emit_jmp_cond_short(c, COND_NEVER, 0, 8); }}) {
    Emitted e = emit_words(fn);
    EXPECT_EQ(e.nwords, 0u);
    EXPECT_EQ(e.error, 0u);
  }
}

// ---------------------------------------------------------------------------------------------
// Effects on the context and the block record, in the sizing pass of a method's block.

struct Block {
  bbattr block{};
  bbattr *table[1] = {&block};
  cattr quad{};
  cattr *quads[1] = {&quad};
  minfo mi{};
  Block() {
    block.cattr = quads;
    block.n_cattr = 1;
    quad.oflags = OF_EXC_NIBBLE;  // raises nothing
  }
  // Called inside the emission lambda, since the context is created by each pass and has to be
  // connected before the encoder under test runs.
  void attach(EmitContextT *c) {
    c->bbtable = table;
    c->cur_bb = 0;
    c->cur_quad = 0;
    c->minfo = &mi;
  }
};

// Checks what an encoder tells the rest of the compiler besides its words. The call column is the
// block's contains-a-call word, kills is the marking of volatile registers as written and to be
// saved, and cr0_reset is the loss of the knowledge about CR0.
TEST(BranchEffects, CallWordKilledMasksAndCr0) {
  ASSERT_NE(buffer(), nullptr);
  struct Row {
    const char *name;
    void (*emit)(EmitContextT *);
    bool call, kills, cr0_reset;
  } rows[] = {
      {"ret", [](EmitContextT *c) { emit_ret(c); }, false, false, false},
      {"jmpcr", [](EmitContextT *c) { emit_jmpcr(c, COND_EQ, 7, c->code_ptr + 8); }, false, false, false},
      {"jmp_uncond", [](EmitContextT *c) { emit_jmp_uncond(c, AT(0x2800000)); }, false, false, false},
      {"jmpctr", [](EmitContextT *c) { emit_jmpctr(c, 1, COND_ALWAYS, 0, c->code_ptr - 8); }, false, false, false},
      {"jmp_gr", [](EmitContextT *c) { emit_jmp_gr(c, COND_ALWAYS, 0, 5); }, false, false, false},
      {"call_gr", [](EmitContextT *c) { emit_call_gr(c, COND_ALWAYS, 0, 5); }, true, false, false},
      {"call_addr", [](EmitContextT *c) { emit_call_addr(c, COND_ALWAYS, 0, AT(64)); }, true, false, false},
      {"rt_call", [](EmitContextT *c) { emit_rt_call(c, rt(AT(64))); }, true, false, true},
      {"rt_jmp", [](EmitContextT *c) { emit_rt_jmp(c, rt(AT(64)), 0); }, true, false, false},
      {"CGLUE", [](EmitContextT *c) { emit_call_CGLUE(c, &FD_NEAR); }, true, true, false},
      {"CGLUE_updateSP", [](EmitContextT *c) { emit_call_CGLUE_updateSP(c, &FD_NEAR); }, true, true, false},
      {"CGLUE_absolute", [](EmitContextT *c) { emit_call_CGLUE_absolute(c, &FD_NEAR); }, true, true, false},
      {"COTHER", [](EmitContextT *c) { emit_call_COTHER(c, COND_ALWAYS, 0, &FD_OTHER); }, true, true, false},
      {"COTHER_updateSP", [](EmitContextT *c) { emit_call_COTHER_updateSP(c, COND_ALWAYS, 0, &FD_OTHER); }, true, true, false},
      {"COTHER_wgpr0", [](EmitContextT *c) { emit_call_COTHER_wgpr0(c, COND_ALWAYS, 0, &FD_OTHER); }, true, true, false},
      {"COTHER_saveLR_wgpr0", [](EmitContextT *c) { emit_call_COTHER_saveLR_wgpr0(c, COND_ALWAYS, 0, &FD_OTHER); }, true, true, false},
      {"Cfdsc", [](EmitContextT *c) { emit_call_Cfdsc(c, AT(0x8000)); }, true, true, false},
      {"Cgr", [](EmitContextT *c) { emit_call_Cgr(c, COND_ALWAYS, 0, 9); }, true, true, false},
      {"regist_addr_instanceof", [](EmitContextT *c) { with_sites(c); emit_regist_addr_instanceof_C(c, 2); }, true, false, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Block b;
    Emitted s = size_words([&](EmitContextT *c) {
      b.attach(c);
      // Seeds recognisable CR0 state, so that untouched and reset can be told apart: 9 and 4 must
      // survive, or become -1 and 0. Only rt_call resets them, and cr0_valid stays 1 in either
      // case.
      c->cr0_valid = 1;
      c->cr0_reg = 9;
      c->cr0_end = 4;
      r.emit(c);
    });
    EXPECT_EQ(b.block.emit_word[BB_EMIT_HAS_CALL], r.call ? 1u : 0u);
    if (r.kills) {
      // Bit n stands for register n: 0x1fff covers r0 to r12 and 0x3fff covers f0 to f13, the
      // registers a native callee may change.
      EXPECT_EQ(s.ctx.gpr_written & 0x1fff, 0x1fffu);
      EXPECT_EQ(s.ctx.gpr_save & 0x1fff, 0x1fffu);
      EXPECT_EQ(s.ctx.fpr_written, 0x3fffu);
      EXPECT_EQ(s.ctx.fpr_save, 0x3fffu);
    } else {
      EXPECT_EQ(s.ctx.fpr_written | s.ctx.fpr_save, 0u);
      // 0x1ff8 covers r3 to r12. Bits 0 to 2 are left out of the check because a sequence may use
      // r0 for itself, as the long form does for the target address.
      EXPECT_EQ(s.ctx.gpr_written & 0x1ff8, 0u) << "r3-r12 only by a native call";
    }
    EXPECT_EQ(s.ctx.cr0_reg, r.cr0_reset ? -1 : 9);
    EXPECT_EQ(s.ctx.cr0_end, r.cr0_reset ? 0u : 4u);
    EXPECT_EQ(s.ctx.cr0_valid, 1);
  }
}

// The 120-byte frame of emit_call_CGLUE_saveLR leaves the killed masks alone: its callers are the
// type-check stubs, whose sites keep nothing in volatile registers.
TEST(BranchEffects, SaveLRLeavesTheKilledMasksAlone) {
  Emitted s = size_words([](EmitContextT *c) { emit_call_CGLUE_saveLR(c, &FD_NEAR); });
  EXPECT_EQ(s.ctx.gpr_written & ~0x3u, 0u);  // r0 (LR) and r1 (the frame) only
  EXPECT_EQ(s.ctx.fpr_written, 0u);
}

// The athrow routine's call word is recorded with the inlined frame of the throwing quadruple, in
// the emitting pass of a compilation that records inlined frames, for a quadruple that may raise
// or an OPC_OBJECTLINK.
TEST(BranchEffects, AthrowCallSiteRegistration) {
  ASSERT_NE(buffer(), nullptr);
  // Every entry gets an address, so the row with routine 4 is a valid call too and stays
  // unregistered only because it isn't RT_ATHROW.
  for (uint64_t &w : rt_table) w = AT(1024);
  _rt_lib_table = reinterpret_cast<uint64_t>(rt_table);
  // Each row that doesn't fire changes one condition of the first row. Kind 15 normally suppresses
  // the record, but the rows show two opcodes that are recorded all the same: OPC_OBJECTLINK and
  // OPC_NULLCHECK.
  struct Row {
    const char *what;
    unsigned opcode, nibble;
    bool sfs, emitting;
    int routine;
    bool fires;
  } rows[] = {
      {"throwing quadruple", OPC_ATHROW, 3, true, true, RT_ATHROW, true},
      {"kind 15", OPC_ATHROW, 15, true, true, RT_ATHROW, false},
      {"object link of kind 15", OPC_OBJECTLINK, 15, true, true, RT_ATHROW, true},
      {"explicit null check of kind 15", OPC_NULLCHECK, 15, true, true, RT_ATHROW, true},
      {"no inlined frames", OPC_ATHROW, 3, false, true, RT_ATHROW, false},
      {"sizing pass", OPC_ATHROW, 3, true, false, RT_ATHROW, false},
      {"another routine", OPC_ATHROW, 3, true, true, 4, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // The second round moves the routines 64 MiB away, so the same row is checked with the long
    // form as well. The table is put back to the near address after the loop, for the next row.
    for (int far : {0, 1}) {
      if (far) for (uint64_t &w : rt_table) w = AT(0x4000000);
      fake_codegen_reset();
      Block b;
      b.quad.word0 = r.opcode;
      // The kind occupies the top four bits of oflags: 3 becomes 0x3000 and 15 becomes 0xf000.
      // This overwrites the value set by Block's constructor.
      b.quad.oflags = static_cast<uint16_t>(r.nibble << 12);
      b.mi.flags = r.sfs ? uint32_t(MI_SFS) : 0u;
      EmitFn fn = [&](EmitContextT *c) {
        b.attach(c);
        emit_rt_call(c, r.routine);
      };
      if (r.emitting) emit_at_base(fn);
      else size_words(fn);
      EXPECT_EQ(fake_codegen.frames_registered, r.fires ? 1 : 0) << "far " << far;
      // The call word: the bl, or the bctrl after lis r0 and mtctr.
      if (r.fires) {
        // The recorded address is that of the call word, not the start of the sequence. The far
        // target 0x4c000000 has a zero low half, so one lis loads it; mtctr follows, and bctrl is
        // the third word at byte 8.
        EXPECT_EQ(fake_codegen.frame_addresses.at(0), AT(far ? 8 : 0));
      }
    }
    for (uint64_t &w : rt_table) w = AT(1024);
  }
  // The quadruple's inlined-frame entry goes with the record; entry 0 (the method itself) as none.
  sfs_entry frames[3] = {};
  // Index 2 must yield &frames[2]. Index 0 must yield a null pointer even though frames[0] exists.
  // The calls rely on the near routine table left by the loop above.
  for (uint16_t index : {2, 0}) {
    fake_codegen_reset();
    Block b;
    b.quad.word0 = OPC_ATHROW;
    b.quad.oflags = 0x3000;
    b.quad.frame_supplement = index;
    b.mi.flags = MI_SFS;
    b.mi.sfs = frames;
    b.mi.n_sfs = 3;
    emit_at_base([&](EmitContextT *c) {
      b.attach(c);
      emit_rt_call(c, RT_ATHROW);
    });
    ASSERT_EQ(fake_codegen.frame_entries.size(), 1u);
    EXPECT_EQ(fake_codegen.frame_entries[0], index ? static_cast<void *>(&frames[index]) : nullptr);
  }
  _rt_lib_table = 0;
}

// While r2 holds the callee's TOC nothing is taken from the pool; before, the environment word and
// the TOC itself may be; the flag is back to what it was afterwards.
TEST(BranchEffects, NoPooledConstantsWhileR2IsForeign) {
  // The pool must exist before the emission, or the first round would have no pooled loads to
  // find.
  ASSERT_EQ(toc_pool_initialize(), 0);
  // Three different values too wide for a single li, so that taking each from the pool is
  // worthwhile. In order they are the entry, the TOC and the environment word.
  const FunctionDescriptorT fd{0x7100000000ull + 0x44, 0x7200000000ull + 0x8000, 0x7300000000ull + 0x18};
  auto is_pooled_load = [](uint32_t w, int rt) {
    // Opcode 58 with the two low bits clear is ld; the other fields tested are the target register
    // and r2 as the base. The low bits matter because other doubleword loads share the opcode.
    return (w >> 26) == 58 && ((w >> 21) & 31) == uint32_t(rt) && ((w >> 16) & 31) == 2 && (w & 3) == 0;
  };
  for (uint32_t before : {0u, uint32_t(EMIT_NO_TOC_POOL)}) {
    SCOPED_TRACE(before);
    Emitted e = emit_at_base([&](EmitContextT *c) { emit_call_COTHER(c, COND_ALWAYS, 0, &fd); }, before);
    EXPECT_EQ(e.ctx.flags & EMIT_NO_TOC_POOL, before);
    ASSERT_GE(e.words.size(), 6u);
    if (before == 0) {
      EXPECT_TRUE(is_pooled_load(e.words[0], 11)) << "the environment word, from the pool";
      EXPECT_TRUE(is_pooled_load(e.words[2], 2)) << "the callee's TOC, from the pool";
    }
    // From the r2 load to its reload: no word reads through r2.
    size_t first = before == 0 ? 3 : 0;
    // With the pool in use the sequence starts with ld r11, std r2, ld r2, so the foreign TOC is
    // in place from word 3. When the flag was already set, no word may use the pool and the scan
    // starts at 0. The last word is the reload of r2, checked separately below.
    for (size_t i = first; i + 1 < e.words.size(); i++) {
      uint32_t w = e.words[i];
      // Opcode 14 is addi, which could form an address from r2 just as ld could read through it.
      // Words whose target is r2 itself are exempt in the next line, as they may belong to
      // building the callee's TOC.
      bool through_r2 = ((w >> 16) & 31) == 2 && ((w >> 26) == 58 || (w >> 26) == 14);
      EXPECT_FALSE(through_r2 && ((w >> 21) & 31) != 2) << i << ": " << std::hex << w;
    }
    EXPECT_EQ(e.words.back(), words_of("ld 2,40(1)").at(0));
  }
}

// ---------------------------------------------------------------------------------------------
// Type-check stubs.

// The words of r0 = address as the address loader writes them.
std::vector<uint32_t> r0_load(uint64_t address) {
  // The words are returned by value, so reusing the static scratch at the next call does no harm.
  // Taking the load from the encoder keeps the expected stubs right whatever length the routine's
  // address needs.
  static uint32_t scratch[8];
  return emit_words_at(scratch, 8, [&](EmitContextT *c) { emit_move_gr_addr(c, 0, address); }).words;
}

std::vector<uint32_t> cat(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A method with two blocks whose type-check sites differ in monitor depth and try region. Block 0
// lies in try region 2, and block 1 has -1, for none. As in Block, the pointer table refers to the
// object's own members, so it must not be copied or moved.
struct StubMethod {
  bbattr blocks[2]{};
  bbattr *table[2] = {&blocks[0], &blocks[1]};
  minfo mi{};
  // Raw storage for the two region tables: 16 bytes ahead of the entries and room for eight
  // entries of 24 bytes, in line with the count of 8 set in emit(). The alignment lets it be used
  // through the table types.
  alignas(8) uint8_t try_buf[16 + 24 * 8] = {}, sync_buf[16 + 24 * 8] = {};
  TypeCheckSiteT sites[4];
  StubMethod() {
    blocks[0].try_region = 2;
    blocks[1].try_region = -1;
    mi.n_sync = 1;
    mi.n_ehandler = 1;
  }
  TryRegionTable *tries() { return reinterpret_cast<TryRegionTable *>(try_buf); }
  SyncDepthRegionTable *syncs() { return reinterpret_cast<SyncDepthRegionTable *>(sync_buf); }
  // Two checkcast sites in block 0 (monitor depth 1), one instanceof site in block 1 (depth 2).
  void emit(EmitContextT *c) {
    // emit() may run several times on one object, for emission and then for sizing, so the region
    // tables, both cursors and the site list start afresh each time.
    std::memset(try_buf, 0, sizeof try_buf);
    std::memset(sync_buf, 0, sizeof sync_buf);
    tries()->count = syncs()->count = 8;
    mi.try_regions = tries();
    mi.sync_regions = syncs();
    mi.try_region_cursor = mi.sync_region_cursor = 0;
    c->minfo = &mi;
    c->bbtable = table;
    c->tc_sites = c->tc_next = sites;
    c->cur_bb = 0;
    c->sync_depth = 1;
    emit_regist_addr_instanceof_C(c, 0);
    emit_regist_addr_instanceof_C(c, 0);
    c->cur_bb = 1;
    c->sync_depth = 2;
    emit_regist_addr_instanceof_C(c, 1);
    // The stubs come after the method's blocks and belong to none of them; what they need of a
    // block comes from the site records.
    c->cur_bb = -1;
    emit_instanceof_C(c);
  }
};

TEST(TypeCheckStubs, OneStubPerKindAndEverySitePatched) {
  ASSERT_NE(buffer(), nullptr);
  StubMethod m;
  Emitted e = emit_at_base([&](EmitContextT *c) { m.emit(c); });
  ASSERT_EQ(e.error, 0u);
  // Sites at words 0-2; the stubs follow, walked from the last site: instanceof, then checkcast.
  uint64_t instanceof_stub = AT(12);
  std::vector<uint32_t> stub1 = cat({words_of("mflr 0; stdu 1,-120(1); std 0,112(1)"),
                                     r0_load(descriptor_of(_jit_is_instance_of_quick)->entry),
                                     words_of("mtctr 0; bctrl | ld 0,112(1); addi 1,1,120; mtlr 0 | blr")});
  uint64_t checkcast_stub = instanceof_stub + 4 * stub1.size();
  // Built after the other stub, because it contains its own address: r0 gets checkcast_stub + 4,
  // the word after the addi. The stub opens a 152-byte frame and links a record at 112(1) into the
  // chain headed at 560(r16), keeping the old head in the record. After the call the old head is
  // put back, so the chain is as before when the stub returns.
  std::vector<uint32_t> stub0 = cat({words_of("addi 1,1,-152"), r0_load(checkcast_stub + 4),
                                     words_of("std 15,144(1); std 0,136(1); addi 0,1,152; std 0,120(1) | "
                                              "ld 0,560(16); std 0,112(1); addi 0,1,112; std 0,560(16) | "
                                              "mflr 0; std 0,136(1)"),
                                     r0_load(descriptor_of(_jit_checkcast_quick)->entry),
                                     words_of("mtctr 0; bctrl | ld 0,136(1); mtlr 0 | "
                                              "ld 0,112(1); std 0,560(16); addi 1,1,152 | blr")});
  uint32_t bl = words_of("bl .+0").at(0);
  // Inserts the byte distance into the displacement field of bl; the mask keeps 26 bits, drops the
  // two low ones and so also handles negative distances. The instanceof site at AT(8) calls the
  // stub at AT(12): distance 4, giving 0x48000005.
  auto call_to = [&](uint64_t site, uint64_t stub) { return bl | (static_cast<uint32_t>(stub - site) & 0x3fffffc); };
  std::vector<uint32_t> expected = cat({{call_to(AT(0), checkcast_stub), call_to(AT(4), checkcast_stub),
                                         call_to(AT(8), instanceof_stub)},
                                        stub1, stub0});
  EXPECT_EQ(hex_words(e.words), hex_words(expected));
  // The sites' records.
  EXPECT_EQ(m.sites[0].kind, 0u);
  EXPECT_EQ(m.sites[2].kind, 1u);
  EXPECT_EQ(m.sites[2].site, AT(8));
  EXPECT_EQ(m.sites[2].sync_depth, 2);
  EXPECT_EQ(m.sites[2].bb_id, 1u);
  // Has to stay last: running emit() again on the same object rewrites the site records checked
  // above.
  EXPECT_GE(size_words([&](EmitContextT *c) { m.emit(c); }).nwords, e.nwords);
}

// Covers both ways of having no sites: a list that was set up but stayed empty, and a context in
// which no list was set.
TEST(TypeCheckStubs, NoSiteNoStub) {
  TypeCheckSiteT sites[1];
  Emitted e = emit_words([&](EmitContextT *c) {
    c->tc_sites = c->tc_next = sites;
    emit_instanceof_C(c);
  });
  EXPECT_EQ(e.nwords, 0u);
  EXPECT_EQ(emit_words([](EmitContextT *c) { emit_instanceof_C(c); }).nwords, 0u);
}

// At each site, walked from the last, the stubs' code enters the site's monitor-depth region and
// try region, in the emitting pass of a method with monitors (handlers), unless NCOARSENLOCKS
// (NNEWTRYREGIST) is given.
TEST(TypeCheckStubs, RegionsOfTheStubs) {
  ASSERT_NE(buffer(), nullptr);
  StubMethod m;
  emit_at_base([&](EmitContextT *c) { m.emit(c); });
  // The instanceof stub (nine words and the address load), then the checkcast stub.
  uint64_t a = AT(12), b = a + 4 * (9 + r0_load(descriptor_of(_jit_is_instance_of_quick)->entry).size());
  // Walking from the last site, the instanceof stub opens a region of depth 2 at a. The checkcast
  // stub has depth 1, so it closes that region at b and opens entry 1. The second checkcast site
  // has the same depth and adds nothing, which leaves the cursor at 1.
  ASSERT_EQ(m.mi.sync_region_cursor, 1u);
  EXPECT_EQ(m.syncs()->entry[0].id, 2);
  EXPECT_EQ(m.syncs()->entry[0].start, a);
  EXPECT_EQ(m.syncs()->entry[0].end, b);
  EXPECT_EQ(m.syncs()->entry[1].id, 1);
  EXPECT_EQ(m.syncs()->entry[1].start, b);
  // The instanceof site's block has no try region, so nothing is opened at a. The checkcast stub
  // opens region 2 at b, and the end is still 0 because no later region has closed it.
  ASSERT_EQ(m.mi.try_region_cursor, 0u);
  EXPECT_EQ(m.tries()->entry[0].id, 2);
  EXPECT_EQ(m.tries()->entry[0].start, b);
  EXPECT_EQ(m.tries()->entry[0].end, 0u);

  struct Row {
    const char *what;
    const char *options;
    uint32_t n_sync, n_ehandler;
    bool sync, tries;
  } rows[] = {
      {"NCOARSENLOCKS", "NCOARSENLOCKS", 1, 1, false, true},
      {"NNEWTRYREGIST", "NNEWTRYREGIST", 1, 1, true, false},
      {"no monitors", nullptr, 0, 1, false, true},
      {"no handlers", nullptr, 1, 0, true, false},
  };
  if (!vamo_malloc) vamo_malloc = malloc;  // the option store's memory
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // The option store is global. It is emptied before each row, so that only this row's option
    // counts, and again afterwards, so that none leaks into later tests.
    std::memset(hashTbl, 0, sizeof hashTbl);
    optionsSet[0] = 0;
    setCompileOptions(r.options);
    StubMethod n;
    n.mi.n_sync = r.n_sync;
    n.mi.n_ehandler = r.n_ehandler;
    emit_at_base([&](EmitContextT *c) { n.emit(c); });
    // emit() clears the tables and real start addresses lie at or above kBase, so a non-zero start
    // tells whether a region was registered.
    EXPECT_EQ(n.syncs()->entry[0].start != 0, r.sync);
    EXPECT_EQ(n.tries()->entry[0].start != 0, r.tries);
    std::memset(hashTbl, 0, sizeof hashTbl);
    optionsSet[0] = 0;
  }
  // The sizing pass registers nothing.
  StubMethod s;
  // A registration here would be visible even though sizing counts from 0: three site words
  // precede the stubs, so the first start would be 12.
  size_words([&](EmitContextT *c) { s.emit(c); });
  EXPECT_EQ(s.syncs()->entry[0].start, 0u);
  EXPECT_EQ(s.tries()->entry[0].start, 0u);
}

// A site has room for one word: a stub beyond bl reach fails the emission instead of a long form.
TEST(TypeCheckStubs, SiteOutOfReachSetsTheErrorWord) {
  ASSERT_NE(buffer(), nullptr);
  // Mapped 64 MiB below the buffer, at 0x44000000, twice the reach of a bl. The page really has to
  // exist, so that the word can be read back after the refused patch.
  static uint32_t *far_site = static_cast<uint32_t *>(map_fixed(kBase - 0x4000000, 4096));
  ASSERT_NE(far_site, nullptr);
  far_site[0] = 0;
  TypeCheckSiteT sites[1] = {{reinterpret_cast<uint64_t>(far_site), 1, 0, 0}};
  Emitted e = emit_at_base([&](EmitContextT *c) {
    // The list is written by hand with one finished record, because registering a site would place
    // it at the current code pointer, next to the stub.
    c->tc_sites = sites;
    c->tc_next = sites + 1;
    emit_instanceof_C(c);
  });
  EXPECT_EQ(e.error, uint32_t(EMIT_ERR_PATCH_REACH));
  EXPECT_EQ(far_site[0], 0u) << "the site is left alone";
}

}  // namespace
