// Operations on condition codes: the negated and the swapped condition, and the reversal of a
// block's conditional branch.
#include <cassert>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "cond_code.h"

uint32_t reverse_cond(uint32_t cond) {
  uint32_t c = cond & COND_MASK;
  uint32_t r;
  switch (c) {
    case COND_EQ: r = COND_NE; break;
    case COND_NE: r = COND_EQ; break;
    case COND_LT: r = COND_GE; break;
    case COND_GE: r = COND_LT; break;
    case COND_LE: r = COND_GT; break;
    case COND_GT: r = COND_LE; break;
    case COND_LTU: r = COND_GEU; break;
    case COND_GEU: r = COND_LTU; break;
    case COND_LEU: r = COND_GTU; break;
    case COND_GTU: r = COND_LEU; break;
    default: r = c; break;
  }
  return (cond & COND_HINT_MASK) | r;
}

uint32_t swap_cond(uint32_t cond) {
  uint32_t c = cond & COND_MASK;
  uint32_t r;
  switch (c) {
    case COND_LT: r = COND_GT; break;
    case COND_GT: r = COND_LT; break;
    case COND_LE: r = COND_GE; break;
    case COND_GE: r = COND_LE; break;
    case COND_LTU: r = COND_GTU; break;
    case COND_GTU: r = COND_LTU; break;
    case COND_LEU: r = COND_GEU; break;
    case COND_GEU: r = COND_LEU; break;
    default: r = c; break;
  }
  return (cond & COND_HINT_MASK) | r;
}

uint32_t reverse_jump_cond(EmitContextT *ctx, uint32_t cond, int current, int next) {
  uint32_t reversed = reverse_cond(cond);
  // Always, never and the ordered/unordered pair have no reverse here: the branch would change
  // its meaning.
  assert((reversed & COND_MASK) != (cond & COND_MASK));
  // The first successor is the block reached by falling through, the second the branch target
  // (the next block here): exchanged, the next block is reached by falling through and the old
  // fall-through block becomes the target.
  (void)next;
  bbattr *b = ctx->bbtable[current];
  int32_t taken = b->succ[1];
  b->succ[1] = b->succ[0];
  b->succ[0] = taken;
  cattr *q = b->cattr[ctx->branch_quad];
  q->subop_h0 = static_cast<uint16_t>(reversed & COND_MASK);
  q->target = static_cast<uint64_t>(static_cast<int64_t>(b->succ[1]));
  q->word0 |= 0x80000000u;
  return reversed;
}
