// Multiply, divide and remainder: the single instructions, multiplication and division by
// constants reduced to shifts, adds and negations, and the guarded divisions by a register whose
// traps the trap handler turns into Java's results.
//
// Int invariant: mullw leaves the 64-bit product of the low words; divw leaves the upper word
// undefined (qemu zero-extends); the shift and rldic forms of multiplication by 2^k zero-extend the
// low word before shifting. The int dispatchers end these with extsw. Division by +-2^k keeps the
// invariant, as does the remainder by a positive 2^k (whose product is formed with sldi).
#include "codegen/codegen_services.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

// An XO-form arithmetic word rd = ra op rb (primary 31) with optional OE and record bits.
void emit_xo(EmitContextT *ctx, uint32_t xo, int rd, int ra, int rb, int oe, int rc) {
  InstWord w = inst_word(xo_form(31, rd, ra, rb, oe, xo, rc), inst_key(31, xo) + (rc ? KEY_RC : 0),
                         reg_bit(ra) | reg_bit(rb), reg_bit(rd));
  if (rc) {
    w.cr_def = INSTCR_CR0;
    w.cr0 = CR0_COMPARE;
    w.cr0_reg = rd;
  }
  emit_inst(ctx, w);
}

void emit_mulli(EmitContextT *ctx, int rd, int rs, int64_t simm) {
  emit_inst(ctx, inst_word(d_form(7, rd, rs, simm), inst_key(7), reg_bit(rs), reg_bit(rd)));
}

// Multiplication by a power of two (0x80000000 included): add for 2, rldic of the low word for the
// others. Reports whether c was such a power.
bool emit_mul_power_of_two(EmitContextT *ctx, int rd, int rs, uint32_t c, int rc) {
  if (c == 0 || (c & (c - 1)) != 0) return false;
  int k = 31 - cntlz(c);
  if (k == 1) emit_add_gr_gr(ctx, rd, rs, rs, rc);
  else emit_rotld_clear_gr_i4(ctx, rd, rs, k, rc);
  return true;
}

// A volatile register other than the given ones, for a value kept aside around a sequence.
int spare_register(int a, int b, int c) {
  for (int r = 3; r <= 12; r++)
    if (r != a && r != b && r != c) return r;
  return 12;
}

// The scratch doubleword below the stack pointer (kind 2), used by sequences that have no free
// register; the method then needs its frame.
constexpr int64_t SCRATCH_SLOT = -8;

void save_to_scratch(EmitContextT *ctx, int r) {
  emit_move_memd_gr(ctx, 1, SCRATCH_SLOT, r, MEMK_STACK);
  ctx->flags2 |= EMIT2_FRAME_USED;
}

void load_from_scratch(EmitContextT *ctx, int r) {
  emit_move_gr_memd(ctx, r, 1, SCRATCH_SLOT, MEMK_STACK);
}

}  // namespace

// ---- Single instructions ---------------------------------------------------------------------

void emit_mul_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc) { emit_xo(ctx, 235, rd, ra, rb, 0, rc); }
void emit_mul_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb, int rc) { emit_xo(ctx, 233, rd, ra, rb, 0, rc); }
void emit_divw_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int oe, int rc) { emit_xo(ctx, 491, rd, ra, rb, oe, rc); }
void emit_divd_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb, int oe, int rc) { emit_xo(ctx, 489, rd, ra, rb, oe, rc); }
void emit_divwu_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int oe, int rc) { emit_xo(ctx, 459, rd, ra, rb, oe, rc); }
void emit_divdu_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb, int oe, int rc) { emit_xo(ctx, 457, rd, ra, rb, oe, rc); }
void emit_mulh_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc) { emit_xo(ctx, 75, rd, ra, rb, 0, rc); }
void emit_mulhu_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc) { emit_xo(ctx, 11, rd, ra, rb, 0, rc); }
void emit_mulh_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb, int rc) { emit_xo(ctx, 73, rd, ra, rb, 0, rc); }
void emit_mulhu_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb, int rc) { emit_xo(ctx, 9, rd, ra, rb, 0, rc); }

// mcrxr crf: the XER summary-overflow, overflow and carry bits into a CR field (and cleared).
void emit_mcrxr(EmitContextT *ctx, int crf) {
  InstWord w = inst_word(x_crf_form(31, crf, 0, 512), inst_key(31, 512, KEYV_ALT), 0, 0);
  w.cr_use = INSTCR_XER;
  w.cr_def = INSTCR_XER | (crf == 0 ? INSTCR_CR0 : INSTCR_CR);
  if (crf == 0) w.cr0 = CR0_CLOBBER;
  emit_inst(ctx, w);
}

// ---- Multiplication by a constant ------------------------------------------------------------

void emit_mul_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t c, int rc) {
  int32_t v = static_cast<int32_t>(c);
  if (v == 0) return emit_move_gr_imm_zero(ctx, rd, rc);
  if (v == 1) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  if (v == -1) return emit_neg_gr(ctx, rd, rs, rc);
  if (emit_mul_power_of_two(ctx, rd, rs, static_cast<uint32_t>(v), rc)) return;
  if (fits_si16(v)) return emit_mulli(ctx, rd, rs, v);  // no record form: rc is ignored
  // mulli keeps only 16 bits of the multiplier: a wider one goes through r0.
  if (rs == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
  emit_move_gr_i4(ctx, 0, v);
  emit_mul_gr_gr(ctx, rd, rs, 0, rc);
}

// ---- Division by a register ------------------------------------------------------------------
// The zero check, the overflow check and the divide stay adjacent and in this order: the trap
// handler looks for the divide right after the overflow trap.

void emit_div_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc) {
  bool was_open = emit_window_close(ctx);
  emit_arithmetic_check(ctx, 2, 1, rb);
  emit_arithmetic_overflow_check(ctx, rb);
  emit_divw_gr_gr(ctx, rd, ra, rb, 0, rc);
  emit_window_reopen(ctx, was_open);
}

void emit_div_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb, int rc) {
  bool was_open = emit_window_close(ctx);
  emit_arithmetic_check_gr8(ctx, 2, 1, rb);
  emit_arithmetic_overflow_check_gr8(ctx, rb);
  emit_divd_gr8_gr8(ctx, rd, ra, rb, 0, rc);
  emit_window_reopen(ctx, was_open);
}

// ---- Division by a constant ------------------------------------------------------------------

void emit_div_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t d, int nonneg, int rc) {
  int32_t v = static_cast<int32_t>(d);
  if (v == 1) return emit_move_gr_gr_RC(ctx, rd, ra, rc);
  uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  if (v != 0 && v != -1 && v != INT32_MIN && (mag & (mag - 1)) == 0) {
    int k = 31 - cntlz(mag);
    // srawi floors (setting the carry when a negative dividend lost ones); addze turns that into
    // truncation toward zero; a negative divisor negates.
    emit_shrw_gr_i4(ctx, rd, ra, k, nonneg && v > 0 ? rc : 0);
    if (!nonneg) emit_addze_gr_gr(ctx, rd, rd, v > 0 ? rc : 0);
    if (v < 0) emit_neg_gr(ctx, rd, rd, rc);
    return;
  }
  if (v == -1) {
    // x / -1 = -x, MIN / -1 = MIN: a negation and its sign extension, without divwo. (XER[SO] is
    // sticky and compiled code never clears it, so an overflow test after divwo would misfire on
    // every later division once one had overflowed.)
    emit_neg_gr(ctx, rd, ra, 0);
    return emit_extsw(ctx, rd, rd, rc);
  }
  if (ra == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);  // r0 receives the divisor
  emit_move_gr_i8(ctx, 0, v);
  emit_divw_gr_gr(ctx, rd, ra, 0, 0, rc);
}

// Unsigned division of the low words: by 1 a copy, by 2^k a logical shift (rlwinm), otherwise the
// divisor through r0 and divwu. No check is emitted; a divisor of 0 is refused.
void emit_divwu_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t d, int rc) {
  uint32_t v = static_cast<uint32_t>(d);
  if (v == 0) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  if (v == 1) return emit_move_gr_gr_RC(ctx, rd, ra, rc);
  if ((v & (v - 1)) == 0) return emit_ushrw_gr_i4(ctx, rd, ra, 31 - cntlz(v), rc);
  if (ra == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);  // r0 receives the divisor
  emit_move_gr_i4(ctx, 0, static_cast<int32_t>(v));  // divwu reads the low word only
  emit_divwu_gr_gr(ctx, rd, ra, 0, 0, rc);
}

// Whether emit_div_gr_i4 ends with a divw for this divisor (the int dispatcher then sign-extends).
bool div_i4_uses_divw(int64_t d) {
  int32_t v = static_cast<int32_t>(d);
  if (v == 1 || v == -1) return false;
  uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  return v == 0 || v == INT32_MIN || (mag & (mag - 1)) != 0;
}

// ---- Remainder -------------------------------------------------------------------------------

// ra - (ra / rb) * rb: the checks and divide of emit_div_gr_gr, the product and the difference. The
// quotient goes to r0 when neither operand is r0, else to rd when rd is neither operand, else to a
// volatile register kept aside in the scratch slot around the sequence. For MIN % -1 the trap
// handler gives the quotient MIN, and MIN - MIN * -1 is 0 in the low word.
void emit_rem_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc) {
  int q;
  bool spare = false;
  if (ra != 0 && rb != 0) q = 0;
  else if (rd != ra && rd != rb) q = rd;
  else {
    q = spare_register(ra, rb, rd);
    spare = true;
  }
  bool was_open = emit_window_close(ctx);
  if (spare) save_to_scratch(ctx, q);
  emit_arithmetic_check(ctx, 2, 1, rb);
  emit_arithmetic_overflow_check(ctx, rb);
  emit_divw_gr_gr(ctx, q, ra, rb, 0, 0);
  emit_mul_gr_gr(ctx, q, q, rb, 0);
  emit_sub_gr_gr(ctx, rd, ra, q, rc);
  if (spare) load_from_scratch(ctx, q);
  emit_window_reopen(ctx, was_open);
}

void emit_rem_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t d, int /*nonneg*/, int rc) {
  if (d == 0) {
    if (ra == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
    emit_move_gr_i8(ctx, 0, 0);
    return emit_rem_gr_gr(ctx, rd, ra, 0, rc);
  }
  if (d == 1) return emit_move_gr_imm_zero(ctx, rd, rc);
  if (d > 0 && d <= INT32_MAX && (d & (d - 1)) == 0) {
    // Quotient truncated toward zero, times 2^k, subtracted: sradi shifts all 64 bits, so the
    // dividend must hold its int value sign-extended; sldi keeps the product sign-extended.
    if (ra == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
    int k = 31 - cntlz(static_cast<uint64_t>(d));
    emit_shrd_gr_i4(ctx, 0, ra, k, 0);
    emit_addze_gr_gr(ctx, 0, 0, 0);
    emit_shld_gr_i4(ctx, 0, 0, k, 0);
    return emit_sub_gr_gr(ctx, rd, ra, 0, rc);
  }
  int32_t v = static_cast<int32_t>(d);
  if (v == -1) return emit_move_gr_imm_zero(ctx, rd, rc);  // Java: x % -1 is 0, MIN included
  // ra - (ra / d) * d with d in r0.
  if (rd == 0 && ra == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
  int x = ra;  // where the dividend is read from once r0 holds d
  if (ra == 0) {
    emit_move_gr_gr(ctx, rd, 0);
    x = rd;
  }
  emit_move_gr_i8(ctx, 0, v);
  if (rd != x && rd != 0) {
    emit_divw_gr_gr(ctx, rd, x, 0, 0, 0);
    emit_mul_gr_gr(ctx, rd, rd, 0, 0);
    return emit_sub_gr_gr(ctx, rd, x, rd, rc);
  }
  if (fits_si16(v)) {
    // The quotient in r0 (d is lost), the product by mulli.
    emit_divw_gr_gr(ctx, 0, x, 0, 0, 0);
    emit_mulli(ctx, 0, 0, v);
    return emit_sub_gr_gr(ctx, rd, x, 0, rc);
  }
  // No register is free for a wide d: x is kept aside in the scratch slot while it holds the
  // quotient and the product.
  bool was_open = emit_window_close(ctx);
  save_to_scratch(ctx, x);
  emit_divw_gr_gr(ctx, x, x, 0, 0, 0);
  emit_mul_gr_gr(ctx, x, x, 0, 0);
  load_from_scratch(ctx, 0);
  emit_sub_gr_gr(ctx, rd, 0, x, rc);
  if (rd != x) load_from_scratch(ctx, x);
  emit_window_reopen(ctx, was_open);
}

// Whether emit_rem_gr_i4 forms the remainder from a divw quotient for this divisor.
bool rem_i4_uses_divw(int64_t d) {
  if (d == 0) return true;
  if (d == 1) return false;
  if (d > 0 && d <= INT32_MAX && (d & (d - 1)) == 0) return false;
  return static_cast<int32_t>(d) != -1;
}
