// The allocator on small fixtures: one behaviour per test, each with its expectation and a run of
// the checker.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "alloc_fixture.h"
#include "host/code_memory.h"
#include "host/options.h"
#include "op_codes.h"
#include "quadgen/renumber_by_type.h"
#include "support/alloc_dump.h"
#include "support/sim_programs.h"
#include "vmrecords.h"
#include "xfer_point.h"

namespace {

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
         "  ICMP2 sub=4 - i:r0 i:#0 ->B3\nB2: succ 4 rare\n" + def.substr(0, def.find('|')) +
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

// A lookup switch of a few pairs compares its key in place, but a constant key is loaded into r11
// first: no value live across such a switch may sit in r11 (with 24 values live, one would).
TEST(LinearScan, AConstantKeyOfACompareChainSwitchKeepsR11Free) {
  for (const char *key : {"i:#7", "i:r0"}) {
    std::string t = "method Kernels.k(I)I static args=1\nB1: succ 2 3 4\n  ILOCALCOPY i:r0 i:arg(0,0)\n" +
                    pad_defs(1, 24, 'i', 0) + "  SWITCH/0 sub=1 - " + key + " t=2\n";
    for (int b = 2; b <= 4; b++)
      t += "B" + std::to_string(b) + ": succ 5\n  IOP2 sub=1 i:r1 i:r1 i:#" + std::to_string(b) +
           (b < 4 ? "\n  GOTO ->B5\n" : "\n");
    t += "B5: succ 6\n" + pad_uses(1, 24) + "  IRETURN ret i:r1\n";
    Allocation a;
    a.run(t, 0, [](minfo *mi) {
      // default, pair count, then the pairs 10 and 2000 (offsets unused).
      static const uint8_t pairs[] = {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 10, 0, 0, 0, 0,
                                      0, 0, 0x07, 0xd0, 0, 0, 0, 0};
      qt_at(mi, 1, 25)->second = reinterpret_cast<uint64_t>(pairs);
    });
    ASSERT_EQ(a.guarded, 0);
    ASSERT_EQ(a.result, 0) << t;
    bool in_r11 = false;
    for (uint32_t b = 1; b <= 5; b++)
      for (uint32_t i = 0; i < a.mi->bbattr[b]->n_cattr; i++)
        for (const opnd &o : a.mi->bbattr[b]->cattr[i]->slot)
          if ((o.kind & 0xf) == 1 && o.reg >= 1 && o.reg <= 24 && !(o.flag0 & OPND_SPILLED) &&
              machReg(&o) == 11)
            in_r11 = true;
    EXPECT_EQ(in_r11, key[2] == 'r') << key << "\n" << alloc_result_text(a.mi, &a.ctx);
  }
}

TEST(LinearScan, NegatedImmediateConstant) {
  Allocation a;
  allocate_and_check(a, constant_fixture("  ICONST i:r40 i:#-7\n|  ISTORE i:r40 i:#-7\n"), {0});
  EXPECT_EQ(uint32_t(a.ctx.spill_slot[40]), 0xfffffff9u);
}

}  // namespace

namespace {

// A method whose 25 general registers hold argument r0 and 24 values computed from it, all live to
// the end (weight 14 or more each); `body` (blocks from B2, rare ones cheapest) runs in between and
// the method returns the sum. Variables of the body used only in rare blocks are the ones that
// spill.
std::string under_pressure(const std::string &body, int body_blocks) {
  const int last = 2 + body_blocks;
  std::string t = "method Kernels.k(I)I static args=1\nB1: succ 2\n  ILOCALCOPY i:r0 i:arg(0,0)\n" +
                  pad_defs(1, 24, 'i', 0) + body + "B" + std::to_string(last) + ": succ " +
                  std::to_string(last + 1) + "\n";
  for (int v = 2; v <= 24; v++) t += "  IOP2 sub=1 i:r1 i:r1 i:r" + std::to_string(v) + "\n";
  return t + "  IOP2 sub=1 i:r1 i:r1 i:r41\n  IOP2 sub=1 i:r1 i:r1 i:r0\n  IRETURN ret i:r1\n";
}

bool spilled(const opnd &o) { return (o.flag0 & OPND_SPILLED) != 0; }

TEST(RegNumber, ASpilledValueIsReloadedOncePerRegionUnlessACallIntervenes) {
  const std::string head = "B2: succ 3 4 rare\n  IOP2 sub=1 i:r40 i:r0 i:#7\n  ICMP2 sub=4 - i:r0 i:#0 ->B4\n"
                           "B3: succ 4 rare\n  IOP2 sub=1 i:r40 i:r40 i:#1\nB4: succ 5 rare\n"
                           "  IOP2 sub=3 i:r41 i:r40 i:#2\n";
  Allocation plain, call;
  allocate_and_check(plain, under_pressure(head + "  IOP2 sub=1 i:r41 i:r41 i:r40!\n", 3), {3});
  ASSERT_TRUE(any_operand_flag(plain, OPND_SPILLED, 40)) << "the fixture spills r40";
  EXPECT_TRUE(spilled(plain.slot(4, 0, 1))) << "first use in the region reloads";
  EXPECT_FALSE(spilled(plain.slot(4, 1, 2))) << "second use takes the register";
  EXPECT_EQ(machReg(&plain.slot(4, 1, 2)), machReg(&plain.slot(4, 0, 1)));
  EXPECT_TRUE(allocFlags(&plain.slot(4, 0, 1)) & OPND_RELOAD_REG_FIXED) << "a later use relies on it";

  allocate_and_check(call, under_pressure(head + "  VINVOKE/3 - [] callee=Callees.f()V\n"
                                                  "  IOP2 sub=1 i:r41 i:r41 i:r40!\n", 3), {3});
  EXPECT_TRUE(spilled(call.slot(4, 0, 1)));
  EXPECT_TRUE(spilled(call.slot(4, 2, 2))) << "the call destroyed the register";
}

TEST(RegNumber, TwoDefinitionsInABlockStoreOnceOutsideTryRegionsTwiceInside) {
  const std::string body = "  IOP2 sub=1 i:r40 i:r0 i:#1\n  IOP2 sub=1 i:r41 i:r40 i:#5\n"
                           "  IOP2 sub=1 i:r40 i:r0 i:#2\nB3: succ 4 rare\n  IOP2 sub=1 i:r41 i:r41 i:r40!\n";
  Allocation out, in;
  allocate_and_check(out, under_pressure("B2: succ 3 rare\n" + body, 2), {8});
  ASSERT_TRUE(spilled(out.slot(2, 2, 0)));
  EXPECT_FALSE(spilled(out.slot(2, 0, 0))) << "the first store is dead";
  EXPECT_FALSE(spilled(out.slot(2, 1, 1))) << "its use took the register";
  allocate_and_check(in, under_pressure("B2: succ 3 rare flags=0x20000\n" + body, 2), {8});
  EXPECT_TRUE(spilled(in.slot(2, 0, 0))) << "a handler may read the first value";
  EXPECT_TRUE(spilled(in.slot(2, 2, 0)));
}

TEST(RegNumber, RecordFormForLongValuesNeverForInts) {
  Allocation l, i;
  allocate_and_check(l, kLongCompareWithZero, {5, 5});
  EXPECT_TRUE(allocFlags(&l.slot(1, 2, 0)) & OPND_RECORD_FORM) << alloc_result_text(l.mi, &l.ctx);
  EXPECT_TRUE(allocFlags(&l.slot(1, 3, 1)) & OPND_RECORD_FORM);
  QsResult ne = l.check({5, 6});
  EXPECT_TRUE(ne.ok) << ne.error;
  allocate_and_check(i, R"(method Kernels.k(II)I static args=2
B1: succ 2 3
  ILOCALCOPY i:r0 i:arg(0,0)
  ILOCALCOPY i:r1 i:arg(1,1)
  IOP2 sub=2 i:r4 i:r0 i:r1
  ICMP1 sub=2 - i:r4 ->B3
B2: succ 4
  IRETURN ret i:r4
B3: succ 4
  IRETURN ret i:r0
)",
                     {5, 5});
  EXPECT_FALSE(allocFlags(&i.slot(1, 2, 0)) & OPND_RECORD_FORM) << "the record form tests 64 bits";
  EXPECT_FALSE(allocFlags(&i.slot(1, 3, 1)) & OPND_RECORD_FORM);
}

TEST(SpillSlots, DisjointSpilledValuesShareASlotAndALongSharerWidensIt) {
  // x (a long, B2) spills and meets no other spilled value of the body: it shares an int's slot,
  // which becomes 8 bytes.
  const std::string body = "B2: succ 3 rare\n  I2L l:r42 i:r0\n  LOP2 sub=3 l:r42 l:r42 l:r42\n"
                           "  L2I i:r41 l:r42!\nB3: succ 4 rare\n  IOP2 sub=1 i:r43 i:r0 i:#4\n"
                           "  IOP2 sub=3 i:r43 i:r43 i:r43\n  IOP2 sub=1 i:r41 i:r41 i:r43!\n";
  Allocation a;
  allocate_and_check(a, under_pressure(body, 2), {-3ull});
  ASSERT_TRUE(any_operand_flag(a, OPND_SPILLED, 42)) << alloc_result_text(a.mi, &a.ctx);
  int sharers = 0;
  for (int v = 0; v < a.mi->nlocals; v++)
    if (v != 42 && a.ctx.spill_slot[v] == a.ctx.spill_slot[42]) sharers++;
  EXPECT_GE(sharers, 1) << alloc_result_text(a.mi, &a.ctx);
  EXPECT_EQ(a.ctx.spill_slot[42] % 8, 0) << "an 8-byte slot";
}

TEST(SpillSlots, MoreThanFiveHundredSpillsPackGreedily) {
  // 30 groups of 45 values, each group live at once and summed: 20 spill per group, and the
  // groups' spilled values share slots across groups.
  std::string t = "method Kernels.k(I)I static args=1\nB1: succ 2\n  ILOCALCOPY i:r0 i:arg(0,0)\n"
                  "  ICONST i:r1 i:#0\n";
  int v = 2;
  for (int g = 0; g < 30; g++) {
    const int first = v;
    t += pad_defs(first, 45, 'i', 0);
    for (int k = first; k < first + 45; k++) t += "  IOP2 sub=1 i:r1 i:r1 i:r" + std::to_string(k) + "\n";
    v += 45;
  }
  Allocation a;
  allocate_and_check(a, t + "  IRETURN ret i:r1\n", {1});
  int spilled_vars = 0;
  std::set<int32_t> slots;
  for (int k = 2; k < v; k++) {
    if (!any_operand_flag(a, OPND_SPILLED, k)) continue;
    spilled_vars++;
    if (a.ctx.spill_slot[k] >= 0) slots.insert(a.ctx.spill_slot[k]);
  }
  EXPECT_GT(spilled_vars, 500);
  // The budget of 1000 tests is spent on the first groups; later values own their slots.
  EXPECT_LT(slots.size(), size_t(spilled_vars) - 20) << "slots are shared";
}

TEST(LinearScan, PinnedReadingAnExtendedSourceKeepsItsRegisterAgainstTheDestination) {
  // Expiry compares an end with the start of the new lifetime rounded down to its quadruple: the
  // sources of an update-form element load, live until p+1, are still active when its result
  // starts at p, so the result takes neither of their registers. (Reading the rule the other way,
  // (end & ~7) <= start, frees both at p and the result takes the first of them.)
  Allocation a;
  a.run(R"(method Kernels.k(Ljava/lang/Object;I)I static args=2
B1: succ 2
  ALOCALCOPY a:r1 a:arg(0,0)
  ILOCALCOPY i:r2 i:arg(1,1)
  AMOVE a:r3 a:r1!
  IOP2 sub=1 i:r4 i:r2! i:#1
  EALOADU/10 i:r5 a:r3! i:r4!
  IOP2 sub=1 i:r6 i:r5! i:#1
  IRETURN ret i:r6
)");
  ASSERT_EQ(a.result, 0);
  const cattr *load = qt_at(a.mi, 1, 4);
  EXPECT_EQ(useExtend(&load->slot[1]), 1);
  EXPECT_NE(machReg(&load->slot[0]), machReg(&load->slot[1])) << alloc_result_text(a.mi, &a.ctx);
  EXPECT_NE(machReg(&load->slot[0]), machReg(&load->slot[2]));
}

TEST(Mends, TheLockVariableLivesOnPastItsMonitorExit) {
  // o is the lock of a loop whose body B3 is the last block scanned (the loop exits to the return
  // block B2, scanned before it); after the exit ten new values are live at once and o is read
  // again: the exit is no last use, and no later block entry would extend o's lifetime again.
  Allocation a;
  allocate_and_check(a, R"(method Kernels.k(Ljava/lang/Object;I)I static args=2
B1: succ 3 2
  ALOCALCOPY a:r0 a:arg(0,0)
  ILOCALCOPY i:r1 i:arg(1,1)
  ICONST i:r2 i:#0
  ICMP2 sub=2 - i:r1 i:#99 ->B2
B2: succ 4
  IRETURN ret i:r2
B3: succ 2 3
  SYNCENTER/1 i:r9 a:r0
  IOP2 sub=1 i:r2 i:r2 i:#1
  SYNCEXIT/1 - a:r0
)" + pad_defs(10, 10, 'i', 1) + pad_uses(10, 10) + R"(  IOP2 sub=1 i:r2 i:r2 i:r10
  APUTSTATIC - a:r0
  ICMP2 sub=4 - i:r2 i:#40 ->B3
dfs B0 B1 B2 B3 B4
)",
                     {0x7700, 2});
  ASSERT_EQ(a.mi->dfs[a.mi->n_dfs - 2], 3u) << "the loop is scanned last";
}

TEST(Mends, TheLockVariableOfASubroutineLivesOnPastItsMonitorExit) {
  // The subroutine B3 is scanned after the main blocks; its monitor exit is no last use of o,
  // which the main block B2 reads after the return. Ten values live across a call in the
  // subroutine take callee-saved registers after the exit, where o lives too.
  std::string sub;
  for (int v = 10; v < 20; v++) sub += "  IOP2 sub=1 i:r" + std::to_string(v) + " i:r1 i:#" + std::to_string(v) + "\n";
  sub += "  VINVOKE/3 - [] callee=Callees.f()V\n";
  for (int v = 10; v < 20; v++) sub += "  IOP2 sub=1 i:r2 i:r2 i:r" + std::to_string(v) + "\n";
  Allocation a;
  allocate_and_check(a, R"(method Kernels.k(Ljava/lang/Object;I)I static args=2
B1: succ 2
  ALOCALCOPY a:r0 a:arg(0,0)
  ILOCALCOPY i:r1 i:arg(1,1)
  JSR ->B3
B2: succ 4
  APUTSTATIC - a:r0
  IRETURN ret i:r2
B3: succ 4
  SYNCENTER/1 i:r9 a:r0
  IOP2 sub=1 i:r2 i:r1 i:#1
  SYNCEXIT/1 - a:r0
)" + sub + R"(  OTHERS/2 sub=7
jsr-entry B3
)",
                     {0x7710, 3});
  ASSERT_EQ(a.mi->n_jsr, 1u);
  ASSERT_EQ(a.mi->jsr[0].n_block, 1u);
}

TEST(Mends, StampsRestartBeforeTheyWrap) {
  linear_scan_test_hooks.first_stamp = 0xfff0;
  SimProgramOptions o;
  o.vars = 150;
  o.fp_percent = 20;
  o.statements = 220;
  for (uint64_t seed = 0; seed < 12 && !HasFailure(); seed++) {
    SimProgram p = sp_generate(77000 + seed, o);
    Allocation a;
    allocate_and_check(a, p.text, p.args);
  }
  linear_scan_test_hooks.first_stamp = 0;
}

// A spilled source that a quadruple reads again after its point (the divisor of a floating-point
// remainder, read once the dividend is in f1) may be served from the register holding it only if
// nothing writes that register at the quadruple's point. Seed 6462 of the floating-point corpus
// once served such a divisor from f1, which the remainder's call sequence loads with the dividend.
TEST(RegNumber, AnExtendedSpilledSourceIsNotServedFromARegisterWrittenAtItsPoint) {
  SimProgramOptions o;
  o.vars = 120;
  o.fp_percent = 100;
  o.statements = 200;
  o.max_depth = 3;
  o.call_percent = 3;
  o.rt_call_percent = 8;
  SimProgram p = sp_generate(6462, o);
  Allocation a;
  allocate_and_check(a, p.text, p.args);
  int remainders = 0;
  for (uint32_t b = 1; b + 1 < a.mi->n_bb; b++) {
    bbattr *bb = a.mi->bbattr[b];
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      const cattr *c = bb->cattr[i];
      const unsigned op = cattr_opcode(c);
      if ((op != OPC_FOP2 && op != OPC_DOP2) || (c->subop_h0 != OPB_REM && c->subop_h0 != OPB_POW) ||
          (c->oflags & OF_REMOVED) || !op_is_reg(&c->slot[2]))
        continue;
      remainders++;
      EXPECT_NE(machReg(&c->slot[2]), 1) << "B" << b << " quadruple " << i;
    }
  }
  EXPECT_GT(remainders, 0);
}

// The transfer block's live local gets its map entry and a slot of its own; a method without a
// transfer block gets no map.
TEST(LinearScan, ATransferBlockGetsTheLocalMapOfItsLiveLocals) {
  for (bool transfer : {true, false}) {
    jit_quadruple_initialize();
    minfo *mi = qt_build(std::string(R"(method Kernels.k(I)I static args=1
B1: succ 2
  ILOCALCOPY i:r0 i:arg(0,0)
B2: succ 3)") + (transfer ? " flags2=0x1000" : "") + R"(
  IOP2 sub=1 i:r0 i:r0 i:#1
  IRETURN ret i:r0
)");
    mi->mb->nlocals = 1;
    mi->rejit = jit_wmem_alloc(1, mi->wmem, 16);
    memset(mi->rejit, 0, 16);
    dfinfo *df = ref_new_dfinfo(mi, 0x10000);
    ASSERT_EQ(dataflow_Q_livevar(mi, df), 0u);
    EmitContextT ctx{};
    int result = -1;
    ASSERT_EQ(bg_guarded([&] { result = linearScan(mi, &ctx); }), 0);
    ASSERT_EQ(result, 0) << transfer;
    XferPointInfo *x;
    memcpy(&x, static_cast<char *>(mi->rejit) + 8, sizeof x);
    ASSERT_NE(x, nullptr);
    if (!transfer) {
      EXPECT_EQ(x->map, nullptr);
    } else {
      ASSERT_NE(x->map, nullptr);
      ASSERT_EQ(x->map->count, 1);
      EXPECT_EQ(x->map->entries[0].var, 0);
      EXPECT_EQ(x->map->entries[0].slot, 0);
      EXPECT_EQ(x->map->entries[0].is64, 0u);
      EXPECT_EQ(x->map->resume, 0u);
      // The slot of its own lies inside the frame.
      EXPECT_GE(ctx.spill_slot[0], 0);
      EXPECT_LT(uint32_t(ctx.spill_slot[0]) + 4, ctx.frame_size);
    }
    qt_free(mi);
  }
}

// ---------------------------------------------------------------------------------------------
// The local map of the transfer block, on hand-made variables, chains and live sets.

struct LocalMap {
  minfo *mi = nullptr;
  std::vector<ScanVar> vars;
  rnn_alias *naming = nullptr;
  XferPointInfo info{};
  std::vector<uint64_t> live;  // most significant bit first

  LocalMap(int nvars, int nslots) {
    jit_quadruple_initialize();
    mi = qt_build("method Kernels.k(I)I static args=1\nB1: succ 2\n  IRETURN ret i:#0\n");
    mi->nlocals = uint16_t(nvars);
    mi->mb->nlocals = uint16_t(nslots);
    naming = static_cast<rnn_alias *>(jit_wmem_alloc(1, mi->wmem, sizeof(rnn_alias) * nvars));
    memset(naming, 0, sizeof(rnn_alias) * nvars);
    for (int v = 0; v < nvars; v++) naming[v].type = OPND_T_INT;
    mi->rnn_map = naming;
    vars.resize(size_t(nvars) + 2);
    for (ScanVar &v : vars) v.reg = REG_NONE;
    live.assign(size_t(nvars + 63) / 64, 0);
  }
  ~LocalMap() { qt_free(mi); }
  LocalMap(const LocalMap &) = delete;
  LocalMap &operator=(const LocalMap &) = delete;
  void set_live(int v) { live[size_t(v) / 64] |= 0x8000000000000000ull >> (v % 64); }
  void var(int v, uint8_t type, uint8_t reg, int next = 0) {
    naming[v].type = type;
    naming[v].next = uint32_t(next);
    vars[size_t(v)].reg = reg;
    if (reg == REG_NONE) vars[size_t(v)].flags |= SV_SPILLED;
  }
  XferLocalEntry *run() {
    uint64_t set = mi->nlocals <= 64 ? live[0] : reinterpret_cast<uint64_t>(live.data());
    return static_cast<XferLocalEntry *>(mapLocalsForMMI(mi, vars.data(), &info, set));
  }
  std::string entries() const {
    std::string s;
    for (int32_t k = 0; info.map && k < info.map->count; k++) {
      const XferLocalEntry &e = info.map->entries[k];
      s += "{" + std::to_string(e.var) + " " + std::to_string(e.slot) + (e.is64 ? " 64}" : "}");
    }
    return s;
  }
};

TEST(TransferMap, LiveVariablesOfEachSlotsChainWithTheirWidthsAndRegisters) {
  LocalMap m(6, 4);
  m.var(0, OPND_T_INT, 5);
  m.var(1, OPND_T_INT, 6);             // slot 1: not live
  m.var(2, OPND_T_INT, 7, 4);          // slot 2: an int and, split from it, a reference
  m.var(4, OPND_T_REF, 9);
  m.var(3, OPND_T_DOUBLE, REG_NONE);   // slot 3: a spilled double
  m.var(5, OPND_T_LONG, 11);           // live, but the local of no slot
  for (int v : {0, 2, 3, 4, 5}) m.set_live(v);
  XferLocalEntry *first = m.run();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(m.info.map, nullptr);
  EXPECT_EQ(first, m.info.map->entries);
  EXPECT_EQ(m.entries(), "{0 0}{2 2}{4 2 64}{3 3 64}");
  EXPECT_EQ(m.info.map->resume, 0u);
  EXPECT_EQ(m.info.map->pc, 0u);
  for (int v = 0; v < 6; v++)
    EXPECT_EQ((m.vars[size_t(v)].flags & SV_XFER_LIVE) != 0, v != 1 && v != 5) << v;
  // The machine registers of the listed variables, 0xff for the spilled one.
  EXPECT_EQ(m.naming[0].spare, 5);
  EXPECT_EQ(m.naming[2].spare, 7);
  EXPECT_EQ(m.naming[4].spare, 9);
  EXPECT_EQ(m.naming[3].spare, REG_NONE);
  EXPECT_EQ(m.naming[1].spare, 0);
  EXPECT_EQ(m.naming[5].spare, 0);
  EXPECT_EQ(xfer_local_map_bytes(m.info.map->count), 40u + 12 * 4);
}

TEST(TransferMap, LocalVariableMapAndAliasedSlots) {
  // Slot 0 is carried by variable 6, slot 1 by none, slot 2 by variable 7.
  uint32_t lvar[3] = {6, 0xffffffffu, 7};
  LocalMap m(8, 3);
  m.mi->lvar_map = lvar;
  m.mi->lvar_map_count = 3;
  m.var(6, OPND_T_LONG, 20);
  m.var(7, OPND_T_FLOAT, 3);
  m.var(1, OPND_T_INT, 4);
  for (int v : {1, 6, 7}) m.set_live(v);
  ASSERT_NE(m.run(), nullptr);
  EXPECT_EQ(m.entries(), "{6 0 64}{7 2}");
  // Slot 0 also owns the variables of slot 2: they are listed for both (the later copy wins).
  LocalMap a(8, 3);
  a.mi->lvar_map = lvar;
  a.mi->lvar_map_count = 3;
  uint16_t alias[3] = {2, 1, 2};
  a.mi->lvar_alias = alias;
  a.var(6, OPND_T_LONG, 20);
  a.var(7, OPND_T_FLOAT, 3);
  for (int v : {6, 7}) a.set_live(v);
  ASSERT_NE(a.run(), nullptr);
  EXPECT_EQ(a.entries(), "{6 0 64}{7 0}{7 2}");
}

TEST(TransferMap, BeyondSixtyFourVariablesTheLiveSetHasMoreWords) {
  LocalMap m(70, 70);
  m.var(3, OPND_T_INT, 14);
  m.var(63, OPND_T_REF, 15);
  m.var(64, OPND_T_INT, 16);
  m.var(66, OPND_T_DOUBLE, 20);
  for (int v : {3, 63, 64, 66}) m.set_live(v);
  ASSERT_NE(m.run(), nullptr);
  EXPECT_EQ(m.entries(), "{3 3}{63 63 64}{64 64}{66 66 64}");
  // Nothing live: a map without entries.
  LocalMap none(70, 70);
  ASSERT_NE(none.run(), nullptr);
  ASSERT_NE(none.info.map, nullptr);
  EXPECT_EQ(none.info.map->count, 0);
}

}  // namespace
