// The type-test emitters.
#include "codegen/type_test_emitters.h"

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "codegen/exception_checks.h"
#include "codegen/operand_regs.h"
#include "mem_kind.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/type_checks.h"
#include "runtime/unresolved_sites.h"
#include "vmrecords.h"

namespace {

constexpr int R0 = 0, EE = 16;
enum { SITE_CHECKCAST = 0, SITE_INSTANCEOF = 1 };

MethodBlock *code_method(const EmitContextT *ctx, const cattr *q) { return q->mb ? q->mb : ctx->mb; }
bool has_dest(const EmitOperandT *op) {
  return op && ((op->kind == EOP_REG && op->slot) || op->kind == EOP_MACHREG);
}

// r3 := the object: a register (reloaded when spilled) or a constant.
void object_into_r3(EmitContextT *ctx, const EmitOperandT *obj) {
  if (obj->kind == EOP_CONST) return emit_move_gr_addr(ctx, 3, static_cast<uint64_t>(obj->value));
  emit_move_gr_gr(ctx, 3, emit_source_reg(ctx, obj));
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
  if (has_dest(dst)) emit_move_gr_gr(ctx, emit_dest_reg(ctx, dst), 3);
  emit_window_reopen(ctx, was_open);
}

// A string constant whose slot is unresolved: a site of kind 1 (register A = the destination, 0
// without one) and its 6 reserved words, which the resolver rewrites into the load of the slot.
void emit_resolve_sconst(EmitContextT *ctx, EmitOperandT *dst, int cp, cattr *q) {
  int d = has_dest(dst) ? emit_dest_reg(ctx, dst) : -1;
  MethodBlock *mb = code_method(ctx, q);
  bool was_open = emit_window_close(ctx);
  register_gen_modify_quick(ctx, 1, cp, d >= 0 ? d : 0, 0, 0, d >= 0 ? 1u << d : 0u, 0, 0, 0, mb,
                            mb->clazz->constantpool, d < 0 ? 1 : 0, 0);
  emit_word(ctx, 0, 6);
  emit_window_reopen(ctx, was_open);
}

void emit_sconst(EmitContextT *ctx, EmitOperandT *dst, uint64_t slot_address, int cp, cattr *q) {
  if (q->word0 & CA_UNRESOLVED) return emit_resolve_sconst(ctx, dst, cp, q);
  if (!has_dest(dst)) return;
  int d = emit_dest_reg(ctx, dst);
  emit_move_gr_memdi(ctx, d, d, slot_address, MEMK_CODE_DATA);
}
