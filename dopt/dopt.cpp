// The DAG optimiser's driver, its phase sequence and its bump areas.
#include "dopt/dopt.h"

#include <cstring>

#include "bbattr.h"
#include "dopt/dopt_quad2dag.h"
#include "frontend/catch_frames.h"
#include "frontend/loops.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/qopt_driver.h"

// ---------------------------------------------------------------------------------------------
// Areas.

void *dopt_area_alloc(dopt_area *a, uint64_t n, bool zero) {
  const uintptr_t step = ~uintptr_t(7);
  if (a->cur) {
    // The cursor advances to the next multiple of 8, so the following record starts aligned: from
    // 0x1000, a 12-byte record gives (0x1000 + 12 + 7) & ~7 = 0x1010.
    char *next = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(a->cur) + n + 7) & step);
    // Strictly below, so a record that would end exactly at the chunk's end is refused and opens a
    // new chunk. Whatever is left of the old chunk is abandoned.
    if (next < a->end) {
      char *r = a->cur;
      a->cur = next;
      return r;
    }
  }
  if (a->chunk < n) a->chunk = n;
  char *chunk = a->pool ? static_cast<char *>(jit_wmem_alloc(0, a->pool, a->chunk)) : nullptr;
  if (!chunk) {
    a->cur = nullptr;
    return nullptr;
  }
  // Clearing the whole chunk once lets later records be cut from it without a memset, so an area
  // has to be used with the same value of zero throughout.
  if (zero) memset(chunk, 0, a->chunk);
  a->end = chunk + a->chunk;
  // After a record as large as the chunk the cursor lands at or beyond the end (4097 bytes round
  // up to 4104). Nothing is read there: the next request fails the comparison above and takes a
  // new chunk.
  a->cur = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(chunk) + n + 7) & step);
  return chunk;
}

void *dopt_alloc_temp_zero(DoptT *d, uint64_t n) {
  void *p = dopt_alloc_temp(d, n);
  if (p) memset(p, 0, n);
  return p;
}

dopt_bits *dopt_new_bits_temp(DoptT *d) {
  // The width is next_pdgn_id at the time of the call. A pdg node created later has an id outside
  // this set, so sets have to be made again after the graph grows.
  return static_cast<dopt_bits *>(dopt_alloc_temp_zero(d, dopt_bits_words(d->next_pdgn_id) * 4));
}
dopt_bits *dopt_new_bits_perm(DoptT *d) {
  return static_cast<dopt_bits *>(dopt_alloc_perm(d, dopt_bits_words(d->next_pdgn_id) * 4));
}

namespace {

int area_init(dopt_area *a) {
  // The chunk size must be set before this call. No chunk is taken yet: the null cursor makes the
  // first allocation fetch one.
  a->pool = jit_wmem_init(a->chunk);
  a->cur = a->end = nullptr;
  return a->pool ? 1 : 0;
}
// Invalidates every record of the area at once. Dropping the cursor forces the next allocation
// onto a new chunk, which is also what zeroes perm memory again. A chunk size raised by a large
// record stays raised.
int area_clear(dopt_area *a) {
  jit_wmem_clear(a->pool);
  a->cur = a->end = nullptr;
  return 1;
}
int area_free(dopt_area *a) {
  // A null pool is accepted, so an area whose init failed, or which was released before, can be
  // freed again.
  if (a->pool) jit_wmem_free(a->pool);
  a->pool = nullptr;
  a->cur = a->end = nullptr;
  return 1;
}

}  // namespace

// The quadruple area has no such wrappers, because its pool is borrowed from minfo and belongs to
// the compilation.
int dopt_init_temp(DoptT *d) { return area_init(&d->temp); }
int dopt_init_perm(DoptT *d) { return area_init(&d->perm); }
int dopt_init_eter(DoptT *d) { return area_init(&d->eter); }
int dopt_clear_temp(DoptT *d) { return area_clear(&d->temp); }
int dopt_clear_perm(DoptT *d) { return area_clear(&d->perm); }
int dopt_clear_eter(DoptT *d) { return area_clear(&d->eter); }
int dopt_free_temp(DoptT *d) { return area_free(&d->temp); }
int dopt_free_perm(DoptT *d) { return area_free(&d->perm); }
int dopt_free_eter(DoptT *d) { return area_free(&d->eter); }

// ---------------------------------------------------------------------------------------------
// The table of phases.

namespace {

// The entries are matched by position with the fields of DoptPhases. Most share one signature, so
// two swapped entries would still compile; a new phase must go in at the same place in both lists.
constexpr DoptPhases kDefaultPhases = {
    dopt_generate_cfg,
    dopt_generate_cfgn_rpo,
    dopt_generate_rcfgn_rpo,
    dopt_generate_fwd_reach_table,
    dopt_generate_bwd_reach_table,
    dopt_generate_dom_table,
    dopt_generate_pdom_table,
    dopt_generate_cdg,
    dopt_generate_interval,
    dopt_check_special_loop,
    dopt_sort_pdgn_in_itvl,
    dopt_generate_fwd_itvl_list,
    dopt_generate_bwd_itvl_list,
    dopt_generate_df_domain,
    dopt_generate_pdf_domain,
    dopt_generate_dag_nodes_from_cattr,
    dopt_generate_dag,
    dopt_enssa_dag,
    set_opt_dopt,
    dopt_move_transfer_point,
    dopt_reform_nested_do_loop,
    dopt_insert_assertion,
    dopt_analyze_loop_variable,
    dopt_do_simplification,
    dopt_eliminate_check,
    dopt_validate_outer,
    dopt_eliminate_array_access,
    dopt_remove_dummy_guard,
    dopt_do_striding,
    dopt_do_count_down_loops,
    dopt_eliminate_deadstore,
    dopt_remove_induction,
    dopt_ban_juggling,
    dopt_relax_ordering_constraint,
    dopt_calc_path_dag,
    dopt_dessa_dag,
    dopt_schedule_dag,
    dopt_shrink_dag,
    dopt_branch_optimization,
    dopt_regenerate_pdg,
    dopt_regenerate_cfg,
    dopt_dag_to_quad,
    bb_straightening_basedon_scc,
    construct_loop_structure,
    setBBSetTryRegionNo,
};

}  // namespace

DoptPhases jit_dopt_phases = kDefaultPhases;

void jit_reset_dopt_phases() { jit_dopt_phases = kDefaultPhases; }

// ---------------------------------------------------------------------------------------------
// Context.

int init_dopt(DoptT *d, minfo *mi) {
  memset(d, 0, sizeof *d);
  d->minfo = mi;
  return 1;
}

int dopt_open_context(DoptT *d, minfo *mi) {
  // Must come first: it zeroes the whole context and would wipe the sizes and budgets set below.
  init_dopt(d, mi);
  d->quad.chunk = DOPT_QUAD_CHUNK;
  d->quad.pool = mi->wmem;
  d->eter.chunk = DOPT_ETER_CHUNK;
  d->temp.chunk = DOPT_TEMP_CHUNK;
  d->terms.grow = DOPT_TERM_GROW;
  d->perm.chunk = DOPT_PERM_CHUNK;
  d->int_reg_budget = DOPT_INT_REG_BUDGET;
  d->fp_reg_budget = DOPT_FP_REG_BUDGET;
  // The pools are created with the chunk sizes stored above. The chain stops at the first failure,
  // and pools made before it stay in the context.
  return dopt_init_temp(d) && dopt_init_perm(d) && dopt_init_eter(d);
}

int clear_dopt(DoptT *d) {
  d->next_pdgn_id = 0;
  d->next_dagn_id = 0;
  return 1;
}

int dopt_set_region_from_minfo(DoptT *d, minfo *mi) {
  // Guards the subtraction below, which would give zero or wrap. With n_bb = 5, n is 3 and the
  // region holds entries 1, 2 and 3, leaving out the first and the last block.
  if (mi->n_bb <= 2) return 1;
  const uint64_t n = mi->n_bb - 2;
  auto **region = static_cast<bbattr **>(dopt_alloc_perm(d, n * sizeof(bbattr *)));
  if (!region) return 0;
  for (uint64_t i = 0; i < n; i++) region[i] = mi->bbattr[i + 1];
  d->region = region;
  d->n_region = n;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The graph build.

int dopt_quad_to_dag(DoptT *d) {
  const DoptPhases &p = jit_dopt_phases;
  // The order follows the data: node numberings come before the reach tables, and dominators
  // before control dependence and intervals. A step that answers 0 ends the build.
  if (!p.dopt_generate_cfg(d)) return 0;
  if (!p.dopt_generate_cfgn_rpo(d) || !p.dopt_generate_rcfgn_rpo(d)) return 0;
  if (!p.dopt_generate_fwd_reach_table(d) || !p.dopt_generate_bwd_reach_table(d)) return 0;
  if (!p.dopt_generate_dom_table(d) || !p.dopt_generate_pdom_table(d)) return 0;
  if (!p.dopt_generate_cdg(d)) return 0;
  if (!p.dopt_generate_interval(d)) return 0;
  // Again, now that intervals exist: loop exits finish before loop bodies.
  if (!p.dopt_generate_cfgn_rpo(d)) return 0;
  if (!p.dopt_check_special_loop(d) || !p.dopt_sort_pdgn_in_itvl(d)) return 0;
  if (!p.dopt_generate_rcfgn_rpo(d)) return 0;
  if (!p.dopt_generate_fwd_itvl_list(d) || !p.dopt_generate_bwd_itvl_list(d)) return 0;
  if (!p.dopt_generate_df_domain(d) || !p.dopt_generate_pdf_domain(d)) return 0;
  if (!p.dopt_generate_dag_nodes_from_cattr(d)) return 0;
  // A success although no value links exist yet: the driver finds the bit through
  // DOPT_GIVEUP_BUILD and takes the fallback before a later phase can use the unfinished graph.
  if (d->flags & DOPT_GIVEUP_JSR) return 1;
  return p.dopt_generate_dag(d);
}

// ---------------------------------------------------------------------------------------------
// The phase sequence.

namespace {

bool option_set(const char *name) { return optionsSet[0] && queryOption(name); }

struct Sequence {
  DoptT *d;
  const DoptPhases &p;
  uint32_t saved;  // the request's per-method option bits

  // A set bit switches a phase off, so a zero option word leaves these phases on.
  bool off(uint32_t bit) const { return (saved & bit) != 0; }
  // After a transforming phase: the pdg-level tables again when the graph changed.
  bool regenerate() { return !(d->flags & DOPT_GRAPH_CHANGED) || p.dopt_regenerate_pdg(d); }
  // The same, and then the assertions and loop variables again.
  bool refresh() {
    if (!(d->flags & DOPT_GRAPH_CHANGED)) return true;
    return p.dopt_regenerate_pdg(d) && p.dopt_insert_assertion(d) && p.dopt_analyze_loop_variable(d);
  }
  bool loop_facts() { return p.dopt_insert_assertion(d) && p.dopt_analyze_loop_variable(d); }
  int run();
};

int Sequence::run() {
  minfo *mi = d->minfo;
  // A context without crinfo counts as a request with no flags set.
  const uint32_t request_flags = mi->crinfo ? mi->crinfo->flags : 0;
  if (!p.set_opt_dopt(d)) return 0;
  // The form used for the optional phases: with its option bit set, both the phase and its
  // regeneration are skipped; otherwise a failure of either one ends the sequence.
  if (!off(DOPT_OPT_NTPREMOVE) && !(p.dopt_move_transfer_point(d) && regenerate())) return 0;
  if (!off(DOPT_OPT_NREFORM) && !(p.dopt_reform_nested_do_loop(d) && regenerate())) return 0;
  if (!loop_facts()) return 0;
  if (!option_set("NDOPT_SIMPLIFY")) {
    // At most two passes. The second runs only when the first reported a change, and a change made
    // by the second is still followed by a refresh.
    for (int pass = 0; pass < 2; pass++) {
      int changed = 0;
      if (!p.dopt_do_simplification(&changed, d)) return 0;
      if (!changed) break;
      if (!refresh()) return 0;
    }
  }
  // Mode 1 has two conditions more than mode 0 below. If it changed the graph, dopt_validate_outer
  // has to run before the tables are regenerated, so refresh() cannot be used here.
  if (!off(DOPT_OPT_NVERSION) && !(request_flags & CR_FLAG_FIRST) && !(mi->flags & MI_XFER)) {
    if (!p.dopt_eliminate_check(1, d)) return 0;
    if ((d->flags & DOPT_GRAPH_CHANGED) &&
        !(p.dopt_validate_outer(d) && p.dopt_regenerate_pdg(d) && loop_facts()))
      return 0;
  }
  if (!off(DOPT_OPT_NVERSION) && !(p.dopt_eliminate_check(0, d) && refresh())) return 0;
  if (!off(DOPT_OPT_NCOMMON) && !(p.dopt_eliminate_array_access(d) && refresh())) return 0;
  if (!off(DOPT_OPT_NTPREMOVE) && !off(DOPT_OPT_NVERSION) && !(p.dopt_remove_dummy_guard(d) && refresh()))
    return 0;
  if (!option_set("NDOPT_STRIDE") && !p.dopt_do_striding(d)) return 0;
  if (!option_set("NDOPT_COUNTDOWN") && !p.dopt_do_count_down_loops(d)) return 0;
  if (!option_set("NDOPT_DEADSTORE") && !p.dopt_eliminate_deadstore(d)) return 0;
  if (!option_set("NDOPT_INDUCTION")) {
    if (!p.dopt_remove_induction(d)) return 0;
    if (d->flags & DOPT_GRAPH_CHANGED) {
      if (!(p.dopt_regenerate_cfg(d) && loop_facts())) return 0;
      // Cleared here so that the test after dopt_ban_juggling does not take this change for its
      // own and compute the loop facts again.
      d->flags &= ~DOPT_GRAPH_CHANGED;
    }
  }
  if (!option_set("NDOPT_JUGGLE")) {
    if (!p.dopt_ban_juggling(d)) return 0;
    if (d->flags & DOPT_GRAPH_CHANGED) {
      if (!loop_facts()) return 0;
      d->flags &= ~DOPT_GRAPH_CHANGED;
    }
  }
  if (!option_set("NDOPT_DEADSTORE") && !p.dopt_eliminate_deadstore(d)) return 0;
  // Ordering constraints are relaxed twice: once on the SSA graph, and once on the graph
  // dopt_dessa_dag leaves, which the scheduler then takes.
  if (!p.dopt_relax_ordering_constraint(d) || !p.dopt_calc_path_dag(d) || !p.dopt_dessa_dag(d) ||
      !p.dopt_relax_ordering_constraint(d))
    return 0;
  if (!option_set("NDOPT_SCHEDULE") && !p.dopt_schedule_dag(d)) return 0;
  // The option by itself leaves both parts on. With the suboption NPACK, pack is 0 and shrink 1;
  // with NPACK and NSHRINK together the phase is not called.
  int pack = 1, shrink = 1;
  if (option_set("NDOPT_SHRINK_DAG")) {
    pack = querySubOptionMatch("NDOPT_SHRINK_DAG", "NPACK") ? 0 : 1;
    shrink = querySubOptionMatch("NDOPT_SHRINK_DAG", "NSHRINK") ? 0 : 1;
  }
  if ((pack || shrink) && !p.dopt_shrink_dag(d, pack, shrink)) return 0;
  if (!option_set("NDOPT_BRANCH_OPT") && !p.dopt_branch_optimization(d, 1)) return 0;
  return 1;
}

}  // namespace

int do_dag_optimization(DoptT *d) {
  const minfo *mi = d->minfo;
  Sequence s{d, jit_dopt_phases, mi->crinfo ? mi->crinfo->options[1] : 0u};
  return s.run();
}

// ---------------------------------------------------------------------------------------------
// The driver.

namespace {

// The compile context's stage pool while the driver runs: a private pool swapped in at the start
// and released on every return, the context's own put back.
struct StagePool {
  minfo *mi;
  w_pool_ctrl *saved = nullptr;
  bool swapped = false;

  bool swap() {
    saved = mi->wmem_pass;
    // The context's pool is replaced only once the new one exists, so after a failure mi is
    // unchanged and restore() does nothing.
    w_pool_ctrl *own = jit_wmem_init(DOPT_STAGE_POOL_CHUNK);
    if (!own) return false;
    mi->wmem_pass = own;
    swapped = true;
    return true;
  }
  void restore() {
    // Makes restore() repeatable, and harmless before swap(), as when the driver falls back over
    // the size limits.
    if (!swapped) return;
    if (mi->wmem_pass) jit_wmem_free(mi->wmem_pass);
    mi->wmem_pass = saved;
    swapped = false;
  }
};

// The method is compiled from its quadruples as they are, after rare-path marking: 1, or 0 when
// the marking fails.
int fall_back(minfo *mi, StagePool &stage) {
  // The pool goes back first, so the marking works with the context's own stage pool. The marking
  // answers 0 for success, which becomes 1 here.
  stage.restore();
  return jit_quad_passes.propagate_non_rare_path_with_dfs_search(mi) == 0 ? 1 : 0;
}

// A failure: the stage pool goes back; the private pools stay on the thread's list until the
// compilation ends.
int fail(StagePool &stage) {
  stage.restore();
  return 0;
}

}  // namespace

int dag_optimization_driver(minfo *mi) {
  StagePool stage{mi};
  // The limits themselves still pass: a method with exactly 1000 blocks and n_code of 2000 is
  // optimised.
  if (mi->n_bb > DOPT_MAX_BLOCKS || mi->n_code > DOPT_MAX_CODE) return fall_back(mi, stage);
  if (!stage.swap()) return 0;

  const DoptPhases &p = jit_dopt_phases;
  DoptT dopt;
  DoptT *d = &dopt;
  if (!dopt_open_context(d, mi)) return fail(stage);

  if (mi->n_bb > 2) {
    clear_dopt(d);
    if (!dopt_set_region_from_minfo(d, mi)) return fail(stage);
    if (!dopt_quad_to_dag(d)) return fail(stage);
    // A give-up arrives together with a result of 1, so it needs its own test, placed before the
    // SSA phase would work on the graph.
    if (d->flags & DOPT_GIVEUP_BUILD) return fall_back(mi, stage);
    if (!p.dopt_enssa_dag(d)) return fail(stage);
    if (d->flags & DOPT_GIVEUP_SSA) return fall_back(mi, stage);
    if (!do_dag_optimization(d) || !p.dopt_dag_to_quad(d)) return fail(stage);
    // From here on the region and graph pointers in d are stale. The code below reads just the
    // flags and the area records, which lie in the context itself.
    dopt_clear_temp(d);
    dopt_clear_perm(d);
  }

  // Also reached with n_bb <= 2, where nothing was built; the flags are then still 0 and the block
  // repairs are skipped.
  mi->flags |= MI_DOPT_DONE;
  if (d->flags & DOPT_BLOCKS_REWRITTEN) {
    if ((d->flags & DOPT_WANT_COPYPROPA) && mi->dfinfo) mi->dfinfo->flags |= DF_WANT_COPYPROPA;
    if (p.bb_straightening_basedon_scc(mi) == 1) return fail(stage);
    if (p.construct_loop_structure(mi) == 0) return fail(stage);
    // The table and its counts are read from mi after the two repairs, so this step sees the
    // blocks as they left them.
    p.setBBSetTryRegionNo(mi, mi->bbattr, mi->n_bb, mi->n_ehandler, mi->n_jsr);
  }
  dopt_free_temp(d);
  dopt_free_perm(d);
  dopt_free_eter(d);
  stage.restore();
  return 1;
}
