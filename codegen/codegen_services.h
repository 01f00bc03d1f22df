// Services of the code generator that the instruction encoders and the emitters call: spill
// reloads and stores, data-table slots, the condition utilities, inlined-frame records of trap and
// call sites and the arithmetic checks.
#pragma once
#include <cstdint>

#include "emit_context.h"

struct opnd;
struct inst_buf;
struct cattr;

// The quadruple being emitted (block cur_bb, index cur_quad), or null outside a block.
cattr *emit_current_quad(const EmitContextT *ctx);

// Reloads a spilled operand into the register its slot's physical-register byte names; returns the
// register.
int loadSpill(EmitContextT *ctx, opnd *slot);
// The register to write a spilled destination into; its store is deferred to the end of the
// quadruple.
int pushSpill(EmitContextT *ctx, opnd *slot);
// Emits the deferred spill stores and empties the queue.
void popSpill(EmitContextT *ctx);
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
// Records the site at `address` of the quadruple being emitted with the quadruple's inlined frame,
// in the emitting pass of a compilation that records inlined frames, for a quadruple that may
// raise (or an OPC_OBJECTLINK); returns the record, or null when none is made.
Cp2imfNodeT *register_quad_site(EmitContextT *ctx, uint64_t address, Cp2imfNodeT **head);

// The negated condition: eq/ne, lt/ge, le/gt and the unsigned pairs 9/12, 10/11 exchange; other
// codes (and the hint bits) are kept.
uint32_t reverse_cond(uint32_t cond);
// The condition for exchanged compare operands: lt/gt, le/ge and the unsigned pairs 9/11, 10/12
// exchange; other codes (and the hint bits) are kept.
uint32_t swap_cond(uint32_t cond);
// Turns the current block's conditional branch (quadruple branch_quad) whose target is the next
// block into the reversed branch to the block's other successor, for good: the first two
// successors are exchanged, the quadruple gets the reversed condition and the new target and bit
// 31 of its first word. Returns the reversed condition. Conditions 1, 8 and 15 and above have no
// reverse and must not be passed.
uint32_t reverse_jump_cond(EmitContextT *ctx, uint32_t cond, int current, int next);

// The divide checks as traps: kind 2 traps when reg is 0 (twi/tdi TO 2 against 1); the overflow
// check traps when reg is -1 (TO 4). The trap handler turns them into ArithmeticException and the
// MIN_VALUE quotient.
void emit_arithmetic_check(EmitContextT *ctx, int kind, int64_t value, int reg);
void emit_arithmetic_check_gr8(EmitContextT *ctx, int kind, int64_t value, int reg);
void emit_arithmetic_overflow_check(EmitContextT *ctx, int reg);
void emit_arithmetic_overflow_check_gr8(EmitContextT *ctx, int reg);
