// The loop-nesting search shared by the loop forest and the component renumbering: every block
// becomes a node with attributed edges, and a search over the depth-first positions, from the last
// towards the first, finds each loop's header and body, nests the loops found earlier inside the
// ones found later, and notes the loops entered other than through their header.
#include <cstring>

#include "frontend/blockgraph.h"
#include "frontend/loops.h"
#include "host/work_pool.h"
#include "minfo.h"

void *jit_lwcalloc_genlinfo(minfo *mi, uint64_t size) {
  void *p = bb_table_alloc(mi->wmem_pass, size ? size : 8);
  memset(p, 0, size ? size : 8);
  return p;
}

void *jit_wcalloc_genlinfo(minfo *mi, uint64_t size) {
  void *p = bb_table_alloc(mi->wmem, size ? size : 8);
  memset(p, 0, size ? size : 8);
  return p;
}

node_info *loop_representative(node_info *n) {
  while (n && n->parent) n = n->parent;
  return n;
}

// ---------------------------------------------------------------------------------------------
// Node graph.

node_info *make_a_node_info(minfo *mi, bbattr *block) {
  node_info *n = (node_info *)jit_lwcalloc_genlinfo(mi, sizeof(node_info));
  n->block = block;
  n->id = block->id;
  n->pos = -1;
  if (block->flags2 & BB2_XFER_RESUME) n->flags |= NODE_RESUME;
  // A node whose block lies in a try range contains a try-range block.
  if (block->flags & BB_IN_TRY) n->flags |= NODE_TRY;
  return n;
}

static uint16_t classify_edge(minfo *mi, const node_info *s, const node_info *t) {
  if (s->region >= 0 && t->region >= 0 && s->region != t->region) return EDGE_REGIONS;
  if (s->region == -1 && t->region != -1) return EDGE_FROM_XFER;
  uint16_t a = 0;
  if (t->id == mi->n_bb - 1) a |= EDGE_TO_EXIT;
  if (!(s->block->flags2 & 0x100) && (t->block->flags2 & 0x100)) a |= EDGE_INTO_0x100;
  if (!(s->block->flags2 & BB2_RARE) && (t->block->flags2 & BB2_RARE)) a |= EDGE_INTO_RARE;
  if (s->pos >= 0 && s->pos >= t->pos) a |= EDGE_BACK;
  return a;
}

int init_node_and_link(minfo *mi, node_info ***nodes_io, int build_order) {
  if (build_order == 1 && !generate_dfs_list(mi)) return -1;
  uint32_t n = mi->n_bb;
  node_info **nodes = *nodes_io;
  if (!nodes) {
    nodes = (node_info **)jit_lwcalloc_genlinfo(mi, sizeof(node_info *) * n);
    for (uint32_t i = 0; i < n; i++) {
      bbattr *b = mi->bbattr[i];
      if (!(b->flags & BB_DELETED)) nodes[i] = make_a_node_info(mi, b);
    }
    *nodes_io = nodes;
  } else {
    for (uint32_t i = 0; i < n; i++)
      if (node_info *x = nodes[i]) {
        x->in = nullptr;
        x->out = nullptr;
        x->n_out = 0;
        x->pos = -1;
        x->region = 0;
      }
  }
  // Depth-first positions and region numbers.
  for (uint32_t i = 0; i < mi->n_dfs; i++)
    if (node_info *x = nodes[mi->dfs[i]]) x->pos = (int32_t)i;
  int32_t region = 0;
  for (uint32_t i = 1; i < mi->n_dfs; i++) {
    node_info *x = nodes[mi->dfs[i]];
    if (!x) continue;
    const bbattr *b = x->block;
    if (b->flags2 & BB2_XFER_BLOCK) region = -1;
    else if (region >= 0 && (b->flags & (BB_HANDLER_ENTRY | BB_JSR_ENTRY))) region++;
    x->region = region;
  }
  // Edges: each node's successors in order (the exit pad's array lists predecessors).
  uint32_t serial = 0;
  int back = 0;
  for (uint32_t i = 0; i + 1 < n; i++) {
    node_info *s = nodes[i];
    if (!s) continue;
    bbattr *b = s->block;
    if (b->n_succ == 0) continue;
    s->out = (edge_info *)jit_lwcalloc_genlinfo(mi, sizeof(edge_info) * b->n_succ);
    for (uint32_t k = 0; k < b->n_succ; k++) {
      int32_t v = b->succ[k];
      uint32_t tid = (uint32_t)(v < 0 ? -v : v);
      if (tid >= n || !nodes[tid]) continue;
      node_info *t = nodes[tid];
      edge_info *o = &s->out[s->n_out++];
      o->node = t;
      o->serial = serial;
      o->attr = classify_edge(mi, s, t);
      edge_info *in = (edge_info *)jit_lwcalloc_genlinfo(mi, sizeof(edge_info));
      in->node = s;
      in->serial = serial;
      in->attr = o->attr;
      // Incoming lists keep the order in which the edges were made.
      edge_info **tail = &t->in;
      while (*tail) tail = &(*tail)->next;
      *tail = in;
      serial++;
      if (o->attr & EDGE_BACK) back++;
    }
  }
  return back;
}

// ---------------------------------------------------------------------------------------------
// The nesting search.

namespace {

// State of the search for one candidate header.
struct scc_work {
  node_info **stack;
  uint32_t depth;
  uint32_t stamp;
  node_list *side;  // side entries of the loop being built
};

bool in_set(const scc_work &w, const node_info *x) { return x->mark == w.stamp; }
void put_in_set(scc_work &w, node_info *x) { x->mark = w.stamp; }

node_list *push_node(minfo *mi, node_list *list, node_info *x) {
  node_list *l = (node_list *)jit_lwcalloc_genlinfo(mi, sizeof(node_list));
  l->node = x;
  l->next = list;
  return l;
}

void record_side_entry(minfo *mi, scc_work &w, node_info *x) {
  for (node_list *l = w.side; l; l = l->next)
    if (l->node == x) return;
  w.side = push_node(mi, w.side, x);
}

}  // namespace

// Pulls in the side entries of the loop that `y` heads when that loop is entered other than
// through its header.
static void traverseMultiHeader(minfo *mi, scc_work &w, node_info *wn, node_info *y) {
  if (!(y->flags & NODE_HEADER) || !y->nest || !(y->nest->flags & NEST_SIDE_ENTRY)) return;
  for (node_list *l = y->nest->side_entry; l; l = l->next) {
    node_info *s = l->node;
    if (in_set(w, s)) continue;
    if (s->pos < wn->pos) {
      record_side_entry(mi, w, s);
    } else {
      put_in_set(w, s);
      w.stack[w.depth++] = s;
    }
  }
}

static void traverse_backward(minfo *mi, scc_work &w, node_info *wn, node_info *x) {
  node_info *r = loop_representative(x);
  for (edge_info *e = r->in; e; e = e->next) {
    if (e->attr & EDGE_BACK) continue;
    if (e->attr & EDGE_REGIONS) {
      wn->flags |= NODE_CROSS_REGION;
      continue;
    }
    if (e->attr & EDGE_FROM_XFER) continue;
    node_info *src = e->node;
    if (src->block->flags & BB_IN_TRY) wn->flags |= NODE_TRY;
    if (src->block->flags & BB_HAS_INVOKE) wn->flags |= NODE_INVOKE_PRED;
    node_info *y = loop_representative(src);
    traverseMultiHeader(mi, w, wn, y);
    if (in_set(w, y)) continue;
    if (y->pos >= wn->pos) {
      put_in_set(w, y);
      w.stack[w.depth++] = y;
    } else {
      record_side_entry(mi, w, y);
      wn->flags |= NODE_MULTI_ENTRY;
    }
  }
}

static void sort_children_by_position(loop_nest *rec) {
  loop_nest *sorted = nullptr;
  loop_nest *c = rec->child;
  while (c) {
    loop_nest *next = c->sibling;
    loop_nest **pp = &sorted;
    while (*pp && (*pp)->header->pos >= c->header->pos) pp = &(*pp)->sibling;
    c->sibling = *pp;
    *pp = c;
    c = next;
  }
  rec->child = sorted;
}

static void collapse(loop_forest *root, node_info *w, node_list *body, node_list *side) {
  loop_nest *rec = &root->records[root->next_loop];
  int32_t k = root->next_loop++;
  rec->header = w;
  rec->flags = NEST_TOP;
  rec->loop = k;
  rec->side_entry = side;
  w->nest = rec;
  w->loop = k;
  w->flags |= NODE_ABSORBED;
  bool resume = (w->flags & (NODE_RESUME | NODE_HAS_RESUME)) != 0;
  node_list *kept = nullptr;
  int n_children = 0;
  for (node_list *l = body; l;) {
    node_list *next = l->next;
    node_info *x = l->node;
    x->parent = w;
    w->flags |= x->flags & (NODE_TRY | NODE_MULTI_ENTRY | NODE_INVOKE_PRED);
    if (x->flags & (NODE_RESUME | NODE_HAS_RESUME)) resume = true;
    if ((x->flags & NODE_HEADER) && x->nest && (x->nest->flags & NEST_TOP)) {
      x->nest->flags &= ~NEST_TOP;
      x->nest->sibling = rec->child;
      rec->child = x->nest;
      if (++n_children == 2) rec->flags |= NEST_MULTI_CHILD;
    } else {
      x->loop = k;
      x->flags |= NODE_ABSORBED;
      l->next = kept;
      kept = l;
      rec->n_body++;
    }
    l = next;
  }
  // The body list keeps the order in which the nodes were found.
  node_list *rev = nullptr;
  while (kept) {
    node_list *next = kept->next;
    kept->next = rev;
    rev = kept;
    kept = next;
  }
  rec->body = rev;
  sort_children_by_position(rec);
  if (resume) {
    rec->flags |= NEST_RESUME;
    w->flags |= NODE_HAS_RESUME;
  }
  if (w->flags & NODE_CROSS_REGION) rec->flags |= NEST_CROSS_REGION;
  if ((w->flags & NODE_TRY) || (w->block->flags & BB_IN_TRY)) rec->flags |= NEST_TRY;
  if (w->flags & NODE_MULTI_ENTRY) rec->flags |= NEST_SIDE_ENTRY;
  if (w->flags & NODE_INVOKE_PRED) rec->flags |= NEST_INVOKE_PRED;
  w->flags |= NODE_HEADER;
}

void detect_a_scc(minfo *mi, node_info **nodes, node_info *w, loop_forest *root) {
  (void)nodes;
  if (!root->stack) {
    root->stack_cap = mi->n_bb + 1;
    root->stack = (node_info **)jit_lwcalloc_genlinfo(mi, sizeof(node_info *) * root->stack_cap);
  }
  scc_work work{root->stack, 0, ++root->stamp, nullptr};
  put_in_set(work, w);
  bool header = false;
  // a. The representatives of the back-edge sources.
  for (edge_info *e = w->in; e; e = e->next) {
    if (!(e->attr & EDGE_BACK)) continue;
    header = true;
    node_info *r = loop_representative(e->node);
    if (r != w && !in_set(work, r)) {
      put_in_set(work, r);
      work.stack[work.depth++] = r;
    }
  }
  if (!header) return;
  // b. Their side entries.
  for (edge_info *e = w->in; e; e = e->next)
    if (e->attr & EDGE_BACK) traverseMultiHeader(mi, work, w, loop_representative(e->node));
  // c. The body, walking backwards from the latches.
  node_list *body = nullptr;
  node_list **tail = &body;
  while (work.depth > 0) {
    node_info *x = work.stack[--work.depth];
    if (loop_representative(x) != x) {
      w->flags |= NODE_MULTI_ENTRY;
    } else {
      node_list *l = (node_list *)jit_lwcalloc_genlinfo(mi, sizeof(node_list));
      l->node = x;
      *tail = l;
      tail = &l->next;
    }
    traverse_backward(mi, work, w, x);
  }
  // d. The loop.
  collapse(root, w, body, work.side);
}

// Candidate headers are taken from the last depth-first position towards the first, so inner
// loops are found before the loops around them.
void targan_scc(minfo *mi, node_info **nodes, loop_forest *root) {
  for (uint32_t i = 0; i < mi->n_bb; i++)
    if (nodes[i]) nodes[i]->mark = 0;
  root->stamp = 0;
  for (int64_t p = (int64_t)mi->n_dfs - 2; p >= 1; p--) {
    node_info *w = nodes[mi->dfs[p]];
    if (w) detect_a_scc(mi, nodes, w, root);
  }
}

void put_attribute_on_lattr(minfo *mi, node_info **nodes, loop_forest *root) {
  (void)root;
  for (uint32_t i = 0; i < mi->n_bb; i++) {
    node_info *s = nodes[i];
    if (!s) continue;
    for (uint32_t k = 0; k < s->n_out; k++) {
      const edge_info &e = s->out[k];
      int32_t sl = s->loop, tl = e.node->loop;
      bool leaves = (tl > sl && sl != 0) || (tl == 0 && sl >= 1);
      if (!leaves || !(e.attr & EDGE_INTO_0x100)) continue;
      node_info *r = loop_representative(s);
      if (r && r->nest) r->nest->flags |= NEST_LEFT_0x10;
    }
  }
}

loop_nest *detect_scc(minfo *mi, node_info **nodes, int n_back_edges, loop_forest *root) {
  uint32_t n_entry = mi->bbattr[0]->n_succ;
  uint32_t n_rec = (uint32_t)(n_back_edges > 0 ? n_back_edges : 0) + n_entry + 1;
  loop_nest *recs = (loop_nest *)jit_wmem_alloc(0, mi->wmem_pass, sizeof(loop_nest) * n_rec);
  if (!recs) return nullptr;
  memset(recs, 0, sizeof(loop_nest) * n_rec);
  root->records = recs;
  root->n_records = n_rec;
  root->root = &recs[0];
  root->handler_list = root->xfer_list = nullptr;
  root->stack = nullptr;
  // Loop numbers start after the entry pad's successor count; 0 stands for no loop.
  root->next_loop = (int32_t)(n_entry > 0 ? n_entry : 1);
  targan_scc(mi, nodes, root);
  put_attribute_on_lattr(mi, nodes, root);
  // The top-level loops, sorted by where their header lies; pushing in front leaves each list in
  // descending position order.
  loop_nest *main_list = nullptr;
  for (uint32_t p = 1; p + 1 < mi->n_dfs; p++) {
    node_info *h = nodes[mi->dfs[p]];
    if (!h || !(h->flags & NODE_HEADER) || !h->nest || !(h->nest->flags & NEST_TOP)) continue;
    loop_nest *rec = h->nest;
    if (h->region == -1) {
      rec->sibling = root->xfer_list;
      root->xfer_list = rec;
    } else if (h->block->flags & (BB_HANDLER_ENTRY | BB_FROM_HANDLER)) {
      rec->sibling = root->handler_list;
      root->handler_list = rec;
    } else {
      rec->sibling = main_list;
      main_list = rec;
    }
  }
  recs[0].child = main_list;
  recs[0].flags |= NEST_ROOT;
  return recs;
}
