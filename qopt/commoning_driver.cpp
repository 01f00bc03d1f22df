// Commoning's entry: the gates, the run record and its buffers, the order of the steps; and the
// block weights that the expression table scores occurrences by.
#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "frontend/blockgraph.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "qopt/commoning.h"

namespace commoning {

// dataflow_Q_commoning checks the gates, clears a ginfo and passes it to run, which fills it,
// builds the expression table, solves the sets and lets the final walk edit the blocks. Each step
// reads what earlier ones left in that record, so their order is fixed: the weight cache is reset
// before the table is built, and the set arrays are sized only once the table has set nrec. An
// empty table or an exceeded budget ends the run early with 0. The table builder calls
// GetMagnitudeBB, which fills the weight cache on demand.
constexpr uint32_t CRO1_NQIMPACT = 1u << 2;  // crinfo.options[1]: saved NQIMPACT
constexpr uint32_t kBudget = 0x80000;        // bytes of the two set arrays at most

bool option(const char *name) { return optionsSet[0] && queryOption(name); }

// Sizes are rounded up to 8 bytes, so 20 becomes 24. The arena takes 32-bit sizes only; a larger
// request, or one the arena refuses, goes to work memory.
void *run_alloc(minfo *mi, ginfo *g, uint64_t size, bool zero) {
  size = (size + 7) & ~uint64_t(7);
  void *p = size <= 0xffffffffull ? dataflow_arena_alloc(mi, g->df, uint32_t(size)) : nullptr;
  if (!p) p = jit_wmem_alloc(0, mi->wmem_df, size);
  if (p && zero) memset(p, 0, size);
  return p;
}

ListNode *new_list_node(minfo *mi, ginfo *g) {
  if (g->pool_left == 0) {
    g->pool = static_cast<ListNode *>(run_alloc(mi, g, sizeof(ListNode) * 64));
    g->pool_left = 64;
  }
  g->pool_left--;
  return g->pool++;
}

void Dump_nescapeinfo(minfo *, ginfo *) {}

// The run's specialised-guard switch.
uint32_t want_specialize(minfo *mi) {
  const crinfo *cr = mi->crinfo;
  // Without a saved NQIMPACT the answer is 1; with it, one unbarred record of kind 3 or 4 is
  // needed.
  if (!cr || !(cr->options[1] & CRO1_NQIMPACT)) return 1;
  for (const SpecRecordT *r = cr->spec_records; r; r = r->next)
    if ((r->kind == 3 || r->kind == 4) && !(r->flag_word & SPECREC_BARRED)) return 1;
  return 0;
}

int run(minfo *mi, dfinfo *df, ginfo *g) {
  g->maxexpr = kMaxExpr;
  g->exprs = static_cast<COMMONING_EXPR *>(
      jit_wmem_alloc(0, mi->wmem_pass, sizeof(COMMONING_EXPR) * kMaxExpr));
  g->commcmd = g->commcmd_local;
  g->maxcmd = kLocalCmds;
  g->newcode = g->codeattr_local;
  g->newcode_max = kLocalCmds;
  g->df = df;
  g->specialize = want_specialize(mi);
  // Entry 0 stays 0 from the caller's memset, so types that score_expr maps to it have no minimum.
  for (int t = 1; t <= 8; t++) g->minscore[t] = 2;
  const uint32_t nbb = mi->n_bb;
  g->mag_bb = nbb <= kLocalBlocks ? g->mag_bb_local
                                  : static_cast<int16_t *>(run_alloc(mi, g, 2ull * nbb, false));
  InitMagnitudeBB(g->mag_bb, 2ull * nbb);
  g->nbbinfo = int32_t(nbb);
  uint32_t n = 0, *order = nullptr;
  CreateDFSforDFQuadruple(mi, df, &n, &order);
  // A copy: the pad blocks leave the run's order, while other passes keep reading the cached one.
  g->dfs = static_cast<uint32_t *>(run_alloc(mi, g, sizeof(uint32_t) * (n + 1), false));
  memcpy(g->dfs, order, sizeof(uint32_t) * n);
  g->ndfs = int32_t(n);
  // One bit per local: 130 locals need 3 words. The minimum of one word keeps the vectors from
  // being empty.
  g->reg_words = (mi->nlocals + 63u) >> 6;
  if (g->reg_words == 0) g->reg_words = 1;
  if (!option("NQUSE_ESCAPEINFO")) {
    // Four vectors per block, at 4 * b + k: k = 0 fresh here, 1 escaped here, 2 on entry, 3 on
    // exit. A null nescapeinfo means that escape information is off.
    g->nescapeinfo = static_cast<uint64_t **>(run_alloc(mi, g, sizeof(uint64_t *) * 4 * nbb));
    auto *v = static_cast<uint64_t *>(run_alloc(mi, g, 8ull * g->reg_words * 4 * nbb));
    for (uint32_t k = 0; k < 4 * nbb; k++) g->nescapeinfo[k] = v + uint64_t(k) * g->reg_words;
  }
  if (Commoning_Create_Table(mi, g) <= 0) return 0;
  if (g->escapeany) {
    Iterate_nescapeinfo(mi, g);
    Dump_nescapeinfo(mi, g);
  }
  // The product is taken in 64 bits so that it cannot wrap. By now the table walk may already have
  // deleted quadruples, so 0 does not mean unchanged code.
  if (uint64_t(g->nrec) * sizeof(COMMONING_BB) > kBudget) return 0;
  g->exprsets = static_cast<COMMONING_BB *>(run_alloc(mi, g, sizeof(COMMONING_BB) * g->nrec));
  g->putsets = static_cast<COMMONING_BB *>(run_alloc(mi, g, sizeof(COMMONING_BB) * g->nrec));
  g->bbinf = g->nrec <= kLocalBlocks ? g->bbinfo_local
                                     : static_cast<bbinfo *>(run_alloc(mi, g, sizeof(bbinfo) * g->nrec));
  memset(g->bbinf, 0, sizeof(bbinfo) * g->nrec);
  if (Commoning_Init_Dataflow_B(mi, g) == 0) return 0;
  Commoning_Iterate_Dataflow_B(mi, g);
  const int64_t walk = Commoning_Final_Dataflow_B(mi, g);
  if (g->failed || walk != 0) return 1;
  if (df->flags & DF_GRAPH_CHANGED) {
    df->flags |= DF_ORDER_REBUILT;
    df->flags &= ~DF_GRAPH_CHANGED;
    dfinfo_drop_caches(df);
    if (regenerate_dfs_list(mi) == 0) return 2;
  }
  // The count grows only here because the register vectors and srctable were sized from the old
  // one.
  if (g->nnewlocals > 0) {
    df->flags |= DF_WANT_DEADSTORE;
    mi->nlocals = uint16_t(mi->nlocals + (g->nnewlocals & 0xffff));
    Update_Exclude_Table(mi, g);
  }
  return 0;
}

}  // namespace commoning

using namespace commoning;

int dataflow_Q_commoning(minfo *mi, dfinfo *df) {
  if (option("NQCOMMONING") || !(mi->flags & MI_QUADS)) return 0;
  df->flags |= DF_IN_PROGRESS;
  df->arena.top = df->arena.size;
  auto *g = static_cast<ginfo *>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(ginfo)));
  memset(g, 0, sizeof(ginfo));
  g->cost_benefit = !option("NQCOMMONING_COSTBENEFIT") && mi->n_loop > 0 && mi->crinfo &&
                    mi->crinfo->optlevel == CR_LEVEL_FULL;
  const int r = run(mi, df, g);
  if (r == 2) return 1;  // the order could not be rebuilt: the pass-in-progress bit stays
  df->flags &= ~DF_IN_PROGRESS;
  return r;
}

// A block weighs 7 per loop level: with 3 levels and level_index 1 the depth is 2 and the weight
// 49, or 7 for that level's header. The cap of 16807 fits int16_t, leaving negative values to mean
// "not computed".
int32_t GetMagnitudeBB(minfo *mi, int16_t *cache, bbattr *bb) {
  if (cache[bb->id] >= 0) return cache[bb->id];
  uint32_t m = 1;
  if (bb->flags & BB_LOOP) {
    linfo *li = mi->linfo[bb->loop_index];
    if (li->flags & LI_FLAT || !li->level) {
      m = 7;
    } else {
      int depth = li->n_level - bb->level_index;
      const lattr *lv = bb->level_index >= 0 && bb->level_index < li->n_level ? li->level[bb->level_index]
                                                                               : nullptr;
      if (lv) {
        bool less = lv->header == bb;
        if (!less && bb_n_succ(mi, bb) == 1)
          for (int k = 0; k < lv->n_exit && lv->exit; k++)
            if (lv->exit[k] == bb->id) less = true;
        if (less) depth--;
      }
      // Even with the extra factor below, 7 to the 10th still fits 32 bits.
      if (depth > 9) depth = 9;
      m = 1;
      for (int k = 0; k < depth; k++) m *= 7;
      if (search_outer_invalid_loop_id(mi, bb->id)) m *= 7;
    }
  }
  // Integer division gives a rare block outside loops weight 0.
  if (bb->flags2 & BB2_RARE) m /= 7;
  if (m > 16807) m = 16807;
  cache[bb->id] = int16_t(m);
  return int32_t(m);
}

// Bytes of 0xff make each entry -1.
void InitMagnitudeBB(int16_t *cache, uint64_t bytes) { memset(cache, 0xff, bytes); }
