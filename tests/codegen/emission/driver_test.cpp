// The emission driver: the method's layout in code memory, the results it leaves in the thread's
// compilation record, the frame flags, the room for branch trampolines, and the overrun of the
// emitting pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bbattr.h"
#include "codegen/dispatch_targets.h"
#include "codegen/emit_driver.h"
#include "emit_fixture.h"
#include "host/registry.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "runtime/invokers.h"
#include "vmrecords.h"

namespace {

const char *kAdd = R"(
method Test.add(II)I static
B1: return
  IOP2 sub=1 i:r2 i:r0 i:r1
  IRETURN ret i:r2
alloc 0=r3 1=r4 2=r3
)";


TEST(Layout, PatchAreaEntryAndTrailer) {
  EmitFixture f = fixture_build(kAdd);
  static cc_info record;
  f.mi->cc_info = &record;
  const uint64_t kCcInfo = reinterpret_cast<uint64_t>(&record);
  Compiled c = compile_fixture(f);
  ASSERT_EQ(c.result, 0);
  // No data table: the patch area starts the code and the entry follows it.
  EXPECT_EQ(c.entry, c.start + 80);
  for (int i = 0; i < 20; i++) EXPECT_EQ(c.code[i], 0xfeedfaceu) << i;
  // add r3,r3,r4; extsw r3,r3; blr (the result is already in r3); then the trailer.
  EXPECT_EQ(c.body(), (std::vector<uint32_t>{0x7c632214, 0x7c6307b4, 0x4e800020}));
  const uint64_t mb = reinterpret_cast<uint64_t>(f.mi->mb);
  std::vector<uint32_t> trailer(c.code.end() - 5, c.code.end());
  EXPECT_EQ(trailer, (std::vector<uint32_t>{0xcccccccc, uint32_t(mb >> 32), uint32_t(mb),
                                             uint32_t(kCcInfo >> 32), uint32_t(kCcInfo)}));
  // The code range is the whole of it; the tail of the sized buffer went back (the memory
  // manager keeps a tail under 64 bytes with the block).
  EXPECT_EQ(c.rec.code_end, reinterpret_cast<void *>(c.start + 4 * c.code.size()));
  EXPECT_EQ(f.mi->code_length, 4 * c.code.size());
  EXPECT_EQ(f.mi->code_start, reinterpret_cast<void *>(c.start));
  EXPECT_LT(c.block_bytes, 8 + 4 * c.code.size() + 64 + 8);
  EXPECT_EQ(c.rec.invoker, reinterpret_cast<void *>(c_invokerFromMMI));
  // Shrink-wrapped: one range, the block's, holding no callee-saved register.
  ASSERT_EQ(c.rec.n_csr, 1u);
  EXPECT_EQ(c.rec.csr_entries[0].masks, 0u);
  EXPECT_EQ(c.rec.csr_entries[0].start, c.entry);
  fixture_free(f);
}

TEST(Layout, TheDataTableComesFirst) {
  // return 3.141592653589793 from a constant of the method's data table.
  EmitFixture f = fixture_build(R"(
method Test.pi()D static
B1: return
  DCONST d:r0 d:own(0x400921fb54442d18)
  DRETURN ret d:r0
alloc 0=f1
)");
  Compiled c = compile_fixture(f);
  ASSERT_EQ(c.result, 0);
  size_t i = 0;
  // The 8-byte slot starts 8-byte aligned: an alignment word first when the code does not.
  if (c.start % 8) {
    EXPECT_EQ(c.code[i++], 0xdeadbeefu);
  }
  EXPECT_EQ(c.code[i++], 0x400921fbu);
  EXPECT_EQ(c.code[i++], 0x54442d18u);
  for (int k = 0; k < 20; k++) EXPECT_EQ(c.code[i + k], 0xfeedfaceu);
  EXPECT_EQ(c.entry, c.start + 4 * i + 80);
  EXPECT_EQ(c.rec.code_start, reinterpret_cast<void *>(c.start));
  EXPECT_EQ(call_compiled_d(c.entry), 3.141592653589793);
  fixture_free(f);
}

TEST(Layout, FrameAndRegisterResults) {
  // r20 and f30 are written: the prologue saves them; the counts are the cut masks' bits.
  EmitFixture f = fixture_build(R"(
method Test.m(I)I static
B1: return
  ILOAD i:r1 i:r0
  IOP2 sub=1 i:r2 i:r1 i:r1
  DLOAD d:r3 d:r4
  IRETURN ret i:r2
alloc 0=r3 1=r20 2=r3 3=f30 4=f1
frame size=96 save=32
)");
  Compiled c = compile_fixture(f);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.rec.frame_word0, 96u);
  EXPECT_EQ(c.rec.frame_word1, 32u);
  EXPECT_EQ(c.rec.gpr_mask, 1u << 20);
  EXPECT_EQ(c.rec.fpr_mask, 1u << 30);
  EXPECT_EQ(c.rec.n_gpr, 1);
  EXPECT_EQ(c.rec.n_fpr, 1);
  EXPECT_EQ(c.rec.code_flags & 0xffff0000u, 0u);
  EXPECT_EQ(call_compiled(c.entry, 21), 42u);
  fixture_free(f);
}

struct FlagsCase {
  const char *what;
  bool may_raise;   // mb.jit_flags 0x1000000
  bool spill;       // a value in a spill slot
  bool sync;        // ACC_SYNCHRONIZED
  bool handlers;    // an exception table
  uint32_t want;
};

TEST(Layout, FrameFlagsOfLeafMethods) {
  const FlagsCase cases[] = {
      {"leaf, flag clear", false, false, false, false, 0},
      {"leaf", true, false, false, false, CCI_CODE_NO_FRAME},
      {"leaf with a spill slot", true, true, false, false, CCI_CODE_NO_LINK_SAVE},
      {"leaf with handlers", true, false, false, true, CCI_CODE_NO_LINK_SAVE},
      {"synchronized leaf", true, false, true, false, CCI_CODE_SYNCHRONIZED},
      {"synchronized, flag clear", false, false, true, false, CCI_CODE_SYNCHRONIZED},
  };
  for (const FlagsCase &k : cases) {
    SCOPED_TRACE(k.what);
    std::string t = R"(
method Test.m(I)I static
B1: return
  IOP2 sub=1 i:r1 i:r0 i:#1
  IRETURN ret i:r1
)";
    t += k.spill ? "alloc 0=r3 1=spill(48):r3\nframe size=64\n" : "alloc 0=r3 1=r3\n";
    EmitFixture f = fixture_build(t);
    MethodBlock *mb = f.mi->mb;
    if (k.may_raise) mb->jit_flags |= MBJ_MAY_RAISE;
    if (k.sync) mb->access |= ACC_SYNCHRONIZED;
    if (k.handlers) mb->exception_table_length = 1;
    Compiled c = compile_fixture(f);
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.rec.code_flags, k.want) << std::hex << c.rec.code_flags;
    // The code runs whatever its frame (a synchronized method's monitor is not this test's).
    if (!k.sync) {
      EXPECT_EQ(call_compiled(c.entry, 41), 42u);
    }
    fixture_free(f);
  }
}

// ---- Branches beyond 16-bit reach -------------------------------------------------------------

TEST(Sizing, AFarConditionalBranchRunsThroughATrampoline) {
  // if (a == 0) return 0; else add 1 five thousand times: the branch over the additions spans
  // some 40 KB, beyond the 16 bits of bc, and goes through a trampoline after the method body.
  std::string t = R"(
method Test.far(I)I static
B1: if B3
  ICONST i:r1 i:#0
  ICMP1 sub=2 - i:r0 ->B3
B2: fall
)";
  for (int i = 0; i < 5000; i++) t += "  IOP2 sub=1 i:r1 i:r1 i:#1\n";
  t += "B3: return\n  IRETURN ret i:r1\nalloc 0=r3 1=r4\n";
  EmitFixture f = fixture_build(t);
  Compiled c = compile_fixture(f);
  ASSERT_EQ(c.result, 0);
  EXPECT_GT(c.code.size() * 4, 40000u);
  EXPECT_EQ(call_compiled(c.entry, 0), 0u);
  EXPECT_EQ(call_compiled(c.entry, 7), 5000u);
  fixture_free(f);
}

// ---- The emitting pass needing more than was sized -----------------------------------------------

// A step after the method body (the hierarchy-guard registration, which emits nothing)
// that takes more words in the emitting pass than in the sizing pass.
constexpr uint32_t kMarker = 0x0badc0deu;
bool grow_stub = false;

}  // namespace

void emit_cha_patch(EmitContextT *ctx) {
  if (grow_stub && ctx->pass == EMIT_PASS_EMITTING) emit_word(ctx, kMarker, 64);
}

namespace {

struct Overrun {
  int calls = 0;
  uint64_t allocated = 0, needed = 0;
  uint64_t start = 0;
  bool marker_beyond = false;
} overrun;

void record_overrun(EmitContextT *ctx, uint64_t allocated, uint64_t needed) {
  overrun.calls++;
  overrun.allocated = allocated;
  overrun.needed = needed;
  overrun.start = ctx->code_start;
  // The words the pass could not place were counted, never written past the allowed bytes.
  const auto *w = reinterpret_cast<const uint32_t *>(ctx->code_start + allocated);
  overrun.marker_beyond = w[0] == kMarker || w[1] == kMarker;
}

TEST(Sizing, AnOverrunIsCountedNotWrittenAndReported) {
  EmitFixture f = fixture_build(kAdd);
  grow_stub = true;
  code_buffer_overflow = record_overrun;
  Compiled c = compile_fixture(f);
  code_buffer_overflow = code_buffer_overflow_exit;
  grow_stub = false;
  EXPECT_EQ(c.result, 1);
  ASSERT_EQ(overrun.calls, 1);
  EXPECT_GT(overrun.needed, overrun.allocated);
  EXPECT_FALSE(overrun.marker_beyond);
  // The allowed bytes hold the marker up to their end.
  const auto *w = reinterpret_cast<const uint32_t *>(overrun.start + overrun.allocated - 4);
  EXPECT_EQ(*w, kMarker);
  fixture_free(f);
}

TEST(SizingDeathTest, AnOverrunEndsTheProcessWithTheMessage) {
  EXPECT_EXIT(
      {
        EmitFixture f = fixture_build(kAdd);
        grow_stub = true;
        compile_fixture(f);
      },
      ::testing::ExitedWithCode(255), "Code buffer is not enough at Test/add\\. Allocated=[0-9a-f]+, Needed=[0-9a-f]+");
}

}  // namespace
