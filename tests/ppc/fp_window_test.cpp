// The scheduling window around the floating-point sequences, with a recording scheduler: which
// words are handed to the scheduler, that the idioms close the window once before their first
// branch (or before the load of the scratch slot) and reopen it after their last word, and that no
// store to the scratch slot below r1 ever shares a window with the load that reads it back.
#include <gtest/gtest.h>

#include "emit_operand.h"
#include "emit_util.h"
#include "fake/fake_scheduler.h"
#include "op_codes.h"
#include "oracle.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

uint32_t word(const char *text) { return oracle_words(oracle, oracle_count, text).at(0); }

// Whether a word is a load or store based on r1 at displacement -8 or -4 (the scratch slot).
bool touches_scratch(uint32_t w) {
  uint32_t op = w >> 26, ra = (w >> 16) & 31;
  int16_t d = static_cast<int16_t>(w & 0xffff);
  bool dform = (op >= 32 && op <= 55) || op == 58 || op == 62;
  if (op == 58 || op == 62) d = static_cast<int16_t>(d & ~3);
  return dform && ra == 1 && (d == -8 || d == -4);
}
bool is_store(uint32_t w) {
  uint32_t op = w >> 26;
  return (op >= 36 && op <= 39) || (op >= 44 && op <= 47) || (op >= 52 && op <= 55) || op == 62;
}

struct Row {
  const char *text;  // oracle lines of the whole sequence
  size_t scheduled;  // words handed to the scheduler
  int closes;        // times the sequence closes the window
  void (*emit)(EmitContextT *);
};

const EmitOperandT reg_b{EOP_REG, 'D', 3, nullptr};
const double one = 1.0;
const EmitOperandT const_b{EOP_FTABLE, 'D', reinterpret_cast<int64_t>(&one), nullptr};
const double nan_value = __builtin_nan("");
const EmitOperandT nan_b{EOP_FTABLE, 'D', reinterpret_cast<int64_t>(&nan_value), nullptr};

const Row rows[] = {
    {"extsw 0,5; std 0,-8(1); lfd 1,-8(1); fcfid 1,1", 3, 1, [](EmitContextT *c) { emit_convert_int2double(c, 1, 5); }},
    {"extsw 0,5; std 0,-8(1); lfd 2,-8(1); fcfid 2,2 | frsp 2,2", 4, 1, [](EmitContextT *c) { emit_convert_int2float(c, 2, 5); }},
    {"std 5,-8(1); lfd 1,-8(1); fcfid 1,1", 2, 1, [](EmitContextT *c) { emit_convert_long2double(c, 1, 5); }},
    {"sradi 0,5,53; addic 0,0,1; cmpldi 1,0,1; std 5,-8(1) | ble 1,.+24; rldicl 0,5,0,53; addic 0,0,0x7ff; or 0,0,5 | rldicr 0,0,0,52; std 0,-8(1); lfd 0,-8(1); fcfid 0,0 | frsp 1,0", 0, 1, [](EmitContextT *c) { emit_convert_long2float(c, 1, 5); }},
    {"fcmpu 7,1,1; li 3,0; bso 7,.+16; fctiwz 0,1 | stfd 0,-8(1); lwa 3,-4(1)", 0, 1, [](EmitContextT *c) { emit_convert_double2int(c, 3, 1); }},
    {"fcmpu 7,1,1; li 3,0; bso 7,.+16; fctidz 0,1 | stfd 0,-8(1); ld 3,-8(1)", 2, 1, [](EmitContextT *c) { emit_convert_double2long(c, 3, 1); }},
    {"frsp 1,2", 1, 0, [](EmitContextT *c) { emit_convert_double2float(c, 1, 2); }},
    {"stfd 31,112(1)", 1, 0, [](EmitContextT *c) { emit_move_stack_fr8(c, 14, 31); }},
    {"fmul 5,7,8; fadd 5,6,5", 2, 0, [](EmitContextT *c) { emit_fma8(c, 1, 5, 6, 7, 8); }},
    {"fabs 1,2", 1, 0, [](EmitContextT *c) { emit_abs_fr(c, 1, 2); }},
    {"fcmpu 7,2,2; fmr 1,2; bso 7,.+8; fneg 1,2", 0, 1, [](EmitContextT *c) { emit_neg_fr(c, 1, 2); }},
    {"fcmpu 7,1,2; cror 29,29,31", 2, 0, [](EmitContextT *c) { emit_fcmpu_fr_fr(c, 7, COND_GT, 1, 2); }},
    {"fcmpu 7,1,2; cror 29,29,31; li 3,-1; blt 7,.+16 | li 3,0; beq 7,.+8; li 3,1", 2, 1, [](EmitContextT *c) { emit_fcmpu_gr_fr_fr(c, 6, 3, 1, 2); }},
    {"fcmpu 1,3,3; fcmpu 7,2,3; cror 28,28,7; fmr 1,2 | bge 7,.+8; fmr 1,3", 4, 1, [](EmitContextT *c) { emit_max_fr8_fr8(c, 1, 2, 3); }},
    {"fcmpu 1,3,3; fcmpu 7,2,3; cror 29,29,7; bgt 7,.+8 | fmr 3,2", 3, 1, [](EmitContextT *c) { emit_min_fr8_fr8(c, 3, 2, 3); }},
    {"fcmpu 1,4,4; fcmpu 7,4,4; cror 28,28,7", 3, 0, [](EmitContextT *c) { emit_max_fr_fr(c, 4, 4, 4); }},
    {"fcmpu 7,3,3; fcmpu 1,2,3; cror 4,4,31; fmr 1,2 | bne 1,.+52; lfs 0,584(16); fcmpu 7,2,0; bne 7,.+40 | stfd 3,-8(1); lwz 10,-8(1); stfd 2,-8(1); lwz 11,-8(1) | sradi. 11,11,31; beq 0,.+24; sradi. 10,10,31; beq 0,.+12 | b .+12; bge 1,.+8; fmr 1,3", 4, 1, [](EmitContextT *c) { emit_maxz_fr8_fr8(c, 1, 2, 3, &reg_b, nullptr); }},
    {"fcmpu 7,3,3; fcmpu 1,2,3; cror 4,4,31; bne 1,.+52 | lfs 0,584(16); fcmpu 7,2,0; bne 7,.+40; stfd 3,-8(1) | lwz 10,-8(1); stfd 2,-8(1); lwz 11,-8(1); sradi. 11,11,31 | beq 0,.+20; sradi. 10,10,31; beq 0,.+16; b .+12 | blt 1,.+8; fmr 3,2", 3, 1, [](EmitContextT *c) { emit_maxz_fr8_fr8(c, 3, 2, 3, &reg_b, nullptr); }},
    {"fcmpu 1,2,13; fmr 1,2; bge 1,.+8; fmr 1,13", 2, 1, [](EmitContextT *c) { emit_maxz_fr8_fr8(c, 1, 2, 13, &const_b, nullptr); }},
    {"fmr 1,13", 1, 0, [](EmitContextT *c) { emit_maxz_fr8_fr8(c, 1, 2, 13, &nan_b, nullptr); }},
};

TEST(FpWindow, IdiomsCloseTheWindowOnceAndScheduleOnlyTheirLeadingWords) {
  for (const Row &r : rows) {
    SCOPED_TRACE(r.text);
    MethodEmission m;
    emit_add_gr_gr(&m.c, 3, 4, 5, 0);
    r.emit(&m.c);
    EXPECT_EQ(m.c.error, 0u);
    EXPECT_EQ(fake_sched.records.size(), 1 + r.scheduled);
    EXPECT_EQ(fake_sched.finalized, r.closes);
    EXPECT_TRUE(m.c.flags & EMIT_SCHED_OPEN) << "the window is open again";
    ASSERT_EQ(fake_sched.opened_at.size(), size_t(1 + r.closes));
    // Every word once, in order (the recording scheduler keeps arrival order).
    uint32_t n = m.c.nwords;
    m.c.code_ptr = cs_bb_finalize(&m.c);
    std::vector<uint32_t> expected = oracle_words(oracle, oracle_count, r.text);
    expected.insert(expected.begin(), word("add 3,4,5"));
    EXPECT_EQ(hex_words(std::vector<uint32_t>(m.code, m.code + n)), hex_words(expected));
    // No load of the scratch slot is scheduled, and a window holds at most one store to it.
    size_t stores = 0;
    for (const inst_buf &rec : fake_sched.records) {
      if (!touches_scratch(rec.words[0])) continue;
      EXPECT_TRUE(is_store(rec.words[0])) << std::hex << rec.words[0];
      EXPECT_EQ(rec.mem_kind, MEMK_STACK | MEMK_STORE);
      stores++;
    }
    EXPECT_LE(stores, 1u);
    if (r.closes) {
      // The reopen comes after the last word written in place.
      size_t in_place = expected.size() - 1 - r.scheduled;
      size_t leading = 0;
      while (leading < r.scheduled && leading + 1 < fake_sched.records.size() &&
             fake_sched.records[leading + 1].words[0] == expected[1 + leading])
        leading++;
      EXPECT_EQ(fake_sched.opened_at[1], m.addr(1 + leading + in_place));
    }
  }
}

// The library calls are unmovable from their first word to their last.
TEST(FpWindow, LibraryCallsScheduleNothing) {
  const EmitFn calls[] = {
      [](EmitContextT *c) { emit_op_fr8(c, OPU_SIN, 1, 1); },
      [](EmitContextT *c) { emit_op_fr(c, OPU_COS, 1, 1); },
      [](EmitContextT *c) { emit_op_fr8_fr8(c, OPB_REM, 1, 1, 2); },
      [](EmitContextT *c) { emit_op_fr8_fr8(c, OPB_POW, 1, 1, 2); },
  };
  for (const EmitFn &f : calls) {
    MethodEmission m;
    f(&m.c);
    EXPECT_TRUE(fake_sched.records.empty());
    EXPECT_EQ(fake_sched.finalized, 1);
    EXPECT_EQ(fake_sched.opened_at.back(), m.addr(m.c.nwords));
  }
}

}  // namespace
