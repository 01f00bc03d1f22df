// Invocations: the call sequence of an invocation quadruple and the move of its result. The
// arguments are already in their registers. A resolved static, nonvirtual or special call is a
// direct call: to the callee's entry (the method itself, or a method already compiled), or through
// a back-patched stub into the compile glue. The other forms (virtual and interface calls, super
// calls by method-table slot, sites the run-time resolver completes) are not built yet and fail
// the compilation, so such a method stays interpreted.
#include <cstdio>
#include <cstdlib>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "codegen/dispatch_targets.h"
#include "codegen/operand_regs.h"
#include "codegen/virtual_dispatch.h"
#include "cond_code.h"
#include "frontend/call_sites.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "vmrecords.h"

namespace {

constexpr int R3 = 3, F1 = 1;

MethodBlock *holder_of(const EmitContextT *ctx, const cattr *q) { return q->mb ? q->mb : ctx->mb; }

// The target of a resolved site: the method block given directly when the constant-pool index is
// 0, else the resolved entry of the holder's constant pool.
MethodBlock *target_of(const EmitContextT *ctx, const cattr *q) {
  unsigned cp = q->subop_h0;
  if (cp == 0) return reinterpret_cast<MethodBlock *>(q->constant);
  MethodBlock *holder = holder_of(ctx, q);
  if (!holder || !holder->clazz || !holder->clazz->constantpool) return nullptr;
  return reinterpret_cast<MethodBlock *>(holder->clazz->constantpool[cp]);
}

// The entry a direct call branches to: the method's own entry for a self call (in both passes),
// the compiled entry of a compiled callee, else 0.
uint64_t entry_of(const EmitContextT *ctx, const MethodBlock *target) {
  if (target == ctx->mb) return ctx->entry;
  if (target->access & ACC_COMPILED) return reinterpret_cast<uint64_t>(target->compiled_entry);
  return 0;
}

// A direct call to `entry`; the return address is the site of the quadruple's inlined frame.
// Without an entry the site is a `nop` recorded for back-patching: after the body it becomes `bl`
// to a stub that enters the compile glue with r12 = the callee.
void direct_call(EmitContextT *ctx, MethodBlock *target, uint64_t entry) {
  bool was_open = emit_window_close(ctx);
  if (entry != 0) {
    emit_call_addr(ctx, COND_ALWAYS, 0, entry);
    register_quad_site(ctx, ctx->code_ptr, &ctx->imf_list);
  } else {
    register_invokestatic_backpatch(ctx, ctx->code_ptr, target, 0);
    emit_nop(ctx, 1);
  }
  emit_window_reopen(ctx, was_open);
}

}  // namespace

int emit_invoke(EmitContextT *ctx, cattr *q, int, void *) {
  // A site the run-time resolver completes: not built.
  if (q->word0 & CA_UNRESOLVED) {
    emit_set_error(ctx, EMIT_ERR_NOT_BUILT);
    return 0;
  }
  const unsigned kind = cattr_kind(q);
  if (kind == 0 || kind == 7 || kind > 11) {
    fprintf(stderr, "Incorrent optimized INVOKE : op=%d !!\n", static_cast<int>(kind));
    exit(-1);
  }
  MethodBlock *target = target_of(ctx, q);
  if (!target) {
    emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    return 0;
  }
  // Virtual and interface calls (codegen/virtual_dispatch.cpp).
  if (kind >= 6 && kind != 7) {
    emit_virtual_invoke(ctx, q, target);
    return 0;
  }
  switch (kind) {
    case 1: case 2:  // static
      direct_call(ctx, target, entry_of(ctx, target));
      return 0;
    case 3:  // special: possibly a super call
      target = JIT_quickSelectionSuperMethod(holder_of(ctx, q), target);
      if (!target) {
        emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
        return 0;
      }
      direct_call(ctx, target, entry_of(ctx, target));
      return 0;
    case 4:  // nonvirtual: private methods and constructors
      direct_call(ctx, target, entry_of(ctx, target));
      return 0;
    default:  // super calls by method-table slot, virtual and interface calls: not built
      emit_set_error(ctx, EMIT_ERR_NOT_BUILT);
      return 0;
  }
}

void emit_return_register(EmitContextT *ctx, cattr *, EmitOperandT *dst, EmitOperandT *, int rc) {
  if (dst->kind == EOP_NONE) return;
  const unsigned t = operand_type(dst);
  if (t == OPND_T_FLOAT || t == OPND_T_DOUBLE || dst->type == 'F' || dst->type == 'D') {
    int fd = emit_fdest_reg(ctx, dst);
    if (fd != F1) emit_move_fr_fr(ctx, fd, F1);
    return;
  }
  int rd = emit_dest_reg(ctx, dst);
  if (rc) emit_move_gr_gr_RC(ctx, rd, R3, 1);
  else if (rd != R3) emit_move_gr_gr(ctx, rd, R3);
}
