// Services of the code generator that the instruction encoders call: spill reloads, data-table
// slots, the inverse condition, inlined-frame records of trap sites and the arithmetic checks.
#pragma once
#include <cstdint>

#include "emit_context.h"

struct opnd;
struct inst_buf;

// Reloads a spilled operand into the register its slot's physical-register byte names; returns the
// register.
int loadSpill(EmitContextT *ctx, opnd *slot);
// The register to write a spilled destination into; its store is deferred to the end of the
// quadruple.
int pushSpill(EmitContextT *ctx, opnd *slot);
// Sizing pass: gives the current quadruple a data-table slot holding `words` 4-byte words of
// `pattern` (an 8-byte aligned one when `aligned`). Emitting pass: the address of that slot.
void mapDatatableSlot(EmitContextT *ctx, int words, const void *pattern, int aligned);
uint64_t getDatatableSlot(EmitContextT *ctx);
// Records that the code at `address` belongs to the inlined frame `sfs` (null: none) on the list
// `*head`; returns the record.
Cp2imfNodeT *register_inlined_method_frame(EmitContextT *ctx, void *sfs, uint64_t address,
                                           Cp2imfNodeT **head);
// Sets the record's code offset from the final address of its instruction, once the list
// scheduler has written the instruction out.
void fix_cp2imf_after_cs(EmitContextT *ctx, Cp2imfNodeT *record, uint64_t address);

// The negated condition: eq/ne, lt/ge, le/gt and the unsigned pairs 9/12, 10/11 exchange; other
// codes (and the hint bits) are kept.
uint32_t reverse_cond(uint32_t cond);

// The divide checks as traps: kind 2 traps when reg is 0 (twi/tdi TO 2 against 1); the overflow
// check traps when reg is -1 (TO 4). The trap handler turns them into ArithmeticException and the
// MIN_VALUE quotient.
void emit_arithmetic_check(EmitContextT *ctx, int kind, int64_t value, int reg);
void emit_arithmetic_check_gr8(EmitContextT *ctx, int kind, int64_t value, int reg);
void emit_arithmetic_overflow_check(EmitContextT *ctx, int reg);
void emit_arithmetic_overflow_check_gr8(EmitContextT *ctx, int reg);
