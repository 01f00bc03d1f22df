// Assertions and loop variables.
#include "dopt/dopt_assert.h"

#include <algorithm>
#include <vector>

#include "bbattr.h"
#include "dopt/dopt_dag.h"
#include "op_codes.h"
#include "opc_tables.h"

namespace {

// The term table that this code passes to the term functions. Terms are compared by address below
// (a step with a step, an assertion with an assertion), which works only while both come from the
// same table.
constexpr int kTable = 1;
using Terms = std::vector<DoptExp *>;

// Answers null for a node that is not a quadruple and for a quadruple marked as removed, so
// callers need one test for both. The node holds the address of a slot, hence the two null checks
// on quad.
const cattr *quad_of(const dagn *n) {
  if (!n || n->kind != DAGN_K_QUAD || !n->quad || !*n->quad) return nullptr;
  const cattr *c = *n->quad;
  return (c->oflags & OF_REMOVED) ? nullptr : c;
}
unsigned opcode_of(const cattr *c) { return c->word0 & CA_OPCODE_MASK; }

// A branch quadruple: a control transfer whose first word is not the blank one.
bool is_branch(const cattr *c) {
  const unsigned op = opcode_of(c);
  // The range test comes first because it guards the table index: an opcode at or past OPC_COUNT
  // counts as a transfer without a lookup.
  const bool transfer = op >= OPC_COUNT || (opc_info_quadruple[op] & OPI_TRANSFER);
  const unsigned kind = cattr_kind(c);
  return transfer && (op != 0 || kind == 1 || kind == 2);
}

// A register source with a defining value link.
bool linked_register(const darg *a) {
  if (darg_form(a) != DARG_F_REG) return false;
  for (const dagl *l = a->in; l; l = l->next)
    if (l->kind == DAGL_K_VALUE) return true;
  return false;
}

// The normal form of a conjunction of no-wrap conditions; null when it is true.
int conjoin_nowrap(const Terms &parts, DoptExp **out, DoptT *d) {
  *out = nullptr;
  // Null parts and parts that are a non-zero constant are true and drop out. A part that is
  // constant zero stays, so an impossible condition is not lost: {null, 1} gives null, {null, c}
  // gives the normal form of c.
  Terms real;
  for (DoptExp *p : parts) {
    int64_t v;
    if (p && !(dopt_exact_constant(p, &v) && v != 0)) real.push_back(p);
  }
  if (real.empty()) return 1;
  DoptExp *c;
  if (!dopt_calc_exp_n(DOPT_AND, real.data(), real.size(), &c, kTable, d)) return 0;
  int64_t v;
  // The conjunction may itself fold to true, which is again reported as null. Callers can
  // therefore read null as "no condition".
  if (!(dopt_exact_constant(c, &v) && v != 0)) *out = c;
  return 1;
}

uint64_t count_cfg_succ(const pdgn *p) {
  uint64_t n = 0;
  for (const pdgl *l = p->cfg_succ; l; l = l->next) n++;
  return n;
}

// A term that is neither a constant nor an array length answers false, which means unknown rather
// than negative.
bool nonnegative(const DoptExp *t) {
  int64_t v;
  if (dopt_exact_constant(t, &v)) return v >= 0;
  return dopt_exp_is_op(t, DOPT_ARRAYLENGTH);
}

// The fact op(a, b) on an outcome, or null: signed codes as they are; an unsigned one only as a
// signed a < b or a <= b where b is known non-negative.
int outcome_fact(uint16_t op, DoptExp *a, DoptExp *b, DoptExp **out, DoptT *d) {
  *out = nullptr;
  if (op >= DOPT_UGT && op <= DOPT_ULT) {
    // With b >= 0, an unsigned a < b implies 0 <= a < b, so the signed a < b follows; for b = 10,
    // a = -1 reads as 0xffffffff and fails the unsigned test. Greater-than codes allow such
    // negative values of a and give no signed fact.
    if (!nonnegative(b)) return 1;
    if (op == DOPT_ULT) op = DOPT_LT;
    else if (op == DOPT_ULE) op = DOPT_LE;
    else return 1;
  }
  DoptExp *f;
  if (!dopt_calc_exp(op, a, b, &f, kTable, d)) return 0;
  int64_t v;
  // A fact that folds to a constant says nothing about the variable, and an inexact one cannot be
  // relied on. Both leave *out null and still answer success.
  if (dopt_exp_exact(f) && !dopt_exact_constant(f, &v)) *out = f;
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Assertions.

dopt_hash_node *dopt_first_assertion(const DoptExp *variable, const DoptT *d) {
  const dopt_hash_table &t = d->assert_table;
  // The table is created by the first recorded assertion, so before that a lookup finds nothing.
  if (!t.buckets) return nullptr;
  // A bucket is chosen by the variable's address, so its chain can mix variables. This walk and
  // dopt_next_assertion both have to compare the variable itself.
  dopt_hash_node *n = t.buckets[reinterpret_cast<uintptr_t>(variable) % t.n_buckets];
  while (n && static_cast<DoptAssertion *>(n->item)->variable != variable) n = n->next;
  return n;
}

dopt_hash_node *dopt_next_assertion(dopt_hash_node *n, const DoptExp *variable) {
  for (n = n ? n->next : nullptr; n; n = n->next)
    if (static_cast<DoptAssertion *>(n->item)->variable == variable) return n;
  return nullptr;
}

// Records a fact under its variable, with the control link or node it is tied to and the no-wrap
// condition it needs. A fact already present answers 1 without a new entry, so phases may repeat
// their analysis without growing the chains.
int dopt_assoc_assertion_to_def(DoptExp *variable, DoptExp *assertion, pdgl *control, pdgn *node, DoptExp *nowrap,
                                uint16_t kind, DoptT *d) {
  dopt_hash_table &t = d->assert_table;
  // The bucket count is next_dagn_id and serves as a divisor, so it must not be zero here;
  // dopt_insert_assertion returns early for an empty graph.
  if (!t.buckets && !dopt_create_hash_table(d->next_dagn_id, &t, d)) return 0;
  for (dopt_hash_node *n = dopt_first_assertion(variable, d); n; n = dopt_next_assertion(n, variable)) {
    const auto *a = static_cast<const DoptAssertion *>(n->item);
    if (a->assertion != assertion || a->nowrap != nowrap || a->kind != kind) continue;
    // Control links are compared by node, successor index and carried bit rather than by address,
    // so two records of the same dependence count as one.
    if (control && !(a->control && a->control->self == control->self &&
                     a->control->succ_index == control->succ_index &&
                     (a->control->flags & PDGL_CARRIED) == (control->flags & PDGL_CARRIED)))
      continue;
    if (node && a->node != node) continue;
    return 1;
  }
  auto *a = static_cast<DoptAssertion *>(dopt_alloc_perm(d, sizeof(DoptAssertion)));
  auto *h = static_cast<dopt_hash_node *>(dopt_alloc_perm(d, sizeof(dopt_hash_node)));
  if (!a || !h) return 0;
  *a = DoptAssertion{variable, assertion, control, node, nowrap, kind};
  h->item = a;
  dopt_hash_node **chain = &t.buckets[reinterpret_cast<uintptr_t>(variable) % t.n_buckets];
  // New entries go to the head of the chain, so a lookup meets the latest fact first.
  h->next = *chain;
  *chain = h;
  return 1;
}

// Meant to be called twice: with vars null it just counts, then it fills an array of that size.
// *count must start at 0, and a variable is listed once per occurrence, so x + x yields two
// entries.
void enum_interesting_dest_trav(const DoptExp *t, DoptExp **vars, uint64_t *count) {
  if (dopt_exp_kind(t) == DOPT_EXP_VAR) {
    if (vars) vars[*count] = const_cast<DoptExp *>(t);
    (*count)++;
    return;
  }
  if (dopt_exp_kind(t) != DOPT_EXP_OP) return;
  for (uint16_t i = 0; i < t->count; i++) enum_interesting_dest_trav(t->operands[i], vars, count);
}

namespace {
// Appends the variables of t to the list.
void collect_vars(const DoptExp *t, Terms *vars) {
  uint64_t n = 0;
  enum_interesting_dest_trav(t, nullptr, &n);
  const size_t base = vars->size();
  // The resize has to come before data() is taken, because growing the vector may move its
  // storage.
  vars->resize(base + n);
  n = 0;
  enum_interesting_dest_trav(t, vars->data() + base, &n);
}
}  // namespace

// Finds a fact that an assignment alone proves about its result. On 1, one variable has been
// appended to vars and *fact is set; on 0 the caller must not use *fact.
int is_interesting_assignment_dagn(dagn *node, DoptExp **vars, uint64_t *count, DoptExp **fact, DoptT *d) {
  *fact = nullptr;
  const cattr *c = quad_of(node);
  if (!c || node->n_dst == 0) return 0;
  // Facts are kept just for results that have a use in a node marked for loop-variable analysis;
  // others would only fill the table.
  bool used_in_loop = false;
  for (uint64_t k = 0; k < node->n_dst && !used_in_loop; k++)
    for (const dagl *l = node->dst[k].out; l && !used_in_loop; l = l->next)
      if (l->kind == DAGL_K_VALUE && l->other->dagn && l->other->dagn->pdgn &&
          (l->other->dagn->pdgn->opt & OPT_LOOP_VARIABLES))
        used_in_loop = true;
  if (!used_in_loop) return 0;
  const unsigned op = opcode_of(c);
  DoptExp *x, *nw, *zero;
  // An allocation that completes yields a non-null reference, so the fact is x != 0.
  if (op == OPC_NEW || op == OPC_NEWARRAY) {
    if (!dopt_darg_to_exp(&node->dst[0], &x, &nw, kTable, d) || !dopt_zero_exp(&zero, kTable, d) ||
        !dopt_calc_exp(DOPT_NE, x, zero, fact, kTable, d))
      return 0;
  } else if (op == OPC_IOP2 && c->subop_h0 == OPB_AND && node->n_src >= 2) {
    // The mask: a small immediate, or a source whose value is a non-negative constant (the front
    // end moves constants into registers).
    darg *s0 = &node->src[0], *s1 = &node->src[1];
    DoptExp *m = nullptr;
    int64_t mv = -1;
    // The second source is tried as the mask first. Once m is found the second round is skipped,
    // and the operand that is not the mask must have a defining value link.
    for (darg *k : {s1, s0}) {
      darg *other = k == s1 ? s0 : s1;
      if (!linked_register(other) || m) continue;
      DoptExp *t, *tnw;
      if (darg_form(k) == OPND_F_IMM) {
        // The immediate is taken as its low 16 bits without sign, which gives a mask of 0..65535.
        if (!dopt_integer_exp(int32_t(k->number & 0xffff), &t, kTable, d)) return 0;
      } else if (!linked_register(k) || !dopt_darg_to_exp(k, &t, &tnw, kTable, d)) {
        // Separates the two ways of getting here: a linked register whose term could not be built
        // ends the search, while an unlinked operand merely cannot be the mask.
        if (linked_register(k)) return 0;
        continue;
      }
      if (dopt_exact_constant(t, &mv) && mv >= 0 && mv <= INT32_MAX) m = t;
    }
    if (!m) return 0;
    DoptExp *le, *ge, *both[2];
    if (!dopt_darg_to_exp(&node->dst[0], &x, &nw, kTable, d) || !dopt_zero_exp(&zero, kTable, d) ||
        !dopt_calc_exp(DOPT_LE, x, m, &le, kTable, d) || !dopt_calc_exp(DOPT_GE, x, zero, &ge, kTable, d))
      return 0;
    both[0] = le, both[1] = ge;
    if (!dopt_calc_exp_n(DOPT_AND, both, 2, fact, kTable, d)) return 0;
  } else {
    return 0;
  }
  // Assertions are filed under a variable. If the result's term is a constant or an expression,
  // there is nothing to file the fact under.
  if (dopt_exp_kind(x) != DOPT_EXP_VAR) {
    *fact = nullptr;
    return 0;
  }
  vars[(*count)++] = x;
  return 1;
}

// Turns a compare-and-branch into the fact that holds when it jumps (*taken) and the one that
// holds when it does not (*fall); either may be null. The variables returned are those of the left
// term alone, so the fact x < n is filed under x and not under n.
int is_interesting_conditional_dagn(dagn *node, DoptExp **vars, uint64_t *count, DoptExp **taken, DoptExp **fall,
                                    DoptExp **nowrap, DoptT *d) {
  *taken = *fall = *nowrap = nullptr;
  const cattr *c = quad_of(node);
  if (!c) return 0;
  const unsigned opc = opcode_of(c);
  uint16_t op = get_dopt_cmp_op_from_jmp_op(c->subop_h0);
  if (!op || node->n_src == 0) return 0;
  DoptExp *lhs = nullptr, *rhs = nullptr, *nw0 = nullptr, *nw1 = nullptr;
  if (opc == OPC_ICMP1 || opc == OPC_ACMP1) {
    // The one-operand compares test against zero, so zero becomes the right-hand term.
    if (!linked_register(&node->src[0])) return 0;
    if (!dopt_darg_to_exp(&node->src[0], &lhs, &nw0, kTable, d) || !dopt_zero_exp(&rhs, kTable, d)) return 0;
  } else if (opc == OPC_ICMP2 && node->n_src >= 2) {
    // The left term has to be a register with a known definition. If just the second operand
    // qualifies, the sides are exchanged and the operator with them: 5 < x becomes x > 5.
    int which = linked_register(&node->src[0]) ? 0 : linked_register(&node->src[1]) ? 1 : -1;
    if (which < 0) return 0;
    if (!dopt_darg_to_exp(&node->src[which], &lhs, &nw0, kTable, d) ||
        !dopt_darg_to_exp(&node->src[1 - which], &rhs, &nw1, kTable, d))
      return 0;
    if (which == 1) op = dopt_exchange_cmp_op(op);
  } else {
    return 0;
  }
  // Not jumping proves the reversed comparison: x < n gives x >= n. For an unsigned x < n with n
  // an array length, the taken side yields the signed x < n and the other side yields nothing.
  if (!outcome_fact(op, lhs, rhs, taken, d) || !outcome_fact(dopt_reverse_cmp_op(op), lhs, rhs, fall, d)) return 0;
  if (!*taken && !*fall) return 0;
  if (!conjoin_nowrap(Terms{nw0, nw1}, nowrap, d)) return 0;
  Terms v;
  collect_vars(lhs, &v);
  // The caller's buffer guarantees room for DOPT_MAX_FACT_VARS entries, so a left term with more
  // variables is given up as a whole.
  if (v.size() > DOPT_MAX_FACT_VARS) return 0;
  for (DoptExp *t : v) vars[(*count)++] = t;
  return 1;
}

int dopt_add_assertion_to_succ(DoptExp *assertion, pdgl *record, DoptT *d) {
  DoptExp *c = assertion;
  if (record->assertion) {
    // Joined by AND with what the link already carries, since both facts hold along the same edge.
    DoptExp *both[2] = {record->assertion, assertion};
    if (!dopt_calc_exp_n(DOPT_AND, both, 2, &c, kTable, d)) return 0;
  }
  record->assertion = c;
  // A link pair is recorded at both of its ends under one id. Searching the successor lists of
  // both nodes finds the successor-side record whichever end the caller passed.
  for (pdgn *p : {record->self, record->other})
    for (pdgl *l = p ? p->cfg_succ : nullptr; l; l = l->next)
      if (l->id == record->id) l->assertion = c;
  return 1;
}

// Collects facts in two passes over the reachable nodes: first those that assignments and
// dereferences prove, then those that hold on the outcomes of branches. The temp area is emptied
// on entry and on success, so the caller must keep nothing there.
int dopt_insert_assertion(DoptT *d) {
  if (!d->n_rpo || !d->next_dagn_id || !d->next_pdgn_id) return 1;
  dopt_clear_temp(d);
  dopt_bits *controls = dopt_new_bits_temp(d);
  if (!controls) return 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    const pdgn *p = d->rpo[r];
    if (!(p->opt & OPT_LOOP_VARIABLES)) continue;
    // The set gathers the nodes on which some loop node is control dependent. Branches elsewhere
    // are not examined in the second pass.
    for (const pdgl *l = p->cdg_pred; l; l = l->next)
      if (l->other) dopt_bit_set(controls, l->other->id);
  }
  std::vector<DoptExp *> vars(DOPT_MAX_FACT_VARS);
  auto room = [&](uint64_t n) {
    // Grows the buffer to n entries and DOPT_MAX_FACT_VARS spare ones. It may move the storage, so
    // vars.data() has to be read after this call.
    if (vars.size() < n + DOPT_MAX_FACT_VARS) vars.resize(n + DOPT_MAX_FACT_VARS);
  };
  // Facts of assignments and dereferences.
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    for (uint64_t k = 0; k < p->n_dagn; k++) {
      dagn *node = p->dagn[k];
      if (!node) continue;
      uint64_t n = 0;
      DoptExp *fact = nullptr;
      room(node->n_dst);
      if (is_interesting_assignment_dagn(node, vars.data(), &n, &fact, d) && fact && n > 0) {
        // No control link and no node: such a fact follows from the definition itself and holds
        // wherever the variable does.
        for (uint64_t v = 0; v < n; v++)
          if (!dopt_assoc_assertion_to_def(vars[v], fact, nullptr, nullptr, nullptr, DOPT_ASSERT_PLAIN, d)) return 0;
        continue;
      }
      for (uint64_t i = 0; i < node->n_dst; i++) {
        darg *dst = &node->dst[i];
        if (darg_form(dst) != DARG_F_REG || darg_type(dst) != 2) continue;
        DoptExp *x = nullptr, *nw, *zero, *nonnull = nullptr;
        for (const dagl *l = dst->out; l; l = l->next) {
          const darg *use = l->other;
          const cattr *uc = quad_of(use->dagn);
          // Looks for uses of the value as operand 0 of a dereferencing quadruple. The fact x != 0
          // is tied to the node holding that use, because the definition alone does not prove it.
          if (l->kind != DAGL_K_VALUE || darg_role(use) != 1 || use->index != 0 || !uc) continue;
          if (!(opc_info_quadruple[opcode_of(uc)] & OPI_DEREFERENCE)) continue;
          // The terms are built at the first matching use and reused for the others. If x is not a
          // variable the scan stops, because the remaining uses share the same definition and
          // would fail too.
          if (!x) {
            if (!dopt_darg_to_exp(dst, &x, &nw, kTable, d)) return 0;
            if (dopt_exp_kind(x) != DOPT_EXP_VAR) break;
            if (!dopt_zero_exp(&zero, kTable, d) || !dopt_calc_exp(DOPT_NE, x, zero, &nonnull, kTable, d)) return 0;
          }
          if (!dopt_assoc_assertion_to_def(x, nonnull, nullptr, use->dagn->pdgn, nullptr, DOPT_ASSERT_PLAIN, d))
            return 0;
        }
      }
    }
  }
  // Facts of branches on which a node of an optimisable loop depends.
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    if (!dopt_bit_test(controls, p->id)) continue;
    const uint64_t n_succ = count_cfg_succ(p);
    // With a single successor the branch has no second outcome to tell apart, so reaching a
    // dependent node proves nothing about the comparison.
    if (n_succ == 1) continue;
    for (uint64_t k = 0; k < p->n_dagn; k++) {
      dagn *node = p->dagn[k];
      const cattr *c = quad_of(node);
      if (!c || !is_branch(c)) continue;
      uint64_t n = 0;
      DoptExp *taken, *fall, *nowrap;
      if (!is_interesting_conditional_dagn(node, vars.data(), &n, &taken, &fall, &nowrap, d)) continue;
      for (uint64_t v = 0; v < n; v++)
        for (pdgl *l = p->cdg_succ; l; l = l->next) {
          pdgl *at = nullptr;
          // Finds the record of the same dependence in the dependent node's predecessor list,
          // matched by id. It supplies the successor index and is the link the assertion keeps.
          for (pdgl *m = l->other ? l->other->cdg_pred : nullptr; m; m = m->next)
            if (m->id == l->id) at = m;
          if (!at) continue;
          // Successor 0 is the fall-through and successor 1 the jump. A higher index, as a
          // many-way branch has, gets no fact.
          DoptExp *fact = at->succ_index == 0 ? fall : at->succ_index == 1 ? taken : nullptr;
          if (fact && !dopt_assoc_assertion_to_def(vars[v], fact, at, nullptr, nowrap, DOPT_ASSERT_PLAIN, d))
            return 0;
        }
      // Stops at the first branch that gave facts; branches that gave none were passed over by the
      // continue above.
      break;
    }
  }
  dopt_clear_temp(d);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Loop variables.

int dopt_detect_loop_variable_itvl(itvl *iv, DoptT *d) {
  if (!d->n_rpo || !d->next_dagn_id) return 1;
  // Records from an earlier run are dropped first, so an early or failing return leaves the
  // interval with none rather than with stale ones.
  iv->n_lvinfo = 0;
  iv->lvinfos = nullptr;
  // Indexed by dag-node id: a set mark says the value may vary from one iteration to the next by
  // way of a merge.
  std::vector<char> marked(d->next_dagn_id, 0);
  auto carried_in = [](const darg *a) {
    for (const dagl *l = a->in; l; l = l->next)
      if (l->kind == DAGL_K_VALUE && (l->flags & DAGL_CARRIED)) return true;
    return false;
  };
  auto has_carried_source = [&](const dagn *m) {
    for (uint64_t s = 0; s < m->n_src; s++)
      if (carried_in(&m->src[s])) return true;
    return false;
  };
  // Seed: the entries' merges fed around a back edge.
  for (uint64_t e = 0; e < iv->n_entry; e++) {
    const pdgn *p = iv->entries[e];
    for (uint64_t k = 0; k < p->n_dagn; k++) {
      const dagn *m = p->dagn[k];
      if (m && m->kind == DAGN_K_MERGE && has_carried_source(m)) marked[m->id] = 1;
    }
  }
  // Propagation along the members, one pass.
  for (uint64_t k = 0; k < iv->n_members; k++) {
    const pdgn *p = iv->members[k];
    for (uint64_t j = 0; j < p->n_dagn; j++) {
      const dagn *n = p->dagn[j];
      if (!n || n->n_dst == 0 || marked[n->id]) continue;
      const unsigned t = darg_type(&n->dst[0]);
      for (uint64_t s = 0; s < n->n_src && !marked[n->id]; s++) {
        // A mark passes only between operands and results of the same type, so a conversion ends
        // the chain. Carried links are skipped because they bring the previous iteration's value.
        if (darg_type(&n->src[s]) != t) continue;
        for (const dagl *l = n->src[s].in; l; l = l->next)
          if (l->kind == DAGL_K_VALUE && !(l->flags & DAGL_CARRIED) && l->other->dagn &&
              marked[l->other->dagn->id]) {
            marked[n->id] = 1;
            break;
          }
      }
    }
  }
  // Cycles through each header merge.
  std::vector<lvinfo *> records;
  const pdgn *h = iv->header;
  for (uint64_t k = 0; h && k < h->n_dagn; k++) {
    dagn *m = h->dagn[k];
    if (!m || m->kind != DAGN_K_MERGE) continue;
    // The type of the first carried source fixes the type of the whole cycle. A merge without a
    // carried source does not change around the loop and is passed over.
    int t = -1;
    for (uint64_t s = 0; s < m->n_src && t < 0; s++)
      if (carried_in(&m->src[s])) t = int(darg_type(&m->src[s]));
    if (t < 0) continue;
    std::vector<darg *> collected, pending;
    auto seen = [&](const darg *a) {
      return std::find(collected.begin(), collected.end(), a) != collected.end() ||
             std::find(pending.begin(), pending.end(), a) != pending.end();
    };
    // The walk starts from the values that come back around the loop and goes backwards to the
    // merge. For i = merge(0, i2) with i2 = i + 1, it starts at i2 and stops there, since the
    // operand of i2 is the merge itself.
    for (uint64_t s = 0; s < m->n_src; s++)
      for (const dagl *l = m->src[s].in; l; l = l->next) {
        darg *def = l->other;
        if (l->kind != DAGL_K_VALUE || !(l->flags & DAGL_CARRIED) || !def->dagn || def->dagn == m) continue;
        if (!marked[def->dagn->id] || seen(def)) continue;
        pending.push_back(def);
      }
    while (!pending.empty()) {
      darg *a = pending.back();
      pending.pop_back();
      collected.push_back(a);
      const dagn *owner = a->dagn;
      for (uint64_t s = 0; s < owner->n_src; s++)
        for (const dagl *l = owner->src[s].in; l; l = l->next) {
          darg *def = l->other;
          // Staying on links that are not carried keeps the walk within one iteration. The merge
          // is not entered, and seen() keeps a value reached by two paths from being listed twice.
          if (l->kind != DAGL_K_VALUE || (l->flags & DAGL_CARRIED) || int(darg_type(def)) != t) continue;
          if (!def->dagn || def->dagn == m || !marked[def->dagn->id] || seen(def)) continue;
          pending.push_back(def);
        }
    }
    // Nothing collected means the merge merely feeds itself or takes values that were not marked,
    // so there is no cycle to describe.
    if (collected.empty()) continue;
    for (uint64_t r = 0; r < m->n_dst; r++)
      if (std::find(collected.begin(), collected.end(), &m->dst[r]) == collected.end())
        collected.push_back(&m->dst[r]);
    auto *rec = static_cast<lvinfo *>(dopt_alloc_perm(d, sizeof(lvinfo)));
    auto **members = static_cast<darg **>(dopt_alloc_perm(d, collected.size() * sizeof(darg *)));
    if (!rec || !members) return 0;
    rec->id = d->next_lvinfo_id++;
    rec->merge = m;
    rec->interval = iv;
    for (size_t j = 0; j < collected.size(); j++) {
      // Stored in reverse, so the merge results, which were appended last, come first: the example
      // above gives {i, i2}.
      members[j] = collected[collected.size() - 1 - j];
      members[j]->dagn->flags |= DAGN_LV_CYCLE;
    }
    rec->members = members;
    rec->n_members = collected.size();
    records.push_back(rec);
  }
  if (records.empty()) return 1;
  auto **arr = static_cast<lvinfo **>(dopt_alloc_perm(d, records.size() * sizeof(lvinfo *)));
  if (!arr) return 0;
  std::copy(records.begin(), records.end(), arr);
  iv->lvinfos = arr;
  iv->n_lvinfo = records.size();
  return 1;
}

namespace {

// Analyses the exit test of one exit node for record R: 1 with the test found (fields set in the
// out words), 0 when the node holds no test of R. Answers -1 on exhaustion.
int exit_test_of(const pdgn *exit, const lvinfo *rec, const itvl *iv, DoptT *d, dagn **test, DoptExp **bound,
                 uint16_t *cmp, DoptExp **nowrap) {
  // Takes the first control transfer of the node as its exit test. The range check on the opcode
  // again guards the table lookup.
  dagn *cand = nullptr;
  for (uint64_t k = 0; k < exit->n_dagn && !cand; k++) {
    dagn *n = exit->dagn[k];
    const cattr *c = quad_of(n);
    if (!c) continue;
    const unsigned op = opcode_of(c);
    if (op >= OPC_COUNT || (opc_info_quadruple[op] & OPI_TRANSFER)) cand = n;
  }
  if (!cand || !rec->variable) return 0;
  const cattr *c = quad_of(cand);
  const unsigned opc = opcode_of(c);
  uint16_t op = get_dopt_cmp_op_from_jmp_op(c->subop_h0);
  if (!op || (opc != OPC_ICMP1 && opc != OPC_ICMP2)) return 0;
  DoptExp *e = nullptr, *rhs = nullptr, *nwe = nullptr, *nwr = nullptr;
  // Answers 1 when the operand has an exact term derived from the record, 0 when it has not, and
  // -1 when memory ran out. The calls below pass the -1 up.
  auto derived_term = [&](darg *a, DoptExp **t, DoptExp **nw) -> int {
    if (!linked_register(a)) return 0;
    if (!dopt_darg_to_exp(a, t, nw, kTable, d)) return -1;
    return dopt_exp_exact(*t) && dopt_is_derived_from_lvinfo_exp(*t, rec, d) ? 1 : 0;
  };
  if (opc == OPC_ICMP1) {
    if (cand->n_src < 1) return 0;
    const int r = derived_term(&cand->src[0], &e, &nwe);
    if (r <= 0) return r;
    if (!dopt_zero_exp(&rhs, kTable, d)) return -1;
  } else {
    if (cand->n_src < 2) return 0;
    int r = derived_term(&cand->src[0], &e, &nwe);
    if (r < 0) return r;
    if (r == 1) {
      if (!dopt_darg_to_exp(&cand->src[1], &rhs, &nwr, kTable, d)) return -1;
    } else {
      // The variable as the second operand: the comparison is exchanged.
      r = derived_term(&cand->src[1], &e, &nwe);
      if (r <= 0) return r;
      if (!dopt_darg_to_exp(&cand->src[0], &rhs, &nwr, kTable, d)) return -1;
      // The tested value is on the right, so n > i is handled as i < n.
      op = dopt_exchange_cmp_op(op);
    }
    // The other side must keep its value throughout the loop, or there would be no single bound.
    // The one-operand form needs no such test, as its other side is zero.
    if (!dopt_exp_exact(rhs) || !dopt_is_invariant_exp(rhs, iv, d)) return 0;
  }
  // e op rhs exactly when variable op (rhs - e + variable): e - variable is invariant.
  DoptExp *diff, *b;
  // Moves the test onto the merge variable. If the loop tests i + 1 < 10, then e = i + 1 and the
  // bound is 10 - (i + 1) + i = 9, giving i < 9.
  if (!dopt_calc_exp(OPB_SUB, rhs, e, &diff, kTable, d) || !dopt_calc_exp(OPB_ADD, diff, rec->variable, &b, kTable, d))
    return -1;
  for (const pdgl *l = exit->cfg_succ; l; l = l->next)
    if (l->other && !dopt_does_belong_to_itvl(l->other, iv)) {
      // The comparison reported is the one under which the loop goes on. If the jump leaves the
      // loop on i >= 10, it is reversed to i < 10; if the fall-through leaves, it is kept.
      if (l->succ_index == 1) op = dopt_reverse_cmp_op(op);
      break;
    }
  if (!conjoin_nowrap(Terms{nwe, nwr}, nowrap, d)) return -1;
  *test = cand;
  *bound = b;
  *cmp = op;
  return 1;
}

}  // namespace

// Works out start, step and exit test of the detected records, then files the facts they prove. A
// record that fails a condition on the way is left without the later flags, which is not an error;
// 0 means that a term or an allocation failed.
int dopt_analyze_loop_variable_itvl(itvl *iv, DoptT *d) {
  if (!d->next_pdgn_id) return 1;
  lvinfo *reference = nullptr;
  const pdgn *h = iv->header;
  for (uint64_t k = 0; k < iv->n_lvinfo; k++) {
    lvinfo *rec = iv->lvinfos[k];
    dagn *m = rec->merge;
    const uint64_t nd = m->n_dst;
    if (nd == 0) continue;
    std::vector<DoptExp *> results(nd);
    for (uint64_t r = 0; r < nd; r++) {
      DoptExp *nw;
      if (!dopt_darg_to_exp(&m->dst[r], &results[r], &nw, kTable, d)) return 0;
    }
    // Left null for a merge with several results, and exit_test_of then finds no test for such a
    // record.
    if (nd == 1) rec->variable = results[0];
    // The entry value.
    int entries = 0;
    darg *entry = nullptr;
    for (uint64_t s = 0; s < m->n_src; s++) {
      const dagl *first = nullptr;
      for (const dagl *l = m->src[s].in; l && !first; l = l->next)
        if (l->kind == DAGL_K_VALUE) first = l;
      // A source counts as an entry when its first value link is not carried. With more than one
      // entry, or none, there is no single start value.
      if (first && !(first->flags & DAGL_CARRIED)) entries++, entry = &m->src[s];
    }
    if (entries != 1) continue;
    DoptExp *init, *init_nw;
    if (!dopt_darg_to_exp(entry, &init, &init_nw, kTable, d)) return 0;
    if (!dopt_exp_exact(init)) continue;
    rec->initial = init;
    if (!conjoin_nowrap(Terms{init_nw}, &rec->initial_nowrap, d)) return 0;
    // The step: one invariant difference over every back edge and result.
    DoptExp *step = nullptr;
    Terms update_nw;
    bool ok = h != nullptr;
    for (uint64_t r = 0; r < nd && ok; r++)
      for (const pdgl *l = h->cfg_pred; l && ok; l = l->next) {
        if (!(l->flags & PDGL_BACK)) continue;
        // The sources are grouped by incoming edge, nd of them per edge. With nd = 2, result 0 on
        // predecessor 1 is source 2.
        const uint64_t s = l->pred_index * nd + r;
        if (s >= m->n_src) {
          ok = false;
          break;
        }
        DoptExp *t, *nw, *diff;
        if (!dopt_darg_to_exp(&m->src[s], &t, &nw, kTable, d) || !dopt_calc_exp(OPB_SUB, t, results[r], &diff, kTable, d))
          return 0;
        // Every back edge and every result must add the same loop-invariant amount. For i2 = i + 1
        // the difference is 1; with i + 1 on one back edge and i + 2 on another there is no step.
        if (!dopt_exp_exact(diff) || !dopt_is_invariant_exp(diff, iv, d) || (step && diff != step)) ok = false;
        step = diff;
        update_nw.push_back(nw);
      }
    if (!ok || !step) continue;
    rec->step = step;
    if (!conjoin_nowrap(update_nw, &rec->update_nowrap, d)) return 0;
    // The two flags are set together. An initial value stored by a record that then failed on its
    // step stays without LV_INITIAL, and the second loop skips it.
    rec->flags |= LV_INITIAL | LV_STEP;
    // Exit tests.
    int tests = 0;
    dagn *test = nullptr;
    DoptExp *bound = nullptr, *test_nw = nullptr;
    uint16_t cmp = 0;
    for (uint64_t x = 0; x < iv->n_exit; x++) {
      dagn *t;
      DoptExp *b, *nw;
      uint16_t c;
      const int r = exit_test_of(iv->exits[x], rec, iv, d, &t, &b, &c, &nw);
      if (r < 0) return 0;
      if (r == 1) tests++, test = t, bound = b, cmp = c, test_nw = nw;
    }
    // Two exits testing the same variable would leave the bound ambiguous, so neither is kept.
    // LV_COUNTS also asks that this be the loop's one exit, because otherwise the loop can end
    // before the bound is met.
    if (tests == 1) {
      rec->flags |= LV_TEST;
      if (iv->n_exit == 1) rec->flags |= LV_COUNTS;
      rec->exit_test = test;
      rec->bound = bound;
      rec->comparison = cmp;
      rec->test_nowrap = test_nw;
      // The last record with a test becomes the counter for the relations below, which is why
      // these need a second loop.
      reference = rec;
    }
  }
  // The facts the records prove: each variable's range, and the others' relation to the counter.
  for (uint64_t k = 0; k < iv->n_lvinfo; k++) {
    lvinfo *rec = iv->lvinfos[k];
    if (!rec->initial || !(rec->flags & LV_INITIAL) || rec->merge->n_dst == 0) continue;
    DoptExp *first, *nw;
    if (!dopt_darg_to_exp(&rec->merge->dst[0], &first, &nw, kTable, d)) return 0;
    DoptExp *cond;
    if (!conjoin_nowrap(Terms{rec->update_nowrap, rec->initial_nowrap}, &cond, d)) return 0;
    int64_t s;
    if (dopt_exact_constant(rec->step, &s)) {
      DoptExp *fact;
      // With a constant step the variable moves one way from its start: from 0 by 1 it satisfies i
      // >= 0, and with a negative step it stays at or below the start. This holds only without
      // overflow, so cond goes with the fact.
      if (!dopt_calc_exp(s >= 0 ? DOPT_GE : DOPT_LE, first, rec->initial, &fact, kTable, d)) return 0;
      int64_t v;
      if (dopt_exp_exact(fact) && !dopt_exact_constant(fact, &v) &&
          !dopt_assoc_assertion_to_def(first, fact, nullptr, nullptr, cond, DOPT_ASSERT_LOOP, d))
        return 0;
    }
    const lvinfo *cref = reference;
    int64_t cs;
    // Applies to records with a known step and no exit test of their own, when a different record
    // serves as the counter. A counter with constant step 0 is excluded because its step is a
    // divisor below.
    if ((rec->flags & ~LV_INITIAL) == LV_STEP && cref && cref != rec && cref->variable && rec->variable &&
        !(dopt_exact_constant(cref->step, &cs) && cs == 0)) {
      DoptExp *t1, *t2, *t3, *t4, *fact, *both;
      // Builds variable = initial + (counter - counter start) / counter step * step. For a counter
      // from 0 by 1 and a variable from 100 by 4, counter 3 gives 100 + 3 / 1 * 4 = 112.
      if (!dopt_calc_exp(OPB_SUB, cref->variable, cref->initial, &t1, kTable, d) ||
          !dopt_calc_exp(OPB_DIV, t1, cref->step, &t2, kTable, d) ||
          !dopt_calc_exp(OPB_MUL, t2, rec->step, &t3, kTable, d) ||
          !dopt_calc_exp(OPB_ADD, rec->initial, t3, &t4, kTable, d) ||
          !dopt_calc_exp(DOPT_EQ, rec->variable, t4, &fact, kTable, d))
        return 0;
      // The relation uses the updates and start values of both records, so it needs the no-wrap
      // conditions of both.
      if (!conjoin_nowrap(Terms{cond, cref->update_nowrap, cref->initial_nowrap}, &both, d)) return 0;
      int64_t v;
      if (dopt_exp_exact(fact) && !dopt_exact_constant(fact, &v) &&
          !dopt_assoc_assertion_to_def(rec->variable, fact, nullptr, nullptr, both, DOPT_ASSERT_LOOP, d))
        return 0;
    }
  }
  return 1;
}

int dopt_analyze_loop_variable(DoptT *d) {
  for (uint64_t k = 0; k < d->n_itvl; k++) {
    itvl *iv = d->itvls[k];
    if (!(iv->opt & OPT_LOOP_VARIABLES)) continue;
    // Detection has to come first, as it creates the records that the analysis fills in.
    if (!dopt_detect_loop_variable_itvl(iv, d) || !dopt_analyze_loop_variable_itvl(iv, d)) return 0;
  }
  return 1;
}

// Gives the number of times the exit test is evaluated, provided the start does not already lie
// past the bound. An unknown count is still a success, with *count left null.
int dopt_count_number_of_iteration(itvl *iv, DoptExp **count, DoptT *d) {
  *count = nullptr;
  DoptExp *one, *minus_one;
  // Minus one is built as the negation of one in the same table, so the steps can be compared with
  // both terms by address.
  if (!dopt_integer_exp(1, &one, kTable, d) || !dopt_calc_exp(OPU_NEG, one, nullptr, &minus_one, kTable, d))
    return 0;
  for (uint64_t k = 0; k < iv->n_lvinfo; k++) {
    const lvinfo *rec = iv->lvinfos[k];
    if (!(rec->flags & LV_COUNTS) || rec->comparison == DOPT_EQ) continue;
    const unsigned kind = dopt_exp_kind(rec->initial);
    // A start value that is a variable or an expression is accepted only if some assertion is
    // known about it. A constant start passes without one.
    if ((kind == DOPT_EXP_VAR || kind == DOPT_EXP_OP) && !dopt_first_assertion(rec->initial, d)) continue;
    DoptExp *diff = nullptr, *c = nullptr, *add = nullptr;
    if (rec->step == one) {
      // The last, failing evaluation is counted too: from 0 by 1 while i < 10 gives 10 - 0 + 1 =
      // 11.
      if (rec->comparison == DOPT_NE || rec->comparison == DOPT_LT) add = one;
      else if (rec->comparison == DOPT_LE) add = nullptr, c = one;
      else continue;
      if (!dopt_calc_exp(OPB_SUB, rec->bound, rec->initial, &diff, kTable, d)) return 0;
    } else if (rec->step == minus_one) {
      // Counting down mirrors this with the difference taken the other way: from 10 by -1 while i
      // > 0 gives 10 - 0 + 1 = 11.
      if (rec->comparison == DOPT_NE || rec->comparison == DOPT_GT) add = one;
      else if (rec->comparison == DOPT_GE) c = one;
      else continue;
      if (!dopt_calc_exp(OPB_SUB, rec->initial, rec->bound, &diff, kTable, d)) return 0;
    } else {
      continue;
    }
    DoptExp *n;
    if (add) {
      if (!dopt_calc_exp(OPB_ADD, diff, one, &n, kTable, d)) return 0;
    } else {
      DoptExp *two;
      // An inclusive bound admits one more value, so two is added: from 0 while i <= 9 gives 9 - 0
      // + 2 = 11, the same as i < 10.
      if (!dopt_integer_exp(2, &two, kTable, d) || !dopt_calc_exp(OPB_ADD, diff, two, &n, kTable, d)) return 0;
    }
    (void)c;
    // The loop does not stop here, so with several qualifying records the last exact count is the
    // one returned.
    if (dopt_exp_exact(n)) *count = n;
  }
  return 1;
}
