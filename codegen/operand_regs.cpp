// Operand registers of the emitters.
#include "codegen/operand_regs.h"

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "ppc/encoders.h"

namespace {

constexpr int R0 = 0, F0 = 0;

bool is_reg(const EmitOperandT *op) { return op->kind == EOP_REG; }
// The slot is tested before its flags are read, so a register operand without a slot counts as not
// spilled.
bool is_spilled(const EmitOperandT *op) {
  return is_reg(op) && op->slot && (op->slot->flag0 & OPND_SPILLED);
}

}  // namespace


uint8_t operand_flags(const EmitOperandT *op) { return op->slot ? op->slot->flag0 : 0; }

// The type bits are masked but not shifted down, so the result compares only with constants held
// in the same bit position.
unsigned operand_type(const EmitOperandT *op) {
  return op->slot ? (op->slot->kind & OPND_TYPE_MASK) : 0;
}

bool operand_is_const(const EmitOperandT *op) {
  return op->kind == EOP_CONST || op->kind == EOP_FCONST || op->kind == EOP_FTABLE;
}

// Changes nothing in the sizing pass, nor for a slot whose reload register is marked fixed.
void reload_into(EmitContextT *ctx, const EmitOperandT *op, int reg) {
  if (ctx->pass == EMIT_PASS_EMITTING && is_spilled(op) && !(op->slot->flag0 & OPND_RELOAD_REG_FIXED))
    op->slot->flag1 = static_cast<uint8_t>(reg);
}

// A constant, or a register operand without a slot, sets the error word; the r0 returned then is
// only a placeholder.
int emit_source_reg(EmitContextT *ctx, const EmitOperandT *op) {
  if (op->kind == EOP_MACHREG) return static_cast<int>(op->value);
  if (is_reg(op) && op->slot) return is_spilled(op) ? loadSpill(ctx, op->slot) : op->slot->flag1;
  emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  return R0;
}

// Unlike a source, an operand with no usable register yields r0 here without setting the error
// word.
int emit_dest_reg(EmitContextT *ctx, const EmitOperandT *op) {
  if (op->kind == EOP_MACHREG) return static_cast<int>(op->value);
  if (is_reg(op) && op->slot) return is_spilled(op) ? pushSpill(ctx, op->slot) : op->slot->flag1;
  return R0;
}

// Callers must use the returned register: `scratch` is loaded only for a constant, so two constant
// sources live together need different scratch registers.
int emit_fsource_reg(EmitContextT *ctx, const EmitOperandT *op, int scratch) {
  if (is_reg(op) && op->slot) return is_spilled(op) ? loadSpill(ctx, op->slot) : op->slot->flag1;
  if (op->kind == EOP_FCONST || op->kind == EOP_FTABLE) {
    emit_float_const(ctx, scratch, op);
    return scratch;
  }
  emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  return scratch;
}

int emit_fdest_reg(EmitContextT *ctx, const EmitOperandT *op) {
  if (is_reg(op) && op->slot) return is_spilled(op) ? pushSpill(ctx, op->slot) : op->slot->flag1;
  emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  return F0;
}

