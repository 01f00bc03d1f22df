// SSA entry and exit, reach sets, the local-variable allocator and the scope predicates.
#include "dopt/dopt_rename.h"

#include <cassert>
#include <cstring>

#include "bbattr.h"
#include "dopt/dopt_dag.h"
#include "dopt/dopt_schedule.h"
#include "minfo.h"
#include "opc_tables.h"

namespace {

// True for the node kinds whose sources feed their destinations as one value. Component building
// crosses these nodes from a source to its destination and back, and both SSA phases start their
// traversals at them.
bool joins_values(const dagn *x) {
  return x->kind == DAGN_K_MERGE || x->kind == DAGN_K_EHUSE || x->kind == DAGN_K_PHI;
}

// Tells whether the node's opcode carries the local-copy flag. The opcode is checked against
// OPC_COUNT before it indexes the table, and a node without a quadruple answers false. Such nodes
// keep their register on SSA entry and hand it to their whole component on SSA exit.
bool local_copy(const dagn *x) {
  if (x->kind != DAGN_K_QUAD || !x->quad || !*x->quad) return false;
  const unsigned op = cattr_opcode(*x->quad);
  return op < OPC_COUNT && (opc_info_quadruple[op] & OPI_LOCAL_COPY);
}

// An operand whose type bits are zero counts as an integer, so callers get a usable type to
// allocate with.
uint8_t type_byte(const darg *a) {
  const uint8_t t = a->kind & DARG_TYPE_MASK;
  return t ? t : uint8_t(OPND_T_INT);
}

bool fp_type(uint8_t t) { return t == OPND_T_DOUBLE || t == OPND_T_FLOAT; }

// The visited byte of a definition.
uint8_t &visit(uint8_t *visited, const darg *a) { return visited[2 * a->dagn->id + (a->index & 1)]; }

// Gives the definition and every use a value link reaches the number.
void renumber(darg *def, uint32_t number) {
  // Links whose other end is not tracked, and links of other kinds such as anti and output, leave
  // the far operand's number alone. Definition and uses change together, so a use keeps naming the
  // register its definition writes.
  def->number = number;
  for (dagl *l = def->out; l; l = l->next)
    if (l->kind == DAGL_K_VALUE && dopt_tracked_darg(l->other)) l->other->number = number;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Components.

void dopt_find_merged_value_trav(darg *def, uint8_t *visited, darg **out, uint64_t *n, DoptT *d) {
  // An explicit stack of definitions still to visit (each is pushed at most once per visit of
  // its neighbours; the output array doubles as nothing else, so the stack comes from temp).
  const uint64_t cap = 2 * d->next_dagn_id + 1;
  // Two slots per dag node match the two visited bytes per node, which are indexed by the low bit
  // of the destination index. The extra slot keeps the size above zero.
  auto **stack = static_cast<darg **>(dopt_alloc_temp(d, cap * sizeof(darg *)));
  if (!stack) return;
  uint64_t top = 0;
  stack[top++] = def;
  while (top) {
    darg *a = stack[--top];
    // A definition can be pushed by several neighbours before it is first popped, so the test is
    // repeated here. It also makes a start that an earlier component already absorbed yield a
    // count of zero, which the callers take as nothing new.
    if (visit(visited, a)) continue;
    visit(visited, a) = 1;
    out[(*n)++] = a;
    auto push = [&](darg *x) {
      if (x && !visit(visited, x) && top < cap) stack[top++] = x;
    };
    // Forward step: follow the value into merging nodes. Their sources are laid out in groups of
    // n_dst, so source index modulo n_dst gives the destination; with two destinations, source 5
    // feeds destination 1.
    for (dagl *l = a->out; l; l = l->next) {
      if (l->kind != DAGL_K_VALUE) continue;
      dagn *m = l->other->dagn;
      if (joins_values(m) && m->n_dst) push(&m->dst[l->other->index % m->n_dst]);
    }
    // Backward step, the inverse of the one above: the sources of destination k are k, k + n_dst,
    // k + 2 * n_dst and so on. With two destinations, destination 1 collects the definitions
    // behind sources 1, 3 and 5.
    dagn *o = a->dagn;
    if (joins_values(o) && o->n_dst)
      for (uint64_t k = a->index; k < o->n_src; k += o->n_dst)
        for (dagl *l = o->src[k].in; l; l = l->next)
          if (l->kind == DAGL_K_VALUE && darg_role(l->other) == 2) push(l->other);
  }
}

// Matters where a long occupies two local words: SSA entry gives up on an int definition that a
// long operand reads, because a fresh one-word number could not serve that use.
int is_used_as_long_operand_darg(const darg *def) {
  for (const dagl *l = def->out; l; l = l->next)
    if (l->kind == DAGL_K_VALUE && dopt_tracked_darg(l->other) && (l->other->kind & DARG_TYPE_MASK) == OPND_T_LONG)
      return 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// SSA entry.

int dopt_enssa_dag(DoptT *d) {
  // Gives definitions fresh local numbers so that separate values stop sharing a register.
  // Components are found first, because registers fixed by local copies and external definitions
  // must be checked for conflicts before numbers change. Giving up sets DOPT_GIVEUP_SSA and still
  // answers 1; 0 is kept for a failing allocation or link operation. DOPT_IN_SSA is set only when
  // the whole renumbering went through.
  minfo *mi = d->minfo;
  if (!d->n_rpo || !d->next_dagn_id || !mi->nlocals) return 1;
  dopt_clear_temp(d);
  const uint64_t N = mi->nlocals, ids = d->next_dagn_id;
  // Two bytes per node id, shared by all traversals of this phase, so a definition lands in at
  // most one component.
  auto *visited = static_cast<uint8_t *>(dopt_alloc_temp_zero(d, 2 * ids));
  auto **members = static_cast<darg **>(dopt_alloc_temp(d, 2 * ids * sizeof(darg *)));
  auto *component = static_cast<int64_t *>(dopt_alloc_temp(d, ids * sizeof(int64_t)));
  auto **lc_def = static_cast<dagn **>(dopt_alloc_temp_zero(d, N * sizeof(dagn *)));
  auto **ext_def = static_cast<dagn **>(dopt_alloc_temp_zero(d, N * sizeof(dagn *)));
  if (!visited || !members || !component || !lc_def || !ext_def) return 0;
  // Minus one marks a node that belongs to no component, since component numbers start at zero.
  for (uint64_t i = 0; i < ids; i++) component[i] = -1;
  // 1. Components, started from the merging nodes.
  int64_t n_components = 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      dagn *x = p->dagn[i];
      if (!joins_values(x) || !x->n_dst || darg_form(&x->dst[0]) != DARG_F_REG) continue;
      for (uint64_t k = 0; k < x->n_dst; k++) {
        uint64_t n = 0;
        dopt_find_merged_value_trav(&x->dst[k], visited, members, &n, d);
        if (!n) continue;
        for (uint64_t m = 0; m < n; m++) component[members[m]->dagn->id] = n_components;
        n_components++;
      }
    }
  }
  // 2. The registers local copies and external definitions keep.
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      dagn *x = p->dagn[i];
      // These two kinds keep their register: a local copy names a real local, and an external
      // definition stands for a value that arrives in one. Step 4 skips both kinds, so the tables
      // still describe the registers afterwards.
      dagn **table = local_copy(x) ? lc_def : x->kind == DAGN_K_EXTDEF ? ext_def : nullptr;
      if (!table) continue;
      for (uint64_t k = 0; k < x->n_dst; k++)
        if (darg_form(&x->dst[k]) == DARG_F_REG && x->dst[k].number < N) table[x->dst[k].number] = x;
    }
  }
  // 3. A register both kinds define must hold one component.
  for (uint64_t u = 0; u < N; u++)
    if (lc_def[u] && ext_def[u] && component[lc_def[u]->id] != component[ext_def[u]->id]) {
      // No number has been changed yet, so the graph leaves here with its original registers.
      d->flags |= DOPT_GIVEUP_SSA;
      dopt_clear_temp(d);
      return 1;
    }
  // 4. Fresh numbers.
  const bool two_word = opc_table_type[OPND_T_LONG >> 4].wide != 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      dagn *x = p->dagn[i];
      // Local copies, external definitions and EHUSE nodes fall through this filter and keep their
      // numbers.
      const bool quad = x->kind == DAGN_K_QUAD && !local_copy(x);
      if (!quad && x->kind != DAGN_K_MERGE && x->kind != DAGN_K_PHI) continue;
      for (uint64_t k = 0; k < x->n_dst; k++) {
        darg *a = &x->dst[k];
        if (darg_form(a) != DARG_F_REG) continue;
        if (two_word) {
          if ((a->kind & DARG_TYPE_MASK) == OPND_T_INT && is_used_as_long_operand_darg(a)) {
            d->flags |= DOPT_GIVEUP_SSA;
            dopt_clear_temp(d);
            return 1;
          }
          // The high half of a two-word value has to sit directly after its low half. If
          // destination 0 was given local 40, destination 1 becomes 41 without an allocation of
          // its own; this relies on destinations being visited in index order.
          if ((a->role & DARG_HIGH) && k > 0) {
            renumber(a, x->dst[k - 1].number + 1);
            continue;
          }
        }
        renumber(a, dopt_alloc_local_variable(type_byte(a), d));
        if (!dopt_shorten_dag_link(a, d)) return 0;
      }
    }
  }
  d->flags |= DOPT_IN_SSA;
  dopt_clear_temp(d);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Reach sets.

int dopt_alloc_reachable(DoptT *d) {
  // The sets are as wide as the largest block, because a bit stands for a position within one
  // block. A block of 33 nodes makes every set two words long. With no nodes at all the tables
  // stay null, which the users of reach test for.
  uint64_t width = 0;
  for (uint64_t r = 0; r < d->n_rpo; r++)
    if (d->rpo[r]->n_dagn > width) width = d->rpo[r]->n_dagn;
  d->reach_width = width;
  d->reach = nullptr;
  d->reach_pos = nullptr;
  if (!width) return 1;
  const uint64_t ids = d->next_dagn_id, words = (width + 31) / 32;
  // Zeroed, so a node outside the reverse post-order has a null set and is skipped by the readers.
  d->reach = static_cast<uint32_t **>(dopt_alloc_temp_zero(d, ids * sizeof(uint32_t *)));
  d->reach_pos = static_cast<uint64_t *>(dopt_alloc_temp_zero(d, ids * sizeof(uint64_t)));
  if (!d->reach || !d->reach_pos) return 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      // The words are left uninitialised here; dopt_set_dagn_reachability_pdgn clears them before
      // setting bits.
      auto *set = static_cast<uint32_t *>(dopt_alloc_temp(d, words * 4));
      if (!set) return 0;
      d->reach[p->dagn[i]->id] = set;
      // Positions are a snapshot of the block tables. Inserting or reordering nodes later does not
      // update them, and the bits in the sets keep referring to these positions.
      d->reach_pos[p->dagn[i]->id] = i;
    }
  }
  return 1;
}

namespace {

// OR the set of the node at the other end of the link into `set`, when the link is not carried
// and that node lies in the same pdg node with a set.
void add_from(uint32_t *set, const dagl *l, const pdgn *p, DoptT *d, uint64_t words) {
  // A carried link brings a value from an earlier iteration, so it sets no order between the two
  // nodes within this pass of the block.
  if (l->flags & DAGL_CARRIED) return;
  const dagn *o = l->other->dagn;
  if (!o || o->pdgn != p || o->id >= d->next_dagn_id || !d->reach[o->id]) return;
  const uint32_t *from = d->reach[o->id];
  for (uint64_t w = 0; w < words; w++) set[w] |= from[w];
}

}  // namespace

// After this a node's set holds its own position and those of the nodes in its block that it
// depends on, directly or through others. One pass is enough where sources stand before their
// users in the table. If node 2 uses node 1 and node 1 uses node 0, the sets become 1, 3 and 7.
void dopt_set_dagn_reachability_pdgn(pdgn *p, DoptT *d) {
  p->reach_updates = 0;
  if (!d->reach) return;
  const uint64_t words = dopt_reach_words(d);
  for (uint64_t i = 0; i < p->n_dagn; i++) {
    dagn *x = p->dagn[i];
    uint32_t *set = d->reach[x->id];
    if (!set) continue;
    memset(set, 0, words * 4);
    set[i / 32] |= uint32_t(1) << (i % 32);
    for (uint64_t k = 0; k < x->n_src; k++)
      for (const dagl *l = x->src[k].in; l; l = l->next)
        if (l->kind == DAGL_K_VALUE) add_from(set, l, p, d, words);
    if (x->se)
      for (const dagl *l = x->se->in; l; l = l->next) add_from(set, l, p, d, words);
    // A control transfer is treated as depending on the whole block, so nothing in the block
    // counts as independent of it.
    if (x->kind == DAGN_K_QUAD && x->quad && *x->quad && dopt_is_control_transfer(*x->quad))
      for (uint64_t w = 0; w < words; w++) set[w] = ~uint32_t(0);
  }
}

// Folds links added since the sets were built into them, including those that enter a destination,
// which the first build does not read. Bits are only added, so a removed link does not shrink a
// set. Repeated rounds carry a new dependence through nodes whose table order runs against the
// links.
void dopt_update_dagn_reachability(pdgn *p, DoptT *d) {
  if (!d->reach) return;
  const uint64_t words = dopt_reach_words(d);
  // The count of pending updates plus one gives the rounds: 2 updates mean 3 passes. The all-ones
  // count would wrap to zero, and the test makes that outcome explicit: no pass is run.
  const uint64_t rounds = p->reach_updates == ~uint64_t(0) ? 0 : p->reach_updates + 1;
  for (uint64_t round = 0; round < rounds; round++)
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      dagn *x = p->dagn[i];
      uint32_t *set = d->reach[x->id];
      if (!set) continue;
      for (uint64_t k = 0; k < x->n_src; k++)
        for (const dagl *l = x->src[k].in; l; l = l->next)
          if (l->kind == DAGL_K_VALUE) add_from(set, l, p, d, words);
      for (uint64_t k = 0; k < x->n_dst; k++)
        for (const dagl *l = x->dst[k].in; l; l = l->next) add_from(set, l, p, d, words);
      if (x->se)
        for (const dagl *l = x->se->in; l; l = l->next) add_from(set, l, p, d, words);
    }
}

// ---------------------------------------------------------------------------------------------
// The member order (a stable merge sort over a total order that extends the component order).

namespace {

// Orders definitions by block rank, then by recorded position in the block, then by destination
// index. Two different definitions in ranked blocks therefore never tie, and the sorted order does
// not depend on the order in which the traversal found them.
int order_key_compare(const darg *a, const darg *b, const uint64_t *rank, const DoptT *d) {
  const uint64_t ra = rank[a->dagn->pdgn->id], rb = rank[b->dagn->pdgn->id];
  if (ra != rb) return ra < rb ? -1 : 1;
  const uint64_t pa = d->reach_pos[a->dagn->id], pb = d->reach_pos[b->dagn->id];
  if (pa != pb) return pa < pb ? -1 : 1;
  if (a->index != b->index) return a->index < b->index ? -1 : 1;
  return 0;
}

// Both halves can share tmp because each recursive call has copied its result back before the next
// one starts. Five elements split into 2 and 3, and the recursion depth grows with the logarithm
// of n.
void merge_sort(darg **v, uint64_t n, darg **tmp, const uint64_t *rank, const DoptT *d) {
  if (n < 2) return;
  const uint64_t h = n / 2;
  merge_sort(v, h, tmp, rank, d);
  merge_sort(v + h, n - h, tmp, rank, d);
  uint64_t i = 0, j = h, k = 0;
  while (i < h && j < n) tmp[k++] = order_key_compare(v[i], v[j], rank, d) <= 0 ? v[i++] : v[j++];
  while (i < h) tmp[k++] = v[i++];
  while (j < n) tmp[k++] = v[j++];
  memcpy(v, tmp, n * sizeof *v);
}

}  // namespace

// Answers 1 when a must come before b. Zero means either that b comes first or that the two are
// unordered, so it can be 0 both ways and is not a sort key by itself. Across blocks the rank
// decides; inside one, EHUSE and MERGE nodes lead, and otherwise the definition contained in the
// other's reach set comes first.
int dopt_cc_compare(const darg *a, const darg *b, const uint64_t *rank, DoptT *d) {
  const uint64_t ra = rank[a->dagn->pdgn->id], rb = rank[b->dagn->pdgn->id];
  if (ra != rb) return ra < rb ? 1 : 0;
  auto head = [](const dagn *x) { return x->kind == DAGN_K_EHUSE || x->kind == DAGN_K_MERGE; };
  if (head(a->dagn) && !head(b->dagn)) return 1;
  if (!head(a->dagn) && head(b->dagn)) return 0;
  if (a == b) return 0;
  const uint32_t *sa = d->reach[a->dagn->id], *sb = d->reach[b->dagn->id];
  if (!sa || !sb) return 0;
  if (dopt_reach_test(sa, d->reach_pos[b->dagn->id])) return 0;
  if (dopt_reach_test(sb, d->reach_pos[a->dagn->id])) return 1;
  return 0;
}

// Sorts in place. The scratch array has at least one slot, so an empty component does not ask for
// zero bytes.
void dopt_qsort_cc(darg **members, uint64_t count, const uint64_t *rank, DoptT *d) {
  auto **tmp = static_cast<darg **>(dopt_alloc_temp(d, (count ? count : 1) * sizeof(darg *)));
  if (!tmp) return;
  merge_sort(members, count, tmp, rank, d);
}

// ---------------------------------------------------------------------------------------------
// SSA exit.

namespace {

// One group of definitions that must share a local after SSA exit. The member array lives in the
// temp area and goes away when the phase clears it.
struct Component {
  darg **members;
  uint64_t n;
  uint8_t type;
};

struct Exit {
  DoptT *d;
  uint64_t *rank = nullptr;         // per pdg-node id: position in rpo
  uint8_t *made_here = nullptr;     // per dag-node id (ids at the phase's start): 0; later ids made here
  uint64_t first_new_id = 0;
  darg **latest = nullptr;          // per pdg-node id: the latest member placed there

  // Node ids grow as nodes are created, so an id at or above the count taken at the start marks a
  // copy this phase inserted. Such a node has no reach set, which is why the interference step
  // tests for it before looking one up.
  bool made_in_phase(const dagn *x) const { return x->id >= first_new_id; }
};

}  // namespace

// Puts the definitions that merging nodes or loops tie together back into one local each, then
// repairs the places where sharing that local would overwrite a value still to be read. A repair
// is an ordering link when the reader can run first, and a copy into a fresh local when it cannot.
// The blocks touched are reordered at the end.
int dopt_dessa_dag(DoptT *d) {
  minfo *mi = d->minfo;
  if (!d->next_dagn_id || !d->next_pdgn_id) return 1;
  dopt_clear_temp(d);
  Exit E{d};
  const uint64_t ids = d->next_dagn_id;
  E.first_new_id = ids;
  auto *visited = static_cast<uint8_t *>(dopt_alloc_temp_zero(d, 2 * ids));
  E.rank = static_cast<uint64_t *>(dopt_alloc_temp_zero(d, d->next_pdgn_id * sizeof(uint64_t)));
  E.latest = static_cast<darg **>(dopt_alloc_temp_zero(d, d->next_pdgn_id * sizeof(darg *)));
  // Two entries per node are enough, because each component takes at least one definition not
  // visited before.
  auto *comps = static_cast<Component *>(dopt_alloc_temp(d, 2 * ids * sizeof(Component) + 8));
  auto **scratch = static_cast<darg **>(dopt_alloc_temp(d, 2 * ids * sizeof(darg *)));
  if (!visited || !E.rank || !E.latest || !comps || !scratch) return 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) E.rank[d->rpo[r]->id] = r;
  d->n_int_components = d->n_fp_components = 0;
  // 1. Components.
  uint64_t n_comp = 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      dagn *x = p->dagn[i];
      for (uint64_t k = 0; k < x->n_dst; k++) {
        darg *a = &x->dst[k];
        if (darg_form(a) != DARG_F_REG) continue;
        // A definition needs a component if it belongs to a merging node or is read around a loop.
        // Other definitions keep their numbers in this phase unless a traversal reaches them.
        if (!joins_values(x) && !is_used_via_backward_darg(a, d)) continue;
        uint64_t n = 0;
        dopt_find_merged_value_trav(a, visited, scratch, &n, d);
        if (!n) continue;
        Component &c = comps[n_comp++];
        c.members = static_cast<darg **>(dopt_alloc_temp(d, n * sizeof(darg *)));
        if (!c.members) return 0;
        memcpy(c.members, scratch, n * sizeof(darg *));
        c.n = n;
        c.type = type_byte(a);
        // One long member makes the shared local long, so the local is wide enough for the widest
        // integer value stored in it.
        for (uint64_t m = 0; m < n; m++)
          if ((c.members[m]->kind & DARG_TYPE_MASK) == OPND_T_LONG) c.type = OPND_T_LONG;
        // dopt_define_local_variable later adds these counts to the locals it has made when it
        // compares against the register budget.
        if (fp_type(c.type)) d->n_fp_components++;
        else d->n_int_components++;
      }
    }
  }
  // 2. One local per component: a local copy's or external definition's register, else fresh.
  for (uint64_t c = 0; c < n_comp; c++) {
    Component &k = comps[c];
    // Looks for a register that may not change. High halves are passed over because their number
    // is the second word of a pair, not the start of the local.
    int64_t fixed = -1;
    for (uint64_t m = 0; m < k.n && fixed < 0; m++) {
      const darg *a = k.members[m];
      if (a->role & DARG_HIGH) continue;
      if (local_copy(a->dagn) || a->dagn->kind == DAGN_K_EXTDEF) fixed = a->number;
    }
    const uint32_t local = fixed >= 0 ? uint32_t(fixed) : dopt_alloc_local_variable(k.type, d);
    for (uint64_t m = 0; m < k.n; m++) renumber(k.members[m], local);
  }
  // 3. Reach sets of every node (those holding members among them).
  if (!dopt_alloc_reachable(d)) return 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) dopt_set_dagn_reachability_pdgn(d->rpo[r], d);
  // 4. Interference.
  if (mi->nlocals)
    for (uint64_t c = 0; c < n_comp; c++) {
      Component &k = comps[c];
      // Cleared for each component, because a definition of another component writes a different
      // local and is no predecessor here.
      memset(E.latest, 0, d->next_pdgn_id * sizeof(darg *));
      // Sorting by rank and position means that members in dominating blocks, and earlier ones in
      // the same block, are already recorded in latest when a member looks for its predecessor.
      if (k.n >= 2) dopt_qsort_cc(k.members, k.n, E.rank, d);
      for (uint64_t m = 0; m < k.n; m++) {
        darg *def = k.members[m];
        dagn *o = def->dagn;
        pdgn *B = o->pdgn;
        darg *prev = nullptr;
        // Climbs the dominator tree from B to the nearest block that has a recorded member. If B
        // is block 3 with dominators 1 and 0 and only block 0 has one, the walk tries 3, 1, 0. The
        // lookup must precede the store below, or def would find itself.
        for (pdgn *q = B; q && !prev; q = q->idom) prev = E.latest[q->id];
        E.latest[B->id] = def;
        if (!prev) continue;
        // The uses of prev that may read its local after def overwrote it.
        uint64_t n_uses = 0;
        for (dagl *l = prev->out; l; l = l->next) n_uses++;
        // The uses are copied out first because the loop below migrates and disconnects links of
        // prev->out, which would break a walk over the list. The size counts links of every kind
        // and is thus an upper bound.
        auto **uses = static_cast<darg **>(dopt_alloc_temp(d, (n_uses ? n_uses : 1) * sizeof(darg *)));
        if (!uses) return 0;
        uint64_t nu = 0;
        for (dagl *l = prev->out; l; l = l->next)
          if (l->kind == DAGL_K_VALUE && !(l->flags & DAGL_CARRIED)) uses[nu++] = l->other;
        dagn *copy = nullptr;
        for (uint64_t j = 0; j < nu; j++) {
          darg *u = uses[j];
          dagn *n = u->dagn;
          // Copies made in this phase are handled when they are created, and def's own node reads
          // its sources before it writes its result.
          if (E.made_in_phase(n) || n == o) continue;
          bool conflict;
          if (n->pdgn == B) {
            // If the reader depends on def's node it must run after the overwrite, and no ordering
            // link can help. Otherwise it can be placed before def.
            conflict = d->reach[n->id] && dopt_reach_test(d->reach[n->id], d->reach_pos[o->id]);
          } else if (n->kind == DAGN_K_MERGE || n->kind == DAGN_K_PHI) {
            conflict = false;
          } else {
            // Node sets cover a single block, so a use in another block is judged by the
            // block-level reach table instead.
            conflict = n->pdgn && d->fwd_reach && dopt_bit_test(d->fwd_reach[n->pdgn->id], B->id);
          }
          darg *reader = u;
          if (conflict) {
            // The first conflicting use creates the copy, and later ones of the same prev share
            // it. With prev and def both in local 12, the copy moves 12 to a fresh local, say 30,
            // and the conflicting uses read 30. Migrating u's link makes the copy the reader of
            // prev.
            if (!copy) {
              if (!dopt_create_move_dagn(u, u, &copy, d)) return 0;
              copy->dst[0].number = dopt_alloc_local_variable(type_byte(u), d);
              if (!dopt_migrate_darg(u, &copy->src[0], d)) return 0;
              pdgn *pp = prev->dagn->pdgn;
              // The copy goes directly behind prev's node, so it reads the local before a later
              // member can overwrite it.
              uint64_t at = 0;
              while (at < pp->n_dagn && pp->dagn[at] != prev->dagn) at++;
              copy->next = nullptr;
              if (!dopt_insert_dagn_into_pdgn(copy, uint32_t(at + 1), pp, d)) return 0;
            } else if (!dopt_disconnect_dag_link(prev, u, DAGL_K_VALUE, d)) {
              return 0;
            }
            if (!dopt_connect_dag_link(&copy->dst[0], u, DAGL_K_VALUE, 0, d)) return 0;
            u->number = copy->dst[0].number;
            // From here on the copy, not the original use, is what must read prev's local before
            // def writes it. If the copy is in another block, no link within B is needed.
            reader = &copy->src[0];
            if (copy->pdgn != B) continue;
          } else if (n->pdgn != B) {
            continue;
          }
          // The anti link makes the reader precede def. Several conflicting uses share the copy's
          // source as reader, so the link is tested for first to avoid duplicates.
          if (!dopt_is_connected_dag_link(reader, def, DAGL_K_ANTI, 0, d) &&
              !dopt_connect_dag_link(reader, def, DAGL_K_ANTI, 0, d))
            return 0;
          B->flags |= PDGN_REORDER;
        }
        // Both definitions now write the same local in one block, so an output link keeps the
        // writes in order even if nothing reads prev.
        if (prev->dagn->pdgn == B) {
          if (!dopt_is_connected_dag_link(prev, def, DAGL_K_OUTPUT, 0, d) &&
              !dopt_connect_dag_link(prev, def, DAGL_K_OUTPUT, 0, d))
            return 0;
          B->flags |= PDGN_REORDER;
        }
      }
    }
  // 5. Tables whose order the new links may violate.
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    // Only blocks that received ordering links can have a table running against them; the rest
    // keep their order.
    if (!(p->flags & PDGN_REORDER)) continue;
    if (!dopt_reorder_rpo_pdgn(p, nullptr, nullptr, d)) return 0;
    p->flags &= ~PDGN_REORDER;
  }
#ifndef NDEBUG
  for (uint64_t r = 0; r < d->n_rpo; r++)
    assert(check_reverse_post_order_pdgn(d->rpo[r], d) == 0 && "a table runs against a link after SSA exit");
#endif
  // The reach tables lie in the temp area, so the pointers are dropped before the area is cleared.
  d->reach = nullptr;
  d->reach_pos = nullptr;
  dopt_clear_temp(d);
  d->flags &= ~DOPT_IN_SSA;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Local-variable allocation.

namespace {

bool int_class(uint16_t t) { return t == OPND_T_INT || t == OPND_T_REF || t == 0x60; }
// Types of the integer class may reuse each other's locals; the others need an exact match, so a
// float does not take over a double's record.
bool compatible(uint16_t have, uint16_t want) { return int_class(have) ? int_class(want) : have == want; }

}  // namespace

// Picks a local for a definition: the first suitable record on the free list, or a new one from
// the perm area. It then counts the value uses that dopt_use_local_variable will tick off before
// the record is free again.
int dopt_define_local_variable(darg *def, dopt_local **out, uint32_t *scratch, DoptT *d) {
  (void)scratch;
  const uint16_t type = type_byte(def);
  const bool fp = fp_type(uint8_t(type));
  const uint64_t made = fp ? d->n_fp_locals : d->n_int_locals;
  const uint64_t comps = fp ? d->n_fp_components : d->n_int_components;
  const uint64_t budget = uint32_t(fp ? d->fp_reg_budget : d->int_reg_budget);
  const uint64_t words = dopt_reach_words(d);
  const uint32_t *reach = d->reach ? d->reach[def->dagn->id] : nullptr;
  dopt_local *taken = nullptr, *before = nullptr;
  for (dopt_local *r = d->free_head, *pr = nullptr; r; pr = r, r = r->next) {
    if (!compatible(r->type, type)) continue;
    // Once the locals made plus those set aside for components exceed the budget, a compatible
    // record is taken without checking its accesses. With a budget of 8, 6 made and 3 components,
    // 9 > 8 allows it.
    bool ok = made + comps > budget;
    if (!ok && reach && r->access) {
      ok = true;
      // Below the budget a record is reused only if def already depends on every recorded access,
      // so reuse adds no new ordering. Accesses 0011 fit a reach set of 0111, while 1000 does not.
      for (uint64_t w = 0; w < words && ok; w++) ok = (r->access[w] & ~reach[w]) == 0;
    }
    if (ok) {
      taken = r;
      before = pr;
      break;
    }
  }
  if (taken) {
    if (before) before->next = taken->next;
    else d->free_head = taken->next;
    // Taking the last record moves the tail back to its predecessor, or to null when the list
    // becomes empty; otherwise the next release would append to a record in use.
    if (d->free_tail == taken) d->free_tail = before;
    taken->next = nullptr;
  } else {
    taken = static_cast<dopt_local *>(dopt_alloc_perm(d, sizeof(dopt_local)));
    if (!taken) return 0;
    taken->local = dopt_alloc_local_variable(uint8_t(type), d);
    taken->type = type;
    if (words) {
      taken->access = static_cast<uint32_t *>(dopt_alloc_perm(d, words * 4));
      if (!taken->access) return 0;
    }
    (fp ? d->n_fp_locals : d->n_int_locals)++;
  }
  taken->uses_left = 0;
  for (const dagl *l = def->out; l; l = l->next) taken->uses_left += l->kind == DAGL_K_VALUE;
  // Adds the positions of the definition and its uses in the same block to the record's accesses.
  // Bits from earlier owners stay, so a later reuse is tested against the record's full history.
  if (taken->access && d->reach_pos) {
    auto mark = [&](const dagn *x) {
      if (x->pdgn != def->dagn->pdgn) return;
      const uint64_t p = d->reach_pos[x->id];
      taken->access[p / 32] |= uint32_t(1) << (p % 32);
    };
    mark(def->dagn);
    for (const dagl *l = def->out; l; l = l->next)
      if (l->kind == DAGL_K_VALUE) mark(l->other->dagn);
  }
  *out = taken;
  return 1;
}

// Called per use; the use that brings the count to zero releases the record. A count already at
// zero is not decremented, so it cannot wrap, and the record goes straight to the release checks.
// A held record stays off the free list.
void dopt_use_local_variable(const darg *use, dopt_local *rec, DoptT *d) {
  if (rec->uses_left) rec->uses_left--;
  if (rec->uses_left || rec->hold) return;
  const dagn *x = use->dagn;
  // A local read by a SYNCEXIT is not handed out again, even after its last use.
  if (x->kind == DAGN_K_QUAD && x->quad && *x->quad && cattr_opcode(*x->quad) == OPC_SYNCEXIT) return;
  // Released records join at the tail while the search starts at the head, so the record freed
  // longest ago is tried first.
  rec->next = nullptr;
  if (d->free_tail) d->free_tail->next = rec;
  else d->free_head = rec;
  d->free_tail = rec;
}

// ---------------------------------------------------------------------------------------------
// Predicates.

int is_used_via_backward_darg(const darg *def, DoptT *) {
  for (const dagl *l = def->out; l; l = l->next)
    if (l->kind == DAGL_K_VALUE && (l->flags & DAGL_CARRIED)) return 1;
  return 0;
}

// Covers MERGE and PHI readers but not EHUSE, which has its own predicate below.
int is_used_by_merge_darg(const darg *def, DoptT *) {
  for (const dagl *l = def->out; l; l = l->next)
    if (l->kind == DAGL_K_VALUE && (l->other->dagn->kind == DAGN_K_MERGE || l->other->dagn->kind == DAGN_K_PHI))
      return 1;
  return 0;
}

int is_used_by_ehuse_darg(const darg *def, DoptT *) {
  for (const dagl *l = def->out; l; l = l->next)
    if (l->kind == DAGL_K_VALUE && l->other->dagn->kind == DAGN_K_EHUSE) return 1;
  return 0;
}

// Compares the innermost interval recorded on the two blocks, so a use in a nested loop counts as
// crossing just as one outside the loop does. Uses whose node has no block are ignored.
int is_used_across_interval_darg(const darg *def, DoptT *) {
  const pdgn *p = def->dagn->pdgn;
  for (const dagl *l = def->out; l; l = l->next) {
    const pdgn *q = l->other->dagn->pdgn;
    if (l->kind == DAGL_K_VALUE && p && q && q->itvl != p->itvl) return 1;
  }
  return 0;
}
