// Unresolved field and static access sites: the run-time resolver's record and the reserved zero
// words it overwrites with the resolved sequence (5, 6 or 7 by kind). The resolved emitters and
// the class-initialisation site are declared with the block walk's other targets
// (codegen/dispatch_targets.h); each of them takes its site form when the quadruple is unresolved.
#pragma once
#include "emit_context.h"
#include "emit_operand.h"
#include "ppc/encoders.h"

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

// The int a putfield or putstatic of a field with this signature stores, as the interpreter stores
// it: a byte or short sign-extended from its low 8 or 16 bits, a char zero-extended from its low
// 16, a boolean the low bit. The narrowed value goes to r0 (extsb, extsh or clrlwi, which leave
// CR0 alone) and r0 is answered; for any other field nothing is emitted and rs is answered. Inline:
// the run-time resolver writes the same words into a resolved site.
inline int emit_narrowed_field_value(EmitContextT *ctx, const char *signature, int rs) {
  switch (signature ? signature[0] : 0) {
    case 'B': emit_convert_int2bytea(ctx, 0, rs); return 0;
    case 'S': emit_convert_int2halfa(ctx, 0, rs); return 0;
    case 'C': emit_rotl_and_i4(ctx, 0, rs, 0, 16, 31, 0); return 0;
    case 'Z': emit_rotl_and_i4(ctx, 0, rs, 0, 31, 31, 0); return 0;
    default: return rs;
  }
}
