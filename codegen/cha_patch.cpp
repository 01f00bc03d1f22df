// Hierarchy guards: the `nop` of OPC_CHA_PATCH, the records of a pass's guards, and their
// registration with the class-hierarchy database after the body.
#include "codegen/cha_patch.h"

#include "bbattr.h"
#include "codegen/back_patch.h"
#include "codegen/call_patching.h"
#include "codegen/codegen_services.h"
#include "codegen/dispatch_targets.h"
#include "codegen/operand_regs.h"
#include "codegen/virtual_dispatch.h"
#include "host/compile_stages.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t kBranch = 0x48000000u;
constexpr uint32_t kInterfaceSort = 0x50;  // bits 4-7 of the guard's sub-operation

bool emitting(const EmitContextT *ctx) { return ctx->pass == EMIT_PASS_EMITTING; }
ChaPatchT *&guard_list(minfo *mi) { return reinterpret_cast<ChaPatchT *&>(mi->cha_guards); }

// Whether the database still allows what the override guard assumes.
bool still_binds(EmitContextT *ctx, const ChaPatchT &g) {
  if (g.interface_flag) {
    int status = 0;
    MethodBlock *impl = nullptr;
    return jit_compile_stages.IsDirectBindIntf(ctx, g.method, nullptr, &status, &impl) != nullptr;
  }
  return jit_compile_stages.IsDirectBind(ctx, g.cls, g.method) != nullptr;
}

void register_override(EmitContextT *ctx, const ChaPatchT &g, void *code_start) {
  // The break word: `b` to the slow block, through the compensation code of the guard's edge
  // when the target block has one.
  const int64_t d = static_cast<int64_t>(getTargetCP(ctx, g.block, g.target) - g.site);
  if (d < -0x2000000 || d > 0x1ffffff) return emit_set_error(ctx, EMIT_ERR_PATCH_REACH);
  const uint32_t word = kBranch | (static_cast<uint32_t>(d) & 0x03fffffcu);
  void *site = reinterpret_cast<void *>(g.site);
  if (!still_binds(ctx, g)) {
    jit_compile_stages.CallBackInvalidateCode(site, word);
    return;
  }
  dispatch_hooks.register_guard(ctx, g.interface_flag ? nullptr : g.cls, g.method, site, word,
                                ctx->mb, code_start);
}

}  // namespace

void cha_patch_record(EmitContextT *ctx, uint32_t kind, MethodBlock *method, ClassBlock *cls,
                      int block, int target, uint64_t block_word, uint32_t interface_flag) {
  minfo *mi = ctx->minfo;
  if (!emitting(ctx) || !mi) return;
  auto *g = static_cast<ChaPatchT *>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(ChaPatchT)));
  if (!g) return emit_set_error(ctx, EMIT_ERR_NO_MEMORY);
  *g = ChaPatchT{guard_list(mi), kind,   ctx->code_ptr,  method,         cls,
                 block,          target, block_word,     interface_flag, ctx->sync_depth};
  guard_list(mi) = g;
}

void init_emit_cha_patch(EmitContextT *ctx) {
  if (ctx->minfo) ctx->minfo->cha_guards = nullptr;
}

void emitQ_cha_patch(EmitContextT *ctx, EmitOperandT *operand, int target, int block, int next,
                     cattr *q) {
  // The guard reads no register, but a spilled operand is reloaded where the allocator expects.
  if (operand && operand->kind == EOP_REG) emit_source_reg(ctx, operand);
  const bool was_open = emit_window_close(ctx);
  const uint32_t interface_flag = (q->subop_h0 & 0xf0) == kInterfaceSort;
  cha_patch_record(ctx, CHA_GUARD_OVERRIDE, reinterpret_cast<MethodBlock *>(q->second),
                   reinterpret_cast<ClassBlock *>(q->ref), block, target,
                   static_cast<uint64_t>(static_cast<int64_t>(next)), interface_flag);
  emit_nop(ctx, 1);
  emit_window_reopen(ctx, was_open);
}

// Weak, so that the emission driver's test can put a longer step in its place.
__attribute__((weak)) void emit_cha_patch(EmitContextT *ctx) {
  minfo *mi = ctx->minfo;
  if (!emitting(ctx) || !mi) return;
  void *code_start = reinterpret_cast<void *>(dispatch_code_start(ctx, 0, 0));
  for (ChaPatchT *g = guard_list(mi); g; g = g->next) {
    regist_stub_regions(ctx, ctx->code_ptr, g->sync_depth, g->block);
    if (g->kind == CHA_GUARD_UNLOAD) {
      dispatch_hooks.register_unload(ctx, g->method, reinterpret_cast<void *>(g->site),
                                     kUnloadGuardWord, ctx->mb, code_start);
    } else if (g->kind == CHA_GUARD_OVERRIDE) {
      register_override(ctx, *g, code_start);
    }
  }
}
