// The facts of the quadruple null check (nullcheck.h): the first pass over the visit list, the
// edges of compares with null, the recognised string methods, and the fixed points (anticipation,
// earliest points, availability, final insertion sets).
#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/memcopy.h"
#include "dataflow/nullcheck.h"
#include "dataflow/nullcheck_sets.h"
#include "dataflow/quad_edit.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "vmrecords.h"

namespace qnullcheck {

int64_t dereferenced_base(cattr *q) {
  if (is_ref_register(q->slot[1].kind) && n_sources(q) != 3) return q->slot[1].reg;
  if (n_sources(q) == 3) {
    const oprand_node *n = quad_oprand_head(q);
    if (n && is_ref_register(n->kind)) return n->value;
  }
  return -1;
}

namespace {

// One first pass over either set form.
struct Facts {
  minfo *mi;
  ginfo *g;
  Sets S;
  BitvectorT *R = nullptr;  // the running set
  BitvectorT *E = nullptr;  // what every join starts from
  BitvectorT *all = nullptr;
  bool found = false, facts = false, join = false;

  NullcheckBlockSets &rec(uint32_t b) { return g->blocks[b]; }
  BitvectorT *set(uint32_t b, int k) { return S.at((&rec(b).exposed)[k]); }

  // To kill d: it leaves gen and R and enters barrier and def (d + 1 too for a wide type).
  void kill(uint32_t b, uint16_t kind, uint32_t d) {
    for (uint32_t k = 0; k < (wide(kind) ? 2u : 1u); k++) {
      S.drop(set(b, 5), d + k);
      S.add(set(b, 1), d + k);
      S.add(set(b, 6), d + k);
      S.drop(R, d + k);
    }
  }
  void known(uint32_t b, uint32_t v) {
    S.add(set(b, 5), v);
    S.add(R, v);
  }
  void record_edge(bbattr *bb, const cattr *branch, uint32_t v);
  void walk(bbattr *bb);
  uint32_t run();
};

// Along the edge out of bb where the compare says "not null" (or the type test succeeded), v is
// non-null. A block keeps its last edge; none when both successors are the same block.
void Facts::record_edge(bbattr *bb, const cattr *branch, uint32_t v) {
  const unsigned code = branch->subop_h0;
  if ((code != 2 && code != 3) || bb->n_succ < 2 || !S.has(v)) return;
  const uint32_t s0 = succ_of(bb, 0), s1 = succ_of(bb, 1);
  if (s0 == s1) return;
  const uint32_t target = uint32_t(branch->target);
  const uint32_t to = code == 3 ? target : (s0 == target ? s1 : s0);
  if (!g->edges && !AllocACMP1_EDGE(mi, g)) return;
  g->edges[bb->id] = NullEdgeT{uint16_t(to), uint16_t(v)};
  found = true;
}

void Facts::walk(bbattr *bb) {
  const uint32_t b = bb->id;
  if (in_try(bb)) {
    S.copy(set(b, 1), all);
    for (uint32_t k = 0; k < bb_n_succ(mi, bb); k++) {
      const uint32_t s = succ_of(bb, k);
      if (s >= mi->n_bb) continue;
      S.clear(set(s, 0));
      S.copy(set(s, 1), all);
    }
  }
  for (uint32_t i = 0; i < bb->n_cattr; i++) {
    cattr *q = bb->cattr[i];
    if (!q || removed(q)) continue;
    const unsigned op = cattr_opcode(q);
    const uint32_t info = opc_info_quadruple[op];
    if (op == OPC_JSR || op == OPC_JVMPI) {  // row a
      S.copy(set(b, 6), all);
      S.clear(set(b, 5));
      S.copy(set(b, 1), all);
    }
    if (op == OPC_NULLCHECK) {
      const int64_t v = checked_register(q);
      if (v >= 0) {  // row b
        if (S.test(R, uint32_t(v))) ChangeNOP(mi, b, int32_t(i));
        if (!S.test(set(b, 1), uint32_t(v))) S.add(set(b, 0), uint32_t(v));
        known(b, uint32_t(v));
        found = true;
      }
      // Row g never applies to a null check.
      continue;
    }
    if (info & OPI_DEREFERENCE) {  // row c
      const int64_t base = dereferenced_base(q);
      if (base >= 0) known(b, uint32_t(base));
    }
    const opnd &d = q->slot[0];
    if (is_register(d.kind)) {
      const opnd &s = q->slot[1];
      if (n_sources(q) != 3 && quad_kind_form(s.kind) == QF_ARG && (info & OPI_LOCAL_COPY)) {  // row d
        const uint32_t a = s.reg & 0xff;
        if (a != d.reg) kill(b, d.kind, d.reg);
        // A copy of the receiver slot is known unless the method's code stores into slot 0.
        if ((a == 0 && S.test(E, 0)) || S.test(R, a)) known(b, d.reg);
      } else {  // row e
        const bool copy_of_known = (info & OPI_COPY) && n_sources(q) != 3 && is_register(s.kind) &&
                                   S.test(R, s.reg);
        kill(b, d.kind, d.reg);
        switch (op) {
          case OPC_NEW: case OPC_NEWARRAY: case OPC_ANEWARRAY: case OPC_MULTIANEWARRAY: case OPC_SCONST:
            known(b, d.reg);
            break;
          default:
            if (op == OPC_AINVOKE && nullcheck_string_result(mi, q)) {
              known(b, d.reg);
              g->df->flags |= DF_WANT_DEADSTORE;
            } else if (copy_of_known) {
              known(b, d.reg);
            }
        }
      }
    } else if (n_sources(q) != 3 && is_register(q->slot[1].kind)) {  // row f
      if (op == OPC_ACMP1) {
        record_edge(bb, q, q->slot[1].reg);
      } else if (op == OPC_ICMP1 && i > 0) {
        const cattr *t = bb->cattr[i - 1];
        if (t && !removed(t) && cattr_opcode(t) == OPC_INSTANCEOF && is_register(t->slot[0].kind) &&
            t->slot[0].reg == q->slot[1].reg && is_register(t->slot[1].kind) &&
            t->slot[1].reg != t->slot[0].reg)
          record_edge(bb, q, t->slot[1].reg);
      }
    }
    if ((info & OPI_WRITES_MEMORY) || quad_may_raise(q)) {  // row g
      if (op == OPC_CHECKCAST) {
        if (is_register(q->slot[1].kind)) {
          const uint32_t v = q->slot[1].reg;
          const bool before = S.test(set(b, 1), v);
          S.copy(set(b, 1), all);
          if (!before) S.drop(set(b, 1), v);
        }
      } else {
        S.copy(set(b, 1), all);
      }
    }
  }
  if (!S.empty(set(b, 0)) || !S.empty(set(b, 5))) facts = true;
}

uint32_t Facts::run() {
  R = static_cast<BitvectorT *>(scratch(mi, g, uint64_t(S.words) * 8));
  E = static_cast<BitvectorT *>(scratch(mi, g, uint64_t(S.words) * 8));
  all = static_cast<BitvectorT *>(scratch(mi, g, uint64_t(S.words) * 8));
  if (!R || !E || !all) return 0;
  S.fill(all);
  S.clear(E);
  // The receiver is known at joins unless the method's code stores into slot 0.
  if (mi->mb && !(mi->mb->access & ACC_STATIC) && !(mi->flags & MI_NO_PRIVATIZE)) S.add(E, 0);
  S.copy(R, E);
  uint32_t prev = 0;
  for (uint32_t e = 0; e < g->count; e++) {
    const uint32_t b = g->list[e];
    if (b >= mi->n_bb) continue;
    bbattr *bb = mi->bbattr[b];
    if (!walked(bb)) continue;
    const bbattr *p = mi->bbattr[prev];
    const bool carried = bb->n_pred == 1 && p &&
                         ((bb_n_succ(mi, p) > 0 && succ_of(p, 0) == b) ||
                          (bb_n_succ(mi, p) > 1 && succ_of(p, 1) == b));
    if (!carried) {
      S.copy(R, E);
      join = true;
    }
    prev = b;
    walk(bb);
  }
  if (!found) {
    mi->flags |= MI_NULLCHECK_RAN;
    return 0;
  }
  return facts && join ? 1 : 0;
}

// The fixed points over either form. The one-word form (xfer_full) lets the transfer block pass
// everything on in the availability; the multiword form treats it as any block.
struct Iter {
  minfo *mi;
  ginfo *g;
  Sets S;
  bool xfer_full;

  NullcheckBlockSets &rec(uint32_t b) { return g->blocks[b]; }
  BitvectorT *set(uint32_t b, int k) { return S.at((&rec(b).exposed)[k]); }
  BitvectorT *exposed(uint32_t b) { return set(b, 0); }
  BitvectorT *barrier(uint32_t b) { return set(b, 1); }
  BitvectorT *avail_in(uint32_t b) { return set(b, 2); }
  BitvectorT *out(uint32_t b) { return set(b, 3); }
  BitvectorT *insert(uint32_t b) { return set(b, 4); }
  BitvectorT *gen(uint32_t b) { return set(b, 5); }
  BitvectorT *def(uint32_t b) { return set(b, 6); }
  BitvectorT *ant_in(uint32_t b) { return set(b, 7); }
  bbattr *bb(uint32_t b) { return mi->bbattr[b]; }
  uint32_t nsucc(uint32_t b) { return bb_n_succ(mi, bb(b)); }
  uint32_t succ(uint32_t b, uint32_t k) { return succ_of(bb(b), k); }
  bool valid(uint32_t b) { return b < mi->n_bb && bb(b); }

  void run();
};

void Iter::run() {
  const int64_t W = S.words;
  auto *t = static_cast<BitvectorT *>(scratch(mi, g, uint64_t(W) * 8));
  auto *all = static_cast<BitvectorT *>(scratch(mi, g, uint64_t(W) * 8));
  auto *one = static_cast<BitvectorT *>(scratch(mi, g, uint64_t(W) * 8));
  const uint32_t mark_words = (mi->n_bb + 63) / 64;
  auto *pinned = static_cast<uint64_t *>(scratch(mi, g, uint64_t(mark_words) * 8));
  auto *marks = static_cast<uint64_t *>(scratch(mi, g, uint64_t(mark_words) * 8));
  BitvectorT *inserted = S.multi ? static_cast<BitvectorT *>(scratch(mi, g, uint64_t(W) * 8)) : &g->inserted;
  if (!t || !all || !one || !pinned || !marks || !inserted) return;
  S.fill(all);
  S.clear(inserted);
  if (S.multi) g->inserted = reinterpret_cast<uint64_t>(inserted);
  for (uint32_t k = 0; k < mark_words; k++) pinned[k] = marks[k] = 0;
  auto is_marked = [](const uint64_t *m, uint32_t b) { return (m[b >> 6] >> (b & 63)) & 1; };
  auto mark = [](uint64_t *m, uint32_t b) { m[b >> 6] |= uint64_t(1) << (b & 63); };
  auto unmark = [](uint64_t *m, uint32_t b) { m[b >> 6] &= ~(uint64_t(1) << (b & 63)); };

  // Anticipation from the empty set (the least fixed point: a loop whose body checks nothing does
  // not carry a later check above it); a loop that cannot be left anticipates nothing.
  for (uint32_t e = 1; e < g->count; e++)
    if (valid(g->list[e])) S.clear(ant_in(g->list[e]));
  for (uint32_t l = mi->n_loop; l-- > 0;) {
    const linfo *L = mi->linfo ? mi->linfo[l] : nullptr;
    const lattr *m = L ? L->outermost : nullptr;
    if (!m || m->n_exit != 0) continue;
    for (uint32_t k = 0; k < m->n_member; k++)
      if (m->member[k] && m->member[k]->id < mi->n_bb) mark(pinned, m->member[k]->id);
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t e = g->count; e-- > 1;) {
      const uint32_t b = g->list[e];
      if (!valid(b)) continue;
      const uint32_t n = nsucc(b);
      if (n > 0) {
        S.copy(out(b), all);
        for (uint32_t k = 0; k < n; k++)
          if (valid(succ(b, k))) S.meet(out(b), ant_in(succ(b, k)));
      }
      if (is_marked(pinned, b)) continue;
      dataflow_bv_transfer(t, out(b), barrier(b), exposed(b), W);
      if (!S.same(t, ant_in(b))) {
        S.copy(ant_in(b), t);
        changed = true;
      }
    }
  }

  // Earliest points: a check is inserted where some predecessor does not anticipate it at its exit
  // (every variable at the method's first block and the handler entries).
  const bbattr *entry = bb(0);
  for (uint32_t k = 0; k < entry->n_succ; k++)
    if (valid(succ(0, k))) S.copy(insert(succ(0, k)), all);
  for (uint32_t e = 1; e < g->count; e++) {
    const uint32_t b = g->list[e];
    if (!valid(b)) continue;
    for (uint32_t k = 0; k < nsucc(b); k++) {
      const uint32_t s = succ(b, k);
      if (!valid(s)) continue;
      for (int64_t w = 0; w < W; w++) insert(s)[w] |= ~out(b)[w] & all[w];
    }
  }
  bool candidates = false;
  for (uint32_t e = 1; e < g->count; e++) {
    const uint32_t b = g->list[e];
    if (!valid(b)) continue;
    for (int64_t w = 0; w < W; w++) insert(b)[w] &= out(b)[w] & ~gen(b)[w];
    if (bb(b)->flags & BB_DELETED) S.clear(insert(b));  // a pad takes no code
    if (!S.empty(insert(b))) {
      S.unite(gen(b), insert(b));
      candidates = true;
    }
    if (nsucc(b) == 1 && succ(b, 0) == b) S.clear(avail_in(b));
    else S.copy(avail_in(b), all);
  }
  for (uint32_t k = 0; k < entry->n_succ; k++)
    if (valid(succ(0, k))) S.clear(avail_in(succ(0, k)));
  if (entry->n_succ > 0 && valid(succ(0, 0)) && mi->mb && !(mi->mb->access & ACC_STATIC))
    S.add(avail_in(succ(0, 0)), 0);

  // Availability, forward, over marked blocks.
  for (uint32_t e = 1; e < g->count; e++)
    if (valid(g->list[e])) mark(marks, g->list[e]);
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t e = 1; e < g->count; e++) {
      const uint32_t b = g->list[e];
      if (!valid(b) || !is_marked(marks, b)) continue;
      unmark(marks, b);
      if (xfer_full && passes_nothing(bb(b))) {
        for (int64_t w = 0; w < W; w++) t[w] = gen(b)[w] | (~def(b)[w] & all[w]);
      } else {
        for (int64_t w = 0; w < W; w++) t[w] = gen(b)[w] | (avail_in(b)[w] & ~def(b)[w]);
      }
      if (!S.same(t, out(b))) {
        S.copy(out(b), t);
        changed = true;
      }
      const NullEdgeT edge = g->edges ? g->edges[b] : NullEdgeT{0, 0};
      for (uint32_t k = 0; k < nsucc(b); k++) {
        const uint32_t s = succ(b, k);
        if (!valid(s)) continue;
        if (edge.target != 0 && s == edge.target) {
          S.copy(one, out(b));
          S.add(one, edge.var);
          S.meet(avail_in(s), one);
        } else {
          S.meet(avail_in(s), out(b));
        }
        if (changed) mark(marks, s);
      }
    }
  }

  // Final insertion sets: only where the variable is not already available at entry (unless the
  // block assigns it) and where the check makes one redundant at some successor's entry.
  if (!candidates) return;
  for (uint32_t e = 1; e < g->count; e++) {
    const uint32_t b = g->list[e];
    if (!valid(b)) continue;
    S.clear(t);
    for (uint32_t k = 0; k < nsucc(b); k++)
      if (valid(succ(b, k))) S.unite(t, avail_in(succ(b, k)));
    for (int64_t w = 0; w < W; w++) insert(b)[w] &= (def(b)[w] | ~avail_in(b)[w]) & t[w];
    S.unite(inserted, insert(b));
  }
}

}  // namespace

}  // namespace qnullcheck

using namespace qnullcheck;

uint32_t AllocACMP1_EDGE(minfo *mi, ginfo *g) {
  auto *t = static_cast<NullEdgeT *>(scratch(mi, g, uint64_t(mi->n_bb) * sizeof(NullEdgeT)));
  if (!t) return 0;
  memset(t, 0, uint64_t(mi->n_bb) * sizeof(NullEdgeT));
  g->edges = t;
  return 1;
}

bool nullcheck_string_result(minfo *mi, const cattr *q) {
  if (cattr_opcode(q) != OPC_AINVOKE || (q->word0 & CA_UNRESOLVED)) return false;
  const MethodBlock *m = memcopy_callee(mi, q);
  if (!m || !m->name || !m->clazz || !m->clazz->name) return false;
  if (!(m->clazz->access & ACC_FINAL) || strncmp(m->clazz->name, "java/lang/String", 16) != 0) return false;
  if (strcmp(m->name, "valueOf") == 0)
    return !m->signature || strcmp(m->signature, "(Ljava/lang/Object;)Ljava/lang/String;") != 0;
  return strcmp(m->name, "append") == 0 || strcmp(m->name, "toString") == 0 || strcmp(m->name, "substring") == 0;
}


uint32_t Nullcheck_Init_Dataflow_B(minfo *mi, ginfo *g) { return Facts{mi, g, sets_of(g)}.run(); }
uint32_t Nullcheck_Init_Dataflow_V(minfo *mi, ginfo *g) { return Facts{mi, g, sets_of(g)}.run(); }
void Nullcheck_Iter_Dataflow_B(minfo *mi, ginfo *g) { Iter{mi, g, sets_of(g), true}.run(); }
void Nullcheck_Iter_Dataflow_V(minfo *mi, ginfo *g) { Iter{mi, g, sets_of(g), false}.run(); }
