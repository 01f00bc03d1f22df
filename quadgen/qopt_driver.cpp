// The quadruple phase: the passes in their fixed order, in the full pipeline or, under reduced
// optimisation, the short one (generation, one copy propagation and one shrinking dead-store pass,
// both lowering stages with a constant regeneration after each, and the finishing passes).
#include "quadgen/qopt_driver.h"

#include <cstdint>

#include "bbattr.h"
#include "dataflow/livevar.h"
#include "dataflow/quad_edit.h"
#include "frontend/blockgraph.h"
#include "frontend/straighten.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/const_table.h"
#include "quadgen/literal_range.h"
#include "quadgen/lowering.h"
#include "quadgen/quad_gen.h"
#include "quadgen/renumber_by_type.h"

namespace {

constexpr QuadPasses kDefaultPasses = {
    Initialize_const_table,
    generate_quadruple,
    bb_straightening,
    regenerate_dfs_list,
    eliminate_unreachable_bb_from_loop_table,
    bb_renumbering,
    remove_nop,
    bb_goto_elimination,
    Initialize_lvar_characteristics,
    rename_local_variables,
    dataflow_Q_copypropa,
    dataflow_Q_deadstore,
    dataflow_Q_eliminate_explicit_nullcheck,
    dataflow_Q_nullcheck,
    dataflow_Q_arraycheck,
    dataflow_Q_bwd_copypropa,
    dataflow_Q_explicit_nullcheck,
    dataflow_Q_reachdef,
    dataflow_Q_UD_DU,
    dataflow_Q_nullexception_propa,
    dataflow_Q_arg_reachdef,
    dataflow_Q_livevar,
    dataflow_athrow,
    dataflow_Q_clsinitialize,
    dataflow_Q_classflow,
    cha_opt,
    dataflow_Q_fsescape,
    dataflow_Q_commoning,
    dataflow_Q_movecopy,
    dataflow_Q_syncopt,
    propagate_non_rare_path_with_dfs_search,
    mark_sync_depths,
    dag_optimization_driver,
    TransformForArchitecture_first,
    TransformForArchitecture_last,
    regen_xconst,
    rnn,
    InsertNOP_codeattr,
    ChangeNOP,
    gen_cins_info,
    rewrite_type,
};

// Option bits of the second saved word of the request (entries 32 + k of crSaveOptions).
constexpr uint32_t CRO1_NSHRINKLVAR = 1u << 5;
constexpr uint32_t CRO1_NDOPT = 1u << 8;
constexpr uint32_t CRO1_NINLINE_ATHROW = 1u << 14;
constexpr uint32_t CRO1_NDATAFLOW = 1u << 15;

// Dataflow control bits that only the phase sets.
constexpr uint32_t DF_LVAR_CHARS = 0x2000000;     // local-variable characteristics recomputed
constexpr uint32_t DF_COMMONING_COPY = 0x4000000; // copy propagation inside or after commoning
constexpr uint32_t DF_CLASSFLOW_RERUN = 0x200000; // class flow runs again
constexpr uint32_t DF_LOWERED = 0x10000000;       // the last lowering stage ran

// minfo.flags bits of the phase.
constexpr uint32_t MI_DONE_MARKS = MI_NULLCHECK_RAN | MI_ARRAYCHECK_IDLE | MI_QCLASSFLOW_DONE;
constexpr uint32_t MI_LIVEVAR_GAVE_UP = 0x40000;
constexpr uint32_t MI_ATHROW_DONE = 0x4000 | 0x200000;
// Set once registers are numbered. Before the phase the same bit marks a last-chance attempt
// (MI_LAST_CHANCE, read by register assignment); after it, every attempt carries it.
constexpr uint32_t MI_REGISTERS_NUMBERED = 0x80000000;

struct Phase {
  minfo *mi;
  dfinfo *df;
  int *sub_code;
  const QuadPasses &p;

  // Failure with a reason: the quadruples are no longer usable.
  int fail(int reason) {
    *sub_code = reason;
    mi->flags &= ~MI_QUADS;
    return 1;
  }
  bool saved(uint32_t bit) const { return mi->crinfo && (mi->crinfo->options[1] & bit); }
  bool handlers_or_subroutines() const { return mi->n_ehandler > 0 || mi->n_jsr > 0; }

  // A check point after a change of the block graph: the order is rebuilt (false: it failed).
  bool refresh() {
    df->flags &= ~DF_GRAPH_CHANGED;
    dfinfo_drop_caches(df);
    return p.regenerate_dfs_list(mi) != 0;
  }
  // Dead-store elimination when a pass asked for it (false: it failed). `mark_first` sets the
  // characteristics mark before they are recomputed.
  bool wanted_deadstore(int shrink, bool mark_first = false) {
    if (!(df->flags & DF_WANT_DEADSTORE)) return true;
    if (p.dataflow_Q_deadstore(mi, df, shrink) != 0) return false;
    if (mark_first) df->flags |= DF_LVAR_CHARS;
    p.Initialize_lvar_characteristics(mi, df);
    df->flags |= DF_LVAR_CHARS;
    return true;
  }
  void characteristics() {
    p.Initialize_lvar_characteristics(mi, df);
    df->flags |= DF_LVAR_CHARS;
  }

  int start();
  int full_before_lowering();
  int full_middle();
  int finish(bool reduced);
};

// Generation, straightening, the first copy propagation and a shrinking dead-store pass.
int Phase::start() {
  mi->lvar_map = nullptr;
  mi->lvar_map_count = 0;
  int changed = 0;
  p.Initialize_const_table(mi);
  if (p.generate_quadruple(mi) != 0) return fail(QOPT_R_GENERATE);
  // The registers from the stack positions up are the compiler's own, short-lived variables.
  mi->short_lvar_base = mi->n_own_locals;
  mi->flags |= MI_UD_STALE;
  mi->flags &= ~MI_DONE_MARKS;
  if (p.bb_straightening(mi, 1, &changed) != 0) return fail(QOPT_R_STRAIGHTENING);
  if (changed) {
    if (!p.regenerate_dfs_list(mi)) return fail(QOPT_R_DFS);
    if (mi->n_loop > 0 && !p.eliminate_unreachable_bb_from_loop_table(mi)) return fail(QOPT_R_LOOP_TABLE);
  }
  p.bb_renumbering(mi, 1);
  p.Initialize_lvar_characteristics(mi, df);
  df->flags |= DF_LVAR_CHARS | DF_CONST_PROPAGATED;
  if (p.dataflow_Q_copypropa(mi, df, 1) != 0) return fail(QOPT_R_COPYPROPA);
  if (p.dataflow_Q_deadstore(mi, df, 1) != 0) return fail(QOPT_R_DEADSTORE);
  characteristics();
  return 0;
}

// The local-variable map, renaming and the first class passes.
int Phase::full_before_lowering() {
  if (!mi->lvar_map || mi->lvar_map_count == 0) {
    // The identity map (for no locals the pool's bump pointer: nothing is taken).
    const uint32_t n = mi->nlocals;
    auto *map = static_cast<uint32_t *>(jit_wmem_alloc(1, mi->wmem, sizeof(uint32_t) * n));
    for (uint32_t i = 0; i < n; i++) map[i] = i;
    mi->lvar_map = map;
    mi->lvar_map_count = (uint16_t)n;
  }
  p.remove_nop(mi);
  p.rename_local_variables(mi, df);
  df->flags |= DF_LVAR_MAP;
  if (handlers_or_subroutines()) df->flags |= DF_WANT_DEADSTORE;
  characteristics();
  if (p.dataflow_Q_clsinitialize(mi, df) != 0) return fail(QOPT_R_CLSINITIALIZE);
  if (p.dataflow_Q_classflow(mi, df) != 0) return fail(QOPT_R_CLASSFLOW);
  return 0;
}

// Class-hierarchy guards, null checks, escape analysis, the commoning iterations, the middle
// constant regeneration, the DAG optimiser and the late clean-ups.
int Phase::full_middle() {
  if (p.cha_opt(mi) != 0) return fail(QOPT_R_CHA_OPT);
  dfinfo_drop_caches(df);
  if (p.dataflow_Q_eliminate_explicit_nullcheck(mi, df) != 0) return fail(QOPT_R_ELIM_EXPLICIT_NULLCHECK);
  if (df->flags & DF_GRAPH_CHANGED) {
    if (!refresh()) return fail(QOPT_R_DFS);
    mi->flags |= MI_UD_STALE;
  }
  if (p.dataflow_Q_nullcheck(mi, df) != 0) return fail(QOPT_R_NULLCHECK);
  if (p.dataflow_Q_fsescape(mi, df) != 0) return fail(QOPT_R_FSESCAPE);
  if (mi->crinfo && mi->crinfo->optlevel == CR_LEVEL_FULL) df->flags |= DF_WANT_COPYPROPA;
  if ((df->flags & DF_WANT_COPYPROPA) && p.dataflow_Q_copypropa(mi, df, 0) != 0) return fail(QOPT_R_COPYPROPA);
  if (!wanted_deadstore(0)) return fail(QOPT_R_DEADSTORE);

  // Commoning until it leaves no copies to propagate.
  const int iterations = mi->n_loop > 0 ? 5 : 4;
  bool copies_propagated = false;
  for (int k = 0; k < iterations; k++) {
    if ((df->flags & DF_GRAPH_CHANGED) && !refresh()) return fail(QOPT_R_DFS);
    if (p.dataflow_Q_arraycheck(mi, df) != 0) return fail(QOPT_R_ARRAYCHECK);
    if (p.dataflow_Q_commoning(mi, df) != 0) return fail(QOPT_R_COMMONING);
    if (!(df->flags & DF_WANT_COPYPROPA)) break;
    df->flags |= DF_COMMONING_COPY;
    copies_propagated = true;
    if (p.dataflow_Q_copypropa(mi, df, 0) != 0) return fail(QOPT_R_COPYPROPA);
    if (!wanted_deadstore(0)) return fail(QOPT_R_DEADSTORE);
    if (p.dataflow_Q_nullcheck(mi, df) != 0) return fail(QOPT_R_NULLCHECK);
  }
  df->flags |= DF_COMMONING_COPY;
  if (copies_propagated) {
    if (p.dataflow_Q_classflow(mi, df) != 0) return fail(QOPT_R_CLASSFLOW);
    if (p.dataflow_Q_copypropa(mi, df, 0) != 0) return fail(QOPT_R_COPYPROPA);
    if (df->flags & DF_WANT_DEADSTORE) {
      if (p.dataflow_Q_nullcheck(mi, df) != 0) return fail(QOPT_R_NULLCHECK);
    } else {
      df->flags |= DF_WANT_DEADSTORE;
    }
  }
  if (!wanted_deadstore(1, true)) return fail(QOPT_R_DEADSTORE);

  df->flags &= ~DF_CONST_PROPAGATED;
  df->exclude_table = nullptr;
  p.regen_xconst(mi);
  if (p.dataflow_Q_movecopy(mi, df) != 0) return fail(QOPT_R_MOVECOPY);
  if (p.dataflow_Q_bwd_copypropa(mi, df) != 0) return fail(QOPT_R_BWD_COPYPROPA);

  if (!saved(CRO1_NSHRINKLVAR) && !saved(CRO1_NDOPT)) {
    df->flags |= DF_LVAR_CHARS;
    if (p.dag_optimization_driver(mi) == 0) return fail(QOPT_R_DAG);
    p.Initialize_lvar_characteristics(mi, df);
    dfinfo_drop_caches(df);
  }

  const bool hs = handlers_or_subroutines();
  df->exclude_table = nullptr;
  if (p.dataflow_Q_commoning(mi, df) != 0) return fail(QOPT_R_COMMONING);
  if ((df->flags & DF_WANT_COPYPROPA) && p.dataflow_Q_copypropa(mi, df, 0) != 0) return fail(QOPT_R_COPYPROPA);
  p.dataflow_Q_explicit_nullcheck(mi, df);
  if (hs) df->flags |= DF_WANT_DEADSTORE;
  if (!wanted_deadstore(hs ? 0 : 1)) return fail(QOPT_R_DEADSTORE);

  p.remove_nop(mi);
  if (p.bb_goto_elimination(mi) != 0) dfinfo_drop_caches(df);
  if (!saved(CRO1_NDATAFLOW)) {
    p.dataflow_Q_reachdef(mi, df);
    p.dataflow_Q_UD_DU(mi, df);
    p.dataflow_Q_syncopt(mi, df);
    if (df->flags & DF_GRAPH_CHANGED) {
      if (!refresh()) return fail(QOPT_R_DFS);
      mi->flags |= MI_UD_STALE;
    }
  } else {
    mi->flags |= MI_UD_STALE;  // no chains are built
  }
  if (!saved(CRO1_NINLINE_ATHROW)) {
    df->flags |= DF_CLASSFLOW_RERUN;
    if (p.dataflow_Q_classflow(mi, df) != 0) return fail(QOPT_R_CLASSFLOW);
  }
  return 0;
}

// The last lowering, the late clean-ups, register numbering, liveness, throw analysis, rare
// paths and monitor depths.
int Phase::finish(bool reduced) {
  if (p.TransformForArchitecture_last(mi, df) != 0) return fail(QOPT_R_LOWER_LAST);
  p.regen_xconst(mi);
  p.dataflow_Q_nullexception_propa(mi, df);
  df->flags |= DF_LOWERED;
  if (mi->flags & MI_UD_STALE) {
    if (!reduced) {
      p.dataflow_Q_deadstore(mi, df, handlers_or_subroutines() ? 0 : 1);
      characteristics();
    }
    p.remove_nop(mi);
  }
  if ((mi->flags & MI_UD_STALE) && mi->n_outargs > 8 && p.dataflow_Q_arg_reachdef(mi, df) != 0)
    return fail(QOPT_R_ARG_REACHDEF);
  // A numbering failure leaves the caller's preset reason and the flags as they are.
  if (p.rnn(mi) != 0) return 1;
  mi->flags |= MI_REGISTERS_NUMBERED;
  df->flags |= DF_REGION_HANDLER_SETS;
  mi->flags &= ~MI_LIVEVAR_GAVE_UP;
  const uint64_t live = p.dataflow_Q_livevar(mi, df);
  df->flags &= ~DF_REGION_HANDLER_SETS;
  if (live != 0) return fail(QOPT_R_LIVEVAR);
  if (p.dataflow_athrow(mi, df) != 0) return fail(QOPT_R_ATHROW);
  mi->flags |= MI_ATHROW_DONE;
  if (p.propagate_non_rare_path_with_dfs_search(mi) != 0) return fail(QOPT_R_RARE_PATH);
  if (!(optionsSet[0] && queryOption("NCOARSENLOCKS")) && p.mark_sync_depths(mi) != 0)
    return fail(QOPT_R_SYNC_DEPTHS);
  jit_wmem_reset(mi->wmem_pass);
  return 0;
}

}  // namespace

QuadPasses jit_quad_passes = kDefaultPasses;

void jit_reset_quad_passes() { jit_quad_passes = kDefaultPasses; }

int quadruple_optimization(minfo *mi, int *sub_code) {
  Phase ph{mi, mi->dfinfo, sub_code, jit_quad_passes};
  const bool reduced = (mi->flags & MI_REDUCED_OPT) != 0;
  if (ph.start()) return 1;
  if (!reduced && ph.full_before_lowering()) return 1;
  if (jit_quad_passes.TransformForArchitecture_first(mi, mi->dfinfo) != 0) return ph.fail(QOPT_R_LOWER_FIRST);
  // The lock-coarsening depth adjustments start from 0 in every block, pads included.
  for (uint32_t b = 0; b < mi->n_bb; b++)
    if (mi->bbattr[b]) mi->bbattr[b]->sync_depth[1] = 0;
  if (reduced) jit_quad_passes.regen_xconst(mi);
  else if (ph.full_middle()) return 1;
  return ph.finish(reduced);
}
