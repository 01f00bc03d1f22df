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

// The exceptional-use sets of a backward liveness problem, one set of rules for live variables and
// dead-store elimination. A first solution is made with every variable live at subroutine entries
// (exceptional_uses_begin: jsruse full, ehuse empty); then exceptional_uses_collect takes, from the
// entry pad's successors after the method's first block, the in-sets of the handler entries kept by
// the depth-first order (positive ids, not the transfer block) into ehuse and those of the
// subroutine entries (negated ids) into jsruse; a subroutine entered inside a try range can raise
// into its handlers, so jsruse also takes ehuse. ehuse may be null in a method without handlers.
// in_of(block id) gives a block's in-set of the first solution.
inline void exceptional_uses_begin(const Sets &S, BitvectorT *ehuse, BitvectorT *jsruse) {
  if (ehuse) S.clear(ehuse);
  S.fill(jsruse);
}

template <typename InOf>
void exceptional_uses_collect(const minfo *mi, const Sets &S, BitvectorT *ehuse, BitvectorT *jsruse,
                              InOf in_of) {
  const int64_t nbb = mi->n_bb;
  if (ehuse) S.clear(ehuse);
  S.clear(jsruse);
  const bbattr *entry = mi->bbattr[0];
  bool subroutine_in_try = false;
  for (int32_t k = int32_t(entry->n_succ) - 1; k >= 1; k--) {
    const int32_t id = entry->succ[k];
    if (id > 0 && id < nbb) {
      const bbattr *h = mi->bbattr[id];
      if (ehuse && (h->flags & BB_FROM_HANDLER) && !(h->flags2 & BB2_XFER_BLOCK))
        S.unite(ehuse, in_of(uint32_t(id)));
    } else if (id < 0 && -int64_t(id) < nbb) {
      S.unite(jsruse, in_of(uint32_t(-id)));
      if (mi->bbattr[-id]->flags & BB_IN_TRY) subroutine_in_try = true;
    }
  }
  if (ehuse && subroutine_in_try) S.unite(jsruse, ehuse);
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
