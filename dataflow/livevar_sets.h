// What the parts of live variables share: the sets of one problem in either form, and the walks
// over a quadruple's register operands.
#pragma once

#include <cstdint>

#include "bbattr.h"
#include "dataflow.h"
#include "minfo.h"
#include "quadgen/quad_form.h"

namespace livevar {

// The sets of a problem of `width` variables: in the one-word form a set is the u64 word itself
// (a slot holds it), in the multiword form a slot holds the address of a vector.
struct Sets {
  bool multi;
  int64_t words;
  int64_t width;

  BitvectorT *at(uint64_t &slot) const { return multi ? dataflow_vec(slot) : &slot; }
  void clear(BitvectorT *d) const { dataflow_bv_fill(d, 0, words); }
  void copy(BitvectorT *d, const BitvectorT *s) const { dataflow_bv_copy(d, s, words); }
  void unite(BitvectorT *d, const BitvectorT *s) const { dataflow_bv_or(d, s, words); }
  void remove(BitvectorT *d, const BitvectorT *s) const { dataflow_bv_andnot(d, s, words); }
  // Every variable 0 .. width-1, nothing beyond.
  void fill(BitvectorT *d) const {
    for (int64_t k = 0; k < words; k++) {
      const int64_t left = width - 64 * k;
      d[k] = left >= 64 ? ~uint64_t(0) : ~(~uint64_t(0) >> left);
    }
  }
  bool has(uint32_t v) const { return int64_t(v) < width; }
  uint64_t count(const BitvectorT *s) const {
    return multi ? NSETS_BITVEC(s, width) : NSETS_BASE(*s, width);
  }
};

inline Sets one_word(const DataFlowProblemT *p) {
  return Sets{false, 1, p->width < 0 ? 0 : p->width};
}
inline Sets multiword(const DataFlowProblemT *p) {
  return Sets{true, dataflow_bv_words(p->width), p->width};
}
inline Sets sets_of(const DataFlowProblemT *p) {
  return p->width <= 64 ? one_word(p) : multiword(p);
}

// Blocks whose quadruples the pass reads: those with quadruples that are not pads.
inline bool analysed(const bbattr *bb) { return bb->n_cattr > 0 && !(bb->flags & BB_DELETED); }

inline bool is_register(uint16_t kind) { return quad_kind_form(kind) == QF_REG; }

// fn(kind halfword (writable), register) for each source register operand of q in the order the
// backward walks take them: the second source, then the first; or every operand node in list
// order.
template <typename Fn>
void for_each_source_register(cattr *q, Fn fn) {
  const unsigned n = q->oflags & OF_NSRC_MASK;
  if (n == 3) {
    for (oprand_node *node = quad_oprand_head(q); node; node = node->next)
      if (is_register(node->kind)) fn(node->kind, node->value);
    return;
  }
  if (n >= 2 && is_register(q->slot[2].kind)) fn(q->slot[2].kind, q->slot[2].reg);
  if (n >= 1 && is_register(q->slot[1].kind)) fn(q->slot[1].kind, q->slot[1].reg);
}

inline bool is_subroutine_return(const cattr *q) {
  return cattr_opcode(q) == OPC_OTHERS && cattr_kind(q) == OTHERS_RET;
}

// A copy of set `s` that outlives the pass: the word itself, or a vector from the chain arena
// (0 when the arena cannot give one).
inline uint64_t lasting_copy(minfo *mi, dfinfo *df, const Sets &S, const BitvectorT *s) {
  if (!S.multi) return *s;
  auto *v = static_cast<BitvectorT *>(dataflow_chain_alloc(mi, df, uint64_t(S.words) * 8));
  if (!v) return 0;
  S.copy(v, s);
  return reinterpret_cast<uint64_t>(v);
}

}  // namespace livevar
