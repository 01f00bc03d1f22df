// Monitor depths: the number of monitors (enters not yet exited, of the method's own monitor, of
// inlined synchronized methods and of coarsened regions) held at every block's entry. The code
// generator starts each block at its depth and counts the enters and exits it emits; the catch
// frames take a handler's depth, and the run time releases the monitors held above it when an
// exception reaches the handler.
//
// The depths are walked in a reverse post-order of the lock flow graph from the entry. A block
// takes the end depth of its visited normal predecessors, which must all agree; a handler takes the
// smallest depth at which code of its try region may raise. A method whose depths do not agree
// (a join of paths holding different numbers of monitors, an exit with no monitor held, a
// return with one held) is refused: its code could not release the right monitors.
#include <cstring>

#include "host/work_pool.h"
#include "minfo.h"
#include "qopt/lock_opt.h"
#include "vmrecords.h"

namespace {

constexpr uint16_t DEPTH_UNSET = 0xffff;

bool is_return(const cattr *q) {
  const unsigned op = cattr_opcode(q);
  return (op >= OPC_IRETURN && op <= OPC_ARETURN) || (op == OPC_OTHERS && cattr_kind(q) == OTHERS_RETURN);
}

int16_t depth_of(const bbattr *b) { return int16_t(b->sync_depth[0]); }
void set_depth(bbattr *b, int32_t d) { b->sync_depth[0] = uint16_t(d); }

}  // namespace

int mark_sync_depths(minfo *mi) {
  const uint32_t n = mi->n_bb;
  if (mi->n_sync == 0 || n < 2) {
    for (uint32_t b = 0; b < n; b++)
      if (mi->bbattr[b]) mi->bbattr[b]->sync_depth[0] = 0;
    return 0;
  }
  auto *end = static_cast<int32_t *>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(int32_t) * n));
  if (!end) return 1;
  lock_graph g;
  build_lock_graph(mi, &g);
  const bool synchronized = mi->mb && (mi->mb->access & ACC_SYNCHRONIZED);
  const uint32_t exit = n - 1;

  auto *used = static_cast<int32_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(int32_t) * n));
  for (uint32_t b = 0; b < n; b++) {
    end[b] = -1;
    used[b] = -1;
    if (bbattr *bb = mi->bbattr[b]) bb->sync_depth[0] = g.n_pred[b] > 0 ? DEPTH_UNSET : 0;
  }
  set_depth(mi->bbattr[0], 0);
  end[0] = 0;

  const uint32_t words = (n + 63) / 64;
  auto *reached = static_cast<uint64_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint64_t) * words));
  auto *visited = static_cast<uint64_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint64_t) * words));
  memset(reached, 0, sizeof(uint64_t) * words);
  memset(visited, 0, sizeof(uint64_t) * words);
  auto *order = static_cast<uint32_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint32_t) * n));
  const uint32_t n_order = lock_graph_order(mi, g.succ, g.n_succ, n, 0, reached, order);
  sync_visit(visited, 0);
  uint32_t *handlers = static_cast<uint32_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint32_t) * (mi->n_ehandler + 1)));
  uint32_t handler_room = mi->n_ehandler + 1;

  // The depth an edge p -> b brings: the end depth of p; the interpreter's entry at the transfer
  // block holds the method's own monitor.
  auto edge_depth = [&](uint32_t p, uint32_t b) -> int32_t {
    if (p == 0 && b == g.xfer && g.xfer) return synchronized ? 1 : 0;
    return end[p];
  };

  for (uint32_t k = 1; k < n_order; k++) {
    const uint32_t b = order[k];
    if (b == exit) continue;
    bbattr *bb = mi->bbattr[b];
    if (!bb) continue;
    int32_t d = depth_of(bb);
    bool joined = false;
    for (uint32_t j = 0; j < g.n_pred[b]; j++) {
      const uint32_t p = g.pred[b][j];
      if (!sync_visited(visited, p) || is_exceptional_edge(mi, mi->bbattr[p], b)) continue;
      const int32_t pd = edge_depth(p, b);
      if (joined && pd != d) return 1;
      d = pd;
      joined = true;
    }
    if (b == g.xfer && g.xfer && synchronized) {
      if (joined && d != 1) return 1;
      d = 1;
    }
    if (d < 0) return 1;
    set_depth(bb, d);
    used[b] = d;
    const bool in_try = bb->try_region >= 0 && mi->catchframe;
    if (in_try) {
      for (uint32_t j = 0; j < g.n_succ[b]; j++) {
        bbattr *s = mi->bbattr[g.succ[b][j]];
        if (s && (s->flags & BB_HANDLER_ENTRY) && s->sync_depth[0] == DEPTH_UNSET)
          s->sync_depth[0] = uint16_t(s->sync_depth[1] + d);
      }
    }
    uint32_t n_handlers = 0;
    if (in_try) {
      n_handlers = sync_region_handler_count(mi, bb->try_region);
      if (n_handlers > handler_room) {
        handlers = static_cast<uint32_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint32_t) * n_handlers));
        handler_room = n_handlers;
      }
      sync_region_handlers(mi, bb->try_region, handlers, handler_room);
    }
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      const cattr *q = bb->cattr[i];
      if (!q || (q->oflags & OF_REMOVED)) continue;
      const unsigned op = cattr_opcode(q);
      if (op == OPC_SYNCENTER) {
        if (!(q->cflags & CF_SYNC_COARSENED)) d++;
      } else if (op == OPC_SYNCEXIT) {
        if (!(q->cflags & CF_SYNC_COARSENED) && --d < 0) return 1;
      } else if (is_return(q)) {
        if (d != 0) return 1;
      } else if (in_try && quad_may_raise(q)) {
        for (uint32_t j = 0; j < n_handlers; j++) {
          bbattr *h = mi->bbattr[handlers[j]];
          if (h && (h->sync_depth[0] == DEPTH_UNSET || depth_of(h) > d)) set_depth(h, d);
        }
      }
    }
    end[b] = d;
    sync_visit(visited, b);
  }

  // Every block walked kept the depth it was walked with (a handler lowered by a later throwing
  // point would not), and every normal edge, back edges included, joins equal depths.
  for (uint32_t k = 1; k < n_order; k++) {
    const uint32_t b = order[k];
    if (b == exit || !mi->bbattr[b]) continue;
    if (used[b] != depth_of(mi->bbattr[b])) return 1;
  }
  for (uint32_t k = 0; k < n_order; k++) {
    const uint32_t p = order[k];
    if (p == exit) continue;
    for (uint32_t j = 0; j < g.n_succ[p]; j++) {
      const uint32_t s = g.succ[p][j];
      if (s == exit || s >= n || !sync_visited(visited, s) || !mi->bbattr[s]) continue;
      if (is_exceptional_edge(mi, mi->bbattr[p], s)) continue;
      if (edge_depth(p, s) != depth_of(mi->bbattr[s])) return 1;
    }
  }
  set_depth(mi->bbattr[exit], 0);
  return 0;
}
