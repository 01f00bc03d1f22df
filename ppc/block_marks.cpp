// The block-record words the encoders read and write: the current block's flag word and its
// touched-register and contains-a-call emitter words.
#include <cstdio>
#include <cstdlib>

#include "bbattr.h"
#include "ppc/emit_protocol.h"

static bbattr *current_block(const EmitContextT *ctx) {
  if (ctx->cur_bb < 0 || ctx->bbtable == nullptr) return nullptr;
  return ctx->bbtable[ctx->cur_bb];
}

uint32_t current_block_flags(const EmitContextT *ctx) {
  const bbattr *b = current_block(ctx);
  return b ? b->flags : 0;
}

void mark_block_regs(EmitContextT *ctx, uint64_t gprs, uint64_t fprs) {
  bbattr *b = current_block(ctx);
  if (!b) return;
  b->emit_word[BB_EMIT_GPR_TOUCHED] |= static_cast<uint32_t>(gprs);
  b->emit_word[BB_EMIT_FPR_TOUCHED] |= static_cast<uint32_t>(fprs);
}

void mark_block_call(EmitContextT *ctx) {
  bbattr *b = current_block(ctx);
  if (!b) return;
  if (ctx->pass == EMIT_PASS_SIZING) {
    b->emit_word[BB_EMIT_HAS_CALL] = 1;
    return;
  }
#ifndef NDEBUG
  // Under shrink-wrapping the link register is reloaded only after the blocks whose calls the
  // sizing pass saw.
  const bool shrinkwrapped = ctx->bbtable[0] && ctx->bbtable[0]->sw_masks;
  if (shrinkwrapped && !b->emit_word[BB_EMIT_HAS_CALL]) {
    fprintf(stderr, "block %d calls in the emitting pass but not in the sizing pass\n", ctx->cur_bb);
    abort();
  }
#endif
}
