// Operand descriptors of a quadruple for the emitters: a register, an integer constant with its
// value, a floating constant ('X' at a fixed address, 'Y' for the data table), a fixed machine
// register, or nothing. A register descriptor keeps the operand slot, from which the emitter reads
// the machine register and the spill flags.
#pragma once

#include "emit_context.h"
#include "emit_operand.h"

struct cattr;
struct opnd;

// An int, reference or long operand (an int constant sign-extended from its low 32 bits).
void emit_ioperand(EmitContextT *ctx, cattr *q, EmitOperandT *d, opnd *slot);
// A float or double operand.
void emit_foperand(EmitContextT *ctx, cattr *q, EmitOperandT *d, opnd *slot);
// The destination and the two sources of the quadruple; a null descriptor skips its slot.
void emit_3ioperands(EmitContextT *ctx, cattr *q, EmitOperandT *dst, EmitOperandT *src1,
                     EmitOperandT *src2);
void emit_3foperands(EmitContextT *ctx, cattr *q, EmitOperandT *dst, EmitOperandT *src1,
                     EmitOperandT *src2);
// The first n nodes of the quadruple's operand-node list; descriptors without a node (or of a
// node of another type) are none.
void emit_operand_list(EmitContextT *ctx, cattr *q, EmitOperandT *d, int n);
