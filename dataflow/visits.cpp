// The standard block visits of the dataflow framework. Each visit recomputes one block's sets
// from its neighbours' and answers 1 when the set it recomputes changed. The one-word (_B) and
// multiword (_V) twins share one body: a one-word set is a vector of one word held in the record
// itself, compared whole; a multiword set is compared over the problem's width only.
#include "dataflow.h"
#include "minfo.h"

namespace {

struct Sets {
  bool multi;
  int64_t words;
  int64_t width;

  BitvectorT *at(uint64_t &slot) const { return multi ? dataflow_vec(slot) : &slot; }
  bool same(const BitvectorT *a, const BitvectorT *b) const {
    return multi ? SAME_BITVEC(a, b, width) != 0 : *a == *b;
  }
  void copy(BitvectorT *d, const BitvectorT *s) const { dataflow_bv_copy(d, s, words); }
  void unite(BitvectorT *d, const BitvectorT *s) const { dataflow_bv_or(d, s, words); }
  void meet(BitvectorT *d, const BitvectorT *s) const { dataflow_bv_and(d, s, words); }
  void clear(BitvectorT *d) const { dataflow_bv_fill(d, 0, words); }
};

inline Sets one_word() { return Sets{false, 1, 64}; }
inline Sets multiword(const DataFlowProblemT *p) {
  return Sets{true, dataflow_bv_words(p->width), p->width};
}

inline int64_t abs_id(int32_t id) { return id < 0 ? -int64_t(id) : int64_t(id); }

inline const cattr *last_quad(const bbattr *bb) {
  return bb->n_cattr > 0 ? bb->cattr[bb->n_cattr - 1] : nullptr;
}
inline bool ends_in_jsr(const bbattr *bb) {
  const cattr *q = last_quad(bb);
  return q && cattr_opcode(q) == OPC_JSR;
}

// out(b) := the union (intersection) of the successors' in-sets; a block without successors
// keeps its out-set.
void combine_successors(DataFlowBBT *r, const Sets &S, const bbattr *bb, BitvectorT *out,
                        bool intersect) {
  const int32_t n = int32_t(bb->n_succ);
  if (n <= 0) return;
  S.copy(out, S.at(r[abs_id(bb->succ[0])].in));
  for (int32_t k = 1; k < n; k++) {
    BitvectorT *in = S.at(r[abs_id(bb->succ[k])].in);
    if (intersect) S.meet(out, in);
    else S.unite(out, in);
  }
}

void add_every_handler(const minfo *mi, DataFlowBBT *r, const Sets &S, BitvectorT *in) {
  for (uint32_t i = 0; i < mi->n_ehandler; i++) S.unite(in, S.at(r[mi->ehandler[i].handler].in));
}

// in(b) |= the in-sets of the handlers of b's try region. A region number outside the catch-frame
// table, or an item naming no handler-table entry, takes every handler entry's in-set instead, a
// superset of what the region can reach. A frame with a negative count repeats the previous one.
void add_region_handlers(const minfo *mi, DataFlowBBT *r, const Sets &S, const bbattr *bb,
                         BitvectorT *in) {
  int32_t region = bb->try_region;
  if (!mi->catchframe || region < 0 || uint32_t(region) >= mi->n_catchframe) {
    add_every_handler(mi, r, S, in);
    return;
  }
  while (region > 0 && mi->catchframe[region].count < 0) region--;
  const CatchFrameT *f = &mi->catchframe[region];
  for (int32_t k = 0; k < f->count; k++) {
    const uint64_t h = f->records[k].handler;
    if (h >= mi->n_ehandler) {
      add_every_handler(mi, r, S, in);
      return;
    }
    S.unite(in, S.at(r[mi->ehandler[h].handler].in));
  }
}

// out(b) of a subroutine return: the union of the in-sets of its return points, the first
// successors of the blocks that call the subroutine. False when the jsr entry names none.
bool return_points(const minfo *mi, DataFlowBBT *r, const Sets &S, const cattr *ret,
                   BitvectorT *out) {
  const uint32_t j = uint16_t(ret->target);
  if (j >= mi->n_jsr) return false;
  const jsr_entry *e = &mi->jsr[j];
  const int32_t n = dataflow_jsr_n_callers(e);
  const int32_t *callers = dataflow_jsr_callers(e);
  if (n <= 0 || !callers) return false;
  S.clear(out);
  for (int32_t i = 0; i < n; i++) {
    const bbattr *c = mi->bbattr[abs_id(callers[i])];
    if (int32_t(c->n_succ) > 0) S.unite(out, S.at(r[abs_id(c->succ[0])].in));
  }
  return true;
}

uint64_t forward(minfo *mi, DataFlowBBT *r, int64_t b, const Sets &S) {
  const bbattr *bb = mi->bbattr[b];
  BitvectorT *out = S.at(r[b].out);
  BitvectorT *saved = S.at(r[0].out);
  S.copy(saved, out);
  dataflow_bv_transfer(out, S.at(r[b].in), S.at(r[b].kill), S.at(r[b].gen), S.words);
  const bool passes = !(bb->flags2 & DF_BB2_PASS_NOTHING) || (bb->flags2 & DF_BB2_PASS_ANYWAY);
  if (passes) {
    const int32_t n = int32_t(bb->n_succ);
    for (int32_t k = 0; k < n; k++) {
      DataFlowBBT &s = r[abs_id(bb->succ[k])];
      if (!s.initialised) {
        S.copy(S.at(s.in), out);
        s.initialised = 1;
      } else {
        S.meet(S.at(s.in), out);
      }
    }
  }
  return S.same(out, saved) ? 0 : 1;
}

enum BackwardKind {
  BWD_PLAIN,      // union; OPC_JSR blocks take dfinfo.jsruse
  BWD_EXCEPTION,  // the same, with the handler additions
  BWD_JSR,        // union along jsr and return edges
  BWD_JSR_EXCEPTION,
  BWD_INTERSECT,  // intersection, no jsr rule
};

uint64_t backward(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b, const Sets &S,
                  BackwardKind kind) {
  const bbattr *bb = mi->bbattr[b];
  BitvectorT *in = S.at(r[b].in);
  BitvectorT *out = S.at(r[b].out);
  BitvectorT *saved = S.at(r[0].in);
  S.copy(saved, in);
  const cattr *last = last_quad(bb);
  const bool exceptions = kind == BWD_EXCEPTION || kind == BWD_JSR_EXCEPTION;

  if (kind == BWD_JSR || kind == BWD_JSR_EXCEPTION) {
    if (last && cattr_opcode(last) == OPC_JSR) {
      S.copy(out, S.at(r[abs_id(int32_t(last->target))].in));
    } else if (!(last && cattr_opcode(last) == OPC_OTHERS && cattr_kind(last) == OTHERS_RET &&
                 return_points(mi, r, S, last, out))) {
      combine_successors(r, S, bb, out, false);
    }
  } else {
    combine_successors(r, S, bb, out, kind == BWD_INTERSECT);
    if (kind == BWD_EXCEPTION && int32_t(mi->n_jsr) > 0 && last &&
        (bb->flags & BB_HANDLER_ENTRY) && (bb->flags & BB_IN_TRY) && !ends_in_jsr(bb))
      S.unite(out, S.at(df->jsruse));
    if (kind != BWD_INTERSECT && ends_in_jsr(bb)) S.copy(out, S.at(df->jsruse));
  }

  dataflow_bv_transfer(in, out, S.at(r[b].kill), S.at(r[b].gen), S.words);
  if (exceptions && (bb->flags & BB_IN_TRY) && (bb->flags & BB_TRY_CHANGE))
    add_region_handlers(mi, r, S, bb, in);
  return S.same(in, saved) ? 0 : 1;
}

}  // namespace

uint64_t Fwd_Visit_DataFlow_B(minfo *mi, dfinfo *, DataFlowBBT *r, int64_t b, DataFlowProblemT *) {
  return forward(mi, r, b, one_word());
}
uint64_t Fwd_Visit_DataFlow_V(minfo *mi, dfinfo *, DataFlowBBT *r, int64_t b, DataFlowProblemT *p) {
  return forward(mi, r, b, multiword(p));
}

uint64_t Bwd_Visit_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b, DataFlowProblemT *) {
  return backward(mi, df, r, b, one_word(), BWD_PLAIN);
}
uint64_t Bwd_Visit_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b, DataFlowProblemT *p) {
  return backward(mi, df, r, b, multiword(p), BWD_PLAIN);
}

uint64_t Bwd_Visit_DataFlow_Exception_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b,
                                        DataFlowProblemT *) {
  return backward(mi, df, r, b, one_word(), BWD_EXCEPTION);
}
uint64_t Bwd_Visit_DataFlow_Exception_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b,
                                        DataFlowProblemT *p) {
  return backward(mi, df, r, b, multiword(p), BWD_EXCEPTION);
}

uint64_t JSR_Bwd_Visit_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b,
                                  DataFlowProblemT *) {
  return backward(mi, df, r, b, one_word(), BWD_JSR);
}
uint64_t JSR_Bwd_Visit_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b,
                                  DataFlowProblemT *p) {
  return backward(mi, df, r, b, multiword(p), BWD_JSR);
}
uint64_t JSR_Bwd_Visit_DataFlow_Exception_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b,
                                            DataFlowProblemT *) {
  return backward(mi, df, r, b, one_word(), BWD_JSR_EXCEPTION);
}
uint64_t JSR_Bwd_Visit_DataFlow_Exception_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b,
                                            DataFlowProblemT *p) {
  return backward(mi, df, r, b, multiword(p), BWD_JSR_EXCEPTION);
}

uint64_t Dom_Visit_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b, DataFlowProblemT *) {
  return backward(mi, df, r, b, one_word(), BWD_INTERSECT);
}
uint64_t Dom_Visit_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b, DataFlowProblemT *p) {
  return backward(mi, df, r, b, multiword(p), BWD_INTERSECT);
}

uint64_t Fwd_Visit_DataFlow_R(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) {
  return 0;
}
uint64_t Fwd_Visit_DataFlow_I(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) {
  return 0;
}
uint64_t Bwd_Visit_DataFlow_R(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) {
  return 0;
}
uint64_t Bwd_Visit_DataFlow_I(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) {
  return 0;
}
