// Orders and measures of the dag nodes inside a pdg node.
#include "dopt/dopt_schedule.h"

#include <cassert>
#include <cstring>

#include "bbattr.h"
#include "dopt/dopt_dag.h"
#include "dopt/dopt_rename.h"
#include "minfo.h"
#include "opc_tables.h"

// Classifies control transfers, puts the dag nodes of one pdg node into dependence order, checks
// that order, and measures each pdg node. The reorder first looks for a link running backwards and
// rebuilds the table only if it finds one, by a depth-first walk whose output is read in reverse.
// The path phase visits the pdg nodes of rpo one by one: heights and earliest starts first, then
// reach sets, then the width count, which needs those sets. Its single backward and forward passes
// depend on the table already being in order, and nothing in the phase restores it. Working
// storage comes from the temp area of DoptT, which the path phase clears on entry and on success.
bool dopt_is_control_transfer(const cattr *c) {
  const unsigned op = cattr_opcode(c);
  if (op == 213 || op == 214) return true;
  // The bound is tested before the table is indexed, so 213 and 214, which lie above it, have to
  // be accepted earlier.
  if (op > OPC_PROLOG || !(opc_info_quadruple[op] & OPI_TRANSFER)) return false;
  if (op == OPC_OTHERS) {
    const unsigned k = cattr_kind(c);
    return k == OTHERS_RETURN || k == OTHERS_RET;
  }
  return true;
}

namespace {

// An empty quad slot counts as no transfer, so the reorder puts such a node among the ordinary
// ones.
bool transfer_node(const dagn *x) {
  return x->kind == DAGN_K_QUAD && x->quad && *x->quad && dopt_is_control_transfer(*x->quad);
}

// Calls f(other node) for every considered link leaving the node: from its register-like sources
// (all sources when any_source), its destinations and its side-effect darg.
template <typename F>
void each_successor(const dagn *x, const pdgn *p, bool any_source, F f) {
  auto scan = [&](const darg *a) {
    for (const dagl *l = a->out; l; l = l->next) {
      // Loop-carried links are left out because they lead back to an earlier point and would turn
      // the order within the node into a cycle.
      if (l->flags & DAGL_CARRIED) continue;
      const dagn *o = l->other->dagn;
      if (o && o->pdgn == p) f(const_cast<dagn *>(o));
    }
  };
  // The reorder's violation test passes false here and its walk passes true, so a link from a
  // source that is not register-like does not trigger a reorder, but is followed once one runs. A
  // node is reported once per link, so the callback may see it repeatedly.
  for (uint64_t k = 0; k < x->n_src; k++)
    if (any_source || dopt_register_like(darg_form(&x->src[k]))) scan(&x->src[k]);
  for (uint64_t k = 0; k < x->n_dst; k++) scan(&x->dst[k]);
  if (x->se) scan(x->se);
}

inline bool bit(const uint32_t *v, uint64_t i) { return (v[i / 32] >> (i % 32)) & 1; }
inline void set_bit(uint32_t *v, uint64_t i) { v[i / 32] |= uint32_t(1) << (i % 32); }

}  // namespace

void traverse_postorder_dagn(dagn *node, uint64_t *n, uint64_t base, dagn **out, uint32_t *visited, pdgn *p,
                             DoptT *d) {
  // Frames of (node, successors not yet walked) on an explicit stack: each frame's successor list
  // is gathered once when the node is entered.
  struct Frame {
    dagn *node;
    dagn **succ;
    uint64_t n_succ, next;
  };
  // A node is marked visited when it is entered, so it gets at most one frame and the depth cannot
  // exceed the number of nodes in the table.
  const uint64_t cap = p->n_dagn + 1;
  auto *stack = static_cast<Frame *>(dopt_alloc_temp(d, cap * sizeof(Frame)));
  if (!stack) return;
  uint64_t top = 0;
  auto enter = [&](dagn *x) {
    set_bit(visited, x->id);
    uint64_t k = 0;
    // The first pass only counts, so that the second can fill an array of exact size; both must
    // use the same filter.
    each_successor(x, p, true, [&](dagn *) { k++; });
    Frame &f = stack[top++];
    f.node = x;
    f.succ = static_cast<dagn **>(dopt_alloc_temp(d, (k ? k : 1) * sizeof(dagn *)));
    f.n_succ = 0;
    f.next = 0;
    if (f.succ) each_successor(x, p, true, [&](dagn *o) { f.succ[f.n_succ++] = o; });
  };
  enter(node);
  while (top) {
    Frame &f = stack[top - 1];
    if (f.next < f.n_succ) {
      dagn *o = f.succ[f.next++];
      if (!bit(visited, o->id) && top < cap) enter(o);
      continue;
    }
    // A node is written only after its whole successor list has been walked, which is why the
    // caller must read the output backwards.
    out[base + (*n)++] = f.node;
    top--;
  }
}

int dopt_reorder_rpo_pdgn(pdgn *p, uint64_t *position, uint32_t *visited, DoptT *d) {
  const uint64_t n = p->n_dagn;
  if (!n) return 1;
  const uint64_t ids = d->next_dagn_id;
  if (!position && !(position = static_cast<uint64_t *>(dopt_alloc_temp(d, ids * sizeof(uint64_t))))) return 0;
  if (!visited && !(visited = static_cast<uint32_t *>(dopt_alloc_temp_zero(d, ((ids + 31) / 32) * 4)))) return 0;
  // A fresh position array is not zeroed. That is enough, because only nodes of this pdg node are
  // looked up and their entries are set here.
  for (uint64_t i = 0; i < n; i++) position[p->dagn[i]->id] = i;
  bool violated = false;
  for (uint64_t i = 0; i < n && !violated; i++)
    each_successor(p->dagn[i], p, false, [&](dagn *o) {
      if (position[o->id] < i) violated = true;
    });
  if (!violated) return 1;
  // Six rows of n entries, one per group, with row g starting at g * n; any single group can
  // therefore hold the whole table.
  auto **groups = static_cast<dagn **>(dopt_alloc_temp(d, 6 * n * sizeof(dagn *)));
  auto **walk = static_cast<dagn **>(dopt_alloc_temp(d, n * sizeof(dagn *)));
  if (!groups || !walk) return 0;
  uint64_t count[6] = {0, 0, 0, 0, 0, 0};
  auto group_of = [](const dagn *x) {
    if (x->kind == DAGN_K_SE_HEAD) return 0;
    if (x->kind == DAGN_K_MERGE) return 1;
    if (transfer_node(x)) return 3;
    if (x->kind == DAGN_K_AMERGE) return 4;
    if (x->kind == DAGN_K_SE_END) return 5;
    return 2;
  };
  for (uint64_t i = 0; i < n; i++) {
    dagn *x = p->dagn[i];
    const int g = group_of(x);
    groups[g * n + count[g]++] = x;
    // Marking the nodes of the fixed groups beforehand keeps the walk from entering them, so it
    // emits ordinary nodes only and each group keeps its former relative order.
    if (g != 2) set_bit(visited, x->id);
  }
  uint64_t emitted = 0;
  for (uint64_t i = 0; i < count[2]; i++) {
    dagn *x = groups[2 * n + i];
    if (!bit(visited, x->id)) traverse_postorder_dagn(x, &emitted, 0, walk, visited, p, d);
  }
  uint64_t k = 0;
  for (int g = 0; g < 2; g++)
    for (uint64_t i = 0; i < count[g]; i++) p->dagn[k++] = groups[g * n + i];
  // Reversing the postorder puts each node before its successors. With the table B, A and a link
  // from A to B, the walk emits B, then A, and the reversed result is A, B.
  for (uint64_t i = emitted; i-- > 0;) p->dagn[k++] = walk[i];
  for (int g = 3; g < 6; g++)
    for (uint64_t i = 0; i < count[g]; i++) p->dagn[k++] = groups[g * n + i];
  // Clear the visited bits again for a caller that reuses the set.
  for (uint64_t i = 0; i < n; i++) visited[p->dagn[i]->id / 32] &= ~(uint32_t(1) << (p->dagn[i]->id % 32));
  assert(check_reverse_post_order_pdgn(p, d) == 0 && "the reordered table runs against a link");
  return 1;
}

int check_reverse_post_order_darg(const darg *a, uint64_t position, const dagn *node, const char *, DoptT *d) {
  const pdgn *p = node->pdgn;
  // A linear search, so checking a whole table takes time quadratic in its size or worse; -1 means
  // the node names this pdg node but is absent from its table, which counts as a violation.
  auto pos = [&](const dagn *m) -> int64_t {
    for (uint64_t j = 0; j < p->n_dagn; j++)
      if (p->dagn[j] == m) return int64_t(j);
    return -1;
  };
  (void)d;
  // Head and end side-effect nodes have fixed places at the two ends of the table, so links into a
  // head or out of an end may run backwards; the tests on the other node's kind below make the
  // same exception from the opposite side.
  if (node->kind != DAGN_K_SE_HEAD)
    for (const dagl *l = a->in; l; l = l->next) {
      if (l->flags & DAGL_CARRIED || !l->other->dagn || l->other->dagn->pdgn != p) continue;
      const int64_t j = pos(l->other->dagn);
      if (j < 0 || (j > int64_t(position) && l->other->dagn->kind != DAGN_K_SE_END)) return 1;
    }
  if (node->kind != DAGN_K_SE_END)
    for (const dagl *l = a->out; l; l = l->next) {
      if (l->flags & DAGL_CARRIED || !l->other->dagn || l->other->dagn->pdgn != p) continue;
      const int64_t j = pos(l->other->dagn);
      if (j < 0 || (j < int64_t(position) && l->other->dagn->kind != DAGN_K_SE_HEAD)) return 1;
    }
  return 0;
}

int check_reverse_post_order_pdgn(pdgn *p, DoptT *d) {
  int wrong = 0;
  for (uint64_t i = 0; i < p->n_dagn; i++) {
    const dagn *x = p->dagn[i];
    for (uint64_t k = 0; k < x->n_dst; k++) wrong += check_reverse_post_order_darg(&x->dst[k], i, x, "DST", d);
    for (uint64_t k = 0; k < x->n_src; k++) wrong += check_reverse_post_order_darg(&x->src[k], i, x, "SRC", d);
    if (x->se) wrong += check_reverse_post_order_darg(x->se, i, x, "SE", d);
  }
  return wrong;
}

// ---------------------------------------------------------------------------------------------
// Measures.

uint64_t dopt_get_opc_latency(const dagn *node) {
  if (node->kind != DAGN_K_QUAD || !node->quad || !*node->quad) return 0;
  const cattr *c = *node->quad;
  const unsigned op = cattr_opcode(c);
  const uint32_t p = op < OPC_COUNT ? opc_info_quadruple[op] : 0;
  const bool load = (p & (OPI_FIELD_LOAD | OPI_STATIC_LOAD | OPI_ARRAY_LOAD)) || op == OPC_ARRAYLENGTH ||
                    op == OPC_SMEMLOAD || (op >= OPC_AMEMLOAD && op <= OPC_DMEMLOAD);
  return load ? 3 : 1;
}

// Example: a load feeds an add, which feeds a store with no outgoing links. Backwards, the heights
// are 0 for the store, 0 + 1 = 1 for the add and 1 + 3 = 4 for the load, so the critical path is
// 4, the total latency 5 and the parallelism 1.25. Forwards, the earliest starts are 0, 3 and 4,
// and each slack is 0.
void dopt_calc_height_pdgn(pdgn *p, DoptT *) {
  p->critical_path = p->total_latency = 0;
  p->parallelism = 0;
  for (uint64_t i = 0; i < p->n_dagn; i++) {
    dagn *x = p->dagn[i];
    x->slack = x->height = x->earliest = 0;
    x->level = 0;
  }
  // Running from the end means the successors' heights are final before they are read.
  for (uint64_t i = p->n_dagn; i-- > 0;) {
    dagn *x = p->dagn[i];
    const uint64_t lat = dopt_get_opc_latency(x);
    uint64_t h = 0;
    auto over = [&](const darg *a, bool value_adds) {
      for (const dagl *l = a->out; l; l = l->next) {
        if (l->flags & DAGL_CARRIED || !l->other->dagn || l->other->dagn->pdgn != p) continue;
        uint64_t v = l->other->dagn->height;
        // Only a value link from a destination makes the successor wait for this node's latency;
        // other links pass the height on unchanged.
        if (value_adds && l->kind == DAGL_K_VALUE) v += lat;
        if (v > h) h = v;
      }
    };
    for (uint64_t k = 0; k < x->n_src; k++) over(&x->src[k], false);
    for (uint64_t k = 0; k < x->n_dst; k++) over(&x->dst[k], true);
    if (x->se) over(x->se, false);
    x->height = uint16_t(h);
    if (h > p->critical_path) p->critical_path = h;
    p->total_latency += lat;
  }
  // With a critical path of 0 the parallelism stays 0, which avoids dividing by zero.
  if (p->critical_path) p->parallelism = float(p->total_latency) / float(p->critical_path);
  for (uint64_t i = 0; i < p->n_dagn; i++) {
    dagn *x = p->dagn[i];
    uint64_t e = 0, lv = 0;
    bool any = false;
    auto over = [&](const darg *a, bool add_latency) {
      for (const dagl *l = a->in; l; l = l->next) {
        const dagn *m = l->other->dagn;
        if (l->flags & DAGL_CARRIED || !m || m->pdgn != p) continue;
        const uint64_t v = m->earliest + (add_latency ? dopt_get_opc_latency(m) : 0);
        if (v > e) e = v;
        if (m->level + 1 > lv) lv = m->level + 1;
        any = true;
      }
    };
    for (uint64_t k = 0; k < x->n_src; k++) over(&x->src[k], true);
    for (uint64_t k = 0; k < x->n_dst; k++) over(&x->dst[k], false);
    if (x->se) over(x->se, false);
    x->earliest = uint16_t(e);
    x->level = any ? lv : 0;
    // The slack is how far the node can start after its earliest time without lengthening the
    // critical path: with a path of 4, an unlinked node has slack 4.
    x->slack = uint16_t(p->critical_path - e - x->height);
  }
}

namespace {

bool local_copy_node(const dagn *x) {
  if (x->kind != DAGN_K_QUAD || !x->quad || !*x->quad) return false;
  const unsigned op = cattr_opcode(*x->quad);
  return op < OPC_COUNT && (opc_info_quadruple[op] & OPI_LOCAL_COPY);
}

}  // namespace

// Simulates allocation over the table and then counts the records on the free list. `locals` maps
// a local number to its current record and must be cleared for each pdg node, so that a value
// defined elsewhere finds no record.
int dopt_calc_width_pdgn(pdgn *p, dopt_local **locals, uint32_t *scratch, DoptT *d) {
  d->free_head = d->free_tail = nullptr;
  p->int_width = p->fp_width = 0;
  const uint64_t nl = d->minfo->nlocals;
  for (uint64_t i = 0; i < p->n_dagn; i++) {
    dagn *x = p->dagn[i];
    if (x->kind != DAGN_K_QUAD || local_copy_node(x)) continue;
    // Sources come before destinations, so a local released by its last use here is already on the
    // free list when this node's result asks for one.
    for (uint64_t k = 0; k < x->n_src; k++) {
      const darg *s = &x->src[k];
      if (darg_form(s) != DARG_F_REG || !s->in) continue;
      const darg *def = s->in->other;
      if (def->number < nl && locals[def->number]) dopt_use_local_variable(s, locals[def->number], d);
      else if ((def->role & DARG_HIGH) && def->number && def->number - 1 < nl && locals[def->number - 1])
        dopt_use_local_variable(s, locals[def->number - 1], d);
    }
    for (uint64_t k = 0; k < x->n_dst; k++) {
      darg *a = &x->dst[k];
      if (darg_form(a) != DARG_F_REG || (a->role & DARG_HIGH)) continue;
      // A value that leaves the block's simple scope gets no record and so does not add to the
      // width.
      if (is_used_by_merge_darg(a, d) || is_used_by_ehuse_darg(a, d) || is_used_across_interval_darg(a, d) ||
          is_used_via_backward_darg(a, d))
        continue;
      dopt_local *rec;
      if (!dopt_define_local_variable(a, &rec, scratch, d)) return 0;
      if (a->number < nl) locals[a->number] = rec;
    }
  }
  // Two int records and one wide long give an int width of 4; a double adds 1 to the
  // floating-point width.
  for (dopt_local *r = d->free_head; r; r = r->next) {
    if (r->type == OPND_T_DOUBLE || r->type == OPND_T_FLOAT) p->fp_width++;
    else if (r->type == OPND_T_LONG && opc_table_type[OPND_T_LONG >> 4].wide) p->int_width += 2;
    else p->int_width++;
  }
  return 1;
}

int dopt_calc_path_dag(DoptT *d) {
  dopt_clear_temp(d);
  const uint64_t nl = d->minfo->nlocals;
  dopt_local **locals = nullptr;
  // With no locals the array stays null, which is harmless because every index into it is first
  // compared with the count.
  if (nl && !(locals = static_cast<dopt_local **>(dopt_alloc_temp(d, nl * sizeof(dopt_local *))))) return 0;
  if (!dopt_alloc_reachable(d)) return 0;
  auto *scratch = static_cast<uint32_t *>(dopt_alloc_temp_zero(d, dopt_reach_words(d) * 4 + 4));
  if (!scratch) return 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    dopt_calc_height_pdgn(p, d);
    dopt_set_dagn_reachability_pdgn(p, d);
    if (locals) memset(locals, 0, nl * sizeof(dopt_local *));
    if (!dopt_calc_width_pdgn(p, locals, scratch, d)) return 0;
  }
  // The reach tables live in the temp area, so their pointers are dropped before it is cleared.
  d->reach = nullptr;
  d->reach_pos = nullptr;
  d->free_head = d->free_tail = nullptr;
  dopt_clear_temp(d);
  return 1;
}
