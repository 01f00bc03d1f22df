// The checks in a scheduled method, with the encoder tests' recording scheduler and a recording
// inlined-frame registration: in a block covered by a handler the trap is written between a flush
// and a reopen of the window; elsewhere it goes to the scheduler with its site record on its slot.
// The site carries the quadruple's inlined frame, in the emitting pass only, and none for a
// quadruple that cannot raise (unless it is an OPC_OBJECTLINK). The stack check and the monitor
// slot make no record; r0 holds no known value after the checks that load it.
#include <gtest/gtest.h>

#include <vector>

#include "codegen/codegen_services.h"
#include "codegen/exception_checks.h"
#include "fake/fake_scheduler.h"
#include "host/pipeline.h"
#include "minfo.h"
#include "ppc/encoders.h"

namespace {

struct Registration {
  void *frame;
  uint64_t address;
  Cp2imfNodeT **list;
};
std::vector<Registration> g_registered;
char g_nodes[64][32];

}  // namespace

Cp2imfNodeT *register_inlined_method_frame(EmitContextT *ctx, void *sfs, uint64_t address,
                                           Cp2imfNodeT **head) {
  (void)ctx;
  g_registered.push_back({sfs, address, head});
  return reinterpret_cast<Cp2imfNodeT *>(g_nodes[g_registered.size() % 64]);
}

namespace {

constexpr uint32_t TRAP_PO_MASK = 0xfc000000u;

bool is_trap(uint32_t w) {
  uint32_t po = w >> 26, xo = (w >> 1) & 0x3ff;
  return po == 2 || po == 3 || (po == 31 && (xo == 4 || xo == 68));
}

struct Check {
  const char *what;
  void (*emit)(EmitContextT *);
  bool loads_r0;
};

const Check kChecks[] = {
    {"pending", [](EmitContextT *c) { emit_exception_check_direct(c, 5); }, true},
    {"zero divisor", [](EmitContextT *c) { emit_arithmetic_check(c, 2, 1, 5); }, false},
    {"zero divisor 64", [](EmitContextT *c) { emit_arithmetic_check_gr8(c, 2, 1, 5); }, false},
    {"overflow", [](EmitContextT *c) { emit_arithmetic_overflow_check(c, 5); }, false},
    {"overflow 64", [](EmitContextT *c) { emit_arithmetic_overflow_check_gr8(c, 5); }, false},
    {"bound register", [](EmitContextT *c) { emit_outofbound_check(c, 5, 6, 0); }, false},
    {"bound constant", [](EmitContextT *c) { emit_outofbound_check(c, 5, 7, 1); }, false},
    {"bound wide", [](EmitContextT *c) { emit_outofbound_check(c, 5, 40000, 1); }, true},
    {"range", [](EmitContextT *c) { emit_outofbound_check2(c, 5, 6, 0); }, false},
    {"range wide", [](EmitContextT *c) { emit_outofbound_check2(c, 5, 40000, 1); }, true},
    {"explicit null", [](EmitContextT *c) { emit_explicit_nullpointer_check(c, 5); }, false},
    {"object null", [](EmitContextT *c) { emit_nullpointer_object_check(c, 5); }, false},
    {"array store", [](EmitContextT *c) { emit_arraystore_check(c, 3); }, true},
};

// A method whose block 0 holds one quadruple of exception kind `kind` (15: cannot raise), of
// opcode `opcode`, whose inlined frame is entry `frame` of the compile context's table.
struct CheckMethod {
  minfo *mi = static_cast<minfo *>(calloc(1, sizeof(minfo)));
  sfs_entry sfs[4] = {};
  cattr quad{};
  cattr *quads[1] = {&quad};
  MethodEmission m;
  CheckMethod(unsigned kind, uint32_t flags, bool open = true, int16_t pass = EMIT_PASS_EMITTING,
              unsigned opcode = OPC_IALOAD, uint16_t frame = 2)
      : m(open, pass) {
    mi->flags = MI_SFS;
    mi->sfs = sfs;
    mi->n_sfs = 4;
    quad.word0 = opcode;
    quad.oflags = static_cast<uint16_t>(kind << 12);
    quad.frame_supplement = frame;
    m.block.flags = flags;
    m.block.cattr = quads;
    m.block.n_cattr = 1;
    m.c.cur_quad = 0;
    m.c.minfo = mi;
    m.c.flags |= EMIT_R0_KNOWN;
    g_registered.clear();
  }
  ~CheckMethod() { free(mi); }
};

TEST(CheckWindow, InAHandlerBlockTheTrapSitsBetweenAFlushAndAReopen) {
  for (const Check &k : kChecks) {
    SCOPED_TRACE(k.what);
    CheckMethod t(3, BB_IN_TRY);
    k.emit(&t.m.c);
    // Every word before the trap was scheduled; the trap was written after the flush.
    EXPECT_EQ(fake_sched.finalized, 1);
    ASSERT_EQ(fake_sched.opened_at.size(), 2u);
    for (const inst_buf &r : fake_sched.records) EXPECT_FALSE(is_trap(r.words[0]));
    size_t before = fake_sched.records.size();
    const uint32_t *trap = reinterpret_cast<const uint32_t *>(fake_sched.opened_at[1]) - 1;
    EXPECT_TRUE(is_trap(*trap)) << std::hex << *trap;
    EXPECT_EQ(t.m.addr(static_cast<int>(before)), reinterpret_cast<uint64_t>(trap));
    ASSERT_EQ(g_registered.size(), 1u);
    EXPECT_EQ(g_registered[0].address, reinterpret_cast<uint64_t>(trap));
    EXPECT_EQ(g_registered[0].frame, &t.sfs[2]);
    EXPECT_EQ(g_registered[0].list, &t.m.c.imf_exc_list);
    EXPECT_EQ(t.m.c.flags & EMIT_SCHED_OPEN, uint32_t(EMIT_SCHED_OPEN));
    EXPECT_EQ((t.m.c.flags & EMIT_R0_KNOWN) == 0, k.loads_r0);
  }
}

TEST(CheckWindow, ElsewhereTheSiteRidesOnTheTrapsSlot) {
  for (const Check &k : kChecks) {
    SCOPED_TRACE(k.what);
    CheckMethod t(3, 0);
    k.emit(&t.m.c);
    EXPECT_EQ(fake_sched.finalized, 0);
    ASSERT_FALSE(fake_sched.records.empty());
    const inst_buf &last = fake_sched.records.back();
    EXPECT_TRUE(is_trap(last.words[0]));
    ASSERT_EQ(g_registered.size(), 1u);
    EXPECT_EQ(last.imf_fixup, reinterpret_cast<Cp2imfNodeT *>(g_nodes[1]));
    EXPECT_EQ(last.mem_kind, uint32_t(MEMK_TRAP));
    EXPECT_EQ(g_registered[0].frame, &t.sfs[2]);
  }
}

TEST(CheckWindow, WhichQuadruplesGetASiteRecord) {
  struct Row {
    const char *what;
    unsigned kind, opcode;
    uint16_t frame;
    int16_t pass;
    bool sfs_flag;
    bool recorded;
    bool root;  // recorded with frame 0
  } rows[] = {
      {"may raise", 3, OPC_IALOAD, 2, EMIT_PASS_EMITTING, true, true, false},
      {"root frame", 3, OPC_IALOAD, 0, EMIT_PASS_EMITTING, true, true, true},
      {"cannot raise", 15, OPC_IALOAD, 2, EMIT_PASS_EMITTING, true, false, false},
      {"an explicit check", 15, OPC_NULLCHECK, 2, EMIT_PASS_EMITTING, true, true, false},
      {"object link", 15, OPC_OBJECTLINK, 2, EMIT_PASS_EMITTING, true, true, false},
      {"sizing pass", 3, OPC_IALOAD, 2, EMIT_PASS_SIZING, true, false, false},
      {"no inlined frames", 3, OPC_IALOAD, 2, EMIT_PASS_EMITTING, false, false, false},
  };
  for (const Row &r : rows) {
    for (const Check &k : kChecks) {
      SCOPED_TRACE(std::string(r.what) + ": " + k.what);
      CheckMethod t(r.kind, 0, true, r.pass, r.opcode, r.frame);
      if (!r.sfs_flag) t.mi->flags = 0;
      k.emit(&t.m.c);
      ASSERT_EQ(g_registered.size(), r.recorded ? 1u : 0u);
      if (r.recorded) {
        EXPECT_EQ(g_registered[0].frame, r.root ? nullptr : &t.sfs[2]);
      }
    }
  }
}

// The stack check and the monitor slot are ordinary words: no flush, no record.
TEST(CheckWindow, StackCheckAndMonitorSlotMakeNoRecord) {
  CheckMethod t(3, BB_IN_TRY);
  t.m.c.frame_size = 112;
  emit_stackoverflow_check(&t.m.c);
  emit_method_monitor_enter(&t.m.c, 5);
  emit_method_monitor_exit(&t.m.c, 5);
  EXPECT_EQ(fake_sched.finalized, 0);
  EXPECT_EQ(fake_sched.records.size(), 3u);
  EXPECT_TRUE(g_registered.empty());
}

// The guarded divisions keep the window closed around both checks and the divide; the checks
// inside reopen nothing.
TEST(CheckWindow, DivisionSequencesStayClosed) {
  for (bool guarded : {false, true}) {
    CheckMethod t(3, guarded ? uint32_t(BB_IN_TRY) : 0u);
    emit_div_gr_gr(&t.m.c, 3, 4, 5, 0);
    emit_div_gr8_gr8(&t.m.c, 3, 4, 5, 0);
    EXPECT_TRUE(fake_sched.records.empty());
    const uint32_t *w = reinterpret_cast<const uint32_t *>(t.m.addr(0));
    // twi 2; twi 4; divw; tdi 2; tdi 4; divd: each overflow trap right before its divide.
    EXPECT_EQ(w[1] & TRAP_PO_MASK, 3u << 26);
    EXPECT_EQ(w[2] >> 26, 31u);
    EXPECT_EQ(w[4] & TRAP_PO_MASK, 2u << 26);
    EXPECT_EQ(w[5] >> 26, 31u);
    EXPECT_EQ(g_registered.size(), 4u);
    for (const Registration &r : g_registered) EXPECT_NE(r.address, 0u);
    EXPECT_EQ(g_registered[1].address, t.m.addr(1));
    EXPECT_EQ(g_registered[3].address, t.m.addr(4));
  }
}

// Every division sequence, in handler blocks and elsewhere: each overflow trap is the word right
// before its divide, where the trap handler looks for it.
TEST(CheckWindow, EveryOverflowTrapDirectlyPrecedesItsDivide) {
  struct {
    const char *what;
    void (*emit)(EmitContextT *);
  } rows[] = {
      {"div", [](EmitContextT *c) { emit_div_gr_gr(c, 3, 4, 5, 1); }},
      {"div 64", [](EmitContextT *c) { emit_div_gr8_gr8(c, 3, 4, 5, 1); }},
      {"rem", [](EmitContextT *c) { emit_rem_gr_gr(c, 3, 4, 5, 0); }},
      {"rem into an operand", [](EmitContextT *c) { emit_rem_gr_gr(c, 4, 4, 5, 0); }},
      {"rem through r0", [](EmitContextT *c) { emit_rem_gr_gr(c, 0, 4, 0, 0); }},
  };
  for (uint32_t flags : {0u, uint32_t(BB_IN_TRY)}) {
    for (const auto &r : rows) {
      SCOPED_TRACE(std::string(r.what) + (flags ? " in a handler block" : ""));
      CheckMethod t(3, flags);
      emit_move_gr_i2(&t.m.c, 6, 1);  // a scheduled word before the sequence
      r.emit(&t.m.c);
      emit_move_gr_i2(&t.m.c, 7, 1);  // and one after it
      t.m.c.flags &= ~EMIT_SCHED_OPEN;
      t.m.c.code_ptr = cs_bb_finalize(&t.m.c);
      const uint32_t *w = reinterpret_cast<const uint32_t *>(t.m.addr(0));
      int n = static_cast<int>((t.m.c.code_ptr - t.m.addr(0)) / 4), traps = 0;
      for (int i = 0; i < n; i++) {
        uint32_t po = w[i] >> 26, to = (w[i] >> 21) & 31;
        if ((po == 2 || po == 3) && to == 4 && (w[i] & 0xffff) == 0xffff) {
          traps++;
          ASSERT_LT(i + 1, n);
          uint32_t xo = (w[i + 1] >> 1) & 0x1ff;
          EXPECT_TRUE((w[i + 1] >> 26) == 31 && (xo == 491 || xo == 489)) << std::hex << w[i + 1];
        }
      }
      EXPECT_EQ(traps, 1);
    }
  }
}

}  // namespace
