// One-off emission contexts for patchers and glue builders, and the quadruple being emitted.
#include "emit_context.h"

#include <cstring>

#include "bbattr.h"
#include "codegen/codegen_services.h"

void emit_context_init_oneoff(EmitContextT *ctx, void *code, BackPatchBlockT *bp) {
  std::memset(ctx, 0, sizeof *ctx);
  ctx->pass = EMIT_PASS_EMITTING;
  ctx->flags = 0;
  ctx->flags2 = 0;
  ctx->code_ptr = reinterpret_cast<uint64_t>(code);
  ctx->code_start = ctx->code_ptr;
  ctx->nwords = 0;
  // With cur_bb at -1, emit_current_quad returns null, so nothing emitted through a one-off
  // context is tied to a quadruple.
  ctx->cur_bb = -1;
  ctx->mb = nullptr;
  ctx->entry = 0;
  ctx->gpr_save = ctx->fpr_save = 0;
  ctx->cr0_reg = -1;
  if (bp) {
    std::memset(bp, 0, sizeof *bp);
    ctx->bp_block = bp;
    ctx->bp_entry = bp->entries;
  }
}

// Null outside a block, for an id whose bbattr is null and for an index not below n_cattr. Callers
// must test it, as mapDatatableSlot does.
cattr *emit_current_quad(const EmitContextT *ctx) {
  if (ctx->cur_bb < 0 || ctx->bbtable == nullptr) return nullptr;
  const bbattr *b = ctx->bbtable[ctx->cur_bb];
  if (b == nullptr || ctx->cur_quad < 0 || static_cast<uint32_t>(ctx->cur_quad) >= b->n_cattr)
    return nullptr;
  return b->cattr[ctx->cur_quad];
}
