// The emitters of 64-bit integer (Java long) quadruples: move, one- and two-operand operations,
// the three-way compare into an int and the compare before a conditional branch. Operands are
// descriptors (operands.h). A long source that is int-typed is sign-extended in its own register
// first; a spilled source is reloaded and a spilled destination's store is queued (popSpill).
#pragma once
#include <cstdint>

#include "emit_context.h"
#include "emit_operand.h"

// The register of a long source: reloaded when spilled, sign-extended in place when int-typed.
int getLongSourceReg(EmitContextT *ctx, EmitOperandT *op);
// dst := src, in record form (CR0 from the result) when rc is set.
void emit_move_LL(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src, int rc);
// dst := op(src): 24 negate, 25 absolute value, 49 sign extension of an int.
void emit_op1_LL(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *src);
// dst := a op b for the 64-bit operation codes of emit_op_gr8_gr8; without a destination the
// result goes to r0 and only the record form counts.
void emit_op2_LLL(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b,
                  int rc);
// dst := -1, 0 or 1 as a < b, a == b, a > b.
void emit_cmp_ILL(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b);
// CR field crf := the compare of a with b for a branch on cond (2-7 signed, others unsigned).
void emit_cmp_LL(EmitContextT *ctx, uint32_t cond, int crf, EmitOperandT *a, EmitOperandT *b);
