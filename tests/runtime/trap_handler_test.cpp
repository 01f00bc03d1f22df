// Real traps under qemu: hand-assembled compiled methods (support/trap_world.h) in code memory,
// registered with their catch-frame tables, called from the interpreter through the invokers.
// Each check trap becomes its Java exception (class, message), caught in the same frame with
// every register of the trapping code intact, in a compiled caller with the callee-saved
// registers of the unwound frames restored by the save-slot rule, or left pending for the
// interpreter; MIN / -1 is finished in place; the traps that are no checks end the process.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdarg>
#include <cstdio>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "compiled_world.h"
#include "host/link_vector.h"
#include "host/startup.h"
#include "host/vamo.h"
#include "raise_context.h"
#include "runtime/exception_dispatch.h"
#include "runtime/invokers.h"
#include "runtime/trap_handler.h"
#include "tests/support/save_area_cases.h"
#include "trap_world.h"
#include "vm/heap.h"
#include "vm/thread.h"
#include "vm/invoke.h"
#include "vm/vm.h"
#include "vm_boot.h"

namespace {
using namespace words;
using traps::Asm;
using traps::kFrame;

// What a fixture's handler (or its fall-through) saw.
struct Probe {
  uint64_t reached;   // 1: the handler ran; 2: the code after the trap ran
  uint64_t r3;
  uint64_t r1, r15, entry_r15;
  uint64_t gpr[32];
  uint64_t fpr[32];
  uint64_t ctr, xer, cr;
  uint64_t wrong;     // a handler that must not run
};
#define P(field) static_cast<int32_t>(offsetof(Probe, field))

uint64_t gpr_sentinel(int r) { return 0x5e00000000000000ull | (uint64_t(r) << 40) | 0x01010101u * uint64_t(r); }
uint64_t fpr_sentinel(int f) { return 0x4090000000000000ull | (uint64_t(f) << 32) | 0x89abcdu * uint64_t(f); }
uint64_t gpr_junk(int r, int who) { return 0x7a00000000000000ull | (uint64_t(who) << 48) | uint64_t(r); }
uint64_t fpr_junk(int f, int who) { return 0xc010000000000000ull | (uint64_t(who) << 32) | uint64_t(f); }

// Floating-point values come from memory: one array per purpose, never freed.
const uint64_t *fp_table(uint64_t (*value)(int, int), int who) {
  auto *t = new uint64_t[32];
  for (int f = 0; f < 32; f++) t[f] = value(f, who);
  return t;
}

std::string describe(void *object) {
  if (!object) return "(none)";
  std::string r = vm_class_of(object)->name;
  void *msg = *reinterpret_cast<void **>(static_cast<uint8_t *>(object) + THROWABLE_DETAIL_MESSAGE);
  if (msg) r += ": " + vmtest::java_string(msg);
  return r;
}

class Traps : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(traps::boot()); }
};

// The handler part of a catching fixture: r3, r1 and r15 into the probe, reached := 1.
void record_handler(Asm &a, Probe *p) {
  a.load64(11, reinterpret_cast<uint64_t>(p));
  a.op(std_(3, P(r3), 11));
  a.op(std_(1, P(r1), 11));
  a.op(std_(15, P(r15), 11));
  a.op(li(0, 1));
  a.op(std_(0, P(reached), 11));
}

// The prologue, then the entry r15 into the probe.
void enter(Asm &a, Probe *p) {
  a.prologue();
  a.load64(11, reinterpret_cast<uint64_t>(p));
  a.op(std_(15, P(entry_r15), 11));
}

// After the guarded code: reached := 2 and a branch over the handler, which follows and records
// what it receives. Returns the handler's address and the branch to aim past it.
std::pair<uint64_t, size_t> fall_through_and_handler(Asm &a, Probe *p) {
  a.load64(11, reinterpret_cast<uint64_t>(p));
  a.op(li(0, 2));
  a.op(std_(0, P(reached), 11));
  const size_t over = a.forward(b(0));
  const uint64_t handler = a.here();
  record_handler(a, p);
  return {handler, over};
}

// A method whose body (setup and check) lies in one try region with a catch-all handler that
// records what it receives; after the body the code marks reached := 2.
void catching(Asm &a, Probe *p, const std::function<void(Asm &)> &body, uint16_t needs_object = 1) {
  enter(a, p);
  const uint64_t start = a.here();
  body(a);
  const uint64_t end = a.here();
  const auto [handler, over] = fall_through_and_handler(a, p);
  a.aim(over, a.here());
  a.op(li(3, 0));
  a.epilogue();
  a.try_region(0, start, end);
  a.handlers.push_back({0, handler, nullptr, 0, needs_object, 0});
}

// ---- Every check becomes its exception ---------------------------------------------------------

void *held_exception;  // the pending object of the code-9 row
uint64_t glue_range[2];  // the fake allocation glue of the glue rows

struct CheckRow {
  const char *what;
  std::function<void(Asm &, MethodBlock *)> body;
  std::function<std::string(MethodBlock *)> expected;
};

std::string named(const char *cls) { return cls; }

// An unconditional trap with the code in r0 and the method block in r12.
std::function<void(Asm &, MethodBlock *)> method_error(int code) {
  return [code](Asm &a, MethodBlock *self) {
    a.load64(12, reinterpret_cast<uint64_t>(self));
    a.op(li(0, code));
    a.op(td(31, 0, 0));
  };
}

const std::vector<CheckRow> &check_rows() {
  static const std::vector<CheckRow> rows = {
      {"null", [](Asm &a, MethodBlock *) { a.op(li(5, 0)); a.op(tdi(4, 5, 0)); },
       [](MethodBlock *) { return named("java/lang/NullPointerException"); }},
      {"null biased by 16", [](Asm &a, MethodBlock *) { a.op(li(5, 16)); a.op(tdi(4, 5, 16)); },
       [](MethodBlock *) { return named("java/lang/NullPointerException"); }},
      {"bound immediate 7", [](Asm &a, MethodBlock *) { a.op(li(5, 3)); a.op(twi(6, 5, 7)); },
       [](MethodBlock *) { return named("java/lang/ArrayIndexOutOfBoundsException: 7"); }},
      {"bound register -1",
       [](Asm &a, MethodBlock *) { a.op(li(5, 3)); a.op(li(6, -1)); a.op(tw(6, 5, 6)); },
       [](MethodBlock *) { return named("java/lang/ArrayIndexOutOfBoundsException: -1"); }},
      {"bound through r0 32768",
       [](Asm &a, MethodBlock *) {
         a.op(li(5, 3));
         a.op(lis(0, 0));
         a.op(ori(0, 0, 32768));
         a.op(tw(6, 5, 0));
       },
       [](MethodBlock *) { return named("java/lang/ArrayIndexOutOfBoundsException: 32768"); }},
      {"zero divisor", [](Asm &a, MethodBlock *) { a.op(li(5, 0)); a.op(twi(2, 5, 1)); },
       [](MethodBlock *) { return named("java/lang/ArithmeticException: / by zero"); }},
      {"zero divisor 64", [](Asm &a, MethodBlock *) { a.op(li(5, 0)); a.op(tdi(2, 5, 1)); },
       [](MethodBlock *) { return named("java/lang/ArithmeticException: / by zero"); }},
      {"unsatisfied link",
       method_error(1),
       [](MethodBlock *self) {
         return "java/lang/UnsatisfiedLinkError: 'int Traps." + std::string(self->name) + "(int, int)'";
       }},
      {"abstract method",
       method_error(2),
       [](MethodBlock *self) { return "java/lang/AbstractMethodError: " + std::string(self->name); }},
      {"illegal access",
       method_error(18),
       [](MethodBlock *self) {
         return "java/lang/IllegalAccessError: access non-public method Traps." + std::string(self->name + 1) +
                " through an interface";
       }},
      {"allocation failed", [](Asm &a, MethodBlock *) { a.op(li(5, 1)); a.op(li(0, 17)); a.op(tdi(8, 5, 0)); },
       [](MethodBlock *) { return named("java/lang/OutOfMemoryError"); }},
      {"pending after a VM call",
       [](Asm &a, MethodBlock *) {
         a.load64(5, reinterpret_cast<uint64_t>(&held_exception));
         a.op(ld(5, 0, 5));
         a.op(std_(5, 0x118, 16));
         a.op(li(0, 1));
         a.op(stb(0, 0x70, 16));
         a.op(lbz(5, 0x70, 16));
         a.op(li(0, 9));
         a.op(tdi(8, 5, 0));
       },
       [](MethodBlock *) { return named("java/lang/IllegalStateException: held"); }},
      {"allocation glue: out of memory at LR",
       [](Asm &a, MethodBlock *) {
         const size_t over = a.forward(b(0));
         glue_range[0] = a.here();
         a.op(li(0, 0x4011));
         a.op(tdi(4, 3, 0));
         a.op(kBlr);
         glue_range[1] = a.here();
         a.aim(over, a.here());
         a.op(li(3, 0));
         const size_t call = a.forward(bl(0));
         a.aim(call, glue_range[0]);
       },
       [](MethodBlock *) { return named("java/lang/OutOfMemoryError"); }},
      {"abstract method met by the invoker, at LR",
       [](Asm &a, MethodBlock *self) {
         const size_t over = a.forward(b(0));
         const uint64_t stub = a.here();
         a.op(li(0, 0x7002));
         a.op(tw(31, 11, 0));
         a.op(kBlr);
         a.aim(over, a.here());
         a.load64(12, reinterpret_cast<uint64_t>(self));
         const size_t call = a.forward(bl(0));
         a.aim(call, stub);
       },
       [](MethodBlock *self) { return "java/lang/AbstractMethodError: " + std::string(self->name); }},
  };
  return rows;
}

TEST_F(Traps, EveryCheckBecomesItsExceptionCaughtInTheSameFrame) {
  vmtest::on_vm([](ExecEnv *ee) {
    vm_throw(ee, "java/lang/IllegalStateException", "held");
    held_exception = vm_take_exception(ee);
    for (const CheckRow &row : check_rows()) {
      SCOPED_TRACE(row.what);
      Probe p{};
      MethodBlock *mb = traps::fresh_method(ee);
      glue_range[0] = glue_range[1] = 0;
      ASSERT_TRUE(traps::install(ee, mb, [&](Asm &a, MethodBlock *self) {
        catching(a, &p, [&](Asm &x) { row.body(x, self); });
      }));
      cache_alloc_rt_start = glue_range[0];
      cache_alloc_rt_end = glue_range[1];
      const bool ok = traps::call(ee, mb);
      cache_alloc_rt_start = cache_alloc_rt_end = 0;
      EXPECT_TRUE(ok) << vmtest::take_exception(ee);
      EXPECT_EQ(p.reached, 1u);
      EXPECT_EQ(describe(reinterpret_cast<void *>(p.r3)), row.expected(mb));
      // Same frame: r1 and r15 as they were.
      EXPECT_EQ(p.r15, p.entry_r15);
      EXPECT_EQ(p.r1, p.r15 - kFrame);
      // The compiled handler took the exception over.
      EXPECT_EQ(ee->pending_exception, 0);
      EXPECT_EQ(ee->exec_mode, EXEC_INTERPRETING);
      EXPECT_EQ(ee->jlf_head, nullptr);
    }
    EXPECT_EQ(describe(held_exception), "java/lang/IllegalStateException: held");
  });
}

// The pending object of code 9 is handed over itself.
TEST_F(Traps, PendingAfterACallHandsOverThatObject) {
  vmtest::on_vm([](ExecEnv *ee) {
    vm_throw(ee, "java/lang/IllegalStateException", "held");
    held_exception = vm_take_exception(ee);
    Probe p{};
    MethodBlock *mb = traps::fresh_method(ee);
    ASSERT_TRUE(traps::install(ee, mb, [&](Asm &a, MethodBlock *self) {
      catching(a, &p, [&](Asm &x) { check_rows()[11].body(x, self); });
    }));
    ASSERT_TRUE(traps::call(ee, mb));
    EXPECT_EQ(p.r3, reinterpret_cast<uint64_t>(held_exception));
  });
}

// A trap is no call point: the handler in the same frame finds every register as the trap left
// it, volatile ones included.
TEST_F(Traps, SameFrameCatchKeepsEveryRegister) {
  vmtest::on_vm([](ExecEnv *ee) {
    auto *p = new Probe{};
    const uint64_t *fsent = fp_table([](int f, int) { return fpr_sentinel(f); }, 0);
    constexpr uint64_t kCtr = 0x0c7c0c7c0c7c0c7cull, kXer = 0x20000000, kCr = 0x2468ace1;
    MethodBlock *mb = traps::fresh_method(ee);
    ASSERT_TRUE(traps::install(ee, mb, [&](Asm &a, MethodBlock *) {
      enter(a, p);
      a.load64(11, reinterpret_cast<uint64_t>(fsent));
      for (int f = 0; f < 14; f++) a.op(lfd(f, 8 * f, 11));
      a.load64(0, kCtr);
      a.op(mtctr(0));
      a.load64(0, kXer);
      a.op(mtxer(0));
      a.load64(0, kCr);
      a.op(mtcr(0));
      for (int r = 4; r <= 12; r++) a.load64(r, gpr_sentinel(r));
      a.load64(3, 0);
      const uint64_t trap = a.here();
      a.op(tdi(4, 3, 0));
      const size_t over = a.forward(b(0));
      const uint64_t handler = a.here();
      a.op(std_(11, traps::kScratch, 1));
      a.load64(11, reinterpret_cast<uint64_t>(p));
      for (int r = 4; r <= 12; r++)
        if (r != 11) a.op(std_(r, P(gpr) + 8 * r, 11));
      a.op(ld(0, traps::kScratch, 1));
      a.op(std_(0, P(gpr) + 8 * 11, 11));
      for (int f = 0; f < 14; f++) a.op(stfd(f, P(fpr) + 8 * f, 11));
      a.op(mfctr(0));
      a.op(std_(0, P(ctr), 11));
      a.op(mfxer(0));
      a.op(std_(0, P(xer), 11));
      a.op(mfcr(0));
      a.op(std_(0, P(cr), 11));
      a.op(std_(3, P(r3), 11));
      a.op(std_(1, P(r1), 11));
      a.op(std_(15, P(r15), 11));
      a.op(li(0, 1));
      a.op(std_(0, P(reached), 11));
      a.aim(over, a.here());
      a.epilogue();
      a.try_region(0, trap, trap + 4);
      a.handlers.push_back({0, handler, nullptr, 0, 0, 0});  // does not use the object
    }));
    ASSERT_TRUE(traps::call(ee, mb));
    ASSERT_EQ(p->reached, 1u);
    for (int r = 4; r <= 12; r++) EXPECT_EQ(p->gpr[r], gpr_sentinel(r)) << "r" << r;
    for (int f = 0; f < 14; f++) EXPECT_EQ(p->fpr[f], fpr_sentinel(f)) << "f" << f;
    EXPECT_EQ(p->ctr, kCtr);
    EXPECT_EQ(p->xer & 0xffffffffu, kXer);
    EXPECT_EQ(p->cr & 0xffffffffu, kCr);
    EXPECT_EQ(p->r15, p->entry_r15);
    EXPECT_EQ(p->r1, p->r15 - kFrame);
    // A handler that does not use the object gets r3 = 0, and no object is made.
    EXPECT_EQ(p->r3, 0u);
    EXPECT_EQ(ee->pending_object, nullptr);
    EXPECT_EQ(ee->pending_exception, 0);
  });
}

// ---- MIN / -1 ---------------------------------------------------------------------------------

struct DivideRow {
  const char *what;
  uint32_t check, divide;
  uint64_t dividend;
  uint64_t result;   // in r3
  uint64_t cr;       // after, from kCrBefore
};
constexpr uint64_t kCrBefore = 0x1fedcba9;  // CR0 = 0x1 (SO set)

TEST_F(Traps, DivideOverflowIsFinishedInPlace) {
  const DivideRow rows[] = {
      {"divw MIN", twi(4, 5, -1), divw(3, 4, 5), 0x80000000ull, 0xffffffff80000000ull, kCrBefore},
      {"divwo. MIN", twi(4, 5, -1), divwo_dot(3, 4, 5), 0xffffffff80000000ull, 0xffffffff80000000ull,
       0x9fedcba9},
      {"divd MIN", tdi(4, 5, -1), divd(3, 4, 5), 0x8000000000000000ull, 0x8000000000000000ull, kCrBefore},
      {"divw of 7 runs", twi(4, 5, -1), divw(3, 4, 5), 7, 0xfffffff9ull, kCrBefore},
      {"divd of 7 runs", tdi(4, 5, -1), divd(3, 4, 5), 7, ~uint64_t(6), kCrBefore},
  };
  vmtest::on_vm([&](ExecEnv *ee) {
    for (const DivideRow &row : rows) {
      SCOPED_TRACE(row.what);
      Probe p{};
      MethodBlock *mb = traps::fresh_method(ee);
      ASSERT_TRUE(traps::install(ee, mb, [&](Asm &a, MethodBlock *) {
        a.prologue();
        a.load64(4, row.dividend);
        a.op(li(5, -1));
        a.op(li(0, 0));
        a.op(mtxer(0));
        a.load64(0, kCrBefore);
        a.op(mtcr(0));
        a.op(row.check);
        a.op(row.divide);
        a.load64(11, reinterpret_cast<uint64_t>(&p));
        a.op(std_(3, P(r3), 11));
        a.op(mfxer(0));
        a.op(std_(0, P(xer), 11));
        a.op(mfcr(0));
        a.op(std_(0, P(cr), 11));
        a.op(li(0, 2));
        a.op(std_(0, P(reached), 11));
        a.epilogue();
      }));
      ASSERT_TRUE(traps::call(ee, mb)) << vmtest::take_exception(ee);
      EXPECT_EQ(p.reached, 2u);
      const bool word_result = row.dividend == 7 && row.divide == divw(3, 4, 5);
      EXPECT_EQ(word_result ? p.r3 & 0xffffffffu : p.r3, row.result);
      // XER untouched (divwo. itself would set SO and OV), CR0 "less than" with SO kept.
      if (row.dividend != 7) { EXPECT_EQ(p.xer & 0xffffffffu, 0u); }
      EXPECT_EQ(p.cr & 0xffffffffu, row.cr);
    }
  });
}

// ---- Frames above the trap ----------------------------------------------------------------------

// A caller that keeps sentinels in r18-r31/f14-f31 (saving its caller's values first), calls
// `callee` in a try region with a catch-all handler that records those registers.
void sentinel_caller(Asm &a, Probe *p, MethodBlock *callee, bool catches) {
  static const uint64_t *fsent = fp_table([](int f, int) { return fpr_sentinel(f); }, 0);
  enter(a, p);
  a.save(save_mask_range(18, 31), save_mask_range(14, 31));
  for (int r = 18; r < 32; r++) a.load64(r, gpr_sentinel(r));
  a.load64(11, reinterpret_cast<uint64_t>(fsent));
  for (int f = 14; f < 32; f++) a.op(lfd(f, 8 * f, 11));
  const uint64_t at = a.call(callee);
  const auto [handler, over] = fall_through_and_handler(a, p);
  for (int r = 18; r < 32; r++) a.op(std_(r, P(gpr) + 8 * r, 11));
  for (int f = 14; f < 32; f++) a.op(stfd(f, P(fpr) + 8 * f, 11));
  a.aim(over, a.here());
  a.restore();
  a.op(li(3, 0));
  a.epilogue();
  if (catches) {
    a.try_region(0, at, at + 4);
    a.handlers.push_back({0, handler});
  }
}

// A middle or trapping frame: saves the registers of its case, puts junk in them, then calls the
// next method or traps.
void clobbering(Asm &a, const SaveAreaCase &c, int who, MethodBlock *next, const std::function<void(Asm &)> &trap) {
  const uint64_t *junk = fp_table(fpr_junk, who);
  a.prologue();
  a.save(c.gpr_save, c.fpr_save);
  for (int r = 18; r < 32; r++)
    if (c.gpr_save & (1u << r)) a.load64(r, gpr_junk(r, who));
  a.load64(11, reinterpret_cast<uint64_t>(junk));
  for (int f = 14; f < 32; f++)
    if (c.fpr_save & (1u << f)) a.op(lfd(f, 8 * f, 11));
  if (next) a.call(next);
  else trap(a);
  a.restore();
  a.epilogue();
}

void null_trap(Asm &a) {
  a.op(li(5, 0));
  a.op(tdi(4, 5, 0));
}

// A handler three frames up, for every save-mask row the prologue and epilogue tests use: the two
// unwound frames' saved registers come back by the slot rule, so the catching frame sees its own.
TEST_F(Traps, HandlerThreeFramesUpGetsItsCalleeSavedRegistersBack) {
  vmtest::on_vm([](ExecEnv *ee) {
    const int n = static_cast<int>(std::size(kSaveAreaCases));
    for (int i = 0; i < n; i++) {
      const SaveAreaCase &mid = kSaveAreaCases[i], &top = kSaveAreaCases[(i + 1) % n];
      SCOPED_TRACE(std::string(mid.name) + " below " + top.name);
      auto *p = new Probe{};
      MethodBlock *c = traps::fresh_method(ee), *b2 = traps::fresh_method(ee), *a = traps::fresh_method(ee);
      ASSERT_TRUE(traps::install(ee, c, [&](Asm &x, MethodBlock *) { clobbering(x, top, 2, nullptr, null_trap); }));
      ASSERT_TRUE(traps::install(ee, b2, [&](Asm &x, MethodBlock *) { clobbering(x, mid, 1, c, nullptr); }));
      ASSERT_TRUE(traps::install(ee, a, [&](Asm &x, MethodBlock *) { sentinel_caller(x, p, b2, true); }));
      ASSERT_TRUE(traps::call(ee, a)) << vmtest::take_exception(ee);
      ASSERT_EQ(p->reached, 1u);
      EXPECT_EQ(describe(reinterpret_cast<void *>(p->r3)), "java/lang/NullPointerException");
      EXPECT_EQ(p->r15, p->entry_r15);
      EXPECT_EQ(p->r1, p->r15 - kFrame);
      for (int r = 18; r < 32; r++) EXPECT_EQ(p->gpr[r], gpr_sentinel(r)) << "r" << r;
      for (int f = 14; f < 32; f++) EXPECT_EQ(p->fpr[f], fpr_sentinel(f)) << "f" << f;
    }
  });
}

// No compiled frame catches: the exception leaves compiled code at the invoker's return point,
// created and pending, in interpreting mode.
TEST_F(Traps, UncaughtLeavesThroughTheInvokerWithTheObjectPending) {
  vmtest::on_vm([](ExecEnv *ee) {
    auto *p = new Probe{};
    MethodBlock *c = traps::fresh_method(ee), *b2 = traps::fresh_method(ee), *a = traps::fresh_method(ee);
    const SaveAreaCase &gap = kSaveAreaCases[1];
    ASSERT_TRUE(traps::install(ee, c, [&](Asm &x, MethodBlock *) {
      clobbering(x, gap, 2, nullptr, [](Asm &y) {
        y.op(li(5, 3));
        y.op(twi(6, 5, 9));
      });
    }));
    ASSERT_TRUE(traps::install(ee, b2, [&](Asm &x, MethodBlock *) { clobbering(x, gap, 1, c, nullptr); }));
    ASSERT_TRUE(traps::install(ee, a, [&](Asm &x, MethodBlock *) { sentinel_caller(x, p, b2, false); }));
    JavaFrame *frame = ee->current_frame;
    EXPECT_FALSE(traps::call(ee, a));
    EXPECT_EQ(p->reached, 0u);
    EXPECT_EQ(ee->exec_mode, EXEC_INTERPRETING);
    EXPECT_EQ(ee->jlf_head, nullptr);
    EXPECT_EQ(ee->current_frame, frame);
    EXPECT_EQ(vmtest::take_exception(ee), "java/lang/ArrayIndexOutOfBoundsException: 9");
  });
}

struct TraceCall {
  uint32_t word;
  void *thread, *cls;
};
std::vector<TraceCall> traces;
void recording_trace(void *, uint32_t word, const char *spec, ...) {
  va_list args;
  va_start(args, spec);
  TraceCall t{word, va_arg(args, void *), nullptr};
  t.cls = va_arg(args, void *);
  va_end(args);
  traces.push_back(t);
}

// A stack overflow in a prologue: the half-built frame is not searched (its own catch-all covers
// the check), its caller catches.
TEST_F(Traps, StackOverflowInAPrologueIsCaughtByTheCaller) {
  vmtest::on_vm([](ExecEnv *ee) {
    auto *p = new Probe{};
    MethodBlock *callee = traps::fresh_method(ee), *caller = traps::fresh_method(ee);
    ASSERT_TRUE(traps::install(ee, callee, [&](Asm &a, MethodBlock *) {
      const uint64_t start = a.here();
      a.prologue();
      const uint64_t end = a.here();
      a.epilogue();
      const uint64_t handler = a.here();
      a.load64(11, reinterpret_cast<uint64_t>(p));
      a.op(li(0, 1));
      a.op(std_(0, P(wrong), 11));
      a.epilogue();
      a.try_region(0, start, end);
      a.handlers.push_back({0, handler});
    }));
    ASSERT_TRUE(traps::install(ee, caller, [&](Asm &a, MethodBlock *) {
      enter(a, p);
      a.op(std_(14, traps::kScratch, 1));
      a.op(li(14, -1));  // every stack pointer lies below this limit
      const uint64_t at = a.call(callee);
      a.op(ld(14, traps::kScratch, 1));
      a.load64(11, reinterpret_cast<uint64_t>(p));
      a.op(li(0, 2));
      a.op(std_(0, P(reached), 11));
      const size_t over = a.forward(b(0));
      const uint64_t handler = a.here();
      a.op(ld(14, traps::kScratch, 1));
      record_handler(a, p);
      a.aim(over, a.here());
      a.epilogue();
      a.try_region(0, at, at + 4);
      a.handlers.push_back({0, handler});
    }));
    traces.clear();
    JitTraceFunction engine = JIT_UtModuleInfo.trace;
    JIT_UtModuleInfo.trace = recording_trace;
    JIT_UtActive[22] = 3;
    const bool ok = traps::call(ee, caller);
    JIT_UtActive[22] = 0;
    JIT_UtModuleInfo.trace = engine;
    ASSERT_TRUE(ok) << vmtest::take_exception(ee);
    EXPECT_EQ(p->reached, 1u);
    EXPECT_EQ(p->wrong, 0u);
    EXPECT_EQ(describe(reinterpret_cast<void *>(p->r3)), "java/lang/StackOverflowError");
    EXPECT_EQ(p->r15, p->entry_r15);
    // Trace point 22: (0, its byte | 0x0380d800, descriptor, thread, exception class).
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].word, 0x0380d803u);
    EXPECT_EQ(traces[0].thread, ee);
    EXPECT_EQ(traces[0].cls, rt::find_class(ee, "java/lang/StackOverflowError"));
  });
}

// ---- A catch class that cannot be loaded ------------------------------------------------------

// A constant pool owned by a class whose entry 5 names a catch class not resolved yet.
struct FakeCatchPool {
  uint64_t words[3 + 8] = {};
  uint8_t tags[8] = {0, 0, 0, 0, 0, CONSTANT_Class, 0, 0};
  explicit FakeCatchPool(ClassBlock *owner) {
    words[0] = reinterpret_cast<uint64_t>(owner);
    cp()[0] = reinterpret_cast<uint64_t>(tags);
  }
  uint64_t *cp() { return words + 3; }
  void resolve(int index, ClassBlock *cb) {
    cp()[index] = reinterpret_cast<uint64_t>(cb);
    tags[index] |= CP_RESOLVED;
  }
};


int (*real_resolve)(void *, int, void *, uint32_t, int);
int failing_resolve(void *, int, void *ee, uint32_t, int) {
  vm_throw(static_cast<ExecEnv *>(ee), "java/lang/NoClassDefFoundError", "Missing");
  return 0;
}

// The trapping frame's first handler names a class whose loading fails: that frame catches
// nothing, and the caller's catch-all receives the loading error, not the trap's exception.
TEST_F(Traps, FailedCatchClassResolutionDispatchesTheLoadingError) {
  vmtest::on_vm([](ExecEnv *ee) {
    auto *p = new Probe{};
    MethodBlock *callee = traps::fresh_method(ee), *caller = traps::fresh_method(ee);
    auto *pool = new FakeCatchPool(callee->clazz);
    uint64_t *cp = pool->cp();
    ASSERT_TRUE(traps::install(ee, callee, [&](Asm &a, MethodBlock *) {
      a.prologue();
      const uint64_t trap = a.here();
      null_trap(a);
      a.epilogue();
      const uint64_t h1 = a.here(), h2 = h1 + 4 * 7;
      for (int i = 0; i < 2; i++) {
        a.load64(11, reinterpret_cast<uint64_t>(p));
        a.op(std_(11, P(wrong), 11));
        a.op(kBlr);
      }
      a.try_region(0, trap, trap + 8);
      a.handlers.push_back({0, h1, cp, 5});
      a.handlers.push_back({0, h2});  // not considered after the failure
    }));
    ASSERT_TRUE(traps::install(ee, caller, [&](Asm &a, MethodBlock *) { sentinel_caller(a, p, callee, true); }));
    real_resolve = vamo_ResolveClassConstantFromClass2;
    vamo_ResolveClassConstantFromClass2 = failing_resolve;
    const bool ok = traps::call(ee, caller);
    vamo_ResolveClassConstantFromClass2 = real_resolve;
    ASSERT_TRUE(ok) << vmtest::take_exception(ee);
    EXPECT_EQ(p->reached, 1u);
    EXPECT_EQ(p->wrong, 0u);
    EXPECT_EQ(describe(reinterpret_cast<void *>(p->r3)), "java/lang/NoClassDefFoundError: Missing");
  });
}

// ---- Work of the dispatch that traps, collects and runs Java code ------------------------------

int nest_depth, nest_deepest;
ClassBlock *nest_classes[4];
ClassBlock *nest_catch_class;
FakeCatchPool *nest_pool;

// Resolves the catch class (java/lang/ArithmeticException, which does not catch the trap's
// NullPointerException), running the next Nested class's static initialiser first while the
// nesting is below 3 deep.
int nesting_resolve(void *, int index, void *ee, uint32_t, int) {
  const int depth = ++nest_depth;
  nest_deepest = std::max(nest_deepest, depth);
  if (depth <= 3) vm_initialize_class(static_cast<ExecEnv *>(ee), nest_classes[depth]);
  nest_pool->resolve(index, nest_catch_class);
  nest_depth--;
  return 1;
}

// The dispatch of a trap resolves a catch class; the resolution runs a static initialiser that
// collects and calls compiled code that traps and catches, whose dispatch does the same, three
// deep: each trap reaches its catch-all handler, the collections happen with trap records on the
// stack.
TEST_F(Traps, DispatchRunsInitialisersThatCollectAndTrapAgain) {
  vmtest::on_vm([](ExecEnv *ee) {
    auto *p = new Probe{};
    nest_pool = new FakeCatchPool(rt::find_class(ee, "Traps"));
    nest_catch_class = rt::find_class(ee, "java/lang/ArithmeticException");
    for (int i = 1; i <= 3; i++) {
      const std::string name = "Nested" + std::to_string(i);
      nest_classes[i] = vm_find_class(ee, name.c_str(), false);
      ASSERT_NE(nest_classes[i], nullptr);
    }
    MethodBlock *mb = rt::find_method(ee, "Traps", "nested", "(II)I");
    ASSERT_TRUE(traps::install(ee, mb, [&](Asm &a, MethodBlock *) {
      catching(a, p, null_trap);
      // First a handler whose catch class needs resolving (it never matches), then the catch-all.
      a.handlers.insert(a.handlers.begin(), traps::Handler{0, a.handlers[0].handler, nest_pool->cp(), 5});
    }));
    const uint64_t collections = vm_gc_stats().collections;
    real_resolve = vamo_ResolveClassConstantFromClass2;
    vamo_ResolveClassConstantFromClass2 = nesting_resolve;
    const bool ok = traps::call(ee, mb);
    vamo_ResolveClassConstantFromClass2 = real_resolve;
    EXPECT_TRUE(ok) << vmtest::take_exception(ee);
    EXPECT_EQ(nest_deepest, 4);
    EXPECT_EQ(p->reached, 1u);
    EXPECT_EQ(describe(reinterpret_cast<void *>(p->r3)), "java/lang/NullPointerException");
    EXPECT_GE(vm_gc_stats().collections, collections + 3);
    for (int i = 1; i <= 3; i++) EXPECT_TRUE(nest_classes[i]->flags & CB_FLAGS_INITIALIZED) << i;
    EXPECT_EQ(ee->jlf_head, nullptr);
  });
}

// ---- Monitors and method-exit events of unwound frames -------------------------------------------

std::vector<void *> exits;
void *failing_exit_object, *exit_error;
int (*real_monitor_exit)(void *, void *);
int recording_exit(void *ee, void *object) {
  exits.push_back(object);
  if (object == failing_exit_object) {
    static_cast<ExecEnv *>(ee)->pending_object = exit_error;
    static_cast<ExecEnv *>(ee)->pending_exception = 1;
  }
  return 0;
}
std::vector<void *> method_exits;
void (*real_method_exit)(void *, void *);
void recording_method_exit(void *, void *mb) { method_exits.push_back(mb); }

// A middle frame holding two monitors (level 1 and 2 at F - 24 and F - 32) over its call.
void locking(Asm &a, MethodBlock *next, void *level1, void *level2) {
  a.prologue();
  const uint64_t start = a.here();
  a.load64(5, reinterpret_cast<uint64_t>(level1));
  a.op(std_(5, -24, 15));
  a.load64(5, reinterpret_cast<uint64_t>(level2));
  a.op(std_(5, -32, 15));
  a.call(next);
  a.epilogue();
  a.sync_regions.push_back({2, 0, start, a.here()});
}

// The frames between the trap and the handler exit their monitors innermost first and post one
// method-exit event each when profiling asks; a failing exit replaces the exception.
TEST_F(Traps, UnwoundFramesReleaseTheirMonitorsAndPostMethodExits) {
  vmtest::on_vm([](ExecEnv *ee) {
    vm_throw(ee, "java/lang/IllegalMonitorStateException", "exit failed");
    exit_error = vm_take_exception(ee);
    static int level1, level2;
    for (bool failing : {false, true}) {
      SCOPED_TRACE(failing ? "failing exit" : "exits succeed");
      auto *p = new Probe{};
      MethodBlock *c = traps::fresh_method(ee), *b2 = traps::fresh_method(ee), *a = traps::fresh_method(ee);
      ASSERT_TRUE(traps::install(ee, c, [&](Asm &x, MethodBlock *) { clobbering(x, kSaveAreaCases[4], 2, nullptr, null_trap); }));
      ASSERT_TRUE(traps::install(ee, b2, [&](Asm &x, MethodBlock *) { locking(x, c, &level1, &level2); }));
      ASSERT_TRUE(traps::install(ee, a, [&](Asm &x, MethodBlock *) { sentinel_caller(x, p, b2, true); }));
      exits.clear();
      method_exits.clear();
      failing_exit_object = failing ? &level2 : nullptr;
      real_monitor_exit = vamo_monitorExit2;
      real_method_exit = vamo_jvmpi_method_exit;
      vamo_monitorExit2 = recording_exit;
      vamo_jvmpi_method_exit = recording_method_exit;
      jit_jvmpi_internal_flags |= 1;
      const bool ok = traps::call(ee, a);
      jit_jvmpi_internal_flags &= ~1u;
      vamo_monitorExit2 = real_monitor_exit;
      vamo_jvmpi_method_exit = real_method_exit;
      ASSERT_TRUE(ok) << vmtest::take_exception(ee);
      EXPECT_EQ(p->reached, 1u);
      EXPECT_EQ(exits, (std::vector<void *>{&level2, &level1}));
      EXPECT_EQ(method_exits, (std::vector<void *>{c, b2}));
      EXPECT_EQ(describe(reinterpret_cast<void *>(p->r3)),
                failing ? "java/lang/IllegalMonitorStateException: exit failed" : "java/lang/NullPointerException");
    }
  });
}

// ---- The raise sequence's C side ---------------------------------------------------------------

RaiseContextT raised;
uint64_t raised_mask;
uint32_t raised_mode;

// Called from compiled code with the caller's r15: pushes the pseudo frame of the raising method
// as the raise sequence does and dispatches an explicit bounds exception.
extern "C" void raise_from_compiled(ExecEnv *ee, uint64_t r15) {
  const uint64_t lr = reinterpret_cast<uint64_t>(__builtin_return_address(0));
  uint64_t pseudo[2] = {lr, r15};
  JitLastFrame last{static_cast<JitLastFrame *>(ee->jlf_head), reinterpret_cast<uint64_t>(&pseudo[2])};
  ee->jlf_head = &last;
  RaiseContextT context{};
  context.frame_pointer = reinterpret_cast<uint64_t>(&pseudo[2]);
  context.resume = 0x128;
  context.return_address = lr;
  raised_mask = JITRaiseException(&context, ee, 0x4005, 77, 0, 0);
  raised_mode = ee->exec_mode;
  ee->jlf_head = last.link;
  raised = context;
}

TEST_F(Traps, RaiseExceptionWritesTheResumeStateForTheRaisingFrame) {
  vmtest::on_vm([](ExecEnv *ee) {
    auto *p = new Probe{};
    uint64_t handler = 0, r15 = 0;
    MethodBlock *mb = traps::fresh_method(ee);
    ASSERT_TRUE(traps::install(ee, mb, [&](Asm &a, MethodBlock *) {
      enter(a, p);
      const auto *descriptor = reinterpret_cast<const uint64_t *>(&raise_from_compiled);
      a.op(std_(2, traps::kScratch, 1));
      a.load64(11, reinterpret_cast<uint64_t>(descriptor));
      a.op(ld(0, 0, 11));
      a.op(ld(2, 8, 11));
      a.op(mtctr(0));
      a.op(mr(3, 16));
      a.op(mr(4, 15));
      const uint64_t at = a.here();
      a.op(kBctrl);
      a.op(ld(2, traps::kScratch, 1));
      a.epilogue();
      handler = a.here();
      a.op(kBlr);
      a.try_region(0, at, at + 4);
      a.handlers.push_back({0, handler});
    }));
    ASSERT_TRUE(traps::call(ee, mb)) << vmtest::take_exception(ee);
    r15 = p->entry_r15;
    EXPECT_EQ(raised.resume, handler);
    EXPECT_EQ(raised.frame_pointer, r15);
    EXPECT_EQ(raised.stack_pointer, r15 - kFrame);
    EXPECT_EQ(describe(reinterpret_cast<void *>(raised.result)), "java/lang/ArrayIndexOutOfBoundsException: 77");
    EXPECT_EQ(raised_mask, 0x100000000ull);
    EXPECT_EQ(ee->pending_exception, 0);
    EXPECT_EQ(raised_mode, EXEC_COMPILED);
  });
}

// ---- A real stack overflow ----------------------------------------------------------------------

// Compiled code recurses until its prologue's stack check traps; the outermost compiled frame
// catches. The dispatch (signal frame, walk of every frame, the object with a stack trace of its
// recorded frames) runs below the stack limit: its peak is measured by painting the stack below
// the limit before the call. It must stay inside the room below the limit (18432 bytes and the
// VM's reserve).
TEST_F(Traps, StackOverflowDispatchStaysInTheRoomBelowTheLimit) {
  vmtest::on_vm([](ExecEnv *ee) {
    auto *p = new Probe{};
    MethodBlock *deep = traps::fresh_method(ee), *outer = traps::fresh_method(ee);
    ASSERT_TRUE(traps::install(ee, deep, [&](Asm &a, MethodBlock *self) {
      a.prologue();
      a.call(self);
      a.epilogue();
    }));
    ASSERT_TRUE(traps::install(ee, outer, [&](Asm &a, MethodBlock *) {
      enter(a, p);
      const uint64_t at = a.call(deep);
      const auto [handler, over] = fall_through_and_handler(a, p);
      a.aim(over, a.here());
      a.epilogue();
      a.try_region(0, at, at + 4);
      a.handlers.push_back({0, handler});
    }));
    constexpr uint64_t kRoom = 18432 + THREAD_STACK_RESERVE;
    constexpr uint64_t kPaint = 0x5a17ed5a17ed5a17ull;
    const uint64_t limit = ee->stack_limit;
    auto *low = reinterpret_cast<uint64_t *>(limit - kRoom);
    const size_t words = kRoom / 8;
    for (size_t i = 0; i < words; i++) low[i] = kPaint;
    ASSERT_TRUE(traps::call(ee, outer)) << vmtest::take_exception(ee);
    size_t untouched = 0;
    while (untouched < words && low[untouched] == kPaint) untouched++;
    const uint64_t peak = limit - reinterpret_cast<uint64_t>(&low[untouched]);
    printf("A StackOverflowError dispatch reached %llu bytes below the stack limit\n",
           static_cast<unsigned long long>(peak));
    EXPECT_EQ(p->reached, 1u);
    EXPECT_EQ(describe(reinterpret_cast<void *>(p->r3)), "java/lang/StackOverflowError");
    EXPECT_GT(untouched, 0u);  // the room was not used up
    EXPECT_GT(peak, 0u);
  });
}

// ---- Many threads --------------------------------------------------------------------------------

// Eight threads trap and catch in a loop at once; CTR carries the loop count across every trap.
TEST_F(Traps, EightThreadsTrapAtOnce) {
  constexpr int kThreads = 8, kRounds = 10000;
  MethodBlock *mb = nullptr;
  vmtest::on_vm([&](ExecEnv *ee) {
    mb = traps::fresh_method(ee);
    ASSERT_TRUE(traps::install(ee, mb, [&](Asm &a, MethodBlock *) {
      a.prologue();
      a.op(li(10, 0));
      a.load64(0, kRounds);
      a.op(mtctr(0));
      const uint64_t trap = a.here();
      a.op(li(5, 0));
      a.op(tdi(4, 5, 0));
      a.epilogue();
      const uint64_t handler = a.here();
      a.op(addi(10, 10, 1));
      a.op(bdnz(static_cast<int32_t>(trap - a.here())));
      a.op(mr(3, 10));
      a.epilogue();
      a.try_region(0, trap, trap + 8);
      a.handlers.push_back({0, handler, nullptr, 0, 0, 0});
    }));
  });
  ASSERT_NE(mb, nullptr);
  std::atomic<int> wrong{0}, left_linked{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&] {
      vmtest::on_vm([&](ExecEnv *ee) {
        rt::Call c = rt::invoke(ee, mb, {slot_int(0), slot_int(0)});
        if (c.ok != 1 || slot_to_int(c.slot[0]) != kRounds) wrong++;
        if (ee->jlf_head || ee->pending_exception || ee->exec_mode != EXEC_INTERPRETING) left_linked++;
      });
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(left_linked.load(), 0);
}

// ---- Traps that are no checks end the process ---------------------------------------------------

using TrapsDeathTest = Traps;

TEST_F(TrapsDeathTest, UnknownCodeEndsWithJit001) {
  GTEST_FLAG_SET(death_test_style, "fast");  // a forked child: qemu cannot exec the test again
  MethodBlock *mb = nullptr;
  vmtest::on_vm([&](ExecEnv *ee) {
    mb = traps::fresh_method(ee);
    ASSERT_TRUE(traps::install(ee, mb, [&](Asm &a, MethodBlock *) {
      a.prologue();
      a.op(li(0, 6));
      a.op(td(31, 0, 0));
      a.epilogue();
    }));
  });
  EXPECT_EXIT(vmtest::on_vm([&](ExecEnv *ee) { traps::call(ee, mb); }), ::testing::ExitedWithCode(255),
              "JIT001: Unknown Exception 6\n");
}

// A walk that runs out of frames without meeting the invoker has nowhere to resume.
TEST_F(TrapsDeathTest, WalkWithoutTheInvokerAborts) {
  GTEST_FLAG_SET(death_test_style, "fast");
  MethodBlock *mb = nullptr;
  uint64_t inside = 0;
  vmtest::on_vm([&](ExecEnv *ee) {
    mb = traps::fresh_method(ee);
    ASSERT_TRUE(traps::install(ee, mb, [&](Asm &a, MethodBlock *) {
      a.prologue();
      inside = a.here() + 4;
      a.op(kNop);
      a.epilogue();
    }));
  });
  EXPECT_DEATH(vmtest::on_vm([&](ExecEnv *ee) {
                 // A compiled frame at `inside` whose caller frame has no return address.
                 uint64_t outer[2] = {0, 0};
                 uint64_t pseudo[2] = {inside, reinterpret_cast<uint64_t>(&outer[2])};
                 JitLastFrame last{static_cast<JitLastFrame *>(ee->jlf_head), reinterpret_cast<uint64_t>(&pseudo[2])};
                 ee->jlf_head = &last;
                 RaiseContextT context{};
                 context.frame_pointer = reinterpret_cast<uint64_t>(&pseudo[2]);
                 context.resume = 0x128;
                 context.return_address = inside;
                 JITRaiseException(&context, ee, 4, 0, 0, 0);
               }),
               "exception dispatch: no resume point \\(pc 0x[0-9a-f]+\\)");
}

TEST_F(TrapsDeathTest, SentSigtrapAborts) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(raise(SIGTRAP), "unexpected SIGTRAP at 0x[0-9a-f]+ \\(word [0-9a-f]{8}\\)");
}

TEST_F(TrapsDeathTest, TrapInOurOwnCodeAborts) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(asm volatile("tw 31,0,0"), "unexpected SIGTRAP at 0x[0-9a-f]+ \\(word 7fe00008\\)");
}

}  // namespace
