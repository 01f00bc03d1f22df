// Spill slots: the reload and store words of every type at small and large offsets (the large ones
// through r0) and of constant slots, against the assembler; the three-entry store queue; and every
// type stored and reloaded by code that runs, with the int reload sign-extending.
#include <gtest/gtest.h>

#include <cstring>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "emit_operand.h"
#include "emit_util.h"
#include "exec_util.h"
#include "mem_kind.h"
#include "oracle.h"
#include "ppc/encoders.h"

namespace {

uint32_t blr() { return oracle_words(oracle, oracle_count, "blr").at(0); }

constexpr uint16_t kVar = 7;  // the spilled variable's number

// A spilled operand of `type` in machine register `reg`, the variable's slot at `offset`.
struct Spilled {
  int32_t slots[16] = {};
  opnd slot{};
  Spilled(uint16_t type, int reg, int32_t offset) {
    slots[kVar] = offset;
    slot.kind = static_cast<uint16_t>(type | OPND_F_REG);
    slot.reg = kVar;
    slot.flag0 = OPND_SPILLED;
    slot.flag1 = static_cast<uint8_t>(reg);
  }
};

int32_t constant_slot(int16_t c) { return static_cast<int32_t>(0xffff0000u | static_cast<uint16_t>(c)); }

struct WordsRow {
  uint16_t type;
  int32_t offset;
  const char *load, *store;  // oracle lines (store: none for a constant slot)
};

TEST(SpillWords, ReloadsAndStoresAgainstTheAssembler) {
  const WordsRow rows[] = {
      {OPND_T_INT, 0, "lwa 5,0(1)", "stw 5,0(1)"},
      {OPND_T_INT, 32760, "lwa 5,32760(1)", "stw 5,32760(1)"},
      {OPND_T_INT, 32768, "lis 0,0|ori 0,0,32768|lwax 5,1,0", "lis 0,0|ori 0,0,32768|stwx 5,1,0"},
      {OPND_T_LONG, 0, "ld 5,0(1)", "std 5,0(1)"},
      {OPND_T_LONG, 32760, "ld 5,32760(1)", "std 5,32760(1)"},
      {OPND_T_LONG, 32768, "lis 0,0|ori 0,0,32768|ldx 5,1,0", "lis 0,0|ori 0,0,32768|stdx 5,1,0"},
      {OPND_T_REF, 32760, "ld 5,32760(1)", "std 5,32760(1)"},
      {OPND_T_REF, 32768, "lis 0,0|ori 0,0,32768|ldx 5,1,0", "lis 0,0|ori 0,0,32768|stdx 5,1,0"},
      {OPND_T_FLOAT, 0, "lfs 5,0(1)", "stfs 5,0(1)"},
      {OPND_T_FLOAT, 32760, "lfs 5,32760(1)", "stfs 5,32760(1)"},
      {OPND_T_FLOAT, 32768, "lis 0,0|ori 0,0,32768|lfsx 5,1,0", "lis 0,0|ori 0,0,32768|stfsx 5,1,0"},
      {OPND_T_DOUBLE, 0, "lfd 5,0(1)", "stfd 5,0(1)"},
      {OPND_T_DOUBLE, 32760, "lfd 5,32760(1)", "stfd 5,32760(1)"},
      {OPND_T_DOUBLE, 32768, "lis 0,0|ori 0,0,32768|lfdx 5,1,0", "lis 0,0|ori 0,0,32768|stfdx 5,1,0"},
      {OPND_T_INT, constant_slot(-3), "li 5,-3", nullptr},
      {OPND_T_INT, constant_slot(5), "li 5,5", nullptr},
      {OPND_T_INT, constant_slot(0), "li 5,0", nullptr},
      {OPND_T_LONG, constant_slot(-3), "li 5,-3", nullptr},
      {OPND_T_REF, constant_slot(0), "li 5,0", nullptr},
  };
  for (const WordsRow &r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + " at " + std::to_string(r.offset));
    Spilled s(r.type, 5, r.offset);
    auto load = [&](EmitContextT *c) {
      c->spill_slot = s.slots;
      EXPECT_EQ(loadSpill(c, &s.slot), 5);
    };
    Emitted e = emit_words(load);
    EXPECT_EQ(hex_words(e.words), hex_words(oracle_words(oracle, oracle_count, r.load)));
    EXPECT_EQ(size_words(load).nwords, e.nwords);
    EXPECT_TRUE(e.ctx.flags2 & EMIT2_FRAME_USED);
    if (!r.store) continue;
    auto store = [&](EmitContextT *c) {
      c->spill_slot = s.slots;
      EXPECT_EQ(pushSpill(c, &s.slot), 5);
      EXPECT_EQ(c->nwords, 0u) << "the store waits for popSpill";
      popSpill(c);
    };
    Emitted st = emit_words(store);
    EXPECT_EQ(hex_words(st.words), hex_words(oracle_words(oracle, oracle_count, r.store)));
    EXPECT_EQ(size_words(store).nwords, st.nwords);
    EXPECT_TRUE(st.ctx.flags2 & EMIT2_FRAME_USED);
  }
}

TEST(SpillQueue, ThreeStoresInOrderAFourthSetsTheErrorWord) {
  Spilled a(OPND_T_INT, 5, 8), b(OPND_T_LONG, 6, 16), c(OPND_T_DOUBLE, 7, 24), d(OPND_T_INT, 8, 32);
  int32_t slots[16] = {};
  slots[kVar] = 8;
  Emitted e = emit_words([&](EmitContextT *ctx) {
    ctx->spill_slot = slots;
    slots[kVar] = 8;
    pushSpill(ctx, &a.slot);
    slots[kVar] = 16;
    pushSpill(ctx, &b.slot);
    slots[kVar] = 24;
    pushSpill(ctx, &c.slot);
    EXPECT_EQ(ctx->error, 0u);
    EXPECT_EQ(ctx->pending_spill[0].offset, 8);
    EXPECT_EQ(ctx->pending_spill[1].reg, 6);
    EXPECT_EQ(ctx->pending_spill[2].kind, OPND_T_DOUBLE);
    slots[kVar] = 32;
    pushSpill(ctx, &d.slot);
    EXPECT_EQ(ctx->error, uint32_t(EMIT_ERR_SPILL_QUEUE));
    popSpill(ctx);
    for (const PendingSpillT &p : ctx->pending_spill) EXPECT_EQ(p.kind, 0);
    size_t n = ctx->nwords;
    popSpill(ctx);
    EXPECT_EQ(ctx->nwords, n) << "an empty queue emits nothing";
  });
  std::vector<uint32_t> want = oracle_words(oracle, oracle_count, "stw 5,0(1)");
  ASSERT_EQ(e.nwords, 3u);
  // stw 5,8(1); std 6,16(1); stfd 7,24(1): the first one's opcode and register fields.
  EXPECT_EQ(e.words[0] & 0xffff0000u, want[0] & 0xffff0000u);
  EXPECT_EQ(e.words[0] & 0xffff, 8u);
}

// An empty queue sets no frame flag: popSpill runs after every quadruple.
TEST(SpillQueue, NothingQueuedLeavesTheFrameFlagAlone) {
  Emitted e = emit_words([](EmitContextT *c) { popSpill(c); });
  EXPECT_EQ(e.nwords, 0u);
  EXPECT_FALSE(e.ctx.flags2 & EMIT2_FRAME_USED);
}

// ---------------------------------------------------------------------------------------------
// Executed: store from register 5 (GPR or FPR), clobber it, reload it, hand it back.

constexpr int kFrame = 32816;  // room for a slot at 32768 below the framed code's saved words

Built round_trip(uint16_t type, int32_t offset, int32_t *slots, opnd *slot) {
  return build_framed([=](EmitContextT *c) {
    c->spill_slot = slots;
    bool fp = type == OPND_T_FLOAT || type == OPND_T_DOUBLE;
    bool single = type == OPND_T_FLOAT;
    if (fp) {
      // The value comes in out[0]; out[1] holds zero; the reload goes to out[2].
      single ? emit_move_fr4_mem(c, 5, 31, 0, MEMK_FIELD) : emit_move_fr8_mem(c, 5, 31, 0, MEMK_FIELD);
    }
    if (offset >= 0) {
      int r = pushSpill(c, slot);
      if (!fp) emit_move_gr_gr(c, r, 3);
      popSpill(c);
      if (fp) emit_move_fr8_mem(c, 5, 31, 8, MEMK_FIELD);
      else emit_move_gr_i2(c, 5, 0);
    }
    loadSpill(c, slot);
    if (fp) single ? emit_move_mem_fr4(c, 31, 16, 5, MEMK_FIELD) : emit_move_mem_fr8(c, 31, 16, 5, MEMK_FIELD);
    else emit_move_gr_gr(c, 3, 5);
  }, kFrame, blr());
}

TEST(SpillExecution, EveryTypeComesBack) {
  for (int32_t offset : {0, 32760, 32768}) {
    SCOPED_TRACE(offset);
    struct {
      uint16_t type;
      uint64_t in, out;
    } gprs[] = {
        {OPND_T_INT, uint64_t(-1), uint64_t(-1)},
        // The int reload sign-extends the low word, whatever the register's upper word held.
        {OPND_T_INT, 0x1234567880000000ull, 0xffffffff80000000ull},
        {OPND_T_INT, 0x7fffffff, 0x7fffffff},
        {OPND_T_LONG, 0x8123456789abcdefull, 0x8123456789abcdefull},
        {OPND_T_REF, 0x00007fff12345678ull, 0x00007fff12345678ull},
    };
    for (const auto &g : gprs) {
      Spilled s(g.type, 5, offset);
      Built b = round_trip(g.type, offset, s.slots, &s.slot);
      ASSERT_EQ(b.error, 0u);
      EXPECT_EQ(call_built(b, g.in), g.out) << g.type;
    }
    {
      Spilled s(OPND_T_DOUBLE, 5, offset);
      Built b = round_trip(OPND_T_DOUBLE, offset, s.slots, &s.slot);
      double io[3] = {-1.0e-300, 0.0, 0.0};
      call_built(b, 0, 0, 0, 0, 0, reinterpret_cast<uint64_t>(io));
      EXPECT_EQ(io[2], -1.0e-300);
    }
    {
      Spilled s(OPND_T_FLOAT, 5, offset);
      Built b = round_trip(OPND_T_FLOAT, offset, s.slots, &s.slot);
      float io[6] = {3.25e-20f, 0, 0, 0, 0, 0};
      call_built(b, 0, 0, 0, 0, 0, reinterpret_cast<uint64_t>(io));
      EXPECT_EQ(io[4], 3.25e-20f);
    }
  }
}

TEST(SpillExecution, AConstantSlotGivesTheImmediate) {
  for (int16_t k : {int16_t(-3), int16_t(5), int16_t(0), int16_t(-32768), int16_t(32767)}) {
    for (uint16_t type : {OPND_T_INT, OPND_T_LONG}) {
      Spilled s(type, 5, constant_slot(k));
      Built b = round_trip(type, -1, s.slots, &s.slot);
      EXPECT_EQ(static_cast<int64_t>(call_built(b, 99)), k);
    }
  }
}

}  // namespace
