// The registers of a quadruple's operand records for the emitters: a register source is
// reloaded when its slot says it is spilled, a spilled destination's store is deferred to the end
// of the quadruple, an 'R' operand is the machine register in its value, and a floating constant
// is loaded into a scratch register.
#pragma once
#include <cstdint>

#include "emit_context.h"
#include "emit_operand.h"

// The allocator's flag byte of an operand slot (opnd.flag0): besides the spill bits, 0x04 on a
// destination asks for the record form, and on a compare's operand says that the record form
// which produced the value makes the compare with zero unnecessary.
constexpr uint8_t OPND_FLAG_RECORD = 0x04;
uint8_t operand_flags(const EmitOperandT *op);

// Operand registers.
int emit_source_reg(EmitContextT *ctx, const EmitOperandT *op);
int emit_dest_reg(EmitContextT *ctx, const EmitOperandT *op);
// A floating source: its register, or the scratch register `scratch` loaded with a constant.
int emit_fsource_reg(EmitContextT *ctx, const EmitOperandT *op, int scratch);
int emit_fdest_reg(EmitContextT *ctx, const EmitOperandT *op);
// The operand's slot type nibble (OPND_T_INT ...), 0 without a slot.
unsigned operand_type(const EmitOperandT *op);
bool operand_is_const(const EmitOperandT *op);  // 'C', 'X' or 'Y'
// Emitting pass: gives a spilled operand whose reload register is free the register `reg`.
void reload_into(EmitContextT *ctx, const EmitOperandT *op, int reg);
