// Emitters and emission steps of other parts of the code generator that the emission driver and
// the block walk call: invocations, field and static accesses and class initialisation, virtual
// dispatch and hierarchy guards, the inlined array copy, switches and constant tables, allocation,
// type tests, string constants and monitors, the polling call after the body and the transfer
// entry's words. Each takes the emission context first.
#pragma once
#include <cstdint>

#include "emit_context.h"
#include "emit_operand.h"

struct cattr;
struct minfo;
struct ClassBlock;
struct MethodBlock;

// Invocations: the call, then the move of the result into the destination.
int emit_invoke(EmitContextT *ctx, cattr *q, int receiver_reg, void *operand_list);
void emit_return_register(EmitContextT *ctx, cattr *q, EmitOperandT *dst, EmitOperandT *ignored,
                          int rc);

// Field and static accesses (cp = the constant-pool index of the quadruple), class initialisation.
void emit_igetfield(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q);
void emit_agetfield(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q);
void emit_fgetfield(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q);
void emit_dgetfield(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q);
void emit_iputfield(EmitContextT *ctx, int cp, EmitOperandT *obj, EmitOperandT *value, cattr *q);
void emit_aputfield(EmitContextT *ctx, int cp, EmitOperandT *obj, EmitOperandT *value, cattr *q);
void emit_fputfield(EmitContextT *ctx, int cp, EmitOperandT *obj, EmitOperandT *value, cattr *q);
void emit_dputfield(EmitContextT *ctx, int cp, EmitOperandT *obj, EmitOperandT *value, cattr *q);
void emit_igetstatic(EmitContextT *ctx, int cp, EmitOperandT *dst, cattr *q);
void emit_agetstatic(EmitContextT *ctx, int cp, EmitOperandT *dst, cattr *q);
void emit_fgetstatic(EmitContextT *ctx, int cp, EmitOperandT *dst, cattr *q);
void emit_dgetstatic(EmitContextT *ctx, int cp, EmitOperandT *dst, cattr *q);
void emit_iputstatic(EmitContextT *ctx, int cp, EmitOperandT *value, cattr *q);
void emit_aputstatic(EmitContextT *ctx, int cp, EmitOperandT *value, cattr *q);
void emit_fputstatic(EmitContextT *ctx, int cp, EmitOperandT *value, cattr *q);
void emit_dputstatic(EmitContextT *ctx, int cp, EmitOperandT *value, cattr *q);
void emit_execute_static_initializer(EmitContextT *ctx, ClassBlock *cls);

// Virtual dispatch and hierarchy guards.
void emit_methodblockload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *table,
                          EmitOperandT *index);
void emit_methodtableload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *obj);
void emit_methodblockcheck(EmitContextT *ctx, EmitOperandT *method, int target, int block,
                           int next, cattr *q);
void emit_mtaddresscheck(EmitContextT *ctx, EmitOperandT *table, int target, int block, int next,
                         cattr *q);
void emitQ_cha_patch(EmitContextT *ctx, EmitOperandT *operand, int target, int block, int next,
                     cattr *q);
// The hierarchy guards and invoke back-patch sites of a pass: emptied when it starts; after the
// body the guards are registered and the invoke stubs emitted.
void init_emit_cha_patch(EmitContextT *ctx);
void emit_cha_patch(EmitContextT *ctx);
void emit_invoke_backpatch(EmitContextT *ctx);
// A call site whose callee has no compiled code: recorded (flag 0: the `nop` at `site` becomes `bl`
// to a stub after the body), with the quadruple's inlined frame at the return address.
void register_invokestatic_backpatch(EmitContextT *ctx, uint64_t site, MethodBlock *target, int flag);

// The inlined System.arraycopy (its result is not used), switches (1: the block fails) and
// constant tables.
int emit_inlined_System_arraycopy(EmitContextT *ctx, cattr *q);
int emit_lookupswitch(EmitContextT *ctx, EmitOperandT *key, int next, cattr *q);
void emit_ldctable(EmitContextT *ctx, int element_type, EmitOperandT *dst, EmitOperandT *index,
                   cattr *q);

// Allocation, type tests and string constants.
void emit_new(EmitContextT *ctx, EmitOperandT *dst, cattr *q);
void emit_newarray(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *length, cattr *q);
void emit_anewarray(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *length, cattr *q);
void emit_multianewarray(EmitContextT *ctx, EmitOperandT *dst, cattr *q);
void emit_checkcast(EmitContextT *ctx, int cp, EmitOperandT *obj, cattr *q);
void emit_instanceof(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q);
void emit_sconst(EmitContextT *ctx, EmitOperandT *dst, uint64_t slot_address, int cp, cattr *q);

// Monitors: emit_monitor, emit_syncenter, emit_syncexit, emit_finalMonitorPaths.
#include "codegen/monitor_emit.h"

// The sampling profiler's polling call after the body.
void emit_ppolling_runtime_call(EmitContextT *ctx);

// A transfer-entry compile: the resume address, the transfer pc and the transfer byte into the
// transfer point's local map. 0 when written, 1 when the attempt must fail.
int write_xfer_entry_words(minfo *mi);
