// Nested-region removal (the NCOARSENLOCKS mode of the lock optimisation): a monitor region that
// lies inside another region on the same object re-enters a monitor the thread already holds, so
// its enter and exit go.
//
// Enclosure. Region X encloses region Y when X's enter comes before Y's enter (the same block at a
// smaller index, or X's enter block dominates Y's) and X's exit comes after Y's exit (the same
// block at a larger index, or X's exit block post-dominates Y's), and, beyond those positions, X's
// monitor is held on every path at Y's enter and at Y's exit. The positions alone do not show it
// in a loop: in `do { enter X; exit X; if (c) break; enter Y; exit Y; } while (true)` X's enter
// dominates Y's and X's exit post-dominates Y's through the back edge, yet Y runs with X released.
// The held test is a forward must-analysis over the lock flow graph; an edge into a handler, and
// the interpreter's entry at a transfer block, bring "not held".
#include <cstring>

#include "dataflow.h"
#include "inliner.h"
#include "minfo.h"
#include "qopt/lock_opt.h"

namespace {

bool one_enter_one_exit(const sync_entry &e) {
  return (e.flags & (SE_ONE_ENTER | SE_ONE_EXIT | SE_REMOVED)) == (SE_ONE_ENTER | SE_ONE_EXIT);
}

// The enter's object operand.
const opnd *enter_object(minfo *mi, const sync_entry &e) {
  cattr **slot = sync_slot_at(mi, uint32_t(e.enters));
  return slot && *slot ? &(*slot)->slot[1] : nullptr;
}

bool before(DominatorBvT dom, uint32_t x, uint32_t y) {
  const uint32_t bx = sync_pos_block(x), by = sync_pos_block(y);
  if (bx == by) return sync_pos_index(x) < sync_pos_index(y);
  return dominator_bv_test(dom[by], bx);
}

bool after(DominatorBvT postdom, uint32_t x, uint32_t y) {
  const uint32_t bx = sync_pos_block(x), by = sync_pos_block(y);
  if (bx == by) return sync_pos_index(x) > sync_pos_index(y);
  return dominator_bv_test(postdom[by], bx);
}

struct Held {
  minfo *mi;
  lock_graph *g;
  uint8_t *in;  // per block: region held at entry on every path
};

// Whether the region with its enter at `enter` and exit at `exit` is held after walking block b
// from its entry up to (not including) index `stop`.
bool held_in_block(const Held &h, uint32_t b, uint32_t stop, uint32_t enter, uint32_t exit) {
  const bool entered = sync_pos_block(enter) == b && sync_pos_index(enter) < stop;
  const bool exited = sync_pos_block(exit) == b && sync_pos_index(exit) < stop;
  if (entered && exited) return sync_pos_index(enter) > sync_pos_index(exit);
  if (entered) return true;
  if (exited) return false;
  return h.in[b] != 0;
}

void solve_held(Held &h, uint32_t enter, uint32_t exit) {
  const uint32_t n = h.g->n_bb;
  memset(h.in, 1, n);
  h.in[0] = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t b = 1; b < n; b++) {
      uint8_t v = 1;
      for (uint32_t k = 0; k < h.g->n_pred[b] && v; k++) {
        const uint32_t p = h.g->pred[b][k];
        if (p == 0 || is_exceptional_edge(h.mi, h.mi->bbattr[p], b)) {
          v = 0;
          continue;
        }
        const bbattr *pb = h.mi->bbattr[p];
        v = held_in_block(h, p, pb ? pb->n_cattr : 0, enter, exit) ? 1 : 0;
      }
      if (h.g->n_pred[b] == 0) v = 0;
      if (v != h.in[b]) {
        h.in[b] = v;
        changed = true;
      }
    }
  }
}

// X's monitor is held on every path at Y's enter and just before Y's exit.
bool held_over(minfo *mi, lock_graph *g, uint8_t *in, const sync_entry &x, const sync_entry &y) {
  Held h{mi, g, in};
  const uint32_t xe = uint32_t(x.enters), xx = uint32_t(x.exits);
  solve_held(h, xe, xx);
  const uint32_t ye = uint32_t(y.enters), yx = uint32_t(y.exits);
  return held_in_block(h, sync_pos_block(ye), sync_pos_index(ye), xe, xx) &&
         held_in_block(h, sync_pos_block(yx), sync_pos_index(yx), xe, xx);
}

bool encloses(minfo *mi, sync_global_info *info, lock_graph *g, uint8_t *in, const sync_entry &x,
              const sync_entry &y) {
  return before(info->dom, uint32_t(x.enters), uint32_t(y.enters)) &&
         after(info->postdom, uint32_t(x.exits), uint32_t(y.exits)) && held_over(mi, g, in, x, y);
}

}  // namespace

int64_t remove_nested_sync(minfo *mi, sync_global_info *info) {
  if ((mi->flags & MI_SYNC_SINGLE) || info->count <= 1) return 0;
  if (!info->dom) info->dom = create_dominator_bv(mi, info->df);
  if (!info->postdom) info->postdom = create_post_dominator_bv(mi, info->df);
  if (!info->dom || !info->postdom) return 1;
  lock_graph g;
  build_lock_graph(mi, &g);
  auto *in = static_cast<uint8_t *>(sync_alloc(mi, mi->wmem_pass, g.n_bb ? g.n_bb : 1));
  const bool chains_stale = (mi->flags & MI_UD_STALE) != 0;
  for (int32_t i = 0; i + 1 < info->count; i++) {
    sync_entry &a = info->table[i];
    for (int32_t j = i + 1; j < info->count && one_enter_one_exit(a); j++) {
      sync_entry &b = info->table[j];
      if (!one_enter_one_exit(b) || a.key != b.key || (a.flags & SE_CONST) != (b.flags & SE_CONST)) continue;
      if (!(a.flags & SE_CONST)) {
        if (chains_stale) continue;
        const opnd *oa = enter_object(mi, a), *ob = enter_object(mi, b);
        if (!oa || !ob || !SAME_CHAIN(sync_chain_word(*oa), sync_chain_word(*ob), oa->kind & OPND_INLINE_CHAIN,
                                      ob->kind & OPND_INLINE_CHAIN))
          continue;
      }
      if (encloses(mi, info, &g, in, a, b)) {
        sync_remove_region(mi, info, &b);
      } else if (encloses(mi, info, &g, in, b, a)) {
        sync_remove_region(mi, info, &a);
        break;
      }
    }
  }
  reinit_n_syncentered(mi);
  return 0;
}
