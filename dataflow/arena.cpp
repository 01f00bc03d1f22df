// The two arenas of the dataflow control record. The scratch arena serves the sets and lists of
// one pass and is reclaimed when the next pass resets its top; the chain arena holds what must
// outlive the pass (chains, live sets) and is never reset.
#include "dataflow.h"
#include "host/work_pool.h"
#include "minfo.h"

void *dataflow_arena_alloc(minfo *mi, dfinfo *df, uint32_t size) {
  df_arena *a = &df->arena;
  size = (size + 7) & ~7u;  // keeps every piece aligned for its words
  // An arena too small for the request (a base the pool did not give counts as too small) is
  // replaced; what was left of the old one is abandoned.
  if (!a->base || int32_t(a->size) < int32_t(size)) {
    const uint32_t fresh = (size / 4096) * 4096 + 4096;
    auto *base = static_cast<uint8_t *>(jit_wmem_alloc(0, mi->wmem_df, fresh));
    if (!base) return nullptr;
    a->base = base;
    a->size = fresh;
    a->top = fresh;
  }
  if (a->top >= size) {
    a->top -= size;
    return a->base + a->top;
  }
  return jit_wmem_alloc(0, mi->wmem_df, size);
}

void *dataflow_chain_alloc(minfo *mi, dfinfo *df, uint64_t size) {
  df_arena *a = &df->chain_arena;
  size = (size + 7) & ~uint64_t(7);
  if (a->base && a->top >= size) {
    a->top -= uint32_t(size);
    return a->base + a->top;
  }
  if (size > DF_ARENA_UNIT) return jit_wmem_alloc(0, mi->wmem, size);
  auto *chunk = static_cast<uint8_t *>(jit_wmem_alloc(0, mi->wmem, DF_ARENA_UNIT));
  if (!chunk) return nullptr;
  a->base = chunk;
  a->size = DF_ARENA_UNIT;
  a->unit = DF_ARENA_UNIT;
  a->top = DF_ARENA_UNIT - uint32_t(size);
  return a->base + a->top;
}
