// The word protocol of the encoders, with a recording scheduler: instruction records, unmovable
// words closing and reopening the window, the killed and touched register masks, memory kinds and
// the compare-elision fields of CR0.
#include <gtest/gtest.h>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "host/vamo.h"
#include "mem_kind.h"
#include "minfo.h"
#include "emit_util.h"
#include "exec_util.h"
#include "fake/fake_scheduler.h"
#include "oracle.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

uint32_t word(const char *text) { return oracle_words(oracle, oracle_count, text).at(0); }

TEST(EmitProtocol, OrdinaryEncoderFillsTheInstructionRecord) {
  MethodEmission m;
  emit_add_gr_gr(&m.c, 3, 4, 31, 0);
  ASSERT_EQ(fake_sched.records.size(), 1u);
  const inst_buf &r = fake_sched.records[0];
  EXPECT_EQ(r.gpr_use, (1ull << 4) | (1ull << 31));
  EXPECT_EQ(r.gpr_def, 1ull << 3);
  EXPECT_EQ(r.fpr_use | r.fpr_def | r.cr_use | r.cr_def, 0u);
  EXPECT_EQ(r.mem_kind, 256u);
  EXPECT_EQ(r.disp, 0);
  EXPECT_EQ(r.nwords, 1);
  EXPECT_EQ(r.words[0], word("add 3,4,31"));
  EXPECT_EQ(r.unit, 3u);
  EXPECT_EQ(r.latency, 1);
  EXPECT_EQ(fake_sched.keys.at(0), 0x4281fu);
  EXPECT_EQ(m.c.nwords, 1u);
  EXPECT_EQ(m.code[0], 0u);  // still in the scheduler

  emit_add_gr_gr(&m.c, 3, 4, 31, 1);
  EXPECT_EQ(fake_sched.keys.at(1), 0x44281fu);
  EXPECT_EQ(fake_sched.records.at(1).cr_def, 1u);
  EXPECT_EQ(fake_sched.records.at(1).words[0], word("add. 3,4,31"));

  // The block masks and the killed masks are not touched on the scheduled path.
  EXPECT_EQ(m.block.emit_word[BB_EMIT_GPR_TOUCHED], 0u);
  EXPECT_EQ(m.c.gpr_written, 0u);
}

TEST(EmitProtocol, RecordsOfCompareTrapAndSpecialRegisterWords) {
  MethodEmission m;
  emit_cmp_gr_gr(&m.c, 7, 3, 4);
  emit_cmp_gr_gr(&m.c, 0, 3, 4);
  emit_trapdi(&m.c, COND_EQ, 3, 0);
  emit_trapw(&m.c, COND_GTU, 14, 1);
  emit_move_gr_LR(&m.c, 5);
  emit_move_CTR_gr(&m.c, 6);
  emit_mtcrf(&m.c, 7, 0xff);
  emit_mfcr(&m.c, 8);
  emit_shrw_gr_i4(&m.c, 3, 4, 2, 0);
  emit_shrd_gr_gr(&m.c, 3, 4, 5, 1);
  emit_addze_gr_gr(&m.c, 3, 3, 0);
  const auto &r = fake_sched.records;
  ASSERT_EQ(r.size(), 11u);
  EXPECT_EQ(r[0].cr_def, 3u);
  EXPECT_EQ(r[1].cr_def, 1u);
  EXPECT_EQ(r[2].mem_kind, 0x400100u);
  EXPECT_EQ(r[2].gpr_use, (1ull << 3) | 3u);  // r3, and r0 and r1 for the trap handler
  EXPECT_EQ(r[3].gpr_use, (1ull << 14) | 3u);
  EXPECT_EQ(r[4].cr_use, 4u);
  EXPECT_EQ(r[4].gpr_def, 1ull << 5);
  EXPECT_EQ(r[5].cr_def, 8u);
  EXPECT_EQ(r[6].cr_def, 3u);
  EXPECT_EQ(r[7].cr_use, 3u);
  EXPECT_EQ(r[8].cr_def, 16u);  // the algebraic shifts set the carry
  EXPECT_EQ(r[9].cr_def, 17u);
  EXPECT_EQ(r[10].cr_use, 16u);
  EXPECT_EQ(r[10].cr_def, 16u);
  std::vector<uint32_t> expect_keys = {31,        31,         2,        0x101f,    0x54c1f, 0x74c1f,
                                       0x2002401f, 0x4c1f,    0xce01f,  0x14c681f, 0x103281f};
  EXPECT_EQ(fake_sched.keys, expect_keys);
}

// srw/srd never carry the Rc bit, yet with rc they are described to the model and the scheduler as
// record forms; no CR0 compare is recorded for them.
TEST(EmitProtocol, UnsignedRegisterShiftDescribesARecordFormItDoesNotEmit) {
  MethodEmission m;
  m.c.cr0_valid = 0;
  m.c.cr0_reg = 12;
  emit_ushrw_gr_gr(&m.c, 3, 4, 5, 1);
  emit_ushrd_gr_gr(&m.c, 3, 4, 5, 1);
  ASSERT_EQ(fake_sched.records.size(), 2u);
  EXPECT_EQ(fake_sched.records[0].words[0], word("srw 3,4,5"));
  EXPECT_EQ(fake_sched.keys[0], 0x48601fu);
  EXPECT_EQ(fake_sched.keys[1], 0x486c1fu);
  EXPECT_EQ(fake_sched.keys[0] & 0x400000u, 0x400000u);
  EXPECT_EQ(fake_sched.records[0].cr_def, 1u);
  EXPECT_EQ(m.c.cr0_valid, 0);
  EXPECT_EQ(m.c.cr0_reg, 12);
}

TEST(EmitProtocol, UnmovableWordsCloseAndReopenTheWindow) {
  MethodEmission m;
  emit_add_gr_gr(&m.c, 3, 4, 31, 0);
  emit_sync(&m.c);
  emit_add_gr_gr(&m.c, 5, 6, 7, 0);
  EXPECT_EQ(fake_sched.finalized, 1);
  ASSERT_EQ(fake_sched.opened_at.size(), 2u);
  EXPECT_EQ(fake_sched.opened_at[1], m.addr(2));  // the window reopens after the sync
  EXPECT_EQ(m.code[0], word("add 3,4,31"));
  EXPECT_EQ(m.code[1], word("sync"));
  EXPECT_EQ(fake_sched.records.size(), 2u);  // the sync made no record
  EXPECT_TRUE(m.c.flags & EMIT_SCHED_OPEN);
  m.c.flags &= ~EMIT_SCHED_OPEN;
  m.c.code_ptr = cs_bb_finalize(&m.c);
  EXPECT_EQ(m.code[2], word("add 5,6,7"));
  EXPECT_EQ(m.c.code_ptr - m.c.code_start, 4ull * m.c.nwords);
}

TEST(EmitProtocol, PooledConstantLoadIsUnmovable) {
  ASSERT_EQ(toc_pool_initialize(), 0);
  MethodEmission m;
  emit_add_gr_gr(&m.c, 3, 4, 31, 0);
  emit_move_gr_i8(&m.c, 9, 0x5555aaaa5555aaaall);
  int32_t off = defineImmedInToc(0x5555aaaa5555aaaaull);
  EXPECT_EQ(fake_sched.finalized, 1);
  EXPECT_EQ(m.code[1], word("ld 9,0(2)") | (static_cast<uint32_t>(off) & 0xfffc));
  EXPECT_EQ(fake_sched.opened_at.back(), m.addr(2));
  EXPECT_TRUE(m.c.flags & EMIT_SCHED_OPEN);
}

TEST(EmitProtocol, NopsAreSeparateRecordsOnR0) {
  MethodEmission m;
  emit_nop(&m.c, 3);
  ASSERT_EQ(fake_sched.records.size(), 3u);
  for (const inst_buf &r : fake_sched.records) {
    EXPECT_EQ(r.gpr_use, 1u);
    EXPECT_EQ(r.gpr_def, 1u);
    EXPECT_EQ(r.mem_kind, 256u);
    EXPECT_EQ(r.words[0], word("nop"));
  }
  EXPECT_EQ(fake_sched.keys, (std::vector<uint32_t>{0x100018, 0x100018, 0x100018}));
}

TEST(EmitProtocol, SizingPassFillsKilledAndTouchedMasks) {
  MethodEmission m(false, EMIT_PASS_SIZING);
  emit_add_gr_gr(&m.c, 3, 4, 5, 0);
  emit_cmp_gr_gr(&m.c, 7, 20, 21);     // writes no GPR
  emit_move_gr_i8(&m.c, 31, 0x123456789ll);  // shift form in the sizing pass, writes r31
  emit_nop(&m.c, 1);                   // the nop reads and writes r0
  uint32_t written = (1u << 3) | (1u << 31) | 1u;
  EXPECT_EQ(m.c.gpr_written, written);
  EXPECT_EQ(m.c.gpr_save, written);
  EXPECT_EQ(m.c.fpr_written, 0u);
  EXPECT_EQ(m.block.emit_word[BB_EMIT_GPR_TOUCHED], written | (1u << 4) | (1u << 5) | (1u << 20) | (1u << 21));
  EXPECT_EQ(m.code[0], 0u);  // the sizing pass writes nothing
  EXPECT_EQ(m.c.code_ptr, 4ull * m.c.nwords);

  // The emitting pass with the window closed touches the block masks but not the killed masks.
  MethodEmission e(false);
  emit_add_gr_gr(&e.c, 3, 4, 5, 0);
  EXPECT_EQ(e.c.gpr_written, 0u);
  EXPECT_EQ(e.block.emit_word[BB_EMIT_GPR_TOUCHED], (1u << 3) | (1u << 4) | (1u << 5));
  EXPECT_EQ(e.c.code_ptr - e.c.code_start, 4ull * e.c.nwords);
}

TEST(EmitProtocol, RegisterNumbersAbove31ContributeNoBit) {
  EXPECT_EQ(reg_bit(31), 1ull << 31);
  EXPECT_EQ(reg_bit(32), 0u);
  EXPECT_EQ(reg_bit(63), 0u);
  EXPECT_EQ(reg_bit(64 + 3), 1ull << 3);
}

TEST(EmitProtocol, StoresInHandlerBlocksGetTheHandlerBit) {
  MethodEmission m(false);
  EXPECT_EQ(complete_mem_kind(&m.c, 8 | MEMK_STORE), 9u);
  m.block.flags |= BB_IN_TRY;
  EXPECT_EQ(complete_mem_kind(&m.c, 8 | MEMK_STORE), 0x200009u);
  EXPECT_EQ(complete_mem_kind(&m.c, 8), 8u);  // loads never carry it
  m.c.cur_bb = -1;
  EXPECT_EQ(complete_mem_kind(&m.c, 2 | MEMK_STORE), 3u);
}

// ---------------------------------------------------------------------------------------------
// Compare elision: which encoders say what CR0 holds.

struct Cr0 {
  uint8_t valid;
  int64_t reg;
  bool end_after;  // cr0_end = code_ptr after the word
};

Cr0 cr0_after(void (*emit)(EmitContextT *)) {
  static uint32_t buf[16];
  EmitContextT c;
  emit_context_init_oneoff(&c, buf, nullptr);
  c.cr0_valid = 7;  // marks "untouched"
  c.cr0_reg = 99;
  c.cr0_end = 1;
  emit(&c);
  return Cr0{c.cr0_valid, c.cr0_reg, c.cr0_end == c.code_ptr};
}

TEST(EmitProtocol, CompareElisionFields) {
  struct Row {
    const char *what;
    void (*emit)(EmitContextT *);
    uint8_t valid;
    int64_t reg;
    bool end_after;
  } rows[] = {
      {"cmpw cr7 leaves them", [](EmitContextT *c) { emit_cmp_gr_gr(c, 7, 3, 4); }, 7, 99, false},
      {"cmpw cr0: no compare with zero", [](EmitContextT *c) { emit_cmp_gr_gr(c, 0, 3, 4); }, 1, -1, false},
      {"cmpwi cr0,r3,0", [](EmitContextT *c) { emit_cmp_gr_i4(c, 0, 3, 0); }, 1, 3, true},
      {"cmpwi cr0,r3,5", [](EmitContextT *c) { emit_cmp_gr_i4(c, 0, 3, 5); }, 1, -1, false},
      {"cmpdi cr0,r6,0", [](EmitContextT *c) { emit_cmp_gr8_i8(c, 0, 6, 0); }, 1, 6, true},
      {"cmplwi cr0,r3,0", [](EmitContextT *c) { emit_cmpl_gr_i4(c, 0, 3, 0); }, 1, -1, false},
      {"slw.", [](EmitContextT *c) { emit_shlw_gr_gr(c, 8, 3, 4, 1); }, 1, 8, true},
      {"srw with rc", [](EmitContextT *c) { emit_ushrw_gr_gr(c, 8, 3, 4, 1); }, 7, 99, false},
      {"add.", [](EmitContextT *c) { emit_add_gr_gr(c, 9, 3, 4, 1); }, 1, 9, true},
      {"add", [](EmitContextT *c) { emit_add_gr_gr(c, 9, 3, 4, 0); }, 7, 99, false},
      {"andi. without rc (and rule 6)", [](EmitContextT *c) { emit_and_gr_i4(c, 5, 3, 0xf0f0, 0); }, 1, 5, true},
      {"andis. without rc (and rule 7)", [](EmitContextT *c) { emit_and_gr_i4(c, 5, 3, 0x0f0f0000, 0); }, 1, 5, true},
      {"rlwinm for a contiguous mask", [](EmitContextT *c) { emit_and_gr_i4(c, 5, 3, 0xff, 0); }, 7, 99, false},
      {"zero with rc", [](EmitContextT *c) { emit_move_gr_imm_zero(c, 4, 1); }, 1, 4, true},
      {"addic.", [](EmitContextT *c) { emit_addc_gr_i4(c, 4, 3, 1, 1); }, 1, 4, true},
      {"addic", [](EmitContextT *c) { emit_addc_gr_i4(c, 4, 3, 1, 0); }, 7, 99, false},
      {"cror", [](EmitContextT *c) { emit_cror(c, 30, 29, 28); }, 1, -1, false},
      {"crset", [](EmitContextT *c) { emit_crset(c, 2); }, 1, -1, false},
      {"mtcrf", [](EmitContextT *c) { emit_mtcrf(c, 3, 0x01); }, 1, -1, false},
      {"mfcr", [](EmitContextT *c) { emit_mfcr(c, 3); }, 7, 99, false},
      {"mcrfs into field 0", [](EmitContextT *c) { emit_mcrfs(c, 0, 7); }, 1, -1, false},
      {"mcrfs into field 7", [](EmitContextT *c) { emit_mcrfs(c, 7, 0); }, 7, 99, false},
      {"or.", [](EmitContextT *c) { emit_move_gr_gr_RC(c, 4, 3, 1); }, 1, 4, true},
      {"trap", [](EmitContextT *c) { emit_trapwi(c, 2, 3, 0); }, 7, 99, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Cr0 got = cr0_after(r.emit);
    EXPECT_EQ(got.valid, r.valid);
    EXPECT_EQ(got.reg, r.reg);
    EXPECT_EQ(got.end_after, r.end_after);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Memory records: loads keep the caller's kind, stores add the store bit and, in blocks covered by
// an exception handler, the handler bit; indexed forms report displacement -1; the large
// displacement fallbacks read r0.

namespace {

TEST(EmitProtocolMemory, LoadAndStoreRecords) {
  MethodEmission m;
  emit_move_gr_memw(&m.c, 3, 4, 8, MEMK_FIELD);
  emit_move_memw_gr(&m.c, 4, 8, 3, MEMK_FIELD);
  emit_move_gr_memwx(&m.c, 3, 4, 5, MEMK_ARRAY);
  emit_move_memdx_gr(&m.c, 4, 5, 3, MEMK_ARRAY);
  emit_move_fr8_mem(&m.c, 2, 1, 16, MEMK_STACK);
  emit_move_mem_fr4(&m.c, 1, 24, 2, MEMK_STACK);
  const auto &r = fake_sched.records;
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].mem_kind, 8u);
  EXPECT_EQ(r[0].disp, 8);
  EXPECT_EQ(r[0].gpr_use, 1u << 4);
  EXPECT_EQ(r[0].gpr_def, 1u << 3);
  EXPECT_EQ(r[1].mem_kind, 9u);
  EXPECT_EQ(r[1].gpr_use, (1u << 4) | (1u << 3));
  EXPECT_EQ(r[1].gpr_def, 0u);
  EXPECT_EQ(r[2].mem_kind, 16u);
  EXPECT_EQ(r[2].disp, -1);
  EXPECT_EQ(r[3].mem_kind, 17u);
  EXPECT_EQ(r[3].disp, -1);
  EXPECT_EQ(r[4].fpr_def, 1u << 2);
  EXPECT_EQ(r[4].gpr_use, 1u << 1);
  EXPECT_EQ(r[4].mem_kind, 2u);
  EXPECT_EQ(r[5].fpr_use, 1u << 2);
  EXPECT_EQ(r[5].mem_kind, 3u);
  std::vector<uint32_t> keys = {32, 36, 31 | 23 << 10, 31 | 149 << 10, 0x32, 0x34};
  EXPECT_EQ(fake_sched.keys, keys);

  m.block.flags |= BB_IN_TRY;
  emit_move_memb_gr(&m.c, 4, 0, 3, MEMK_FIELD);
  emit_move_gr_memb(&m.c, 3, 4, 0, MEMK_FIELD);
  emit_move_mem_fr8(&m.c, 4, 0, 1, MEMK_ARRAY);
  EXPECT_EQ(r.at(6).mem_kind, 0x200009u);
  EXPECT_EQ(r.at(7).mem_kind, 8u) << "loads never carry the handler bit";
  EXPECT_EQ(r.at(8).mem_kind, 0x200011u);
}

TEST(EmitProtocolMemory, LargeDisplacementFallbacksReadR0) {
  MethodEmission m;
  emit_move_gr_memb(&m.c, 3, 4, 40000, MEMK_FIELD);  // lis r0, ori r0, lbzx
  emit_move_gr_memw(&m.c, 3, 4, 32768, MEMK_FIELD);  // lis r0, ori r0, lwzx
  emit_move_memdu_gr(&m.c, 4, 0x12345, 3, MEMK_FIELD);  // lis r0, ori r0, stdux
  emit_move_fr4_mem(&m.c, 1, 4, 40000, MEMK_FIELD);  // lis r0, ori r0, lfsx
  const auto &r = fake_sched.records;
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(r[2].gpr_use, (1u << 4) | 1u);
  EXPECT_EQ(r[2].disp, 40000) << "the byte load reports the real displacement";
  EXPECT_EQ(r[5].gpr_use, (1u << 4) | 1u);
  EXPECT_EQ(r[5].disp, -1) << "the word load goes through its indexed encoder";
  EXPECT_EQ(r[8].gpr_use, (1u << 4) | (1u << 3) | 1u);
  EXPECT_EQ(r[8].gpr_def, 1u << 4);
  EXPECT_EQ(r[8].disp, 0x12345);
  EXPECT_EQ(r[8].mem_kind, 9u);
  EXPECT_EQ(r[11].gpr_use, (1u << 4) | 1u);
  EXPECT_EQ(r[11].disp, 40000);
  EXPECT_EQ(r[0].gpr_def, 1u) << "the displacement is built in r0";
}

TEST(EmitProtocolMemory, AbsoluteFormsRecordTheTemporaryAndTheLowAddressBits) {
  MethodEmission m;
  emit_move_gr_memwi(&m.c, 3, 5, 0x12348000, MEMK_FIELD);
  emit_move_memwi_gr(&m.c, 5, 0x12348000, 3, MEMK_FIELD);
  emit_move_fr8_memi(&m.c, 1, 11, 0x12348000, MEMK_CODE_DATA);
  const auto &r = fake_sched.records;
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[1].disp, 0x8000) << "the low 16 bits taken as unsigned";
  EXPECT_EQ(r[1].gpr_use, 1u << 5);
  EXPECT_EQ(r[3].gpr_def, 1u << 5) << "a store records rtmp as written";
  EXPECT_EQ(r[5].disp, 0x12348000) << "the floating-point forms report the whole address";
}

TEST(EmitProtocolMemory, StoreConditionalRecord) {
  MethodEmission m;
  m.c.cr0_reg = 9;
  emit_move_memwrx_gr(&m.c, 4, 5, 3, MEMK_FIELD);
  const inst_buf &r = fake_sched.records.at(0);
  EXPECT_EQ(fake_sched.keys.at(0), 31u | 150u << 10);
  EXPECT_EQ(r.gpr_use, (1u << 4) | (1u << 5) | (1u << 3));
  EXPECT_EQ(r.gpr_def, 1u << 4);
  EXPECT_EQ(r.cr_use, 16u);
  EXPECT_EQ(r.cr_def, 1u);
  EXPECT_EQ(r.disp, -1);
  EXPECT_EQ(r.mem_kind, 9u);
  EXPECT_EQ(m.c.cr0_valid, 1);
  EXPECT_EQ(m.c.cr0_reg, -1);
  EXPECT_EQ(m.c.cr0_end, 0u);
}

// The divide checks are trap records; a division by a register is unmovable as a whole.
TEST(EmitProtocolMemory, DivideChecksAndSequences) {
  MethodEmission m;
  emit_arithmetic_check(&m.c, 2, 1, 5);
  emit_arithmetic_overflow_check_gr8(&m.c, 6);
  const auto &r = fake_sched.records;
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].mem_kind, 0x400100u);
  EXPECT_EQ(r[0].gpr_use, (1u << 5) | 3u);
  EXPECT_EQ(r[1].mem_kind, 0x400100u);
  EXPECT_EQ(fake_sched.finalized, 0);
  emit_div_gr_gr(&m.c, 3, 4, 5, 0);
  EXPECT_EQ(fake_sched.finalized, 1);
  EXPECT_EQ(r.size(), 2u) << "the three words are written in place";
  EXPECT_EQ(fake_sched.opened_at.back(), m.addr(5));  // two flushed traps, three words
  EXPECT_TRUE(m.c.flags & EMIT_SCHED_OPEN);

  // In a block covered by an exception handler the check keeps its place.
  MethodEmission h;
  h.block.flags |= BB_IN_TRY;
  emit_arithmetic_check(&h.c, 2, 1, 5);
  EXPECT_EQ(fake_sched.finalized, 1);
  EXPECT_TRUE(fake_sched.records.empty());
  EXPECT_EQ(fake_sched.opened_at.back(), h.addr(1));
}

// When the compilation records inlined frames, the check registers its trap site: an exception
// site at the trap's word; otherwise none.
TEST(EmitProtocolMemory, CheckRegistersItsTrapSite) {
  alignas(16) static unsigned char context[sizeof(minfo)];
  minfo *mi = reinterpret_cast<minfo *>(context);
  cattr div{};
  div.oflags = 0x3000;  // may raise (exception kind 3)
  cattr *quads[1] = {&div};
  mi->flags = MI_SFS;
  mi->wmem = test_work_pool();
  MethodEmission m(false);
  m.block.cattr = quads;
  m.block.n_cattr = 1;
  m.c.cur_quad = 0;
  m.c.minfo = mi;
  m.c.code_buf = m.addr(0);
  m.c.code_ptr = m.addr(3);
  emit_arithmetic_overflow_check(&m.c, 5);
  EXPECT_EQ(m.c.error, 0u);
  ASSERT_NE(m.c.imf_exc_list, nullptr);
  EXPECT_EQ(m.c.imf_exc_list->offset, 3);
  EXPECT_EQ(m.c.imf_list, nullptr);
  MethodEmission n(false);
  n.block.cattr = quads;
  n.block.n_cattr = 1;
  n.c.cur_quad = 0;
  n.c.minfo = mi;
  mi->flags = 0;
  emit_arithmetic_overflow_check(&n.c, 5);
  EXPECT_EQ(n.c.error, 0u);
  EXPECT_EQ(n.c.imf_exc_list, nullptr);
}

// Update loads and stores on rowan: the base update and the plain access, each a record.
TEST(EmitProtocolMemory, RowanUpdateForms) {
  int64_t saved = vamo_processor_type;
  vamo_processor_type = 0xa000000e;
  MethodEmission m;
  emit_move_gr_memwu(&m.c, 5, 6, 8, MEMK_FIELD);
  emit_move_memdu_gr(&m.c, 1, -112, 1, MEMK_STACK);
  vamo_processor_type = saved;
  const auto &r = fake_sched.records;
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].gpr_def, 1u << 6);  // addi r6,r6,8
  EXPECT_EQ(r[1].disp, 0);           // lwz r5,0(r6)
  EXPECT_EQ(r[2].gpr_def, 1u);       // r0 keeps the old stack pointer
  EXPECT_EQ(r[4].gpr_use, (1u << 1) | 1u);  // std r0,0(r1)
  EXPECT_EQ(r[4].mem_kind, 3u);
}

}  // namespace
