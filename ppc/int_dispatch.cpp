// Integer operation dispatch: a quadruple's operation code selects the encoder or sequence.
//
// The int dispatchers keep the int register invariant (an int sign-extended in its 64-bit
// register). Operations whose words can leave another upper word are emitted without a record and
// followed by extsw rd,rd, which carries the record instead:
//   ADD, SUB, MUL (but not by the constants 0 and 1), SHL, USHR by a register (its count may be 0),
//   ROTL, ROTR (but not by a count of 0), NEG, ABS, AND/OR/XOR with a constant whose bit 31 is set
//   (but not AND -1), and every operation that ends with divw (DIV and REM by a register, by 0, and
//   by the constants not handled by shifts).
// No extsw follows register AND/OR/XOR, SHR, USHR by a constant, MAX/MIN, NOT, BOOLNOT,
// x2I/x2S/x2C/x2B/x2UB/x2Z, division by +-2^k and remainder by a positive 2^k. Int constants are
// taken as their low 32 bits sign-extended.
#include "bbattr.h"
#include "op_codes.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

int64_t int_imm(int64_t imm) { return static_cast<int32_t>(imm); }

void sign_extend(EmitContextT *ctx, int rd, int rc) { emit_extsw(ctx, rd, rd, rc); }

// Quadruple mark: the dividend is known not to be negative.
int dividend_nonneg(cattr **qref) {
  return qref && *qref && ((*qref)->word0 & 0x200000) ? 1 : 0;
}

bool is_power_of_two(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// ---- 32-bit ----------------------------------------------------------------------------------

void emit_op_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc, int code) {
  switch (static_cast<unsigned>(code)) {
    case OPB_ADD: emit_add_gr_gr(ctx, rd, ra, rb, 0); return sign_extend(ctx, rd, rc);
    case OPB_SUB: emit_sub_gr_gr(ctx, rd, ra, rb, 0); return sign_extend(ctx, rd, rc);
    case OPB_MUL: emit_mul_gr_gr(ctx, rd, ra, rb, 0); return sign_extend(ctx, rd, rc);
    case OPB_AND: return emit_and_gr_gr(ctx, rd, ra, rb, rc);
    case OPB_OR: return emit_or_gr_gr(ctx, rd, ra, rb, rc);
    case OPB_XOR: return emit_xor_gr_gr(ctx, rd, ra, rb, rc);
    case OPB_MAX: return emit_max_gr_gr(ctx, rd, ra, rb);
    case OPB_MIN: return emit_min_gr_gr(ctx, rd, ra, rb);
    case OPB_DIV: emit_div_gr_gr(ctx, rd, ra, rb, 0); return sign_extend(ctx, rd, rc);
    case OPB_REM: emit_rem_gr_gr(ctx, rd, ra, rb, 0); return sign_extend(ctx, rd, rc);
    case OPB_SHL: emit_shlw_gr_gr(ctx, rd, ra, rb, 0); return sign_extend(ctx, rd, rc);
    case OPB_SHR: return emit_shrw_gr_gr(ctx, rd, ra, rb, rc);
    case OPB_USHR: emit_ushrw_gr_gr(ctx, rd, ra, rb, 0); return sign_extend(ctx, rd, rc);
    case OPB_ROTL: emit_rotl_and_gr(ctx, rd, ra, rb, 0, 31, 0); return sign_extend(ctx, rd, rc);
    case OPB_ROTR:
      // Rotate right by n is rotate left by -n (rlwnm uses the count's low five bits).
      if (ra == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
      emit_neg_gr(ctx, 0, rb, 0);
      emit_rotl_and_gr(ctx, rd, ra, 0, 0, 31, 0);
      return sign_extend(ctx, rd, rc);
  }
  emit_unsupported_operation(code);
}

void emit_op_gr_imm(EmitContextT *ctx, int rd, int ra, int64_t imm, int rc, int code, cattr **qref) {
  int64_t k = int_imm(imm);
  uint32_t bits = static_cast<uint32_t>(imm);
  bool bit31 = (bits & 0x80000000u) != 0;
  switch (static_cast<unsigned>(code)) {
    case OPB_ADD: emit_add_gr_i4(ctx, rd, ra, k, 0); return sign_extend(ctx, rd, rc);
    case OPB_SUB: emit_sub_gr_i4(ctx, rd, ra, k, 0); return sign_extend(ctx, rd, rc);
    case OPB_MUL:
      if (k == 0 || k == 1) return emit_mul_gr_i4(ctx, rd, ra, k, rc);
      emit_mul_gr_i4(ctx, rd, ra, k, 0);
      return sign_extend(ctx, rd, rc);
    case OPB_AND:
      if (!bit31 || bits == 0xffffffffu) return emit_and_gr_i4(ctx, rd, ra, bits, rc);
      emit_and_gr_i4(ctx, rd, ra, bits, 0);
      return sign_extend(ctx, rd, rc);
    case OPB_OR:
      emit_or_gr_i4(ctx, rd, ra, k);
      if (bit31) sign_extend(ctx, rd, rc);
      return;
    case OPB_XOR:
      emit_xor_gr_i4(ctx, rd, ra, k);
      if (bit31) sign_extend(ctx, rd, rc);
      return;
    case OPB_MAX: return emit_max_gr_i4(ctx, rd, ra, k);
    case OPB_MIN: return emit_min_gr_i4(ctx, rd, ra, k);
    case OPB_DIV:
      if (bits == 0) {
        // Division by the constant 0 traps at run time like any other.
        emit_move_gr_i8(ctx, 0, 0);
        emit_div_gr_gr(ctx, rd, ra, 0, 0);
        return sign_extend(ctx, rd, rc);
      }
      if (!div_i4_uses_divw(k)) return emit_div_gr_i4(ctx, rd, ra, k, dividend_nonneg(qref), rc);
      emit_div_gr_i4(ctx, rd, ra, k, dividend_nonneg(qref), 0);
      return sign_extend(ctx, rd, rc);
    case OPB_REM:
      if (!rem_i4_uses_divw(k)) return emit_rem_gr_i4(ctx, rd, ra, k, dividend_nonneg(qref), rc);
      emit_rem_gr_i4(ctx, rd, ra, k, dividend_nonneg(qref), 0);
      return sign_extend(ctx, rd, rc);
    case OPB_SHL:
      emit_shlw_gr_i4(ctx, rd, ra, static_cast<int>(imm & 31), 0);
      return sign_extend(ctx, rd, rc);
    case OPB_SHR: return emit_shrw_gr_i4(ctx, rd, ra, static_cast<int>(imm & 31), rc);
    case OPB_USHR: return emit_ushrw_gr_i4(ctx, rd, ra, static_cast<int>(imm & 31), rc);
    case OPB_ROTL:
      emit_rotl_and_i4(ctx, rd, ra, static_cast<int>(imm & 31), 0, 31, 0);
      return sign_extend(ctx, rd, rc);
    case OPB_ROTR: {
      int n = static_cast<int>(imm & 31);
      if (n == 0) return emit_move_gr_gr_RC(ctx, rd, ra, rc);
      emit_rotl_and_i4(ctx, rd, ra, (32 - n) & 31, 0, 31, 0);
      return sign_extend(ctx, rd, rc);
    }
  }
  emit_unsupported_operation(code);
}

void emit_op_gr(EmitContextT *ctx, int rd, int rs, int rc, int code) {
  switch (static_cast<unsigned>(code)) {
    case OPU_NEG: emit_neg_gr(ctx, rd, rs, 0); return sign_extend(ctx, rd, rc);
    case OPU_ABS: emit_abs_gr(ctx, rd, rs); return sign_extend(ctx, rd, rc);
    case OPU_NOT: return emit_not_gr(ctx, rd, rs);
    case OPU_BOOLNOT: return emit_xor_gr_i4(ctx, rd, rs, 1);
    case OPU_x2I: return emit_extsw(ctx, rd, rs, rc);
    case OPU_x2S: return emit_convert_int2halfa(ctx, rd, rs);
    case OPU_x2C: return emit_and_gr_i4(ctx, rd, rs, 0xffff, rc);
    case OPU_x2B: return emit_convert_int2bytea(ctx, rd, rs);
    case OPU_x2UB: return emit_and_gr_i4(ctx, rd, rs, 0xff, rc);
    case OPU_x2Z: return emit_i2z_gr(ctx, rd, rs);
  }
  emit_unsupported_operation(code);
}

// ---- 64-bit ----------------------------------------------------------------------------------

void emit_op_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb, int rc, int code) {
  switch (static_cast<unsigned>(code)) {
    case OPB_ADD: return emit_add_gr_gr(ctx, rd, ra, rb, rc);
    case OPB_SUB: return emit_sub_gr_gr(ctx, rd, ra, rb, rc);
    case OPB_MUL: return emit_mul_gr8_gr8(ctx, rd, ra, rb, rc);
    case OPB_AND: return emit_and_gr_gr(ctx, rd, ra, rb, rc);
    case OPB_OR: return emit_or_gr_gr(ctx, rd, ra, rb, rc);
    case OPB_XOR: return emit_xor_gr_gr(ctx, rd, ra, rb, rc);
    case OPB_MAX: return emit_max_gr8_gr8(ctx, rd, ra, rb);
    case OPB_MIN: return emit_min_gr8_gr8(ctx, rd, ra, rb);
    case OPB_DIV: return emit_div_gr8_gr8(ctx, rd, ra, rb, rc);
    case OPB_SHL: return emit_shld_gr_gr(ctx, rd, ra, rb, rc);
    case OPB_SHR: return emit_shrd_gr_gr(ctx, rd, ra, rb, rc);
    case OPB_USHR: return emit_ushrd_gr_gr(ctx, rd, ra, rb, rc);
  }
  emit_unsupported_operation(code);
}

void emit_op_gr8_imm(EmitContextT *ctx, int rd, int rs, int64_t imm, int rc, int code) {
  bool small = fits_si16(imm);
  switch (static_cast<unsigned>(code)) {
    case OPB_ADD:
      if (small) return emit_add_gr_i4(ctx, rd, rs, imm, rc);
      if (rs == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
      emit_move_gr_i8(ctx, 0, imm);
      return emit_add_gr_gr(ctx, rd, rs, 0, rc);
    case OPB_SUB:
      if (small) return emit_sub_gr_i4(ctx, rd, rs, imm, rc);
      if (rs == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
      emit_move_gr_i8(ctx, 0, imm);
      return emit_sub_gr_gr(ctx, rd, rs, 0, rc);
    case OPB_MUL:
    case OPB_UMUL:
      if (small) {
        // A power of two is a 64-bit shift (the word multiplier's rldic would drop the upper word).
        if (imm > 0 && is_power_of_two(static_cast<uint64_t>(imm)))
          return emit_shld_gr_i4(ctx, rd, rs, 63 - cntlz_64(static_cast<uint64_t>(imm)), rc);
        return emit_mul_gr_i4(ctx, rd, rs, imm, rc);
      }
      if (rs == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
      emit_move_gr_i8(ctx, 0, imm);
      return emit_mul_gr8_gr8(ctx, rd, rs, 0, rc);
    case OPB_AND: return emit_and_gr8_imm(ctx, rd, rs, imm, rc);
    case OPB_OR: return emit_or_gr8_imm(ctx, rd, rs, imm, rc);
    case OPB_XOR: return emit_xor_gr8_imm(ctx, rd, rs, imm, rc);
    case OPB_MAX: return emit_max_gr_i8(ctx, rd, rs, imm);
    case OPB_MIN: return emit_min_gr_i8(ctx, rd, rs, imm);
    case OPB_SHL: return emit_shld_gr_i4(ctx, rd, rs, static_cast<int>(imm & 63), rc);
    case OPB_SHR: return emit_shrd_gr_i4(ctx, rd, rs, static_cast<int>(imm & 63), rc);
    case OPB_USHL: return emit_rotld_clear_gr_i4(ctx, rd, rs, static_cast<int>(imm & 63), rc);
    case OPB_USHR: return emit_ushrd_gr_i4(ctx, rd, rs, static_cast<int>(imm & 63), rc);
  }
  emit_unsupported_operation(code);
}

void emit_op_gr8(EmitContextT *ctx, int rd, int rs, int code) {
  switch (static_cast<unsigned>(code)) {
    case OPU_NEG: return emit_neg_gr(ctx, rd, rs, 0);
    case OPU_ABS: return emit_abs_gr8(ctx, rd, rs);
    case OPU_x2L: return emit_extsw(ctx, rd, rs, 0);
  }
  emit_unsupported_operation(code);
}

// ---- Address arithmetic ----------------------------------------------------------------------

void emit_opaddr_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int code, int rc) {
  switch (static_cast<unsigned>(code)) {
    case OPB_ADD: return emit_add_gr_gr(ctx, rd, ra, rb, rc);
    case OPB_SUB: return emit_sub_gr_gr(ctx, rd, ra, rb, rc);
    case OPB_MUL: return emit_mul_gr_gr(ctx, rd, ra, rb, rc);
  }
  emit_unsupported_operation(code);
}

void emit_opaddr_gr_imm(EmitContextT *ctx, int rd, int ra, int64_t imm, int code, cattr ** /*qref*/,
                        int rc) {
  switch (static_cast<unsigned>(code)) {
    case OPB_ADD: return emit_add_gr_i4(ctx, rd, ra, imm, rc);
    case OPB_SUB: return emit_sub_gr_i4(ctx, rd, ra, imm, rc);
    case OPB_MUL: return emit_mul_gr_i4(ctx, rd, ra, imm, rc);
    case OPB_AND: return emit_and_gr_i4(ctx, rd, ra, static_cast<uint32_t>(imm), rc);
  }
  emit_unsupported_operation(code);
}
