// The lock flow graph of the lock optimisation and the monitor depths: every edge along which a
// held monitor travels (the blocks' own edges, the edges into the handlers of a try region,
// subroutine calls and returns, the interpreter's entry at the transfer block), and the reverse
// post-orders over it.
#include <cstring>

#include "host/work_pool.h"
#include "minfo.h"
#include "qopt/lock_opt.h"

namespace {

// A count of zero still asks for one word. The words are not cleared here, so arrays used as
// counters are zeroed by their user first.
uint32_t *alloc_u32(minfo *mi, uint64_t n) {
  return static_cast<uint32_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint32_t) * (n ? n : 1)));
}

// A negative count means the region shares the records of a lower one: with counts {2, -1, -1},
// region 2 steps down to frame 0. Null covers a missing table, a region outside it and a frame
// without records.
const CatchFrameT *region_frame(const minfo *mi, int32_t region) {
  if (!mi->catchframe || region < 0 || uint32_t(region) >= mi->n_catchframe) return nullptr;
  while (region > 0 && mi->catchframe[region].count < 0) region--;
  const CatchFrameT *f = &mi->catchframe[region];
  return f->count > 0 ? f : nullptr;
}

// The last quadruple of a block that is not removed, or null.
const cattr *last_quad(const bbattr *b) {
  for (uint32_t i = b->n_cattr; i-- > 0;) {
    const cattr *q = b->cattr[i];
    if (q && !(q->oflags & OF_REMOVED)) return q;
  }
  return nullptr;
}

// Takes null, so the answer of last_quad can be passed on for an empty block.
bool is_subroutine_return(const cattr *q) {
  return q && cattr_opcode(q) == OPC_OTHERS && cattr_kind(q) == OTHERS_RET;
}

// Successor ids may be stored negated; as block numbers -5 and 5 are the same.
uint32_t abs_id(int32_t s) { return uint32_t(s < 0 ? -s : s); }

}  // namespace

// Counts past `room` but stores only up to it, so a null `out` with room 0 just counts, and a
// caller with a fixed buffer must clamp the answer. Duplicates stay: with three table entries, one
// record naming entry 1 and one naming none give 1 + 3 = 4.
uint32_t sync_region_handlers(const minfo *mi, int32_t region, uint32_t *out, uint32_t room) {
  const CatchFrameT *f = region_frame(mi, region);
  if (!f) return 0;
  uint32_t n = 0;
  for (int32_t k = 0; k < f->count; k++) {
    const uint64_t h = f->records[k].handler;
    if (h < mi->n_ehandler) {
      if (n < room) out[n] = mi->ehandler[h].handler;
      n++;
      continue;
    }
    // A record that names no handler-table entry stands for every handler.
    for (uint32_t all = 0; all < mi->n_ehandler; all++) {
      if (n < room) out[n] = mi->ehandler[all].handler;
      n++;
    }
  }
  return n;
}

uint32_t sync_region_handler_count(const minfo *mi, int32_t region) {
  return sync_region_handlers(mi, region, nullptr, 0);
}

// Reads the records by the same rule as sync_region_handlers, but needs no buffer and stops at the
// first match.
int is_exceptional_edge(minfo *mi, const bbattr *p, uint32_t b) {
  if (!p || p->try_region < 0) return 0;
  const CatchFrameT *f = region_frame(mi, p->try_region);
  if (!f) return 0;
  for (int32_t k = 0; k < f->count; k++) {
    const uint64_t h = f->records[k].handler;
    if (h < mi->n_ehandler) {
      if (mi->ehandler[h].handler == b) return 1;
      continue;
    }
    for (uint32_t all = 0; all < mi->n_ehandler; all++)
      if (mi->ehandler[all].handler == b) return 1;
  }
  return 0;
}

// Successor lists are finished first, subroutine returns included, because the predecessor lists
// are derived from them. Deleted blocks and the last block keep an empty successor list.
void build_lock_graph(minfo *mi, lock_graph *g) {
  const uint32_t n = mi->n_bb;
  g->n_bb = n;
  g->succ = static_cast<uint32_t **>(sync_alloc(mi, mi->wmem_pass, sizeof(uint32_t *) * (n ? n : 1)));
  g->pred = static_cast<uint32_t **>(sync_alloc(mi, mi->wmem_pass, sizeof(uint32_t *) * (n ? n : 1)));
  g->n_succ = alloc_u32(mi, n);
  g->n_pred = alloc_u32(mi, n);
  memset(g->succ, 0, sizeof(uint32_t *) * n);
  memset(g->pred, 0, sizeof(uint32_t *) * n);
  memset(g->n_succ, 0, sizeof(uint32_t) * n);
  memset(g->n_pred, 0, sizeof(uint32_t) * n);
  g->xfer = 0;
  if (n < 2) return;

  // The entry pad: block 1, and the transfer block (the entry pad's last successor) in front.
  const bbattr *entry = mi->bbattr[0];
  // The id is tested as signed before the cast, since a negated one would otherwise turn into a
  // huge block number. Zero stays free to mean that there is no transfer block.
  if ((mi->flags & MI_XFER) && entry && entry->n_succ >= 2 && entry->succ[entry->n_succ - 1] > 0 &&
      uint32_t(entry->succ[entry->n_succ - 1]) < n - 1)
    g->xfer = uint32_t(entry->succ[entry->n_succ - 1]);
  g->succ[0] = alloc_u32(mi, 2);
  if (g->xfer) g->succ[0][g->n_succ[0]++] = g->xfer;
  g->succ[0][g->n_succ[0]++] = 1;

  const bool handlers = mi->catchframe && mi->n_catchframe > 0;
  const bool subroutines = mi->n_jsr > 0 && mi->jsr;
  // Return points per subroutine.
  uint32_t **ret_points = nullptr;
  uint32_t *n_ret = nullptr;
  if (subroutines) {
    ret_points = static_cast<uint32_t **>(sync_alloc(mi, mi->wmem_pass, sizeof(uint32_t *) * mi->n_jsr));
    n_ret = alloc_u32(mi, mi->n_jsr);
    memset(n_ret, 0, sizeof(uint32_t) * mi->n_jsr);
    // Room: every call block of the method.
    uint32_t calls = 0;
    // Each call block adds at most one return point, to one subroutine, so this total is enough
    // room for any single list.
    for (uint32_t b = 1; b + 1 < n; b++) {
      const bbattr *bb = mi->bbattr[b];
      if (!bb || (bb->flags & BB_DELETED)) continue;
      const cattr *q = last_quad(bb);
      if (q && cattr_opcode(q) == OPC_JSR) calls++;
    }
    for (uint32_t j = 0; j < mi->n_jsr; j++) ret_points[j] = alloc_u32(mi, calls);
  }

  uint32_t *handler_ids = alloc_u32(mi, mi->n_ehandler ? 2 * mi->n_ehandler : 1);
  for (uint32_t b = 1; b + 1 < n; b++) {
    const bbattr *bb = mi->bbattr[b];
    if (!bb || (bb->flags & BB_DELETED)) continue;
    uint32_t h = 0;
    if (handlers && bb->try_region >= 0) h = sync_region_handler_count(mi, bb->try_region);
    // The first buffer holds two full sets of handlers; a region whose records expand to more gets
    // a larger one before it is filled.
    if (h > 2 * mi->n_ehandler) handler_ids = alloc_u32(mi, h);
    if (h) sync_region_handlers(mi, bb->try_region, handler_ids, h);
    const cattr *last = last_quad(bb);
    // The block after the call is not a successor here. It becomes a return point, so that a held
    // monitor travels through the subroutine body and not around it.
    if (subroutines && last && cattr_opcode(last) == OPC_JSR) {
      uint32_t *s = g->succ[b] = alloc_u32(mi, 1 + h);
      s[g->n_succ[b]++] = uint32_t(last->target);
      for (uint32_t k = 0; k < h; k++) s[g->n_succ[b]++] = handler_ids[k];
      const uint32_t j = uint16_t(last->subop);
      if (j < mi->n_jsr && bb->n_succ > 0) ret_points[j][n_ret[j]++] = abs_id(bb->succ[0]);
      continue;
    }
    const uint32_t own = bb->n_succ;
    uint32_t *s = g->succ[b] = alloc_u32(mi, own + h);
    for (uint32_t k = 0; k < own; k++) s[g->n_succ[b]++] = abs_id(bb->succ[k]);
    for (uint32_t k = 0; k < h; k++) s[g->n_succ[b]++] = handler_ids[k];
  }
  // Subroutine returns go to the return points of their subroutine.
  if (subroutines) {
    // Has to follow the block loop, which completes the return points and would otherwise
    // overwrite these lists.
    for (uint32_t j = 0; j < mi->n_jsr; j++) {
      const jsr_entry &e = mi->jsr[j];
      for (uint32_t k = 0; k < e.n_block; k++) {
        const uint32_t b = e.block[k];
        if (b == 0 || b + 1 >= n || !mi->bbattr[b]) continue;
        const cattr *last = last_quad(mi->bbattr[b]);
        if (!is_subroutine_return(last)) continue;
        // A return of another (nested) subroutine listed in this body keeps its own.
        const uint32_t own = uint16_t(last->target);
        if (own < mi->n_jsr && own != j) continue;
        // All returns of subroutine j share this one array, so changing it through one block
        // changes it for the others.
        g->succ[b] = ret_points[j];
        g->n_succ[b] = n_ret[j];
      }
    }
  }
  // Predecessors, in decreasing block order.
  for (uint32_t b = 0; b < n; b++)
    for (uint32_t k = 0; k < g->n_succ[b]; k++) {
      const uint32_t s = g->succ[b][k];
      if (s < n) g->n_pred[s]++;
    }
  uint32_t *fill = alloc_u32(mi, n);
  for (uint32_t b = 0; b < n; b++) {
    g->pred[b] = alloc_u32(mi, g->n_pred[b]);
    fill[b] = 0;
  }
  // Walking the blocks downwards gives the decreasing order: edges 2 to 5 and 4 to 5 make pred[5]
  // = {4, 2}. A block with two edges to the same successor is listed twice. The range test must
  // match the counting pass, or the lists overrun.
  for (uint32_t b = n; b-- > 0;)
    for (uint32_t k = 0; k < g->n_succ[b]; k++) {
      const uint32_t s = g->succ[b][k];
      if (s < n) g->pred[s][fill[s]++] = b;
    }
}

// `block` must not be visited yet. Blocks are marked when pushed, so each is on the stack at most
// once and n_bb frames suffice.
void traverse_flows(minfo *mi, uint32_t *const *succ, const uint32_t *n_succ, uint32_t n_bb,
                    uint32_t block, uint64_t *visited, uint32_t *order, uint32_t *fill) {
  struct Frame {
    uint32_t block;
    uint32_t next;  // successors still to walk: next-1 down to 0
  };
  auto *stack = static_cast<Frame *>(sync_alloc(mi, mi->wmem_pass, sizeof(Frame) * (n_bb ? n_bb : 1)));
  uint32_t top = 0;
  sync_visit(visited, block);
  stack[top++] = Frame{block, n_succ[block]};
  while (top > 0) {
    Frame &f = stack[top - 1];
    if (f.next == 0) {
      // Filled from the back, so a block lands in front of everything finished before it. With
      // n_bb 4 and block 1 leading to {2, 3}, 3 goes to slot 3, 2 to slot 2 and 1 to slot 1, which
      // reads 1, 2, 3.
      order[--*fill] = f.block;
      top--;
      continue;
    }
    const uint32_t s = succ[f.block][--f.next];
    if (s >= n_bb || sync_visited(visited, s)) continue;
    sync_visit(visited, s);
    stack[top++] = Frame{s, n_succ[s]};
  }
}

// Blocks already set in `visited` are left out together with what only they lead to, so the caller
// clears it for a full order.
uint32_t lock_graph_order(minfo *mi, uint32_t *const *succ, const uint32_t *n_succ, uint32_t n_bb,
                          uint32_t root, uint64_t *visited, uint32_t *order) {
  uint32_t *tail = alloc_u32(mi, n_bb);
  uint32_t fill = n_bb;
  sync_visit(visited, root);
  // The root's successors are walked first to last, unlike those inside traverse_flows, so the
  // later one ends up in front: a transfer block listed before block 1 comes after the blocks
  // reached from block 1.
  for (uint32_t k = 0; k < n_succ[root]; k++) {
    const uint32_t s = succ[root][k];
    if (s < n_bb && !sync_visited(visited, s)) traverse_flows(mi, succ, n_succ, n_bb, s, visited, tail, &fill);
  }
  uint32_t n = 0;
  order[n++] = root;
  for (uint32_t k = fill; k < n_bb; k++) order[n++] = tail[k];
  return n;
}
