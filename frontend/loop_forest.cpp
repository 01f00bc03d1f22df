// The loop forest and the loop table. The nest records of the loop-nesting search are reduced to
// chains of singly nested loops (a loop with several inner loops, or one entered other than through
// its header, absorbs its non-chain inner loops and becomes a flat record); every chain becomes one
// multi-level loop-table entry, every flat record one flat entry, and the blocks get their loop
// fields and marks.
#include <cstring>

#include "frontend/blockgraph.h"
#include "frontend/loops.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"

// Turns the control-flow graph into the method's loop table. The nesting search hands over a
// forest of loop records, which is first completed with the handler and transfer loops, then
// reduced, measured and finally written out as linfo entries with one lattr per level. Each stage
// relies on the previous one: bodies must be complete before block ranges are taken, and all
// ranges must be known before exits are found. Nodes, edges, records and lists live in the pass
// pool and vanish when it is cleared, while the table entries come from mi->wmem and outlast it.
int useTreeLoopInfo = 0;

// The two option sets are tested first, so queryOption is not called when both are unset.
static bool option_on(const char *name) {
  return (optionsSet[0] || optionsSet[1]) && queryOption(name);
}

// ---------------------------------------------------------------------------------------------
// Loop construction.

int construct_loops_bare(minfo *mi) {
  if (option_on("NBBDFSSORT")) return 0;
  if (bb_straightening_basedon_scc(mi) != 0) return 1;
  reverse_cond_along_dfs(mi);
  if (option_on("NLOOPINFO")) {
    jit_wmem_clear(mi->wmem_pass);
    return 0;
  }
  if (!construct_loop_structure(mi)) return 1;
  generate_dfs_list(mi);
  if (option_on("NDUPLPCNTR")) {
    jit_wmem_clear(mi->wmem_pass);
    return 0;
  }
  if (mi->n_loop > 0 && !transform_loop_structure(mi)) {
    jit_wmem_clear(mi->wmem_pass);
    return 1;
  }
  // Drops the nodes, records and lists of the search. Nothing kept in the loop table may point
  // into this pool.
  jit_wmem_clear(mi->wmem_pass);
  return 0;
}

int construct_loops(minfo *mi) { return construct_loops_bare(mi); }

// Returns 1 when the table has been built and 0 on failure. The back-edge count from
// init_node_and_link matters beyond its sign: detect_scc sizes the record array with it.
int construct_loop_structure(minfo *mi) {
  useTreeLoopInfo = 0;
  node_info **nodes = nullptr;
  int back = init_node_and_link(mi, &nodes, 1);
  if (back < 0) return 0;
  loop_forest *root = (loop_forest *)jit_lwcalloc_genlinfo(mi, sizeof(loop_forest));
  // Without nest records no loop can be described; the table stays as it was.
  if (!detect_scc(mi, nodes, back, root)) return 0;
  // Both merges come before set_orignest and the later steps, because those reach loops only
  // through the root's child links; a loop left in a side list would get neither a depth nor a
  // table entry.
  merge_loop_with_ehandler(root);
  merge_loop_with_tp(root);
  set_orignest(root->root, 0);
  shrink_loop_forest(mi, root);
  collect_linfo(mi, root);
  register_linfo(mi, root);
  detect_loops_within_rare_path(mi);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The forest.

static void append_children(loop_nest *parent, loop_nest *list) {
  loop_nest **pp = &parent->child;
  while (*pp) pp = &(*pp)->sibling;
  *pp = list;
}

void merge_loop_with_ehandler(loop_forest *root) {
  append_children(root->root, root->handler_list);
  root->handler_list = nullptr;
}

void merge_loop_with_tp(loop_forest *root) {
  append_children(root->root, root->xfer_list);
  root->xfer_list = nullptr;
}

// The root has depth 0 and outermost loops depth 1. Shrinking does not renumber, so a depth-3 loop
// adopted by a depth-1 record still reports 3.
void set_orignest(loop_nest *rec, int depth) {
  rec->depth = depth;
  for (loop_nest *c = rec->child; c; c = c->sibling) set_orignest(c, depth + 1);
}

static constexpr uint32_t NEST_NOT_CHAIN =
    NEST_MULTI_CHILD | NEST_ROOT | NEST_CROSS_REGION | NEST_LEFT_0x10 | NEST_SIDE_ENTRY;
// The chain-breaking marks without NEST_ROOT. After shrinking, a child of the root that carries
// one of them becomes a flat entry.
static constexpr uint32_t NEST_FLAT_MARKS =
    NEST_MULTI_CHILD | NEST_CROSS_REGION | NEST_LEFT_0x10 | NEST_SIDE_ENTRY;

static bool is_simple_chain(const loop_nest *rec) {
  for (; rec; rec = rec->child) {
    if (rec->flags & NEST_NOT_CHAIN) return false;
    if (rec->child && rec->child->sibling) return false;
  }
  return true;
}

// Appends fresh cells and leaves src untouched, so an inner loop keeps its own body list after its
// nodes are added to an outer one. This also lets append_node pass a cell that lives on the stack.
static node_list *copy_list_append(minfo *mi, node_list *dst, node_list *src) {
  node_list **tail = &dst;
  while (*tail) tail = &(*tail)->next;
  for (node_list *l = src; l; l = l->next) {
    node_list *n = (node_list *)jit_lwcalloc_genlinfo(mi, sizeof(node_list));
    n->node = l->node;
    *tail = n;
    tail = &n->next;
  }
  return dst;
}

static node_list *append_node(minfo *mi, node_list *dst, node_info *x) {
  node_list one{x, nullptr};
  return copy_list_append(mi, dst, &one);
}

// Dissolves child into parent: its header becomes an ordinary body node, and all its nodes take
// the parent's loop number and header. With 3 body nodes in the parent and 2 in the child, n_body
// becomes 3 + 2 + 1 = 6, the 1 being the child's former header.
void merge_loop(minfo *mi, loop_nest *parent, loop_nest *child) {
  node_info *ph = parent->header;
  auto absorb = [&](node_info *x) {
    x->loop = parent->loop;
    x->parent = ph;
  };
  node_info *ch = child->header;
  absorb(ch);
  ch->flags &= ~NODE_HEADER;
  ch->nest = nullptr;
  for (node_list *l = child->body; l; l = l->next) absorb(l->node);
  parent->body = append_node(mi, parent->body, ch);
  parent->body = copy_list_append(mi, parent->body, child->body);
  parent->n_body += child->n_body + 1;
  for (loop_nest **pp = &parent->child; *pp; pp = &(*pp)->sibling)
    if (*pp == child) {
      *pp = child->sibling;
      break;
    }
  // The child's own inner loops move to the end of the parent's child list, where the loop in
  // shrink_record still reaches them and tests them in turn.
  loop_nest *grand = child->child;
  child->child = nullptr;
  child->sibling = nullptr;
  append_children(parent, grand);
}

static void shrink_record(minfo *mi, loop_nest *rec) {
  if (!(rec->flags & NEST_ROOT) && !is_simple_chain(rec)) {
    // Taken before merging changes the list. If A holds only B, and B holds C and D, A may carry
    // no mark of its own; once B is absorbed, A must get NEST_MULTI_CHILD or it would be collected
    // as a chain. With two or more children the search has already set that mark.
    bool single = rec->child && !rec->child->sibling;
    loop_nest **pp = &rec->child;
    while (*pp) {
      loop_nest *c = *pp;
      if (!is_simple_chain(c)) {
        merge_loop(mi, rec, c);  // *pp now names c's successor or c's appended children
        if (single) rec->flags |= NEST_MULTI_CHILD;
        continue;
      }
      pp = &c->sibling;
    }
  }
  for (loop_nest *c = rec->child; c; c = c->sibling) shrink_record(mi, c);
}

void shrink_loop_forest(minfo *mi, loop_forest *root) { shrink_record(mi, root->root); }

// ---------------------------------------------------------------------------------------------
// Collecting the loop-table entries.

static void collect_chain(minfo *mi, loop_forest *root, loop_nest *top) {
  int n = 0;
  for (loop_nest *r = top; r; r = r->child) n++;
  loop_nest **chain = (loop_nest **)jit_lwcalloc_genlinfo(mi, sizeof(loop_nest *) * n);
  n = 0;
  for (loop_nest *r = top; r; r = r->child) chain[n++] = r;
  // Levels count from the inside: in a chain of three the outermost record gets 2 and the
  // innermost 0.
  for (int i = 0; i < n; i++) chain[i]->level = n - 1 - i;
  // Runs from the inside out, so each inner body is already complete when it is copied. Own bodies
  // of 4, 2 and 1 nodes, outermost first, grow to 9, 4 and 1: 2 + 1 + 1 = 4, then 4 + 4 + 1 = 9.
  for (int i = n - 2; i >= 0; i--) {
    loop_nest *inner = chain[i + 1];
    chain[i]->body = append_node(mi, chain[i]->body, inner->header);
    chain[i]->body = copy_list_append(mi, chain[i]->body, inner->body);
    chain[i]->n_body += inner->n_body + 1;
  }
  top->flags |= NEST_TABLE;
  root->n_table++;
}

void collect_linfo_traverser(minfo *mi, loop_forest *root, loop_nest *rec) {
  for (loop_nest *c = rec->child; c; c = c->sibling) {
    if (c->flags & NEST_FLAT_MARKS) {
      c->flags |= NEST_TABLE;
      c->level = 0;
      root->n_table++;
      // Chains inside a flat record become entries of their own, and their blocks are not added to
      // the flat record's body.
      for (loop_nest *d = c->child; d; d = d->sibling) collect_chain(mi, root, d);
    } else {
      collect_chain(mi, root, c);
    }
  }
}

// The range covers the header and the listed body: header 5 with body 6, 9 and 7 gives top 5 and
// bottom 9. Blocks in between need not belong to the loop.
void detect_top_bot_traverser(loop_nest *rec) {
  int32_t lo = (int32_t)rec->header->id, hi = lo;
  for (node_list *l = rec->body; l; l = l->next) {
    int32_t id = (int32_t)l->node->id;
    if (id < lo) lo = id;
    if (id > hi) hi = id;
  }
  rec->top = lo;
  rec->bottom = hi;
}

// Loop numbers grow in the order of discovery, and inner loops are found before the loops around
// them. Seen from loop 4, a node of loop 5 or of no loop (0) is outside, while one of loop 3 is
// not.
static bool outside_loop(const node_info *x, const loop_nest *rec) {
  return x->loop == 0 || x->loop > rec->loop;
}

void detect_ent_preent_bwd_traverser(minfo *mi, loop_nest *rec) {
  node_info *h = rec->header;
  rec->entry_id = rec->header_id = (int32_t)h->id;
  node_list *pre = nullptr;
  for (node_list *l = rec->body; l; l = l->next) {
    node_info *x = l->node;
    // Headers of inner loops are in the body since collect_chain; edges into them are not examined
    // here.
    if (x->flags & NODE_HEADER) continue;
    for (edge_info *e = x->in; e; e = e->next) {
      if (e->attr & (EDGE_BACK | EDGE_REGIONS)) continue;
      if (outside_loop(e->node, rec)) pre = append_node(mi, pre, e->node);
    }
  }
  for (edge_info *e = h->in; e; e = e->next) {
    node_info *p = e->node;
    if ((e->attr & EDGE_BACK) && p->loop != rec->loop && p->parent == h) continue;
    pre = append_node(mi, pre, p);
  }
  rec->pre_entry = pre;
}

// Complements outside_loop, which misses a separate loop with a smaller number. Such a loop is
// recognised by lying wholly behind this one, so top and bottom must already be set for both
// records.
int is_next_loop_entry(node_info *target, loop_nest *rec) {
  return (target->flags & NODE_HEADER) && target->nest && target->nest->top > rec->bottom;
}

void detect_exit_traverser(minfo *mi, loop_nest *rec, loop_forest *root) {
  (void)root;
  rec->exits = nullptr;
  rec->n_exit = 0;
  auto scan = [&](node_info *x) {
    for (uint32_t k = 0; k < x->n_out; k++) {
      node_info *t = x->out[k].node;
      if (outside_loop(t, rec) || is_next_loop_entry(t, rec)) {
        // One cell per leaving edge, not per block: a block with two successors outside is listed
        // twice and adds 2 to n_exit.
        rec->exits = append_node(mi, rec->exits, x);
        rec->n_exit++;
      }
    }
  };
  for (node_list *l = rec->body; l; l = l->next) scan(l->node);
  scan(rec->header);
}

// Visits a record before its children and skips the given one, so the root, which has no header,
// never reaches the callbacks.
template <typename F>
static void for_each_record(loop_nest *rec, F &&f) {
  for (loop_nest *c = rec->child; c; c = c->sibling) {
    f(c);
    for_each_record(c, f);
  }
}

void collect_linfo(minfo *mi, loop_forest *root) {
  root->n_table = 0;
  collect_linfo_traverser(mi, root, root->root);
  // Separate passes over the whole forest, since the exit test reads the top of other records,
  // which may come later in the walk.
  for_each_record(root->root, [](loop_nest *r) { detect_top_bot_traverser(r); });
  for_each_record(root->root, [&](loop_nest *r) { detect_ent_preent_bwd_traverser(mi, r); });
  for_each_record(root->root, [&](loop_nest *r) { detect_exit_traverser(mi, r, root); });
}

// ---------------------------------------------------------------------------------------------
// Registering the entries.

// The block that holds the interpreter's transfer pc, or null.
static bbattr *xfer_pc_block(minfo *mi) {
  if (!(mi->flags & MI_XFER)) return nullptr;
  for (uint32_t i = 0; i < mi->n_bb; i++) {
    bbattr *b = mi->bbattr[i];
    if (!(b->flags & BB_DELETED) && (b->flags2 & BB2_XFER_PC)) return b;
  }
  return nullptr;
}

linfo *construct_an_linfo(minfo *mi, loop_forest *root, loop_nest *top, int kind) {
  uint32_t index = (uint32_t)root->index;
  // The records table_expansion made stand after the entries of the table being replaced.
  linfo *li = mi->linfo[root->n_records_before + index];
  // Moves the new record to the front of the table. With 3 older entries, index 0 is taken from
  // slot 3 and index 1 from slot 4; the read slot is never behind the written one, so no unread
  // new record is overwritten.
  mi->linfo[index] = li;
  li->index = index;
  li->forest_depth = (int16_t)top->depth;
  li->h14 = 0;
  li->outer = nullptr;
  if (kind == 1) {
    li->flags |= LI_FLAT;
    li->n_level = 1;
    // A flat entry has no level array; its single lattr is reached through outermost only.
    li->level = nullptr;
    li->outermost = (lattr *)jit_wcalloc_genlinfo(mi, sizeof(lattr));
  } else {
    int n = top->level + 1;
    li->n_level = (int16_t)n;
    li->level = (lattr **)jit_wcalloc_genlinfo(mi, sizeof(lattr *) * n);
    lattr *recs = (lattr *)jit_wcalloc_genlinfo(mi, sizeof(lattr) * n);
    // The levels share one allocation: level[0] is the innermost, level[n - 1] the outermost.
    for (int k = 0; k < n; k++) li->level[k] = &recs[k];
    li->outermost = li->level[n - 1];
  }
  if (top->flags & NEST_TRY) li->flags |= LI_HAS_TRY;
  if (top->flags & NEST_INVOKE_PRED) li->flags |= LI_NEST_MULTI;
  if (top->flags & NEST_RESUME) {
    li->flags |= LI_XFER;
    bbattr *xb = xfer_pc_block(mi);
    if (xb && (int32_t)xb->id < top->top) li->flags |= LI_XFER_BEFORE_TOP;
  }
  return li;
}

// Kinds: 3 is a single-level or flat loop, 2 the outermost level of a deeper nest, 1 a middle
// level and 0 the innermost. The inner marks thus go to kinds 0 and 3, the nest marks to levels
// that have another level of the same entry around them.
static uint32_t member_flags(int kind) {
  uint32_t f = BB_LOOP;
  if (kind == 0 || kind == 3) f |= BB_INNER_MEMBER;
  if (kind == 0 || kind == 1) f |= BB_NEST_MEMBER;
  return f;
}
static uint32_t exit_flags(int kind) {
  uint32_t f = BB_LOOP_EXIT;
  if (kind == 0 || kind == 3) f |= BB_INNER_EXIT;
  if (kind == 0 || kind == 1) f |= BB_NEST_EXIT;
  return f;
}
static uint32_t entry_flags(int kind) {
  uint32_t f = BB_LOOP_ENTRY;
  if (kind == 0 || kind == 3) f |= BB_INNER_ENTRY;
  if (kind == 0 || kind == 1) f |= BB_NEST_ENTRY;
  return f;
}

void construct_an_lattr(minfo *mi, linfo *li, loop_nest *rec, int kind) {
  bool flat = (li->flags & LI_FLAT) != 0;
  lattr *la = flat ? li->outermost : li->level[rec->level];
  la->level_index = (uint16_t)(flat ? 0 : rec->level);
  la->forest_depth = (uint16_t)rec->depth;
  la->n_exit = (int16_t)rec->n_exit;
  la->top = rec->top;
  la->bottom = rec->bottom;
  la->entry = rec->entry_id;
  la->header = rec->header->block;
  la->entry_pad = nullptr;
  if (kind >= 2) {
    // Only the outermost level or a flat loop records its exits. The extra element stays zero and
    // keeps the size above zero when there are no exits.
    la->exit = (uint32_t *)jit_wcalloc_genlinfo(mi, sizeof(uint32_t) * (rec->n_exit + 1));
    int k = 0;
    for (node_list *l = rec->exits; l; l = l->next) la->exit[k++] = l->node->id;
  }
  la->n_member = la->member_capacity = (uint32_t)rec->n_body + 1;
  la->member = (bbattr **)jit_wcalloc_genlinfo(mi, sizeof(bbattr *) * la->member_capacity);
  uint32_t m = 0;
  // The bound reserves the last slot for the header, which always ends the member array.
  for (node_list *l = rec->body; l && m + 1 < la->n_member; l = l->next) la->member[m++] = l->node->block;
  la->member[m++] = rec->header->block;
  la->n_member = m;
  for (uint32_t i = 0; i < la->n_member; i++) {
    bbattr *b = la->member[i];
    // These fields are overwritten by each later call while the flags accumulate, so a block in
    // several levels ends with the values of the level registered last.
    b->level_index = (int16_t)la->level_index;
    b->forest_depth = (int16_t)rec->depth;
    b->loop_index = (int16_t)li->index;
    b->flags |= flat ? (BB_LOOP | BB_FLAT_LOOP) : member_flags(kind);
  }
  for (node_list *l = rec->exits; l; l = l->next) l->node->block->flags |= exit_flags(kind);
  // Block 0 is the entry pad and gets no entry marks.
  if (la->entry != 0) mi->bbattr[la->entry]->flags |= entry_flags(kind);
  la->header->flags |= BB_ALIGN_HEADER;
  if (kind >= 2) {
    mi->bbattr[la->top]->flags |= BB_LOOP_TOP;
    mi->bbattr[la->bottom]->flags |= BB_LOOP_BOTTOM;
  }
  // The pre-entry blocks in order, each once; the entry pad when the loop starts the method.
  bblist *pre = nullptr;
  bblist **tail = &pre;
  auto add = [&](bbattr *b) {
    for (bblist *p = pre; p; p = p->next)
      if (p->block == b) return;
    bblist *node = (bblist *)jit_wcalloc_genlinfo(mi, sizeof(bblist));
    node->block = b;
    *tail = node;
    tail = &node->next;
  };
  for (node_list *l = rec->pre_entry; l; l = l->next) add(l->node->block);
  const bbattr *entry = mi->bbattr[0];
  if (entry->n_succ > 0 && la->entry == entry->succ[0]) add(mi->bbattr[0]);
  la->pre_entry = pre;
}

static void register_chain(minfo *mi, loop_forest *root, loop_nest *top) {
  linfo *li = construct_an_linfo(mi, root, top, 0);
  li->outer = root->enclosing;
  int kind = top->level == 0 ? 3 : 2;
  // Must run from the outermost level inwards: inner blocks are members of the outer levels too,
  // and the last call leaves them with their innermost level.
  for (loop_nest *r = top; r; r = r->child) {
    construct_an_lattr(mi, li, r, kind);
    // Chooses the kind for the next record. Three levels get 2, 1, 0, two levels 2, 0, and a
    // single level 3.
    kind = (r->child && r->child->child) ? 1 : 0;
  }
  root->index++;
}

// Walks in the same order and with the same tests as collect_linfo_traverser, so the number of
// entries made matches n_table.
void register_linfo_traverser(minfo *mi, loop_forest *root, loop_nest *rec) {
  for (loop_nest *c = rec->child; c; c = c->sibling) {
    if (c->flags & NEST_FLAT_MARKS) {
      linfo *li = construct_an_linfo(mi, root, c, 1);
      construct_an_lattr(mi, li, c, 3);
      root->index++;
      // Set only while the chains inside this flat loop are registered, so that they get it as
      // their outer entry; cleared before the next sibling.
      root->enclosing = li;
      for (loop_nest *d = c->child; d; d = d->sibling) register_chain(mi, root, d);
      root->enclosing = nullptr;
    } else if (c->flags & NEST_TABLE) {
      register_chain(mi, root, c);
    }
  }
}

void register_linfo(minfo *mi, loop_forest *root) {
  root->n_records_before = mi->n_loop;
  table_expansion(mi, 0, 0, root->n_table, 0, 0, 0, 0, nullptr);
  root->index = 0;
  root->enclosing = nullptr;
  register_linfo_traverser(mi, root, root->root);
  // Cuts the table down to the new entries, which now fill the slots from 0.
  mi->n_loop = (uint32_t)root->index;
}

void detect_loops_within_rare_path(minfo *mi) {
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    linfo *li = mi->linfo[l];
    lattr *o = li->outermost;
    if (!o) continue;
    // A flat loop is judged by its bottom block, a chain by the entry of its outermost level. Ids
    // of 0 or below and ids past the block table are passed over.
    int32_t id = (li->flags & LI_FLAT) ? o->bottom : o->entry;
    if (id <= 0 || (uint32_t)id >= mi->n_bb) continue;
    if (mi->bbattr[id]->flags2 & BB2_RARE) li->flags |= LI_RARE;
  }
}
