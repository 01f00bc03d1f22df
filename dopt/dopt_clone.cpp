// Interval cloning, guarded fast loops and placeholder tests.
#include "dopt/dopt_clone.h"

#include <cstring>

#include "bbattr.h"
#include "dopt/dopt_dag.h"
#include "dopt/dopt_value.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"

// Every dagn in a clone family points at one shared list whose first entry is the original,
// created on the first copy. Copies go on the tail, so the list keeps creation order, and cloning
// a copy extends the same family instead of starting another.
int dopt_add_clone_dagn(dagn *node, dagn *copy, DoptT *d) {
  if (!node->clones) {
    auto *h = static_cast<dagn_list *>(dopt_alloc_perm(d, sizeof(dagn_list)));
    if (!h) return 0;
    h->node = node;
    node->clones = h;
  }
  auto *c = static_cast<dagn_list *>(dopt_alloc_perm(d, sizeof(dagn_list)));
  if (!c) return 0;
  c->node = copy;
  dagn_list *t = node->clones;
  while (t->next) t = t->next;
  t->next = c;
  copy->clones = node->clones;
  return 1;
}

void dopt_remove_clone_dagn(dagn *node) {
  dagn_list *head = node->clones;
  if (!head) return;
  if (head->node == node) {
    node->clones = head->next;
    return;
  }
  for (dagn_list *c = head; c->next; c = c->next)
    if (c->next->node == node) {
      // The entry is unlinked from the shared list, so the remaining members stop seeing this node
      // through the head they still hold.
      c->next = c->next->next;
      break;
    }
  node->clones = nullptr;
}

namespace {

uint64_t count_preds(const pdgn *p) {
  uint64_t n = 0;
  for (const pdgl *l = p->cfg_pred; l; l = l->next) n++;
  return n;
}

// A link like l from `from` to `to`: external links keep their kind and far block.
int connect_like(const pdgl *l, pdgn *from, pdgn *to, uint64_t succ_index, uint64_t pred_index, DoptT *d) {
  // An external link also needs its far block, which the plain connect call has no parameter for.
  if (l->kind == PDGL_K_EXT) return dopt_connect_ext_cfg_link(from, to, l->ext_block, succ_index, pred_index, d);
  return dopt_connect_cfg_link(from, to, succ_index, pred_index, (l->flags & PDGL_BACK) ? 1 : 0, d);
}

}  // namespace

// Copies all nodes first and wires links afterwards, because a back edge or carried value may
// refer to a member whose copy would not exist yet in a single pass. A 0 result undoes nothing:
// copies and links made so far stay in the graph. No link from outside into the copies is made
// here, so they are entered only once a guard is attached.
int dopt_clone_itvl(itvl *v, int rare, DoptT *d) {
  if (!d->next_pdgn_id || !d->next_dagn_id) return 1;
  dopt_clear_temp(d);
  auto done = [d](int r) {
    dopt_clear_temp(d);
    return r;
  };
  // Taken before any node is duplicated. Copies get ids at or above this limit, so in_loop answers
  // false for them without reading past the bit set.
  const uint64_t n_pdg = d->next_pdgn_id;
  dopt_bits *member = dopt_new_bits_temp(d);
  auto **dmap = static_cast<dagn **>(dopt_alloc_temp_zero(d, d->next_dagn_id * sizeof(dagn *)));
  if (!member || !dmap) return done(0);
  const uint64_t n_dag = d->next_dagn_id;
  // The same protection for dag nodes: with n_dag 100 the table covers ids 0 to 99, and a copy
  // numbered 100 gives null.
  auto mapped = [&](const dagn *x) -> dagn * { return x->id < n_dag ? dmap[x->id] : nullptr; };
  for (uint64_t m = 0; m < v->n_members; m++) dopt_bit_set(member, v->members[m]->id);
  auto in_loop = [&](const pdgn *p) { return p && p->id < n_pdg && dopt_bit_test(member, p->id); };
  // 1. The nodes and their dag nodes, each result in a register a fresh local.
  for (uint64_t m = 0; m < v->n_members; m++) {
    pdgn *p = v->members[m], *c;
    if (!dopt_duplicate_pdgn(p, &c, d)) return done(0);
    if (rare && c->block) c->block->flags2 |= BB2_RARE;
    // The transfer from the interpreter keeps entering where it did (transfer-point motion moves it).
    if (c->block) c->block->flags2 &= ~uint32_t(BB2_XFER_RESUME | BB2_XFER_PC);
    p->clone = c;
    c->cloned_from = p;
    if (!dopt_require_dagn_table_pdgn(c, p->n_dagn, d)) return done(0);
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      dagn *x = p->dagn[i], *y;
      if (!dopt_duplicate_dagn(x, &y, d)) return done(0);
      for (uint64_t k = 0; k < y->n_dst; k++) {
        darg *a = &y->dst[k];
        if (darg_form(a) != DARG_F_REG) continue;
        const bool second = k > 0 && (a->role & DARG_HIGH) && darg_form(&y->dst[k - 1]) == DARG_F_REG;
        // Results get new locals so that the two loops do not write the same registers. The high
        // half of a pair must directly follow its low half: if the low half received 40, the high
        // half becomes 41 and no separate local is requested.
        a->number = second ? y->dst[k - 1].number + 1 : dopt_alloc_local_variable(uint8_t(a->kind & DARG_TYPE_MASK), d);
      }
      dmap[x->id] = y;
      if (!dopt_add_clone_dagn(x, y, d)) return done(0);
      c->dagn[c->n_dagn++] = y;
      y->pdgn = c;
    }
  }
  // 2-4. Control flow inside, the exits to the same places, the exception edges.
  for (uint64_t m = 0; m < v->n_members; m++) {
    pdgn *p = v->members[m];
    // The successor index is copied because it identifies the branch outcome, while the
    // predecessor index is simply the next free position at the target: a target with two
    // predecessors receives index 2.
    for (pdgl *l = p->cfg_succ; l; l = l->next) {
      pdgn *t = l->other;
      if (in_loop(t)) {
        if (!dopt_connect_cfg_link(p->clone, t->clone, l->succ_index, count_preds(t->clone),
                                   (l->flags & PDGL_BACK) ? 1 : 0, d))
          return done(0);
      } else if (!connect_like(l, p->clone, t, l->succ_index, count_preds(t), d)) {
        return done(0);
      }
    }
    if (p->block && (p->block->flags & BB_IN_TRY))
      for (pdgl *l = p->excp_succ; l; l = l->next)
        if (!dopt_connect_excp_link(p->clone, l->other, d)) return done(0);
  }
  // 5-6. Values inside between the copies; values from outside to the copies' operands.
  for (uint64_t m = 0; m < v->n_members; m++) {
    pdgn *p = v->members[m];
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      dagn *x = p->dagn[i], *y = mapped(x);
      if (!y) continue;
      for (uint64_t k = 0; k < x->n_dst; k++)
        for (dagl *l = x->dst[k].out; l; l = l->next) {
          if (l->kind != DAGL_K_VALUE) continue;
          darg *s = l->other;
          dagn *u = s->dagn, *uc = in_loop(u->pdgn) ? mapped(u) : nullptr;
          // Original and copy have matching operand positions, so s->index finds the operand to
          // link; the bound check covers a copy with fewer sources.
          if (!uc || s->index >= uc->n_src || darg_role(s) != 1) continue;
          darg *t = &uc->src[s->index];
          if (!dopt_connect_dag_link(&y->dst[k], t, DAGL_K_VALUE, l->flags & DAGL_CARRIED, d)) return done(0);
          // The operand still names the original's register and must follow the renamed result. If
          // the copied definition moved from local 5 to local 40, its copied use has to read 40.
          if (darg_form(t) == DARG_F_REG) t->number = y->dst[k].number;
        }
      if (x->se && y->se)
        for (dagl *l = x->se->out; l; l = l->next) {
          dagn *u = l->other->dagn, *uc = in_loop(u->pdgn) ? mapped(u) : nullptr;
          if (!uc || !uc->se || l->other != u->se) continue;
          if (!dopt_connect_dag_link(y->se, uc->se, DAGL_K_SE, l->flags & DAGL_CARRIED, d)) return done(0);
        }
      for (uint64_t k = 0; k < x->n_src; k++) {
        if (!dopt_register_like(darg_form(&x->src[k]))) continue;
        // Definitions outside the interval are not renamed, so the copied operand gets an
        // additional link but keeps its register number.
        for (dagl *l = x->src[k].in; l; l = l->next)
          if (l->kind == DAGL_K_VALUE && !in_loop(l->other->dagn->pdgn) &&
              !dopt_connect_dag_link(l->other, &y->src[k], DAGL_K_VALUE, l->flags & DAGL_CARRIED, d))
            return done(0);
      }
      if (x->se && y->se)
        for (dagl *l = x->se->in; l; l = l->next)
          if (!in_loop(l->other->dagn->pdgn) &&
              !dopt_connect_dag_link(l->other, y->se, DAGL_K_SE, l->flags & DAGL_CARRIED, d))
            return done(0);
    }
  }
  if (rare) d->minfo->flags |= MI_RARE_REORDER;
  return done(1);
}

namespace {

// Every outside predecessor of `e` moves to the first node of the chain, whose last node falls
// through to `e`.
int enter_through(pdgn *e, const dopt_bits *member, pdgn *chain, DoptT *d) {
  // Back edges from members stay on `e`, so the chain runs when the loop is entered and not on
  // each pass.
  pdgn *last = chain;
  while (last->next) last = last->next;
  uint64_t k = 0;
  for (pdgl *l = e->cfg_pred; l;) {
    // The successor pointer and the link's fields are read before the disconnect, since the link
    // must not be used once it has been removed.
    pdgl *next = l->next;
    pdgn *s = l->other;
    if (!dopt_bit_test(member, s->id)) {
      const uint64_t id = l->id, succ = l->succ_index;
      const int back = (l->flags & PDGL_BACK) ? 1 : 0;
      dopt_disconnect_cfg_link(s, e, id);
      // The source keeps its successor index, so its branch outcomes are unchanged; the chain's
      // predecessors are numbered afresh from 0. This always makes a plain link, which is why
      // dopt_itvl_can_be_guarded refuses entries with other kinds of predecessor.
      if (!dopt_connect_cfg_link(s, chain, succ, k++, back, d)) return 0;
    }
    l = next;
  }
  return dopt_connect_cfg_link(last, e, 0, 0, 0, d);
}

}  // namespace

bool dopt_has_live_clone(const pdgn *p, const DoptT *d) {
  // The clone pointer alone proves little, as the copy may have been dropped from the graph. The
  // back pointer must agree and the copy must be listed in d->rpo, so the answer is only as
  // current as that order.
  if (!p->clone || p->clone->cloned_from != p) return false;
  for (uint64_t r = 0; r < d->n_rpo; r++)
    if (d->rpo[r] == p->clone) return true;
  return false;
}

// Guarding redirects entry links and needs a block on each member and on each predecessor of an
// entry; loops with irreducible, try, handler or jsr flags are refused outright.
bool dopt_itvl_can_be_guarded(const itvl *v) {
  if (v->flags & (ITVL_IRREDUCIBLE | ITVL_TRY | ITVL_FROM_HANDLER | ITVL_JSR)) return false;
  for (uint64_t e = 0; e < v->n_entry; e++)
    for (const pdgl *l = v->entries[e]->cfg_pred; l; l = l->next)
      if (l->kind != PDGL_K_CFG || !l->other->block) return false;
  for (uint64_t m = 0; m < v->n_members; m++)
    if (!v->members[m]->block) return false;
  return true;
}

// Puts a test of `c` before the loop, with the rare clone as the alternative. A later call reuses
// a live clone, and its chain lands between the earlier chain and the header, so tests run in the
// order they were added.
int dopt_guard_fast_itvl(DoptExp *c, itvl *v, DoptT *d) {
  pdgn *h = v->header;
  if (!dopt_has_live_clone(h, d)) {
    if (!dopt_clone_itvl(v, 1, d)) return 0;
    h->clone->flags |= PDGN_GUARDED;
  }
  dopt_clear_hash_table(&d->exp_memo);
  DoptExp *g;
  pdgn *chain;
  // The null target is the outcome left open here; enter_through connects it to the original
  // header, while the other outcome goes to the clone.
  if (!dopt_unsigned_sizecheck_exp(c, &g, 1, d) || !dopt_conditional_exp_to_pdgn(g, nullptr, h->clone, &chain, d))
    return 0;
  // The set is built only after this clear, because clearing the temporary area discards whatever
  // was allocated there before.
  dopt_clear_temp(d);
  dopt_bits *member = dopt_new_bits_temp(d);
  if (!member) return 0;
  for (uint64_t m = 0; m < v->n_members; m++) dopt_bit_set(member, v->members[m]->id);
  const int r = enter_through(h, member, chain, d);
  dopt_clear_temp(d);
  return r;
}

namespace {

int guard_itvl_by_dummy_test_trav(itvl *v, DoptT *d) {
  DoptExp *zero, *one;
  // Comparing zero with itself gives a condition that always holds, so the placeholder keeps the
  // clone attached without ever choosing it.
  if (!dopt_zero_exp(&zero, 1, d) || !dopt_calc_exp(DOPT_EQ, zero, zero, &one, 1, d)) return 0;
  for (uint64_t e = 0; e < v->n_entry; e++) {
    pdgn *p = v->entries[e];
    if (!p->clone) continue;
    dopt_clear_temp(d);
    dopt_bits *member = dopt_new_bits_temp(d);
    if (!member) return 0;
    for (uint64_t m = 0; m < v->n_members; m++) dopt_bit_set(member, v->members[m]->id);
    bool outside = false;
    for (const pdgl *l = p->cfg_pred; l && !outside; l = l->next) outside = !dopt_bit_test(member, l->other->id);
    // An entry reached only from members has no incoming link to redirect, so a test there would
    // never be executed.
    if (!outside) continue;
    pdgn *chain;
    if (!dopt_conditional_exp_to_pdgn(one, nullptr, p->clone, &chain, d)) return 0;
    if (!enter_through(p, member, chain, d)) return 0;
    p->clone->flags |= PDGN_GUARDED;
  }
  dopt_clear_temp(d);
  // For an inner interval, nodes of the enclosing loop count as outside, so its placeholder sits
  // within the outer loop.
  for (uint64_t k = 0; k < v->n_inner; k++)
    if (!guard_itvl_by_dummy_test_trav(v->inners[k], d)) return 0;
  return 1;
}

}  // namespace

int dopt_guard_itvl_by_dummy_test(itvl *v, DoptT *d) { return guard_itvl_by_dummy_test_trav(v, d); }

// Finds placeholders by the form of their compare-and-branch, not by a record of where they were
// inserted, so any test of the same form is removed too. Cutting successor 1 leaves the other path
// unconditional.
int dopt_remove_dummy_guard(DoptT *d) {
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      dagn *x = p->dagn[i];
      if (x->kind != DAGN_K_QUAD || !x->quad || !*x->quad) continue;
      const cattr *c = *x->quad;
      if (cattr_opcode(c) != OPC_ICMP1 || c->subop_h0 != 2 || !x->n_src || darg_form(&x->src[0]) != 3 ||
          x->src[0].number == 0)
        continue;
      for (pdgl *l = p->cfg_succ; l; l = l->next)
        if (l->succ_index == 1) {
          dopt_disconnect_cfg_link(p, l->other, l->id);
          // The link just removed cannot be used to continue the walk.
          break;
        }
      // With successor 1 gone, the mark describing it as rare must go as well.
      if (p->block) p->block->flags2 &= ~uint32_t(BB2_SUCC1_RARE);
      if (!dopt_remove_dagn(x, d)) return 0;
      d->flags |= DOPT_GRAPH_CHANGED;
      // Removing the dagn alters the table being scanned, so the scan of this node ends here.
      break;
    }
  }
  return 1;
}
