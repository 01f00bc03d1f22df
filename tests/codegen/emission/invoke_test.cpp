// Direct calls: a call of a compiled callee branches to its entry and the result reaches the
// destination; a call of a callee without compiled code is `bl` to a stub after the body that
// loads the callee into r12 and enters the compile glue at its call-site entry; InvokeBackPatch
// turns such a call into `bl` to the callee once it is compiled, and leaves other words alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bbattr.h"
#include "codegen/call_patching.h"
#include "codegen/codegen_start.h"
#include "codegen/compile_glue_gen.h"
#include "codegen/dispatch_targets.h"
#include "codegen/invoke_emitters.h"
#include "emit_context.h"
#include "emit_fixture.h"
#include "exec_util.h"
#include "host/compile_stages.h"
#include "host/vamo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "support/fake_vm.h"
#include "vmrecords.h"

namespace {

Compiled compile_text(const char *text) {
  EmitFixture f = fixture_build(text);
  Compiled c = compile_fixture(f);
  fixture_free(f);
  return c;
}

const char *kCallee = R"(
method Test.g(I)I static
B1: return
  IOP2 sub=1 i:r1 i:r0 i:#1000
  IRETURN ret i:r1
alloc 0=r3 1=r3
)";

const char *kCaller = R"(
method Test.m(I)I static
B1: return
  IINVOKE/1 i:r1 [] callee=Other.f(I)I
  IOP2 sub=2 i:r2 i:r1 i:#1
  IRETURN ret i:r2
alloc 1=r3 2=r3
)";

MethodBlock *callee_of(const EmitFixture &f) {
  return reinterpret_cast<MethodBlock *>(f.mi->bbattr[1]->cattr[0]->constant);
}

TEST(DirectCalls, ACompiledCalleeIsCalledAtItsEntry) {
  Compiled callee = compile_text(kCallee);
  ASSERT_EQ(callee.result, 0);
  EmitFixture f = fixture_build(kCaller);
  MethodBlock *target = callee_of(f);
  ASSERT_NE(target, nullptr);
  target->access |= ACC_COMPILED;
  target->compiled_entry = reinterpret_cast<void *>(callee.entry);
  Compiled c = compile_fixture(f);
  fixture_free(f);
  ASSERT_EQ(c.result, 0);
  // The argument is passed through r3 untouched: (x + 1000) - 1.
  EXPECT_EQ(call_compiled(c.entry, 5), 1004u);
  EXPECT_EQ(call_compiled(c.entry, uint64_t(int64_t(-2000))), uint64_t(int64_t(-1001)));
}

uint32_t bl_to(uint64_t from, uint64_t to) { return 0x48000001u | (uint32_t(to - from) & 0x03fffffcu); }

TEST(DirectCalls, AnUncompiledCalleeIsCalledThroughAStubIntoTheGlue) {
  EmitFixture f = fixture_build(kCaller);
  MethodBlock *target = callee_of(f);
  target->access &= static_cast<uint16_t>(~ACC_COMPILED);
  Compiled c = compile_fixture(f);
  fixture_free(f);
  ASSERT_EQ(c.result, 0);
  // The site: the body's first bl; its target S holds r12 := the callee, then b to the glue.
  uint64_t site = 0;
  for (uint64_t a = c.entry; a < c.end; a += 4) {
    uint32_t w = *reinterpret_cast<const uint32_t *>(a);
    if ((w & 0xfc000003u) == 0x48000001u) {
      site = a;
      break;
    }
  }
  ASSERT_NE(site, 0u);
  uint32_t w = *reinterpret_cast<const uint32_t *>(site);
  int64_t d = int64_t(int32_t(w << 6) >> 6) & ~int64_t(3);
  uint64_t stub = site + uint64_t(d);
  ASSERT_GT(stub, site);
  ASSERT_LT(stub, c.end);
  // The stub ends in a branch to the glue's call-site entry: `b` when in reach, else through CTR
  // (the glue is not generated in this test, so its entry lies out of reach).
  bool found = false;
  const uint64_t glue = get_CompilerEntry(target);
  for (uint64_t a = stub; a < stub + 48 && a < c.end && !found; a += 4) {
    uint32_t s = *reinterpret_cast<const uint32_t *>(a);
    if (s == 0x4e800420u) found = true;  // bctr
    if ((s & 0xfc000003u) == 0x48000000u && (s & 0x03fffffcu) == (uint32_t(glue - a) & 0x03fffffcu)) found = true;
  }
  EXPECT_TRUE(found) << "a branch to the compile glue's call-site entry";
}

TEST(DirectCalls, InvokeBackPatchRewritesOnlyACallToTheNewEntry) {
  static uint32_t code[8];
  static MethodBlock mb;
  static uint64_t flushed;
  jit_compile_stages.sync_buffer = [](void *a, uint64_t n) { flushed = reinterpret_cast<uint64_t>(a) + n; };
  auto at = [](int i) { return reinterpret_cast<uint64_t>(&code[i]); };
  mb.compiled_entry = reinterpret_cast<void *>(at(6));
  code[2] = bl_to(at(2), at(7));  // a call of the stub at 7
  InvokeBackPatch(&mb, reinterpret_cast<void *>(at(3)), 0);
  EXPECT_EQ(code[2], bl_to(at(2), at(7))) << "not entered from a call site: nothing";
  InvokeBackPatch(&mb, reinterpret_cast<void *>(at(3)), 1);
  EXPECT_EQ(code[2], bl_to(at(2), at(6)));
  EXPECT_EQ(flushed, at(3));
  code[4] = 0x60000000u;  // not a call: left alone
  InvokeBackPatch(&mb, reinterpret_cast<void *>(at(5)), 1);
  EXPECT_EQ(code[4], 0x60000000u);
  jit_compile_stages.sync_buffer = sync_buffer;
}

// The words a patch flushed, in order, while a test records them.
std::vector<std::pair<uint64_t, uint64_t>> flushes;
struct RecordFlushes {
  RecordFlushes() {
    flushes.clear();
    jit_compile_stages.sync_buffer = [](void *a, uint64_t n) {
      flushes.emplace_back(reinterpret_cast<uint64_t>(a), n);
      sync_buffer(a, n);
    };
  }
  ~RecordFlushes() { jit_compile_stages.sync_buffer = sync_buffer; }
};

int64_t branch_displacement(uint32_t w) { return int64_t(int32_t(w << 6) >> 6) & ~int64_t(3); }

TEST(DirectCalls, ACalleeBeyondBranchReachLeavesTheSiteOnItsStub) {
  RecordFlushes record;
  static uint32_t code[4];
  static MethodBlock mb;
  const uint64_t site = reinterpret_cast<uint64_t>(&code[1]);
  code[1] = bl_to(site, site + 8);
  mb.compiled_entry = reinterpret_cast<void *>(site + 0x2800000);  // 40 MB away
  InvokeBackPatch(&mb, &code[2], 1);
  EXPECT_EQ(code[1], bl_to(site, site + 8));
  EXPECT_TRUE(flushes.empty());
  mb.compiled_entry = reinterpret_cast<void *>(site - 0x2000000);  // the farthest `bl` back
  InvokeBackPatch(&mb, &code[2], 1);
  EXPECT_EQ(code[1], bl_to(site, site - 0x2000000));
}

// A method of the superclass by method-table slot (kind 5): slot 2 of the superclass's table.
TEST(DirectCalls, ASuperCallBySlotCallsTheSuperclassEntry) {
  Compiled callee = compile_text(kCallee);
  ASSERT_EQ(callee.result, 0);
  EmitFixture f = fixture_build(R"(
method Test.m(I)I static
B1: return
  IINVOKE/5 sub=2,0 i:r1 [] callee=Other.f(I)I
  IOP2 sub=2 i:r2 i:r1 i:#1
  IRETURN ret i:r2
alloc 1=r3 2=r3
)");
  static MethodBlock super_method;
  super_method.access = ACC_COMPILED;
  super_method.compiled_entry = reinterpret_cast<void *>(callee.entry);
  static ClassBlock super_class;
  struct {
    uint64_t nslots;
    ClassBlock *clazz;
    MethodBlock *slots[3];
  } static table = {3, &super_class, {nullptr, nullptr, &super_method}};
  super_class.methodtable = reinterpret_cast<MethodTable *>(&table);
  ClassBlock *holder = f.mi->mb->clazz;
  ClassBlock *saved = holder->superclass;
  holder->superclass = &super_class;
  Compiled c = compile_fixture(f);
  holder->superclass = saved;
  fixture_free(f);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(call_compiled(c.entry, 5), 1004u);
}

// The run-time form without an entry: the stub area gets r12 = the callee and the branch to the
// glue's call-site entry, and the site calls the stub.
TEST(DirectCalls, TheRunTimeFormWritesTheStubAndCallsIt) {
  RecordFlushes record;
  static uint32_t area[4 + kSiteStubWords];
  static MethodBlock mb;
  const uint64_t site = reinterpret_cast<uint64_t>(&area[0]);
  const uint64_t stub = reinterpret_cast<uint64_t>(&area[4]);
  EmitContextT ctx;
  BackPatchBlockT bp;
  emit_context_init_oneoff(&ctx, &area[0], &bp);
  EXPECT_EQ(emit_invokestatic_quick_rt(&ctx, &mb, 0, stub), 1);
  EXPECT_EQ(ctx.error, EMIT_OK);
  EXPECT_EQ(area[0], bl_to(site, stub));
  ASSERT_EQ(flushes.size(), 1u);
  EXPECT_EQ(flushes[0].first, stub);
  // r12 = mb (below 2 GiB: lis/ori or li), then `b` to E - 8 or the long branch through CTR.
  const uint64_t n = flushes[0].second / 4;
  ASSERT_GE(n, 2u);
  const uint32_t last = area[4 + n - 1];
  const uint64_t glue = get_CompilerEntry(&mb);
  const uint64_t last_at = stub + 4 * (n - 1);
  EXPECT_TRUE(last == 0x4e800420u || ((last & 0xfc000003u) == 0x48000000u &&
                                      last_at + uint64_t(branch_displacement(last)) == glue));
  // With an entry it is a call of the entry, and the stub area is left alone.
  area[4] = 0;
  emit_context_init_oneoff(&ctx, &area[0], &bp);
  EXPECT_EQ(emit_invokenonvirtual_quick_rt(&ctx, &mb, stub + 8, stub), 1);
  EXPECT_EQ(area[0], bl_to(site, stub + 8));
  EXPECT_EQ(area[4], 0u);
}

// ---- Patching installed code -----------------------------------------------------------------

constexpr uint32_t kFiller = 0xfeedface;

// A method body after its 20-word patch area: the entry E = start + 80 returns `value`.
Built built_body(int value) {
  return build_code(
      [&](EmitContextT *c) {
        const bool was_open = emit_window_close(c);
        emit_word(c, kFiller, 20);
        emit_window_reopen(c, was_open);
        emit_move_gr_i2(c, 3, static_cast<int16_t>(value));
      },
      0x4e800020u);
}

uint32_t word_at(uint64_t a) { return *reinterpret_cast<const uint32_t *>(a); }

TEST(Patchers, AGatedEntryEntersTheGlueWithTheMethodBlockAndTheCallersLinkRegister) {
  RecordFlushes record;
  Built body = built_body(7);
  const uint64_t e = reinterpret_cast<uint64_t>(body.entry) + 80;
  // The test's glue: returns r12, so the call returns to its caller with the method block.
  Built glue = build_code([](EmitContextT *c) { emit_move_gr_gr(c, 3, 12); }, 0x4e800020u);
  EXPECT_EQ(call_built(Built{reinterpret_cast<void *>(e)}), 7u);
  static MethodBlock mb;
  mb.entry_copy = reinterpret_cast<uint64_t>(glue.entry);
  PatchCompiledCodeToGate(reinterpret_cast<void *>(e), &mb);
  EXPECT_EQ(call_built(Built{reinterpret_cast<void *>(e)}), reinterpret_cast<uint64_t>(&mb));
  EXPECT_EQ(word_at(e), 0x48000000u | (uint32_t(-48) & 0x03fffffcu));
  EXPECT_EQ(word_at(e - 52), kFiller);
  // The sequence is flushed before the entry word changes, each exactly.
  ASSERT_EQ(flushes.size(), 2u);
  EXPECT_EQ(flushes[0].first, e - 48);
  EXPECT_EQ(flushes[1], std::make_pair(e, uint64_t(4)));
}

// The longest gate: a method block above 4 GiB (four words), a gate value of 64 significant bits
// (five), mtctr and bctr: eleven of the twelve words, E - 52 untouched.
TEST(Patchers, TheLongestGateFitsItsArea) {
  RecordFlushes record;
  void *high = nullptr;
  for (uint64_t a : {0x3f1234560000ull, 0x2e1234560000ull, 0x1d1234560000ull})
    if ((high = map_fixed(a, 0x2000))) break;
  // Under qemu user mode, as on the machine, the 64-bit address space leaves these addresses free:
  // failing to map all three is a fault to report, not a reason to skip.
  ASSERT_NE(high, nullptr) << "none of the candidate addresses above 4 GiB could be mapped";
  auto *mb = reinterpret_cast<MethodBlock *>(static_cast<char *>(high) + 0x1238);
  mb->entry_copy = 0x923456789abcdef0ull;
  static uint32_t code[22];
  for (uint32_t &w : code) w = kFiller;
  const uint64_t e = reinterpret_cast<uint64_t>(&code[20]);
  PatchCompiledCodeToGate(&code[20], mb);
  EXPECT_EQ(code[7], kFiller);  // E - 52
  for (int i = 8; i < 19; i++) EXPECT_NE(code[i], kFiller) << i;
  EXPECT_EQ(code[17], 0x7c0903a6u);  // mtctr r0
  EXPECT_EQ(code[18], 0x4e800420u);  // bctr
  EXPECT_EQ(code[19], kFiller);
  EXPECT_EQ(code[20], 0x4bffffd0u);  // b E - 48
  ASSERT_EQ(flushes.size(), 2u);
  EXPECT_EQ(flushes[0], std::make_pair(e - 48, uint64_t(44)));
}

TEST(Patchers, ARedirectLeavesTheGateWordsAndLeadsToTheNewBody) {
  RecordFlushes record;
  Built old_body = built_body(1);
  Built new_body = built_body(2);
  const uint64_t e = reinterpret_cast<uint64_t>(old_body.entry) + 80;
  const uint64_t n = reinterpret_cast<uint64_t>(new_body.entry) + 80;
  PatchCodeToRecompiledCode(reinterpret_cast<void *>(e), reinterpret_cast<void *>(n));
  EXPECT_EQ(call_built(Built{reinterpret_cast<void *>(e)}), 2u);
  for (int k = 1; k <= 13; k++) EXPECT_EQ(word_at(e - 4 * k), kFiller) << "E - " << 4 * k;
  ASSERT_EQ(flushes.size(), 2u);
  EXPECT_EQ(flushes[0].first, e - 80);
  EXPECT_LE(flushes[0].second, 28u);
  EXPECT_EQ(flushes[1], std::make_pair(e, uint64_t(4)));
}

TEST(Patchers, InvalidationWritesAndFlushesOneWord) {
  RecordFlushes record;
  static uint32_t code[3] = {1, 0x60000000u, 3};
  CallBackInvalidateCode(&code[1], 0x48000010u);
  EXPECT_EQ(code[0], 1u);
  EXPECT_EQ(code[1], 0x48000010u);
  EXPECT_EQ(code[2], 3u);
  ASSERT_EQ(flushes.size(), 1u);
  EXPECT_EQ(flushes[0], std::make_pair(reinterpret_cast<uint64_t>(&code[1]), uint64_t(4)));
}

TEST(Patchers, ASequenceLongerThanItsLimitChangesNothing) {
  RecordFlushes record;
  static uint32_t code[4] = {kFiller, kFiller, kFiller, kFiller};
  const uint64_t at = reinterpret_cast<uint64_t>(&code[0]);
  EXPECT_EQ(patch_code(at, 2, [](EmitContextT *c) { emit_word(c, 0x60000000u, 3); }),
            uint32_t(EMIT_ERR_PATCH_LIMIT));
  for (uint32_t w : code) EXPECT_EQ(w, kFiller);
  EXPECT_TRUE(flushes.empty());
  EXPECT_EQ(patch_code(at, 3, [](EmitContextT *c) { emit_word(c, 0x60000000u, 3); }), uint32_t(EMIT_OK));
  EXPECT_EQ(code[2], 0x60000000u);
  EXPECT_EQ(code[3], kFiller);
  EXPECT_EQ(flushes.size(), 1u);
  // A call out of `bl` reach needs more than one word: a one-word site is left alone.
  const uint64_t far = at + 0x4000000;
  EXPECT_EQ(patch_code(at, 1, [&](EmitContextT *c) { emit_call_addr(c, COND_ALWAYS, 0, far); }),
            uint32_t(EMIT_ERR_PATCH_LIMIT));
  EXPECT_EQ(code[0], 0x60000000u);
  EXPECT_EQ(flushes.size(), 1u);
}

// ---- Inline replacements -----------------------------------------------------------------------

TEST(InlineReplacements, CurrentThreadLoadsTheThreadObject) {
  EmitFixture f = fixture_build(R"(
method Test.m()Ljava/lang/Thread; static
B1: return
  AINVOKE/1 a:r1 [] call {java/lang/Thread}{currentThread}{()Ljava/lang/Thread;}
  ARETURN ret a:r1
alloc 1=r3
)");
  Compiled c = compile_fixture(f);
  fixture_free(f);
  ASSERT_EQ(c.result, 0);
  ExecEnv *ee = fake_vm_ee();
  void *saved = ee->current_thread;
  ee->current_thread = reinterpret_cast<void *>(0x12345678);
  EXPECT_EQ(call_compiled(c.entry), 0x12345678u);
  ee->current_thread = saved;
}

int hash_calls;
int fake_hash(void *obj) {
  hash_calls++;
  return static_cast<int>(reinterpret_cast<uint64_t>(obj) >> 3) ^ 0x55;
}

TEST(InlineReplacements, IdentityHashCodeCallsTheVirtualMachine) {
  int (*saved)(void *) = vamo_iHashCode;
  vamo_iHashCode = fake_hash;  // the function the virtual machine offers when the call is compiled
  EmitFixture f = fixture_build(R"(
method Test.m(Ljava/lang/Object;)I static
B1: return
  IINVOKE/1 i:r1 [a:arg(0,0)] call {java/lang/System}{identityHashCode}{(Ljava/lang/Object;)I}
  IRETURN ret i:r1
alloc 0=r3 1=r3
)");
  Compiled c = compile_fixture(f);
  fixture_free(f);
  ASSERT_EQ(c.result, 0);
  const uint64_t expected = uint64_t(int64_t(fake_hash(reinterpret_cast<void *>(0x1000))));
  hash_calls = 0;
  EXPECT_EQ(call_compiled(c.entry, 0x1000), expected);
  EXPECT_EQ(hash_calls, 1);
  vamo_iHashCode = saved;
}

// notify on a thin lock the thread owns makes no call; on another owner's (or an inflated) lock
// word it calls Object.notify, here a compiled stand-in that returns 77.
TEST(InlineReplacements, NotifySkipsTheCallOnlyForTheOwnersThinLock) {
  Compiled callee = compile_text(R"(
method Test.g()I static
B1: return
  IMOVE i:r0 i:#77
  IRETURN ret i:r0
alloc 0=r3
)");
  ASSERT_EQ(callee.result, 0);
  for (const char *name : {"notify", "notifyAll"}) {
    SCOPED_TRACE(name);
    EmitFixture f = fixture_build(std::string(R"(
method Test.m(Ljava/lang/Object;)J static
B1: return
  VINVOKE/4 - [a:arg(0,0)] call {java/lang/Object}{)") + name + R"(}{()V}
  LRETURN ret l:r0
alloc 0=r3
)");
    MethodBlock *notify = reinterpret_cast<MethodBlock *>(f.mi->bbattr[1]->cattr[0]->constant);
    notify->access |= ACC_COMPILED;
    notify->compiled_entry = reinterpret_cast<void *>(callee.entry);
    Compiled c = compile_fixture(f);
    fixture_free(f);
    ASSERT_EQ(c.result, 0);
    static ObjectHeader object;
    ExecEnv *ee = fake_vm_ee();
    const uint32_t saved_id = ee->lock_id;
    const uint32_t me = ee->lock_id = 0x50000;
    object.lock = me | 0x100;
    const uint64_t o = reinterpret_cast<uint64_t>(&object);
    EXPECT_EQ(call_compiled(c.entry, o), o) << "owned thin lock: no call";
    object.lock = (me ^ 0x10000) | 0x100;
    EXPECT_EQ(call_compiled(c.entry, o), 77u) << "another owner";
    object.lock = 0;
    EXPECT_EQ(call_compiled(c.entry, o), 77u) << "unlocked";
    ee->lock_id = saved_id;
  }
}

// ---- Unresolved sites and kinds without a call ----------------------------------------------------

// A pass of its own over quadruple 0 of block 1 of the fixture.
struct SitePass {
  EmitContextT ctx;
  BackPatchBlockT bp;
  cattr *q;
  SitePass(EmitFixture &f, int16_t pass, unsigned kind) {
    emit_context_init_oneoff(&ctx, nullptr, &bp);
    ctx.pass = pass;
    ctx.code_ptr = ctx.code_start = 0;
    ctx.minfo = f.mi;
    ctx.mb = f.mi->mb;
    ctx.bbtable = f.mi->bbattr;
    ctx.cur_bb = 1;
    ctx.cur_quad = 0;
    q = f.mi->bbattr[1]->cattr[0];
    q->word0 = (q->word0 & ~0xf0000u) | (kind << 16);
  }
};

const char *kUnresolved = R"(
method Test.m(I)I static
B1: return
  IINVOKE/1 sub=7,0 i:r1 [] unresolved callee=Other.f(I)I
  IRETURN ret i:r1
alloc 1=r3
)";

TEST(UnresolvedSites, StaticAndSpecialSitesReserveSevenWordsAfterTheirFirst) {
  EmitFixture f = fixture_build(kUnresolved);
  uint64_t *cp = f.mi->mb->clazz->constantpool;
  uint8_t tags[16] = {};
  cp[0] = reinterpret_cast<uint64_t>(tags);
  for (unsigned kind : {1u, 3u}) {
    SCOPED_TRACE(kind);
    tags[7] = CONSTANT_Methodref;
    SitePass sizing(f, EMIT_PASS_SIZING, kind);
    emit_invoke(&sizing.ctx, sizing.q, 3, nullptr);
    EXPECT_EQ(sizing.ctx.nwords, 1u + 7u);
    EXPECT_EQ(sizing.ctx.error, uint32_t(EMIT_OK));
    // A site the front end left unresolved although its entry is resolved (a method whose
    // static-ness no longer suits the call) is a site too: the resolver's checks raise the error.
    tags[7] = CONSTANT_Methodref | CP_RESOLVED;
    SitePass resolved(f, EMIT_PASS_SIZING, kind);
    emit_invoke(&resolved.ctx, resolved.q, 3, nullptr);
    EXPECT_EQ(resolved.ctx.nwords, 1u + 7u);
    EXPECT_EQ(resolved.ctx.error, uint32_t(EMIT_OK));
  }
  cp[0] = 0;
  fixture_free(f);
}

TEST(UnresolvedSitesDeathTest, KindsWithoutACallEndTheProcess) {
  EmitFixture f = fixture_build(kUnresolved);
  for (unsigned kind : {4u, 5u, 9u}) {
    SitePass p(f, EMIT_PASS_SIZING, kind);
    EXPECT_EXIT(emit_invoke(&p.ctx, p.q, 3, nullptr), ::testing::ExitedWithCode(255),
                "Incorrent resolve INVOKE : op=" + std::to_string(kind) + " !!");
  }
  for (unsigned kind : {0u, 7u, 12u}) {
    SitePass p(f, EMIT_PASS_SIZING, kind);
    p.q->word0 &= ~CA_UNRESOLVED;
    EXPECT_EXIT(emit_invoke(&p.ctx, p.q, 3, nullptr), ::testing::ExitedWithCode(255),
                "Incorrent optimized INVOKE : op=" + std::to_string(kind) + " !!");
  }
  fixture_free(f);
}

// ---- The back-patch round trip through the real compile glue ---------------------------------

// The compile call of the glue: installs the prepared callee as _jit_fast_compile would and
// rewrites the call site through the real InvokeBackPatch.
int g_compile_calls = 0;
uint64_t g_prepared_entry = 0;
int round_trip_compile(MethodBlock *mb, ExecEnv *, void *return_address, int flag, uint64_t,
                       void *) {
  g_compile_calls++;
  mb->compiled_entry = reinterpret_cast<void *>(g_prepared_entry);
  mb->access |= ACC_COMPILED;
  InvokeBackPatch(mb, return_address, flag);
  return 0;
}

// A glue built against round_trip_compile in code memory, made the one get_CompilerEntry names.
struct TestGlue {
  uint64_t saved_java = CompileGlueJava, saved_native = CompileGlueNative;
  CompileGlueAddrs addrs{};
  TestGlue() {
    static void *buf = codebuffer_malloc(kCompileGlueBytes);
    // The invoker is never entered: the compile always succeeds.
    static Built trap = build_code([](EmitContextT *) {}, 0x7fe00008u);
    CompileGlueTargets t{*reinterpret_cast<const uint64_t *>(
                             reinterpret_cast<const void *>(round_trip_compile)),
                         reinterpret_cast<uint64_t>(trap.entry)};
    EXPECT_NE(buf, nullptr);
    EXPECT_EQ(build_compile_glue(buf, t, &addrs), 0u);
    CompileGlueJava = addrs.java_entry;
    CompileGlueNative = addrs.native_entry;
  }
  ~TestGlue() {
    CompileGlueJava = saved_java;
    CompileGlueNative = saved_native;
  }
};

// The first `bl` of compiled code.
uint64_t first_call(const Compiled &c) {
  for (uint64_t a = c.entry; a < c.end; a += 4)
    if ((word_at(a) & 0xfc000003u) == 0x48000001u) return a;
  return 0;
}

// Code memory at least 40 MB from `near`, for a callee out of `bl` reach.
void *far_buffer(uint64_t near) {
  for (uint64_t d = 0x2800000; d < 0x40000000; d += 0x1000000) {
    for (uint64_t at : {near + d, near - d}) {
      void *p = map_fixed(at & ~uint64_t(0xffff), 0x10000);
      if (p) return p;
    }
  }
  return nullptr;
}

TEST(DirectCalls, ACallThroughTheGlueIsBackPatchedToTheCompiledCallee) {
  Compiled near = compile_text(kCallee);
  ASSERT_EQ(near.result, 0);
  TestGlue glue;
  struct Case {
    const char *name;
    bool far;  // the callee is compiled beyond `bl` reach of the site
  } cases[] = {{"near", false}, {"beyond 32 MB", true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    // A frame of its own, as a method that calls has: the glue's frame lies below it.
    EmitFixture f = fixture_build(std::string(kCaller) + "frame size=112\n");
    MethodBlock *target = callee_of(f);
    target->access &= static_cast<uint16_t>(~ACC_COMPILED);
    target->compiled_entry = nullptr;
    Compiled c = compile_fixture(f);
    fixture_free(f);
    ASSERT_EQ(c.result, 0);
    const uint64_t site = first_call(c);
    ASSERT_NE(site, 0u);
    const uint32_t to_stub = word_at(site);
    g_prepared_entry = near.entry;
    if (k.far) {
      void *buf = far_buffer(site);
      ASSERT_NE(buf, nullptr) << "no memory 40 MB from the code";
      Built far = build_code_at(buf, [](EmitContextT *e) { emit_add_gr_i4(e, 3, 3, 1000, 0); },
                                0x4e800020u);
      g_prepared_entry = reinterpret_cast<uint64_t>(far.entry);
    }
    g_compile_calls = 0;
    // The first call enters the glue through the stub, compiles, and returns the callee's value.
    EXPECT_EQ(call_compiled(c.entry, 5), 1004u);
    EXPECT_EQ(g_compile_calls, 1);
    EXPECT_EQ(word_at(site), k.far ? to_stub : bl_to(site, g_prepared_entry));
    // The second: straight to the callee, or again through the stub and the glue.
    EXPECT_EQ(call_compiled(c.entry, 7), 1006u);
    EXPECT_EQ(g_compile_calls, k.far ? 2 : 1);
  }
}

// Entered at E_J (a call through the method block, not from a stub), the glue passes flag 0 and
// the call site is left as it was.
TEST(DirectCalls, AGlueEntryNotFromAStubRewritesNothing) {
  Compiled callee = compile_text(kCallee);
  ASSERT_EQ(callee.result, 0);
  TestGlue glue;
  static MethodBlock mb;
  mb.access = 0;
  mb.compiled_entry = nullptr;
  g_prepared_entry = callee.entry;
  g_compile_calls = 0;
  Built caller = build_framed(
      [&](EmitContextT *e) {
        emit_move_gr_i8(e, 12, static_cast<int64_t>(reinterpret_cast<uint64_t>(&mb)));
        emit_call_addr(e, COND_ALWAYS, 0, glue.addrs.java_entry);
      },
      64, 0x4e800020u);
  const std::vector<uint32_t> before = built_words(caller);
  EXPECT_EQ(call_built(caller, 0, 0, 0, 0, reinterpret_cast<uint64_t>(fake_vm_ee())), 1000u);
  EXPECT_EQ(g_compile_calls, 1);
  EXPECT_EQ(built_words(caller), before);
}

}  // namespace
