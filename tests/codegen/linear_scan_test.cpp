// The allocator on small fixtures: one behaviour per test, each with its expectation and a run of
// the checker.
#include <cstring>

#include "alloc_fixture.h"
#include "host/code_memory.h"
#include "host/options.h"
#include "support/alloc_dump.h"
#include "xfer_point.h"

namespace {

// n int variables first..first+n-1 defined in the current block (constants, or values computed
// from variable `seed`)...
std::string pad_defs(int first, int n, char type = 'i', int seed = -1) {
  std::string s;
  for (int v = first; v < first + n; v++) {
    if (type == 'i' && seed >= 0)
      s += "  IOP2 sub=1 i:r" + std::to_string(v) + " i:r" + std::to_string(seed) + " i:#" + std::to_string(v) + "\n";
    else if (type == 'i') s += "  ICONST i:r" + std::to_string(v) + " i:#" + std::to_string(100 + v) + "\n";
    else s += "  I2D d:r" + std::to_string(v) + " i:r0\n";
  }
  return s;
}
// ... and summed into the first of them, which is then observed (each is live until here).
std::string pad_uses(int first, int n, char type = 'i') {
  std::string s;
  const std::string t = type == 'i' ? "i:r" : "d:r";
  for (int v = first + 1; v < first + n; v++)
    s += std::string(type == 'i' ? "  IOP2" : "  DOP2") + " sub=1 " + t + std::to_string(first) + " " + t +
         std::to_string(first) + " " + t + std::to_string(v) + "\n";
  s += std::string("  ") + (type == 'i' ? "IPUTSTATIC - " : "DPUTSTATIC - ") + t + std::to_string(first) + "\n";
  return s;
}

struct Run {
  Allocation a;
  QsResult r;
};

// Allocates, checks, and on a failed check prints the allocation.
void allocate_and_check(Allocation &a, const std::string &text, const std::vector<uint64_t> &args) {
  a.run(text);
  ASSERT_EQ(a.guarded, 0);
  ASSERT_EQ(a.result, 0) << text;
  QsResult r = a.check(args);
  ASSERT_TRUE(r.ok) << r.error << "\n" << alloc_result_text(a.mi, &a.ctx);
}

bool any_operand_flag(const Allocation &a, uint8_t flag, int var = -1) {
  for (uint32_t b = 1; b + 1 < a.mi->n_bb; b++) {
    bbattr *bb = a.mi->bbattr[b];
    for (uint32_t i = 0; i < bb->n_cattr; i++)
      for (const opnd &o : bb->cattr[i]->slot)
        if ((o.kind & 0xf) == 1 && (o.flag0 & flag) && (var < 0 || o.reg == var)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Registers across calls, preferences, reservations.

TEST(LinearScan, AcrossAJavaCallOnlyCalleeSavedRegistersAcrossARuntimeCallR17) {
  Allocation java, rt;
  allocate_and_check(java, R"(method Kernels.k(I)I static args=1
B1: succ 2
  ILOCALCOPY i:r0 i:arg(0,0)
  IOP2 sub=1 i:r1 i:r0 i:#1
  VINVOKE/3 - [] callee=Callees.f()V
  IRETURN ret i:r1!
)",
                     {4});
  const uint8_t across_java = machReg(&java.slot(1, 1, 0));
  EXPECT_TRUE(across_java >= 18 && across_java <= 31) << int(across_java);
  EXPECT_EQ(java.ctx.gpr_save, 1u << across_java);
  allocate_and_check(rt, R"(method Kernels.k(I)I static args=1
B1: succ 2
  ILOCALCOPY i:r0 i:arg(0,0)
  IOP2 sub=1 i:r1 i:r0 i:#1
  NEW a:r2
  APUTSTATIC - a:r2!
  IRETURN ret i:r1!
)",
                     {4});
  EXPECT_EQ(machReg(&rt.slot(1, 1, 0)), 17);
  EXPECT_EQ(rt.ctx.gpr_save, 0u) << "r17 is never saved";
}

TEST(LinearScan, ReturnValuesPreferR3AndF1) {
  Allocation i, d;
  allocate_and_check(i, R"(method Kernels.k(II)I static args=2
B1: succ 2
  ILOCALCOPY i:r0 i:arg(0,0)
  ILOCALCOPY i:r1 i:arg(1,1)
  IOP2 sub=3 i:r2 i:r1! i:r0!
  IRETURN ret i:r2!
)",
                     {6, 7});
  EXPECT_EQ(machReg(&i.slot(1, 2, 0)), 3);
  allocate_and_check(d, R"(method Kernels.k(DD)D static args=4
B1: succ 2
  DLOCALCOPY d:r0 d:arg(0,0)
  DLOCALCOPY d:r2 d:arg(1,2)
  DOP2 sub=3 d:r4 d:r2! d:r0!
  DRETURN ret d:r4!
)",
                     {0x4000000000000000ull, 0x4008000000000000ull});
  EXPECT_EQ(machReg(&d.slot(1, 2, 0)), 1);
}

TEST(LinearScan, AnIncomingArgumentRegisterStaysReservedUntilItsCopy) {
  // r5 wants r3 (it is returned) but lives across the copy of argument 0 out of r3.
  Allocation a;
  allocate_and_check(a, R"(method Kernels.k(I)I static args=1
B1: succ 2
  ICONST i:r5 i:#9
  ILOCALCOPY i:r0 i:arg(0,0)
  IOP2 sub=1 i:r5 i:r5! i:r0!
  IRETURN ret i:r5!
)",
                     {30});
  EXPECT_NE(machReg(&a.slot(1, 0, 0)), 3);
}

TEST(LinearScan, CallResultReturnedStraightFromR3) {
  Allocation a;
  allocate_and_check(a, R"(method Kernels.k(I)I static args=1
B1: succ 2
  ILOCALCOPY i:r0 i:arg(0,0)
  IARGCOPY i:arg(0,0) i:r0!
  IINVOKE/3 i:r1 [i:arg(0,0)] callee=Callees.f()I
  IMOVE i:r2 i:r1!
  IRETURN ret i:r2!
)",
                     {5});
  EXPECT_EQ(machReg(&a.slot(1, 2, 0)), 3);
  EXPECT_TRUE(allocFlags(&a.slot(1, 2, 0)) & OPND_RESULT_REG);
  EXPECT_TRUE(qt_at(a.mi, 1, 3)->oflags & OF_REMOVED) << "the copy of the result";
  EXPECT_EQ(machReg(&a.slot(1, 4, 1)), 3);
}

TEST(LinearScan, OutgoingArgumentsGoToTheirRegistersAndIdentityCopiesAreRemoved) {
  Allocation a;
  allocate_and_check(a, R"(method Kernels.k(IDI)V static args=4
B1: succ 2
  ILOCALCOPY i:r0 i:arg(0,0)
  DLOCALCOPY d:r1 d:arg(0,1)
  ILOCALCOPY i:r3 i:arg(1,3)
  IARGCOPY i:arg(1,3) i:r0!
  DARGCOPY d:arg(0,1) d:r1!
  IARGCOPY i:arg(0,0) i:r3!
  VINVOKE/3 - [i:arg(0,0) d:arg(0,1) i:arg(1,3)] callee=Callees.f()V
  OTHERS/1 - - -
)",
                     {1, 0x3ff0000000000000ull, 2});
  EXPECT_EQ(machReg(&a.slot(1, 3, 0)), 4);
  EXPECT_EQ(machReg(&a.slot(1, 4, 0)), 1);
  EXPECT_EQ(machReg(&a.slot(1, 5, 0)), 3);
  EXPECT_TRUE(qt_at(a.mi, 1, 4)->oflags & OF_REMOVED) << "the double already in f1";
}

// ---------------------------------------------------------------------------------------------
// Spilling, eviction, constants, slots.

TEST(LinearScan, TwentySixLiveIntsAndThirtyTwoLiveDoublesSpill) {
  Allocation ints, doubles;
  allocate_and_check(ints, "method Kernels.k()V static\nB1: succ 2\n" + pad_defs(0, 26) + pad_uses(0, 26) +
                               "  OTHERS/1 - - -\n",
                     {});
  EXPECT_TRUE(any_operand_flag(ints, OPND_SPILLED));
  allocate_and_check(doubles, "method Kernels.k(I)V static args=1\nB1: succ 2\n  ILOCALCOPY i:r0 i:arg(0,0)\n" +
                                  pad_defs(1, 32, 'd') + pad_uses(1, 32, 'd') + "  OTHERS/1 - - -\n",
                     {3});
  EXPECT_TRUE(any_operand_flag(doubles, OPND_SPILLED));
  Allocation fits;
  allocate_and_check(fits, "method Kernels.k()V static\nB1: succ 2\n" + pad_defs(0, 25) + pad_uses(0, 25) +
                               "  OTHERS/1 - - -\n",
                     {});
  EXPECT_FALSE(any_operand_flag(fits, OPND_SPILLED)) << "25 general registers";
}

TEST(LinearScan, AHeavyVariableEvictsTheCheapestAndTheEvictedOneSpills) {
  // 25 values in every general register; h (v30) is used in a loop block (weight 224 per use) and
  // takes the register of the cheapest one, v24, used once in a rare block. v24 spills, and its
  // spilled-use spans take the register of the first value in the order (v1, as cheap as the rest).
  std::string text = "method Kernels.k(I)V static args=1\nB1: succ 2\n  ILOCALCOPY i:r40 i:arg(0,0)\n" +
                     pad_defs(0, 25, 'i', 40) +
                     "  ICONST i:r30 i:#3\nB2: succ 3 flags=0x3\n  IOP2 sub=3 i:r30 i:r30 i:r30\n"
                     "  IOP2 sub=3 i:r30 i:r30 i:r30\nB3: succ 4 rare\n  IOP2 sub=1 i:r0 i:r0 i:r24\n"
                     "B4: succ 5\n" + pad_uses(0, 24) + "  IPUTSTATIC - i:r30\n  OTHERS/1 - - -\n";
  Allocation a;
  allocate_and_check(a, text, {11});
  EXPECT_FALSE(any_operand_flag(a, OPND_SPILLED, 30));
  EXPECT_TRUE(any_operand_flag(a, OPND_SPILLED, 24));
  EXPECT_TRUE(any_operand_flag(a, OPND_SPILLED, 1));
  for (int v = 0; v < 24; v++) {
    if (v == 1) continue;
    EXPECT_FALSE(any_operand_flag(a, OPND_SPILLED, v)) << v;
  }
  if (HasFailure()) printf("%s", alloc_result_text(a.mi, &a.ctx).c_str());
}

// A variable defined by `def` lines lives across 25 busy registers and is used once in a rare
// block: it is the one spilled.
std::string constant_fixture(const std::string &def) {
  return "method Kernels.k(I)V static args=1\nB1: succ 2 3\n  ILOCALCOPY i:r0 i:arg(0,0)\n" + pad_defs(1, 25) +
         "  ICMP2 sub=4 i:r0 i:#0 ->B3\nB2: succ 4 rare\n" + def.substr(0, def.find('|')) +
         "  GOTO ->B4\nB3: succ 4 rare\n" + def.substr(def.find('|') + 1) + "B4: succ 5 rare\n" +
         "  IPUTSTATIC - i:r40\nB5: succ 6\n" + pad_uses(1, 25) + "  IPUTSTATIC - i:r0\n  OTHERS/1 - - -\n";
}

TEST(LinearScan, ASpilledSixteenBitConstantNeedsNoSlot) {
  Allocation five, five_six, wide;
  allocate_and_check(five, constant_fixture("  ICONST i:r40 i:#5\n|  ICONST i:r40 i:#5\n"), {1});
  EXPECT_EQ(uint32_t(five.ctx.spill_slot[40]), 0xffff0005u);
  EXPECT_TRUE(qt_at(five.mi, 2, 0)->oflags & OF_REMOVED) << "definitions of the constant go";
  QsResult neg = five.check({uint64_t(-1)});
  EXPECT_TRUE(neg.ok) << neg.error;

  allocate_and_check(five_six, constant_fixture("  ICONST i:r40 i:#5\n|  ICONST i:r40 i:#6\n"), {1});
  EXPECT_GE(five_six.ctx.spill_slot[40], 0);
  EXPECT_TRUE(any_operand_flag(five_six, OPND_SPILLED, 40));

  allocate_and_check(wide, constant_fixture("  ICONST i:r40 i:=40000\n|  ICONST i:r40 i:=40000\n"), {1});
  EXPECT_GE(wide.ctx.spill_slot[40], 0) << "beyond 16 bits";
}

TEST(LinearScan, NegatedImmediateConstant) {
  Allocation a;
  allocate_and_check(a, constant_fixture("  ICONST i:r40 i:#-7\n|  ISTORE i:r40 i:#-7\n"), {0});
  EXPECT_EQ(uint32_t(a.ctx.spill_slot[40]), 0xfffffff9u);
}

}  // namespace
