// Composite integer sequences: sign extensions and negation, maximum and minimum, conditional
// moves, absolute value, logical negation, int to boolean, 64-bit logical operations with wide
// constants, reverse subtraction and the compare-to-register idioms.
//
// Int invariant: extsw/extsb/extsh, not, i2z, max/min of sign-extended operands keep it; neg and
// abs do not for MIN_VALUE (the 64-bit result is +2^31), so the int dispatcher sign-extends after
// them.
#include <cstdio>
#include <cstdlib>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "emit_operand.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

// A one-source word of primary 31 writing rd from rs.
void emit_unary(EmitContextT *ctx, uint32_t word, uint32_t xo, int rd, int rs, int rc) {
  InstWord w = inst_word(word | isa::RC(rc), inst_key(31, xo) + (rc ? KEY_RC : 0), reg_bit(rs),
                         reg_bit(rd));
  if (rc) {
    w.cr_def = INSTCR_CR0;
    w.cr0 = CR0_COMPARE;
    w.cr0_reg = rd;
  }
  emit_inst(ctx, w);
}

[[noreturn]] void unsupported(int code) {
  fprintf(stderr, "unsupported operation %d\n", code);
  exit(-1);
}

}  // namespace

void emit_unsupported_operation(int code) { unsupported(code); }

// ---- Single instructions ---------------------------------------------------------------------

void emit_extsw(EmitContextT *ctx, int rd, int rs, int rc) {
  emit_unary(ctx, x_form(31, rs, rd, 0, 986), 986, rd, rs, rc);
}

void emit_neg_gr(EmitContextT *ctx, int rd, int rs, int rc) {
  emit_unary(ctx, xo_form(31, rd, rs, 0, 0, 104, 0), 104, rd, rs, rc);
}

void emit_convert_int2bytea(EmitContextT *ctx, int rd, int rs) {
  emit_unary(ctx, x_form(31, rs, rd, 0, 954), 954, rd, rs, 0);
}

void emit_convert_int2halfa(EmitContextT *ctx, int rd, int rs) {
  emit_unary(ctx, x_form(31, rs, rd, 0, 922), 922, rd, rs, 0);
}

// ---- Local forward branches ------------------------------------------------------------------

LocalBranch local_branch_begin(EmitContextT *ctx, uint32_t cond, int crf) {
  LocalBranch b;
  b.was_open = emit_window_close(ctx);
  b.site = ctx->code_ptr;
  b.patch = (cond & COND_MASK) != COND_NEVER;  // a never-taken branch is a nop: nothing to patch
  emit_jmpcr(ctx, cond, crf, BRANCH_PLACEHOLDER);
  return b;
}

void local_branch_end(EmitContextT *ctx, const LocalBranch &b) {
  if (ctx->pass == EMIT_PASS_EMITTING && b.patch) {
    uint32_t *word = reinterpret_cast<uint32_t *>(b.site);
    *word = (*word & ~isa::BD(-4)) | isa::BD(static_cast<int64_t>(ctx->code_ptr - b.site));
  }
  emit_window_reopen(ctx, b.was_open);
}

// ---- Maximum and minimum (CR field 7) ----------------------------------------------------------

namespace {

using CompareFn = void (*)(EmitContextT *, int crf, int ra, int rb);

// rd = (ra `keep` rb) ? ra : rb, where `skip` is the condition under which rd already holds the
// right value.
void emit_select_gr(EmitContextT *ctx, CompareFn cmp, int rd, int ra, int rb, uint32_t skip_if_rb,
                    uint32_t skip_if_ra) {
  cmp(ctx, 7, ra, rb);
  if (rd == rb) {
    LocalBranch b = local_branch_begin(ctx, skip_if_rb, 7);
    emit_move_gr_gr(ctx, rd, ra);
    return local_branch_end(ctx, b);
  }
  emit_move_gr_gr(ctx, rd, ra);
  LocalBranch b = local_branch_begin(ctx, skip_if_ra, 7);
  emit_move_gr_gr(ctx, rd, rb);
  local_branch_end(ctx, b);
}

// rd = ra, replaced by imm unless `keep` holds for the compare of ra with imm. A word comparand
// beyond 16 bits goes through r0 (cmpwi keeps only 16 bits).
void emit_select_imm(EmitContextT *ctx, bool dword, int rd, int ra, int64_t imm, uint32_t keep) {
  if (dword) {
    emit_cmp_gr8_i8(ctx, 7, ra, imm);
  } else if (fits_si16(imm)) {
    emit_cmp_gr_i4(ctx, 7, ra, imm);
  } else {
    if (ra == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
    emit_move_gr_i8(ctx, 0, imm);
    emit_cmp_gr_gr(ctx, 7, ra, 0);
  }
  emit_move_gr_gr(ctx, rd, ra);
  LocalBranch b = local_branch_begin(ctx, keep, 7);
  emit_move_gr_i8(ctx, rd, imm);
  local_branch_end(ctx, b);
}

int64_t int_value(int64_t imm) { return static_cast<int32_t>(imm); }

}  // namespace

void emit_max_gr_gr(EmitContextT *ctx, int rd, int ra, int rb) { emit_select_gr(ctx, emit_cmp_gr_gr, rd, ra, rb, COND_LT, COND_GE); }
void emit_min_gr_gr(EmitContextT *ctx, int rd, int ra, int rb) { emit_select_gr(ctx, emit_cmp_gr_gr, rd, ra, rb, COND_GE, COND_LT); }
void emit_max_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb) { emit_select_gr(ctx, emit_cmp_gr8_gr8, rd, ra, rb, COND_LT, COND_GE); }
void emit_min_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb) { emit_select_gr(ctx, emit_cmp_gr8_gr8, rd, ra, rb, COND_GE, COND_LT); }
void emit_max_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t imm) { emit_select_imm(ctx, false, rd, ra, int_value(imm), COND_GE); }
void emit_min_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t imm) { emit_select_imm(ctx, false, rd, ra, int_value(imm), COND_LT); }
void emit_max_gr_i8(EmitContextT *ctx, int rd, int ra, int64_t imm) { emit_select_imm(ctx, true, rd, ra, imm, COND_GE); }
void emit_min_gr_i8(EmitContextT *ctx, int rd, int ra, int64_t imm) { emit_select_imm(ctx, true, rd, ra, imm, COND_LT); }

// ---- Conditional moves -----------------------------------------------------------------------

namespace {

bool is_spilled(const EmitOperandT *op) {
  return op->kind == EOP_REG && op->slot && (op->slot->flag0 & OPND_SPILLED);
}

// The register an operand lives in (its slot's physical-register byte for register operands); -1
// for a constant, which is in no register.
int operand_reg(const EmitOperandT *op) {
  if (op->kind == EOP_REG && op->slot) return op->slot->flag1;
  if (op->kind == EOP_REG || op->kind == EOP_MACHREG) return static_cast<int>(op->value);
  return -1;
}

// Reloads a spilled operand; in the emitting pass one whose reload register is free to choose is
// reloaded straight into rd (the copy then vanishes, so this pass may emit fewer words).
int reload(EmitContextT *ctx, const EmitOperandT *op, int rd) {
  if (ctx->pass == EMIT_PASS_EMITTING && !(op->slot->flag0 & OPND_RELOAD_REG_FIXED))
    op->slot->flag1 = static_cast<uint8_t>(rd);
  return loadSpill(ctx, op->slot);
}

// rd := the operand.
void move_operand(EmitContextT *ctx, int rd, const EmitOperandT *op, int rc) {
  if (op->kind == EOP_CONST) return emit_move_gr_i8(ctx, rd, op->value);
  if (op->kind != EOP_REG) return;
  int r = is_spilled(op) ? reload(ctx, op, rd) : operand_reg(op);
  emit_move_gr_gr_RC(ctx, rd, r, rc);
}

}  // namespace

void emit_cond_move_gr_gr(EmitContextT *ctx, uint32_t cond, int crf, int rd, const EmitOperandT *a,
                          const EmitOperandT *b, int rc) {
  if (rd != operand_reg(b)) {
    move_operand(ctx, rd, a, rc);
    LocalBranch br = local_branch_begin(ctx, cond, crf);
    move_operand(ctx, rd, b, rc);
    return local_branch_end(ctx, br);
  }
  if (rd != operand_reg(a)) {
    if (is_spilled(b)) reload(ctx, b, rd);
    LocalBranch br = local_branch_begin(ctx, reverse_cond(cond), crf);
    move_operand(ctx, rd, a, rc);
    return local_branch_end(ctx, br);
  }
  // rd holds both: each branch skips the other operand's reload (present only when spilled).
  LocalBranch first = local_branch_begin(ctx, reverse_cond(cond), crf);
  if (is_spilled(a)) reload(ctx, a, rd);
  local_branch_end(ctx, first);
  LocalBranch second = local_branch_begin(ctx, cond, crf);
  if (is_spilled(b)) reload(ctx, b, rd);
  local_branch_end(ctx, second);
}

void emit_cond_move_gr_imm(EmitContextT *ctx, uint32_t cond, int crf, int rd, const EmitOperandT *a,
                           int64_t imm) {
  move_operand(ctx, rd, a, 0);
  LocalBranch br = local_branch_begin(ctx, cond, crf);
  emit_move_gr_i8(ctx, rd, imm);
  local_branch_end(ctx, br);
}

void emit_cond_move_imm_imm(EmitContextT *ctx, uint32_t cond, int crf, int rd, int64_t a,
                            int64_t b) {
  emit_move_gr_i8(ctx, rd, a);
  LocalBranch br = local_branch_begin(ctx, cond, crf);
  emit_move_gr_i8(ctx, rd, b);
  local_branch_end(ctx, br);
}

// ---- Two- and three-word idioms (r0 scratch, so rs must not be r0) -----------------------------

void emit_abs_gr(EmitContextT *ctx, int rd, int rs) {
  if (rs == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
  emit_shrw_gr_i4(ctx, 0, rs, 31, 0);
  emit_xor_gr_gr(ctx, rd, rs, 0, 0);
  emit_sub_gr_gr(ctx, rd, rd, 0, 0);
}

void emit_abs_gr8(EmitContextT *ctx, int rd, int rs) {
  if (rs == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
  emit_shrd_gr_i4(ctx, 0, rs, 63, 0);
  emit_xor_gr_gr(ctx, rd, rs, 0, 0);
  emit_sub_gr_gr(ctx, rd, rd, 0, 0);
}

// rd = (rs == 0): subfic sets the carry exactly when rs is 0.
void emit_not_gr(EmitContextT *ctx, int rd, int rs) {
  if (rs == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
  emit_subc_i4_gr(ctx, 0, 0, rs);
  emit_adde_gr_gr(ctx, rd, 0, rs);
}

// rd = (rs != 0): addic rs,-1 sets the carry exactly when rs is not 0.
void emit_i2z_gr(EmitContextT *ctx, int rd, int rs) {
  if (rs == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
  emit_addc_gr_i4(ctx, 0, rs, -1, 0);
  emit_subfe_gr_gr(ctx, rd, rs, 0);
}

// ---- 64-bit logical operations and reverse subtraction with a constant -------------------------

namespace {

// rldicl rd,rs,0,bound (xo 0) or rldicr rd,rs,0,bound (xo 1).
void emit_rldic_mask(EmitContextT *ctx, bool right, int rd, int rs, int bound, int rc) {
  uint32_t xo = right ? 1 : 0;
  InstWord w = inst_word(md_form(30, rs, rd, 0, bound, xo, rc), inst_key(30, xo) + (rc ? KEY_RC : 0),
                         reg_bit(rs), reg_bit(rd));
  if (rc) {
    w.cr_def = INSTCR_CR0;
    w.cr0 = CR0_COMPARE;
    w.cr0_reg = rd;
  }
  emit_inst(ctx, w);
}

// r0 = imm, then the register form; rs must not be r0.
void emit_through_r0(EmitContextT *ctx, void (*op)(EmitContextT *, int, int, int, int), int rd,
                     int rs, int64_t imm, int rc) {
  if (rs == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
  emit_move_gr_i8(ctx, 0, imm);
  op(ctx, rd, rs, 0, rc);
}

}  // namespace

void emit_and_gr8_imm(EmitContextT *ctx, int rd, int rs, int64_t imm, int rc) {
  uint64_t m = static_cast<uint64_t>(imm);
  if (imm == -1) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  if (imm == 0) return emit_move_gr_imm_zero(ctx, rd, rc);
  if (contiguous_64(m) && (m & 1)) return emit_rldic_mask(ctx, false, rd, rs, cntlz_64(m), rc);
  if (contiguous_64(m) && imm < 0) return emit_rldic_mask(ctx, true, rd, rs, cntlz_64((m - 1) & ~m) - 1, rc);
  if ((m >> 16) == 0) return emit_andi_gr_i4(ctx, rd, rs, imm);
  if ((m & ~0xffff0000ull) == 0) return emit_andis_gr_i4(ctx, rd, rs, imm);
  emit_through_r0(ctx, emit_and_gr_gr, rd, rs, imm, rc);
}

void emit_or_gr8_imm(EmitContextT *ctx, int rd, int rs, int64_t imm, int rc) {
  if (imm == 0) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  if (imm == -1) return emit_move_gr_i8(ctx, rd, -1);
  if (static_cast<uint64_t>(imm) <= 0xffffffffull) return emit_or_gr_i4(ctx, rd, rs, imm);
  emit_through_r0(ctx, emit_or_gr_gr, rd, rs, imm, rc);
}

void emit_xor_gr8_imm(EmitContextT *ctx, int rd, int rs, int64_t imm, int rc) {
  if (imm == 0) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  if (static_cast<uint64_t>(imm) <= 0xffffffffull) return emit_xor_gr_i4(ctx, rd, rs, imm);
  emit_through_r0(ctx, emit_xor_gr_gr, rd, rs, imm, rc);
}

// rd = imm - rs.
void emit_subc_imm_gr8(EmitContextT *ctx, int rd, int64_t imm, int rs) {
  if (fits_si16(imm)) return emit_subc_i4_gr(ctx, rd, imm, rs);
  if (rs == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
  emit_move_gr_i8(ctx, 0, imm);
  emit_sub_gr_gr(ctx, rd, 0, rs, 0);
}

// ---- Compare to register: rd = (ra cond rb) as 0/1, eq and ne only -----------------------------

void emit_cmp_gr_gr_gr(EmitContextT *ctx, uint32_t cond, int rd, int ra, int rb) {
  uint32_t c = cond & COND_MASK;
  if (c != COND_EQ && c != COND_NE) unsupported(static_cast<int>(c));
  emit_sub_gr_gr(ctx, rd, rb, ra, 0);  // subf rd,ra,rb
  if (c == COND_EQ) {
    emit_cntlzw(ctx, rd, rd);
    return emit_ushrw_gr_i4(ctx, rd, rd, 5, 0);
  }
  emit_addc_gr_i4(ctx, 0, rd, -1, 0);
  emit_subfe_gr_gr(ctx, rd, rd, 0);
}

// Against zero whatever imm is.
void emit_cmp_gr_gr_imm(EmitContextT *ctx, uint32_t cond, int rd, int rs, int64_t /*imm*/) {
  uint32_t c = cond & COND_MASK;
  if (c != COND_EQ && c != COND_NE) unsupported(static_cast<int>(c));
  if (c == COND_EQ) {
    emit_cntlzw(ctx, rd, rs);
    return emit_ushrw_gr_i4(ctx, rd, rd, 5, 0);
  }
  if (rd == rs) return emit_i2z_gr(ctx, rd, rs);
  emit_addc_gr_i4(ctx, rd, rs, -1, 0);
  emit_subfe_gr_gr(ctx, rd, rs, rd);
}
