// Unresolved field and static access sites: the run-time resolver's record and the reserved zero
// words it overwrites with the resolved sequence (5, 6 or 7 by kind). The resolved emitters and
// the class-initialisation site are declared with the block walk's other targets
// (codegen/dispatch_targets.h); each of them takes its site form when the quadruple is unresolved.
#pragma once
#include "emit_context.h"
#include "emit_operand.h"

struct cattr;

void emit_resolve_igetfield(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q);
void emit_resolve_lgetfield(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q);
void emit_resolve_agetfield(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q);
void emit_resolve_fgetfield(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q);
void emit_resolve_dgetfield(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q);
void emit_resolve_iputfield(EmitContextT *ctx, int cp, EmitOperandT *obj, EmitOperandT *value, cattr *q);
void emit_resolve_lputfield(EmitContextT *ctx, int cp, EmitOperandT *obj, EmitOperandT *value, cattr *q);
void emit_resolve_aputfield(EmitContextT *ctx, int cp, EmitOperandT *obj, EmitOperandT *value, cattr *q);
void emit_resolve_fputfield(EmitContextT *ctx, int cp, EmitOperandT *obj, EmitOperandT *value, cattr *q);
void emit_resolve_dputfield(EmitContextT *ctx, int cp, EmitOperandT *obj, EmitOperandT *value, cattr *q);
void emit_resolve_igetstatic(EmitContextT *ctx, int cp, EmitOperandT *dst, cattr *q);
void emit_resolve_lgetstatic(EmitContextT *ctx, int cp, EmitOperandT *dst, cattr *q);
void emit_resolve_agetstatic(EmitContextT *ctx, int cp, EmitOperandT *dst, cattr *q);
void emit_resolve_fgetstatic(EmitContextT *ctx, int cp, EmitOperandT *dst, cattr *q);
void emit_resolve_dgetstatic(EmitContextT *ctx, int cp, EmitOperandT *dst, cattr *q);
void emit_resolve_iputstatic(EmitContextT *ctx, int cp, EmitOperandT *value, cattr *q);
void emit_resolve_lputstatic(EmitContextT *ctx, int cp, EmitOperandT *value, cattr *q);
void emit_resolve_aputstatic(EmitContextT *ctx, int cp, EmitOperandT *value, cattr *q);
void emit_resolve_fputstatic(EmitContextT *ctx, int cp, EmitOperandT *value, cattr *q);
void emit_resolve_dputstatic(EmitContextT *ctx, int cp, EmitOperandT *value, cattr *q);
