// The control level of the DAG optimiser's graph: pdg nodes and links from the block table, the
// two reverse post-orders, reach tables, dominators and post-dominators, intervals, control
// dependence and the loop domains.
#include "dopt/dopt_quad2dag.h"

#include <cstring>
#include <initializer_list>

#include "bbattr.h"
#include "minfo.h"

namespace {

// Turns the block table into a graph and derives from it, stage by stage, the structures later
// stages read through DoptT. The forward order marks back edges and cuts links from unreachable
// nodes; intervals are then grown backwards from those marks, with fwd_reach telling which nodes
// lie inside. Control dependence climbs the post-dominator tree, and the loop domains need the
// interval lists, the reach tables and the matching dominator tree. Scratch data sits in the temp
// area, which many stages clear on entry and on leaving, so results that must outlive a stage are
// allocated from the perm area.
constexpr uint64_t kNone = ~uint64_t(0);

// The row length follows next_pdgn_id at the time of the call, so a table built before a node was
// added may have rows shorter than this.
uint64_t words(const DoptT *d) { return dopt_bits_words(d->next_pdgn_id); }

// Sets bits 0 .. n-1 of s (the rest of its words clear).
void fill_bits(dopt_bits *s, uint64_t n) {
  const uint64_t w = dopt_bits_words(n);
  for (uint64_t i = 0; i < w; i++) s[i] = ~dopt_bits(0);
  // For n = 40 the second word becomes (1 << 8) - 1 = 0xFF. A multiple of 32 skips this step, as
  // the last word is then full and a shift by 32 would be undefined. The clear tail matters
  // because dominators compares whole words.
  if (n % 32) s[w - 1] = (dopt_bits(1) << (n % 32)) - 1;
}

// A table of next_pdgn_id zeroed rows from the perm area.
dopt_bits **new_table(DoptT *d) {
  auto **t = static_cast<dopt_bits **>(dopt_alloc_perm(d, d->next_pdgn_id * sizeof(dopt_bits *)));
  if (!t) return nullptr;
  for (uint64_t i = 0; i < d->next_pdgn_id; i++)
    if (!(t[i] = dopt_new_bits_perm(d))) return nullptr;
  return t;
}

// Ids are consecutive and index the bit rows, tables and position arrays, which is why those are
// sized by next_pdgn_id.
pdgn *new_node(DoptT *d, uint16_t kind, bbattr *block) {
  auto *p = static_cast<pdgn *>(dopt_alloc_perm(d, sizeof(pdgn)));
  if (!p) return nullptr;
  p->id = d->next_pdgn_id++;
  p->kind = kind;
  p->block = block;
  return p;
}

// The record of `list` with that id (the twin of a pair's other record).
pdgl *with_id(pdgl *list, uint64_t id) {
  for (; list; list = list->next)
    if (list->id == id) return list;
  return nullptr;
}

// Climbs from the innermost interval of p outwards through the parents, so a node inside a nested
// loop also counts as inside the outer one. A node without an interval gives false.
bool contains(const itvl *outer, const pdgn *p) {
  for (const itvl *v = p->itvl; v; v = v->parent)
    if (v == outer) return true;
  return false;
}

int compare_records(const void *a, const void *b) {
  return dopt_pdgl_rpo_compare(static_cast<const pdgl *>(a), static_cast<const pdgl *>(b));
}

// The records of a list, or of a prepared array, in traversal order (temp area).
pdgl **sorted(pdgl **array, uint64_t n, DoptT *d) {
  // Sorts in place. Fewer than two records need no scratch array, so null here means that an
  // allocation failed.
  if (n < 2) return array;
  auto **tmp = static_cast<void **>(dopt_alloc_temp(d, n * sizeof(void *)));
  if (!tmp) return nullptr;
  dopt_merge_sort(reinterpret_cast<void **>(array), n, compare_records, tmp);
  return array;
}

pdgl **list_array(pdgl *list, uint64_t *n, DoptT *d) {
  uint64_t count = 0;
  for (pdgl *r = list; r; r = r->next) count++;
  *n = count;
  // An empty list still gets one slot, so that callers can take null as a failed allocation and
  // rely on n for emptiness.
  auto **a = static_cast<pdgl **>(dopt_alloc_temp(d, (count ? count : 1) * sizeof(pdgl *)));
  if (!a) return nullptr;
  count = 0;
  for (pdgl *r = list; r; r = r->next) a[count++] = r;
  return a;
}

// ---------------------------------------------------------------------------------------------
// The two traversals: a depth-first walk with an explicit frame stack. Each frame holds the
// items its node visits in order: a link record (the target is visited, after a back-edge test
// in the forward walk) or a bare node (an interval header, visited without a test).

struct Item {
  pdgl *record;  // null: visit `target` without a back-edge test
  pdgn *target;
};
// `next` is the index of the first item not yet looked at; once it equals n the node is finished
// and goes into the post-order.
struct Frame {
  pdgn *node;
  Item *items;
  uint64_t n, next;
};

// The forward walk's items of n: the interval step, then n's own successors.
bool forward_items(pdgn *n, Frame *f, DoptT *d) {
  // Drops marks left by an earlier walk. A back edge into n is recognised only while n is on the
  // path, thus after this reset, so no mark into n found by the current walk is lost.
  for (pdgl *r = n->cfg_pred; r; r = r->next) r->flags &= ~PDGL_BACK;
  for (pdgl *r = n->cfg_succ; r; r = r->next) r->flags &= ~PDGL_BACK;
  // The intervals containing n, outermost first, when n is an interval entry.
  uint64_t depth = 0;
  if (n->itvl && (n->flags & PDGN_ENTRY))
    for (itvl *v = n->itvl; v; v = v->parent) depth++;
  itvl **chain = nullptr;
  // An upper bound for the allocation: successors of exit nodes that stay inside the interval are
  // counted here but filtered out below, so f->n is taken from the fill index instead.
  uint64_t total = 0;
  if (depth) {
    chain = static_cast<itvl **>(dopt_alloc_temp(d, depth * sizeof(itvl *)));
    if (!chain) return false;
    uint64_t k = depth;
    for (itvl *v = n->itvl; v; v = v->parent) chain[--k] = v;
    // What is visited first finishes first and so lands last in the reversed order. With loop {2,
    // 3}, header 2 and the edge 3 to 4, node 2 visits 4 before 3, the post-order is 4, 3, 2 and
    // the result is 2, 3, 4: the code after the loop stays behind its body. Outermost intervals go
    // first for the same reason.
    for (uint64_t c = 0; c < depth; c++) {
      for (uint64_t e = 0; e < chain[c]->n_exit; e++)
        for (pdgl *r = chain[c]->exits[e]->cfg_succ; r; r = r->next) total++;
      total++;  // the header
    }
  }
  uint64_t n_own;
  pdgl **own = list_array(n->cfg_succ, &n_own, d);
  if (!own || !sorted(own, n_own, d)) return false;
  total += n_own;
  f->items = static_cast<Item *>(dopt_alloc_temp(d, (total ? total : 1) * sizeof(Item)));
  if (!f->items) return false;
  uint64_t k = 0;
  for (uint64_t c = 0; c < depth; c++) {
    const itvl *v = chain[c];
    uint64_t m = 0;
    for (uint64_t e = 0; e < v->n_exit; e++)
      for (pdgl *r = v->exits[e]->cfg_succ; r; r = r->next) m++;
    auto **leaving = static_cast<pdgl **>(dopt_alloc_temp(d, (m ? m : 1) * sizeof(pdgl *)));
    if (!leaving) return false;
    m = 0;
    for (uint64_t e = 0; e < v->n_exit; e++)
      for (pdgl *r = v->exits[e]->cfg_succ; r; r = r->next)
        if (!contains(v, r->other)) leaving[m++] = r;
    if (!sorted(leaving, m, d)) return false;
    for (uint64_t i = 0; i < m; i++) f->items[k++] = {leaving[i], leaving[i]->other};
    // This step follows no link, so it has no record to mark. If n is the header itself, it is
    // already visited and the item has no effect; from another entry of an irreducible interval it
    // brings the header in.
    f->items[k++] = {nullptr, v->header};
  }
  for (uint64_t i = 0; i < n_own; i++) f->items[k++] = {own[i], own[i]->other};
  f->n = k;
  return true;
}

// The reverse walk's items of n: its predecessors.
bool reverse_items(pdgn *n, Frame *f, DoptT *d) {
  // Leaves the PDGL_BACK marks untouched, since they belong to the forward walk and later stages
  // still read them.
  uint64_t m;
  pdgl **preds = list_array(n->cfg_pred, &m, d);
  if (!preds || !sorted(preds, m, d)) return false;
  f->items = static_cast<Item *>(dopt_alloc_temp(d, (m ? m : 1) * sizeof(Item)));
  if (!f->items) return false;
  for (uint64_t i = 0; i < m; i++) f->items[i] = {preds[i], preds[i]->other};
  f->n = m;
  return true;
}

// Marks the pair of a control-flow record r (on its source's cfg_succ) as a back edge.
void mark_back(pdgl *r) {
  // Both records of the pair need the mark: the count of back edges reads it from the successor
  // side, while the interval builder looks for headers on the predecessor side.
  r->flags |= PDGL_BACK;
  if (pdgl *twin = with_id(r->other->cfg_pred, r->id)) twin->flags |= PDGL_BACK;
}

int traverse(pdgn *start, dopt_bits *visited, dopt_bits *on_path, uint64_t *n, pdgn **post, bool forward,
             DoptT *d) {
  if (dopt_bit_test(visited, start->id)) return 1;
  // One frame per node is enough, because a node is marked visited when it is pushed and is never
  // pushed again. The explicit stack also keeps long chains of blocks from deepening the call
  // stack.
  auto *stack = static_cast<Frame *>(dopt_alloc_temp(d, d->next_pdgn_id * sizeof(Frame)));
  if (!stack) return 0;
  uint64_t top = 0;
  auto enter = [&](pdgn *p) {
    dopt_bit_set(visited, p->id);
    dopt_bit_set(on_path, p->id);
    Frame &f = stack[top++];
    f.node = p;
    f.next = 0;
    return forward ? forward_items(p, &f, d) : reverse_items(p, &f, d);
  };
  if (!enter(start)) return 0;
  while (top) {
    Frame &f = stack[top - 1];
    if (f.next == f.n) {
      post[(*n)++] = f.node;
      // The node leaves the path but stays visited, so a later edge to it is a forward or cross
      // edge and gets no mark.
      dopt_bit_clear(on_path, f.node->id);
      top--;
      continue;
    }
    const Item it = f.items[f.next++];
    // A target still on the path is an ancestor of the current node, so the link closes a cycle.
    // The test must come before the visited test and apart from it, because such a target has
    // already been visited.
    if (forward && it.record && dopt_bit_test(on_path, it.target->id)) mark_back(it.record);
    if (!dopt_bit_test(visited, it.target->id) && !enter(it.target)) return 0;
  }
  return 1;
}

// The post-order reversed into a new perm array.
pdgn **reversed(pdgn **post, uint64_t n, DoptT *d) {
  auto **order = static_cast<pdgn **>(dopt_alloc_perm(d, (n ? n : 1) * sizeof(pdgn *)));
  if (!order) return nullptr;
  for (uint64_t i = 0; i < n; i++) order[i] = post[n - 1 - i];
  return order;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The control-flow graph.

int dopt_generate_cfg(DoptT *d) {
  minfo *mi = d->minfo;
  const uint32_t nb = mi->n_bb;
  dopt_clear_temp(d);
  // counter[t] hands out the predecessor indexes of block t in the order its links are made. Entry
  // links come first: a block with one entry link and two ordinary predecessors gets 0 for the
  // entry link, then 1 and 2.
  auto *counter = static_cast<uint64_t *>(dopt_alloc_temp_zero(d, (nb ? nb : 1) * sizeof(uint64_t)));
  auto **node = static_cast<pdgn **>(dopt_alloc_temp_zero(d, (nb ? nb : 1) * sizeof(pdgn *)));
  if (!counter || !node) return 0;
  if (!(d->entry = new_node(d, PDGN_K_ENTRY, nullptr))) return 0;
  for (uint64_t i = 0; i < d->n_region; i++) {
    bbattr *b = d->region[i];
    // Blocks 0 and n_bb - 1 get no node: the successors of block 0 become links of d->entry, and
    // an ordinary edge to a block without a node is led to d->exit. A block listed twice in the
    // region keeps its first node.
    if (!b || (b->flags & BB_DELETED) || b->id == 0 || b->id + 1 >= nb || node[b->id]) continue;
    if (!(node[b->id] = new_node(d, PDGN_K_BLOCK, b))) return 0;
  }
  if (!(d->exit = new_node(d, PDGN_K_EXIT, nullptr))) return 0;

  // Entry edges: the method body, handler entries, subroutine entries, the transfer block.
  bbattr *eb = mi->bbattr[0];
  // The successor slots of block 0 are laid out as the body, h handlers, s subroutines, then
  // transfer entries. With h = 2 and s = 1, slots 1 and 2 are handlers 0 and 1, slot 3 is
  // subroutine 0 and slot 4 is transfer index 0. The block's flag has to agree with the slot
  // before a record is attached.
  const uint64_t h = mi->n_ehandler, s = mi->n_jsr;
  uint64_t j = 0;
  for (uint64_t k = 0; eb && k < eb->n_succ; k++) {
    const int32_t id = eb->succ[k];
    // A negative id names the block of its magnitude. Widening to int64_t before the negation
    // keeps the smallest int32_t from overflowing.
    const uint64_t t = uint64_t(id < 0 ? -int64_t(id) : id);
    if (t >= nb || !node[t]) continue;
    pdgn *m = node[t];
    // j advances only for links really made, so the successor indexes of d->entry have no gaps,
    // while k keeps the slot numbers of block 0 that the tests below decode.
    if (!dopt_connect_ext_cfg_link(d->entry, m, eb, j++, counter[t]++, d)) return 0;
    if ((m->block->flags & BB_HANDLER_ENTRY) && k >= 1 && k - 1 < h) {
      auto *rec = static_cast<pdgn_handler *>(dopt_alloc_perm(d, sizeof(pdgn_handler)));
      if (!rec) return 0;
      *rec = {&mi->ehandler[k - 1], k - 1, m->handlers};
      // Pushed at the front, so a block that starts several handlers lists the one with the
      // highest index first.
      m->handlers = rec;
    }
    if ((m->block->flags & BB_JSR_ENTRY) && k >= h + 1 && k - h - 1 < s) {
      m->jsr_index = k - h - 1;
      m->jsr_rec = &mi->jsr[k - h - 1];
    }
    if ((m->block->flags2 & BB2_XFER_BLOCK) && k >= s + h + 1) {
      m->tp_index = k - s - h - 1;
      m->tp_rec = m->tp_index == 0 ? mi->xfer_info : nullptr;
    }
  }

  // Ordinary edges, subroutine calls and exception edges, block by block.
  for (uint64_t i = 0; i < nb; i++) {
    pdgn *n = node[i];
    if (!n) continue;
    bbattr *b = n->block;
    for (uint64_t k = 0; k < b->n_succ; k++) {
      const int32_t id = b->succ[k];
      const uint64_t t = uint64_t(id < 0 ? -int64_t(id) : id);
      // The index is drawn even when the target has no node, since counter is kept per block id. A
      // target outside the block table gets index 0 and a null block on its link to d->exit.
      const uint64_t pred = t < nb ? counter[t]++ : 0;
      const int ok = t < nb && node[t] ? dopt_connect_cfg_link(n, node[t], k, pred, 0, d)
                                       : dopt_connect_ext_cfg_link(n, d->exit, t < nb ? mi->bbattr[t] : nullptr,
                                                                   k, pred, d);
      if (!ok) return 0;
    }
    if (b->n_cattr && b->cattr[b->n_cattr - 1] && cattr_opcode(b->cattr[b->n_cattr - 1]) == OPC_JSR) {
      const uint64_t t = b->cattr[b->n_cattr - 1]->target;
      if (t < nb && node[t] && !dopt_connect_subr_link(n, node[t], d)) return 0;
    }
    if ((b->flags & BB_IN_TRY) && mi->catchframe && b->try_region >= 0 &&
        uint32_t(b->try_region) < mi->n_catchframe) {
      // A negative count means the entry holds no records of its own, so the search steps down to
      // the nearest lower one that does. With counts {2, -1, -1}, region 2 ends at entry 0 and
      // uses its two records. If entry 0 is negative too, the loop below runs zero times.
      int32_t region = b->try_region;
      while (region > 0 && mi->catchframe[region].count < 0) region--;
      const CatchFrameT *f = &mi->catchframe[region];
      for (int32_t r = 0; r < f->count; r++) {
        const uint64_t hx = f->records[r].handler;
        if (hx >= h) continue;
        const uint64_t hb = mi->ehandler[hx].handler;
        if (hb < nb && node[hb] && !dopt_connect_excp_link(n, node[hb], d)) return 0;
      }
    }
  }
  dopt_clear_temp(d);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Orders.

int dopt_pdgl_rpo_compare(const pdgl *a, const pdgl *b) {
  // A negative result means a is visited first, which tends to place its target later in the
  // reversed order. Rare targets are therefore taken before ordinary ones, which moves them
  // towards the end, while exception links and then transfer links are taken last.
  if (b->kind == PDGL_K_TP) return -1;
  if (a->kind == PDGL_K_TP) return 1;
  if (b->kind == PDGL_K_EXCP) return -1;
  if (a->kind == PDGL_K_EXCP) return 1;
  const pdgn *ta = a->other, *tb = b->other;
  const bool ra = ta->block && (ta->block->flags2 & BB2_RARE);
  const bool rb = tb->block && (tb->block->flags2 & BB2_RARE);
  if (ra && !rb) return -1;
  if (!ra && rb) return 1;
  // Levels grow outwards, so the chain with the lower level is climbed to the larger one before
  // both go up in step. If that ends at a common interval whose header is one of the two targets,
  // the header is taken first. A climb that jumps over the wanted level ends in null, and the ids
  // decide.
  if (ta->itvl && tb->itvl) {
    const uint64_t level = ta->itvl->level > tb->itvl->level ? ta->itvl->level : tb->itvl->level;
    const itvl *va = ta->itvl, *vb = tb->itvl;
    while (va && va->level != level) va = va->parent;
    while (vb && vb->level != level) vb = vb->parent;
    while (va && vb && va != vb) {
      va = va->parent;
      vb = vb->parent;
    }
    if (va && va == vb) {
      if (va->header == ta) return -1;
      if (va->header == tb) return 1;
    }
  }
  if (ta->id < tb->id) return -1;
  return ta->id > tb->id ? 1 : 0;
}

// tmp must hold n pointers. The recursive calls can share it because each has copied its result
// back before the next merge starts writing. Taking the left element on a tie keeps equal elements
// in their order.
void dopt_merge_sort(void **array, uint64_t n, int (*cmp)(const void *, const void *), void **tmp) {
  if (n <= 1) return;
  uint64_t n1 = n / 2, n2 = n - n1;
  void **b1 = array, **b2 = array + n1;
  dopt_merge_sort(b1, n1, cmp, tmp);
  dopt_merge_sort(b2, n2, cmp, tmp);
  void **t = tmp;
  while (n1 > 0 && n2 > 0) {
    if (cmp(*b1, *b2) <= 0) {
      *t++ = *b1++;
      n1--;
    } else {
      *t++ = *b2++;
      n2--;
    }
  }
  if (n1 > 0) memcpy(t, b1, n1 * sizeof(void *));
  // Elements left over on the right are already in their final place, so only n - n2 entries are
  // copied back. Merging {1, 2} with {3, 4} ends with n2 = 2, and just two pointers return from
  // tmp.
  memcpy(array, tmp, (n - n2) * sizeof(void *));
}

int dopt_gen_cfgn_rpo_iter(pdgn *start, dopt_bits *visited, dopt_bits *on_path, uint64_t *n, pdgn **post,
                           DoptT *d) {
  return traverse(start, visited, on_path, n, post, true, d);
}

int dopt_gen_rcfgn_rpo_iter(pdgn *start, dopt_bits *visited, dopt_bits *on_path, uint64_t *n, pdgn **post,
                            DoptT *d) {
  return traverse(start, visited, on_path, n, post, false, d);
}

namespace {

// A traversal from `start` into a new order (perm): its post-order reversed. `visited` is the
// traversal's visited set, left for the caller (temp area).
int order_from(DoptT *d, pdgn *start, bool forward, pdgn ***order, uint64_t *count, dopt_bits **visited) {
  dopt_clear_temp(d);
  dopt_bits *on_path = dopt_new_bits_temp(d);
  *visited = dopt_new_bits_temp(d);
  auto **post = static_cast<pdgn **>(dopt_alloc_temp(d, d->next_pdgn_id * sizeof(pdgn *)));
  if (!*visited || !on_path || !post) return 0;
  uint64_t n = 0;
  if (!(forward ? dopt_gen_cfgn_rpo_iter : dopt_gen_rcfgn_rpo_iter)(start, *visited, on_path, &n, post, d)) return 0;
  // The post-order lies in the temp area and is lost at the next clear, so the reversed copy is
  // made in the perm area.
  if (!(*order = reversed(post, n, d))) return 0;
  *count = n;
  return 1;
}

}  // namespace

int dopt_generate_cfgn_rpo(DoptT *d) {
  if (!d->next_pdgn_id) return 1;
  dopt_bits *visited;
  if (!order_from(d, d->entry, true, &d->rpo, &d->n_rpo, &visited)) return 0;
  // Unreachable nodes lose their links into the reachable graph.
  for (uint64_t i = 0; i < d->n_rpo; i++) {
    pdgn *x = d->rpo[i];
    for (pdgl *r = x->cfg_pred; r;) {
      // Read before the disconnect, which takes r out of the list being walked.
      pdgl *next = r->next;
      if (!dopt_bit_test(visited, r->other->id)) dopt_disconnect_cfg_link(r->other, x, r->id);
      r = next;
    }
  }
  // The back edges found: marked pairs leaving reachable nodes.
  d->n_back_edges = 0;
  // A header has at least one marked link coming in, so this count is an upper bound on the number
  // of intervals; dopt_generate_interval sizes d->itvls with it.
  for (uint64_t i = 0; i < d->n_rpo; i++)
    for (const pdgl *r = d->rpo[i]->cfg_succ; r; r = r->next)
      if (r->flags & PDGL_BACK) d->n_back_edges++;
  dopt_clear_temp(d);
  return 1;
}

// Nodes without a path to d->exit, such as those of an endless loop, do not appear in this order.
// Their links are kept, unlike those of unreachable nodes in the forward order, and their rows in
// the tables built from it stay zero.
int dopt_generate_rcfgn_rpo(DoptT *d) {
  if (!d->next_pdgn_id) return 1;
  dopt_bits *visited;
  if (!order_from(d, d->exit, false, &d->rrpo, &d->n_rrpo, &visited)) return 0;
  dopt_clear_temp(d);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Reach tables, dominators and post-dominators.

namespace {

// One pass over `order`: a node's row is its own bit and the rows of the other ends of its `in`
// links (predecessors, or successors), so a link from later in the order adds nothing.
int reach_table(DoptT *d, pdgn **order, uint64_t n, pdgl *pdgn::*in, dopt_bits ***out) {
  if (!d->next_pdgn_id || !n) return 1;
  dopt_bits **t = new_table(d);
  if (!t) return 0;
  const uint64_t w = words(d);
  // With order A, B, C and links A to B, B to C and C back to B, the row of C is still empty when
  // B is handled. B ends as {A, B} and C as {A, B, C}, so the table tells what is reached without
  // taking the loop's back edge.
  for (uint64_t i = 0; i < n; i++) {
    pdgn *x = order[i];
    for (const pdgl *r = x->*in; r; r = r->next)
      for (uint64_t k = 0; k < w; k++) t[x->id][k] |= t[r->other->id][k];
    dopt_bit_set(t[x->id], x->id);
  }
  *out = t;
  return 1;
}

}  // namespace

int dopt_generate_fwd_reach_table(DoptT *d) { return reach_table(d, d->rpo, d->n_rpo, &pdgn::cfg_pred, &d->fwd_reach); }

int dopt_generate_bwd_reach_table(DoptT *d) {
  return reach_table(d, d->rrpo, d->n_rrpo, &pdgn::cfg_succ, &d->bwd_reach);
}

namespace {

// The dominator computation over `order` (rpo from the entry, or rrpo from the exit), through the
// links of each node's `in` list (predecessors, or successors). The rows of `table` (and of
// `no_tp`, when given, which leaves out sources whose block is the transfer block) are iterated to
// their fixed point from all ones; the immediate dominators are the nearest common ancestors, in
// the tree built so far, of the sources already placed in it, found by walking up from the later
// of two nodes in the order (an ancestor always comes earlier in the order, so this meets the
// nearest common ancestor the depth walk meets). Sources absent from the order take no part.
int dominators(DoptT *d, pdgn **order, uint64_t n, bool forward, dopt_bits **table, dopt_bits **no_tp,
               pdgn **idom_out) {
  const uint64_t ids = d->next_pdgn_id, w = words(d);
  auto *pos = static_cast<uint64_t *>(dopt_alloc_temp(d, ids * sizeof(uint64_t)));
  auto **idom = static_cast<pdgn **>(dopt_alloc_temp_zero(d, ids * sizeof(pdgn *)));
  dopt_bits *spare = dopt_new_bits_temp(d);
  if (!pos || !idom || !spare) return 0;
  // kNone marks nodes missing from the order. Such a node must not reach the ancestor walk, which
  // compares positions, and the link loops below skip it for that reason.
  for (uint64_t i = 0; i < ids; i++) pos[i] = kNone;
  for (uint64_t i = 0; i < n; i++) pos[order[i]->id] = i;
  pdgn *root = order[0];
  for (uint64_t i = 0; i < n; i++) {
    const uint64_t x = order[i]->id;
    for (dopt_bits **t : {table, no_tp}) {
      if (!t) continue;
      // The root is dominated by itself alone. The other rows start full because the iteration
      // only removes bits; starting them empty would settle at once on sets that are too small.
      if (i == 0) {
        memset(t[x], 0, w * 4);
        dopt_bit_set(t[x], x);
      } else {
        fill_bits(t[x], ids);
      }
    }
  }
  auto ancestor = [&](pdgn *a, pdgn *b) {
    // Requires both nodes to be the root or to have an immediate dominator already, or the climb
    // would meet null. With the root at position 0 and two of its children at 1 and 2, the second
    // climbs to 0, then the first does, and they meet there.
    while (a != b) {
      while (pos[a->id] > pos[b->id]) a = idom[a->id];
      while (pos[b->id] > pos[a->id]) b = idom[b->id];
    }
    return a;
  };
  // A link from later in the order brings in a row that may still shrink, so a single pass is not
  // enough with loops. Passes repeat until neither the tables nor the tree change.
  for (bool changed = true; changed;) {
    changed = false;
    for (uint64_t i = 1; i < n; i++) {
      pdgn *x = order[i];
      auto meet = [&](dopt_bits **t, bool skip_tp) {
        // Starts from all ones so that the intersection can narrow it. If no source takes part,
        // for example when the transfer block is the sole predecessor and is left out, the row in
        // no_tp stays full and the node counts as dominated by all nodes.
        fill_bits(spare, ids);
        for (const pdgl *r = forward ? x->cfg_pred : x->cfg_succ; r; r = r->next) {
          const pdgn *p = r->other;
          if (pos[p->id] == kNone) continue;
          if (skip_tp && p->block && (p->block->flags2 & BB2_XFER_BLOCK2)) continue;
          for (uint64_t k = 0; k < w; k++) spare[k] &= t[p->id][k];
        }
        dopt_bit_set(spare, x->id);
        if (memcmp(spare, t[x->id], w * 4) != 0) {
          memcpy(t[x->id], spare, w * 4);
          changed = true;
        }
      };
      meet(table, false);
      if (no_tp) meet(no_tp, true);
      pdgn *candidate = nullptr;
      for (const pdgl *r = forward ? x->cfg_pred : x->cfg_succ; r; r = r->next) {
        pdgn *p = r->other;
        // Sources not yet placed in the tree are passed over for now and join in a later pass. The
        // root needs its own test because its immediate dominator stays null for good.
        if (pos[p->id] == kNone || (p != root && !idom[p->id])) continue;
        candidate = candidate ? ancestor(candidate, p) : p;
      }
      if (candidate && candidate != idom[x->id]) {
        idom[x->id] = candidate;
        changed = true;
      }
    }
  }
  for (uint64_t i = 0; i < ids; i++) idom_out[i] = idom[i];
  return 1;
}

}  // namespace

int dopt_generate_dom_table(DoptT *d) {
  if (!d->next_pdgn_id || !d->n_rpo) return 1;
  // Cleared before idom is allocated from this area. dominators takes further scratch from the
  // same area and must not clear it, because idom is read after it returns.
  dopt_clear_temp(d);
  dopt_bits **dom = new_table(d), **no_tp = new_table(d);
  auto **idom = static_cast<pdgn **>(dopt_alloc_temp(d, d->next_pdgn_id * sizeof(pdgn *)));
  if (!dom || !no_tp || !idom) return 0;
  // The old tree is detached first, so that a second run does not add its links to those of the
  // first.
  for (uint64_t i = 0; i < d->n_rpo; i++) {
    d->rpo[i]->idom = nullptr;
    d->rpo[i]->dom_children = nullptr;
  }
  if (!dominators(d, d->rpo, d->n_rpo, true, dom, no_tp, idom)) return 0;
  d->dom = dom;
  d->dom_no_tp = no_tp;
  for (uint64_t i = 0; i < d->n_rpo; i++) {
    pdgn *x = d->rpo[i];
    // The root has no immediate dominator and gets no link, which makes its null idom the end of
    // each upward climb.
    if (idom[x->id] && !dopt_connect_dom_link(idom[x->id], x, d)) return 0;
  }
  dopt_clear_temp(d);
  return 1;
}

int dopt_generate_pdom_table(DoptT *d) {
  if (!d->next_pdgn_id || !d->n_rrpo) return 1;
  dopt_clear_temp(d);
  dopt_bits **pdom = new_table(d);
  auto **ipdom = static_cast<pdgn **>(dopt_alloc_temp(d, d->next_pdgn_id * sizeof(pdgn *)));
  if (!pdom || !ipdom) return 0;
  for (uint64_t i = 0; i < d->n_rrpo; i++) {
    d->rrpo[i]->ipdom = nullptr;
    d->rrpo[i]->pdom_children = nullptr;
  }
  if (!dominators(d, d->rrpo, d->n_rrpo, false, pdom, nullptr, ipdom)) return 0;
  d->pdom = pdom;
  for (uint64_t i = 0; i < d->n_rrpo; i++) {
    pdgn *x = d->rrpo[i];
    if (ipdom[x->id] && !dopt_connect_pdom_link(ipdom[x->id], x, d)) return 0;
  }
  dopt_clear_temp(d);
  return 1;
}

namespace {

// `up` chooses the tree, so one routine serves dominators and post-dominators. A node at depth 3
// is first raised two steps to match one at depth 1, then both climb together. Both arguments must
// be non-null; nodes in separate trees run off their tops at the same time and give null.
pdgn *common_ancestor(pdgn *a, pdgn *b, pdgn *pdgn::*up) {
  auto depth = [up](pdgn *p) {
    uint64_t k = 0;
    for (; p->*up; p = p->*up) k++;
    return k;
  };
  uint64_t da = depth(a), db = depth(b);
  while (da > db) {
    a = a->*up;
    da--;
  }
  while (db > da) {
    b = b->*up;
    db--;
  }
  while (a && a != b) {
    a = a->*up;
    b = b->*up;
  }
  return a;
}

}  // namespace

pdgn *dopt_nearest_common_dominator(pdgn *a, pdgn *b) { return common_ancestor(a, b, &pdgn::idom); }
pdgn *dopt_nearest_common_post_dominator(pdgn *a, pdgn *b) { return common_ancestor(a, b, &pdgn::ipdom); }

// ---------------------------------------------------------------------------------------------
// Intervals.

namespace {

// A perm copy of count entries (none for 0).
template <typename T>
bool copy_out(DoptT *d, T **from, uint64_t count, T ***to) {
  // With a count of 0 the target pointer is left as it was, so readers must go by the count.
  if (!count) return true;
  if (!(*to = static_cast<T **>(dopt_alloc_perm(d, count * sizeof(T *))))) return false;
  memcpy(*to, from, count * sizeof(T *));
  return true;
}

}  // namespace

int dopt_generate_interval(DoptT *d) {
  if (!d->next_pdgn_id || !d->n_rpo) return 1;
  d->n_itvl = 0;
  if (!d->n_back_edges) return 1;
  dopt_clear_temp(d);
  const uint64_t n = d->n_rpo, w = words(d);
  dopt_bits *member = dopt_new_bits_temp(d), *entry = dopt_new_bits_temp(d), *listed = dopt_new_bits_temp(d);
  auto **work = static_cast<pdgn **>(dopt_alloc_temp(d, n * sizeof(pdgn *)));
  auto **entries = static_cast<pdgn **>(dopt_alloc_temp(d, n * sizeof(pdgn *)));
  auto **latches = static_cast<pdgn **>(dopt_alloc_temp(d, n * sizeof(pdgn *)));
  auto **exits = static_cast<pdgn **>(dopt_alloc_temp(d, n * sizeof(pdgn *)));
  auto **inner = static_cast<itvl **>(dopt_alloc_temp(d, d->n_back_edges * sizeof(itvl *)));
  d->itvls = static_cast<itvl **>(dopt_alloc_perm(d, d->n_back_edges * sizeof(itvl *)));
  if (!member || !entry || !listed || !work || !entries || !latches || !exits || !inner || !d->itvls) return 0;
  for (uint64_t i = 0; i < n; i++) d->rpo[i]->itvl = nullptr;

  // Going backwards through the order finds the header of an inner loop before that of the loop
  // around it. The nesting step below depends on this, since it takes an interval already set on a
  // member to be an inner one.
  for (uint64_t i = n; i-- > 0;) {
    pdgn *h = d->rpo[i];
    bool header = false;
    for (const pdgl *r = h->cfg_pred; r && !header; r = r->next) header = r->flags & PDGL_BACK;
    if (!header) continue;
    auto **members = static_cast<pdgn **>(dopt_alloc_perm(d, n * sizeof(pdgn *)));
    if (!members) return 0;
    memset(member, 0, w * 4);
    memset(entry, 0, w * 4);
    memset(listed, 0, w * 4);
    uint64_t n_members = 0, n_work = 0, n_entries = 0;
    bool irreducible = false;
    entries[n_entries++] = h;
    dopt_bit_set(entry, h->id);
    // Seeds the backward walk with the sources of the back edges. A node that loops to itself adds
    // no seed, so its interval consists of the header alone.
    for (const pdgl *r = h->cfg_pred; r; r = r->next)
      if ((r->flags & PDGL_BACK) && r->other != h && !dopt_bit_test(listed, r->other->id)) {
        dopt_bit_set(listed, r->other->id);
        work[n_work++] = r->other;
      }
    while (n_work) {
      pdgn *m = work[--n_work];
      members[n_members++] = m;
      dopt_bit_set(member, m->id);
      for (const pdgl *r = m->cfg_pred; r; r = r->next) {
        pdgn *p = r->other;
        if (p == h) continue;
        // A predecessor that the header does not reach lies outside, so m is a second way in. With
        // header 2, latch 4 and an edge from 1 to member 3, node 1 is not reached from 2: node 3
        // becomes an entry, node 1 stays out and the interval is irreducible. Without fwd_reach
        // this test is skipped and predecessors are simply taken in.
        if (d->fwd_reach && !dopt_bit_test(d->fwd_reach[p->id], h->id)) {
          irreducible = true;
          if (!dopt_bit_test(entry, m->id)) {
            dopt_bit_set(entry, m->id);
            entries[n_entries++] = m;
          }
        } else if (!dopt_bit_test(member, p->id) && !dopt_bit_test(listed, p->id)) {
          dopt_bit_set(listed, p->id);
          work[n_work++] = p;
        }
      }
    }
    if (!dopt_bit_test(member, h->id)) {
      // The walk stops at the header, so it is added last here; the members are put in traversal
      // order only by dopt_sort_pdgn_in_itvl.
      members[n_members++] = h;
      dopt_bit_set(member, h->id);
    }
    auto *v = static_cast<itvl *>(dopt_alloc_perm(d, sizeof(itvl)));
    if (!v) return 0;
    // Ids continue across runs, while n_itvl restarts at 0, so arrays indexed by interval id must
    // be sized by next_itvl_id and not by n_itvl.
    v->id = d->next_itvl_id++;
    v->flags = irreducible ? ITVL_IRREDUCIBLE : 0;
    v->header = h;
    v->members = members;
    v->n_members = n_members;
    d->itvls[d->n_itvl++] = v;
    h->flags |= PDGN_HEADER;
    // Nesting: members already in an interval belong to one found earlier, inside this one.
    uint64_t level = 0, n_inner = 0;
    // A member without an interval gets this one as its innermost. Otherwise its interval is an
    // inner one, adopted once if it has no parent yet. The level is the height above the innermost
    // loops: 0 for a loop with none inside, and 2 for the outermost of three nested loops.
    for (uint64_t k = 0; k < n_members; k++) {
      pdgn *m = members[k];
      if (itvl *j = m->itvl) {
        if (j->level + 1 > level) level = j->level + 1;
        if (!j->parent) {
          j->parent = v;
          inner[n_inner++] = j;
        }
      } else {
        m->itvl = v;
      }
    }
    v->level = level;
    if (!(v->entries = static_cast<pdgn **>(dopt_alloc_perm(d, n_entries * sizeof(pdgn *))))) return 0;
    for (uint64_t k = 0; k < n_entries; k++) {
      v->entries[k] = entries[k];
      entries[k]->flags |= PDGN_ENTRY;
    }
    v->n_entry = n_entries;
    uint64_t n_latches = 0, n_exits = 0;
    for (uint64_t k = 0; k < n_members; k++) {
      pdgn *m = members[k];
      // One member can be both: the bottom of a loop that jumps back to the header or falls out is
      // listed as a latch and as an exit.
      bool latch = false, leaves = false;
      for (const pdgl *r = m->cfg_succ; r; r = r->next) {
        if (r->other == h) latch = true;
        if (!dopt_bit_test(member, r->other->id)) leaves = true;
      }
      if (latch) {
        m->flags |= PDGN_LATCH;
        latches[n_latches++] = m;
      }
      if (leaves) {
        m->flags |= PDGN_EXIT;
        exits[n_exits++] = m;
      }
    }
    if (!copy_out(d, latches, n_latches, &v->latches) || !copy_out(d, exits, n_exits, &v->exits) ||
        !copy_out(d, inner, n_inner, &v->inners))
      return 0;
    v->n_latch = n_latches;
    v->n_exit = n_exits;
    v->n_inner = n_inner;
  }
  dopt_clear_temp(d);
  return 1;
}

// Returns 0 when, in an interval of two members, the one not flagged as a header has a marked back
// edge as its first predecessor link. Later predecessor records are not looked at, and intervals
// of other sizes pass.
int dopt_check_special_loop(DoptT *d) {
  for (uint64_t i = 0; i < d->n_itvl; i++) {
    const itvl *v = d->itvls[i];
    if (v->n_members != 2) continue;
    for (uint64_t k = 0; k < 2; k++) {
      const pdgn *m = v->members[k];
      if (!(m->flags & PDGN_HEADER) && m->cfg_pred && (m->cfg_pred->flags & PDGL_BACK)) return 0;
    }
  }
  return 1;
}

// A strict comparison, so a node does not come before itself. Nodes missing from the order carry
// the largest position and sort to the end.
bool dopt_pdgn_compare(uint64_t i, uint64_t j, pdgn *const *array, uint64_t, const uint64_t *position, DoptT *) {
  return position[array[i]->id] < position[array[j]->id];
}

void dopt_qsort_pdgn(int64_t low, int64_t high, pdgn **array, uint64_t count, const uint64_t *position, DoptT *d) {
  // Partition by array[low]; the smaller side is sorted by recursion, the larger by the loop, so
  // the depth stays logarithmic.
  while (low < high) {
    // array[low..last] holds the pivot and what is smaller. For positions 5, 3, 8, 1 the scan
    // leaves 5, 3, 1, 8 with last at index 2, and the swap below gives 1, 3, 5, 8 with the pivot 5
    // in its final place. The indexes are signed because last - 1 can become -1.
    int64_t last = low;
    for (int64_t k = low + 1; k <= high; k++)
      if (dopt_pdgn_compare(uint64_t(k), uint64_t(low), array, count, position, d)) {
        last++;
        pdgn *t = array[last];
        array[last] = array[k];
        array[k] = t;
      }
    pdgn *t = array[low];
    array[low] = array[last];
    array[last] = t;
    if (last - low < high - last) {
      dopt_qsort_pdgn(low, last - 1, array, count, position, d);
      low = last + 1;
    } else {
      dopt_qsort_pdgn(last + 1, high, array, count, position, d);
      high = last - 1;
    }
  }
}

// An interval without latches must not get as far as the call, where the unsigned count less one
// would wrap before use; a single latch needs no sorting.
int dopt_sort_latches_in_itvl(itvl *v, const uint64_t *position, DoptT *d) {
  if (v->n_latch > 1) dopt_qsort_pdgn(0, int64_t(v->n_latch) - 1, v->latches, v->n_latch, position, d);
  return 1;
}

int dopt_sort_pdgn_in_itvl(DoptT *d) {
  if (!d->next_pdgn_id || !d->n_itvl) return 1;
  dopt_clear_temp(d);
  auto **sets = static_cast<dopt_bits **>(dopt_alloc_temp_zero(d, d->next_itvl_id * sizeof(dopt_bits *)));
  auto *fill = static_cast<uint64_t *>(dopt_alloc_temp_zero(d, d->next_itvl_id * sizeof(uint64_t)));
  auto *position = static_cast<uint64_t *>(dopt_alloc_temp(d, d->next_pdgn_id * sizeof(uint64_t)));
  if (!sets || !fill || !position) return 0;
  for (uint64_t i = 0; i < d->n_itvl; i++) {
    const itvl *v = d->itvls[i];
    if (!(sets[v->id] = dopt_new_bits_temp(d))) return 0;
    for (uint64_t k = 0; k < v->n_members; k++) dopt_bit_set(sets[v->id], v->members[k]->id);
  }
  for (uint64_t i = 0; i < d->next_pdgn_id; i++) position[i] = kNone;
  for (uint64_t i = 0; i < d->n_rpo; i++) position[d->rpo[i]->id] = i;
  // Refills the member arrays in place instead of sorting them. Membership was saved in the bit
  // sets beforehand, so overwriting the arrays loses nothing, and walking the order once leaves
  // each array in traversal order.
  for (uint64_t i = 0; i < d->n_rpo; i++) {
    pdgn *p = d->rpo[i];
    for (uint64_t k = 0; k < d->n_itvl; k++) {
      itvl *v = d->itvls[k];
      if (dopt_bit_test(sets[v->id], p->id)) v->members[fill[v->id]++] = p;
    }
  }
  for (uint64_t k = 0; k < d->n_itvl; k++) dopt_sort_latches_in_itvl(d->itvls[k], position, d);
  dopt_clear_temp(d);
  return 1;
}

namespace {

// Every interval once, in order of first appearance along `order`, each after the intervals that
// contain it.
int interval_list(DoptT *d, pdgn **order, uint64_t n, itvl ***out, uint64_t *count) {
  *count = 0;
  if (!n || !d->n_itvl) return 1;
  dopt_clear_temp(d);
  auto *listed = static_cast<bool *>(dopt_alloc_temp_zero(d, d->next_itvl_id));
  auto **chain = static_cast<itvl **>(dopt_alloc_temp(d, d->n_itvl * sizeof(itvl *)));
  auto **list = static_cast<itvl **>(dopt_alloc_perm(d, d->n_itvl * sizeof(itvl *)));
  if (!listed || !chain || !list) return 0;
  uint64_t k = 0;
  for (uint64_t i = 0; i < n; i++) {
    uint64_t depth = 0;
    // Collects the chain from the innermost interval outwards, and the loop below unwinds it from
    // the far end. A first node inside an inner loop thus lists the outer loop before the inner
    // one. The bound keeps the chain within its n_itvl slots.
    for (itvl *v = order[i]->itvl; v && depth < d->n_itvl; v = v->parent) chain[depth++] = v;
    while (depth-- > 0) {
      itvl *v = chain[depth];
      if (listed[v->id]) continue;
      listed[v->id] = true;
      list[k++] = v;
    }
  }
  *out = list;
  *count = k;
  dopt_clear_temp(d);
  return 1;
}

}  // namespace

int dopt_generate_fwd_itvl_list(DoptT *d) { return interval_list(d, d->rpo, d->n_rpo, &d->fwd_itvl, &d->n_fwd_itvl); }

int dopt_generate_bwd_itvl_list(DoptT *d) {
  return interval_list(d, d->rrpo, d->n_rrpo, &d->bwd_itvl, &d->n_bwd_itvl);
}

void dopt_set_itvl_contain_info(itvl *v, DoptT *) {
  // The content flags are gathered anew, so that a property whose last carrier has left the
  // interval disappears. The members include those of nested loops, so a call in an inner loop
  // also flags the loops around it.
  v->flags &= ~ITVL_CONTENTS;
  for (uint64_t k = 0; k < v->n_members; k++) {
    const pdgn *m = v->members[k];
    if (const bbattr *b = m->block) {
      if (b->flags & BB_IN_TRY) v->flags |= ITVL_TRY;
      if (b->flags2 & BB2_RARE) v->flags |= ITVL_RARE;
      if (b->flags & BB_FROM_HANDLER) v->flags |= ITVL_FROM_HANDLER;
    }
    if (m->flags & PDGN_CALL) v->flags |= ITVL_CALL;
    if (m->flags & PDGN_JSR) v->flags |= ITVL_JSR;
    if (m->flags & PDGN_HEAVY) v->flags |= ITVL_HEAVY;
    if (m->flags & PDGN_KILLS_LOOP_REG) v->flags |= ITVL_KILLS_LOOP_REG;
    if (m->flags & PDGN_CONTENT_400) v->flags |= ITVL_CONTENT_400;
  }
}

// ---------------------------------------------------------------------------------------------
// Control dependence.

namespace {

struct CdgFrame {
  pdgn *node;
  pdgl *next;  // the next dependence record to follow
};

}  // namespace

void dopt_gen_cdg_rpo_trav_mark_backward(pdgl *record, DoptT *) {
  // A dependence is carried when it holds for a later pass of a loop rather than the current one;
  // the twin record gets the same mark, so it can be read from either end.
  record->flags |= PDGL_CARRIED;
  if (pdgl *twin = with_id(record->other->cdg_pred, record->id)) twin->flags |= PDGL_CARRIED;
}

// The caller's frames must have room for next_pdgn_id entries. The visited set is shared between
// calls, so a node already expanded from an earlier start is not walked again, and on_path is
// empty once more when the walk ends.
int dopt_gen_cdg_rpo_trav(pdgn *node, dopt_bits *visited, dopt_bits *on_path, void *frames, DoptT *d) {
  if (dopt_bit_test(visited, node->id)) return 1;
  auto *stack = static_cast<CdgFrame *>(frames);
  uint64_t top = 0;
  dopt_bit_set(visited, node->id);
  dopt_bit_set(on_path, node->id);
  stack[top++] = {node, node->cdg_succ};
  while (top) {
    CdgFrame &f = stack[top - 1];
    pdgl *l = f.next;
    if (!l) {
      dopt_bit_clear(on_path, f.node->id);
      top--;
      continue;
    }
    f.next = l->next;
    pdgn *t = l->other;
    if (dopt_bit_test(on_path, t->id)) {
      dopt_gen_cdg_rpo_trav_mark_backward(l, d);
      // Records with the same successor index stem from the same branch outcome. If that outcome
      // leads into the next pass for one dependent node, it does so for the others too, so they
      // are marked together.
      for (pdgl *m = f.node->cdg_succ; m; m = m->next)
        if (m->succ_index == l->succ_index && !(m->flags & PDGL_CARRIED)) dopt_gen_cdg_rpo_trav_mark_backward(m, d);
    }
    if (!dopt_bit_test(visited, t->id)) {
      dopt_bit_set(visited, t->id);
      dopt_bit_set(on_path, t->id);
      stack[top++] = {t, t->cdg_succ};
    }
  }
  return 1;
}

int dopt_generate_cdg(DoptT *d) {
  if (!d->next_pdgn_id || !d->n_rpo) return 1;
  dopt_clear_temp(d);
  dopt_bits *visited = dopt_new_bits_temp(d), *on_path = dopt_new_bits_temp(d);
  void *frames = dopt_alloc_temp(d, d->next_pdgn_id * sizeof(CdgFrame));
  if (!visited || !on_path || !frames) return 0;
  // Dependence links are built from scratch; without this reset a second run would add to the old
  // lists.
  for (uint64_t i = 0; i < d->n_rpo; i++) d->rpo[i]->cdg_pred = d->rpo[i]->cdg_succ = nullptr;
  for (uint64_t i = 0; i < d->n_rpo; i++) {
    // The nodes from a branch target up the post-dominator tree, stopping before a's own
    // post-dominator, run because that edge was taken. If a branches to b and c, which join at d,
    // the edge to b links b alone. For a latch the climb from the header can arrive back at the
    // latch, which then depends on itself. An edge straight to a->ipdom gives no link.
    pdgn *a = d->rpo[i];
    for (const pdgl *l = a->cfg_succ; l; l = l->next)
      for (pdgn *b = l->other; b && b != a->ipdom; b = b->ipdom)
        if (!dopt_connect_cdg_link(a, b, l->succ_index, 0, d)) return 0;
  }
  for (uint64_t i = 0; i < d->n_rpo; i++)
    if (!dopt_gen_cdg_rpo_trav(d->rpo[i], visited, on_path, frames, d)) return 0;
  dopt_clear_temp(d);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Loop domains.

namespace {

// The domain of every interval of `list`: its members, and the nodes of `order` between the
// anchor (the nearest common dominator of the entries, or post-dominator of the exits) and the
// interval's furthest entry (exit) that the anchor reaches and that reach an entry (are reached
// by an exit), with the domains of the intervals such nodes lie in.
int domains(DoptT *d, itvl **list, uint64_t n_list, pdgn **order, uint64_t n_order, bool forward) {
  dopt_clear_temp(d);
  const uint64_t w = words(d);
  auto **sets = static_cast<dopt_bits **>(dopt_alloc_temp_zero(d, d->next_itvl_id * sizeof(dopt_bits *)));
  auto **domain_sets = static_cast<dopt_bits **>(dopt_alloc_temp_zero(d, d->next_itvl_id * sizeof(dopt_bits *)));
  auto *done = static_cast<bool *>(dopt_alloc_temp_zero(d, d->next_itvl_id));
  auto *pos = static_cast<uint64_t *>(dopt_alloc_temp(d, d->next_pdgn_id * sizeof(uint64_t)));
  if (!sets || !domain_sets || !done || !pos) return 0;
  // The member sets of all intervals are built before the main loop, because the climb through
  // enclosing intervals there tests sets of intervals other than the current one.
  for (uint64_t i = 0; i < d->n_itvl; i++) {
    const itvl *v = d->itvls[i];
    if (!(sets[v->id] = dopt_new_bits_temp(d)) || !(domain_sets[v->id] = dopt_new_bits_temp(d))) return 0;
    for (uint64_t k = 0; k < v->n_members; k++) dopt_bit_set(sets[v->id], v->members[k]->id);
  }
  for (uint64_t i = 0; i < d->next_pdgn_id; i++) pos[i] = kNone;
  for (uint64_t i = 0; i < n_order; i++) pos[order[i]->id] = i;
  dopt_bits **reach = forward ? d->fwd_reach : d->bwd_reach;
  // forward: x reaches y when bit x is in y's row; backward: when bit y is in x's row.
  auto reaches = [&](const pdgn *x, const pdgn *y) {
    return forward ? dopt_bit_test(reach[y->id], x->id) : dopt_bit_test(reach[x->id], y->id);
  };
  for (uint64_t li = 0; li < n_list; li++) {
    itvl *v = list[li];
    pdgn **ends = forward ? v->entries : v->exits;
    const uint64_t n_ends = forward ? v->n_entry : v->n_exit;
    // For a loop with a single entry the anchor is that entry itself, the span below holds nothing
    // else, and the domain is just the members. Several entries move the anchor up to a common
    // dominator. An interval without exits has no backward anchor and also keeps its members
    // alone.
    pdgn *c = n_ends ? ends[0] : nullptr;
    for (uint64_t k = 1; k < n_ends && c; k++)
      c = forward ? dopt_nearest_common_dominator(c, ends[k]) : dopt_nearest_common_post_dominator(c, ends[k]);
    // n_order slots are enough because the bit set b keeps a node from being added twice.
    auto **dom = static_cast<pdgn **>(dopt_alloc_perm(d, (n_order ? n_order : 1) * sizeof(pdgn *)));
    if (!dom) return 0;
    dopt_bits *b = domain_sets[v->id];
    memcpy(b, sets[v->id], w * 4);
    uint64_t n = 0;
    for (uint64_t k = 0; k < v->n_members; k++) dom[n++] = v->members[k];
    if (c && pos[c->id] != kNone && reach) {
      // Nodes between the anchor and the ends can only sit in this span of the order, as the reach
      // tables leave out links that run against it.
      uint64_t hi = pos[c->id];
      for (uint64_t k = 0; k < n_ends; k++)
        if (pos[ends[k]->id] != kNone && pos[ends[k]->id] > hi) hi = pos[ends[k]->id];
      for (uint64_t p = pos[c->id]; p <= hi; p++) {
        pdgn *m = order[p];
        if (m == c || dopt_bit_test(b, m->id)) continue;
        if (forward ? !reaches(c, m) : !reaches(m, c)) continue;
        for (uint64_t k = 0; k < n_ends; k++) {
          pdgn *e = ends[k];
          if (m == e) break;
          if (forward ? !reaches(m, e) : !reaches(e, m)) continue;
          dom[n++] = m;
          dopt_bit_set(b, m->id);
          // Once a node of another interval is taken in, the domains of the intervals around it
          // come too, climbing until one is v or contains the anchor. An interval whose domain has
          // not been computed yet is passed over, and the climb goes on to its parent.
          for (itvl *j = m->itvl; j && j != v && !dopt_bit_test(sets[j->id], c->id); j = j->parent) {
            if (!done[j->id]) continue;
            pdgn **jd = forward ? j->df_domain : j->pdf_domain;
            const uint64_t nj = forward ? j->n_df : j->n_pdf;
            for (uint64_t x = 0; x < nj; x++)
              if (!dopt_bit_test(b, jd[x]->id)) dom[n++] = jd[x];
            // The bits are merged after the copy loop, which needs b as it was to tell which nodes
            // are new.
            for (uint64_t x = 0; x < w; x++) b[x] |= domain_sets[j->id][x];
          }
          // Reaching one end is enough, so the remaining ones are not tried.
          break;
        }
      }
    }
    if (forward) {
      v->dom_anchor = c;
      v->df_domain = dom;
      v->n_df = n;
    } else {
      v->pdom_anchor = c;
      v->pdf_domain = dom;
      v->n_pdf = n;
    }
    done[v->id] = true;
  }
  dopt_clear_temp(d);
  return 1;
}

}  // namespace

// Expects the forward order, fwd_itvl and the dominator tree to be in place. If fwd_reach is null,
// each domain is reduced to the members of its interval.
int dopt_generate_df_domain(DoptT *d) {
  if (!d->next_pdgn_id || !d->next_itvl_id) return 1;
  return domains(d, d->fwd_itvl, d->n_fwd_itvl, d->rpo, d->n_rpo, true);
}

// The mirror of the forward case: it relies on the reverse order, bwd_itvl, bwd_reach and the
// post-dominator tree, and works from the exits instead of the entries.
int dopt_generate_pdf_domain(DoptT *d) {
  if (!d->next_pdgn_id || !d->next_itvl_id) return 1;
  return domains(d, d->bwd_itvl, d->n_bwd_itvl, d->rrpo, d->n_rrpo, false);
}
