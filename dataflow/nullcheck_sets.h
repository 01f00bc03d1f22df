// What the parts of the quadruple null check share: the sets of a run in either form, the scratch
// allocations and the questions asked of quadruples and blocks.
#pragma once

#include <cstdint>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/nullcheck.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/quad_form.h"

namespace qnullcheck {

// The sets of one run: one word each (multi false) or vectors of `words` words.
struct Sets {
  bool multi;
  int64_t words;
  uint32_t width;

  BitvectorT *at(uint64_t &slot) const { return multi ? dataflow_vec(slot) : &slot; }
  void clear(BitvectorT *d) const { dataflow_bv_fill(d, 0, words); }
  // Every variable 0 .. width-1, nothing beyond.
  void fill(BitvectorT *d) const {
    for (int64_t k = 0; k < words; k++) {
      const int64_t left = int64_t(width) - 64 * k;
      d[k] = left >= 64 ? ~uint64_t(0) : left <= 0 ? 0 : ~(~uint64_t(0) >> left);
    }
  }
  void copy(BitvectorT *d, const BitvectorT *s) const { dataflow_bv_copy(d, s, words); }
  void unite(BitvectorT *d, const BitvectorT *s) const { dataflow_bv_or(d, s, words); }
  void meet(BitvectorT *d, const BitvectorT *s) const { dataflow_bv_and(d, s, words); }
  void remove(BitvectorT *d, const BitvectorT *s) const { dataflow_bv_andnot(d, s, words); }
  bool empty(const BitvectorT *s) const {
    for (int64_t k = 0; k < words; k++)
      if (s[k]) return false;
    return true;
  }
  bool same(const BitvectorT *a, const BitvectorT *b) const {
    for (int64_t k = 0; k < words; k++)
      if (a[k] != b[k]) return false;
    return true;
  }
  bool has(uint32_t v) const { return v < width; }
  bool test(const BitvectorT *s, uint32_t v) const { return has(v) && dataflow_bv_test(s, v); }
  void add(BitvectorT *s, uint32_t v) const {
    if (has(v)) dataflow_bv_set(s, v);
  }
  void drop(BitvectorT *s, uint32_t v) const {
    if (has(v)) dataflow_bv_reset(s, v);
  }
};

inline Sets sets_of(const ginfo *g) {
  const bool multi = g->nvars > 64;
  return Sets{multi, multi ? dataflow_bv_words(g->nvars) : 1, g->nvars};
}

// n bytes (rounded up to 8) from the scratch arena of the run; null when the pool gives nothing.
inline void *scratch(minfo *mi, ginfo *g, uint64_t n) {
  return dataflow_arena_alloc(mi, g->df, uint32_t((n + 7) & ~uint64_t(7)));
}

inline bool removed(const cattr *q) { return (q->oflags & OF_REMOVED) != 0; }
inline bool is_register(uint16_t kind) { return quad_kind_form(kind) == QF_REG; }
inline bool is_ref_register(uint16_t kind) { return (kind & 0xff) == 0x21; }
inline uint32_t n_sources(const cattr *q) { return q->oflags & OF_NSRC_MASK; }
// The blocks whose quadruples the pass reads: with quadruples, not pads.
inline bool walked(const bbattr *bb) { return bb && bb->n_cattr > 0 && !(bb->flags & BB_DELETED); }
inline bool in_try(const bbattr *bb) { return (bb->flags & BB_IN_TRY) != 0; }
// Successor k of a block; block 0's negative ids name handler and subroutine entries.
inline uint32_t succ_of(const bbattr *bb, uint32_t k) {
  const int32_t s = bb->succ[k];
  return uint32_t(s < 0 ? -s : s);
}
// A block whose framework visits pass nothing on (the transfer block).
inline bool passes_nothing(const bbattr *bb) {
  return (bb->flags2 & DF_BB2_PASS_NOTHING) && !(bb->flags2 & DF_BB2_PASS_ANYWAY);
}
// Whether a value of the operand's type takes two consecutive variable numbers.
inline bool wide(uint16_t kind) {
  const unsigned t = quad_kind_type(kind);
  return t < unsigned(OPC_TYPE_ROWS) && opc_table_type[t].wide != 0;
}
// The base register a dereference tests: the first source of reference-register kind, or the first
// node of an operand list of that kind; -1 when there is none.
int64_t dereferenced_base(cattr *q);
// The register of a null check's source, or -1 when the source is not a register.
inline int64_t checked_register(const cattr *q) {
  return is_register(q->slot[1].kind) ? int64_t(q->slot[1].reg) : -1;
}
// Whether the quadruple is a barrier of the rewriting walk: it writes memory or may raise.
inline bool barrier_quad(const cattr *q) {
  return (opc_info_quadruple[cattr_opcode(q)] & OPI_WRITES_MEMORY) || quad_may_raise(q);
}

}  // namespace qnullcheck
