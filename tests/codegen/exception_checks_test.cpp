// The check emitters: their words against the assembler (sizing counts the same), and every check
// executed under qemu on both sides of its condition, the trap caught by the test's hook, which
// reads the trapping word, its neighbours and r0 and r12 as the trap handler does. The code each
// trap means comes from an independent reading of the trap protocol (tests/support/
// trap_protocol.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "codegen/codegen_services.h"
#include "codegen/exception_checks.h"
#include "emit_util.h"
#include "exec_util.h"
#include "oracle.h"
#include "ppc/encoders.h"
#include "ppcrt.h"
#include "support/trap_protocol.h"

namespace {

// Assembles the return instruction through the oracle. The executed tests append this word after
// the emitted check so that control comes back to the caller, both when nothing traps and after
// the hook has stepped over a trap. An empty oracle answer throws at at(0) instead of yielding a
// bogus word.
uint32_t blr() { return oracle_words(oracle, oracle_count, "blr").at(0); }

// Used only as an address and never dereferenced. Its halves 0x1234 and 0x5678 differ, so swapping
// them in the lis/ori pair that loads r12 would show up in the words.
MethodBlock *const kMethod = reinterpret_cast<MethodBlock *>(0x12345678);

struct WordsCase {
  const char *what;
  const char *words;  // oracle lines
  EmitFn emit;
};

TEST(CheckWords, EveryEmitterAgainstTheAssembler) {
  // The method error emitters take the method block from the context, so the wrapper has to store
  // it before the emitter runs. It captures the plain function pointer by value, which keeps the
  // resulting lambda valid after with_mb returns.
  auto with_mb = [](void (*f)(EmitContextT *)) {
    return [f](EmitContextT *c) {
      c->mb = kMethod;
      f(c);
    };
  };
  // The monitor slot is derived from the frame size: it lies 24 bytes below the frame's top, so a
  // frame of 112 gives 88(1) and one of 40000 gives 39976, which no longer fits a signed 16-bit
  // displacement and goes through r0.
  auto with_frame = [](int fs, void (*f)(EmitContextT *, int)) {
    return [fs, f](EmitContextT *c) {
      c->frame_size = static_cast<uint32_t>(fs);
      f(c, 5);
    };
  };
  // The first trap operand is a mask of conditions: 4 is equal, 2 unsigned less, 1 unsigned
  // greater, 8 signed greater, and 28 is less, greater or equal, so it traps unconditionally. Mask
  // 6 on length and index therefore also catches negative indexes. Trap immediates are signed
  // 16-bit, so constants outside -32768 to 32767 are built in r0 first: 100000 is 1 * 65536 +
  // 34464, and -32769 is -65536 + 32767.
  const WordsCase cases[] = {
      {"pending exception", "lbz 5,112(16)|li 0,9|tdi 8,5,0", [](EmitContextT *c) { emit_exception_check_direct(c, 5); }},
      {"zero divisor", "twi 2,5,1", [](EmitContextT *c) { emit_arithmetic_check(c, 2, 1, 5); }},
      {"zero divisor 64", "tdi 2,5,1", [](EmitContextT *c) { emit_arithmetic_check_gr8(c, 2, 1, 5); }},
      {"overflow", "twi 4,5,-1", [](EmitContextT *c) { emit_arithmetic_overflow_check(c, 5); }},
      {"overflow 64", "tdi 4,5,-1", [](EmitContextT *c) { emit_arithmetic_overflow_check_gr8(c, 5); }},
      {"division", "twi 2,4,1|twi 4,4,-1|divw 5,3,4", [](EmitContextT *c) { emit_div_gr_gr(c, 5, 3, 4, 0); }},
      {"division 64", "tdi 2,4,1|tdi 4,4,-1|divd 5,3,4", [](EmitContextT *c) { emit_div_gr8_gr8(c, 5, 3, 4, 0); }},
      {"bound register", "tw 6,5,6", [](EmitContextT *c) { emit_outofbound_check(c, 5, 6, 0); }},
      {"bound 0", "twi 6,5,0", [](EmitContextT *c) { emit_outofbound_check(c, 5, 0, 1); }},
      {"bound 32767", "twi 6,5,32767", [](EmitContextT *c) { emit_outofbound_check(c, 5, 32767, 1); }},
      {"bound -1", "twi 6,5,-1", [](EmitContextT *c) { emit_outofbound_check(c, 5, -1, 1); }},
      {"bound -32768", "twi 6,5,-32768", [](EmitContextT *c) { emit_outofbound_check(c, 5, -32768, 1); }},
      {"bound 32768", "lis 0,0|ori 0,0,32768|tw 6,5,0", [](EmitContextT *c) { emit_outofbound_check(c, 5, 32768, 1); }},
      {"bound -32769", "lis 0,-1|ori 0,0,32767|tw 6,5,0", [](EmitContextT *c) { emit_outofbound_check(c, 5, -32769, 1); }},
      {"bound 100000", "lis 0,1|ori 0,0,34464|tw 6,5,0", [](EmitContextT *c) { emit_outofbound_check(c, 5, 100000, 1); }},
      {"range register", "tw 1,5,6", [](EmitContextT *c) { emit_outofbound_check2(c, 5, 6, 0); }},
      {"range 7", "twi 1,5,7", [](EmitContextT *c) { emit_outofbound_check2(c, 5, 7, 1); }},
      {"range 0x12345", "lis 0,1|ori 0,0,0x2345|tw 1,5,0", [](EmitContextT *c) { emit_outofbound_check2(c, 5, 0x12345, 1); }},
      {"explicit null", "tdi 4,5,0", [](EmitContextT *c) { emit_explicit_nullpointer_check(c, 5); }},
      {"object null", "tdi 4,5,16", [](EmitContextT *c) { emit_nullpointer_object_check(c, 5); }},
      {"array store", "li 0,0|td 4,3,0", [](EmitContextT *c) { emit_arraystore_check(c, 3); }},
      {"stack overflow", "td 1,14,1", [](EmitContextT *c) { emit_stackoverflow_check(c); }},
      {"link error", "li 0,1|lis 12,0x1234|ori 12,12,0x5678|td 28,0,0", with_mb(emit_except_linkerror)},
      {"abstract method", "li 0,2|lis 12,0x1234|ori 12,12,0x5678|td 28,0,0", with_mb(emit_except_abstractmethod)},
      {"illegal access", "li 0,18|lis 12,0x1234|ori 12,12,0x5678|td 28,0,0", with_mb(emit_except_illeagalaccess)},
      {"monitor enter", "std 5,88(1)", with_frame(112, emit_method_monitor_enter)},
      {"monitor exit", "ld 5,88(1)", with_frame(112, emit_method_monitor_exit)},
      {"monitor enter beyond 16 bits", "lis 0,0|ori 0,0,39976|stdx 5,1,0", with_frame(40000, emit_method_monitor_enter)},
      {"monitor exit beyond 16 bits", "lis 0,0|ori 0,0,39976|ldx 5,1,0", with_frame(40000, emit_method_monitor_exit)},
  };
  for (const WordsCase &k : cases) {
    SCOPED_TRACE(k.what);
    Emitted e = emit_words(k.emit);
    // The same emitter runs once per pass. For these checks the sizing count must be exact, not
    // merely an upper bound.
    Emitted s = size_words(k.emit);
    std::vector<uint32_t> want = oracle_words(oracle, oracle_count, k.words);
    EXPECT_EQ(hex_words(e.words), hex_words(want));
    EXPECT_EQ(e.error, 0u);
    EXPECT_EQ(s.nwords, e.nwords);
  }
}

// The checks that load r0 leave it busy as they found it and no longer known.
TEST(CheckWords, R0IsNoLongerKnownAfterTheChecksThatLoadIt) {
  // Each of these overwrites r0, with a code, a wide constant or zero. The immediate forms of the
  // bound checks are left out because they don't touch r0.
  void (*const loads_r0[])(EmitContextT *) = {
      [](EmitContextT *c) { emit_exception_check_direct(c, 5); },
      [](EmitContextT *c) { emit_outofbound_check(c, 5, 32768, 1); },
      [](EmitContextT *c) { emit_outofbound_check2(c, 5, 0x12345, 1); },
      [](EmitContextT *c) { emit_arraystore_check(c, 3); },
      [](EmitContextT *c) { emit_except_linkerror(c); },
  };
  for (auto f : loads_r0) {
    Emitted e = emit_words([f](EmitContextT *c) {
      // Plants a remembered value of 77. If the flag survived the check, later code could reuse 77
      // although r0 now holds something else.
      c->flags |= EMIT_R0_KNOWN;
      c->r0_value = 77;
      f(c);
    });
    EXPECT_EQ(e.ctx.flags & (EMIT_R0_KNOWN | EMIT_R0_BUSY), 0u);
  }
  // The opposite case: a busy mark set by the caller must survive, since the check may only drop a
  // mark it set itself.
  Emitted busy = emit_words([](EmitContextT *c) {
    c->flags |= EMIT_R0_BUSY;
    emit_arraystore_check(c, 3);
  });
  EXPECT_EQ(busy.ctx.flags & EMIT_R0_BUSY, uint32_t(EMIT_R0_BUSY));
}

// ---------------------------------------------------------------------------------------------
// Executed checks.

struct TrapLog {
  // What one executed check left behind. The count separates a missing trap from a repeated one,
  // and the other fields hold the last trap only.
  int count = 0;
  TrapSight sight{};
  uint64_t r12 = 0;
};
// Global because the hook is installed with a null user pointer. Every run assigns a fresh log
// first, so a trap from an earlier run can't satisfy a later expectation.
TrapLog g_traps;

// Records the trap as the handler would read it and resumes after the trap word.
void record_trap(uint64_t, ppcrt::SavedRegs r, void *) {
  const uint32_t *at = reinterpret_cast<const uint32_t *>(r.nip());
  g_traps.count++;
  // The neighbours matter because the same trap word can have two meanings: equal to -1 is read as
  // a division overflow before a divide, but as a null check without one.
  g_traps.sight = TrapSight{at[-1], at[0], at[1], r.gpr(0)};
  g_traps.r12 = r.gpr(12);
  // nip still points at the trap word, so without the 4 added here the same trap would fire again
  // on return. Execution goes on with the rest of the code, for instance the divide behind a
  // divisor check.
  r.nip() += 4;
}

// Ties the hook to a scope, so it is removed even when a fatal assertion leaves the function
// early.
struct TrapHook {
  TrapHook() { ppcrt::set_trap_hook(record_trap, nullptr); }
  ~TrapHook() { ppcrt::clear_trap_hook(); }
};

// The thread's execution environment as far as the pending-exception check reads it.
struct FakeEE {
  alignas(8) uint8_t bytes[1024] = {};
};

struct CheckRun {
  const char *what;
  Built code;
  // These arrive in r3 and r4, the registers the checks under test are built on.
  uint64_t a0, a1;
  bool traps;
  int64_t code_expected;  // when it traps
};

// Runs each row under one hook and compares trap count and code. The fatal assertion on the build
// error returns from this helper only, so the remaining rows are skipped while the calling test
// carries on.
void expect_runs(const std::vector<CheckRun> &runs, FakeEE *ee = nullptr) {
  TrapHook hook;
  for (const CheckRun &r : runs) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(r.code.error, 0u);
    g_traps = TrapLog{};
    call_built(r.code, r.a0, r.a1, 0, 0, reinterpret_cast<uint64_t>(ee), 0);
    EXPECT_EQ(g_traps.count, r.traps ? 1 : 0);
    // The sight is decoded only after exactly one trap. With a count of zero it would still be the
    // empty value from the reset.
    if (r.traps && g_traps.count == 1) {
      EXPECT_EQ(trap_code(g_traps.sight), r.code_expected);
    }
  }
}

TEST(CheckExecution, ArrayBounds) {
  std::vector<CheckRun> runs;
  // r3 is the length and r4 the index, in the order the trap compares them: it fires when length
  // is unsigned less than or equal to index.
  Built reg = build_code([](EmitContextT *c) { emit_outofbound_check(c, 3, 4, 0); }, blr());
  for (int64_t len : {0, 1, 10})
    for (int64_t i : {int64_t(-1), int64_t(0), len - 1, len}) {
      // For length 10 the indexes -1 and 10 trap while 0 and 9 pass. For length 0 all of them
      // trap, because len - 1 is then -1 as well.
      bool out = i < 0 || i >= len;
      runs.push_back({"register index", reg, uint64_t(len), uint64_t(i), out, 5});
    }
  // A constant index: immediate within 16 bits, through r0 beyond.
  for (int64_t k : {int64_t(32767), int64_t(32768), int64_t(-1)}) {
    Built b = build_code([k](EmitContextT *c) { emit_outofbound_check(c, 3, k, 1); }, blr());
    // Lengths k and k + 1 sit on the two sides of the condition: for k = 32768, lengths 0 and
    // 32768 trap, 32769 and 40000 pass. For k = -1 every length traps, since -1 is the largest
    // unsigned value.
    for (int64_t len : {int64_t(0), k, k + 1, int64_t(40000)})
      runs.push_back({"constant index", b, uint64_t(len), 0, k < 0 || k >= len, 5});
  }
  expect_runs(runs);
}

TEST(CheckExecution, RangeCheckAAboveB) {
  Built reg = build_code([](EmitContextT *c) { emit_outofbound_check2(c, 3, 4, 0); }, blr());
  // The bound itself sits in r0 here. The trap instruction reads register 0 as a real register,
  // not as the constant zero, and the register form must not use r0 as scratch before the
  // comparison.
  Built in_r0 = build_code([](EmitContextT *c) {
    emit_move_gr_i8(c, 0, 20);
    emit_outofbound_check2(c, 3, 0, 0);
  }, blr());
  Built konst = build_code([](EmitContextT *c) { emit_outofbound_check2(c, 3, 20, 1); }, blr());
  // 70000 does not fit the immediate, so this build takes the path that loads r0 before comparing
  // registers.
  Built wide = build_code([](EmitContextT *c) { emit_outofbound_check2(c, 3, 70000, 1); }, blr());
  expect_runs({
      {"above", reg, 21, 20, true, 5},      {"equal", reg, 20, 20, false, 0},
      {"below", reg, 19, 20, false, 0},     {"bound in r0 above", in_r0, 21, 0, true, 5},
      {"bound in r0 equal", in_r0, 20, 0, false, 0}, {"constant above", konst, 21, 0, true, 5},
      {"constant below", konst, 19, 0, false, 0},    {"wide above", wide, 70001, 0, true, 5},
      {"wide equal", wide, 70000, 0, false, 0},
  });
}

TEST(CheckExecution, Divisors) {
  // The guarded divisions: the zero check, the overflow check right before the divide.
  Built w = build_code([](EmitContextT *c) { emit_div_gr_gr(c, 3, 3, 4, 0); }, blr());
  Built d = build_code([](EmitContextT *c) { emit_div_gr8_gr8(c, 3, 3, 4, 0); }, blr());
  std::vector<CheckRun> runs;
  // The checks look at the divisor alone, so 7 by -1 traps just as the minimum value does. By 0
  // only the first check fires, which keeps the count at one although execution continues through
  // the second check and the divide.
  for (const Built &b : {w, d}) {
    runs.push_back({"by 0", b, 7, 0, true, 3});
    runs.push_back({"by 1", b, 7, 1, false, 0});
    runs.push_back({"by -1", b, 7, uint64_t(-1), true, TRAP_DIVIDE_OVERFLOW});
  }
  runs.push_back({"MIN by -1", w, uint64_t(int64_t(INT32_MIN)), uint64_t(-1), true, TRAP_DIVIDE_OVERFLOW});
  runs.push_back({"MIN by -1 (64)", d, uint64_t(INT64_MIN), uint64_t(-1), true, TRAP_DIVIDE_OVERFLOW});
  expect_runs(runs);
}

TEST(CheckExecution, PendingException) {
  Built b = build_framed([](EmitContextT *c) { emit_exception_check_direct(c, 5); }, 112, blr());
  FakeEE ee;
  TrapHook hook;
  // 255 matters because the trap tests for signed greater than zero: the byte must be loaded
  // zero-extended, as a sign extension would turn it into -1 and the check would stay silent.
  for (int pending : {0, 1, 255}) {
    SCOPED_TRACE(pending);
    ee.bytes[112] = static_cast<uint8_t>(pending);
    g_traps = TrapLog{};
    call_built(b, 0, 0, 0, 0, reinterpret_cast<uint64_t>(&ee), 0);
    EXPECT_EQ(g_traps.count, pending != 0 ? 1 : 0);
    if (g_traps.count) {
      EXPECT_EQ(trap_code(g_traps.sight), 9);
    }
  }
}

TEST(CheckExecution, StackLimitAgainstTheStackPointer) {
  // r14 := r1 + delta, then the check.
  Built b = build_framed([](EmitContextT *c) {
    // The delta comes in through r3. Adding it to the live r1 puts the limit 8 below, exactly at,
    // or 8 above the stack pointer, and only the last one traps; equality is still allowed.
    emit_add_gr_gr(c, 14, 1, 3, 0);
    emit_stackoverflow_check(c);
  }, 112, blr());
  TrapHook hook;
  for (int64_t delta : {-8, 0, 8}) {
    SCOPED_TRACE(delta);
    g_traps = TrapLog{};
    call_built(b, uint64_t(delta), 0, 0, 0, 0, 0);
    EXPECT_EQ(g_traps.count, delta > 0 ? 1 : 0);
    if (g_traps.count) {
      EXPECT_EQ(trap_code(g_traps.sight), 16);
    }
  }
}

TEST(CheckExecution, ArrayStoreAndNullChecks) {
  Built store = build_code([](EmitContextT *c) { emit_arraystore_check(c, 3); }, blr());
  Built null = build_code([](EmitContextT *c) { emit_explicit_nullpointer_check(c, 3); }, blr());
  Built object = build_code([](EmitContextT *c) { emit_nullpointer_object_check(c, 3); }, blr());
  std::vector<CheckRun> runs = {{"store result 0", store, 0, 0, true, 8},
                           {"store result 1", store, 1, 0, false, 0}};
  // The two null checks differ in the value they trap on: the explicit one on 0, the object one on
  // 16. Each is also run with the other's value to show that it passes.
  for (uint64_t v : {0, 8, 16}) {
    runs.push_back({"explicit null", null, v, 0, v == 0, 4});
    runs.push_back({"object null", object, v, 0, v == 16, 4});
  }
  expect_runs(runs);
}

TEST(CheckExecution, MethodErrorsCarryTheMethodBlock) {
  struct {
    void (*emit)(EmitContextT *);
    int64_t code;
  } rows[] = {{emit_except_linkerror, 1}, {emit_except_abstractmethod, 2}, {emit_except_illeagalaccess, 18}};
  TrapHook hook;
  for (const auto &row : rows) {
    auto f = row.emit;
    Built b = build_code([f](EmitContextT *c) {
      c->mb = kMethod;
      f(c);
    }, blr());
    ASSERT_EQ(b.error, 0u);
    g_traps = TrapLog{};
    call_built(b);
    // Fatal, because code and r12 are meaningless if the trap was not recorded.
    ASSERT_EQ(g_traps.count, 1);
    EXPECT_EQ(trap_code(g_traps.sight), row.code);
    EXPECT_EQ(g_traps.r12, reinterpret_cast<uint64_t>(kMethod));
  }
}

// A synchronized method's lock object goes to its frame word and comes back from it, within 16
// bits of r1 and beyond (through r0). The method's frame lies inside the scaffold's, below the
// scaffold's own saves.
TEST(MonitorSlot, TheLockObjectComesBackFromItsFrameWord) {
  for (int frame : {112, 40000}) {
    SCOPED_TRACE(frame);
    Built b = build_framed([frame](EmitContextT *c) {
      c->frame_size = static_cast<uint32_t>(frame);
      emit_method_monitor_enter(c, 3);
      // Clears r3 between store and load, and the load goes to r5, so the returned lock can only
      // have come from the frame word. The all-ones lock would expose a store or load narrower
      // than 64 bits.
      emit_move_gr_i8(c, 3, 0);
      emit_method_monitor_exit(c, 5);
      emit_move_gr_gr(c, 3, 5);
    }, frame + 64, blr());
    ASSERT_EQ(b.error, 0u);
    for (uint64_t lock : {uint64_t(0x123456789abcull), uint64_t(0), ~uint64_t(0)})
      EXPECT_EQ(call_built(b, lock), lock);
  }
}

// The independent reading agrees with the protocol's own sequences on words that are not ours.
TEST(TrapProtocol, SequencesOfTheGlueAndTheInvokers) {
  // Each word is li 0,code, the instruction before the trap. The expectations show that 0x4011 and
  // 0x4020 are reported as 0x7011 and 0x7020, while 0x4004 and 0x6004 are reported unchanged.
  const uint32_t li_4011 = 0x38004011, li_4020 = 0x38004020, li_4004 = 0x38004004, li_6004 = 0x38006004;
  const uint32_t tdi_eq_r3_0 = 0x08830000;  // tdi 4,3,0
  EXPECT_EQ(trap_code({li_4011, tdi_eq_r3_0, 0, 0x4011}), 0x7011);
  EXPECT_EQ(trap_code({li_4020, tdi_eq_r3_0, 0, 0x4020}), 0x7020);
  EXPECT_EQ(trap_code({li_4004, tdi_eq_r3_0, 0, 0x4004}), 0x4004);
  EXPECT_EQ(trap_code({li_6004, tdi_eq_r3_0, 0, 0x6004}), 0x6004);
  EXPECT_EQ(trap_code({0, 0x0c83ffff, 0x60000000, 0}), 4);  // twi eq,r3,-1 without a divide
  EXPECT_EQ(trap_code({0, 0x7f8b0008, 0, 0x4002}), 0x4002);  // td 28,r11,r0 with r0 = 0x4002
  EXPECT_EQ(trap_code({0, 0x7c256088, 0, 0}), 5);            // td gtu,r5,r12: not the stack check
}

}  // namespace
