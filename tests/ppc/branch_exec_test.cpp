// Branches, returns and calls executed under qemu: counted loops on CTR, returns and branches through
// LR and CTR over CR states, calls of runtime routines by index (near and 128 MB away), and the
// runtime-interface sequences: the transition frame and the thread's last-frame record, the
// type-check stubs with their patched sites, the save area of the registers native calls kill,
// CTR for counted loops and the card marks of the write barrier.
#include <gtest/gtest.h>

#include <cstring>

#include "bbattr.h"
#include "codegen/codegen_start.h"
#include "emit_operand.h"
#include "exec_util.h"
#include "fake/fake_codegen.h"
#include "host/startup.h"
#include "oracle.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/toc_access.h"
#include "vmrecords.h"

namespace {

// The expected encoding comes from the oracle table by its assembler text, so the tests hold no
// hand-written opcode; `at(0)` throws if the lookup gives no word.
uint32_t blr() { return oracle_words(oracle, oracle_count, "blr").at(0); }

// Code under test at kCode; runtime routines near it and 128 MB above it.
constexpr uint64_t kCode = 0x50000000, kFar = 0x58000000;
constexpr size_t kCodeBytes = 1 << 20;

// Two fixed regions 0x08000000 bytes (128 MB) apart. A relative branch on PPC reaches about 32 MB
// either way, so code in one cannot reach the other with a plain `b` or `bl`.
struct Memory {
  uint32_t *code = static_cast<uint32_t *>(map_fixed(kCode, kCodeBytes));
  uint32_t *far = static_cast<uint32_t *>(map_fixed(kFar, 1 << 16));
  // Both cursors count 32-bit words, not bytes, because they are added to `uint32_t` pointers.
  // They only grow: code built earlier stays callable.
  size_t used = 0, far_used = 0;
};
// The function-local static maps the fixed addresses once, on first use, and every test in the
// process then shares the same cursors.
Memory &mem() {
  static Memory m;
  return m;
}

// Builds at the cursor and moves it past the counted words plus one more, so the next routine does
// not overlap this one.
Built here(const EmitFn &fn, uint32_t flags = 0) {
  Memory &m = mem();
  Built b = build_code_at(m.code + m.used, fn, blr(), flags);
  m.used += b.nwords + 1;
  return b;
}
Built far_away(const EmitFn &fn) {
  Memory &m = mem();
  Built b = build_code_at(m.far + m.far_used, fn, blr());
  m.far_used += b.nwords + 1;
  return b;
}
// Like `here`, but with a 256-byte frame around the body, for code that makes calls and so
// overwrites LR. `after` optionally emits code behind the body.
Built framed_here(const EmitFn &body, const EmitFn *after = nullptr) {
  Memory &m = mem();
  Built b = build_framed(body, 256, blr(), 0, m.code + m.used, after);
  m.used += b.nwords + 1;
  return b;
}

uint64_t addr(const Built &b) { return reinterpret_cast<uint64_t>(b.entry); }
// Compares whole instruction words, so a branch of the same kind with other condition or hint bits
// does not match.
bool has_word(const Built &b, const char *text) {
  uint32_t w = oracle_words(oracle, oracle_count, text).at(0);
  for (uint32_t x : built_words(b))
    if (x == w) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------

TEST(CountedLoops, IterateExactlyTheCount) {
  // r3 = n iterations of r5 += 1; with a condition the loop also ends when r5 reaches r4.
  auto loop = [](uint32_t kind, uint32_t cond) {
    return build_code([=](EmitContextT *c) {
      emit_move_CTR_gr(c, 3);
      emit_move_gr_i2(c, 5, 0);
      // Taken after the two set-up words, so the back branch repeats only the add and the compare
      // and never reloads CTR or r5.
      uint64_t top = c->code_ptr;
      emit_add_gr_i4(c, 5, 5, 1, 0);
      emit_cmp_gr8_gr8(c, 7, 5, 4);
      if (kind == 1) {
        // Kind 1 goes back while the decremented CTR is not 0 and the condition holds. With
        // COND_NE it therefore stops at whichever comes first, the count or r5 == r4.
        emit_jmpctr(c, 1 | COND_HINT_TAKEN, cond, 7, top);
      } else {
        // The target skips two words, this branch and the jump back, so both must stay one word
        // long.
        emit_jmpctr(c, 2, cond, 7, c->code_ptr + 8);  // out when CTR reaches 0
        emit_jmp_uncond(c, top);
      }
      emit_move_gr_gr(c, 3, 5);
    }, blr());
  };
  Built plain1 = loop(1, COND_ALWAYS), plain2 = loop(2, COND_ALWAYS);
  Built until_equal = loop(1, COND_NE), until_zero_if_ne = loop(2, COND_NE);
  for (uint64_t n : {1, 2, 7}) {
    EXPECT_EQ(call_built(plain1, n, 1000), n);
    EXPECT_EQ(call_built(plain2, n, 1000), n);
    EXPECT_EQ(call_built(until_equal, n, 1000), n);
    // With n = 7 and r4 = 2 the second pass makes r5 equal to r4, NE fails and the loop ends at 2.
    // With n = 1 CTR runs out first and the result is 1.
    EXPECT_EQ(call_built(until_equal, n, 2), n < 2 ? n : 2);
    // r4 = 1000 is never reached, so NE holds when CTR becomes 0 and the exit is taken. With r4 ==
    // n the exit would be missed and CTR would wrap below 0.
    EXPECT_EQ(call_built(until_zero_if_ne, n, 1000), n);
  }
}

TEST(RegisterBranches, OverConditionRegisterStates) {
  Built target = build_code([](EmitContextT *c) { emit_move_gr_i2(c, 3, 77); }, blr());
  struct Cond {
    uint32_t cond;
    // The C++ model of the condition, from which the expected outcome is worked out for each pair
    // of values.
    bool (*holds)(int64_t, int64_t);
    bool logical;
  } conds[] = {
      {COND_EQ, [](int64_t a, int64_t b) { return a == b; }, false},
      {COND_NE | COND_HINT_TAKEN, [](int64_t a, int64_t b) { return a != b; }, false},
      {COND_LT | COND_HINT_NOT_TAKEN, [](int64_t a, int64_t b) { return a < b; }, false},
      {COND_LE, [](int64_t a, int64_t b) { return a <= b; }, false},
      {COND_GT | COND_HINT_TAKEN, [](int64_t a, int64_t b) { return a > b; }, false},
      {COND_GE, [](int64_t a, int64_t b) { return a >= b; }, false},
      {COND_LTU, [](int64_t a, int64_t b) { return uint64_t(a) < uint64_t(b); }, true},
      {COND_GEU | COND_HINT_TAKEN, [](int64_t a, int64_t b) { return uint64_t(a) >= uint64_t(b); }, true},
      {COND_ALWAYS, [](int64_t, int64_t) { return true; }, false},
  };
  // The pairs with -1 separate the two compares: -1 < 1 when signed, but as unsigned -1 is 2^64 -
  // 1 and so greater than 1.
  const int64_t values[][2] = {{1, 2}, {2, 1}, {5, 5}, {-1, 1}, {1, -1}};
  for (const Cond &k : conds) {
    for (int crf : {0, 7}) {
      SCOPED_TRACE(::testing::Message() << "cond " << std::hex << k.cond << " crf " << crf);
      auto compare = [&](EmitContextT *c) {
        if (k.logical) emit_cmpl_gr8_gr8(c, crf, 3, 4);
        else emit_cmp_gr8_gr8(c, crf, 3, 4);
      };
      // A taken return leaves with r3 = 1; otherwise the next word sets 0 before the final blr. r3
      // is overwritten only after the compare has read it.
      Built ret = build_code([&](EmitContextT *c) {
        compare(c);
        emit_move_gr_i2(c, 3, 1);
        emit_ret_cond(c, k.cond, crf);
        emit_move_gr_i2(c, 3, 0);
      }, blr());
      // The jump leaves LR alone, so the blr in `target` returns straight to the test with 77.
      // When not taken, control falls through to this routine's own blr with 0.
      Built jmp = build_code([&](EmitContextT *c) {
        compare(c);
        emit_move_gr_addr(c, 5, addr(target));
        emit_move_gr_i2(c, 3, 0);
        emit_jmp_gr(c, k.cond, crf, 5);
      }, blr());
      // A taken call overwrites LR, hence the frame. The target goes into CTR by hand, and
      // `emit_call_gr` gets -1 in place of a register number.
      Built call = build_framed([&](EmitContextT *c) {
        compare(c);
        emit_move_gr_addr(c, 5, addr(target));
        emit_move_CTR_gr(c, 5);
        emit_move_gr_i2(c, 3, 0);
        emit_call_gr(c, k.cond, crf, -1);
      }, 256, blr());
      for (auto &v : values) {
        bool taken = k.holds(v[0], v[1]);
        EXPECT_EQ(call_built(ret, v[0], v[1]), taken ? 1u : 0u) << v[0] << " " << v[1];
        EXPECT_EQ(call_built(jmp, v[0], v[1]), taken ? 77u : 0u) << v[0] << " " << v[1];
        EXPECT_EQ(call_built(call, v[0], v[1]), taken ? 77u : 0u) << v[0] << " " << v[1];
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Runtime routines by index: routine i returns i.

struct RoutineTable {
  uint64_t near[RT_ROUTINE_COUNT], far[RT_ROUTINE_COUNT];
  // Far routines answer 100 + i instead of i, so a call that lands in the wrong region gives a
  // wrong result rather than passing by chance.
  RoutineTable() {
    for (int i = 0; i < RT_ROUTINE_COUNT; i++) {
      near[i] = addr(here([=](EmitContextT *c) { emit_move_gr_i2(c, 3, i); }));
      far[i] = addr(far_away([=](EmitContextT *c) { emit_move_gr_i2(c, 3, 100 + i); }));
    }
  }
};

TEST(RuntimeRoutines, CallAndJumpNearAndFar) {
  // Checked before the table exists, because its constructor writes code into both regions.
  ASSERT_NE(mem().code, nullptr);
  ASSERT_NE(mem().far, nullptr);
  static RoutineTable t;
  for (bool far : {false, true}) {
    // Must be set before the code below is emitted: the emitter chooses the near or far form from
    // the routine's address in this table.
    _rt_lib_table = reinterpret_cast<uint64_t>(far ? t.far : t.near);
    for (int i : {0, 3, 17, 33}) {
      SCOPED_TRACE(::testing::Message() << "routine " << i << (far ? " far" : " near"));
      uint64_t want = (far ? 100 : 0) + i;
      Built call = framed_here([=](EmitContextT *c) { emit_rt_call(c, i); });
      // Needs no frame: the routine's own blr returns to the test. The linking form below changes
      // LR and so is framed.
      Built jmp = here([=](EmitContextT *c) { emit_rt_jmp(c, i, 0); });
      Built jmp_link = framed_here([=](EmitContextT *c) { emit_rt_jmp(c, i, 1); });
      ASSERT_EQ(call.error | jmp.error | jmp_link.error, 0u);
      // The indirect form must appear exactly when the routine is out of reach; a near routine has
      // to be called without going through CTR.
      EXPECT_EQ(has_word(call, "bctrl"), far);
      EXPECT_EQ(has_word(jmp, "bctr"), far);
      EXPECT_EQ(call_built(call), want);
      EXPECT_EQ(call_built(jmp), want);
      EXPECT_EQ(call_built(jmp_link), want);
    }
  }
  // An absent routine: the error word, so the method is not installed.
  t.near[9] = 0;
  // The loop above ended on the far table, so the near one, whose entry 9 is now zero, has to be
  // selected again.
  _rt_lib_table = reinterpret_cast<uint64_t>(t.near);
  EXPECT_EQ(here([](EmitContextT *c) { emit_rt_call(c, 9); }).error, uint32_t(EMIT_ERR_NO_ROUTINE));
  // The pointer is global, so it is cleared to keep later tests from using this table.
  _rt_lib_table = 0;
}

// ---------------------------------------------------------------------------------------------
// The transition frame and the thread's last-frame record (ee + 0x230, r16 = ee).

struct FakeEE {
  alignas(16) uint8_t bytes[sizeof(ExecEnv)] = {};
  uint64_t &head() { return *reinterpret_cast<uint64_t *>(bytes + offsetof(ExecEnv, jlf_head)); }
};

// The record's address and four of its words: previous record, caller's r1, return address and
// r15, at word indexes 0, 1, 3 and 4.
struct JlfSeen {
  uint64_t record, prev, caller_sp, ret, r15;
} jlf_seen;

// Called from the code under test with ee in r3: follows the thread's record.
extern "C" void inspect_jlf(FakeEE *ee) {
  const uint64_t *r = reinterpret_cast<const uint64_t *>(ee->head());
  jlf_seen = {ee->head(), r[0], r[1], r[3], r[4]};
}

constexpr uint64_t kPrevRecord = 0x1111222233334444ull, kR15 = 0x1515;

TEST(TransitionFrame, LinkUnlinkAndTheRecordACalleeFinds) {
  // Bit 4 selects which return address the record holds: with it, the LR value on entry to the
  // sequence; without it, the address of the word after the frame push.
  for (int how : {1, 4}) {
    SCOPED_TRACE(::testing::Message() << "how " << how);
    uint64_t recorded = 0, lr = 0, push_word = 0;
    Built b = build_framed([&](EmitContextT *c) {
      emit_move_memd_gr(c, 31, 0, 1, 0);  // r1 before
      emit_move_gr_i4(c, 15, kR15);
      if (how & 4) {
        // A call to the word right behind itself changes nothing but LR, which gives the record a
        // known value to hold.
        emit_call_addr(c, COND_ALWAYS, 0, c->code_ptr + 4);  // LR := the next word
        lr = c->code_ptr;
      }
      push_word = c->code_ptr;
      recorded = emit_set_jit_last_frame(c, how);
      emit_move_gr_gr(c, 3, 16);
      emit_call_CGLUE(c, descriptor_of(inspect_jlf));
      emit_set_unjit_last_frame(c, how);
      emit_move_memd_gr(c, 31, 8, 1, 0);  // r1 after
    }, 256, blr());
    ASSERT_EQ(b.error, 0u);
    FakeEE ee;
    ee.head() = kPrevRecord;
    uint64_t out[2] = {};
    // Cleared on each pass so that values seen in the first mode cannot satisfy the checks of the
    // second.
    jlf_seen = {};
    // The last two arguments arrive in r16 (the thread) and r31 (the output array), as the emitted
    // code expects.
    call_built(b, 0, 0, 0, 0, reinterpret_cast<uint64_t>(&ee), reinterpret_cast<uint64_t>(out));
    EXPECT_EQ(out[1], out[0]) << "r1 restored";
    EXPECT_EQ(ee.head(), kPrevRecord) << "record unlinked";
    // The frame is 152 bytes and the record starts 112 above the new r1, leaving 40 bytes, exactly
    // its five words. If r1 was 0x1000, the record is at 0xfd8.
    EXPECT_EQ(jlf_seen.record, out[0] - 152 + 112);
    EXPECT_EQ(jlf_seen.prev, kPrevRecord);
    EXPECT_EQ(jlf_seen.caller_sp, out[0]);
    EXPECT_EQ(jlf_seen.r15, kR15);
    if (how & 4) {
      EXPECT_EQ(recorded, 0u);
      EXPECT_EQ(jlf_seen.ret, lr);
    } else {
      EXPECT_EQ(recorded, push_word + 4) << "the word after addi r1,r1,-152";
      EXPECT_EQ(jlf_seen.ret, recorded);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Type-check stubs: the slow paths are fakes that look at the thread's record and answer.

FakeEE *stub_ee;
uint64_t checkcast_ret, checkcast_calls;
// Reads the return address out of the linked record, which shows that the stub had set up the
// transition frame before the call.
extern "C" void _jit_checkcast_quick() {
  const uint64_t *r = reinterpret_cast<const uint64_t *>(stub_ee->head());
  checkcast_ret = r[3];
  checkcast_calls++;
}
// The two answers differ, so a result shows which stub its site reached.
extern "C" uint64_t _jit_is_instance_of_quick() { return 42; }
extern "C" uint64_t _jit_aastore_is_instance_of() { return 43; }

TEST(TypeCheckStubs, SitesCallTheirStubsAndReturnToThem) {
  TypeCheckSiteT sites[4];
  // r3: checkcast site (kind 0), then 100; r4: the instanceof answer; r5: the array-store answer.
  EmitFn body = [&](EmitContextT *c) {
    // Reset inside the body, so each run of it records its sites from `sites[0]` again.
    c->tc_sites = c->tc_next = sites;
    emit_regist_addr_instanceof_C(c, 0);
    emit_move_gr_i2(c, 14, 100);
    emit_regist_addr_instanceof_C(c, 1);
    // The next site overwrites r3, so the answer 42 is kept in r15, a register that calls
    // preserve. Added to the 100 in r14 it gives the 142 expected below.
    emit_move_gr_gr(c, 15, 3);
    emit_regist_addr_instanceof_C(c, 2);
    emit_move_gr_gr(c, 3, 15);
    emit_add_gr_gr(c, 3, 3, 14, 0);
    emit_move_memd_gr(c, 31, 0, 3, 0);
  };
  // Has to run after the body, when all sites are registered: it emits the stubs and patches each
  // site to call its own.
  EmitFn stubs = [&](EmitContextT *c) { emit_instanceof_C(c); };
  Built b = build_framed(body, 256, blr(), 0, nullptr, &stubs);
  ASSERT_EQ(b.error, 0u);
  FakeEE ee;
  ee.head() = kPrevRecord;
  stub_ee = &ee;
  checkcast_calls = 0;
  uint64_t out[1] = {};
  EXPECT_EQ(call_built(b, 0, 0, 0, 0, reinterpret_cast<uint64_t>(&ee), reinterpret_cast<uint64_t>(out)),
            142u);
  EXPECT_EQ(checkcast_calls, 1u);
  EXPECT_EQ(checkcast_ret, sites[0].site + 4) << "the frame ends with the address after the bl";
  EXPECT_EQ(ee.head(), kPrevRecord);
}

// ---------------------------------------------------------------------------------------------

TEST(KillRegisterSave, CoversItsAreaAndRoundTrips) {
  // Distinct values into f1-f13 and r3-r12 from `in`; saved at 112(r1); every register clobbered;
  // the save area copied out; reloaded; every register stored to `out`.
  static uint64_t in[23], area[23], out[23];
  // Slots 0-12 belong to f1-f13 and slots 13-22 to r3-r12. That is why the offsets for r are 8 *
  // (r + 10): r3 is at 104, slot 13.
  for (int i = 0; i < 23; i++) {
    in[i] = 0x0101010101010101ull * (i + 1);
    // The FPR slots hold real doubles, from 1.5 to 13.5, whose bit patterns differ from each other
    // and from the repeated-byte integers.
    if (i < 13) {
      double d = 1.5 + i;
      std::memcpy(&in[i], &d, 8);
    }
  }
  Built b = build_framed([&](EmitContextT *c) {
    // r14 and r15 serve as base and scratch throughout because they are outside the saved set.
    emit_move_gr_addr(c, 14, reinterpret_cast<uint64_t>(in));
    for (int f = 1; f <= 13; f++) emit_move_fr8_mem(c, f, 14, 8 * (f - 1), 0);
    for (int r = 3; r <= 12; r++) emit_move_gr_memd(c, r, 14, 8 * (r + 10), 0);
    // The area takes 23 * 8 = 184 bytes, from 112 to 296, and so fits in the 336-byte frame.
    emit_save_kill_regC(c, 112);
    // Every FPR gets the bits of `in[22]`, which match none of their own values, so a register
    // that is not reloaded shows up.
    for (int f = 1; f <= 13; f++) emit_move_fr8_mem(c, f, 14, 8 * 22, 0);
    for (int r = 3; r <= 12; r++) emit_move_gr_i2(c, r, -1);
    emit_move_gr_addr(c, 14, reinterpret_cast<uint64_t>(area));
    for (int i = 0; i < 23; i++) {
      emit_move_gr_memd(c, 15, 1, 112 + 8 * i, 0);
      emit_move_memd_gr(c, 14, 8 * i, 15, 0);
    }
    emit_restore_kill_regC(c, 112);
    emit_move_gr_addr(c, 14, reinterpret_cast<uint64_t>(out));
    for (int f = 1; f <= 13; f++) emit_move_mem_fr8(c, 14, 8 * (f - 1), f, 0);
    for (int r = 3; r <= 12; r++) emit_move_memd_gr(c, 14, 8 * (r + 10), r, 0);
  }, 336, blr());
  ASSERT_EQ(b.error, 0u);
  call_built(b);
  for (int i = 0; i < 23; i++) {
    EXPECT_EQ(area[i], in[i]) << "save slot " << 112 + 8 * i;
    EXPECT_EQ(out[i], in[i]) << "register " << (i < 13 ? "f" : "r") << (i < 13 ? i + 1 : i - 10);
  }
}

TEST(LoopInit, CtrFromRegistersSpillsAndConstants) {
  fake_codegen_reset();
  // The spilled operand below names slot 3, so its count must come out as 9.
  fake_codegen.spill_values[3] = 9;
  opnd spilled{};
  spilled.reg = 3;
  spilled.flag1 = 6;
  spilled.flag0 = OPND_SPILLED;
  opnd in_reg{};
  in_reg.flag1 = 5;
  struct Row {
    const char *what;
    EmitOperandT op;
    uint64_t r5, want;
  } rows[] = {
      // An int count: only its low word counts (sign-extended).
      {"int register", {EOP_REG, 'I', 5, &in_reg}, 0xffffffff00000007ull, 7},
      {"long register", {EOP_REG, 'J', 5, &in_reg}, 0x100000007ull, 0x100000007ull},
      {"spilled int", {EOP_REG, 'I', 6, &spilled}, 0, 9},
      {"constant", {EOP_CONST, 'I', 0x12345, nullptr}, 0, 0x12345},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Built b = build_code([&](EmitContextT *c) {
      // The test's argument arrives in r3, while the register rows describe their count as living
      // in r5.
      emit_move_gr_gr(c, 5, 3);
      emit_loop_init_I(c, &r.op);
      // CTR is read back as the result, so the count is checked without running a loop.
      emit_move_gr_CTR(c, 3);
    }, blr());
    ASSERT_EQ(b.error, 0u);
    EXPECT_EQ(call_built(b, r.r5), r.want);
  }
  // Only the spilled row may reload; the register and constant rows must leave the counter alone.
  EXPECT_EQ(fake_codegen.reloads, 1);
}

TEST(WriteBarrier, MarksExactlyTheObjectsCard) {
  static uint8_t cards[4096];
  const uint64_t objects[] = {0x123456789ab0ull, 0x7fff0000ull, 0x40000000aa00ull, 0x200ull};
  const uint64_t masks[] = {0, ~0ull, 0x0000ffffffffffffull, 0xffffffffull};
  for (uint64_t a : objects) {
    for (uint64_t mask : masks) {
      SCOPED_TRACE(::testing::Message() << std::hex << "object " << a << " mask " << mask);
      // The table start that puts this object's card in the middle of `cards`.
      uint64_t index = (a & mask) >> 9;
      wb_heap_addr_mask = mask;
      // For object 0x200 with a full mask the index is 1, so the start is one byte below the
      // middle and the barrier lands on `cards[2048]`. For large indexes the subtraction wraps,
      // and adding the index back wraps to the same byte.
      wb_card_table_start = reinterpret_cast<uint64_t>(cards + 2048) - index;
      Built b = build_code([](EmitContextT *c) { emit_write_barrier(c, 9, 3); }, blr());
      std::memset(cards, 0, sizeof cards);
      call_built(b, a);
      // Looks at the whole array, so a mark on a neighbouring card or a second mark fails as well
      // as a missing one.
      for (size_t i = 0; i < sizeof cards; i++) ASSERT_EQ(cards[i], i == 2048 ? 1 : 0) << "byte " << i;
    }
  }
}

}  // namespace
