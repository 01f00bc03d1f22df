// Unresolved-site records and stubs: sites registered as the field, static, string, class
// initialisation and call emitters register them (the site word, then the kind's reserved zero
// words), then the stubs after the body (and the call areas of call sites after them), in the
// sizing and the emitting pass. The branch words come from
// the real assembler (oracle/unresolved_sites.s); the stub data are checked field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bbattr.h"
#include "emit_util.h"
#include "host/memory.h"
#include "host/work_pool.h"
#include "support/fake_vm.h"
#include "minfo.h"
#include "oracle.h"
#include "ppc/emit_protocol.h"
#include "runtime/rt_lib_block.h"
#include "runtime/unresolved_sites.h"
#include "codegen/codegen_start.h"
#include "codegen/dispatch_targets.h"

namespace {

alignas(16) uint32_t code[0x800];
uint64_t fake_table[kRtLibRoutines];
constexpr uint64_t kRoutine = 0x1000;

uint64_t at(uint64_t offset) { return reinterpret_cast<uint64_t>(code) + offset; }
std::vector<uint32_t> want(const std::string &lines) { return oracle_words(oracle, oracle_count, lines); }

struct SiteSpec {
  int kind, a, b, no_result, cp;
  uint32_t gw, gr, fw, fr;
  uint64_t first, second;
};

// Four sites, each followed by its reserved words, as their emitters leave them.
const SiteSpec kSites[] = {
    {MQ_CLINIT, 0, 0, 0, 0, 0, 0, 0, 0, 0x12345678abcdef00ull, 0},
    {MQ_GETFIELD_I, 5, 4, 0, 17, 1u << 5, 1u << 4, 0, 0, 0x1111222233334444ull, 0x5555666677778888ull},
    {MQ_GETSTATIC_D, 3, 11, 1, 0xfffe, 1u << 11, 0, 1u << 3, 0, 0x10, 0x20},
    {MQ_PUTSTATIC_A, 9, 11, 0, 300, 1u << 11, 1u << 9, 0, 0, 0xaa, 0xbb},
};

struct World {
  minfo mi{};
  bbattr block{};
  bbattr *table[1] = {&block};
  uint64_t saved_table = _rt_lib_table;
  World() {
    fake_vm_install();
    static bool memory = jit_init_memory_manager(4096) == 0;
    EXPECT_TRUE(memory);
    mi.wmem = jit_wmem_init(0);
    mi.wmem_pass = jit_wmem_init(0);
    mi.n_bb = 1;
    fake_table[RT_MODIFYQUICK] = at(kRoutine);
    _rt_lib_table = reinterpret_cast<uint64_t>(fake_table);
  }
  ~World() {
    jit_wmem_free(mi.wmem);
    jit_wmem_free(mi.wmem_pass);
    _rt_lib_table = saved_table;
  }
  template <size_t N = 4>
  void pass(EmitContextT *c, const SiteSpec (&sites)[N] = kSites) {
    c->minfo = &mi;
    c->bbtable = table;
    c->cur_bb = 0;
    c->cur_quad = 3;
    c->sync_depth = 2;
    init_gen_modify_quick(c);
    for (const SiteSpec &s : sites) {
      register_gen_modify_quick(c, s.kind, s.cp, s.a, s.b, 0, s.gw, s.gr, s.fw, s.fr,
                                reinterpret_cast<MethodBlock *>(s.first),
                                reinterpret_cast<void *>(s.second), s.no_result, 0);
      emit_word(c, 0, reserved(s));
      c->cur_quad++;
    }
    gen_call_modify_quick(c);
  }
  // Kind 24's flag bit records a 25-word reservation.
  static int reserved(const SiteSpec &s) {
    return s.kind == MQ_INVOKEVIRTUAL && s.no_result ? mq_invokevirtual_reserved(nullptr)
                                                     : mq_reserved_words(s.kind);
  }
};

uint64_t u64(const uint32_t *w) { return uint64_t(w[0]) << 32 | w[1]; }

TEST(UnresolvedSites, StubsFollowTheBodyNewestFirstAndEachSiteCallsItsOwn) {
  World w;
  std::memset(code, 0, sizeof code);
  Emitted e = emit_words_at(code, 0x400, [&](EmitContextT *c) { w.pass(c); });
  ASSERT_EQ(e.error, 0u);
  // Sites at 0, 4 (1 + 0 words), 36 (1 + 7) and 60 (1 + 5); the body ends at 84.
  const uint64_t sites[] = {0, 4, 36, 60};
  // Stubs: kind 17 (newest) first at 84, then 14 (site 36), 2 (site 4), 0 (site 0); a stub of
  // kinds 1-21 is 9 words (call, branch, site, descriptor, two addresses), of kind 0 seven.
  const uint64_t stubs[] = {84 + 36 + 36 + 36, 84 + 36 + 36, 84 + 36, 84};
  EXPECT_EQ(e.nwords, (84 + 36 * 3 + 28) / 4u);
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    const SiteSpec &s = kSites[i];
    const uint32_t *site = &code[sites[i] / 4];
    const uint32_t *stub = &code[stubs[i] / 4];
    const uint32_t *R = stub + 1;
    // The site calls its stub, the stub calls routine 24 and its data follow.
    EXPECT_EQ(site[0], 0x48000001u | uint32_t(stubs[i] - sites[i]));
    EXPECT_EQ(stub[0], 0x48000001u | uint32_t(kRoutine - stubs[i]));
    EXPECT_EQ(R[0], 0x48000000u | (uint32_t(sites[i] + 4 - (stubs[i] + 4)) & 0x03fffffcu))
        << "b site+4";
    EXPECT_EQ(u64(R + 1), at(sites[i]));
    const uint32_t descriptor = s.kind == MQ_CLINIT ? 0u
                                                    : uint32_t(s.kind) << 27 | uint32_t(s.a) << 22 |
                                                          uint32_t(s.b) << 17 |
                                                          uint32_t(s.no_result) << 16 | uint32_t(s.cp);
    EXPECT_EQ(R[3], descriptor);
    EXPECT_EQ(R[3], mq_descriptor(s.kind, s.a, s.b, s.no_result, s.cp));
    EXPECT_EQ(u64(R + 4), s.first);
    if (s.kind != MQ_CLINIT) {
      EXPECT_EQ(u64(R + 6), s.second);
    }
    // The reserved words stay zero.
    for (int k = 1; k <= mq_reserved_words(s.kind); k++) {
      EXPECT_EQ(site[k], 0u);
    }
  }
  // The same branch words from the assembler: the sites' calls and the stubs' calls of the routine
  // (newest stub first) and their branches back.
  EXPECT_EQ(hex_words({code[0], code[1], code[9], code[15]}),
            hex_words(want("bl .+192|bl .+152|bl .+84|bl .+24")));
  EXPECT_EQ(hex_words({code[21], code[30], code[39], code[48]}),
            hex_words(want("bl .+4012|bl .+3976|bl .+3940|bl .+3904")));
  EXPECT_EQ(hex_words({code[22], code[31], code[40], code[49]}),
            hex_words(want("b .-24|b .-84|b .-152|b .-192")));
  // The block calls, and the registers the resolved code will write are the method's.
  EXPECT_EQ(w.block.emit_word[BB_EMIT_GPR_TOUCHED], (1u << 4) | (1u << 5) | (1u << 9) | (1u << 11));
  EXPECT_EQ(w.block.emit_word[BB_EMIT_FPR_TOUCHED], 1u << 3);
}

TEST(UnresolvedSites, TheSizingPassCountsTheStubsAndWritesNothing) {
  World w;
  Emitted s = size_words([&](EmitContextT *c) { w.pass(c); });
  EXPECT_EQ(s.error, 0u);
  // The calls of the routine are counted in their long form (r0 = the address; mtctr; bctrl).
  EXPECT_GE(s.nwords, (84 + 36 * 3 + 28) / 4u) << "at least the emitting pass's words";
  EXPECT_EQ(w.block.emit_word[BB_EMIT_HAS_CALL], 1u);
  // What the resolved code writes (r5, r11, f3; r9 is only read), and r0 of the routine calls.
  EXPECT_EQ(s.ctx.gpr_save & ~1u, (1u << 5) | (1u << 11));
  EXPECT_EQ(s.ctx.fpr_save, 1u << 3);
  EXPECT_EQ(s.ctx.gpr_written, s.ctx.gpr_save);
  EXPECT_FALSE(s.ctx.flags & EMIT_R0_KNOWN);
}

// Invocation sites: after the stub's data its offset word, which the invoke back-patch stubs
// emitted after the resolution stubs fill with the distance to the site's 12-word call area.
TEST(UnresolvedSites, InvocationStubsReachTheirCallAreasThroughTheirOffsetWords) {
  const SiteSpec calls[] = {
      {MQ_INVOKESTATIC, 0, 0, 0, 12, 0, 0, 0, 0, 0x1111, 0x2222},
      {MQ_INVOKEVIRTUAL, 3, 0, 1, 13, 0, 1u << 3, 0, 0, 0x3333, 0x4444},
      {MQ_INVOKEINTERFACE, 0, 0, 0, 14, 0, 0, 0, 0, 0x5555, 0x6666},
  };
  World w;
  std::memset(code, 0, sizeof code);
  Emitted e = emit_words_at(code, 0x400, [&](EmitContextT *c) {
    w.pass(c, calls);
    emit_invoke_backpatch(c);
  });
  ASSERT_EQ(e.error, 0u);
  // Sites at 0 (1 + 7 words), 32 (1 + 25) and 136 (1 + 29); the body ends at 256. An invocation
  // stub is 10 words (call, branch, site, descriptor, two addresses, offset word), newest first;
  // the three 12-word call areas follow from 376.
  const uint64_t sites[] = {0, 32, 136}, stubs[] = {336, 296, 256};
  constexpr uint64_t kAreas = 376, kAreaBytes = 48;
  EXPECT_EQ(e.nwords, (kAreas + 3 * kAreaBytes) / 4);
  bool area_used[3] = {};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const SiteSpec &s = calls[i];
    const uint32_t *R = &code[stubs[i] / 4 + 1];
    EXPECT_EQ(code[sites[i] / 4], 0x48000001u | uint32_t(stubs[i] - sites[i]));
    EXPECT_EQ(u64(R + 1), at(sites[i]));
    EXPECT_EQ(R[3], mq_descriptor(s.kind, s.a, s.b, s.no_result, s.cp));
    EXPECT_EQ(u64(R + 4), s.first);
    EXPECT_EQ(u64(R + 6), s.second);
    const uint64_t offset_word = stubs[i] + 4 + MQ_R_AREA_OFFSET;
    const uint64_t area = offset_word + int64_t(int32_t(R[8]));
    ASSERT_GE(area, kAreas);
    ASSERT_EQ((area - kAreas) % kAreaBytes, 0u);
    const uint64_t j = (area - kAreas) / kAreaBytes;
    ASSERT_LT(j, 3u);
    EXPECT_FALSE(area_used[j]) << "each site has its own area";
    area_used[j] = true;
    for (int k = 1; k <= World::reserved(s); k++) EXPECT_EQ(code[sites[i] / 4 + k], 0u);
  }
  // The sizing pass counts the areas too.
  World sizing_world;
  Emitted sz = size_words([&](EmitContextT *c) {
    sizing_world.pass(c, calls);
    emit_invoke_backpatch(c);
  });
  EXPECT_EQ(sz.error, 0u);
  EXPECT_GE(sz.nwords, e.nwords);
}

TEST(UnresolvedSites, TheFillerBranchesOverItsNopsExceptOnMaple) {
  for (int64_t cpu : {CPU_CEDAR, CPU_MAPLE})
    for (int used : {0, 1, 4, 5, 6, 7}) {
      ProcessorType t(cpu);
      Emitted e = emit_words([&](EmitContextT *c) { EXPECT_EQ(skip_extra_codespace(c, used, 6), 6); });
      const int k = 6 - used;
      std::vector<uint32_t> expect;
      if (k > 1 && cpu != CPU_MAPLE) {
        expect.push_back(0x48000000u | uint32_t(4 * k));
        for (int i = 1; i < k; i++) expect.push_back(0x60000000u);
      } else {
        for (int i = 0; i < k; i++) expect.push_back(0x60000000u);
      }
      EXPECT_EQ(hex_words(e.words), hex_words(expect)) << cpu << " used " << used;
    }
}

}  // namespace
