// Branches between blocks: the layout decisions (no branch to the next block, a conditional
// branch to it reversed while sizing), the entries recorded in blocks of 64, and back-patching
// executed under qemu: conditional branches just within and just beyond 16-bit reach in both
// directions, routed through the two- or three-word trampoline; a jump-table slot; the regions of
// each trampoline; a distance beyond 26 bits; the room the driver reserves; and the jsr.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codegen/back_patch.h"
#include "codegen/codegen_services.h"
#include "emit_util.h"
#include "exec_util.h"
#include "frontend/catch_frames.h"
#include "host/options.h"
#include "oracle.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "ppcrt.h"
#include "test_method.h"

namespace {

uint32_t word(const char *text) { return oracle_words(oracle, oracle_count, text).at(0); }

constexpr uint32_t kTrapWord = 0x7fe00008;  // trap: fills the space between blocks

// A code buffer of `bytes`, filled with traps.
struct Code {
  ppcrt::CodeBuffer buf;
  explicit Code(size_t bytes) : buf(ppcrt::code_alloc(bytes / 4)) {
    for (size_t i = 0; i < buf.capacity; i++) buf.words[i] = kTrapWord;
  }
  ~Code() { ppcrt::code_free(buf); }
  uint64_t at(size_t byte) const { return reinterpret_cast<uint64_t>(buf.words) + byte; }
  void flush() { ppcrt::code_flush(buf.words, 4 * buf.capacity); }
};

TEST(BranchLayout, AnUnconditionalBranchToTheNextBlockIsLeftOut) {
  TestMethod m;
  uint32_t code[8] = {};
  m.start(EMIT_PASS_EMITTING, code);
  m.c.sync_depth = 3;
  emit_jmp_and_patch(&m.c, COND_ALWAYS, 2, 1, 2, 1);
  EXPECT_EQ(m.c.nwords, 0u);
  EXPECT_EQ(m.bp.count, 0u);
  emit_jmp_and_patch(&m.c, COND_ALWAYS, 2, 1, 2, 0);
  ASSERT_EQ(m.c.nwords, 1u);
  EXPECT_EQ(code[0], word("b ."));
  ASSERT_EQ(m.bp.count, 1u);
  EXPECT_EQ(m.bp.entries[0].site, reinterpret_cast<uint64_t>(&code[1]));
  EXPECT_EQ(m.bp.entries[0].source, 1);
  EXPECT_EQ(m.bp.entries[0].target, 2);
  EXPECT_EQ(m.bp.entries[0].syncDepth, 3u);
  // A jsr never falls through.
  emit_jsr_and_patch(&m.c, COND_ALWAYS, 2, 1, 2, 1);
  EXPECT_EQ(m.c.nwords, 2u);
  EXPECT_EQ(m.bp.count, 2u);
}

TEST(BranchLayout, ABranchToABlockAlreadyEmittedTakesItsAddress) {
  TestMethod m;
  uint32_t code[8] = {};
  m.start(EMIT_PASS_EMITTING, code + 4);
  m.blocks[1].flags |= BB_EMITTED;
  m.bb_addr[1] = reinterpret_cast<uint64_t>(code);
  emit_jmp_and_patch(&m.c, COND_ALWAYS, 1, 2, 3, 1);
  EXPECT_EQ(code[4], 0x4bfffff0u);  // b .-16
  EXPECT_EQ(m.bp.count, 0u);
}

// A conditional branch to the next block is reversed while sizing, for good: the emitting pass
// reads the turned quadruple and emits the same branch.
TEST(BranchLayout, AConditionalBranchToTheNextBlockIsReversedInBothPasses) {
  TestMethod m(4);
  m.succ[2] = 3;  // block 1: falls through to 3, taken to 2
  m.succ[3] = 2;
  cattr &br = m.quad(1, 0);
  br.subop_h0 = COND_LT;
  br.target = 2;
  m.c.branch_quad = 0;
  m.start(EMIT_PASS_SIZING, nullptr);
  emit_jmpcr_and_patch(&m.c, br.subop_h0, 7, static_cast<int>(br.target), 1, 2, 1);
  EXPECT_EQ(m.c.nwords, 1u);
  EXPECT_EQ(m.bp.entries[0].target, 3);
  EXPECT_EQ(br.subop_h0, COND_GE);
  EXPECT_EQ(br.target, 3u);
  uint32_t code[4] = {};
  m.start(EMIT_PASS_EMITTING, code);
  emit_jmpcr_and_patch(&m.c, br.subop_h0, 7, static_cast<int>(br.target), 1, 2, 1);
  EXPECT_EQ(m.c.nwords, 1u);
  EXPECT_EQ(code[0], word("bge 7,."));
  EXPECT_EQ(m.bp.entries[0].target, 3);
  EXPECT_EQ(m.succ[2], 2);
  EXPECT_EQ(m.succ[3], 3);
  EXPECT_EQ(br.subop_h0, COND_GE);
  // Conditions without a reverse (unordered) stay a branch to the next block.
  TestMethod n(4);
  n.succ[2] = 3;
  n.succ[3] = 2;
  n.start(EMIT_PASS_SIZING, nullptr);
  emit_jmpcr_and_patch(&n.c, COND_UNORDERED, 1, 2, 1, 2, 1);
  EXPECT_EQ(n.bp.entries[0].target, 2);
  EXPECT_EQ(n.succ[3], 2);
}

TEST(BranchLayout, TheCounterBranchIsRecordedNotReversed) {
  TestMethod m(4);
  uint32_t code[4] = {};
  m.start(EMIT_PASS_EMITTING, code);
  emit_jmpctr_and_patch(&m.c, 3, 1, 2, 1, 1);
  EXPECT_EQ(code[0], word("bdnz ."));
  EXPECT_EQ(m.bp.entries[0].target, 1);
}

// In the sizing pass the entries are written over one place and only the count grows; in the
// emitting pass each full block of 64 is followed by a new one, and back-patching walks them all.
TEST(BackPatchEntries, BlocksOf64) {
  TestMethod m(4);
  m.start(EMIT_PASS_SIZING, nullptr);
  for (int i = 0; i < 150; i++) nextBackPatch(&m.c, 4 + 4 * i, 1, 2);
  EXPECT_EQ(m.bp.count, 150u);
  EXPECT_EQ(m.c.bp_entry, m.bp.entries);
  EXPECT_EQ(m.c.bp_block, &m.bp);
  EXPECT_EQ(backpatch_trampoline_room(&m.c, 32767), 0u);
  EXPECT_EQ(backpatch_trampoline_room(&m.c, 32768), 150u * 12);

  Code code(4096);
  m.bp = BackPatchBlockT{};
  m.start(EMIT_PASS_EMITTING, code.buf.words);
  m.bb_addr[2] = code.at(0);
  for (int i = 0; i < 150; i++) {
    emit_jmpcr(&m.c, COND_ALWAYS, 0, BRANCH_PLACEHOLDER);
    nextBackPatch(&m.c, m.c.code_ptr, 1, 2);
  }
  EXPECT_EQ(m.c.bp_block->count, 150u - 128);
  ASSERT_NE(m.c.bp_block->prev, nullptr);
  EXPECT_EQ(m.c.bp_block->prev->prev, &m.bp);
  EXPECT_EQ(m.bp.count, 64u);
  EXPECT_EQ(JITbackPatch(&m.c), 0);
  for (int i = 0; i < 150; i++) {
    int64_t d = -4 * i;
    EXPECT_EQ(code.buf.words[i], 0x48000000u | (static_cast<uint32_t>(d) & 0x03fffffcu)) << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Executed conditional branches at a distance. The branch block: cmpdi cr7,r3,0; beq cr7 to the
// target; li r3,1; blr. The target block: li r3,2; blr. Code after the last block is where the
// trampolines go.

struct Distance {
  int64_t d;      // target - branch
  int trampoline; // words appended: 0, 2 or 3
};

struct DistanceMethod {
  TestMethod m{4};
  Code code{200 * 1024};
  uint64_t entry = 0, branch = 0, end = 0;
  uint32_t words_before = 0;
  int result = 0;

  explicit DistanceMethod(int64_t d) {
    m.start(EMIT_PASS_EMITTING, code.buf.words);
    // Forward: the branch block first; backward: the target first.
    uint64_t base = code.at(64);
    uint64_t branch_block = d > 0 ? base : base + static_cast<uint64_t>(-d) - 4;
    m.c.code_ptr = branch_block;
    m.c.cur_bb = 1;
    entry = branch_block;
    emit_cmp_gr8_i8(&m.c, 7, 3, 0);
    emit_jmpcr_and_patch(&m.c, COND_EQ, 7, 2, 1, 3, 1);
    branch = m.c.code_ptr - 4;
    emit_move_gr_i2(&m.c, 3, 1);
    emit_ret(&m.c);
    uint64_t after_branch_block = m.c.code_ptr;
    uint64_t target = branch + static_cast<uint64_t>(d);
    m.bb_addr[2] = target;
    m.c.code_ptr = target;
    m.c.cur_bb = 2;
    emit_move_gr_i2(&m.c, 3, 2);
    emit_ret(&m.c);
    m.c.code_ptr = std::max(m.c.code_ptr, after_branch_block) + 16;
    end = m.c.code_ptr;
    words_before = m.c.nwords;
    result = JITbackPatch(&m.c);
    code.flush();
  }
  uint32_t *w(uint64_t a) { return reinterpret_cast<uint32_t *>(a); }
  uint64_t call(uint64_t r3) { return ppcrt::call_code(reinterpret_cast<void *>(entry), r3); }
};

TEST(BackPatchExecution, ConditionalBranchesNearAndBeyond16Bits) {
  const Distance rows[] = {{32764, 0}, {-32768, 0}, {-32764, 0}, {32768, 2}, {-40000, 3}, {40000, 2}};
  for (const Distance &r : rows) {
    SCOPED_TRACE(r.d);
    DistanceMethod x(r.d);
    ASSERT_EQ(x.result, 0);
    EXPECT_EQ(x.m.c.nwords - x.words_before, static_cast<uint32_t>(r.trampoline));
    uint32_t b = *x.w(x.branch);
    if (r.trampoline == 0) {
      EXPECT_EQ(b >> 26, 16u) << "still the conditional branch";
      EXPECT_EQ(static_cast<int16_t>(b & 0xfffc), r.d);
    } else {
      EXPECT_EQ(b, 0x48000000u | (static_cast<uint32_t>(x.end - x.branch) & 0x03fffffc)) << "b to the trampoline";
      uint32_t *t = x.w(x.end);
      EXPECT_EQ(t[0] >> 16, word("beq 7,.") >> 16) << "the same condition";
      if (r.trampoline == 2) {
        EXPECT_EQ(static_cast<int16_t>(t[0] & 0xfffc), static_cast<int64_t>(x.m.bb_addr[2] - x.end));
        EXPECT_EQ(t[1], 0x48000000u | (static_cast<uint32_t>(x.branch + 4 - (x.end + 4)) & 0x03fffffc));
      } else {
        EXPECT_EQ(t[0] & 0xfffc, 8u);
        EXPECT_EQ(t[1], 0x48000000u | (static_cast<uint32_t>(x.branch + 4 - (x.end + 4)) & 0x03fffffc));
        EXPECT_EQ(t[2], 0x48000000u | (static_cast<uint32_t>(x.m.bb_addr[2] - (x.end + 8)) & 0x03fffffc));
      }
    }
    EXPECT_EQ(x.call(0), 2u) << "taken";
    EXPECT_EQ(x.call(5), 1u) << "not taken";
  }
}

TEST(BackPatchExecution, AJumpTableSlotGetsTheTargetsAddress) {
  TestMethod m(4);
  Code code(4096);
  m.start(EMIT_PASS_EMITTING, code.at(16) ? reinterpret_cast<void *>(code.at(16)) : nullptr);
  m.bb_addr[3] = 0x123456789abcull;
  emit_addr(&m.c, BRANCH_PLACEHOLDER);
  nextBackPatch(&m.c, m.c.code_ptr, 1, 3);
  ASSERT_EQ(JITbackPatch(&m.c), 0);
  uint64_t slot;
  std::memcpy(&slot, reinterpret_cast<void *>(code.at(16)), 8);
  EXPECT_EQ(slot, 0x123456789abcull);
  EXPECT_EQ(m.c.nwords, 2u);
}

// The edge records of shrink-wrapping: a branch into a block with records reaches its edge's stub.
TEST(BackPatchTargets, EdgeStubsBeforeBlockAddresses) {
  TestMethod m(4);
  EdgeCompRecordT edges[3] = {};
  edges[1] = {nullptr, 0x1000, 0, 1, 2};
  edges[2] = {nullptr, 0x2000, 0, 3, 0};
  m.blocks[2].sw_first_edge = 1;
  m.bb_addr[2] = 0x3000;
  EXPECT_EQ(getTargetCP(&m.c, 1, 2), 0x3000u) << "no edge table";
  m.c.sw_edges = edges;
  EXPECT_EQ(getTargetCP(&m.c, 1, 2), 0x1000u);
  EXPECT_EQ(getTargetCP(&m.c, 3, 2), 0x2000u);
  EXPECT_EQ(getTargetCP(&m.c, 0, 2), 0x3000u);
}

// Each entry opens the regions of the code appended after it: the monitor depth of the branch and
// the try region of its block, unless the options turn that off.
TEST(BackPatchExecution, TheTrampolinesRunInTheRegionsOfTheirBranches) {
  if (!vamo_malloc) vamo_malloc = malloc;
  for (const char *opts : {static_cast<const char *>(nullptr), "NCOARSENLOCKS", "NNEWTRYREGIST"}) {
    SCOPED_TRACE(opts ? opts : "no options");
    std::memset(hashTbl, 0, sizeof hashTbl);
    optionsSet[0] = 0;
    if (opts) setCompileOptions(opts);
    TestMethod m(4);
    Code code(200 * 1024);
    m.mi->n_sync = 2;
    m.mi->n_ehandler = 2;
    m.mi->n_catchframe = 2;
    m.blocks[1].try_region = 0;
    m.blocks[2].try_region = 1;
    m.start(EMIT_PASS_EMITTING, reinterpret_cast<void *>(code.at(64)));
    init_try_region(&m.c);
    init_sync_depth_region(&m.c);
    m.bb_addr[3] = code.at(64);
    // Two far conditional branches from blocks 1 and 2 with monitor depths 1 and 2.
    for (int b = 1; b <= 2; b++) {
      m.c.cur_bb = b;
      m.c.sync_depth = b;
      m.c.code_ptr = code.at(64 + 50000 * size_t(b));
      emit_jmpcr_and_patch(&m.c, COND_EQ, 7, 3, b, 0, 1);
    }
    m.c.code_ptr = code.at(64 + 150000);
    uint64_t c0 = m.c.code_ptr;
    ASSERT_EQ(JITbackPatch(&m.c), 0);
    uint64_t c1 = c0 + 12;  // three words each
    bool syncs = !opts || std::strcmp(opts, "NCOARSENLOCKS") != 0;
    bool tries = !opts || std::strcmp(opts, "NNEWTRYREGIST") != 0;
    if (syncs) {
      ASSERT_EQ(m.mi->sync_region_cursor, 1u);
      EXPECT_EQ(m.mi->sync_regions->entry[0].id, 1);
      EXPECT_EQ(m.mi->sync_regions->entry[0].start, c0);
      EXPECT_EQ(m.mi->sync_regions->entry[0].end, c1);
      EXPECT_EQ(m.mi->sync_regions->entry[1].id, 2);
      EXPECT_EQ(m.mi->sync_regions->entry[1].start, c1);
    } else {
      EXPECT_EQ(m.mi->sync_regions->entry[0].start, 0u);
    }
    if (tries) {
      EXPECT_EQ(m.mi->try_regions->entry[0].id, 0);
      EXPECT_EQ(m.mi->try_regions->entry[0].start, c0);
      EXPECT_EQ(m.mi->try_regions->entry[0].end, c1);
      EXPECT_EQ(m.mi->try_regions->entry[1].id, 1);
      EXPECT_EQ(m.mi->try_regions->entry[1].start, c1);
    } else {
      EXPECT_EQ(m.mi->try_regions->entry[0].start, 0u);
    }
    std::memset(hashTbl, 0, sizeof hashTbl);
    optionsSet[0] = 0;
  }
}

// A target beyond 26-bit reach: the message, and the attempt fails.
TEST(BackPatchExecution, ADistanceBeyond26BitsFails) {
  for (uint32_t cond : {COND_ALWAYS, COND_EQ}) {
    SCOPED_TRACE(cond);
    TestMethod m(4);
    Code code(4096);
    m.start(EMIT_PASS_EMITTING, reinterpret_cast<void *>(code.at(64)));
    m.c.cur_bb = 1;
    emit_jmpcr_and_patch(&m.c, cond, 0, 3, 1, 0, 1);
    uint64_t branch = m.c.code_ptr - 4;
    uint64_t far = branch + 33 * 1024 * 1024;
    m.bb_addr[3] = far;
    testing::internal::CaptureStderr();
    EXPECT_EQ(JITbackPatch(&m.c), -1);
    std::string err = testing::internal::GetCapturedStderr();
    char want[200];
    uint64_t at = cond == COND_ALWAYS ? branch : m.c.code_ptr;
    snprintf(want, sizeof want, "Out of relative distance (26bit)  %lx : dest=%lx, bb=3 at Kernels/big\n",
             static_cast<unsigned long>(at), static_cast<unsigned long>(far));
    EXPECT_EQ(err, want);
  }
}

// ---------------------------------------------------------------------------------------------
// The jsr: five words reserved in both passes, then the queued spill stores and the branch; the
// reserved words receive the load of the return address, whichever form it takes.

struct JsrRun {
  std::vector<uint32_t> words;  // the words emitted
  uint64_t return_address = 0;
  uint32_t error = 0;
  int loaded = 0;               // words of the address load
};

JsrRun emit_jsr_at(void *at, uint32_t flags, bool spilled = false) {
  TestMethod m(4);
  int32_t slots[16] = {};
  slots[3] = 56;
  m.start(EMIT_PASS_EMITTING, at);
  m.c.flags |= flags;
  m.c.spill_slot = slots;
  m.c.cur_bb = 1;
  opnd slot{};
  slot.kind = OPND_T_REF | OPND_F_REG;
  slot.reg = 3;
  slot.flag0 = spilled ? OPND_SPILLED : 0;
  slot.flag1 = 9;
  EmitOperandT dst{EOP_REG, 'I', 9, &slot};
  emit_jsr(&m.c, &dst, 2, 3);
  JsrRun r;
  const uint32_t *w = static_cast<const uint32_t *>(at);
  r.words.assign(w, w + m.c.nwords);
  r.return_address = m.c.code_ptr;
  r.error = m.c.error;
  EXPECT_EQ(m.bp.count, 1u);
  EXPECT_EQ(m.bp.entries[0].target, 2);
  for (int i = 0; i < 5; i++)
    if (r.words[i] != word("nop")) r.loaded = i + 1;
  return r;
}

// The five reserved words run alone leave the return address in r9.
uint64_t run_reserved(const JsrRun &r) {
  Built b = build_code([&](EmitContextT *c) {
    for (int i = 0; i < 5; i++) emit_word(c, r.words[i], 1);
    emit_word(c, word("addi 3,9,0"), 1);
  }, word("blr"));
  return call_built(b);
}

TEST(Jsr, FiveWordsReservedInBothPasses) {
  TestMethod m(4);
  m.start(EMIT_PASS_SIZING, nullptr);
  opnd slot{};
  slot.kind = OPND_T_REF | OPND_F_REG;
  slot.flag1 = 9;
  EmitOperandT dst{EOP_REG, 'I', 9, &slot};
  m.c.cur_bb = 1;
  emit_jsr(&m.c, &dst, 2, 3);
  EXPECT_EQ(m.c.nwords, 6u);
  Code code(4096);
  JsrRun r = emit_jsr_at(reinterpret_cast<void *>(code.at(64)), 0);
  ASSERT_EQ(r.error, 0u);
  ASSERT_EQ(r.words.size(), 6u);
  EXPECT_EQ(r.words[5], word("b ."));
  EXPECT_GE(r.loaded, 1);
  EXPECT_EQ(run_reserved(r), r.return_address);
}

// The return address of a jsr at 0x2_2345_6784: one pooled load, or four words of the shift form
// when the pool is full, locked by another thread or may not be used; never more than the five
// reserved.
TEST(Jsr, EveryFormOfTheAddressLoadFitsTheReservedWords) {
  ASSERT_EQ(toc_pool_initialize(), 0);
  void *page = map_fixed(0x223450000ull, 0x10000);
  ASSERT_NE(page, nullptr);
  void *at = reinterpret_cast<void *>(0x223456784ull - 24);
  struct {
    const char *what;
    uint32_t flags;
    bool lock;
    bool full;
    int words;
  } rows[] = {{"no pool", EMIT_NO_TOC_POOL, false, false, 4},
              {"pool locked", 0, true, false, 4},
              {"pool full", 0, false, true, 4},
              {"pool", 0, false, false, 1}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    uint32_t saved = toc_lock;
    uint64_t *saved_free = tocFree;
    if (row.lock) toc_lock = 1;
    if (row.full) tocFree = tocEnd;  // no entry left; the entries beyond the old end hold no match
    JsrRun r = emit_jsr_at(at, row.flags);
    toc_lock = saved;
    tocFree = saved_free;
    ASSERT_EQ(r.error, 0u);
    EXPECT_EQ(r.return_address, 0x223456784ull);
    EXPECT_EQ(r.loaded, row.words);
    EXPECT_EQ(run_reserved(r), 0x223456784ull);
  }
  // The longest address load of all, beyond the reach of the test's mappings, takes five words.
  Emitted e = emit_words([](EmitContextT *c) { emit_move_gr_addr(c, 9, 0x800112345678ull); }, EMIT_NO_TOC_POOL);
  EXPECT_EQ(e.nwords, 5u);
}

TEST(Jsr, ASpilledDestinationIsStoredBeforeTheBranch) {
  Code code(4096);
  JsrRun r = emit_jsr_at(reinterpret_cast<void *>(code.at(64)), 0, true);
  ASSERT_EQ(r.error, 0u);
  ASSERT_EQ(r.words.size(), 7u);
  EXPECT_EQ(r.words[5], word("std 9,56(1)"));
  EXPECT_EQ(r.words[6], word("b ."));
  EXPECT_EQ(run_reserved(r), r.return_address);
}

}  // namespace
