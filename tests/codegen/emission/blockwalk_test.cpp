// The block walk: compare elision on CR field 0, loop-head alignment, monitor merges and ordering
// points, the room of shrink-wrap edge compensation. Words are compared with the assembler's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "codegen/block_walk.h"
#include "codegen/codegen_start.h"
#include "codegen/dispatch_targets.h"
#include "emit_fixture.h"
#include "emit_util.h"
#include "host/options.h"
#include "oracle.h"
#include "ppc/cpu_model.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

#define ASM(text) oracle_words(oracle, oracle_count, text)

namespace {

Compiled compile_text(const std::string &text, void (*prepare)(EmitFixture &) = nullptr) {
  EmitFixture f = fixture_build(text);
  if (prepare) prepare(f);
  Compiled c = compile_fixture(f);
  fixture_free(f);
  return c;
}

bool is_compare(uint32_t w) {
  uint32_t po = w >> 26, xo = (w >> 1) & 0x3ff;
  return po == 10 || po == 11 || (po == 31 && (xo == 0 || xo == 32));
}
int compares(const std::vector<uint32_t> &body) {
  int n = 0;
  for (uint32_t w : body) n += is_compare(w);
  return n;
}
// The CR field the conditional branches of the body test.
std::vector<int> branch_fields(const std::vector<uint32_t> &body) {
  std::vector<int> f;
  for (uint32_t w : body)
    if (w >> 26 == 16) f.push_back(static_cast<int>((w >> 16) & 31) / 4);
  return f;
}

// ---- Compare elision ---------------------------------------------------------------------------

// m(a, b): c = a + b (record form when asked); if (c == 0) return b; return a.
std::string add_then_test(const char *flags, const char *middle = "") {
  return std::string(R"(
method Test.m(II)I static
B1: if B3
  IOP2 sub=1 i:r2 i:r0 i:r1
)") + middle + R"(  ICMP1 sub=2 - i:r2 ->B3
B2: return
  IRETURN ret i:r0
B3: return
  IRETURN ret i:r1
alloc 0=r3 1=r4 2=r5
)" + flags;
}

void check_add_then_test(const Compiled &c) {
  for (int32_t a : {0, 1, -1, 5, -5})
    for (int32_t b : {0, 1, -1, 5, -5})
      EXPECT_EQ(call_compiled(c.entry, uint64_t(int64_t(a)), uint64_t(int64_t(b))),
                uint64_t(int64_t(a + b == 0 ? b : a)))
          << a << " " << b;
}

TEST(CompareElision, ARecordFormProducerNeedsNoCompare) {
  Compiled c = compile_text(add_then_test("opflag B1.0.dst 0x04\nopflag B1.1.src1 0x04\n"));
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(compares(c.body()), 0);
  EXPECT_EQ(branch_fields(c.body()), std::vector<int>{0});
  check_add_then_test(c);
}

TEST(CompareElision, WithoutTheFlagsTheCompareStays) {
  for (const char *flags : {"", "opflag B1.0.dst 0x04\n", "opflag B1.1.src1 0x04\n"}) {
    SCOPED_TRACE(flags);
    Compiled c = compile_text(add_then_test(flags));
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(compares(c.body()), 1);
    EXPECT_EQ(branch_fields(c.body()), std::vector<int>{7});
    check_add_then_test(c);
  }
}

TEST(CompareElision, AQuadrupleThatLeavesCr0AloneKeepsIt) {
  Compiled c = compile_text(add_then_test("opflag B1.0.dst 0x04\nopflag B1.2.src1 0x04\n",
                                          "  ILOAD i:r6 i:r0\n"));
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(compares(c.body()), 0);
  check_add_then_test(c);
}

TEST(CompareElision, ADeferredSpillStoreBetweenStillElides) {
  Compiled c = compile_text(
      add_then_test("opflag B1.0.dst 0x04\nopflag B1.1.src1 0x04\n") +
      "alloc 2=spill(48):r5\nframe size=64\n");
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(compares(c.body()), 0);
  check_add_then_test(c);
}

TEST(CompareElision, NotAcrossABlockWithTwoPredecessors) {
  // B2 is reached from B1 and from B3: CR0 cannot be trusted at its entry.
  Compiled c = compile_text(R"(
method Test.m(II)I static
B1: if B3
  IOP2 sub=1 i:r2 i:r0 i:r1
  ICMP2 sub=2 - i:r0 i:r1 ->B3
B2: if B4
  ICMP1 sub=2 - i:r2 ->B4
B3: goto B2
  IOP2 sub=2 i:r2 i:r0 i:r1
  GOTO ->B2
B4: return
  IRETURN ret i:r2
alloc 0=r3 1=r4 2=r5
opflag B1.0.dst 0x04
opflag B2.0.src1 0x04
opflag B3.0.dst 0x04
)");
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(compares(c.body()), 2);
}

TEST(CompareElision, NegativeLongAndReferenceProducers) {
  // m(a, b): if (a - b < 0) return 1; return 0 — on longs, the subtraction in record form.
  Compiled l = compile_text(R"(
method Test.m(JJ)I static
B1: if B3
  LOP2 sub=2 l:r4 l:r0 l:r2
  LCMP2_JMP sub=4 - l:r4 l:#0 ->B3
B2: return
  IRETURN ret i:#0
B3: return
  IRETURN ret i:#1
alloc 0=r3 2=r4 4=r5
opflag B1.0.dst 0x04
opflag B1.1.src1 0x04
)");
  ASSERT_EQ(l.result, 0);
  EXPECT_EQ(compares(l.body()), 0);
  const int64_t big = int64_t(1) << 40;
  EXPECT_EQ(call_compiled(l.entry, 5, uint64_t(big)), 1u);
  EXPECT_EQ(call_compiled(l.entry, uint64_t(big), 5), 0u);
  EXPECT_EQ(call_compiled(l.entry, uint64_t(-big), uint64_t(-big)), 0u);
  // m(o): p = o (or. in record form); if (p == null) return 1; return 0.
  Compiled r = compile_text(R"(
method Test.m(Ljava/lang/Object;)I static
B1: if B3
  OBJECTLINK a:r1 a:r0
  ACMP1 sub=2 - a:r1 ->B3
B2: return
  IRETURN ret i:#0
B3: return
  IRETURN ret i:#1
alloc 0=r3 1=r4
opflag B1.0.dst 0x04
opflag B1.1.src1 0x04
)");
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(compares(r.body()), 0);
  EXPECT_EQ(call_compiled(r.entry, 0), 1u);
  EXPECT_EQ(call_compiled(r.entry, 0x100000000ull), 0u) << "a reference is tested on 64 bits";
}

TEST(CompareElision, ReferencesAreComparedOnSixtyFourBits) {
  Compiled c = compile_text(R"(
method Test.m(Ljava/lang/Object;)I static
B1: if B3
  ACMP1 sub=2 - a:r0 ->B3
B2: return
  IRETURN ret i:#0
B3: return
  IRETURN ret i:#1
alloc 0=r3
)");
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.body().at(0), ASM("cmpdi 7,3,0").at(0));
  EXPECT_EQ(call_compiled(c.entry, 0x100000000ull), 0u);
  EXPECT_EQ(call_compiled(c.entry, 0), 1u);
}

TEST(CompareElision, ConditionalMoves) {
  // r = (a + b == 0) ? 7 : 9, the compare elided after a record-form addition.
  std::string t = R"(
method Test.m(II)I static
B1: return
  IOP2 sub=1 i:r2 i:r0 i:r1
  ICMOVE_I sub=2 i:r3 [i:r2 i:#0 i:#7 i:#9]
  IRETURN ret i:r3
alloc 0=r3 1=r4 2=r5 3=r3
opflag B1.0.dst 0x04
)";
  Compiled with = compile_text(t + "opflag B1.1.n0 0x04\n");
  ASSERT_EQ(with.result, 0);
  EXPECT_EQ(compares(with.body()), 0);
  Compiled without = compile_text(t);
  ASSERT_EQ(without.result, 0);
  EXPECT_EQ(compares(without.body()), 1);
  for (const Compiled *c : {&with, &without}) {
    EXPECT_EQ(call_compiled(c->entry, 3, uint64_t(-3)), 7u);
    EXPECT_EQ(call_compiled(c->entry, 3, 4), 9u);
  }
}

// ---- Loop-head alignment ----------------------------------------------------------------------

// n moves, then a loop whose head is aligned: m(a, 0) = a + 1, the loop body run once.
// With `table`, a float constant in the data table moves the entry by a word.
std::string aligned_loop(int n, bool table) {
  std::string t = "method Test.m(I)I static\nB1: fall\n";
  for (int i = 0; i < n; i++) t += "  ILOAD i:r2 i:r0\n";
  t += R"(B2: if B2
  IOP2 sub=1 i:r0 i:r0 i:#1
  ICMP1 sub=3 - i:r1 ->B2
B3: return
  FCONST f:r3 f:own(0x3f800000)
  IRETURN ret i:r0
loop
level B2 header=B2 exits=B3 pre=B1
alloc 0=r3 1=r4 2=r5 3=f1
)";
  if (!table) t.erase(t.find("  FCONST"), t.find("  IRETURN") - t.find("  FCONST"));
  return t;
}

TEST(LoopHead, FillsUpToTheNext32ByteBoundary) {
  for (int64_t type : {CPU_TYPE_MAPLE, CPU_TYPE_CEDAR}) {
    use_processor_type(type);
    bool maple = type == CPU_TYPE_MAPLE;
    // Compile until every residue mod 32 of the head's position was seen (the code memory's
    // blocks are aligned, so the data table moves the entry too).
    std::vector<int> seen_residues;
    for (int n = 0; n < 64 && seen_residues.size() < 8; n++) {
      SCOPED_TRACE(n);
      Compiled c = compile_text(aligned_loop(n % 8, n >= 8 && n % 2));
      ASSERT_EQ(c.result, 0);
      uint64_t end_of_b1 = c.entry + 4 * uint64_t(n % 8);
      int residue = static_cast<int>(end_of_b1 % 32);
      if (std::find(seen_residues.begin(), seen_residues.end(), residue) == seen_residues.end())
        seen_residues.push_back(residue);
      // The fillers between B1's moves and the head's first word.
      std::vector<uint32_t> fill;
      for (uint32_t x : c.words(end_of_b1, 8)) {
        if (x != 0x60000000u && !(x >> 26 == 18)) break;
        fill.push_back(x);
      }
      std::vector<uint32_t> want;
      int words = residue > 15 ? (32 - residue) / 4 : 0;
      if (!maple && words > 2) {
        want.push_back(0x48000000u | uint32_t(4 * words));  // b over the nops
        for (int k = 1; k < words; k++) want.push_back(0x60000000u);
      } else {
        for (int k = 0; k < words; k++) want.push_back(0x60000000u);
      }
      EXPECT_EQ(hex_words(fill), hex_words(want)) << "residue " << residue;
      if (words) {
        EXPECT_EQ((end_of_b1 + 4 * fill.size()) % 32, 0u);
      }
      EXPECT_EQ(call_compiled(c.entry, 5, 0), 6u);
    }
    std::sort(seen_residues.begin(), seen_residues.end());
    EXPECT_EQ(seen_residues, (std::vector<int>{0, 4, 8, 12, 16, 20, 24, 28}));
  }
  use_processor_type(CPU_TYPE_MAPLE);
}

// ---- Monitors ---------------------------------------------------------------------------------

constexpr uint32_t kEnterWord = 0x60000001u;   // ori 0,0,1: where the enter sequence would be
constexpr uint32_t kExitWord = 0x60000002u;    // ori 0,0,2: the exit sequence
constexpr uint32_t kPutWord = 0x60000003u;
constexpr uint32_t kGetWord = 0x60000004u;

}  // namespace

void emit_syncenter(EmitContextT *ctx, cattr *, int32_t) { emit_word(ctx, kEnterWord, 1); }
void emit_syncexit(EmitContextT *ctx, cattr *, int32_t) { emit_word(ctx, kExitWord, 1); }
void emit_monitor(EmitContextT *ctx, int, EmitOperandT *, int32_t) { emit_set_error(ctx, EMIT_ERR_NOT_BUILT); }
void emit_finalMonitorPaths(EmitContextT *, void *) {}
void emit_aputfield(EmitContextT *ctx, int, EmitOperandT *, EmitOperandT *, cattr *) {
  emit_word(ctx, kPutWord, 1);
}
void emit_igetfield(EmitContextT *ctx, int, EmitOperandT *, EmitOperandT *, cattr *) {
  emit_word(ctx, kGetWord, 1);
}
// The other field emitters: not used by these methods.
#define UNUSED_FIELD_EMITTER(name, ...) \
  void name(EmitContextT *ctx, __VA_ARGS__) { emit_set_error(ctx, EMIT_ERR_NOT_BUILT); }
UNUSED_FIELD_EMITTER(emit_agetfield, int, EmitOperandT *, EmitOperandT *, cattr *)
UNUSED_FIELD_EMITTER(emit_fgetfield, int, EmitOperandT *, EmitOperandT *, cattr *)
UNUSED_FIELD_EMITTER(emit_dgetfield, int, EmitOperandT *, EmitOperandT *, cattr *)
UNUSED_FIELD_EMITTER(emit_iputfield, int, EmitOperandT *, EmitOperandT *, cattr *)
UNUSED_FIELD_EMITTER(emit_fputfield, int, EmitOperandT *, EmitOperandT *, cattr *)
UNUSED_FIELD_EMITTER(emit_dputfield, int, EmitOperandT *, EmitOperandT *, cattr *)
UNUSED_FIELD_EMITTER(emit_igetstatic, int, EmitOperandT *, cattr *)
UNUSED_FIELD_EMITTER(emit_agetstatic, int, EmitOperandT *, cattr *)
UNUSED_FIELD_EMITTER(emit_fgetstatic, int, EmitOperandT *, cattr *)
UNUSED_FIELD_EMITTER(emit_dgetstatic, int, EmitOperandT *, cattr *)
UNUSED_FIELD_EMITTER(emit_iputstatic, int, EmitOperandT *, cattr *)
UNUSED_FIELD_EMITTER(emit_aputstatic, int, EmitOperandT *, cattr *)
UNUSED_FIELD_EMITTER(emit_fputstatic, int, EmitOperandT *, cattr *)
UNUSED_FIELD_EMITTER(emit_dputstatic, int, EmitOperandT *, cattr *)
UNUSED_FIELD_EMITTER(emit_execute_static_initializer, ClassBlock *)
#undef UNUSED_FIELD_EMITTER

namespace {

std::vector<uint32_t> monitor_body(const std::string &quads, int64_t arch,
                                   const char *options = nullptr) {
  std::memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = 0;
  if (options) setCompileOptions(options);
  int64_t saved = archetype;
  archetype = arch;
  std::string t = "method Test.m(Ljava/lang/Object;)V static\nB1: return\n" + quads +
                  "  OTHERS/1\nalloc 0=r3 1=r4 2=r5\n";
  Compiled c = compile_text(t, [](EmitFixture &f) { f.mi->n_sync = 1; });
  archetype = saved;
  std::memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = 0;
  EXPECT_EQ(c.result, 0);
  std::vector<uint32_t> b = c.body();
  if (!b.empty()) b.pop_back();  // the return's blr
  return b;
}

TEST(Monitors, MergedExitAndEnter) {
  const uint32_t lwsync = ASM("lwsync").at(0), isync = ASM("isync").at(0);
  struct Case {
    const char *what;
    const char *quads;
    std::vector<uint32_t> mp, up;  // on a multiprocessor (archetype 1) and a uniprocessor
  } cases[] = {
      {"exit then enter on one object: the lock stays held, a barrier in between",
       "  SYNCEXIT - a:r0\n  SYNCENTER - a:r0\n", {lwsync}, {}},
      {"exit, exit, enter: the inner pair merges without a barrier",
       "  SYNCEXIT - a:r0\n  SYNCEXIT - a:r0\n  SYNCENTER - a:r0\n", {kExitWord}, {kExitWord}},
      {"exit, putfield, getfield, enter: lwsync now, isync at the enter",
       "  SYNCEXIT - a:r0\n  APUTFIELD - a:r0 a:r1\n  IGETFIELD i:r2 a:r0\n  SYNCENTER - a:r0\n",
       {lwsync, kPutWord, kGetWord, isync}, {kPutWord, kGetWord}},
      {"exit then enter on other objects: both sequences",
       "  SYNCEXIT - a:r0\n  SYNCENTER - a:r1\n", {kExitWord, kEnterWord}, {kExitWord, kEnterWord}},
      {"enter then exit: both sequences", "  SYNCENTER - a:r0\n  SYNCEXIT - a:r0\n",
       {kEnterWord, kExitWord}, {kEnterWord, kExitWord}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(hex_words(monitor_body(k.quads, 1)), hex_words(k.mp));
    EXPECT_EQ(hex_words(monitor_body(k.quads, 0)), hex_words(k.up));
  }
}

TEST(Monitors, OrderingPointsUnderTheOptions) {
  const uint32_t lwsync = ASM("lwsync").at(0), isync = ASM("isync").at(0), sync = ASM("sync").at(0);
  const char *enter = "  SYNCENTER cf=4000 - a:r0\n", *exit = "  SYNCEXIT cf=4000 - a:r0\n";
  struct Case {
    const char *options;
    std::vector<uint32_t> enter, exit;
  } cases[] = {
      {nullptr, {}, {lwsync}},
      {"KEEPLCISYNC", {isync}, {lwsync}},
      {"KEEPLCSYNC", {}, {sync}},
      {"NKEEPLCLWSYNC", {}, {}},
      {"NLCMEMSYNC:KEEPLCSYNC:KEEPLCISYNC", {}, {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.options ? k.options : "none");
    EXPECT_EQ(hex_words(monitor_body(enter, 1, k.options)), hex_words(k.enter));
    EXPECT_EQ(hex_words(monitor_body(exit, 1, k.options)), hex_words(k.exit));
    EXPECT_EQ(hex_words(monitor_body(enter, 0, k.options)), "");
    EXPECT_EQ(hex_words(monitor_body(exit, 0, k.options)), "");
  }
}

// ---- Shrink-wrap edge compensation ---------------------------------------------------------------

TEST(EdgeCompensation, TheSizingPassRoom) {
  EmitContextT ctx{};
  ctx.nsave_gpr = 2;
  ctx.nsave_fpr = 1;
  ctx.save_off = 112;
  ctx.frame_size = 256;
  EXPECT_EQ(edge_compensation_reserve(&ctx, 0), 0u) << "a block without predecessors";
  // Per edge: one word per save or restore of each register, the LR reload and mtlr, the branch.
  EXPECT_EQ(edge_compensation_reserve(&ctx, 1), 1u * (2 * 3 + 1 + 2) - 1);
  EXPECT_EQ(edge_compensation_reserve(&ctx, 3), 3u * (2 * 3 + 1 + 2) - 1);
  // A save area reaching beyond 16-bit displacements: three words per access.
  ctx.save_off = 0x8000 - 8 * 3 + 8;
  EXPECT_EQ(edge_compensation_reserve(&ctx, 1), 1u * (2 * 3 * 3 + 1 + 2) - 1);
  ctx.save_off = 0x8000 - 8 * 3 - 8;
  EXPECT_EQ(edge_compensation_reserve(&ctx, 1), 1u * (2 * 3 + 1 + 2) - 1);
  // And the return-address reload beyond them.
  ctx.frame_size = 0x8000 + 16;
  EXPECT_EQ(edge_compensation_reserve(&ctx, 1), 1u * (2 * 3 + 3 + 2) - 1);
}

// ---- Removed quadruples --------------------------------------------------------------------------

// The register numbering removes a move whose value is already where it goes, at times by giving
// a call's result register to the move's destination: the move's operands then no longer hold the
// value, so a removed quadruple must emit nothing. m(a, b) returns a unless a removed quadruple
// wrote b (or b + 1) over it.
TEST(RemovedQuadruples, EmitNothing) {
  for (const char *quad : {"  IMOVE i:r0 i:r1\n", "  IOP2 sub=1 i:r0 i:r1 i:#1\n",
                           "  LMOVE l:r0 l:r1\n"}) {
    SCOPED_TRACE(quad);
    for (bool removed : {false, true}) {
      EmitFixture f = fixture_build(std::string("\nmethod Test.m(II)I static\nB1: return\n") + quad +
                                    "  IRETURN ret i:r0\nalloc 0=r3 1=r4\n");
      cattr *q = f.mi->bbattr[1]->cattr[0];
      if (removed) q->oflags |= OF_REMOVED;
      const bool adds = cattr_opcode(q) == OPC_IOP2;
      Compiled c = compile_fixture(f);
      fixture_free(f);
      ASSERT_EQ(c.result, 0);
      const uint64_t wrote = removed ? 5 : (adds ? 10 : 9);
      EXPECT_EQ(call_compiled(c.entry, 5, 9), wrote);
    }
  }
}

}  // namespace
