// The emitters of checkcast and instanceof and of string constants (ldc of a String: the load of
// the constant-pool slot holding the string, or an unresolved site of kind 1 while the slot is
// unresolved). The type tests call the
// type-test helpers with r3 the object, r4 the constant-pool index, r5 the constant pool of the
// code's class and r6 the thread: through the shared type-check stub after the method's body when
// the class is resolved (one placeholder word at the site), directly in a transition frame
// otherwise; then the pending-exception check (a failed cast leaves ClassCastException pending).
#pragma once
#include <cstdint>

#include "emit_context.h"
#include "emit_operand.h"

struct cattr;

// checkcast of a constant object emits nothing.
void emit_checkcast(EmitContextT *ctx, int cp, EmitOperandT *obj, cattr *q);
// The answer (0 or 1) to the destination, when the quadruple has one.
void emit_instanceof(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q);
// The destination := the 64-bit word at the slot address (a resolved string); an unresolved one
// goes to emit_resolve_sconst.
void emit_sconst(EmitContextT *ctx, EmitOperandT *dst, uint64_t slot_address, int cp, cattr *q);
void emit_resolve_sconst(EmitContextT *ctx, EmitOperandT *dst, int cp, cattr *q);
