// The type-test emitters.
#include "codegen/type_test_emitters.h"

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "codegen/exception_checks.h"
#include "mem_kind.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/type_checks.h"
#include "vmrecords.h"

namespace {

constexpr int R0 = 0, EE = 16;
enum { SITE_CHECKCAST = 0, SITE_INSTANCEOF = 1 };

MethodBlock *code_method(const EmitContextT *ctx, const cattr *q) { return q->mb ? q->mb : ctx->mb; }

// r3 := the object: a register (reloaded when spilled) or a constant.
void object_into_r3(EmitContextT *ctx, const EmitOperandT *obj) {
  if (obj->kind == EOP_CONST) return emit_move_gr_addr(ctx, 3, static_cast<uint64_t>(obj->value));
  if (obj->kind == EOP_MACHREG) return emit_move_gr_gr(ctx, 3, static_cast<int>(obj->value));
  if (obj->kind != EOP_REG || !obj->slot) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  int r = (obj->slot->flag0 & OPND_SPILLED) ? loadSpill(ctx, obj->slot) : obj->slot->flag1;
  emit_move_gr_gr(ctx, 3, r);
}

// The call of the test: the site of a shared stub for a resolved class, else the resolving helper
// in a transition frame; then the pending-exception check.
void emit_type_test(EmitContextT *ctx, int cp, cattr *q, int kind, const FunctionDescriptorT *resolving) {
  emit_move_gr_i8(ctx, 4, cp);
  emit_move_gr_addr(ctx, 5, reinterpret_cast<uint64_t>(code_method(ctx, q)->clazz->constantpool));
  emit_move_gr_gr(ctx, 6, EE);
  if (!(q->word0 & CA_UNRESOLVED)) {
    if (ctx->tc_next == nullptr) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    emit_regist_addr_instanceof_C(ctx, static_cast<uint32_t>(kind));
    register_quad_site(ctx, ctx->code_ptr, &ctx->imf_list);
  } else {
    emit_set_jit_last_frame(ctx, 0);
    emit_call_CGLUE(ctx, resolving);
    register_quad_site(ctx, ctx->code_ptr, &ctx->imf_list);
    emit_set_unjit_last_frame(ctx, 0);
  }
  emit_exception_check_direct(ctx, 7);
}

}  // namespace

void emit_checkcast(EmitContextT *ctx, int cp, EmitOperandT *obj, cattr *q) {
  if (obj->kind == EOP_CONST) return;
  bool was_open = emit_window_close(ctx);
  object_into_r3(ctx, obj);
  emit_type_test(ctx, cp, q, SITE_CHECKCAST, descriptor_of(_jit_checkcast));
  emit_window_reopen(ctx, was_open);
}

void emit_instanceof(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q) {
  ctx->flags &= ~EMIT_R0_KNOWN;
  bool was_open = emit_window_close(ctx);
  object_into_r3(ctx, obj);
  emit_type_test(ctx, cp, q, SITE_INSTANCEOF, descriptor_of(_jit_is_instance_of));
  if (dst && dst->kind == EOP_REG && dst->slot) {
    int d = (dst->slot->flag0 & OPND_SPILLED) ? pushSpill(ctx, dst->slot) : dst->slot->flag1;
    emit_move_gr_gr(ctx, d, 3);
  } else if (dst && dst->kind == EOP_MACHREG) {
    emit_move_gr_gr(ctx, static_cast<int>(dst->value), 3);
  }
  emit_window_reopen(ctx, was_open);
}
