// Check elimination: the prover over the recorded facts and the removal of proven checks.
#include "dopt/dopt_eliminate.h"

#include <cstring>
#include <vector>

#include "bbattr.h"
#include "dopt/dopt_clone.h"
#include "dopt/dopt_dag.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/quad_form.h"

namespace {

constexpr int kTable = 1;
// Steps one check's proof may take and how deep its strategies may nest; past either, the
// condition counts as unproven (never as proven).
constexpr uint64_t kProofBudget = 4000;
constexpr uint32_t kProofDepth = 24;

bool is_var(const DoptExp *t) { return dopt_exp_kind(t) == DOPT_EXP_VAR; }
bool is_op(const DoptExp *t) { return dopt_exp_kind(t) == DOPT_EXP_OP; }

// A goal in progress (a condition at a place), so that a proof never rests on itself.
struct Goal {
  DoptExp *c;
  pdgn *node;
  pdgl *link;
  int back;
};

// The state of the proofs of one check.
struct Prover {
  uint64_t budget = kProofBudget;
  uint32_t depth = 0;
  std::vector<Goal> active;
  // Conditions assumed of the pass that computes the values a back edge carries (induction).
  std::vector<DoptExp *> assumed;
};

thread_local Prover *g_prover = nullptr;

struct Place {
  pdgn *node;
  pdgl *link;
  itvl *iv;
  int back;
};

// 1 true, 0 false, -1 not decided by the built-in ranges.
int decided(const DoptExp *t) {
  int64_t v, lo, hi;
  if (dopt_exact_constant(t, &v)) return v != 0;
  if (!is_op(t) || !dopt_exp_exact(t)) return -1;
  switch (t->op) {
    case DOPT_GE:
    case DOPT_UGE:
    case DOPT_EQ:
    case DOPT_NE: {
      if (t->count != 2 || !dopt_exact_constant(t->operands[1], &v) || v != 0) return -1;
      if (!dopt_exp_bounds(t->operands[0], &lo, &hi)) return -1;
      if (t->op == DOPT_EQ) return lo == 0 && hi == 0 ? 1 : (lo > 0 || hi < 0) ? 0 : -1;
      if (t->op == DOPT_NE) return (lo > 0 || hi < 0) ? 1 : lo == 0 && hi == 0 ? 0 : -1;
      return lo >= 0 ? 1 : hi < 0 ? 0 : -1;
    }
    case DOPT_AND:
    case DOPT_GUARD_AND: {
      int r = 1;
      for (uint16_t k = 0; k < t->count; k++) {
        const int x = decided(t->operands[k]);
        if (x == 0) return 0;
        if (x < 0) r = -1;
      }
      return r;
    }
    case DOPT_NOT: {
      const int x = decided(t->operands[0]);
      return x < 0 ? -1 : !x;
    }
    default:
      return -1;
  }
}

void collect_vars(const DoptExp *t, std::vector<DoptExp *> *out) {
  uint64_t n = 0;
  enum_interesting_dest_trav(t, nullptr, &n);
  std::vector<DoptExp *> all(n);
  n = 0;
  enum_interesting_dest_trav(t, all.data(), &n);
  for (DoptExp *v : all) {
    bool seen = false;
    for (DoptExp *w : *out) seen |= w == v;
    if (!seen) out->push_back(v);
  }
}

bool contains_length(const DoptExp *t, std::vector<DoptExp *> *arrays) {
  if (!is_op(t)) return false;
  bool any = false;
  if (t->op == DOPT_ARRAYLENGTH && t->count == 1) {
    bool seen = false;
    for (DoptExp *a : *arrays) seen |= a == t->operands[0];
    if (!seen) arrays->push_back(t->operands[0]);
    any = true;
  }
  for (uint16_t k = 0; k < t->count; k++) any |= contains_length(t->operands[k], arrays);
  return any;
}

// A condition a guard can test exactly: a comparison with 0 of a sum of at most eight addends, each
// a constant, an int variable, the length of a reference variable, a negation or a small constant
// multiple of one; or a reference variable compared with 0 for (in)equality.
bool guard_addend(const DoptExp *t) {
  int64_t v;
  if (dopt_exact_constant(t, &v)) return true;
  if (is_var(t)) return ((t->header & DOPT_EXP_TYPE_MASK) >> 4) == 1 && darg_role(t->var) == 2;
  if (!is_op(t)) return false;
  if (t->op == DOPT_ARRAYLENGTH)
    return t->count == 1 && is_var(t->operands[0]) && darg_role(t->operands[0]->var) == 2;
  if (t->op == OPU_NEG) return t->count == 1 && guard_addend(t->operands[0]);
  if (t->op == OPB_MUL)
    return t->count == 2 && dopt_exact_constant(t->operands[1], &v) && v >= -65536 && v <= 65536 &&
           (is_var(t->operands[0]) || dopt_exp_is_op(t->operands[0], DOPT_ARRAYLENGTH)) &&
           guard_addend(t->operands[0]);
  return false;
}

bool guardable(const DoptExp *c) {
  if (!is_op(c) || !dopt_exp_exact(c) || c->count != 2) return false;
  int64_t v;
  if (!dopt_exact_constant(c->operands[1], &v) || v != 0) return false;
  const DoptExp *s = c->operands[0];
  if ((c->op == DOPT_EQ || c->op == DOPT_NE) && is_var(s) && ((s->header & DOPT_EXP_TYPE_MASK) >> 4) == 2)
    return darg_role(s->var) == 2;
  if (c->op != DOPT_GE && c->op != DOPT_UGE && c->op != DOPT_EQ && c->op != DOPT_NE) return false;
  if (dopt_exp_is_op(s, OPB_ADD)) {
    if (s->count > 8) return false;
    for (uint16_t k = 0; k < s->count; k++)
      if (!guard_addend(s->operands[k])) return false;
    return true;
  }
  return guard_addend(s);
}

// d >= 0 for d >=u 0 (what the prover proves of the unsigned form); any other term itself.
DoptExp *signed_reading(DoptExp *a, DoptT *d) {
  if (!dopt_exp_is_op(a, DOPT_UGE) || a->count != 2) return a;
  DoptExp *r;
  if (!dopt_push_term(a->operands[0], d) || !dopt_push_term(a->operands[1], d)) return a;
  DoptExp *y = dopt_pop_term(d), *x = dopt_pop_term(d);
  if (!dopt_push_term(y, d) || !dopt_push_term(x, d) || !dopt_intern_operation(DOPT_GE, 2, kTable, d)) return a;
  r = dopt_pop_term(d);
  return r ? r : a;
}

int append_guard(DoptExp **guard, DoptExp *c, DoptT *d) {
  if (!*guard) {
    *guard = c;
    return 1;
  }
  if (!dopt_push_term(*guard, d) || !dopt_push_term(c, d)) return 0;
  // Operand 0 is the top entry: push c last so that the older guard stays operand 0.
  DoptExp *a = dopt_pop_term(d), *b = dopt_pop_term(d);
  if (!dopt_push_term(a, d) || !dopt_push_term(b, d)) return 0;
  if (!dopt_intern_operation(DOPT_GUARD_AND, 2, kTable, d)) return 0;
  *guard = dopt_pop_term(d);
  return 1;
}

int confirm(DoptExp *c, const Place &pl, DoptExp **guard, bool *proven, DoptT *d);

// The no-wrap condition of a fact or a term, where it is needed (null: nothing to prove).
int confirm_nowrap(DoptExp *w, const Place &pl, DoptExp **guard, bool *proven, DoptT *d) {
  if (!w) {
    *proven = true;
    return 1;
  }
  return confirm(w, pl, guard, proven, d);
}

// A fact about x holds at the place once its no-wrap condition is proven: a plain fact's there, a
// loop fact's for every pass of the loop that merges its variable (at that loop's header).
int fact_usable(const DoptAssertion *a, const Place &pl, DoptExp **guard, bool *ok, DoptT *d) {
  *ok = false;
  if (!a->nowrap) {
    *ok = true;
    return 1;
  }
  if (a->kind == DOPT_ASSERT_LOOP) {
    const dagn *m = is_var(a->variable) ? a->variable->var->dagn : nullptr;
    itvl *v = m && m->pdgn ? m->pdgn->itvl : nullptr;
    if (v) return confirm(a->nowrap, Place{v->header, nullptr, v, 0}, guard, ok, d);
  }
  return confirm_nowrap(a->nowrap, pl, guard, ok, d);
}

int by_fme(DoptExp *x, DoptExp *c, DoptExp *a, const Place &pl, DoptExp **guard, bool *proven, DoptT *d) {
  *proven = false;
  if (!pl.iv || !dopt_is_loop_variable_exp(x, pl.iv, d)) return 1;
  DoptExp *nc, *conj, *r;
  if (!dopt_calc_exp(DOPT_NOT, c, nullptr, &nc, kTable, d) || !dopt_calc_exp(DOPT_AND, a, nc, &conj, kTable, d))
    return 0;
  if (decided(conj) == 0) {
    *proven = true;
    return 1;
  }
  if (!dopt_exp_is_op(conj, DOPT_AND)) return 1;
  if (!dopt_fm_eliminate_exp(x, conj, &r, kTable, d)) return 0;
  if (!r || !dopt_exp_exact(r)) return 1;
  const dagn *xn = is_var(x) ? x->var->dagn : nullptr;
  const itvl *xi = xn && xn->pdgn ? xn->pdgn->itvl : nullptr;
  if ((xi && !dopt_is_invariant_exp(r, xi, d)) || !dopt_is_invariant_exp(r, pl.iv, d)) return 1;
  DoptExp *nr;
  if (!dopt_calc_exp(DOPT_NOT, r, nullptr, &nr, kTable, d)) return 0;
  return confirm(nr, pl, guard, proven, d);
}

int by_replace(DoptExp *x, DoptExp *c, DoptExp *a, const Place &pl, DoptExp **guard, bool *proven, DoptT *d) {
  *proven = false;
  if (!dopt_exp_is_op(a, DOPT_EQ) || a->count != 2) return 1;
  DoptExp *diff, *zero, *without, *shifted, *value = nullptr;
  if (!dopt_calc_exp(OPB_SUB, a->operands[0], a->operands[1], &diff, kTable, d) || !dopt_zero_exp(&zero, kTable, d) ||
      !dopt_substitute_exp(x, zero, diff, &without, kTable, 0, d))
    return 0;
  const int m = dopt_test_monotone_exp(x, diff, d);
  if (m == 1) {
    if (!dopt_calc_exp(OPB_SUB, diff, x, &shifted, kTable, d)) return 0;
    if (shifted == without && !dopt_calc_exp(OPU_NEG, without, nullptr, &value, kTable, d)) return 0;
  } else if (m == 2) {
    if (!dopt_calc_exp(OPB_ADD, diff, x, &shifted, kTable, d)) return 0;
    if (shifted == without) value = without;
  }
  if (!value || !dopt_exp_exact(value)) return 1;
  DoptExp *c2;
  if (!dopt_substitute_exp(x, value, c, &c2, kTable, 0, d)) return 0;
  return confirm(c2, pl, guard, proven, d);
}

// One recorded fact proves c: by implication, by substitution of an equality, or by elimination.
int by_fact(DoptExp *x, DoptExp *c, const DoptAssertion *a, const Place &pl, DoptExp **guard, bool *proven,
            bool replace, DoptT *d) {
  *proven = false;
  if (!dopt_exp_exact(a->assertion)) return 1;
  bool ok = dopt_is_condition_implied(c, a->assertion, d);
  if (!ok && replace && !by_replace(x, c, a->assertion, pl, guard, &ok, d)) return 0;
  if (!ok && !by_fme(x, c, a->assertion, pl, guard, &ok, d)) return 0;
  if (!ok) return 1;
  return fact_usable(a, pl, guard, proven, d);
}

int by_def(DoptExp *x, DoptExp *c, const Place &pl, DoptExp **guard, bool *proven, DoptT *d) {
  *proven = false;
  const pdgn *h = pl.iv ? pl.iv->header : nullptr;
  for (dopt_hash_node *n = dopt_first_assertion(x, d); n && !*proven; n = dopt_next_assertion(n, x)) {
    const auto *a = static_cast<const DoptAssertion *>(n->item);
    if (a->control) continue;
    // A dereference fact holds below its node: from a node that dominates the loop's header (the
    // dominators with the transfer entry's edges, which enter loops too).
    if (a->node && !(h && a->node != h && d->dom && dopt_bit_test(d->dom[h->id], a->node->id))) continue;
    if (!by_fact(x, c, a, pl, guard, proven, true, d)) return 0;
  }
  return 1;
}

int by_cd(DoptExp *x, DoptExp *c, const pdgl *link, const Place &pl, DoptExp **guard, bool *proven, DoptT *d) {
  *proven = false;
  const bool carried = link->flags & PDGL_CARRIED;
  if (carried != (pl.back != 0)) return 1;
  for (dopt_hash_node *n = dopt_first_assertion(x, d); n && !*proven; n = dopt_next_assertion(n, x)) {
    const auto *a = static_cast<const DoptAssertion *>(n->item);
    const pdgl *k = a->control;
    if (!k || k->other != link->other || k->succ_index != link->succ_index ||
        (k->flags & PDGL_CARRIED) != (link->flags & PDGL_CARRIED))
      continue;
    if (!by_fact(x, c, a, pl, guard, proven, false, d)) return 0;
  }
  return 1;
}

int by_control(DoptExp *x, DoptExp *c, const Place &pl, DoptExp **guard, bool *proven, DoptT *d) {
  *proven = false;
  if (pl.link && !pl.node) return by_cd(x, c, pl.link, pl, guard, proven, d);
  if (!pl.node || pl.link || !pl.node->cdg_pred) return 1;
  for (const pdgl *l = pl.node->cdg_pred; l; l = l->next) {
    bool one = false;
    if (!by_cd(x, c, l, pl, guard, &one, d)) return 0;
    if (!one) return 1;
  }
  *proven = true;
  return 1;
}

// The variables of c other than x are invariant in the loop or merged at its header: then c, proven
// of x at the header, may be assumed of the pass a back edge leaves.
bool assumable(DoptExp *x, DoptExp *c, const itvl *iv, DoptT *d) {
  std::vector<DoptExp *> vars;
  collect_vars(c, &vars);
  for (DoptExp *v : vars) {
    if (v == x) continue;
    const dagn *m = v->var->dagn;
    if (!m || !m->pdgn) return false;
    if (dopt_is_invariant_exp(v, iv, d)) continue;
    if (!(m->kind == DAGN_K_MERGE && m->pdgn == iv->header)) return false;
  }
  return true;
}

int by_merge(DoptExp *x, DoptExp *c, const Place &pl, DoptExp **guard, bool *proven, DoptT *d) {
  *proven = false;
  if (pl.back || !is_var(x)) return 1;
  dagn *m = x->var->dagn;
  if (!m || m->kind != DAGN_K_MERGE || !m->pdgn || m->pdgn->itvl != pl.iv || !m->n_dst) return 1;
  if (m->n_src == 0) {
    *proven = true;
    return 1;
  }
  pdgn *b = m->pdgn;
  for (uint64_t i = 0; i < m->n_src; i++) {
    darg *s = &m->src[i];
    const dagl *in = s->in;
    while (in && in->kind != DAGL_K_VALUE) in = in->next;
    if (!in) return 1;
    const pdgl *pred = b->cfg_pred;
    while (pred && pred->pred_index != i / m->n_dst) pred = pred->next;
    if (!pred) return 1;
    Place at{pred->other, nullptr, pl.iv, (in->flags & DAGL_CARRIED) ? 1 : 0};
    for (pdgl *k = b->cdg_pred; k; k = k->next)
      if (k->other == pred->other && k->succ_index == pred->succ_index) {
        at.node = nullptr;
        at.link = k;
      }
    DoptExp *t, *w, *c2;
    if (!dopt_darg_to_exp(s, &t, &w, kTable, d)) return 0;
    if (!dopt_exp_exact(t)) return 1;
    if (!dopt_substitute_exp(x, t, c, &c2, kTable, 0, d)) return 0;
    const bool assume = at.back && pl.iv && m->pdgn == pl.iv->header && assumable(x, c, pl.iv, d);
    if (assume) g_prover->assumed.push_back(c);
    bool one = false, nw = false;
    int r = confirm(c2, at, guard, &one, d);
    if (r && one) r = confirm_nowrap(decided(w) == 1 ? nullptr : w, at, guard, &nw, d);
    if (assume) g_prover->assumed.pop_back();
    if (!r) return 0;
    if (!one || !nw) return 1;
  }
  *proven = true;
  return 1;
}

int confirm_sub(DoptExp *t, const Place &pl, DoptExp **guard, bool *proven, DoptT *d) {
  *proven = true;
  std::vector<DoptExp *> arrays;
  if (!contains_length(t, &arrays)) return 1;
  for (DoptExp *a : arrays) {
    DoptExp *zero, *ne;
    if (!dopt_zero_exp(&zero, kTable, d) || !dopt_calc_exp(DOPT_NE, a, zero, &ne, kTable, d)) return 0;
    bool one = false;
    if (!confirm(ne, pl, guard, &one, d)) return 0;
    if (!one) {
      *proven = false;
      return 1;
    }
  }
  return 1;
}

int confirm_body(DoptExp *c, const Place &pl, DoptExp **guard, bool *proven, DoptT *d) {
  // Conjunctions conjunct by conjunct; a negated conjunction through one negated conjunct.
  if (dopt_exp_is_op(c, DOPT_AND) || dopt_exp_is_op(c, DOPT_GUARD_AND)) {
    for (uint16_t k = 0; k < c->count; k++) {
      bool one = false;
      if (!confirm(c->operands[k], pl, guard, &one, d)) return 0;
      if (!one) return 1;
    }
    *proven = true;
    return 1;
  }
  if (dopt_exp_is_op(c, DOPT_NOT) && dopt_exp_is_op(c->operands[0], DOPT_AND)) {
    const DoptExp *a = c->operands[0];
    for (uint16_t k = 0; k < a->count && !*proven; k++) {
      DoptExp *n;
      if (!dopt_calc_exp(DOPT_NOT, a->operands[k], nullptr, &n, kTable, d)) return 0;
      if (!confirm(n, pl, guard, proven, d)) return 0;
    }
    return 1;
  }
  bool sub = false;
  if (!confirm_sub(c, pl, guard, &sub, d)) return 0;
  if (!sub) return 1;
  std::vector<DoptExp *> vars;
  collect_vars(c, &vars);
  for (DoptExp *x : vars) {
    if (!by_def(x, c, pl, guard, proven, d)) return 0;
    if (!*proven && !by_control(x, c, pl, guard, proven, d)) return 0;
    if (!*proven && !by_merge(x, c, pl, guard, proven, d)) return 0;
    if (*proven) return 1;
  }
  // Deferred to a test before the loop: an invariant condition the test can compute exactly.
  if (guard && pl.iv && !(pl.iv->flags & ITVL_IRREDUCIBLE) && dopt_is_invariant_exp(c, pl.iv, d) && guardable(c)) {
    bool at_header = false;
    if (!confirm_sub(c, Place{pl.iv->header, nullptr, pl.iv, 0}, guard, &at_header, d)) return 0;
    if (at_header) {
      if (!append_guard(guard, c, d)) return 0;
      *proven = true;
    }
  }
  return 1;
}

int confirm(DoptExp *c, const Place &pl, DoptExp **guard, bool *proven, DoptT *d) {
  *proven = false;
  if (!c || !dopt_exp_exact(c)) return 1;
  const int k = decided(c);
  if (k >= 0) {
    *proven = k == 1;
    return 1;
  }
  Prover *p = g_prover;
  if (!p || p->budget == 0 || p->depth >= kProofDepth) return 1;
  p->budget--;
  // An assumed condition was proven as its signed reading (an unsigned d >=u 0 as d >= 0).
  for (DoptExp *a : p->assumed)
    if (dopt_is_condition_implied(c, signed_reading(a, d), d)) {
      *proven = true;
      return 1;
    }
  for (const Goal &g : p->active)
    if (g.c == c && g.node == pl.node && g.link == pl.link && g.back == pl.back) return 1;
  p->active.push_back(Goal{c, pl.node, pl.link, pl.back});
  p->depth++;
  const int r = confirm_body(c, pl, guard, proven, d);
  p->depth--;
  p->active.pop_back();
  return r;
}

// A prover for one public call when no check is being proven.
struct ProverScope {
  Prover own;
  Prover *saved;
  ProverScope() : saved(g_prover) {
    if (!g_prover) g_prover = &own;
  }
  ~ProverScope() { g_prover = saved; }
};

}  // namespace

int dopt_is_condition_implied(const DoptExp *c, const DoptExp *a, DoptT *d) {
  if (c == a) return 1;
  if (!is_op(c) || !is_op(a) || c->count != 2 || a->count != 2) return 0;
  const bool c_ge = c->op == DOPT_GE || c->op == DOPT_UGE;
  if (!c_ge || a->op != DOPT_GE) return 0;
  int64_t z1, z2;
  if (!dopt_exact_constant(c->operands[1], &z1) || !dopt_exact_constant(a->operands[1], &z2) || z1 || z2) return 0;
  // c: dc >= 0 and a: da >= 0, where dc - da >= 0 by the built-in ranges.
  DoptExp *dc = c->operands[0], *da = a->operands[0], *diff;
  if (dc == da) return 1;
  if (!dopt_calc_exp(OPB_SUB, dc, da, &diff, kTable, d) || !dopt_exp_exact(diff)) return 0;
  int64_t lo, hi;
  return dopt_exp_bounds(diff, &lo, &hi) && lo >= 0;
}

int dopt_confirm_condition(DoptExp *c, int *proven, pdgn *node, pdgl *link, itvl *iv, int back, DoptExp **guard,
                           DoptT *d) {
  ProverScope scope;
  bool p = false;
  const int r = confirm(c, Place{node, link, iv, back}, guard, &p, d);
  *proven = p;
  return r;
}

int dopt_confirm_subcondition(DoptExp *t, int *proven, pdgn *node, pdgl *link, itvl *iv, int back,
                              DoptExp **guard, DoptT *d) {
  ProverScope scope;
  bool p = false;
  const int r = confirm_sub(t, Place{node, link, iv, back}, guard, &p, d);
  *proven = p;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Removing checks.

namespace {

const cattr *quad_of(const dagn *x) {
  if (x->kind != DAGN_K_QUAD || !x->quad || !*x->quad) return nullptr;
  const cattr *c = *x->quad;
  return (c->oflags & OF_REMOVED) ? nullptr : c;
}

unsigned opcode_of(const dagn *x) {
  const cattr *c = quad_of(x);
  return c ? cattr_opcode(c) : 0u;
}

// The definition feeding a source, or null.
darg *def_of(const darg *s) {
  for (const dagl *l = s->in; l; l = l->next)
    if (l->kind == DAGL_K_VALUE) return l->other;
  return nullptr;
}

bool dominated_by(const pdgn *q, const pdgn *p, const DoptT *d) {
  return q == p || (d->dom && dopt_bit_test(d->dom[q->id], p->id));
}

// Proves one bounds check at its place; *g receives what the proof defers to a guard.
int prove_check(dagn *x, pdgn *p, DoptExp **g, bool *proven, DoptT *d) {
  *proven = false;
  const cattr *c = quad_of(x);
  if (x->n_src < 2) return 1;
  int low = 0, high = 0;
  if (cattr_opcode(c) == OPC_SIZECHECK_RANGE) {
    low = int8_t(c->target & 0xff);
    high = int8_t((c->target >> 8) & 0xff);
  }
  DoptExp *ti, *wi, *tn, *wn;
  if (!dopt_darg_to_exp(&x->src[0], &ti, &wi, kTable, d) || !dopt_darg_to_exp(&x->src[1], &tn, &wn, kTable, d))
    return 0;
  if (!dopt_exp_exact(ti) || !dopt_exp_exact(tn)) return 1;
  const Place pl{p, nullptr, p->itvl, 0};
  bool ok = false;
  if (!confirm_nowrap(decided(wi) == 1 ? nullptr : wi, pl, g, &ok, d)) return 0;
  if (!ok) return 1;
  if (!confirm_nowrap(decided(wn) == 1 ? nullptr : wn, pl, g, &ok, d)) return 0;
  if (!ok) return 1;
  DoptExp *k, *lo, *hi, *zero, *cond;
  if (!dopt_zero_exp(&zero, kTable, d)) return 0;
  if (!dopt_signed_integer_exp(low, &k, kTable, d) || !dopt_calc_exp(OPB_ADD, ti, k, &lo, kTable, d) ||
      !dopt_calc_exp(DOPT_GE, lo, zero, &cond, kTable, d))
    return 0;
  if (!confirm(cond, pl, g, &ok, d)) return 0;
  if (!ok) return 1;
  if (!dopt_signed_integer_exp(high, &k, kTable, d) || !dopt_calc_exp(OPB_ADD, ti, k, &hi, kTable, d) ||
      !dopt_calc_exp(DOPT_ULT, hi, tn, &cond, kTable, d))
    return 0;
  if (!confirm(cond, pl, g, &ok, d)) return 0;
  *proven = ok;
  return 1;
}

// The removals the proof of check x in p allows: the check, the exception order of its length's
// node in p, and the null checks of the same array in p and in the nodes p dominates inside the loop
// (the length's definition needed the array not null at p).
int mark_check(dagn *x, pdgn *p, DoptT *d) {
  x->flags |= DAGN_REMOVE;
  darg *len = def_of(&x->src[1]);
  if (!len || opcode_of(len->dagn) != OPC_ARRAYLENGTH) return 1;
  dagn *ln = len->dagn;
  if (ln->se && ln->pdgn == p) ln->flags |= DAGN_ALEN_ORDER_DROPPED;
  if (!ln->n_src || darg_form(&ln->src[0]) != DARG_F_REG) return 1;
  DoptExp *array, *w;
  if (!dopt_darg_to_exp(&ln->src[0], &array, &w, kTable, d)) return 0;
  if (!is_var(array)) return 1;
  itvl *iv = p->itvl;
  if (!iv) return 1;
  for (uint64_t m = 0; m < iv->n_members; m++) {
    pdgn *q = iv->members[m];
    if (!dominated_by(q, p, d)) continue;
    for (uint64_t i = 0; i < q->n_dagn; i++) {
      dagn *n = q->dagn[i];
      if (opcode_of(n) != OPC_NULLCHECK || !n->n_src) continue;
      DoptExp *t, *tw;
      if (!dopt_darg_to_exp(&n->src[0], &t, &tw, kTable, d)) return 0;
      if (t == array) n->flags |= DAGN_REMOVE;
    }
  }
  return 1;
}

int remove_marked(DoptT *d) {
  for (uint64_t i = 0; i < d->n_itvl; i++) {
    itvl *v = d->itvls[i];
    for (uint64_t m = 0; m < v->n_members; m++) {
      pdgn *q = v->members[m];
      for (uint64_t k = 0; k < q->n_dagn; k++) {
        dagn *n = q->dagn[k];
        if (n->flags & DAGN_REMOVE) {
          n->flags &= uint16_t(~DAGN_REMOVE);
          if (!dopt_remove_dagn(n, d)) return 0;
        } else if (n->flags & DAGN_ALEN_ORDER_DROPPED) {
          n->flags &= uint16_t(~DAGN_ALEN_ORDER_DROPPED);
          if (n->se) {
            n->se->number &= ~uint32_t(0x1f8);
            if ((n->se->number & 0x3ffff) == 0) {
              if (!dopt_remove_darg(n->se, d)) return 0;
              n->se = nullptr;
            }
          }
        }
      }
    }
  }
  return 1;
}

}  // namespace

int dopt_eliminate_check(int mode, DoptT *d) {
  if (!d->next_pdgn_id || !d->n_rpo) return 1;
  dopt_clear_temp(d);
  // The guards of each interval (by id); cloning uses the temp area, so they live here.
  std::vector<DoptExp *> guards(d->next_itvl_id ? d->next_itvl_id : 1, nullptr);
  // Marks of an earlier run would otherwise be acted on without the proof (or guard) they had.
  if (mode == 0)
    for (uint64_t r = 0; r < d->n_rpo; r++)
      for (uint64_t i = 0; i < d->rpo[r]->n_dagn; i++)
        d->rpo[r]->dagn[i]->flags &= uint16_t(~(DAGN_REMOVE | DAGN_ALEN_ORDER_DROPPED));
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    itvl *iv = p->itvl;
    if (!(p->opt & OPT_CHECKS) || !iv || (iv->flags & ITVL_IRREDUCIBLE)) continue;
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      dagn *x = p->dagn[i];
      const unsigned op = opcode_of(x);
      if (op != OPC_SIZECHECK && op != OPC_SIZECHECK_RANGE) continue;
      Prover prover;
      g_prover = &prover;
      DoptExp *g = nullptr;
      bool proven = false;
      const int ok = prove_check(x, p, &g, &proven, d);
      g_prover = nullptr;
      if (!ok) return 0;
      if (!proven) continue;
      if (g) {
        if (!dopt_itvl_can_be_guarded(iv)) continue;
        if (!append_guard(&guards[iv->id], g, d)) return 0;
      }
      if (!mark_check(x, p, d)) return 0;
    }
  }
  for (uint64_t i = 0; i < d->n_itvl; i++) {
    itvl *v = d->itvls[i];
    if (!guards[v->id]) continue;
    if (mode == 0) {
      if (!dopt_guard_fast_itvl(guards[v->id], v, d)) return 0;
      d->flags |= DOPT_FAST_PATH;
    } else {
      v->flags |= ITVL_CHECK_200;
    }
    d->flags |= DOPT_GRAPH_CHANGED;
  }
  if (mode == 0 && !remove_marked(d)) return 0;
  dopt_clear_temp(d);
  return 1;
}

int dopt_validate_outer(DoptT *d) {
  for (uint64_t i = 0; i < d->n_itvl; i++) {
    itvl *v = d->itvls[i];
    if (!(v->flags & ITVL_CHECK_200) || !v->parent) continue;
    itvl *o = v;
    while (o->parent) o = o->parent;
    o->flags |= ITVL_CHECK_400;
  }
  for (uint64_t i = 0; i < d->n_itvl; i++) {
    itvl *v = d->itvls[i];
    if (!(v->flags & ITVL_CHECK_400) || !dopt_itvl_can_be_guarded(v)) continue;
    if (!dopt_has_live_clone(v->header, d) && !dopt_clone_itvl(v, 1, d)) return 0;
    if (!dopt_guard_itvl_by_dummy_test(v, d)) return 0;
    d->flags |= DOPT_GRAPH_CHANGED;
  }
  return 1;
}
