// The arithmetic checks of divisions, emitted as traps: the zero-divisor check and the
// MIN_VALUE / -1 overflow check, for word and doubleword divisors.
#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

// The inlined-frame record of the trap point, when the compilation records inlined frames.
Cp2imfNodeT *trap_site_record(EmitContextT *ctx) {
  if (ctx->minfo == nullptr || !(ctx->minfo->flags & MI_SFS)) return nullptr;
  Cp2imfNodeT *r = register_inlined_method_frame(ctx, nullptr, ctx->code_ptr, &ctx->imf_exc_list);
  return ctx->flags & EMIT_SCHED_OPEN ? r : nullptr;
}

// In a block covered by an exception handler the trap keeps its place among the block's words.
void emit_check(EmitContextT *ctx, bool dword, uint32_t cond, int reg, int64_t simm) {
  bool guarded = (current_block_flags(ctx) & BB_IN_TRY) != 0;
  bool was_open = guarded && emit_window_close(ctx);
  Cp2imfNodeT *imf = trap_site_record(ctx);
  if (dword) emit_trapdi(ctx, cond, reg, simm, imf);
  else emit_trapwi(ctx, cond, reg, simm, imf);
  if (guarded) emit_window_reopen(ctx, was_open);
}

void emit_zero_check(EmitContextT *ctx, bool dword, int kind, int64_t value, int reg) {
  // Kind 2: trap when reg is logically less than the value 1, that is when it is 0.
  if (kind != 2) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  emit_check(ctx, dword, COND_LTU, reg, value);
}

}  // namespace

void emit_arithmetic_check(EmitContextT *ctx, int kind, int64_t value, int reg) {
  emit_zero_check(ctx, false, kind, value, reg);
}

void emit_arithmetic_check_gr8(EmitContextT *ctx, int kind, int64_t value, int reg) {
  emit_zero_check(ctx, true, kind, value, reg);
}

void emit_arithmetic_overflow_check(EmitContextT *ctx, int reg) {
  emit_check(ctx, false, COND_EQ, reg, -1);
}

void emit_arithmetic_overflow_check_gr8(EmitContextT *ctx, int reg) {
  emit_check(ctx, true, COND_EQ, reg, -1);
}
