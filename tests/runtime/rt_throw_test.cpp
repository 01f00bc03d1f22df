// The throw routine (3) with the real exception dispatch: hand-assembled compiled methods
// (support/trap_world.h) throw an object through the routine, caught in the same frame, two frames
// up (the callee-saved registers of the catching frame come back through the raise sequence's
// restore mask) or not at all.
#include <gtest/gtest.h>

#include "codegen/codegen_start.h"
#include "runtime/rt_lib_block.h"
#include "trap_world.h"
#include "vm_boot.h"

namespace {
using namespace words;
using traps::Asm;

// Treats the table as an array of 64-bit code addresses, so routine r's entry point is simply its
// r-th element.
uint64_t routine(int r) { return reinterpret_cast<const uint64_t *>(_rt_lib_table)[r]; }
constexpr int kAthrow = 3;

// What a handler saw.
struct Seen {
  uint64_t reached;
  uint64_t r3;
  uint64_t gpr[32];
  uint64_t fpr[32];
};

// bl routine 3 with r3 = obj.
void athrow(Asm &a, void *obj) {
  // The order matters: the bl's displacement is counted from the bl itself, so a.here() may be
  // read only after load64 has emitted its instructions. The routine must also lie within a bl's
  // reach of the method, 32 MB either way.
  a.load64(3, reinterpret_cast<uint64_t>(obj));
  a.op(bl(static_cast<int32_t>(routine(kAthrow) - a.here())));
}

// The handler's record: reached, r3, r18-r31, f14-f31 into *seen (r11 and r12 as scratch).
void record(Asm &a, Seen *seen) {
  // r11 and r12 are the only registers written here, and neither is recorded, so r18-r31 and
  // f14-f31 are stored just as the handler received them. Register r goes to gpr + 8 * r: r18
  // lands at 16 + 144 = 160, and the entries below r18 and f14 stay zero.
  a.load64(11, reinterpret_cast<uint64_t>(seen));
  a.op(li(12, 1));
  a.op(std_(12, offsetof(Seen, reached), 11));
  a.op(std_(3, offsetof(Seen, r3), 11));
  for (int r = 18; r < 32; r++) a.op(std_(r, static_cast<int32_t>(offsetof(Seen, gpr) + 8 * r), 11));
  for (int f = 14; f < 32; f++) a.op(stfd(f, static_cast<int32_t>(offsetof(Seen, fpr) + 8 * f), 11));
}

// Every register gets its own value, so one restored from the wrong slot shows up: r18 is
// 0x1800000000001221 and f14 is 0x4010000000e00000, an ordinary double near 4.
uint64_t gpr_sentinel(int r) { return 0x1800000000000000ull | uint64_t(r) << 8 | 0x21; }
uint64_t fpr_sentinel(int f) { return 0x4010000000000000ull | uint64_t(f) << 20; }
// Floating-point registers have no load-immediate, so the emitted code reads them from here. It
// has to be static storage because its address is built into the methods and used when they run.
uint64_t fp_values[32];

// Loads sentinels (or junk) into r18-r31 and f14-f31; r11 as scratch.
void load_registers(Asm &a, bool junk) {
  for (int r = 18; r < 32; r++) a.load64(r, junk ? ~gpr_sentinel(r) : gpr_sentinel(r));
  // This fills the array while the method is being assembled; the lfd instructions below read it
  // only when the method runs.
  for (int f = 14; f < 32; f++) fp_values[f] = fpr_sentinel(f);
  a.load64(11, reinterpret_cast<uint64_t>(fp_values));
  for (int f = 14; f < 32; f++) a.op(junk ? lfd(f, 8 * 14, 11) : lfd(f, 8 * f, 11));
}

class Throw : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(traps::boot()); }
};

// The normal path returns without calling record, so reached is 1 only if the handler was entered.
// The protected range holds just the object load and the bl; end is the address the bl leaves in
// LR.
TEST_F(Throw, AthrowIsCaughtInTheSameFrameWithTheObjectInR3) {
  vmtest::on_vm([](ExecEnv *ee) {
    void *obj = vm_alloc_object(ee, vm_find_class(ee, "java/lang/IllegalStateException", true));
    ASSERT_NE(obj, nullptr);
    auto *seen = new Seen{};
    MethodBlock *mb = traps::fresh_method(ee);
    ASSERT_TRUE(traps::install(ee, mb, [&](Asm &a, MethodBlock *) {
      a.prologue();
      const uint64_t start = a.here();
      athrow(a, obj);
      const uint64_t end = a.here();
      a.op(li(3, 0));
      a.epilogue();
      const uint64_t handler = a.here();
      record(a, seen);
      a.op(li(3, 0));
      a.epilogue();
      a.try_region(0, start, end);
      a.handlers.push_back({0, handler});
    }));
    ASSERT_TRUE(traps::call(ee, mb)) << vmtest::take_exception(ee);
    EXPECT_EQ(seen->reached, 1u);
    EXPECT_EQ(seen->r3, reinterpret_cast<uint64_t>(obj));
    EXPECT_EQ(ee->pending_exception, 0);
    EXPECT_EQ(ee->jlf_head, nullptr);
  });
}

TEST_F(Throw, AthrowTwoFramesDownRestoresTheCatchingFramesRegistersThroughTheMask) {
  vmtest::on_vm([](ExecEnv *ee) {
    void *obj = vm_alloc_object(ee, vm_find_class(ee, "java/lang/IllegalStateException", true));
    auto *seen = new Seen{};
    MethodBlock *inner = traps::fresh_method(ee), *outer = traps::fresh_method(ee);
    // inner saves r18-r31 and f20-f31 (f14-f19 untouched groups keep their values), clobbers
    // them and throws.
    ASSERT_TRUE(traps::install(ee, inner, [&](Asm &a, MethodBlock *) {
      a.prologue();
      // Bit r of a mask stands for register r: 0xfffc0000 is r18-r31 and 0xfff00000 is f20-f31.
      a.save(0xfffc0000u, 0xfff00000u);
      for (int r = 18; r < 32; r++) a.load64(r, ~gpr_sentinel(r));
      a.load64(11, reinterpret_cast<uint64_t>(fp_values));
      // Puts f14's sentinel into f20-f31, wrong for each of them. The slot is filled when outer is
      // assembled below, which is still before either method runs.
      for (int f = 20; f < 32; f++) a.op(lfd(f, 8 * 14, 11));
      athrow(a, obj);
      a.restore();
      a.epilogue();
    }));
    ASSERT_TRUE(traps::install(ee, outer, [&](Asm &a, MethodBlock *) {
      a.prologue();
      // outer overwrites registers that belong to its own caller, so it saves r18-r31 and f14-f31
      // and must restore them on both ways out, the normal return and the handler.
      a.save(0xfffc0000u, 0xffffc000u);
      load_registers(a, false);
      const uint64_t start = a.here();
      a.call(inner);
      const uint64_t end = a.here();
      a.restore();
      a.op(li(3, 0));
      a.epilogue();
      const uint64_t handler = a.here();
      record(a, seen);
      a.restore();
      a.op(li(3, 0));
      a.epilogue();
      a.try_region(0, start, end);
      a.handlers.push_back({0, handler});
    }));
    ASSERT_TRUE(traps::call(ee, outer)) << vmtest::take_exception(ee);
    ASSERT_EQ(seen->reached, 1u);
    EXPECT_EQ(seen->r3, reinterpret_cast<uint64_t>(obj));
    // inner left complemented values in r18-r31, so a match here means they were reloaded from
    // inner's save area during the unwinding.
    for (int r = 18; r < 32; r++) EXPECT_EQ(seen->gpr[r], gpr_sentinel(r)) << "r" << r;
    for (int f = 14; f < 32; f++) EXPECT_EQ(seen->fpr[f], fpr_sentinel(f)) << "f" << f;
    EXPECT_EQ(ee->jlf_head, nullptr);
  });
}

TEST_F(Throw, UncaughtAthrowLeavesCompiledCodeWithTheObjectPending) {
  vmtest::on_vm([](ExecEnv *ee) {
    void *obj = vm_alloc_object(ee, vm_find_class(ee, "java/lang/IllegalStateException", true));
    MethodBlock *mb = traps::fresh_method(ee);
    ASSERT_TRUE(traps::install(ee, mb, [&](Asm &a, MethodBlock *) {
      a.prologue();
      athrow(a, obj);
      a.epilogue();
    }));
    // The method has no try region, so the exception leaves through its caller. The frame is noted
    // beforehand to check that the unwinding puts current_frame back to it.
    JavaFrame *frame = ee->current_frame;
    EXPECT_FALSE(traps::call(ee, mb));
    EXPECT_EQ(ee->current_frame, frame);
    EXPECT_EQ(ee->jlf_head, nullptr);
    ASSERT_TRUE(vm_exception_pending(ee));
    EXPECT_EQ(vm_take_exception(ee), obj);
  });
}

}  // namespace
