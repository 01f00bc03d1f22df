// Dataflow field privatisation: the pass entry (see bcopt/privatize.h).
#include <cstring>

#include "bbattr.h"
#include "bcopt/pass_frame.h"
#include "bcopt/privatize.h"
#include "dataflow.h"
#include "frontend/bc_opt_driver.h"
#include "host/recovery.h"
#include "host/work_pool.h"
#include "minfo.h"

// Runs the field privatisation pass on one method and owns the state its cycles share. After the
// early exits, dataflow_privatize sets up the context and abstract stack once, then each cycle
// resets the arena, builds the field table, solves the dataflow and rewrites the blocks, stopping
// at the first step that answers zero. New locals add up over the cycles and are renumbered once
// at the end. priv_stack_reserve replaces the stack's item storage, keeping the live items;
// st.capacity is left to the caller.
void priv_stack_reserve(minfo *mi, privatize_info *ctx, int32_t capacity) {
  if (capacity <= ctx->item_capacity) return;
  int32_t cap = ctx->item_capacity > 0 ? ctx->item_capacity : 64;
  while (cap < capacity) cap *= 2;
  auto *items = static_cast<PrivatizeStackItemT *>(
      jit_wmem_alloc(0, mi->wmem_pass, uint64_t(cap) * sizeof(PrivatizeStackItemT)));
  if (!items) jit_raise(JIT_FAIL_NOMEM);
  PrivatizeStackT &st = *ctx->stack;
  if (st.depth > 0) std::memcpy(items, st.items, uint64_t(st.depth) * sizeof(PrivatizeStackItemT));
  st.items = items;
  ctx->items = items;
  ctx->item_capacity = cap;
}

int dataflow_privatize(minfo *mi, dfinfo *df) {
  // 1.-2.
  if (bc_env_disabled(&bc_env_privatize)) return 0;
  if (!(df->flags & BCDF_PRIVATIZE_ON) || mi->n_jsr >= 1) return 0;
  if (bc_bound_privatize(mi->n_bb) > BC_WORK_LIMIT || mi->maxstack < 1) return 0;
  // 3.
  privatize_info ctx;
  std::memset(&ctx, 0, sizeof ctx);
  PrivatizeStackT st;
  PrivatizeStackItemT frame_items[64];
  PRIV_COMMAND frame_commands[64];
  cattr *frame_scratch[64];
  PrivatizeStackItemT *items = frame_items;
  int32_t item_capacity = 64;
  if (mi->maxstack > 64) {
    items = static_cast<PrivatizeStackItemT *>(
        jit_wmem_alloc(0, mi->wmem_pass, uint64_t(mi->maxstack) * sizeof(PrivatizeStackItemT)));
    // Nothing has been changed yet at this point, so a failed allocation is answered with 1
    // instead of being raised.
    if (!items) return 1;
    item_capacity = mi->maxstack;
  }
  bcstack::Init(st, mi, items, mi->maxstack);
  ctx.stack = &st;
  ctx.items = items;
  ctx.item_capacity = item_capacity;
  ctx.df = df;
  for (int k = 0; k < 5; k++) ctx.thresholds[k] = kPrivThresholds[k];
  ctx.scratch = frame_scratch;
  ctx.scratch_capacity = 64;
  ctx.newlocals = 0;
  ctx.weights = static_cast<uint16_t *>(jit_wmem_alloc(0, mi->wmem_pass, uint64_t(mi->n_bb) * sizeof(uint16_t) + 2));
  if (!ctx.weights) jit_raise(JIT_FAIL_NOMEM);
  // Cleared once before the loop and kept outside the cycle arena, so the weights cached per block
  // id carry over from one cycle to the next.
  std::memset(ctx.weights, 0, uint64_t(mi->n_bb) * sizeof(uint16_t));
  // 4.
  for (int cycle = 0; cycle <= 2; cycle++) {
    bc_pass_begin(df);
    ctx.nbb = int32_t(mi->n_bb);
    // The command array goes back to the frame: a grown one lay in the arena just released.
    ctx.commands = frame_commands;
    ctx.command_capacity = 64;
    if (Privatize_Create_Table(mi, &ctx) <= 0) break;
    const uint64_t n = uint64_t(ctx.nrecords);
    ctx.sets = static_cast<PrivatizeBlockSets *>(dataflow_arena_alloc(mi, df, uint32_t(n * sizeof(PrivatizeBlockSets))));
    ctx.nodes = static_cast<PrivatizeNode *>(dataflow_arena_alloc(mi, df, uint32_t(n * sizeof(PrivatizeNode))));
    if (!ctx.sets || !ctx.nodes) jit_raise(JIT_FAIL_NOMEM);
    std::memset(ctx.sets, 0, n * sizeof(PrivatizeBlockSets));
    std::memset(ctx.nodes, 0, n * sizeof(PrivatizeNode));
    if (!Privatize_Init_Dataflow_B(mi, &ctx)) break;
    // One worklist bit per record, rounded up to whole words: 65 records need (65 + 63) / 64 = 2
    // words.
    const uint64_t words = (uint64_t(ctx.next_record) + 63) / 64;
    ctx.worklist = static_cast<uint64_t *>(dataflow_arena_alloc(mi, df, uint32_t(words * 8)));
    if (!ctx.worklist) jit_raise(JIT_FAIL_NOMEM);
    Privatize_Iterate_Dataflow_B(mi, &ctx);
    // A further cycle runs only when the rewrite left a local load right before another field
    // read.
    if (!Privatize_Final_Dataflow_B(mi, &ctx)) break;
    df->flags &= ~BCDF_IN_PROGRESS;
  }
  // 5.
  if (ctx.newlocals > 0) {
    df->flags &= ~BCDF_SETS_VALID;
    // Must run before the two counts below grow, because it derives the slot ranges from their old
    // values.
    ShiftLvar(mi, &ctx);
    df->n_vars += uint64_t(ctx.newlocals);
    mi->nlocals = uint16_t(mi->nlocals + ctx.newlocals);
  }
  // 6.
  bc_pass_end(df);
  return 0;
}
