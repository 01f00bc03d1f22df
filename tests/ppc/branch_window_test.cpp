// The scheduling window around branches, calls, returns and the runtime-interface sequences, with a
// recording scheduler: every branch, return and call closes the window before its first word and
// reopens it after its last and hands the scheduler no record; the transition frame keeps the window
// closed until it is unlinked; the write barrier schedules all but its card store; the register
// save area and the loop count are ordinary words; the patching of type-check sites schedules
// nothing.
#include <gtest/gtest.h>

#include "codegen/codegen_start.h"
#include "emit_operand.h"
#include "emit_util.h"
#include "fake/fake_scheduler.h"
#include "host/startup.h"
#include "oracle.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

uint32_t word(const char *text) { return oracle_words(oracle, oracle_count, text).at(0); }

uint64_t rt_table[RT_ROUTINE_COUNT];

TEST(BranchWindow, UnmovableEncodersCloseAndReopenTheWindow) {
  for (uint64_t &w : rt_table) w = 0x7000000000ull;
  _rt_lib_table = reinterpret_cast<uint64_t>(rt_table);
  static const FunctionDescriptorT near{0, 0, 0};
  static const FunctionDescriptorT other{0x7100000000ull, 0x41008000, 0x1234};
  struct Row {
    const char *name;
    void (*emit)(EmitContextT *);
  } rows[] = {
      {"ret", [](EmitContextT *c) { emit_ret(c); }},
      {"ret_cond", [](EmitContextT *c) { emit_ret_cond(c, COND_EQ, 7); }},
      {"jmp_gr", [](EmitContextT *c) { emit_jmp_gr(c, COND_ALWAYS, 0, 5); }},
      {"call_gr", [](EmitContextT *c) { emit_call_gr(c, COND_NE, 0, 5); }},
      {"jmpcr", [](EmitContextT *c) { emit_jmpcr(c, COND_EQ, 7, c->code_ptr + 64); }},
      {"jmp_uncond", [](EmitContextT *c) { emit_jmp_uncond(c, c->code_ptr - 64); }},
      {"jmp_uncond far", [](EmitContextT *c) { emit_jmp_uncond(c, 0x7000000000ull); }},
      {"jmp_cond_short", [](EmitContextT *c) { emit_jmp_cond_short(c, COND_LT, 7, 8); }},
      {"jmpctr", [](EmitContextT *c) { emit_jmpctr(c, 1, COND_ALWAYS, 0, c->code_ptr - 16); }},
      {"call_addr", [](EmitContextT *c) { emit_call_addr(c, COND_ALWAYS, 0, c->code_ptr + 64); }},
      {"call_addr far", [](EmitContextT *c) { emit_call_addr(c, COND_EQ, 7, 0x7000000000ull); }},
      {"rt_call", [](EmitContextT *c) { emit_rt_call(c, 3); }},
      {"rt_jmp", [](EmitContextT *c) { emit_rt_jmp(c, 3, 1); }},
      {"CGLUE", [](EmitContextT *c) { FunctionDescriptorT f{c->code_ptr + 64, 0, 0}; emit_call_CGLUE(c, &f); }},
      {"CGLUE_updateSP", [](EmitContextT *c) { emit_call_CGLUE_updateSP(c, &other); }},
      {"CGLUE_absolute", [](EmitContextT *c) { emit_call_CGLUE_absolute(c, &near); }},
      {"CGLUE_saveLR", [](EmitContextT *c) { emit_call_CGLUE_saveLR(c, &other); }},
      {"COTHER", [](EmitContextT *c) { emit_call_COTHER(c, COND_ALWAYS, 0, &other); }},
      {"COTHER cond", [](EmitContextT *c) { emit_call_COTHER(c, COND_GT, 7, &other); }},
      {"COTHER_updateSP", [](EmitContextT *c) { emit_call_COTHER_updateSP(c, COND_ALWAYS, 0, &other); }},
      {"COTHER_wgpr0", [](EmitContextT *c) { emit_call_COTHER_wgpr0(c, COND_ALWAYS, 0, &other); }},
      {"COTHER_saveLR_wgpr0", [](EmitContextT *c) { emit_call_COTHER_saveLR_wgpr0(c, COND_ALWAYS, 0, &other); }},
      {"Cfdsc", [](EmitContextT *c) { emit_call_Cfdsc(c, 0x7200000000ull); }},
      {"Cgr", [](EmitContextT *c) { emit_call_Cgr(c, COND_ALWAYS, 0, 9); }},
      {"jit frame pair", [](EmitContextT *c) { emit_set_jit_last_frame(c, 1); emit_set_unjit_last_frame(c, 1); }},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    MethodEmission m;
    emit_add_gr_gr(&m.c, 3, 4, 5, 0);
    r.emit(&m.c);
    uint32_t n = m.c.nwords - 1;
    EXPECT_GE(n, 1u);
    EXPECT_EQ(m.c.error, 0u);
    EXPECT_EQ(fake_sched.records.size(), 1u) << "no word of it was scheduled";
    EXPECT_EQ(fake_sched.finalized, 1) << "the window closed once, before its first word";
    EXPECT_TRUE(m.c.flags & EMIT_SCHED_OPEN);
    ASSERT_EQ(fake_sched.opened_at.size(), 2u);
    EXPECT_EQ(fake_sched.opened_at[1], m.addr(1 + n)) << "reopened after its last word";
    EXPECT_EQ(m.code[0], word("add 3,4,5"));
  }
  _rt_lib_table = 0;
}

// Between the link and the unlink of the transition frame the window stays closed: the words there
// are written in place.
TEST(BranchWindow, TransitionFrameKeepsTheWindowClosed) {
  MethodEmission m;
  emit_set_jit_last_frame(&m.c, 4);
  EXPECT_FALSE(m.c.flags & EMIT_SCHED_OPEN);
  uint32_t before = m.c.nwords;
  emit_add_gr_gr(&m.c, 3, 4, 5, 0);
  EXPECT_EQ(m.code[before], word("add 3,4,5"));
  EXPECT_TRUE(fake_sched.records.empty());
  emit_set_unjit_last_frame(&m.c, 4);
  EXPECT_TRUE(m.c.flags & EMIT_SCHED_OPEN);
  EXPECT_EQ(fake_sched.opened_at.back(), m.addr(m.c.nwords));

  // Opened nowhere when it was closed at the link.
  MethodEmission closed(false);
  emit_set_jit_last_frame(&closed.c, 4);
  emit_set_unjit_last_frame(&closed.c, 4);
  EXPECT_FALSE(closed.c.flags & EMIT_SCHED_OPEN);
  EXPECT_TRUE(fake_sched.opened_at.empty());
}

TEST(BranchWindow, OrdinaryWordsOfTheSequencesAreScheduled) {
  {
    MethodEmission m;
    emit_save_kill_regC(&m.c, 112);
    emit_restore_kill_regC(&m.c, 112);
    EXPECT_EQ(fake_sched.records.size(), 46u);
    EXPECT_EQ(fake_sched.finalized, 0);
    EXPECT_EQ(fake_sched.records[0].mem_kind, 1u) << "stfd: a store of memory kind 0";
    EXPECT_EQ(fake_sched.records[0].fpr_use, 1ull << 1);
    EXPECT_EQ(fake_sched.records[45].gpr_def, 1ull << 12);
  }
  {
    MethodEmission m;
    EmitOperandT count{EOP_REG, 'I', 5, nullptr};
    emit_loop_init_I(&m.c, &count);
    ASSERT_EQ(fake_sched.records.size(), 2u);
    EXPECT_EQ(fake_sched.records[1].cr_def, 8u) << "mtctr writes CTR";
  }
  {
    // The card store keeps its place; the address computation before it is scheduled.
    wb_heap_addr_mask = 0xffffffffull;
    wb_card_table_start = 0x41000000;
    MethodEmission m;
    emit_write_barrier(&m.c, 9, 3);
    EXPECT_EQ(fake_sched.records.size(), 5u);
    EXPECT_EQ(fake_sched.finalized, 1);
    EXPECT_EQ(m.code[5], word("stb 0,0(9)"));
    EXPECT_TRUE(m.c.flags & EMIT_SCHED_OPEN);
    EXPECT_EQ(fake_sched.opened_at.back(), m.addr(6));
  }
}

// The type-check site closes the window to take its true address; the stubs after the body and the
// patching of the sites (a one-off context without a method) schedule nothing.
TEST(BranchWindow, TypeCheckSitesAndThePatchScheduleNothing) {
  MethodEmission m;
  TypeCheckSiteT sites[2];
  m.c.tc_sites = m.c.tc_next = sites;
  emit_add_gr_gr(&m.c, 3, 4, 5, 0);
  emit_regist_addr_instanceof_C(&m.c, 1);
  EXPECT_EQ(sites[0].site, m.addr(1));
  emit_add_gr_gr(&m.c, 3, 4, 5, 0);
  size_t records = fake_sched.records.size();
  int finalized = fake_sched.finalized;
  emit_instanceof_C(&m.c);
  EXPECT_EQ(fake_sched.records.size(), records);
  EXPECT_EQ(fake_sched.finalized, finalized + 1);
  EXPECT_EQ(m.code[2], word("add 3,4,5"));
  uint32_t bl = m.code[1];
  EXPECT_EQ(bl & 0xfc000003u, word("bl .+0"));
  EXPECT_EQ(m.addr(1) + (bl & 0x3fffffc), m.addr(3)) << "the site calls the stub right after the body";
}

}  // namespace
