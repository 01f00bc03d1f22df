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

bool fits16(int64_t v) { return static_cast<uint64_t>(v) + 0x8000 <= 0xffff; }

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

// X-form logical word: rd in RA, source in RS.
void emit_logical(EmitContextT *ctx, uint32_t base, uint32_t key, int rd, int rs, int rb, int rc) {
  emit_rd_word(ctx, base | rs << 21 | rd << 16 | rb << 11 | (rc ? 1u : 0u), key + (rc ? KEY_RC : 0),
               rd, reg_bit(rs) | reg_bit(rb), rc != 0);
}

// D-form logical immediate: rd in RA, source in RS.
uint32_t dlogical(uint32_t base, int rd, int rs, uint32_t imm16) {
  return base | rs << 21 | rd << 16 | (imm16 & 0xffff);
}

void emit_addi(EmitContextT *ctx, int rd, int ra, int64_t simm) {
  emit_rd_word(ctx, 0x38000000u | rd << 21 | ra << 16 | (static_cast<uint32_t>(simm) & 0xffff),
               inst_key(14), rd, reg_bit(ra), false);
}

void emit_addis(EmitContextT *ctx, int rd, int ra, uint32_t hi16) {
  emit_rd_word(ctx, 0x3c000000u | rd << 21 | ra << 16 | (hi16 & 0xffff), inst_key(15), rd,
               reg_bit(ra), false);
}

const uint32_t CARRY = KEYV_CARRY;

}  // namespace

// ---- Register forms ---------------------------------------------------------------------------

void emit_or_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) {
  emit_logical(ctx, 0x7c000378u, inst_key(31, 444), rd, rs, rb, rc);
}

void emit_and_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) {
  emit_logical(ctx, 0x7c000038u, inst_key(31, 28), rd, rs, rb, rc);
}

void emit_xor_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) {
  emit_logical(ctx, 0x7c000278u, inst_key(31, 316), rd, rs, rb, rc);
}

void emit_add_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc) {
  emit_rd_word(ctx, 0x7c000214u | rd << 21 | ra << 16 | rb << 11 | (rc ? 1u : 0u),
               inst_key(31, 266) + (rc ? KEY_RC : 0), rd, reg_bit(ra) | reg_bit(rb), rc != 0);
}

void emit_sub_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc) {
  emit_rd_word(ctx, 0x7c000050u | rd << 21 | rb << 16 | ra << 11 | (rc ? 1u : 0u),
               inst_key(31, 40) + (rc ? KEY_RC : 0), rd, reg_bit(ra) | reg_bit(rb), rc != 0);
}

// ---- Immediate words ---------------------------------------------------------------------------

void emit_ori_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t imm) {
  emit_rd_word(ctx, dlogical(0x60000000u, rd, rs, static_cast<uint32_t>(imm)), inst_key(24), rd,
               reg_bit(rs), false);
}

void emit_oris_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t imm) {
  emit_rd_word(ctx, dlogical(0x64000000u, rd, rs, static_cast<uint32_t>(imm >> 16)), inst_key(25),
               rd, reg_bit(rs), false);
}

void emit_andi_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t imm) {
  emit_rd_word(ctx, dlogical(0x70000000u, rd, rs, static_cast<uint32_t>(imm)), inst_key(28), rd,
               reg_bit(rs), true);
}

void emit_andis_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t imm) {
  emit_rd_word(ctx, dlogical(0x74000000u, rd, rs, static_cast<uint32_t>(imm >> 16)), inst_key(29),
               rd, reg_bit(rs), true);
}

void emit_addc_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t simm, int rc) {
  uint32_t imm = static_cast<uint32_t>(simm) & 0xffff;
  if (rc)
    emit_rd_word(ctx, 0x34000000u | rd << 21 | ra << 16 | imm, inst_key(13, 0, CARRY | KEYV_RC), rd,
                 reg_bit(ra), true, 0, INSTCR_XER);
  else
    emit_rd_word(ctx, 0x30000000u | rd << 21 | ra << 16 | imm, inst_key(12, 0, CARRY), rd,
                 reg_bit(ra), false, 0, INSTCR_XER);
}

void emit_subc_i4_gr(EmitContextT *ctx, int rd, int64_t simm, int rs) {
  emit_rd_word(ctx, 0x20000000u | rd << 21 | rs << 16 | (static_cast<uint32_t>(simm) & 0xffff),
               inst_key(8, 0, CARRY), rd, reg_bit(rs), false, 0, INSTCR_XER);
}

// ---- Carry forms -------------------------------------------------------------------------------

void emit_adde_gr_gr(EmitContextT *ctx, int rd, int ra, int rb) {
  emit_rd_word(ctx, 0x7c000114u | rd << 21 | ra << 16 | rb << 11, inst_key(31, 138, CARRY), rd,
               reg_bit(ra) | reg_bit(rb), false, INSTCR_XER, INSTCR_XER);
}

void emit_addze_gr_gr(EmitContextT *ctx, int rd, int ra, int rc) {
  emit_rd_word(ctx, 0x7c000194u | rd << 21 | ra << 16 | (rc ? 1u : 0u),
               inst_key(31, 202, CARRY | (rc ? uint32_t(KEYV_RC) : 0u)), rd, reg_bit(ra), rc != 0, INSTCR_XER,
               INSTCR_XER);
}

void emit_subfe_gr_gr(EmitContextT *ctx, int rd, int rs, int ra) {
  emit_rd_word(ctx, 0x7c000110u | rd << 21 | ra << 16 | rs << 11, inst_key(31, 136, CARRY), rd,
               reg_bit(ra) | reg_bit(rs), false, INSTCR_XER, INSTCR_XER);
}

void emit_addc_gr_gr(EmitContextT *ctx, int rd, int ra, int rb) {
  emit_rd_word(ctx, 0x7c000014u | rd << 21 | ra << 16 | rb << 11, inst_key(31, 10, CARRY), rd,
               reg_bit(ra) | reg_bit(rb), false, 0, INSTCR_XER);
}

void emit_addme_gr_gr(EmitContextT *ctx, int rd, int ra) {
  emit_rd_word(ctx, 0x7c0001d4u | rd << 21 | ra << 16, inst_key(31, 234, CARRY), rd, reg_bit(ra),
               false, INSTCR_XER, INSTCR_XER);
}

void emit_subfe_gr_zero(EmitContextT *ctx, int rd, int ra) {
  emit_rd_word(ctx, 0x7c000190u | rd << 21 | ra << 16, inst_key(31, 200, CARRY), rd, reg_bit(ra),
               false, INSTCR_XER, INSTCR_XER);
}

void emit_subfe_gr_neg1(EmitContextT *ctx, int rd, int ra) {
  emit_rd_word(ctx, 0x7c0001d0u | rd << 21 | ra << 16, inst_key(31, 232, CARRY), rd, reg_bit(ra),
               false, INSTCR_XER, INSTCR_XER);
}

// ---- Combined constant forms ------------------------------------------------------------------

static void emit_logical_halves(EmitContextT *ctx, uint32_t lo_base, uint32_t lo_key,
                                uint32_t hi_base, uint32_t hi_key, int rd, int rs, int64_t c) {
  uint32_t v = static_cast<uint32_t>(c);
  if (v == 0) return emit_move_gr_gr(ctx, rd, rs);
  int src = rs;
  if (v & 0xffff) {
    emit_rd_word(ctx, dlogical(lo_base, rd, src, v), lo_key, rd, reg_bit(src), false);
    src = rd;
  }
  if (v >> 16) emit_rd_word(ctx, dlogical(hi_base, rd, src, v >> 16), hi_key, rd, reg_bit(src), false);
}

void emit_or_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t c) {
  emit_logical_halves(ctx, 0x60000000u, inst_key(24), 0x64000000u, inst_key(25), rd, rs, c);
}

void emit_xor_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t c) {
  emit_logical_halves(ctx, 0x68000000u, inst_key(26), 0x6c000000u, inst_key(27), rd, rs, c);
}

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
  if (rc && fits16(v)) return emit_addc_gr_i4(ctx, rd, ra, v, 1);
  if (ra == 0) {
    // addi/addis read register 0 as zero; addic. encodes only 16 bits of v.
    if (!fits16(v)) {
      emit_set_error(ctx, EMIT_ERR_R0_WIDE_ADD);
      return;
    }
    return emit_addc_gr_i4(ctx, rd, 0, v, 1);
  }
  if (fits16(v)) return emit_addi(ctx, rd, ra, v);
  if ((v & 0xffff) == 0) return emit_addis(ctx, rd, ra, static_cast<uint32_t>(v >> 16));
  int64_t lo = static_cast<int16_t>(v & 0xffff);
  int64_t hi = v - lo;
  emit_add_gr_i4(ctx, rd, ra, hi, 0);
  emit_add_gr_i4(ctx, rd, rd, lo, rc);
}

void emit_sub_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t v, int rc) {
  int64_t n = static_cast<int32_t>(0u - static_cast<uint32_t>(v));  // -v in 32 bits
  if (ra != 0) return emit_add_gr_i4(ctx, rd, ra, n, rc);
  if (!fits16(n)) {
    emit_set_error(ctx, EMIT_ERR_R0_WIDE_ADD);
    return;
  }
  emit_addc_gr_i4(ctx, rd, 0, n, rc);
}
