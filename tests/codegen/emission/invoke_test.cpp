// Direct calls: a call of a compiled callee branches to its entry and the result reaches the
// destination; a call of a callee without compiled code is `bl` to a stub after the body that
// loads the callee into r12 and enters the compile glue at its call-site entry; InvokeBackPatch
// turns such a call into `bl` to the callee once it is compiled, and leaves other words alone.
#include <gtest/gtest.h>

#include <cstdint>

#include "bbattr.h"
#include "codegen/compile_glue_gen.h"
#include "host/compile_stages.h"
#include "emit_fixture.h"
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

}  // namespace
