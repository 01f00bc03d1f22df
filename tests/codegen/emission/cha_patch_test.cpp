// Hierarchy guards, compiled by the emission driver and run under qemu against a fake hierarchy
// database and recording registrations: an override guard (OPC_CHA_PATCH) is one `nop` on the
// fast path, registered with `b` to its slow block, which runs once that word is written (as the
// database does when a class load breaks the assumption); an assumption already broken when the
// body ends is broken at once. An unload guard (OPC_MBCMP_JMP) is the method-block compare, a
// `nop` registered with `creqv 0,0,0`, and the branch. The registration opens the guard's try and
// monitor-depth regions only where the method has handlers or monitors. Expected words come from
// the assembler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "codegen/cha_patch.h"
#include "codegen/dispatch_targets.h"
#include "codegen/virtual_dispatch.h"
#include "emit_fixture.h"
#include "emit_util.h"
#include "frontend/catch_frames.h"
#include "host/compile_stages.h"
#include "host/options.h"
#include "minfo.h"
#include "oracle.h"
#include "vmrecords.h"

#define ASM(text) oracle_words(oracle, oracle_count, text)

namespace {

constexpr uint32_t kNop = 0x60000000u;

// What the fake database answers, and what the registrations and queries saw.
struct Registration {
  int kind;  // 0 override, 1 unload
  ClassBlock *key;
  MethodBlock *method;
  uint64_t site;
  uint32_t word;
  MethodBlock *code_mb;
  uint64_t code_start;
};
std::vector<Registration> g_regs;
bool g_binds = true;
std::vector<ClassBlock *> g_class_queries, g_interface_queries;

MethodBlock *fake_bind(void *, ClassBlock *cls, MethodBlock *m) {
  g_class_queries.push_back(cls);
  return g_binds ? m : nullptr;
}
MethodBlock *fake_bind_intf(void *, MethodBlock *m, ClassBlock *cls, int *status,
                            MethodBlock **impl) {
  g_interface_queries.push_back(cls);
  *status = g_binds ? 1 : 2;
  *impl = g_binds ? m : nullptr;
  return *impl;
}
int record_override(EmitContextT *, ClassBlock *key, MethodBlock *m, void *site, uint32_t word,
                    MethodBlock *code_mb, void *code_start) {
  g_regs.push_back({0, key, m, reinterpret_cast<uint64_t>(site), word, code_mb,
                    reinterpret_cast<uint64_t>(code_start)});
  return 0;
}
int record_unload(EmitContextT *, MethodBlock *m, void *site, uint32_t word, MethodBlock *code_mb,
                  void *code_start) {
  g_regs.push_back({1, nullptr, m, reinterpret_cast<uint64_t>(site), word, code_mb,
                    reinterpret_cast<uint64_t>(code_start)});
  return 0;
}

struct ChaGuards : ::testing::Test {
  void SetUp() override {
    g_regs.clear();
    g_class_queries.clear();
    g_interface_queries.clear();
    g_binds = true;
    jit_compile_stages.IsDirectBind = fake_bind;
    jit_compile_stages.IsDirectBindIntf = fake_bind_intf;
    dispatch_hooks.register_guard = record_override;
    dispatch_hooks.register_unload = record_unload;
  }
  void TearDown() override {
    jit_reset_compile_stages();
    dispatch_reset_hooks();
  }
};

ClassBlock g_class{};
MethodBlock g_method{};
MethodBlock *g_code_mb = nullptr;

// Compiles the text with the guard's method and class in quadruple 0 of block 1.
Compiled compile_guarded(const std::string &text) {
  EmitFixture f = fixture_build(text);
  cattr *q = f.mi->bbattr[1]->cattr[0];
  q->second = reinterpret_cast<uint64_t>(&g_method);
  q->ref = reinterpret_cast<uint64_t>(&g_class);
  g_code_mb = f.mi->mb;
  Compiled c = compile_fixture(f);
  fixture_free(f);
  return c;
}

uint32_t word_at(uint64_t a) { return *reinterpret_cast<const uint32_t *>(a); }

// The fast path returns 2, the guard's slow block 1.
std::string override_guard(unsigned subop) {
  return "method Test.m(Ljava/lang/Object;)I static\n"
         "B1: cha B3\n  CHA_PATCH sub=" + std::to_string(subop) + ",3 - a:r0\n"
         "B2: return\n  IRETURN ret i:#2\n"
         "B3: return\n  IRETURN ret i:#1\n"
         "alloc 0=r3\n";
}

TEST_F(ChaGuards, AnOverrideGuardRunsTheFastPathUntilItsBreakWordIsWritten) {
  struct Case {
    const char *name;
    unsigned subop;  // the guard's sort in bits 4-7: 0x50 an interface method
    bool binds;      // what the database says when the body ends
  } cases[] = {
      {"class guard", 0x1011, true},
      {"class guard, broken during the compilation", 0x1011, false},
      {"interface guard", 0x1051, true},
      {"interface guard, broken during the compilation", 0x1051, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    g_binds = k.binds;
    const bool intf = (k.subop & 0xf0) == 0x50;
    Compiled c = compile_guarded(override_guard(k.subop));
    ASSERT_EQ(c.result, 0);
    // The database is asked once, in the emitting pass: by class, or for the interface method
    // without a receiver class.
    EXPECT_EQ(g_class_queries, intf ? std::vector<ClassBlock *>{}
                                    : std::vector<ClassBlock *>{&g_class});
    EXPECT_EQ(g_interface_queries, intf ? std::vector<ClassBlock *>{nullptr}
                                        : std::vector<ClassBlock *>{});
    if (!k.binds) {
      // Nothing registered; the guard already branches to the slow block.
      EXPECT_TRUE(g_regs.empty());
      EXPECT_EQ(call_compiled(c.entry, 0), 1u);
      continue;
    }
    ASSERT_EQ(g_regs.size(), 1u);
    const Registration &r = g_regs[0];
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.key, intf ? nullptr : &g_class);
    EXPECT_EQ(r.method, &g_method);
    EXPECT_EQ(r.code_mb, g_code_mb);
    EXPECT_EQ(r.code_start, c.start);
    ASSERT_GE(r.site, c.entry);
    ASSERT_LT(r.site, c.end);
    EXPECT_EQ(word_at(r.site), ASM("nop")[0]);
    // The break word is a plain `b` forward, to the slow block.
    EXPECT_EQ(r.word & 0xfc000003u, 0x48000000u) << std::hex << r.word;
    EXPECT_EQ(call_compiled(c.entry, 0), 2u);
    jit_compile_stages.CallBackInvalidateCode(reinterpret_cast<void *>(r.site), r.word);
    EXPECT_EQ(word_at(r.site), r.word);
    EXPECT_EQ(call_compiled(c.entry, 0), 1u);
  }
}

// The compare with the expected method block (within and beyond 16 bits), the unload guard
// word, then the branch on CR field 7: taken (1) when equal, else 2; a written unload word
// changes neither outcome.
TEST_F(ChaGuards, AnUnloadGuardSitsBetweenTheMethodBlockCompareAndItsBranch) {
  struct Case {
    uint64_t expected;
    std::vector<uint32_t> compare;
  } cases[] = {{0x1234, ASM("cmpdi 7,3,4660")},
               {0x12345678, ASM("lis 0,4660|ori 0,0,22136|cmpd 7,3,0")}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.expected);
    SetUp();
    EmitFixture f = fixture_build(
        "method Test.m(J)I static\nB1: if B3\n  MBCMP_JMP sub=2 - w:r0 ->B3\n"
        "B2: return\n  IRETURN ret i:#2\nB3: return\n  IRETURN ret i:#1\nalloc 0=r3\n");
    f.mi->bbattr[1]->cattr[0]->second = k.expected;
    g_code_mb = f.mi->mb;
    Compiled c = compile_fixture(f);
    fixture_free(f);
    ASSERT_EQ(c.result, 0);
    ASSERT_EQ(g_regs.size(), 1u);
    const Registration &r = g_regs[0];
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.method, reinterpret_cast<MethodBlock *>(k.expected));
    EXPECT_EQ(r.word, ASM("creqv 0,0,0")[0]);
    EXPECT_EQ(r.code_mb, g_code_mb);
    EXPECT_EQ(r.code_start, c.start);
    // compare; nop (the guard); beq cr7 to the taken block.
    std::vector<uint32_t> want = k.compare;
    want.push_back(ASM("nop")[0]);
    const uint64_t first = r.site - 4 * (want.size() - 1);
    EXPECT_EQ(c.words(first, want.size()), want);
    EXPECT_EQ(word_at(r.site + 4) & 0xffff0003u, ASM("beq 7,.+8")[0] & 0xffff0003u);
    for (bool written : {false, true}) {
      if (written) jit_compile_stages.CallBackInvalidateCode(reinterpret_cast<void *>(r.site), r.word);
      EXPECT_EQ(call_compiled(c.entry, k.expected), 1u) << written;
      EXPECT_EQ(call_compiled(c.entry, k.expected + 8), 2u) << written;
    }
    EXPECT_TRUE(g_class_queries.empty());
  }
}

// Several guards in one method: each registered once (the sizing pass records none), each with
// its own site and target.
TEST_F(ChaGuards, EveryGuardOfTheMethodIsRegisteredOnce) {
  Compiled c = compile_guarded(
      "method Test.m(JI)I static\n"
      "B1: cha B5\n  CHA_PATCH sub=4113,5 - a:r0\n"
      "B2: if B4\n  MBCMP_JMP sub=2 - w:r0 ->B4\n"
      "B3: return\n  IRETURN ret i:#3\n"
      "B4: return\n  IRETURN ret i:#4\n"
      "B5: return\n  IRETURN ret i:#5\n"
      "alloc 0=r3\n");
  ASSERT_EQ(c.result, 0);
  ASSERT_EQ(g_regs.size(), 2u);
  std::sort(g_regs.begin(), g_regs.end(),
            [](const Registration &a, const Registration &b) { return a.site < b.site; });
  EXPECT_EQ(g_regs[0].kind, 0);
  EXPECT_EQ(g_regs[1].kind, 1);
  EXPECT_LT(g_regs[0].site, g_regs[1].site);
  EXPECT_EQ(call_compiled(c.entry, 7), 3u);
  EXPECT_EQ(call_compiled(c.entry, 0), 4u);  // the method-block compare with 0 is equal
  jit_compile_stages.CallBackInvalidateCode(reinterpret_cast<void *>(g_regs[0].site),
                                            g_regs[0].word);
  EXPECT_EQ(call_compiled(c.entry, 7), 5u);
}

// The registration after the body opens regions at the current code address for the guard: the
// try region of its block when the method has handlers (unless NNEWTRYREGIST), its monitor depth
// when it has monitors (unless NCOARSENLOCKS); a method with neither opens none.
TEST_F(ChaGuards, TheRegistrationOpensRegionsOnlyForHandlersAndMonitors) {
  struct Case {
    const char *options;
    uint32_t handlers, monitors;
    bool try_region, depth_region;
  } cases[] = {
      {"", 0, 0, false, false},
      {"", 1, 1, true, true},
      {"NNEWTRYREGIST", 1, 1, false, true},
      {"NCOARSENLOCKS", 1, 1, true, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.options) + " " + std::to_string(k.handlers));
    std::memset(hashTbl, 0, sizeof hashTbl);
    optionsSet[0] = 0;
    if (*k.options) setCompileOptions(k.options);
    g_regs.clear();
    EmitFixture f = fixture_build(override_guard(0x1011));
    minfo *mi = f.mi;
    if (!mi->wmem_pass) mi->wmem_pass = mi->wmem;
    mi->n_ehandler = k.handlers;
    mi->n_sync = k.monitors;
    mi->n_catchframe = 1;
    mi->bbattr[1]->try_region = 0;
    EmitContextT ctx{};
    ctx.minfo = mi;
    ctx.bbtable = mi->bbattr;
    ctx.pass = EMIT_PASS_EMITTING;
    init_try_region(&ctx);
    init_sync_depth_region(&ctx);
    init_emit_cha_patch(&ctx);
    // An unload guard in block 1 at monitor depth 1 (its registration writes no code).
    ctx.code_ptr = 0x10000;
    ctx.sync_depth = 1;
    cha_patch_record(&ctx, CHA_GUARD_UNLOAD, &g_method, nullptr, 1, 3, 0, 0);
    ctx.code_ptr = 0x10400;
    emit_cha_patch(&ctx);
    EXPECT_EQ(ctx.error, 0u);
    ASSERT_EQ(g_regs.size(), 1u);
    EXPECT_EQ(g_regs[0].site, 0x10000u);
    const RegionEntryT &t = mi->try_regions->entry[0];
    const RegionEntryT &d = mi->sync_regions->entry[0];
    EXPECT_EQ(t.start, k.try_region ? 0x10400u : 0u);
    EXPECT_EQ(d.start, k.depth_region ? 0x10400u : 0u);
    if (k.depth_region) {
      EXPECT_EQ(d.id, 1);
    }
    fixture_free(f);
  }
  std::memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = 0;
}

}  // namespace
