// The class-flow pass entry (see bcopt/classflow_pass.h) and the removal of class-hierarchy guards,
// which the quadruple-level class flow calls too.
#include <cstring>

#include "bbattr.h"
#include "bcopt/classflow_pass.h"
#include "bcopt/pass_frame.h"
#include "cattr_forms.h"
#include "dataflow.h"
#include "dataflow/quad_edit.h"
#include "frontend/bc_opt_driver.h"
#include "frontend/blockgraph.h"
#include "host/class_utils.h"
#include "host/options.h"
#include "host/recovery.h"
#include "minfo.h"
#include "quadgen/block_edge.h"
#include "vmrecords.h"

// Answers 1 when the guard was removed and 0 when nothing was touched. The outcome is settled here
// by comparing the method table entry of cb with guard, so one of the block's first two successors
// can be cut.
uint64_t Delete_CHAPATCH(minfo *mi, ClassflowInfoT *ctx, uint32_t block, uint32_t index, ClassBlock *cb,
                         MethodBlock *guard) {
  // 1.
  if (optionsSet[0] && queryOption("NCLASSFLOW_DELETE_CHA")) return 0;
  bbattr *bb = mi->bbattr[block];
  if (!cb || !guard || index >= bb->n_cattr || bb->n_succ < 2) return 0;
  cattr *g = bb->cattr[index];
  // 2.
  const MethodTable *mt = cb->methodtable;
  // A class without a method table, or a slot index past its end, counts as not the same method.
  const bool same = mt && guard->mt_index < mt->nslots && mt->slots[guard->mt_index] == guard;
  // 3.
  bool keep;
  // Form 1 leaves through succ[0] when the methods match, form 2 through succ[1]. With same true,
  // form 1 gives keep = 0, so succ[0] is kept and succ[1] removed.
  switch (g->subop_h0 & 0xf) {
    case 1: keep = !same; break;
    case 2: keep = same; break;
    default: return 0;
  }
  // Both ids are read before succ[0] is overwritten below. Either may be negative, so the sign is
  // dropped before it serves as a block number.
  const int32_t kept = bb->succ[keep ? 1 : 0], removed = bb->succ[keep ? 0 : 1];
  // 4.
  if (mi->flags & MI_QUADS) ChangeNOP(mi, block, int32_t(index));
  else make_nop_cattr(g);
  // 5.
  bb->succ[0] = kept;
  bb->n_succ--;
  bb->flags2 &= ~(BB2_NOT_TAKEN | BB2_PROFILED);
  if (!same) bb->flags2 |= BB2_GUARD_CUT;
  bb->flags &= ~BB_TAKEN;
  const uint32_t k = uint32_t(kept < 0 ? -kept : kept);
  if (k < mi->n_bb) mi->bbattr[k]->flags2 &= ~(BB2_SLOW_SIDE | BB2_SLOW_SIDE2);
  // 6.
  DecrementBackward(mi, block, uint32_t(removed < 0 ? -removed : removed));
  if (ctx && ctx->df) bc_graph_changed(ctx->df);
  else if (mi->dfinfo) bc_graph_changed(mi->dfinfo);
  return 1;
}

// Answers 1 only when the stack or block storage cannot be had; a skipped pass and a finished one
// both answer 0.
int dataflow_classflow(minfo *mi, dfinfo *df, int from_inliner, int rare_facts) {
  // 1. (Without a dataflow record, as in a compilation that set none up, there is nothing to run
  // on.)
  if (!df || bc_env_disabled(&bc_env_classflow)) return 0;
  if (mi->nlocals == 0 || mi->n_invoke == 0) return 0;
  if (optionsSet[0] && queryOption("NCLASSFLOW")) return 0;
  if (bc_bound_classflow(mi->nlocals, mi->n_bb) > BC_WORK_LIMIT) return 0;
  if (mi->maxstack < 1) return 0;
  // 2.
  bc_pass_begin(df);
  // 3.
  ClassflowWalkT walk{};
  walk.from_inliner = uint32_t(from_inliner);
  walk.rare_facts = uint32_t(rare_facts);
  walk.mi = mi;
  const uint32_t nbb = mi->n_bb;
  auto *items = static_cast<ClassflowStackItemT *>(
      dataflow_arena_alloc(mi, df, uint32_t(mi->maxstack) * sizeof(ClassflowStackItemT)));
  auto *blocks = static_cast<ClassflowBlockT *>(dataflow_arena_alloc(mi, df, nbb * sizeof(ClassflowBlockT)));
  if (!items || !blocks) {
    bc_pass_end(df);
    return 1;
  }
  // Zeroed records give every block an empty flow function of capacity 0, which the first append
  // grows.
  memset(static_cast<void *>(blocks), 0, nbb * sizeof(ClassflowBlockT));
  bcstack::Init(walk.stack, mi, items, mi->maxstack);
  // Two bytes per local, rounded up to a multiple of 8: 5 locals need 10 bytes and get 16.
  const uint32_t map_bytes = (2u * mi->nlocals + 7) & ~7u;
  auto *v2l = static_cast<int16_t *>(dataflow_arena_alloc(mi, df, map_bytes));
  auto *l2v = static_cast<uint16_t *>(dataflow_arena_alloc(mi, df, map_bytes));
  if (!v2l || !l2v) jit_raise(JIT_FAIL_NOMEM);
  // All bits set reads as -1, which classflow_var takes as a local that has no variable number
  // yet.
  memset(v2l, 0xff, 2u * mi->nlocals);
  memset(l2v, 0xff, 2u * mi->nlocals);
  // 4.
  ClassTable table{nullptr, 1, 0};
  ClassflowInfoT ctx{&table, df, blocks, nullptr, v2l, l2v, 0, mi->dfs, int32_t(mi->n_dfs), nullptr};
  walk.ctx = &ctx;
  // 5.
  set_method_args_type(mi, &ctx);
  set_specialized_info(mi, &ctx);
  const uint64_t init = Classflow_Init_Dataflow(mi, &walk);
  // 6.
  if (init != 0 && table.entries) {
    Dump_Init_Dataflow(mi, &ctx, 20);
    Classflow_Iter_Dataflow_B(mi, &ctx);
    // Id 0 stands for no class, so the walk ends at 1. Entries known only by name get their class
    // block here, before the final walk.
    for (int32_t id = table.count - 1; id >= 1; id--) {
      ClassTableEntry &e = table.entries[id];
      if (!e.cb && e.length > 0) e.cb = SearchClass(mi, e.name, uint32_t(e.length));
    }
    Dump_Init_Dataflow(mi, &ctx, 20);
    Dump_Final_Dataflow(mi, &ctx, 20);
    // The final walk shares the stack record with the initial one, so any depth left over is
    // dropped first.
    bcstack::Reset(walk.stack);
    Classflow_Final_Dataflow_B(mi, &walk, 20);
  }
  // 7.
  if (df->flags & BCDF_GRAPH_CHANGED) {
    // The flag is cleared before the block order is rebuilt and set again if the rebuild answers
    // 0, which keeps the change pending.
    df->flags &= ~BCDF_GRAPH_CHANGED;
    dfinfo_drop_caches(df);
    if (generate_dfs_list_without_care_of_exception(mi) == 0) df->flags |= BCDF_GRAPH_CHANGED;
  }
  // 8.
  bc_pass_end(df);
  return 0;
}
