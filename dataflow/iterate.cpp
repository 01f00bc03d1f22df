// The iterators of the dataflow framework: sweeps over the depth-first order (forwards or
// backwards, without the entry and exit pads) and then over the block lists of the jsr table,
// repeated until a sweep in which no visit reports a change.
#include "dataflow.h"
#include "minfo.h"

namespace {

// One sweep; true when some visit answered exactly 1.
template <typename Visit>
bool sweep(minfo *mi, bool forward, Visit visit) {
  bool changed = false;
  const int32_t n_dfs = int32_t(mi->n_dfs);
  const int32_t *dfs = reinterpret_cast<const int32_t *>(mi->dfs);
  if (forward) {
    // Positions 0 and n_dfs-1 are skipped: with n_dfs = 5 the visits go to positions 1, 2 and 3,
    // and with 2 or fewer to none. The count is signed so that n_dfs - 2 goes negative instead of
    // wrapping. The |= does not short-circuit, so a change in one block never keeps the later ones
    // from being visited.
    for (int32_t k = 1; k <= n_dfs - 2; k++) changed |= visit(dfs[k]) == 1;
  } else {
    for (int32_t k = n_dfs - 2; k >= 1; k--) changed |= visit(dfs[k]) == 1;
  }
  const int32_t n_jsr = int32_t(mi->n_jsr);
  // These lists come second in both directions. A change found here also forces another full
  // sweep, which carries it back to the blocks of the depth-first order.
  for (int32_t j = 0; j < n_jsr; j++) {
    const jsr_entry *e = &mi->jsr[j];
    const int32_t *blocks = reinterpret_cast<const int32_t *>(e->block);
    const int64_t n = e->n_block;
    if (forward) {
      for (int64_t i = 0; i < n; i++) changed |= visit(blocks[i]) == 1;
    } else {
      // The signed index lets the countdown stop at -1, and an empty list makes no visit.
      for (int64_t i = n - 1; i >= 0; i--) changed |= visit(blocks[i]) == 1;
    }
  }
  return changed;
}

void iterate(minfo *mi, dfinfo *df, DataFlowBBT *r, DataFlowProblemT *p, DataFlowVisitF visit,
             bool forward) {
  // Only a forward run marks block 1's record, and it does so before the first visit can read it.
  if (forward) r[1].initialised = 1;
  uint32_t sweeps = 0;
  bool changed;
  do {
    sweeps++;
    changed = sweep(mi, forward, [&](int32_t b) { return visit(mi, df, r, b, p); });
  } while (changed);
  // The last, quiet sweep is counted too: changes in sweeps 1 and 2 followed by none in sweep 3
  // store 3, and the least possible value is 1.
  df->sweeps = sweeps;
}

}  // namespace

uint64_t DFS_Iter_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t, DataFlowProblemT *p) {
  iterate(mi, df, r, p, p->Visit_B, true);
  return 0;
}

uint64_t DFS_Iter_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t, DataFlowProblemT *p) {
  iterate(mi, df, r, p, p->Visit_V, true);
  return 0;
}

uint64_t DFS_Iter_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t, DataFlowProblemT *p) {
  iterate(mi, df, r, p, p->Visit_B, true);
  return 0;
}

uint64_t DFS_Iter_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t, DataFlowProblemT *p,
                             uint64_t, uint64_t) {
  iterate(mi, df, r, p, p->Visit_B, true);
  return 0;
}

uint64_t RDFS_Iter_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t, DataFlowProblemT *p) {
  iterate(mi, df, r, p, p->Visit_B, false);
  return 0;
}

uint64_t RDFS_Iter_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t, DataFlowProblemT *p) {
  iterate(mi, df, r, p, p->Visit_V, false);
  return 0;
}

uint64_t RDFS_Iter_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t, DataFlowProblemT *p) {
  iterate(mi, df, r, p, p->Visit_B, false);
  return 0;
}

uint64_t RDFS_Iter_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t, DataFlowProblemT *p,
                              uint64_t, uint64_t) {
  // Unlike its forward counterpart, this form runs a fixed number of sweeps and ignores what the
  // visits answer, so it may stop before the sets settle; a count of 0 visits nothing.
  const uint32_t sweeps = p->sweeps_I;
  for (uint32_t s = 0; s < sweeps; s++)
    sweep(mi, false, [&](int32_t b) { return p->Visit_B(mi, df, r, b, p); });
  df->sweeps = sweeps;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The receiver fact of the bytecode null check.

void Recv_Init_DataFlow_B(minfo *, dfinfo *, DataFlowBBT *r, int64_t, DataFlowProblemT *) {
  r[1].in |= DF_ITEM0;
  // The out-set is derived again because in has just grown; a kill of the item in block 1 still
  // keeps it out unless gen has it.
  r[1].out = (r[1].in & ~r[1].kill) | r[1].gen;
}

void Recv_Init_DataFlow_V(minfo *, dfinfo *, DataFlowBBT *r, int64_t, DataFlowProblemT *p) {
  BitvectorT *in = dataflow_vec(r[1].in);
  in[0] |= DF_ITEM0;
  dataflow_bv_transfer(dataflow_vec(r[1].out), in, dataflow_vec(r[1].kill), dataflow_vec(r[1].gen),
                       dataflow_bv_words(p->width));
}

void Recv_Init_DataFlow_R(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) {}
void Recv_Init_DataFlow_I(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) {}
