// Logical (or, and, xor) and add/subtract encoders, by register and by constant, and the carry
// forms.
//
// Int invariant per encoder (an int sign-extended in its 64-bit register):
// - or/and/xor by register keep it for int operands; ori/xori and the and-masks that clear bit 31
//   keep it; oris/xoris with bit 31 of the constant set, and a mask through r0 or a wrapping
//   rotate-mask, do not (the upper word is then not the sign extension);
// - andi./andis./rlwinm with a non-wrapping mask zero-extend: kept when the mask clears bit 31;
// - add/subf/addi/addic give the 64-bit sum of 64-bit operands: the low word is the int result but
//   the upper word follows the 64-bit sum (an int overflow leaves it un-extended); a split
//   addis/addi likewise.
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

// One word writing rd, with the record effects when `rec` is set.
void emit_rd_word(EmitContextT *ctx, uint32_t word, uint32_t key, int rd, uint64_t uses, bool rec,
                  uint64_t cr_use = 0, uint64_t carry_def = 0) {
  InstWord w = inst_word(word, key, uses, reg_bit(rd));
  w.cr_use = cr_use;
  w.cr_def = (rec ? INSTCR_CR0 : 0) | carry_def;
  if (rec) {
    w.cr0 = CR0_COMPARE;
    w.cr0_reg = rd;
  }
  emit_inst(ctx, w);
}

// X-form logical word (primary 31): rd in RA, source in RS.
void emit_logical(EmitContextT *ctx, uint32_t xo, int rd, int rs, int rb, int rc) {
  emit_rd_word(ctx, x_form(31, rs, rd, rb, xo, rc), inst_key(31, xo) + (rc ? KEY_RC : 0), rd,
               reg_bit(rs) | reg_bit(rb), rc != 0);
}

// D-form logical immediate (ori 24, oris 25, xori 26, xoris 27, andi. 28, andis. 29): rd in RA,
// source in RS, the low 16 bits of imm16.
void emit_logical_imm(EmitContextT *ctx, uint32_t po, int rd, int rs, int64_t imm16) {
  emit_rd_word(ctx, d_form(po, rs, rd, imm16), inst_key(po), rd, reg_bit(rs), po == 28 || po == 29);
}

// XO-form add/subtract word rd = ra op rb (primary 31), without OE; rb < 0: a one-operand form
// (RB field 0, not read).
void emit_arith(EmitContextT *ctx, uint32_t xo, int rd, int ra, int rb, int rc,
                uint32_t variant = 0, uint64_t cr_use = 0, uint64_t carry_def = 0) {
  emit_rd_word(ctx, xo_form(31, rd, ra, rb < 0 ? 0 : rb, 0, xo, rc),
               inst_key(31, xo, variant | (rc ? uint32_t(KEYV_RC) : 0u)), rd,
               reg_bit(ra) | (rb < 0 ? 0 : reg_bit(rb)), rc != 0, cr_use, carry_def);
}

// The carry forms that read and write XER (adde, addze, subfe, addme, subfze, subfme).
void emit_carry_arith(EmitContextT *ctx, uint32_t xo, int rd, int ra, int rb, int rc = 0) {
  emit_arith(ctx, xo, rd, ra, rb, rc, KEYV_CARRY, INSTCR_XER, INSTCR_XER);
}

constexpr int NO_RB = -1;

void emit_addi(EmitContextT *ctx, int rd, int ra, int64_t simm) {
  emit_rd_word(ctx, d_form(14, rd, ra, simm), inst_key(14), rd, reg_bit(ra), false);
}

void emit_addis(EmitContextT *ctx, int rd, int ra, int64_t hi16) {
  emit_rd_word(ctx, d_form(15, rd, ra, hi16), inst_key(15), rd, reg_bit(ra), false);
}

}  // namespace

// ---- Register forms ---------------------------------------------------------------------------

void emit_or_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) { emit_logical(ctx, 444, rd, rs, rb, rc); }
void emit_and_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) { emit_logical(ctx, 28, rd, rs, rb, rc); }
void emit_xor_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) { emit_logical(ctx, 316, rd, rs, rb, rc); }
void emit_add_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc) { emit_arith(ctx, 266, rd, ra, rb, rc); }
// subf rd,rb,ra.
void emit_sub_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc) { emit_arith(ctx, 40, rd, rb, ra, rc); }

// ---- Immediate words ---------------------------------------------------------------------------

void emit_ori_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t imm) { emit_logical_imm(ctx, 24, rd, rs, imm); }
void emit_oris_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t imm) { emit_logical_imm(ctx, 25, rd, rs, imm >> 16); }
void emit_andi_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t imm) { emit_logical_imm(ctx, 28, rd, rs, imm); }
void emit_andis_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t imm) { emit_logical_imm(ctx, 29, rd, rs, imm >> 16); }

// addic (primary 12) and addic. (13, which always records).
void emit_addc_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t simm, int rc) {
  uint32_t po = rc ? 13 : 12;
  emit_rd_word(ctx, d_form(po, rd, ra, simm), inst_key(po, 0, KEYV_CARRY | (rc ? uint32_t(KEYV_RC) : 0u)),
               rd, reg_bit(ra), rc != 0, 0, INSTCR_XER);
}

// subfic rd,rs,simm.
void emit_subc_i4_gr(EmitContextT *ctx, int rd, int64_t simm, int rs) {
  emit_rd_word(ctx, d_form(8, rd, rs, simm), inst_key(8, 0, KEYV_CARRY), rd, reg_bit(rs), false, 0,
               INSTCR_XER);
}

// ---- Carry forms -------------------------------------------------------------------------------

void emit_adde_gr_gr(EmitContextT *ctx, int rd, int ra, int rb) { emit_carry_arith(ctx, 138, rd, ra, rb); }
void emit_addze_gr_gr(EmitContextT *ctx, int rd, int ra, int rc) { emit_carry_arith(ctx, 202, rd, ra, NO_RB, rc); }
// subfe rd,ra,rs.
void emit_subfe_gr_gr(EmitContextT *ctx, int rd, int rs, int ra) { emit_carry_arith(ctx, 136, rd, ra, rs); }
void emit_addc_gr_gr(EmitContextT *ctx, int rd, int ra, int rb) { emit_arith(ctx, 10, rd, ra, rb, 0, KEYV_CARRY, 0, INSTCR_XER); }
void emit_addme_gr_gr(EmitContextT *ctx, int rd, int ra) { emit_carry_arith(ctx, 234, rd, ra, NO_RB); }
void emit_subfe_gr_zero(EmitContextT *ctx, int rd, int ra) { emit_carry_arith(ctx, 200, rd, ra, NO_RB); }
void emit_subfe_gr_neg1(EmitContextT *ctx, int rd, int ra) { emit_carry_arith(ctx, 232, rd, ra, NO_RB); }

// ---- Combined constant forms ------------------------------------------------------------------

// ori/oris (24, 25) or xori/xoris (26, 27): the low half, then the high half.
static void emit_logical_halves(EmitContextT *ctx, uint32_t lo_po, int rd, int rs, int64_t c) {
  uint32_t v = static_cast<uint32_t>(c);
  if (v == 0) return emit_move_gr_gr(ctx, rd, rs);
  int src = rs;
  if (v & 0xffff) {
    emit_logical_imm(ctx, lo_po, rd, src, v);
    src = rd;
  }
  if (v >> 16) emit_logical_imm(ctx, lo_po + 1, rd, src, v >> 16);
}

void emit_or_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t c) { emit_logical_halves(ctx, 24, rd, rs, c); }
void emit_xor_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t c) { emit_logical_halves(ctx, 26, rd, rs, c); }

void emit_and_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t c, int rc) {
  uint32_t m = static_cast<uint32_t>(c);
  if (m == 0xffffffffu) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  if (m == 0) return emit_move_gr_imm_zero(ctx, rd, rc);
  if (rc && (m >> 16) == 0) return emit_andi_gr_i4(ctx, rd, rs, m);
  if (rc && (m & 0xffff) == 0) return emit_andis_gr_i4(ctx, rd, rs, m);
  if (contiguous(static_cast<int32_t>(m))) {
    int me;
    int mb = genmask(m, &me);
    return emit_rotl_and_i4(ctx, rd, rs, 0, mb, me, rc);
  }
  // andi. and andis. always overwrite CR0 (their compare-elision fields follow), even with rc 0.
  if ((m >> 16) == 0) return emit_andi_gr_i4(ctx, rd, rs, m);
  if ((m & 0xffff) == 0) return emit_andis_gr_i4(ctx, rd, rs, m);
  if (rs == 0) {  // the mask goes through r0, which holds the source
    emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
    return;
  }
  emit_move_gr_i8(ctx, 0, c);
  emit_and_gr_gr(ctx, rd, rs, 0, rc);
}

void emit_add_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t v, int rc) {
  if (v == 0 && rd == ra) return;  // nothing, also with rc (the block walk re-checks CR0)
  if (rc && fits_si16(v)) return emit_addc_gr_i4(ctx, rd, ra, v, 1);
  if (ra == 0) {
    // addi/addis read register 0 as zero; addic. encodes only 16 bits of v.
    if (!fits_si16(v)) {
      emit_set_error(ctx, EMIT_ERR_R0_WIDE_ADD);
      return;
    }
    return emit_addc_gr_i4(ctx, rd, 0, v, 1);
  }
  if (fits_si16(v)) return emit_addi(ctx, rd, ra, v);
  if ((v & 0xffff) == 0) return emit_addis(ctx, rd, ra, static_cast<uint32_t>(v >> 16));
  int64_t lo = static_cast<int16_t>(v & 0xffff);
  int64_t hi = v - lo;
  emit_add_gr_i4(ctx, rd, ra, hi, 0);
  emit_add_gr_i4(ctx, rd, rd, lo, rc);
}

void emit_sub_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t v, int rc) {
  int64_t n = static_cast<int32_t>(0u - static_cast<uint32_t>(v));  // -v in 32 bits
  if (ra != 0) return emit_add_gr_i4(ctx, rd, ra, n, rc);
  if (!fits_si16(n)) {
    emit_set_error(ctx, EMIT_ERR_R0_WIDE_ADD);
    return;
  }
  emit_addc_gr_i4(ctx, rd, 0, n, rc);
}
