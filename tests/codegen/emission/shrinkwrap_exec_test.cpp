// Shrink-wrapped methods run under qemu: a caller keeps sentinels in r18-r31 and f14-f31 while the
// compiled method saves and restores only on the edges into and out of the arm or loop that uses
// them; the committed code carries the ranges of its blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bbattr.h"
#include "codegen/shrinkwrap.h"
#include "emit_context.h"
#include "emit_fixture.h"
#include "minfo.h"
#include "support/fake_vm.h"

struct SentinelRegs {
  uint64_t in_gpr[32], in_fpr[32], out_gpr[32], out_fpr[32];
};
extern "C" uint64_t sentinel_compiled_call(uint64_t entry, void *ee, uint64_t a0, uint64_t a1, SentinelRegs *regs);

namespace {

// r20 and r25 on the second arm only: a == 0 ? 4b + 5 : b + 1.
const char *kArm = R"(
method Test.arm(II)I static
B1: if B3
  ICMP2 sub=2 - i:r0 i:#0 ->B3
B2: goto B4
  IOP2 sub=1 i:r2 i:r1 i:#1
  GOTO ->B4
B3: fall
  IOP2 sub=1 i:r3 i:r1 i:r1
  IOP2 sub=1 i:r4 i:r3 i:r3
  IOP2 sub=1 i:r2 i:r4 i:#5
B4: return
  IRETURN ret i:r2
alloc 0=r3 1=r4 2=r3 3=r20 4=r25
frame size=64 save=32
)";

// f20 inside a loop only: d = n; n times d = 2d + d; (int) d.
const char *kLoop = R"(
method Test.loop(I)I static
B1: fall
  I2D d:r1 i:r0
  ICONST i:r2 i:#0
B2: if B4
  ICMP2 sub=7 - i:r2 i:r0 ->B4
B3: goto B2
  DOP2 sub=1 d:r3 d:r1 d:r1
  DOP2 sub=1 d:r1 d:r3 d:r1
  IOP2 sub=1 i:r2 i:r2 i:#1
  GOTO ->B2
B4: return
  D2I i:r4 d:r1
  IRETURN ret i:r4
loop
level B2 B3 header=B2 exits=B4 pre=B1
alloc 0=r3 1=f1 2=r4 3=f20 4=r3
frame size=64 save=32
)";

uint64_t call_with_sentinels(uint64_t entry, uint64_t a0, uint64_t a1, std::string *damaged) {
  SentinelRegs regs;
  memset(&regs, 0, sizeof regs);
  for (int r = 18; r < 32; r++) regs.in_gpr[r] = 0x5e00000000000000ull | uint64_t(r) << 8 | 0xa5;
  for (int f = 14; f < 32; f++) {
    const double v = 1000.0 + f / 8.0;
    memcpy(&regs.in_fpr[f], &v, 8);
  }
  const uint64_t r3 = sentinel_compiled_call(entry, fake_vm_ee(), a0, a1, &regs);
  for (int r = 18; r < 32; r++)
    if (regs.out_gpr[r] != regs.in_gpr[r]) *damaged += " r" + std::to_string(r);
  for (int f = 14; f < 32; f++)
    if (regs.out_fpr[f] != regs.in_fpr[f]) *damaged += " f" + std::to_string(f);
  return r3;
}

// The committed ranges: ascending, touching from the first block to the last, and one of them
// holding `masks`.
void expect_ranges(const Compiled &c, uint64_t masks) {
  ASSERT_GT(c.rec.n_csr, 0u);
  const ShrinkWrapEntry *e = c.rec.csr_entries;
  bool found = false;
  for (uint32_t i = 0; i < c.rec.n_csr; i++) {
    EXPECT_LT(e[i].start, e[i].end) << i;
    EXPECT_GT(e[i].start, c.entry) << i;
    EXPECT_LE(e[i].end, c.end) << i;
    if (i) {
      EXPECT_EQ(e[i].start, e[i - 1].end) << i;
    }
    found |= e[i].masks == masks;
  }
  EXPECT_TRUE(found);
}

TEST(ShrinkWrapRun, RegistersOfOneArmSurviveEitherPath) {
  EmitFixture f = fixture_build(kArm);
  Compiled c = compile_fixture(f);
  ASSERT_EQ(c.result, 0);
  ASSERT_NE(f.mi->bbattr[0]->sw_masks, nullptr);
  expect_ranges(c, sw_range_masks((1u << 20) | (1u << 25), 0));
  EXPECT_EQ(call_compiled(c.entry, 1, 5), 6u);
  EXPECT_EQ(call_compiled(c.entry, 0, 5), 25u);
  for (int64_t b : {-7, 0, 12, 100000}) {
    std::string damaged;
    EXPECT_EQ(int32_t(call_with_sentinels(c.entry, 1, uint64_t(b), &damaged)), b + 1);
    EXPECT_EQ(damaged, "") << "fast arm, b " << b;
    damaged.clear();
    EXPECT_EQ(int32_t(call_with_sentinels(c.entry, 0, uint64_t(b), &damaged)), 4 * b + 5);
    EXPECT_EQ(damaged, "") << "slow arm, b " << b;
  }
  fixture_free(f);
}

TEST(ShrinkWrapRun, RegistersOfALoopSurviveAnyTripCount) {
  EmitFixture f = fixture_build(kLoop);
  Compiled c = compile_fixture(f);
  ASSERT_EQ(c.result, 0);
  ASSERT_NE(f.mi->bbattr[0]->sw_masks, nullptr);
  expect_ranges(c, sw_range_masks(0, 1u << 20));
  int64_t want = 0;
  for (int n = 0; n < 6; n++) {
    std::string damaged;
    want = n;
    for (int k = 0; k < n; k++) want *= 3;
    EXPECT_EQ(int32_t(call_with_sentinels(c.entry, uint64_t(n), 0, &damaged)), want) << n;
    EXPECT_EQ(damaged, "") << n;
  }
  fixture_free(f);
}

}  // namespace
