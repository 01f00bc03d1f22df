// Polling points of the sampling profiler in methods compiled by the emission driver, with the
// profiler switched on through link-time wraps of jit_pprof_active and isRecompiledMethod: the
// points and stubs of a method with two loops and two returns, near forms within 16-bit reach of
// the stubs, far forms and their 26-bit patches in a body over 32 KB, the hooks reached with the
// method block while the thread's poll word is set (the runtime library's routines 28, 30 and 32
// calling the profiler's counters, wrapped here), the site arrays grown past 60 and 15 entries, and a
// growth that cannot get memory failing the attempt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/codegen_start.h"
#include "codegen/polling.h"
#include "emit_fixture.h"
#include "emit_util.h"
#include "minfo.h"
#include "oracle.h"
#include "runtime/rt_lib_block.h"
#include "support/fake_vm.h"
#include "tests/support/block_graph.h"
#include "vmrecords.h"

#define ASM(text) oracle_words(oracle, oracle_count, text)

struct MethodBlock;

namespace {
bool profiler_on = true;
bool recompiled = false;
int fail_mem_alloc = 0;  // the next n long-lived allocations answer null
uint64_t failed_size = 0;  // the size the first failed one asked for (0: none yet)
uint64_t entries, backedges, exits, last_value;
}  // namespace

// The wrapped functions by their linker names: jit_pprof_active(), isRecompiledMethod(MethodBlock*)
// and jit_mem_alloc(uint64_t, int).
extern "C" {
int __wrap__Z16jit_pprof_activev() { return profiler_on ? 1 : 0; }
int __wrap__Z18isRecompiledMethodP11MethodBlock(MethodBlock *) { return recompiled ? 1 : 0; }
void *__real__Z13jit_mem_allocmi(uint64_t size, int type);
void *__wrap__Z13jit_mem_allocmi(uint64_t size, int type) {
  if (fail_mem_alloc > 0) {
    fail_mem_alloc--;
    if (failed_size == 0) failed_size = size;
    return nullptr;
  }
  return __real__Z13jit_mem_allocmi(size, type);
}
// The profiler's counters that the runtime library's hook routines call.
void __wrap_poll_inc_fn_entry(void *v) { entries++, last_value = reinterpret_cast<uint64_t>(v); }
void __wrap_poll_inc_fn_exit(void *v) { exits++, last_value = reinterpret_cast<uint64_t>(v); }
void __wrap_poll_inc_loop_backedge(void *v) { backedges++, last_value = reinterpret_cast<uint64_t>(v); }
}

namespace {

void ensure_rt_lib() {
  bg_test_environment();
  static bool done = install_rt_lib(_init_rt_lib()) != 0;
  ASSERT_TRUE(done);
}

struct Built {
  Compiled c;
  uint64_t mb = 0;
};

Built compile_text(const std::string &text) {
  EmitFixture f = fixture_build(text);
  ensure_rt_lib();
  Built b;
  b.mb = reinterpret_cast<uint64_t>(f.mi->mb);
  b.c = compile_fixture(f);
  fixture_free(f);
  return b;
}

void set_poll_word(uint32_t v) {
  std::memcpy(reinterpret_cast<uint8_t *>(fake_vm_ee()) + 528, &v, 4);
}

void reset_counts() { entries = backedges = exits = last_value = 0; }

// m(n): i = 0 and j = 0 count up to n in two loops; returns i + j, or 0 at once when n <= 0.
// `filler` adds that many adds to the entry block (the body's size).
std::string two_loops(int filler = 0) {
  std::string t = "method Test.m(I)I static\nB1: if B5\n  ICONST i:r1 i:#0\n  ICONST i:r2 i:#0\n";
  for (int k = 0; k < filler; k++) t += "  IOP2 sub=OPB_ADD i:r4 i:r4 i:#1\n";
  t += R"(  ICMP1 sub=5 - i:r0 ->B5
B2: if B2
  IOP2 sub=OPB_ADD i:r1 i:r1 i:#1
  ICMP2 sub=4 - i:r1 i:r0 ->B2
B3: if B3
  IOP2 sub=OPB_ADD i:r2 i:r2 i:#2
  ICMP2 sub=4 - i:r2 i:r0 ->B3
B4: return
  IOP2 sub=OPB_ADD i:r3 i:r1 i:r2
  IRETURN ret i:r3
B5: return
  IRETURN ret i:#0
alloc 0=r3 1=r4 2=r5 3=r3 4=r6
frame size=64
)";
  return t;
}

int count(const std::vector<uint32_t> &w, uint32_t x) { return int(std::count(w.begin(), w.end(), x)); }
int count_masked(const std::vector<uint32_t> &w, uint32_t mask, uint32_t x) {
  return int(std::count_if(w.begin(), w.end(), [&](uint32_t v) { return (v & mask) == x; }));
}

TEST(Polling, TwoLoopsTwoReturnsThreeStubs) {
  profiler_on = true;
  recompiled = false;
  Built b = compile_text(two_loops());
  ASSERT_EQ(b.c.result, 0);
  std::vector<uint32_t> w = b.c.body();
  const uint32_t load = ASM("lwz 0,528(16)").at(0), cmp = ASM("cmpdi 3,0,0").at(0);
  EXPECT_EQ(count(w, load), 5) << "one entry, two back edges, two exits: " << hex_words(w);
  EXPECT_EQ(count(w, cmp), 5);
  // All near: bnel- cr3 to the stubs.
  EXPECT_EQ(count_masked(w, 0xfc1f0001, 0x400e0001), 5) << "bcl on the eq bit of cr3: " << hex_words(w);
  // Three stubs: r11 = mb and on to routine 28, r0 = mb and on to 30, r11 = mb and on to 32.
  const uint64_t *table = reinterpret_cast<const uint64_t *>(get_rt_lib_table());
  int branches_to_hooks = 0;
  for (size_t i = 0; i < w.size(); i++) {
    uint32_t x = w[i];
    if ((x >> 26) != 18 || (x & 1)) continue;
    int64_t d = int64_t(int32_t((x & 0x03fffffc) << 6) >> 6);
    uint64_t at = b.c.entry + 4 * i, to = at + uint64_t(d);
    if (to == table[28] || to == table[30] || to == table[32]) branches_to_hooks++;
  }
  EXPECT_EQ(branches_to_hooks, 3);
  EXPECT_EQ(num_loop_backedge_patches_used, -1);
  EXPECT_EQ(num_method_exit_patches_used, -1);

  // Running: nothing is reported while the poll word is clear.
  reset_counts();
  set_poll_word(0);
  EXPECT_EQ(call_compiled(b.c.entry, 5), 5u + 6u);
  EXPECT_EQ(entries + backedges + exits, 0u);
  // With the word set: one entry, a back edge per repeat of each loop, one exit; the method block
  // in the hooks; the results are unchanged.
  set_poll_word(1);
  EXPECT_EQ(call_compiled(b.c.entry, 5), 5u + 6u);
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(exits, 1u);
  EXPECT_EQ(backedges, 5u + 3u) << "a point before every backward branch, taken or not";
  EXPECT_EQ(last_value, b.mb);
  reset_counts();
  EXPECT_EQ(call_compiled(b.c.entry, uint64_t(-3)), 0u);
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(exits, 1u);
  EXPECT_EQ(backedges, 0u);
  set_poll_word(0);
}

TEST(Polling, NoPointsForRecompiledMethodsOrWithoutTheProfiler) {
  const uint32_t load = ASM("lwz 0,528(16)").at(0);
  profiler_on = true;
  recompiled = true;
  Built r = compile_text(two_loops());
  ASSERT_EQ(r.c.result, 0);
  EXPECT_EQ(count(r.c.body(), load), 0);
  recompiled = false;
  profiler_on = false;
  Built o = compile_text(two_loops());
  ASSERT_EQ(o.c.result, 0);
  EXPECT_EQ(count(o.c.body(), load), 0);
  profiler_on = true;
}

TEST(Polling, FarFormsInABodyOver32KB) {
  profiler_on = true;
  recompiled = false;
  // The entry point lies over 32 KB before the stubs: beq+ cr3,+8 then a bl with a 26-bit
  // displacement. The exits lie near the stubs.
  Built b = compile_text(two_loops(9000));
  ASSERT_EQ(b.c.result, 0);
  std::vector<uint32_t> w = b.c.body();
  const uint32_t load = ASM("lwz 0,528(16)").at(0);
  auto first = std::find(w.begin(), w.end(), load) - w.begin();
  ASSERT_LT(size_t(first) + 3, w.size());
  EXPECT_EQ(w[size_t(first) + 2] & 0xfc1fffffu, 0x400e0008u)
      << "beq cr3,+8: " << hex_words({w.begin() + first, w.begin() + first + 4});
  uint32_t bl = w[size_t(first) + 3];
  EXPECT_EQ(bl & 0xfc000003u, 0x48000001u);
  EXPECT_GE(bl & 0x03fffffcu, 0x8000u) << "a 26-bit displacement";
  reset_counts();
  set_poll_word(1);
  EXPECT_EQ(call_compiled(b.c.entry, 3), 3u + 4u);
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(exits, 1u);
  EXPECT_EQ(backedges, 3u + 2u);
  set_poll_word(0);
}

TEST(Polling, AFarSiteNearItsStubTakesTheSixteenBitPatch) {
  profiler_on = true;
  recompiled = false;
  const uint32_t load = ASM("lwz 0,528(16)").at(0);
  // Bodies around 32 KB: the sizing pass's distance to the end of the stubs decides the form,
  // the entry stub's real place the patch. A far form whose stub lies within 16 bits is a bl
  // patched through bits 16-29. The adds of the filler are two words each: aim the entry site
  // just below 32 KB before its stub, from the distance a smaller body has.
  auto entry_distance = [&](const Compiled &c, uint32_t *word) {
    std::vector<uint32_t> w = c.body();
    size_t first = size_t(std::find(w.begin(), w.end(), load) - w.begin());
    size_t site = (w[first + 2] >> 26) == 16 && !(w[first + 2] & 1) ? first + 3 : first + 2;
    *word = w[site];
    return int64_t((w[site] >> 26) == 18 ? (w[site] & 0x03fffffc) : (w[site] & 0xfffc));
  };
  uint32_t word = 0;
  Built small = compile_text(two_loops(3000));
  ASSERT_EQ(small.c.result, 0);
  const int64_t d0 = entry_distance(small.c, &word);
  const int aim = 3000 + int((0x8000 - 24 - d0) / 8);
  bool seen = false;
  for (int filler = aim - 4; filler <= aim + 2 && !seen; filler++) {
    Built b = compile_text(two_loops(filler));
    ASSERT_EQ(b.c.result, 0);
    int64_t d = entry_distance(b.c, &word);
    if ((word & 0xfc000003u) == 0x48000001u && d < 0x8000) {
      seen = true;
      reset_counts();
      set_poll_word(1);
      EXPECT_EQ(call_compiled(b.c.entry, 2), 2u + 2u);
      EXPECT_EQ(entries, 1u);
      set_poll_word(0);
    }
  }
  EXPECT_TRUE(seen);
}

// m(n) with `loops` self-loops each counting i up to n, and `returns` return blocks chosen by the
// first compares (n == 1000 + k returns k).
std::string many(int loops, int returns) {
  std::string t = "method Test.m(I)I static\n";
  int blk = 1;
  auto B = [](int k) { return "B" + std::to_string(k); };
  const int first_return = returns + loops + 3;
  for (int k = 0; k < returns; k++, blk++) {
    t += B(blk) + ": if " + B(first_return + k) + "\n  ICMP2 sub=2 - i:r0 i:#" + std::to_string(1000 + k) +
         " ->" + B(first_return + k) + "\n";
  }
  t += B(blk++) + ": fall\n  ICONST i:r1 i:#0\n";
  for (int k = 0; k < loops; k++, blk++)
    t += B(blk) + ": if " + B(blk) + "\n  IOP2 sub=OPB_ADD i:r1 i:r1 i:#1\n  ICMP2 sub=4 - i:r1 i:r0 ->" + B(blk) + "\n";
  t += B(blk++) + ": return\n  IRETURN ret i:r1\n";
  for (int k = 0; k < returns; k++, blk++) t += B(blk) + ": return\n  IRETURN ret i:#" + std::to_string(k) + "\n";
  t += "alloc 0=r3 1=r4\nframe size=64\n";
  return t;
}

TEST(Polling, SiteArraysGrowPastSixtyAndFifteen) {
  profiler_on = true;
  recompiled = false;
  Built b = compile_text(many(61, 16));
  ASSERT_EQ(b.c.result, 0);
  EXPECT_GE(num_loop_backedge_patches, 60);
  EXPECT_GE(num_method_exit_patches, 16);
  EXPECT_EQ(num_loop_backedge_patches_used, -1);
  EXPECT_EQ(num_method_exit_patches_used, -1);
  reset_counts();
  set_poll_word(1);
  // The first loop counts i to 3; each later one adds 1 and leaves.
  EXPECT_EQ(call_compiled(b.c.entry, 3), 63u);
  EXPECT_EQ(backedges, 63u);
  EXPECT_EQ(exits, 1u);
  reset_counts();
  EXPECT_EQ(call_compiled(b.c.entry, 1015), 15u);
  EXPECT_EQ(exits, 1u);
  set_poll_word(0);
}

TEST(Polling, AGrowthWithoutMemoryFailsTheAttempt) {
  profiler_on = true;
  recompiled = false;
  // The arrays hold what earlier tests needed: ask for more back edges than they hold.
  const int held = num_loop_backedge_patches + 1;
  EmitFixture f = fixture_build(many(held + 2, 1));
  ensure_rt_lib();
  // Every long-lived allocation fails while the method is emitted.
  failed_size = 0;
  fail_mem_alloc = 1 << 30;
  Compiled c = compile_fixture(f);
  fail_mem_alloc = 0;
  fixture_free(f);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(failed_size, uint64_t(held + PPOLL_BACKEDGE_GROWTH) * 8) << "the growth of the back-edge sites";
  EXPECT_EQ(num_loop_backedge_patches + 1, held) << "the old array stays";
  EXPECT_EQ(num_loop_backedge_patches_used, -1) << "the counters are consistent again";
  // The next attempt gets its memory.
  Built again = compile_text(many(held + 2, 1));
  EXPECT_EQ(again.c.result, 0);
}

}  // namespace
