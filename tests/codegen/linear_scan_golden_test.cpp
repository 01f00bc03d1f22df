// Masks, save-slot counts and frame layouts of allocated methods against golden files
// (tests/codegen/golden/alloc_*.txt), each method also run by the checker.
#include "alloc_fixture.h"

namespace {

void golden(const char *name, const std::string &text, const std::vector<uint64_t> &args, uint16_t stack_alloc = 0) {
  Allocation a;
  a.run(text, stack_alloc);
  ASSERT_EQ(a.result, 0) << name;
  QsResult r = a.check(args);
  ASSERT_TRUE(r.ok) << name << ": " << r.error << "\n" << alloc_result_text(a.mi, &a.ctx);
  EXPECT_EQ(a.ctx.frame_size % 16, 0u) << name;
  EXPECT_GOLDEN(std::string("alloc_") + name, alloc_frame_text(a.mi, &a.ctx));
}

// n ints computed from the first argument, live across a Java call, then summed and returned.
std::string across_call(int n) {
  std::string t = "method Kernels.k(I)I static args=1\nB1: succ 2\n  ILOCALCOPY i:r0 i:arg(0,0)\n" +
                  pad_defs(1, n, 'i', 0) + "  VINVOKE/3 - [] callee=Callees.f()V\n";
  for (int v = 2; v <= n; v++)
    t += "  IOP2 sub=1 i:r1 i:r1 i:r" + std::to_string(v) + "\n";
  return t + "  IRETURN ret i:r1\n";
}

TEST(AllocGolden, NoRegisters) {
  golden("no_registers", "method Kernels.k()V static\nB1: succ 2\n  OTHERS/1 - - -\n", {});
}

TEST(AllocGolden, VolatileRegistersOnly) {
  golden("volatile_only", R"(method Kernels.k(II)I static args=2
B1: succ 2
  ILOCALCOPY i:r0 i:arg(0,0)
  ILOCALCOPY i:r1 i:arg(1,1)
  IOP2 sub=3 i:r2 i:r0 i:r1
  IOP2 sub=1 i:r2 i:r2 i:r0
  IRETURN ret i:r2
)",
         {3, 4});
}

TEST(AllocGolden, FourteenCalleeSavedRegisters) { golden("callee_saved_14", across_call(14), {9}); }

TEST(AllocGolden, ThreeSavedFloatingPointRegistersAndTheHole) {
  // Three doubles live across a call (f31, f30, f29); under general pressure an int, a long and
  // another int spill: the long's 8-byte alignment leaves a hole the second int takes.
  std::string t = "method Kernels.k(I)D static args=1\nB1: succ 2\n  ILOCALCOPY i:r0 i:arg(0,0)\n"
                  "  I2D d:r40 i:r0\n  DOP2 sub=3 d:r41 d:r40 d:r40\n  DOP2 sub=1 d:r42 d:r41 d:r40\n" +
                  pad_defs(1, 25, 'i', 0) + "  IOP2 sub=2 i:r51 i:r0 i:#1\n  I2L l:r50 i:r0\n" +
                  "  IOP2 sub=2 i:r52 i:r0 i:#2\n  VINVOKE/3 - [] callee=Callees.f()V\n";
  for (int v = 2; v <= 25; v++) t += "  IOP2 sub=1 i:r1 i:r1 i:r" + std::to_string(v) + "\n";
  t += "  IOP2 sub=1 i:r1 i:r1 i:r51\n  IOP2 sub=1 i:r1 i:r1 i:r52\n  L2I i:r53 l:r50\n"
       "  IOP2 sub=1 i:r1 i:r1 i:r53\n  I2D d:r43 i:r1\n  DOP2 sub=1 d:r43 d:r43 d:r40\n"
       "  DOP2 sub=1 d:r43 d:r43 d:r41\n  DOP2 sub=1 d:r43 d:r43 d:r42\n  DRETURN ret d:r43\n";
  golden("fpr_3_hole", t, {5});
}

TEST(AllocGolden, FloatingPointSaveSlotsRunFromTheLowestSavedRegister) {
  // f21-f30 are kept from fitting: the two doubles live across the call get f31 and f20, so the
  // save area has twelve FPR slots (f20 to f31) and the saved GPR's slot follows them.
  linear_scan_test_hooks.after_scan = [](LsState *st) {
    for (int r = 21; r <= 30; r++) ls_reserve(st, 1, r, 0, st->endPoint);
  };
  golden("fpr_f20_f31", R"(method Kernels.k(I)D static args=1
B1: succ 2
  ILOCALCOPY i:r0 i:arg(0,0)
  I2D d:r1 i:r0
  DOP2 sub=3 d:r2 d:r1 d:r1
  VINVOKE/3 - [] callee=Callees.f()V
  DOP2 sub=1 d:r2 d:r2 d:r1
  I2D d:r3 i:r0
  DOP2 sub=1 d:r2 d:r2 d:r3
  DRETURN ret d:r2
)",
         {7});
  linear_scan_test_hooks.after_scan = nullptr;
}

TEST(AllocGolden, StackAllocationAreas) {
  const std::string t = across_call(3);
  golden("stackalloc_16", t, {2}, 16);
  golden("stackalloc_24", t, {2}, 24);
}

TEST(AllocGolden, MultiDimensionalAllocationWidensTheOutgoingArea) {
  golden("multianewarray_4", R"(method Kernels.k(I)Ljava/lang/Object; static args=1
B1: succ 2
  ILOCALCOPY i:r0 i:arg(0,0)
  IOP2 sub=1 i:r1 i:r0 i:#1
  IOP2 sub=1 i:r2 i:r0 i:#2
  IOP2 sub=1 i:r3 i:r0 i:#3
  MULTIANEWARRAY sub=0,4 a:r4 [i:r0 i:r1 i:r2 i:r3]
  ARETURN ret a:r4
)",
         {2});
}

TEST(AllocGolden, ParametersBeyondTheEighthStayInTheCallersFrame) {
  std::string t = "method Kernels.k(IIIIIIIIII)I static args=10\nB1: succ 2\n";
  for (int i = 0; i < 10; i++)
    t += "  ILOCALCOPY i:r" + std::to_string(i) + " i:arg(" + std::to_string(i) + "," + std::to_string(i) + ")\n";
  t += "  VINVOKE/3 - [] callee=Callees.f()V\n";
  for (int i = 1; i < 10; i++) t += "  IOP2 sub=1 i:r0 i:r0 i:r" + std::to_string(i) + "\n";
  golden("params_10", t + "  IRETURN ret i:r0\n", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
}

}  // namespace
