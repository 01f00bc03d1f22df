// Fixed-point compares into a CR field, signed and unsigned, word and doubleword, and cntlzw.
// A compare into field 0 tells compare elision whether CR0 now holds a register compared with zero.
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

// word: the compare without its BF field, which crf fills.
static void emit_compare(EmitContextT *ctx, uint32_t word, uint32_t key, int crf, uint64_t uses,
                         int zero_reg) {
  InstWord w = inst_word(word | isa::BF(crf), key, uses, 0);
  w.cr_def = crf == 0 ? INSTCR_CR0 : INSTCR_CR;
  if (crf == 0) {
    w.cr0 = zero_reg >= 0 ? CR0_COMPARE : CR0_CLOBBER;
    w.cr0_reg = zero_reg;
  }
  emit_inst(ctx, w);
}

// cmp (xo 0) and cmpl (xo 32) of registers; l = 1 for the doubleword forms.
static void emit_compare_rr(EmitContextT *ctx, uint32_t xo, int l, int crf, int ra, int rb) {
  emit_compare(ctx, x_cmp_form(31, 0, l, ra, rb, xo), inst_key(31, xo), crf,
               reg_bit(ra) | reg_bit(rb), -1);
}

// cmpi (primary 11) and cmpli (primary 10); a signed compare with 0 is a compare with zero.
static void emit_compare_ri(EmitContextT *ctx, uint32_t po, int l, int crf, int ra, int64_t imm) {
  emit_compare(ctx, d_cmp_form(po, 0, l, ra, imm), inst_key(po), crf, reg_bit(ra),
               po == 11 && imm == 0 ? ra : -1);
}

void emit_cmp_gr_gr(EmitContextT *ctx, int crf, int ra, int rb) { emit_compare_rr(ctx, 0, 0, crf, ra, rb); }
void emit_cmpl_gr_gr(EmitContextT *ctx, int crf, int ra, int rb) { emit_compare_rr(ctx, 32, 0, crf, ra, rb); }
void emit_cmp_gr_i4(EmitContextT *ctx, int crf, int ra, int64_t simm) { emit_compare_ri(ctx, 11, 0, crf, ra, simm); }
void emit_cmpl_gr_i4(EmitContextT *ctx, int crf, int ra, uint64_t uimm) { emit_compare_ri(ctx, 10, 0, crf, ra, static_cast<int64_t>(uimm)); }
void emit_cmp_gr8_gr8(EmitContextT *ctx, int crf, int ra, int rb) { emit_compare_rr(ctx, 0, 1, crf, ra, rb); }
void emit_cmpl_gr8_gr8(EmitContextT *ctx, int crf, int ra, int rb) { emit_compare_rr(ctx, 32, 1, crf, ra, rb); }

void emit_cmp_gr8_i8(EmitContextT *ctx, int crf, int ra, int64_t value) {
  if (!fits_si16(value)) {
    // The comparand goes through r0, which therefore must not be the compared register.
    if (ra == 0) {
      emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
      return;
    }
    emit_move_gr_i8(ctx, 0, value);
    emit_cmp_gr8_gr8(ctx, crf, ra, 0);
    return;
  }
  emit_compare_ri(ctx, 11, 1, crf, ra, value);
}

void emit_cmpl_gr8_i8(EmitContextT *ctx, int crf, int ra, uint64_t uimm) { emit_compare_ri(ctx, 10, 1, crf, ra, static_cast<int64_t>(uimm)); }

// Keeps the int invariant (the count is 0-32).
void emit_cntlzw(EmitContextT *ctx, int rd, int rs) {
  emit_inst(ctx, inst_word(x_form(31, rs, rd, 0, 26), inst_key(31, 26), reg_bit(rs), reg_bit(rd)));
}
