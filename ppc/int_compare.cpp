// Fixed-point compares into a CR field, signed and unsigned, word and doubleword, and cntlzw.
// A compare into field 0 tells compare elision whether CR0 now holds a register compared with zero.
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

static void emit_compare(EmitContextT *ctx, uint32_t word, uint32_t key, int crf, uint64_t uses,
                         int zero_reg) {
  InstWord w = inst_word(word | static_cast<uint32_t>(crf) << 23, key, uses, 0);
  w.cr_def = crf == 0 ? INSTCR_CR0 : INSTCR_CR;
  if (crf == 0) {
    w.cr0 = zero_reg >= 0 ? CR0_COMPARE : CR0_CLOBBER;
    w.cr0_reg = zero_reg;
  }
  emit_inst(ctx, w);
}

static uint32_t fields(int ra, int rb) { return ra << 16 | rb << 11; }

void emit_cmp_gr_gr(EmitContextT *ctx, int crf, int ra, int rb) {
  emit_compare(ctx, 0x7c000000u | fields(ra, rb), inst_key(31), crf, reg_bit(ra) | reg_bit(rb), -1);
}

void emit_cmpl_gr_gr(EmitContextT *ctx, int crf, int ra, int rb) {
  emit_compare(ctx, 0x7c000040u | fields(ra, rb), inst_key(31, 32), crf, reg_bit(ra) | reg_bit(rb),
               -1);
}

void emit_cmp_gr_i4(EmitContextT *ctx, int crf, int ra, int64_t simm) {
  uint32_t word = 0x2c000000u | ra << 16 | (static_cast<uint32_t>(simm) & 0xffff);
  emit_compare(ctx, word, inst_key(11), crf, reg_bit(ra), simm == 0 ? ra : -1);
}

void emit_cmpl_gr_i4(EmitContextT *ctx, int crf, int ra, uint64_t uimm) {
  uint32_t word = 0x28000000u | ra << 16 | (static_cast<uint32_t>(uimm) & 0xffff);
  emit_compare(ctx, word, inst_key(10), crf, reg_bit(ra), -1);
}

void emit_cmp_gr8_gr8(EmitContextT *ctx, int crf, int ra, int rb) {
  emit_compare(ctx, 0x7c200000u | fields(ra, rb), inst_key(31), crf, reg_bit(ra) | reg_bit(rb), -1);
}

void emit_cmpl_gr8_gr8(EmitContextT *ctx, int crf, int ra, int rb) {
  emit_compare(ctx, 0x7c200040u | fields(ra, rb), inst_key(31, 32), crf, reg_bit(ra) | reg_bit(rb),
               -1);
}

void emit_cmp_gr8_i8(EmitContextT *ctx, int crf, int ra, int64_t value) {
  if (static_cast<uint64_t>(value) + 0x8000 > 0xffff) {
    // The comparand goes through r0, which therefore must not be the compared register.
    if (ra == 0) {
      emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
      return;
    }
    emit_move_gr_i8(ctx, 0, value);
    emit_cmp_gr8_gr8(ctx, crf, ra, 0);
    return;
  }
  uint32_t word = 0x2c200000u | ra << 16 | (static_cast<uint32_t>(value) & 0xffff);
  emit_compare(ctx, word, inst_key(11), crf, reg_bit(ra), value == 0 ? ra : -1);
}

void emit_cmpl_gr8_i8(EmitContextT *ctx, int crf, int ra, uint64_t uimm) {
  uint32_t word = 0x28200000u | ra << 16 | (static_cast<uint32_t>(uimm) & 0xffff);
  emit_compare(ctx, word, inst_key(10), crf, reg_bit(ra), -1);
}

// Keeps the int invariant (the count is 0-32).
void emit_cntlzw(EmitContextT *ctx, int rd, int rs) {
  emit_inst(ctx, inst_word(0x7c000034u | rs << 21 | rd << 16, inst_key(31, 26), reg_bit(rs),
                           reg_bit(rd)));
}
