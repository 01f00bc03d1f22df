// Moves, integer, address and floating-point arithmetic, compares, conditional moves and
// conversions, on quadruple operand records.
#include "codegen/arith_emitters.h"

#include "bbattr.h"
#include "codegen/call_queries.h"
#include "codegen/codegen_services.h"
#include "codegen/long_ops.h"
#include "cond_code.h"
#include "op_codes.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "quadgen/quad_form.h"

namespace {

// Resolves quadruple operand records to machine registers and hands the register numbers to the
// PowerPC encoders. The usual path reads the sources first, reloading spilled ones or loading
// constants into a scratch register, then asks for the destination register, then emits the
// operation. The scratch registers are r0, f0 and f13; operations done by a C routine take their
// operands in f1 and f2 instead. The emitters share state through the context, notably cr0_result,
// which lets a conditional move reuse an earlier record-form result. An unsupported operand form
// is reported with emit_set_error, since the emitters return nothing.
constexpr int R0 = 0;
constexpr int F0 = 0, F1 = 1, F2 = 2, F13 = 13;

bool is_reg(const EmitOperandT *op) { return op->kind == EOP_REG; }
// The slot is tested before its flags are read, so a register operand with no slot counts as not
// spilled.
bool is_spilled(const EmitOperandT *op) {
  return is_reg(op) && op->slot && (op->slot->flag0 & OPND_SPILLED);
}
// The register an operand is in, or will be reloaded into or stored from.
int phys_of(const EmitOperandT *op) {
  // A machine-register operand carries its register number in value; the others take it from the
  // slot. The number serves both register files, so 1 means r1 or f1 depending on the operand.
  // Because 0 is also the answer when there is no register, callers test the operand's kind before
  // relying on it.
  if (op->kind == EOP_MACHREG) return static_cast<int>(op->value);
  if (is_reg(op) && op->slot) return op->slot->flag1;
  return R0;
}

// Accepts a plain int and also the QT_EINT quadruple type, whose code sits four bits up in the
// operand type.
bool int_typed(const EmitOperandT *op) {
  unsigned t = operand_type(op);
  return t == OPND_T_INT || t == (QT_EINT << 4);
}

// An outgoing-argument slot kept in memory: the destination is stored at 8 x slot from r1.
bool stack_resident(const EmitOperandT *dst) {
  return is_spilled(dst) && quad_kind_form(dst->slot->kind) == QF_ARG;
}
// The slot number is the low byte of reg, so it ranges from 0 to 255; slot 3 lies at byte 24 from
// r1. It dereferences dst->slot unchecked, so stack_resident must have accepted the operand first.
int stack_slot_of(const EmitOperandT *dst) { return dst->slot->reg & 0xff; }

// The value of an integer constant for an int or a wider operand.
int64_t const_value(const EmitOperandT *op, bool int_result) {
  // Narrowing re-extends the sign from bit 31: a stored 0xFFFFFFFF becomes -1 for an int, but
  // stays 4294967295 for a wider operand. Registers hold ints sign-extended, so loading the
  // unnarrowed value would break 64-bit uses of the int.
  return int_result ? static_cast<int32_t>(op->value) : op->value;
}

// Tells whether the current quadruple's operation is carried out by a C routine, judged by the
// first result of NeedCCall alone. NeedCCall receives the address of the local q, so the context's
// own quadruple pointer is not changed through it. With no current quadruple the answer is false
// and the in-line form is emitted.
bool native_operation(EmitContextT *ctx) {
  cattr *q = emit_current_quad(ctx);
  if (!q) return false;
  uint32_t first = 0, second = 0;
  NeedCCall(ctx->minfo, &q, &first, &second);
  return first != 0;
}

// A floating source into f1 or f2 (a spilled one is reloaded there directly when it may be).
void fsource_into(EmitContextT *ctx, EmitOperandT *op, int reg) {
  if (is_reg(op)) {
    reload_into(ctx, op, reg);
    emit_move_fr_fr(ctx, reg, emit_fsource_reg(ctx, op, reg));
  } else {
    emit_float_const(ctx, reg, op);
  }
}

// a into f1 and b into f2, whatever registers they come from.
void fsources_into_f1_f2(EmitContextT *ctx, EmitOperandT *a, EmitOperandT *b) {
  // The danger is b sitting in f1, because loading a there first would destroy it. A spilled b is
  // still in memory and cannot be overwritten this way, so it does not count.
  bool b_in_f1 = is_reg(b) && !is_spilled(b) && phys_of(b) == F1;
  if (b_in_f1) {
    if (is_reg(a) && !is_spilled(a) && phys_of(a) == F2) {
      // The operands are exactly crossed, a in f2 and b in f1, so either direct move would lose
      // one of them; f0 holds b during the exchange.
      emit_move_fr_fr(ctx, F0, F1);
      emit_move_fr_fr(ctx, F1, F2);
      emit_move_fr_fr(ctx, F2, F0);
      return;
    }
    // b leaves f1 before a is brought in; the reverse order would make both operands equal to a.
    emit_move_fr_fr(ctx, F2, F1);
    fsource_into(ctx, a, F1);
    return;
  }
  fsource_into(ctx, a, F1);
  fsource_into(ctx, b, F2);
}

// A scratch register for a constant b: f13, or f0 when f13 is taken by fd or fa.
int scratch_for_b(int fd, int fa, bool a_const) {
  // A constant a has already been given f13, so b must go elsewhere. For example, fd = 5 and fa =
  // 6 leave f13 free for b, while fd = 13 sends b to f0.
  if (a_const || fd == F13 || fa == F13) return F0;
  return F13;
}

// One wide operand is enough to require the emit_cmp_LL path. A word compare looks at the low 32
// bits, so it would find 0x100000000 equal to 0.
bool reference_compare(const EmitOperandT *a, const EmitOperandT *b) {
  auto wide = [](const EmitOperandT *op) {
    unsigned t = operand_type(op);
    return t == OPND_T_REF || t == (QT_E << 4) || t == (QT_EREF << 4) || t == OPND_T_LONG;
  };
  return wide(a) || wide(b);
}

void float_move(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src, bool dbl) {
  if (stack_resident(dst)) {
    // A constant has no register to store from, so it passes through f0; a register source is
    // stored from where it is.
    int fs = operand_is_const(src) ? (emit_float_const(ctx, F0, src), F0) : emit_fsource_reg(ctx, src, F0);
    if (dbl) emit_move_stack_fr8(ctx, stack_slot_of(dst), fs);
    else emit_move_stack_fr4(ctx, stack_slot_of(dst), fs);
    return;
  }
  if (is_reg(src)) {
    // Offers the destination's register for the reload of a spilled source, so that the move below
    // can have the same register on both sides.
    if (is_reg(dst)) reload_into(ctx, src, phys_of(dst));
    int fs = emit_fsource_reg(ctx, src, F13);
    reload_into(ctx, dst, fs);
    emit_move_fr_fr(ctx, emit_fdest_reg(ctx, dst), fs);
  } else if (operand_is_const(src)) {
    emit_float_const(ctx, emit_fdest_reg(ctx, dst), src);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Integer and address moves and arithmetic.

void emit_move_II(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src, int rc) {
  if (stack_resident(dst)) {
    int rs;
    if (src->kind == EOP_CONST) {
      // The constant is built in r0, which leaves the allocated registers untouched.
      emit_move_gr_i8(ctx, R0, const_value(src, int_typed(dst)));
      rs = R0;
    } else {
      rs = emit_source_reg(ctx, src);
    }
    if (operand_type(dst) == OPND_T_INT) emit_move_stack_gr4(ctx, stack_slot_of(dst), rs);
    else emit_move_stack_gr8(ctx, stack_slot_of(dst), rs);
    return;
  }
  if (is_reg(src) || src->kind == EOP_MACHREG) {
    if (is_reg(dst) || dst->kind == EOP_MACHREG) reload_into(ctx, src, phys_of(dst));
    int rs = emit_source_reg(ctx, src);
    // With the source register now known, a spilled destination is offered it, so its store can
    // come straight from rs without an intermediate copy.
    reload_into(ctx, dst, rs);
    emit_move_gr_gr_RC(ctx, emit_dest_reg(ctx, dst), rs, rc);
  } else if (src->kind == EOP_CONST) {
    int rd = emit_dest_reg(ctx, dst);
    emit_move_gr_i8(ctx, rd, const_value(src, int_typed(dst)));
    // Loading a constant sets no condition field, so a wanted cr0 result comes from a record-form
    // move of rd onto itself.
    if (rc) emit_move_gr_gr_RC(ctx, rd, rd, 1);
  }
}

// A constant source is loaded into r0 as a sign-extended int, after which both forms share the one
// register operation.
void emit_op1_II(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *src, int rc) {
  int rs;
  if (src->kind == EOP_CONST) {
    emit_move_gr_i8(ctx, R0, const_value(src, true));
    rs = R0;
  } else {
    rs = emit_source_reg(ctx, src);
  }
  emit_op_gr(ctx, emit_dest_reg(ctx, dst), rs, rc, op);
}

void emit_op2_III(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b,
                  cattr *q, int rc) {
  if (b->kind == EOP_CONST) {
    // Two constants have no form here; folding them is left to the stages before emission.
    if (a->kind == EOP_CONST) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    int ra = emit_source_reg(ctx, a);
    int rd = emit_dest_reg(ctx, dst);
    emit_op_gr_imm(ctx, rd, ra, static_cast<int32_t>(b->value), rc, op, &q);
  } else if (a->kind == EOP_CONST && (op == OPB_DIV || op == OPB_REM) && int32_t(a->value) == 0) {
    // A division whose quotient nobody reads keeps only its divisor's check (dead-store
    // elimination makes the dividend 0): 0 / b and 0 % b are 0 whenever b does not raise.
    int rb = emit_source_reg(ctx, b);
    // The scheduling window is closed around the trap and then restored to its former state, so
    // the check stays ahead of the move that sets the result. Kind 2 with value 1 traps when rb is
    // logically below 1, that is, when the divisor is 0.
    bool was_open = emit_window_close(ctx);
    emit_arithmetic_check(ctx, 2, 1, rb);
    emit_window_reopen(ctx, was_open);
    emit_move_gr_i8(ctx, emit_dest_reg(ctx, dst), 0);
  } else if (a->kind == EOP_CONST) {
    // Only a subtraction reaches here with its constant first (the lowering materialises the
    // others); subfic gives the 64-bit difference, which extsw brings back to the int.
    if (op != OPB_SUB || !fits_si16(a->value)) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    int rb = emit_source_reg(ctx, b);
    int rd = emit_dest_reg(ctx, dst);
    emit_subc_i4_gr(ctx, rd, a->value, rb);
    // For 5 - b with b = -2147483648, the 64-bit difference is 2147483653, and the extension turns
    // it into the wrapped int -2147483643. The record bit belongs here rather than on the
    // subtraction, so that cr0 describes the int and not the wider difference.
    emit_extsw(ctx, rd, rd, rc);
  } else {
    int ra = emit_source_reg(ctx, a);
    int rb = emit_source_reg(ctx, b);
    emit_op_gr_gr(ctx, emit_dest_reg(ctx, dst), ra, rb, rc, op);
  }
}

void emit_op2_EEE(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b,
                  cattr *, int rc) {
  // Element and address arithmetic works on 64 bits: the int dispatchers would cut the result
  // back to a sign-extended int.
  if (b->kind == EOP_CONST) {
    if (a->kind == EOP_CONST) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    int ra = emit_source_reg(ctx, a);
    emit_op_gr8_imm(ctx, emit_dest_reg(ctx, dst), ra, static_cast<int32_t>(b->value), rc, op);
    return;
  }
  // An int index takes part sign-extended.
  int rb = emit_source_reg(ctx, b);
  // Extending in place is harmless to other readers of rb: the low 32 bits, and so the int, are
  // unchanged.
  if (operand_type(b) == OPND_T_INT) emit_extsw(ctx, rb, rb, rc);
  if (a->kind == EOP_CONST) {
    // The immediate field of subfic is signed 16-bit, so the constant must lie in -32768 to 32767.
    // Unlike the int version, the difference is left at 64 bits.
    if (op != OPB_SUB || !fits_si16(a->value)) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    emit_subc_i4_gr(ctx, emit_dest_reg(ctx, dst), a->value, rb);
    return;
  }
  int ra = emit_source_reg(ctx, a);
  emit_op_gr8_gr8(ctx, emit_dest_reg(ctx, dst), ra, rb, rc, op);
}

// Address arithmetic needs its base, the first operand, in a register; the second may be a
// constant, which is taken as a signed 32-bit displacement.
void emit_op2_AAA(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b,
                  cattr *q, int rc) {
  if (a->kind == EOP_CONST) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  int ra = emit_source_reg(ctx, a);
  if (b->kind == EOP_CONST) {
    emit_opaddr_gr_imm(ctx, emit_dest_reg(ctx, dst), ra, static_cast<int32_t>(b->value), op, &q, rc);
  } else {
    int rb = emit_source_reg(ctx, b);
    emit_opaddr_gr_gr(ctx, emit_dest_reg(ctx, dst), ra, rb, op, rc);
  }
}

// ---------------------------------------------------------------------------------------------
// Compares and conditional moves.

void emit_cmpcr_II(EmitContextT *ctx, uint32_t cond, int crf, EmitOperandT *a, EmitOperandT *b) {
  uint32_t c = cond & COND_MASK;
  // Conditions from COND_EQ to COND_GE use the signed compare, and the rest use the logical one.
  // The test relies on those codes being contiguous, so renumbering them would change which
  // compare is emitted.
  bool is_signed = c >= COND_EQ && c <= COND_GE;
  int ra;
  if (a->kind == EOP_CONST) {
    emit_move_gr_i8(ctx, R0, const_value(a, true));
    ra = R0;
  } else {
    ra = emit_source_reg(ctx, a);
  }
  if (b->kind == EOP_CONST) {
    int64_t v = b->value;
    // The immediate field is 16 bits wide and read according to the compare: 40000 is accepted by
    // a logical compare, which takes 0 to 65535, but rejected by a signed one, which ends at
    // 32767. A larger constant must already be in a register.
    if (is_signed ? !fits_si16(v) : !fits_ui16(v)) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    if (is_signed) emit_cmp_gr_i4(ctx, crf, ra, v);
    else emit_cmpl_gr_i4(ctx, crf, ra, static_cast<uint64_t>(v));
    return;
  }
  int rb = emit_source_reg(ctx, b);
  if (is_signed) emit_cmp_gr_gr(ctx, crf, ra, rb);
  else emit_cmpl_gr_gr(ctx, crf, ra, rb);
}

void emit_cmove_cr_III(EmitContextT *ctx, uint32_t cond, EmitOperandT *dst, EmitOperandT *a,
                       EmitOperandT *b, EmitOperandT *x, EmitOperandT *y, cattr *q) {
  // With bit 31 of word0 set, cond is taken as it stands even when the operands change places
  // below.
  const bool stated_swapped = (q->word0 & 0x80000000u) != 0;
  int crf = 7;
  // An operand flagged as recorded left its comparison in cr0, so no compare is emitted. This
  // holds while cr0_result is set; an instruction that changes cr0 in between would make the move
  // test the wrong result.
  if (is_reg(a) && (operand_flags(a) & OPND_FLAG_RECORD) && ctx->cr0_result) {
    crf = 0;
  } else if (is_reg(b) && (operand_flags(b) & OPND_FLAG_RECORD) && ctx->cr0_result) {
    crf = 0;
    if (!stated_swapped) cond = swap_cond(cond);
  } else {
    // The immediate of a compare is its second operand, so a leading constant is exchanged with
    // the register. The relation is mirrored, not negated: 7 < x becomes x > 7.
    if (operand_is_const(a) && !operand_is_const(b)) {
      EmitOperandT *t = a;
      a = b;
      b = t;
      if (!stated_swapped) cond = swap_cond(cond);
    }
    if (reference_compare(a, b)) emit_cmp_LL(ctx, cond, 7, a, b);
    else emit_cmpcr_II(ctx, cond, 7, a, b);
  }
  int rd = emit_dest_reg(ctx, dst);
  bool xc = x->kind == EOP_CONST, yc = y->kind == EOP_CONST;
  // The mixed form takes the register value when the condition holds and the immediate otherwise.
  // A constant x therefore needs the opposite condition: "if less, 5, else y" is emitted as "if
  // not less, y, else 5".
  if (xc && yc) emit_cond_move_imm_imm(ctx, cond, crf, rd, x->value, y->value);
  else if (xc) emit_cond_move_gr_imm(ctx, reverse_cond(cond), crf, rd, y, x->value);
  else if (yc) emit_cond_move_gr_imm(ctx, cond, crf, rd, x, y->value);
  else emit_cond_move_gr_gr(ctx, cond, crf, rd, x, y, 0);
}

// ---------------------------------------------------------------------------------------------
// Floating point.

void emit_move_FF(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src) {
  float_move(ctx, dst, src, false);
}

void emit_move_DD(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src) {
  float_move(ctx, dst, src, true);
}

void emit_op1_FF(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *src) {
  if (native_operation(ctx)) {
    fsource_into(ctx, src, F1);
    emit_op_fr(ctx, op, F1, F1);
    // The routine's result in f1 is in double precision, so it must be rounded to single; a plain
    // move would keep excess precision.
    emit_convert_double2float(ctx, emit_fdest_reg(ctx, dst), F1);
    return;
  }
  int fs = emit_fsource_reg(ctx, src, F13);
  emit_op_fr(ctx, op, emit_fdest_reg(ctx, dst), fs);
}

void emit_op1_DD(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *src) {
  if (native_operation(ctx)) {
    fsource_into(ctx, src, F1);
    emit_op_fr8(ctx, op, F1, F1);
    // No rounding is needed for a double, so a spilled destination can be offered f1 itself.
    reload_into(ctx, dst, F1);
    emit_move_fr_fr(ctx, emit_fdest_reg(ctx, dst), F1);
    return;
  }
  int fs = emit_fsource_reg(ctx, src, F13);
  emit_op_fr8(ctx, op, emit_fdest_reg(ctx, dst), fs);
}

namespace {

void float_op2(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b,
               cattr *q, bool dbl) {
  if (native_operation(ctx)) {
    // Remainder and power are computed in double precision by a C routine.
    fsources_into_f1_f2(ctx, a, b);
    emit_op_fr8_fr8(ctx, op, F1, F1, F2);
    if (dbl) {
      reload_into(ctx, dst, F1);
      emit_move_fr_fr(ctx, emit_fdest_reg(ctx, dst), F1);
    } else {
      emit_convert_double2float(ctx, emit_fdest_reg(ctx, dst), F1);
    }
    return;
  }
  bool a_const = operand_is_const(a);
  int fa = emit_fsource_reg(ctx, a, F13);
  // The destination's register is looked up before b is loaded, because b's scratch must be chosen
  // to keep clear of it. A destination without a slot counts as f0, which steers b to f13.
  int fd_phys = is_reg(dst) && dst->slot ? dst->slot->flag1 : F0;
  int fb = emit_fsource_reg(ctx, b, scratch_for_b(fd_phys, fa, a_const));
  int fd = emit_fdest_reg(ctx, dst);
  if (op == OPB_MAX) {
    // Maximum and minimum also receive the operand record of b and the quadruple, besides the
    // registers, so b must still describe the value held in fb.
    dbl ? emit_maxz_fr8_fr8(ctx, fd, fa, fb, b, q) : emit_maxz_fr_fr(ctx, fd, fa, fb, b, q);
  } else if (op == OPB_MIN) {
    dbl ? emit_minz_fr8_fr8(ctx, fd, fa, fb, b, q) : emit_minz_fr_fr(ctx, fd, fa, fb, b, q);
  } else {
    dbl ? emit_op_fr8_fr8(ctx, op, fd, fa, fb) : emit_op_fr_fr(ctx, op, fd, fa, fb);
  }
}

// The two scratch registers must differ: with two constants, a shared one would have b overwrite a
// before the compare. Both callers pass f0 and f13, in opposite order.
void float_compare_cr(EmitContextT *ctx, uint32_t nan_kind, int crf, EmitOperandT *a, EmitOperandT *b,
                      int b_scratch, int a_scratch) {
  int fa = emit_fsource_reg(ctx, a, a_scratch);
  int fb = emit_fsource_reg(ctx, b, b_scratch);
  emit_fcmpu_fr_fr(ctx, crf, nan_kind, fa, fb);
}

void float_compare_gr(EmitContextT *ctx, int kind, EmitOperandT *dst, EmitOperandT *a,
                      EmitOperandT *b) {
  int fa = emit_fsource_reg(ctx, a, F13);
  // A constant a already occupies f13, so b's scratch moves to f0.
  int fb = emit_fsource_reg(ctx, b, operand_is_const(a) ? F0 : F13);
  emit_fcmpu_gr_fr_fr(ctx, kind, emit_dest_reg(ctx, dst), fa, fb);
}

}  // namespace

void emit_op2_FFF(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b,
                  cattr *q) {
  float_op2(ctx, op, dst, a, b, q, false);
}

void emit_op2_DDD(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b,
                  cattr *q) {
  float_op2(ctx, op, dst, a, b, q, true);
}

void emit_fcmpu_IFF(EmitContextT *ctx, int kind, EmitOperandT *dst, EmitOperandT *a,
                    EmitOperandT *b) {
  float_compare_gr(ctx, kind, dst, a, b);
}

void emit_fcmpu_IDD(EmitContextT *ctx, int kind, EmitOperandT *dst, EmitOperandT *a,
                    EmitOperandT *b) {
  float_compare_gr(ctx, kind, dst, a, b);
}

void emit_fcmpu_cr_FF(EmitContextT *ctx, uint32_t nan_kind, int crf, EmitOperandT *a, EmitOperandT *b) {
  float_compare_cr(ctx, nan_kind, crf, a, b, F0, F13);
}

void emit_fcmpu_cr_DD(EmitContextT *ctx, uint32_t nan_kind, int crf, EmitOperandT *a, EmitOperandT *b) {
  float_compare_cr(ctx, nan_kind, crf, a, b, F13, F0);
}

// ---------------------------------------------------------------------------------------------
// Conversions.

namespace {

// extsw: an int lives sign-extended in a 64-bit register, so int to long and long to int are the
// same sign extension.
void sign_extend(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src, int rc) {
  if (src->kind == EOP_CONST) {
    int rd = emit_dest_reg(ctx, dst);
    // The low 32 bits decide the result: the long 0x100000005 becomes 5, and 0xFFFFFFFF becomes
    // -1.
    emit_move_gr_i8(ctx, rd, static_cast<int32_t>(src->value));
    if (rc) emit_move_gr_gr_RC(ctx, rd, rd, 1);
    return;
  }
  int rs = emit_source_reg(ctx, src);
  emit_extsw(ctx, emit_dest_reg(ctx, dst), rs, rc);
}

// Integer sources of the conversions to floating point: a register (constants are folded before
// code generation; one that is not fails the emission).
int integer_source(EmitContextT *ctx, EmitOperandT *src) {
  if (src->kind == EOP_CONST) {
    emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    // The register returned after the error is a placeholder that lets the caller finish; the
    // recorded error is what marks the emission as failed.
    return R0;
  }
  return emit_source_reg(ctx, src);
}

void load_float_constant(EmitContextT *ctx, int fd, const EmitOperandT *src, bool dbl) {
  // The operand's value is not the number but the address of its bit pattern. EOP_FTABLE passes it
  // as a pointer to the pattern, other kinds as an integer address, and dbl selects an 8-byte or a
  // 4-byte pattern.
  const void *pattern = reinterpret_cast<const void *>(src->value);
  uint64_t address = static_cast<uint64_t>(src->value);
  if (dbl) {
    if (src->kind == EOP_FTABLE) emit_move_fr8_genimm(ctx, fd, pattern);
    else emit_move_fr8_imm(ctx, fd, address);
  } else {
    if (src->kind == EOP_FTABLE) emit_move_fr4_genimm(ctx, fd, pattern);
    else emit_move_fr4_imm(ctx, fd, address);
  }
}

}  // namespace

void emit_I2L(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src, int rc) {
  sign_extend(ctx, dst, src, rc);
}

void emit_L2I(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src, int rc) {
  sign_extend(ctx, dst, src, rc);
}

void emit_I2F(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src) {
  int rs = integer_source(ctx, src);
  emit_convert_int2float(ctx, emit_fdest_reg(ctx, dst), rs);
}

void emit_I2D(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src) {
  int rs = integer_source(ctx, src);
  emit_convert_int2double(ctx, emit_fdest_reg(ctx, dst), rs);
}

void emit_L2F(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src) {
  // A source typed as int takes the int conversion, even though the quadruple asks for a long one.
  if (operand_type(src) == OPND_T_INT) return emit_I2F(ctx, dst, src);
  int rs = integer_source(ctx, src);
  emit_convert_long2float(ctx, emit_fdest_reg(ctx, dst), rs);
}

void emit_L2D(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src) {
  if (operand_type(src) == OPND_T_INT) return emit_I2D(ctx, dst, src);
  int rs = integer_source(ctx, src);
  emit_convert_long2double(ctx, emit_fdest_reg(ctx, dst), rs);
}

// Floating registers hold singles in double format, so the double conversion serves both source
// types, and emit_D2I can forward here.
void emit_F2I(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src) {
  int fs = emit_fsource_reg(ctx, src, F13);
  emit_convert_double2int(ctx, emit_dest_reg(ctx, dst), fs);
}

void emit_D2I(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src) { emit_F2I(ctx, dst, src); }

void emit_F2L(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src) {
  int fs = emit_fsource_reg(ctx, src, F13);
  emit_convert_double2long(ctx, emit_dest_reg(ctx, dst), fs);
}

void emit_D2L(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src) { emit_F2L(ctx, dst, src); }

void emit_F2D(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src) {
  if (src->kind == EOP_FCONST || src->kind == EOP_FTABLE) {
    // The pattern is read as a single, since that is the source's type; the register then holds
    // the same value in double format, and no widening instruction is needed.
    load_float_constant(ctx, emit_fdest_reg(ctx, dst), src, false);
    return;
  }
  // Widening a register value is a plain move, but a destination in the argument area must receive
  // all 8 bytes, hence the double form.
  float_move(ctx, dst, src, true);
}

void emit_D2F(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src) {
  if (src->kind == EOP_FCONST || src->kind == EOP_FTABLE) {
    int fd = emit_fdest_reg(ctx, dst);
    // The constant's own type decides, not the name of the conversion: a double pattern is loaded
    // whole and then rounded in place, while a single pattern needs no rounding.
    if (src->type == 'D') {
      load_float_constant(ctx, fd, src, true);
      emit_convert_double2float(ctx, fd, fd);
    } else {
      load_float_constant(ctx, fd, src, false);
    }
    return;
  }
  if (src->type == 'D') {
    int fs = emit_fsource_reg(ctx, src, F13);
    emit_convert_double2float(ctx, emit_fdest_reg(ctx, dst), fs);
  } else {
    // The source is already single, so moving it is enough, and a destination in the argument area
    // is stored as 4 bytes.
    float_move(ctx, dst, src, false);
  }
}
