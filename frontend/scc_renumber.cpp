// Component renumbering before the loop table is built: the blocks are renumbered so that the
// blocks of every loop stand together (the header first, the body right behind it, what follows
// the loop after it), subroutine bodies get the highest ids before the exit pad, and two-way
// branches are turned so that the next block is reached by falling through.
#include <cstring>

#include "frontend/blockgraph.h"
#include "frontend/loops.h"
#include "host/recovery.h"
#include "host/work_pool.h"
#include "minfo.h"

uint32_t reverse_jump_cond_common(uint32_t code) {
  switch (code) {
    case 2: return 3;
    case 3: return 2;
    case 4: return 7;
    case 7: return 4;
    case 5: return 6;
    case 6: return 5;
    case 9: return 12;
    case 12: return 9;
    case 10: return 11;
    case 11: return 10;
    default: return code;
  }
}

// ---------------------------------------------------------------------------------------------
// The renumbering table.

namespace {

// Work memory of the table build; exhausted memory for it ends the compilation with -620.
void *table_alloc(minfo *mi, uint64_t size) {
  void *p = jit_wmem_alloc(0, mi->wmem_pass, size ? size : 8);
  if (!p) jit_raise(JIT_FAIL_RENUMBER);
  memset(p, 0, size ? size : 8);
  return p;
}

struct renumber_work {
  minfo *mi;
  node_info **nodes;
  loop_nest *records;
  uint32_t *table;   // n_dfs entries, filled from position n_dfs - 2 downwards
  int64_t end;       // next position to fill
  uint64_t *placed;  // one bit per block id
  dfs_frame *stack;
  uint32_t *scratch;
  bool failed;
};

uint32_t exit_id(const minfo *mi) { return mi->n_bb - 1; }

// One reverse post-order search over blocks not yet placed, put so that it ends at the current end
// position.
void search_from(renumber_work &w, uint32_t start) {
  if (w.failed) return;
  uint32_t cnt = 0;
  new_dfs_search(w.mi, start, exit_id(w.mi), w.placed, w.mi->n_bb, w.scratch, &cnt, w.stack,
                 DFS_RPO, 0);
  if (cnt == 0) return;
  if ((int64_t)cnt > w.end) {  // more blocks than the list holds: the order is not the list's
    w.failed = true;
    return;
  }
  memcpy(&w.table[w.end - cnt + 1], w.scratch, sizeof(uint32_t) * cnt);
  w.end -= cnt;
}

void place_one(renumber_work &w, uint32_t id) {
  if (w.failed || dfs_visited(w.placed, id)) return;
  if (w.end < 1) {
    w.failed = true;
    return;
  }
  dfs_mark(w.placed, id);
  w.table[w.end--] = id;
}

node_list *insert_by_descending_position(renumber_work &w, node_list *list, node_info *x) {
  node_list *n = (node_list *)table_alloc(w.mi, sizeof(node_list));
  n->node = x;
  node_list **pp = &list;
  while (*pp && (*pp)->node->pos >= x->pos) pp = &(*pp)->next;
  n->next = *pp;
  *pp = n;
  return list;
}

}  // namespace

// The exit-destination lists: every target of an edge that leaves a loop goes on the list of the
// record of the loop that holds the target (record 0 when none does).
static void detectExitPath(renumber_work &w) {
  minfo *mi = w.mi;
  for (uint32_t p = 0; p < mi->n_dfs; p++) {
    node_info *s = w.nodes[mi->dfs[p]];
    if (!s) continue;
    for (uint32_t k = 0; k < s->n_out; k++) {
      node_info *t = s->out[k].node;
      bool leaves = (t->loop > s->loop && s->loop != 0) || (t->loop == 0 && s->loop != 0);
      if (!leaves) continue;
      loop_nest *rec = &w.records[t->loop];
      rec->exit_dest = insert_by_descending_position(w, rec->exit_dest, t);
    }
  }
}

static void traverseProperLoop(renumber_work &w, loop_nest *rec);

// Places a record's exit destinations and children, highest depth-first position first.
static void place_items(renumber_work &w, loop_nest *rec, bool interleave) {
  node_list *d = rec->exit_dest;
  loop_nest *c = rec->child;
  if (!interleave) {
    for (; d; d = d->next) search_from(w, d->node->id);
    for (; c; c = c->sibling) traverseProperLoop(w, c);
    return;
  }
  while (d || c) {
    if (d && (!c || d->node->pos >= c->header->pos)) {
      search_from(w, d->node->id);
      d = d->next;
    } else {
      traverseProperLoop(w, c);
      c = c->sibling;
    }
  }
}

static void traverseProperLoop(renumber_work &w, loop_nest *rec) {
  if (w.failed) return;
  if (rec->flags & NEST_ROOT) {
    place_items(w, rec, true);
    return;
  }
  node_info *h = rec->header;
  if (dfs_visited(w.placed, h->id) || (rec->flags & NEST_SIDE_ENTRY)) {
    search_from(w, h->id);
    return;
  }
  dfs_mark(w.placed, h->id);
  bool several = rec->child && rec->child->sibling;
  place_items(w, rec, several);
  dfs_unmark(w.placed, h->id);
  search_from(w, h->id);
}

// The loops of a handler or transfer list, each after the method's exit destinations that lie at
// or behind its header.
static void traverseLoopList(renumber_work &w, loop_nest *list) {
  for (loop_nest *l = list; l && !w.failed; l = l->sibling) {
    for (node_list *d = w.records[0].exit_dest; d; d = d->next)
      if (d->node->pos >= l->header->pos) search_from(w, d->node->id);
    traverseProperLoop(w, l);
  }
}

// Marks what the method body reaches as placed for the time being; answers the blocks marked.
static uint32_t visitOrdinalNode(renumber_work &w, uint32_t start, uint32_t *out) {
  uint32_t cnt = 0;
  new_dfs_search(w.mi, start, exit_id(w.mi), w.placed, w.mi->n_bb, out, &cnt, w.stack,
                 DFS_PREORDER, 0);
  return cnt;
}

static int makeRenumberingTable(minfo *mi, node_info **nodes, loop_forest *root, uint32_t **out) {
  renumber_work w{};
  w.mi = mi;
  w.nodes = nodes;
  w.records = root->records;
  uint32_t n = mi->n_dfs;
  uint64_t words = (mi->n_bb + 63) / 64;
  w.table = (uint32_t *)table_alloc(mi, sizeof(uint32_t) * n);
  w.placed = (uint64_t *)table_alloc(mi, sizeof(uint64_t) * words);
  w.stack = (dfs_frame *)table_alloc(mi, sizeof(dfs_frame) * mi->n_bb);
  w.scratch = (uint32_t *)table_alloc(mi, sizeof(uint32_t) * mi->n_bb);
  detectExitPath(w);
  // Subroutine bodies are numbered on their own.
  for (uint32_t j = 0; j < mi->n_jsr; j++)
    for (uint32_t k = 0; k < mi->jsr[j].n_block; k++) dfs_mark(w.placed, mi->jsr[j].block[k]);
  w.end = (int64_t)n - 2;
  const bbattr *entry = mi->bbattr[0];
  uint32_t body_start = (uint32_t)(entry->succ[0] < 0 ? -entry->succ[0] : entry->succ[0]);
  bool xfer = (mi->flags & MI_XFER) != 0 && entry->n_succ >= 2 && entry->succ[entry->n_succ - 1] > 0;
  if (mi->n_ehandler > 0 || xfer) {
    uint32_t *temp = (uint32_t *)table_alloc(mi, sizeof(uint32_t) * mi->n_bb);
    uint32_t n_temp = visitOrdinalNode(w, body_start, temp);
    if (xfer) {
      uint32_t xb = (uint32_t)entry->succ[entry->n_succ - 1];
      traverseLoopList(w, root->xfer_list);
      const bbattr *x = mi->bbattr[xb];
      bool from_handler = (x->flags & BB_FROM_HANDLER) != 0;
      if (x->n_succ > 0 && x->succ[0] > 0 && (uint32_t)x->succ[0] < mi->n_bb)
        from_handler |= (mi->bbattr[x->succ[0]]->flags & BB_FROM_HANDLER) != 0;
      if (from_handler) return 1;
      search_from(w, xb);
    }
    if (mi->n_ehandler > 0) {
      traverseLoopList(w, root->handler_list);
      bool seen = false;
      for (int64_t p = (int64_t)n - 2; p >= 1 && !w.failed; p--) {
        uint32_t id = mi->dfs[p];
        if (mi->bbattr[id]->flags & BB_FROM_HANDLER) seen = true;
        else if (seen) break;
        place_one(w, id);
      }
    }
    for (uint32_t i = 0; i < n_temp; i++) dfs_unmark(w.placed, temp[i]);
  }
  traverseProperLoop(w, &root->records[0]);
  if (w.failed) return 1;
  // What is left, forwards from position 1; it must fill the table up to the end position.
  uint32_t cnt = 0;
  new_dfs_search(mi, body_start, exit_id(mi), w.placed, mi->n_bb, w.scratch, &cnt, w.stack, DFS_RPO, 0);
  if ((int64_t)cnt != w.end) return 1;
  memcpy(&w.table[1], w.scratch, sizeof(uint32_t) * cnt);
  w.table[0] = 0;
  w.table[n - 1] = exit_id(mi);
  *out = w.table;
  return 0;
}

// The final order: the depth-first list, where each loop header brings the whole run of loop
// blocks that stands at its place in the renumbering table.
static int adjust_renumbering_table(minfo *mi, node_info **nodes, uint32_t *table) {
  uint32_t n = mi->n_dfs;
  uint32_t *final_order = (uint32_t *)table_alloc(mi, sizeof(uint32_t) * n);
  uint64_t *emitted = (uint64_t *)table_alloc(mi, sizeof(uint64_t) * ((mi->n_bb + 63) / 64));
  uint32_t k = 0;
  final_order[k++] = 0;
  dfs_mark(emitted, 0);
  auto emit = [&](uint32_t id) {
    if (dfs_visited(emitted, id) || k >= n - 1) return;
    dfs_mark(emitted, id);
    final_order[k++] = id;
  };
  uint32_t last = 1;
  for (uint32_t p = 1; p + 1 < n; p++) {
    uint32_t id = mi->dfs[p];
    if (dfs_visited(emitted, id)) continue;
    node_info *x = nodes[id];
    if (x && (x->flags & NODE_HEADER)) {
      uint32_t q = last;
      while (q + 1 < n && table[q] != id) q++;
      if (q + 1 >= n) return 1;
      last = q;
      for (uint32_t r = q; r + 1 < n; r++) {
        node_info *y = nodes[table[r]];
        if (!y || !(y->flags & NODE_ABSORBED)) break;
        emit(table[r]);
      }
    }
    emit(id);
  }
  if (k != n - 1) return 1;
  final_order[k] = exit_id(mi);
  memcpy(table, final_order, sizeof(uint32_t) * n);
  return 0;
}

static void copy_back_bb_table(minfo *mi, bbattr **table, uint32_t count) {
  memcpy(mi->bbattr, table, sizeof(bbattr *) * count);
  mi->n_bb = count;
}

// Gives the blocks of the final order, then the subroutine bodies, then the exit pad their new
// ids, rewrites every id the compile context holds and installs the new table.
static int BBRenumberingLocalWrapper(minfo *mi, const uint32_t *order) {
  uint32_t n = mi->n_bb;
  uint64_t *assigned = (uint64_t *)table_alloc(mi, sizeof(uint64_t) * ((n + 63) / 64));
  bbattr **table = (bbattr **)table_alloc(mi, sizeof(bbattr *) * mi->bb_capacity);
  uint32_t next = 0;
  auto give = [&](uint32_t old_id) {
    if (dfs_visited(assigned, old_id)) return;
    dfs_mark(assigned, old_id);
    table[next++] = mi->bbattr[old_id];
  };
  for (uint32_t i = 0; i + 1 < mi->n_dfs; i++) give(order[i]);
  for (uint32_t j = 0; j < mi->n_jsr; j++)
    for (uint32_t k = 0; k < mi->jsr[j].n_block; k++) give(mi->jsr[j].block[k]);
  if (dfs_visited(assigned, n - 1)) return 1;
  // A live block in none of the lists would lose its place: the lists do not describe the graph.
  for (uint32_t id = 0; id + 1 < n; id++)
    if (!dfs_visited(assigned, id) && !(mi->bbattr[id]->flags & BB_DELETED)) return 1;
  give(n - 1);
  for (uint32_t i = 0; i < next; i++) table[i]->id = i;
  // Deleted blocks leave the table; the exit pad stops listing the ones it kept.
  bbattr *exit = mi->bbattr[n - 1];
  uint32_t kept = 0;
  for (uint32_t i = 0; i < exit->n_pred; i++) {
    int32_t p = exit->succ[i];
    if (p >= 0 && (uint32_t)p < n && dfs_visited(assigned, (uint32_t)p)) exit->succ[kept++] = p;
  }
  exit->n_pred = kept;
  for (uint32_t id = 0; id < n; id++)
    if (!dfs_visited(assigned, id)) mi->bbattr[id]->id = 0;
  // The depth-first list becomes the final order, so that it reads 0, 1, 2, ... in the new
  // numbering and the branch turning that follows sees the blocks as laid out.
  memcpy(mi->dfs, order, sizeof(uint32_t) * mi->n_dfs);
  bb_renumbering_renumber_index(mi, 1);
  copy_back_bb_table(mi, table, next);
  return 0;
}

int bb_straightening_basedon_scc(minfo *mi) {
  node_info **nodes = nullptr;
  int back = init_node_and_link(mi, &nodes, 1);
  if (back < 0) return 1;
  loop_forest *root = (loop_forest *)jit_lwcalloc_genlinfo(mi, sizeof(loop_forest));
  // Without the nest records the loops cannot be made contiguous, and the loop table built on
  // such blocks would be wrong: loop construction gives up.
  if (!detect_scc(mi, nodes, back, root)) return 1;
  uint32_t *table = nullptr;
  if (makeRenumberingTable(mi, nodes, root, &table) != 0) return 1;
  if (adjust_renumbering_table(mi, nodes, table) != 0) return 1;
  if (BBRenumberingLocalWrapper(mi, table) != 0) return 1;
  jit_wmem_clear(mi->wmem_pass);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Turning branches along the order.

int Is_swap_candidate(const bbattr *b) {
  if ((b->flags & BB_DELETED) || b->n_cattr == 0 || b->n_succ < 2) return 0;
  switch (cattr_opcode(b->cattr[b->n_cattr - 1])) {
    case OPC_ICMP1: case OPC_ICMP2: case OPC_ACMP1: case OPC_ACMP2: case OPC_LCMP2_JMP:
    case OPC_FCMP2_JMP: case OPC_DCMP2_JMP: case OPC_CHA_PATCH:
      return 1;
    default:
      return 0;
  }
}

void swapDestination(bbattr *b) {
  cattr *c = b->cattr[b->n_cattr - 1];
  if (cattr_opcode(c) == OPC_CHA_PATCH) {
    unsigned sense = c->subop_h0 & 0xf;
    unsigned flipped = sense == 1 ? 2 : sense == 2 ? 1 : 1;
    c->subop_h0 = (uint16_t)((c->subop_h0 & ~0xfu) | flipped);
  } else {
    c->subop_h0 = (uint16_t)reverse_jump_cond_common(c->subop_h0);
    c->target = (uint64_t)b->succ[0];
  }
  int32_t t = b->succ[0];
  b->succ[0] = b->succ[1];
  b->succ[1] = t;
  bool taken = (b->flags & BB_TAKEN) != 0;
  bool not_taken = (b->flags2 & BB2_NOT_TAKEN) != 0;
  if (not_taken && !taken) {
    b->flags |= BB_TAKEN;
    b->flags2 &= ~BB2_NOT_TAKEN;
  } else if (taken && !not_taken) {
    b->flags &= ~BB_TAKEN;
    b->flags2 |= BB2_NOT_TAKEN;
  }
}

int reverse_cond_along_dfs(minfo *mi) {
  for (int64_t p = (int64_t)mi->n_dfs - 2; p >= 1; p--) {
    bbattr *b = mi->bbattr[mi->dfs[p]];
    if (Is_swap_candidate(b) && b->succ[1] == (int32_t)mi->dfs[p + 1]) swapDestination(b);
  }
  for (uint32_t j = 0; j < mi->n_jsr; j++) {
    const jsr_entry &e = mi->jsr[j];
    for (uint32_t k = 0; k + 1 < e.n_block; k++) {
      bbattr *b = mi->bbattr[e.block[k]];
      if (Is_swap_candidate(b) && b->succ[1] == (int32_t)e.block[k + 1]) swapDestination(b);
    }
  }
  return 1;
}
