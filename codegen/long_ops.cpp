// The emitters of Java long quadruples. A long lives in one 64-bit register; these pick registers
// and instruction forms: constants as immediates (or through r0), int-typed operands sign-extended
// in place, outgoing arguments kept in the stack, and CR0 already set by a record-form
// instruction in place of a compare with zero.
#include "codegen/long_ops.h"

#include <utility>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "cond_code.h"
#include "mem_kind.h"
#include "op_codes.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

constexpr int R0 = 0, SP = 1;
constexpr uint8_t ALLOC_RECORD = 0x04;  // allocFlags: the value was compared with zero in CR0

bool is_const(const EmitOperandT *op) {
  return op->kind == EOP_CONST || op->kind == EOP_FCONST || op->kind == EOP_FTABLE;
}
bool is_reg(const EmitOperandT *op) { return op->kind == EOP_REG || op->kind == EOP_MACHREG; }
bool has_slot(const EmitOperandT *op) { return op->kind == EOP_REG && op->slot != nullptr; }
bool spilled(const EmitOperandT *op) { return has_slot(op) && (op->slot->flag0 & OPND_SPILLED); }
bool relied_on(const EmitOperandT *op) { return has_slot(op) && (op->slot->flag0 & OPND_RELOAD_REG_FIXED); }
bool int_typed(const EmitOperandT *op) {
  return has_slot(op) && (op->slot->kind & OPND_TYPE_MASK) == OPND_T_INT;
}
bool recorded(const EmitOperandT *op) { return has_slot(op) && (op->slot->flag0 & ALLOC_RECORD); }

// The register of a source without extension: reloaded when spilled.
int plain_source(EmitContextT *ctx, EmitOperandT *op) {
  if (!has_slot(op)) return static_cast<int>(op->value);
  return spilled(op) ? loadSpill(ctx, op->slot) : op->slot->flag1;
}

// The register of a destination: its spill register (store queued) or its machine register.
int dest_reg(EmitContextT *ctx, EmitOperandT *op) {
  if (!has_slot(op)) return static_cast<int>(op->value);
  return spilled(op) ? pushSpill(ctx, op->slot) : op->slot->flag1;
}

// r0 := a constant of the quadruple, recorded as r0's known value; r0 stays busy until r0_free.
int const_in_r0(EmitContextT *ctx, int64_t value) {
  ctx->flags |= EMIT_R0_BUSY | EMIT_R0_KNOWN;
  ctx->r0_value = value;
  emit_move_gr_i8(ctx, R0, value);
  return R0;
}

// After an operation on r0's constant, which the operation's encoders may have reused.
void r0_free(EmitContextT *ctx, uint32_t busy_before) {
  ctx->flags = (ctx->flags & ~(EMIT_R0_BUSY | EMIT_R0_KNOWN)) | busy_before;
}

bool commutative(int op) {
  switch (op) {
    case OPB_ADD: case OPB_MUL: case OPB_AND: case OPB_OR: case OPB_XOR: case OPB_MAX: case OPB_MIN:
      return true;
    default:
      return false;
  }
}

bool is_signed(uint32_t cond) {
  uint32_t c = cond & COND_MASK;
  return c >= COND_EQ && c <= COND_GE;
}

// crf := ra compared with a constant. An unsigned compare takes its immediate zero-extended, so a
// constant beyond 16 unsigned bits goes through r0.
void compare_const(EmitContextT *ctx, bool sgn, int crf, int ra, int64_t value) {
  if (sgn) return emit_cmp_gr8_i8(ctx, crf, ra, value);
  if (fits_ui16(value)) return emit_cmpl_gr8_i8(ctx, crf, ra, static_cast<uint64_t>(value));
  if (ra == R0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
  emit_move_gr_i8(ctx, R0, value);
  emit_cmpl_gr8_gr8(ctx, crf, ra, R0);
}

// crf := the compare of two constants: the first in r0 against the second as an immediate, or,
// when the second needs a register too, the outcome known now as -1, 0 or 1 against 0.
void compare_constants(EmitContextT *ctx, bool sgn, int crf, int64_t a, int64_t b) {
  uint32_t busy = ctx->flags & EMIT_R0_BUSY;
  if (sgn ? fits_si16(b) : fits_ui16(b)) {
    compare_const(ctx, sgn, crf, const_in_r0(ctx, a), b);
  } else {
    bool less = sgn ? a < b : static_cast<uint64_t>(a) < static_cast<uint64_t>(b);
    emit_cmp_gr8_i8(ctx, crf, const_in_r0(ctx, less ? -1 : a == b ? 0 : 1), 0);
  }
  r0_free(ctx, busy);
}

}  // namespace

int getLongSourceReg(EmitContextT *ctx, EmitOperandT *op) {
  int r = plain_source(ctx, op);
  // An int-typed value is sign-extended already (the int invariant): extsw in place keeps it and
  // makes the register a long for the operation.
  if (int_typed(op)) emit_extsw(ctx, r, r, 0);
  return r;
}

void emit_move_LL(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src, int rc) {
  if (dst->kind == EOP_NONE) {
    if (spilled(src) && relied_on(src)) loadSpill(ctx, src->slot);
    return;
  }
  bool int_dst = (dst->slot->kind & OPND_TYPE_MASK) == OPND_T_INT;
  if ((dst->slot->kind & OPND_FORM_MASK) == 2 && (dst->slot->flag0 & OPND_SPILLED)) {
    // An outgoing argument kept in the stack, at its slot 8s(r1).
    int64_t at = 8 * int64_t(dst->slot->reg & 0xff);
    if (is_const(src)) {
      ctx->flags |= EMIT_R0_BUSY | EMIT_R0_KNOWN;
      ctx->r0_value = src->value;
      emit_move_gr_i8(ctx, R0, src->value);
      if (int_dst) emit_move_memw_gr(ctx, SP, at, R0, MEMK_STACK);
      else emit_move_memd_gr(ctx, SP, at, R0, MEMK_STACK);
      ctx->flags &= ~EMIT_R0_BUSY;
    } else if (is_reg(src)) {
      if (int_dst) emit_move_memw_gr(ctx, SP, at, plain_source(ctx, src), MEMK_STACK);
      else emit_move_memd_gr(ctx, SP, at, getLongSourceReg(ctx, src), MEMK_STACK);
    }
    return;
  }
  int d = dest_reg(ctx, dst);
  if (is_reg(src) && int_typed(src)) {
    emit_extsw(ctx, d, plain_source(ctx, src), rc);
  } else if (is_reg(src)) {
    // A spilled source nothing else relies on is reloaded straight into the destination.
    if (ctx->pass == EMIT_PASS_EMITTING && spilled(src) && !relied_on(src))
      src->slot->flag1 = static_cast<uint8_t>(d);
    emit_move_gr_gr_RC(ctx, d, plain_source(ctx, src), rc);
  } else if (src->kind == EOP_CONST) {
    emit_move_gr_i8(ctx, d, src->value);
    // A constant load sets no condition: the record form is a separate or.
    if (rc) emit_move_gr_gr_RC(ctx, d, d, 1);
  }
}

void emit_op1_LL(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *src) {
  int d = dest_reg(ctx, dst);
  int s;
  if (is_const(src)) {
    emit_move_gr_i8(ctx, d, src->value);
    s = d;
  } else {
    s = op == OPU_x2L ? plain_source(ctx, src) : getLongSourceReg(ctx, src);
  }
  emit_op_gr8(ctx, d, s, op);
}

void emit_op2_LLL(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b,
                  int rc) {
  uint32_t busy = ctx->flags & EMIT_R0_BUSY;
  int d;
  if (dst->kind == EOP_NONE) {
    d = R0;
    ctx->flags = (ctx->flags | EMIT_R0_BUSY) & ~EMIT_R0_KNOWN;
  } else {
    d = dest_reg(ctx, dst);
  }
  if (is_const(a) && !is_const(b) && commutative(op)) std::swap(a, b);
  if (op == OPB_DIV && is_const(b)) {
    // No immediate form divides: the divisor goes to r0 (its zero and overflow checks trap there),
    // a constant dividend to the destination.
    int ra = d;
    if (!is_const(a)) ra = getLongSourceReg(ctx, a);
    else if (d == R0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);
    else emit_move_gr_i8(ctx, d, a->value);
    emit_op_gr8_gr8(ctx, d, ra, const_in_r0(ctx, b->value), rc, op);
  } else if (is_const(b)) {
    int ra;
    if (!is_const(a)) {
      ra = op == OPB_USHL ? plain_source(ctx, a) : getLongSourceReg(ctx, a);
    } else if (d != R0) {
      // Two constants: the first in the destination, which no source occupies, so that the
      // immediate form may still take r0 for a wide second constant.
      emit_move_gr_i8(ctx, d, a->value);
      ra = d;
    } else {
      ra = const_in_r0(ctx, a->value);
    }
    emit_op_gr8_imm(ctx, d, ra, b->value, rc, op);
  } else if (is_const(a) && op == OPB_SUB) {
    emit_subc_imm_gr8(ctx, d, a->value, getLongSourceReg(ctx, b));
    // subfic and subf set no condition: the record form is a separate or.
    if (rc) emit_move_gr_gr_RC(ctx, d, d, 1);
  } else if (is_const(a)) {
    int rb = getLongSourceReg(ctx, b);
    emit_op_gr8_gr8(ctx, d, const_in_r0(ctx, a->value), rb, rc, op);
  } else {
    int ra = getLongSourceReg(ctx, a);
    emit_op_gr8_gr8(ctx, d, ra, getLongSourceReg(ctx, b), rc, op);
  }
  if (is_const(a) || is_const(b) || d == R0) r0_free(ctx, busy);
}

void emit_cmp_ILL(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b) {
  uint32_t less = COND_LT, greater = COND_GT;
  int crf = 7;
  if (ctx->cr0_result == 1 && (recorded(a) || recorded(b))) {
    // CR0 compares the value just computed in record form with zero.
    crf = 0;
    if (recorded(b)) std::swap(less, greater);
  } else if (is_const(a) && is_const(b)) {
    compare_constants(ctx, true, crf, a->value, b->value);
  } else if (is_const(a)) {
    emit_cmp_gr8_i8(ctx, crf, getLongSourceReg(ctx, b), a->value);
    std::swap(less, greater);
  } else if (is_const(b)) {
    emit_cmp_gr8_i8(ctx, crf, getLongSourceReg(ctx, a), b->value);
  } else {
    int ra = getLongSourceReg(ctx, a);
    emit_cmp_gr8_gr8(ctx, crf, ra, getLongSourceReg(ctx, b));
  }
  int d = dest_reg(ctx, dst);
  emit_move_gr_i2(ctx, d, -1);
  bool was_open = emit_window_close(ctx);
  emit_jmp_cond_short(ctx, less, crf, 16);
  emit_move_gr_i2(ctx, d, 1);
  emit_jmp_cond_short(ctx, greater, crf, 8);
  emit_move_gr_i2(ctx, d, 0);
  emit_window_reopen(ctx, was_open);
}

void emit_cmp_LL(EmitContextT *ctx, uint32_t cond, int crf, EmitOperandT *a, EmitOperandT *b) {
  bool sgn = is_signed(cond);
  if (is_const(a) && is_const(b)) return compare_constants(ctx, sgn, crf, a->value, b->value);
  if (is_const(a)) {
    // The branch tests cond on (a, b) as given: the constant goes first, through r0.
    uint32_t busy = ctx->flags & EMIT_R0_BUSY;
    int rb = getLongSourceReg(ctx, b);
    int ra = const_in_r0(ctx, a->value);
    sgn ? emit_cmp_gr8_gr8(ctx, crf, ra, rb) : emit_cmpl_gr8_gr8(ctx, crf, ra, rb);
    return r0_free(ctx, busy);
  }
  int ra = getLongSourceReg(ctx, a);
  if (is_const(b)) return compare_const(ctx, sgn, crf, ra, b->value);
  int rb = getLongSourceReg(ctx, b);
  sgn ? emit_cmp_gr8_gr8(ctx, crf, ra, rb) : emit_cmpl_gr8_gr8(ctx, crf, ra, rb);
}
