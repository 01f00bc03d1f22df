// Dominator and post-dominator matrices of the quadruple-level block graph, computed on their own
// (not with the framework) in the visiting order of the quadruple passes. Rows number blocks from
// the least significant bit. The exit pad counts as a block without successors: its successor
// array lists its predecessors.
#include "dataflow.h"
#include "host/work_pool.h"
#include "minfo.h"

namespace {

inline int64_t abs_id(int32_t id) { return id < 0 ? -int64_t(id) : int64_t(id); }

struct Matrix {
  uint32_t count;       // the visiting order
  uint32_t *order;
  uint32_t n_bb;
  int32_t words;
  BitvectorT **rows;
  BitvectorT *scratch;
  BitvectorT *visited;  // dominators only
};

// The visiting order, then the row pointers, the scratch vectors and the row block (all ones), in
// that order; false at the first allocation the pool cannot give.
bool prepare(minfo *mi, dfinfo *df, Matrix &m, bool with_visited) {
  if (!CreateDFSforDFQuadruple(mi, df, &m.count, &m.order)) return false;
  m.n_bb = mi->n_bb;
  m.words = dominator_bv_words(m.n_bb);
  const uint64_t row_bytes = uint64_t(m.words) * 8;
  m.rows = static_cast<BitvectorT **>(jit_wmem_alloc(0, mi->wmem_pass, uint64_t(m.n_bb) * 8));
  if (!m.rows) return false;
  m.visited = nullptr;
  if (with_visited) {
    m.visited = static_cast<BitvectorT *>(jit_wmem_alloc(0, mi->wmem_pass, row_bytes));
    if (!m.visited) return false;
  }
  m.scratch = static_cast<BitvectorT *>(jit_wmem_alloc(0, mi->wmem_pass, row_bytes));
  if (!m.scratch) return false;
  auto *block = static_cast<BitvectorT *>(jit_wmem_alloc(0, mi->wmem_pass, row_bytes * m.n_bb));
  if (!block) return false;
  dataflow_bv_fill(block, ~uint64_t(0), int64_t(m.words) * m.n_bb);
  for (uint32_t b = 0; b < m.n_bb; b++) m.rows[b] = block + uint64_t(b) * m.words;
  return true;
}

}  // namespace

DominatorBvT create_dominator_bv(minfo *mi, dfinfo *df) {
  Matrix m;
  if (!prepare(mi, df, m, true)) return nullptr;
  dataflow_bv_fill(m.rows[0], 0, m.words);
  uint32_t sweeps = 0;
  bool changed;
  do {
    sweeps++;
    dataflow_bv_fill(m.visited, 0, m.words);
    changed = false;
    for (uint32_t k = 0; k < m.count; k++) {
      const int64_t b = m.order[k];
      dominator_bv_set(m.visited, b);
      const bbattr *bb = mi->bbattr[b];
      for (int32_t i = int32_t(bb_n_succ(mi, bb)) - 1; i >= 0; i--) {
        const int64_t s = abs_id(bb->succ[i]);
        BitvectorT *row = m.rows[s];
        // Only a change to the row of a block already visited in this sweep needs another sweep.
        const bool watch = !changed && dominator_bv_test(m.visited, s);
        if (watch) dataflow_bv_copy(m.scratch, row, m.words);
        dataflow_bv_and(row, m.rows[b], m.words);
        dominator_bv_set(row, s);
        if (watch) changed = Isnot_same_bitvector(m.scratch, row, m.n_bb) != 0;
      }
    }
  } while (changed);
  if (df) df->sweeps = sweeps;
  return m.rows;
}

DominatorBvT create_post_dominator_bv(minfo *mi, dfinfo *df) {
  Matrix m;
  if (!prepare(mi, df, m, false)) return nullptr;
  dataflow_bv_fill(m.rows[m.n_bb - 1], 0, m.words);
  uint32_t sweeps = 0;
  bool changed;
  do {
    sweeps++;
    changed = false;
    for (int64_t k = int64_t(m.count) - 1; k >= 0; k--) {
      const int64_t b = m.order[k];
      const bbattr *bb = mi->bbattr[b];
      BitvectorT *row = m.rows[b];
      const bool watch = !changed;
      if (watch) dataflow_bv_copy(m.scratch, row, m.words);
      const int32_t n = int32_t(bb_n_succ(mi, bb));
      if (bb->flags & BB_IN_TRY) {
        dataflow_bv_fill(row, 0, m.words);
      } else if (n <= 0) {
        dataflow_bv_fill(row, 0, m.words);
        dominator_bv_set(row, b);
      } else {
        for (int32_t i = n - 1; i >= 0; i--) {
          const int64_t s = abs_id(bb->succ[i]);
          dataflow_bv_and(row, m.rows[s], m.words);
          if (mi->bbattr[s]->flags & BB_IN_TRY) dominator_bv_reset(row, s);
        }
        dominator_bv_set(row, b);
      }
      if (watch) changed = Isnot_same_bitvector(m.scratch, row, m.n_bb) != 0;
    }
  } while (changed);
  if (df) df->sweeps = sweeps;
  return m.rows;
}
