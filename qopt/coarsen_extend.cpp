// Lock coarsening, the extension passes: how far the regions of each object locked more than once
// may stretch over code that is harmless to run holding the lock. The forward pass follows every
// path from a region's enter until something harmful (a call, a volatile or unresolved field
// access, an unresolved allocation, another monitor operation, a redefinition of the object, a
// null test of it); the backward pass follows the paths back from a region's exit in the same
// way. Where both reach, a coarsened region may cover the code. Both passes only compute sets
// (per block, over objects, object 0 the most significant bit) and the nesting counts that keep
// the covered paths balanced; objects whose counts disagree on two paths, or whose regions are
// not dominated by a redefinition, go to `no_extend`.
#include <cstring>

#include "host/work_pool.h"
#include "minfo.h"
#include "opc_tables.h"
#include "qopt/lock_opt.h"
#include "vmrecords.h"

namespace {

constexpr int32_t kUnreached = -1;

struct Walk {
  minfo *mi;
  sync_global_info *info;
  bool forward;
  int32_t n_obj;
  uint64_t all;        // objects 0 .. n_obj-1
  uint64_t cur;        // objects extendable at the current point
  uint64_t nonnull;    // forward pass: objects known non-null here
  uint64_t no_extend;  // the pass's local copy
  int32_t count[64];   // monitors of each object held here
  bool loops_or_all_defs;
};

uint64_t zero_count_objects(const Walk &w) {
  uint64_t s = 0;
  for (int32_t k = 0; k < w.n_obj; k++)
    if (w.count[k] == 0) s |= sync_bit(uint32_t(k));
  return s;
}

// Every object whose count is 0 leaves the extendable set.
void barrier(Walk &w) { w.cur &= ~zero_count_objects(w); }

// The object of a monitor operation, or -1 when its sync id names none that takes part.
int32_t object_of(const Walk &w, const cattr *q) {
  const uint32_t id = q->subop_h0;
  if (int64_t(id) >= int64_t(w.info->count)) return -1;
  const int32_t j = w.info->entry_obj[id];
  return j >= 0 && j < w.n_obj ? j : -1;
}

bool redefines(const Walk &w, const cattr *q, int32_t k) {
  const opnd &d = q->slot[0];
  if ((d.kind & OPND_FORM_MASK) != OPND_F_REG || d.reg == OPND_REG_NONE) return false;
  for (int32_t r = 0; r < w.info->obj_nregion[k]; r++)
    if (w.info->table[w.info->obj_regions[k][r]].key == d.reg) return true;
  return false;
}

bool unresolved_or_volatile_field(const cattr *q) {
  if (q->word0 & CA_UNRESOLVED) return true;
  const auto *f = reinterpret_cast<const FieldBlock *>(q->ref);
  return !f || (f->access & ACC_VOLATILE);
}

// Allocations whose class is not resolved yet: resolving it runs the class's initializer, which
// may take this very lock in another thread that this one then waits for.
bool unresolved_allocation(const cattr *q) {
  const unsigned op = cattr_opcode(q);
  return (op == OPC_NEW || op == OPC_ANEWARRAY || op == OPC_MULTIANEWARRAY) && (q->word0 & CA_UNRESOLVED);
}

// The rule for a quadruple without a rule of its own, applied to each object with count 0.
void generic_rule(Walk &w, const cattr *q, uint32_t block, uint32_t index) {
  const uint32_t props = opc_info_quadruple[cattr_opcode(q)];
  const bool harmful = (props & OPI_CALL) || cattr_opcode(q) == OPC_MONITOR || unresolved_allocation(q) ||
                       ((props & (OPI_FIELD_LOAD | OPI_FIELD_STORE | OPI_STATIC_LOAD | OPI_STATIC_STORE)) &&
                        unresolved_or_volatile_field(q));
  for (int32_t k = 0; k < w.n_obj; k++) {
    if (w.count[k] != 0) continue;
    const uint64_t bit = sync_bit(uint32_t(k));
    if ((w.cur & bit) && redefines(w, q, k)) {
      w.cur &= ~bit;
      if (w.forward) w.nonnull &= ~bit;
      if (w.loops_or_all_defs) {
        for (int32_t r = 0; r < w.info->obj_nregion[k]; r++)
          if (!region_dominated_by_block(w.mi, w.info, w.info->obj_regions[k][r], block, index)) {
            w.no_extend |= bit;
            w.cur &= ~bit;
          }
      }
    } else if (harmful) {
      w.cur &= ~bit;
    }
  }
}

// The handlers of the block's try region.
uint32_t handlers_of(const Walk &w, const bbattr *b, uint32_t **out) {
  if (b->try_region < 0 || !w.mi->catchframe) return 0;
  const uint32_t n = sync_region_handler_count(w.mi, b->try_region);
  if (!n) return 0;
  *out = static_cast<uint32_t *>(sync_alloc(w.mi, w.mi->wmem_pass, sizeof(uint32_t) * n));
  return sync_region_handlers(w.mi, b->try_region, *out, n);
}

// The rules both passes share for quadruple q at (block, index). Answers 1 for a monitor
// operation on an object that takes part (the pass applies its own rule), 2 for an OPC_ATHROW,
// 0 when the quadruple was dealt with.
int shared_rules(Walk &w, const cattr *q, uint32_t block, uint32_t index) {
  const unsigned op = cattr_opcode(q);
  switch (op) {
    case OPC_ACMP1:
    case OPC_ACMP2:
      for (int32_t k = 0; k < w.n_obj; k++) {
        if (w.count[k] != 0) continue;
        for (int s = 1; s <= 2; s++) {
          const opnd &o = q->slot[s];
          if ((o.kind & OPND_FORM_MASK) == OPND_F_REG && o.reg == w.info->obj_key[k]) w.cur &= ~sync_bit(uint32_t(k));
        }
      }
      return 0;
    case OPC_ARETURN:
    case OPC_ALOCALCOPY:
    case OPC_AARGCOPY:
      return 0;
    case OPC_JSR:
      barrier(w);
      return 0;
    case OPC_OTHERS:
      if (cattr_kind(q) == OTHERS_RET || (!w.forward && cattr_kind(q) == OTHERS_RETURN)) barrier(w);
      return 0;
    case OPC_SYNCENTER:
    case OPC_SYNCEXIT:
      if (object_of(w, q) < 0) {
        barrier(w);
        return 0;
      }
      return 1;
    case OPC_ATHROW:
      return 2;
    default:
      generic_rule(w, q, block, index);
      return 0;
  }
}

// Cuts every other object with count 0 (a monitor operation of object o).
void cut_others(Walk &w, int32_t o) { w.cur &= ~(zero_count_objects(w) & ~sync_bit(uint32_t(o))); }

void record_met(Walk &w, cattr **slot, int32_t o, uint32_t block) {
  auto *m = static_cast<sync_met *>(sync_alloc(w.mi, w.mi->wmem_pass, sizeof(sync_met)));
  m->slot = slot;
  m->object = o;
  m->block = block;
  if (w.cur & sync_bit(uint32_t(o))) {
    m->next = w.info->absorbable;
    w.info->absorbable = m;
  } else {
    m->next = w.info->other;
    w.info->other = m;
  }
}

bool only_successor_is_exit(const sync_global_info *info, uint32_t b) {
  return info->n_succ[b] == 1 && info->succ[b][0] == info->n_bb - 1;
}

bool is_handler_entry(const minfo *mi, uint32_t b) {
  const bbattr *bb = mi->bbattr[b];
  return bb && (bb->flags & BB_HANDLER_ENTRY);
}

// b's successor s is b itself or dominates it: the edge b -> s is a back edge.
bool back_edge(const sync_global_info *info, uint32_t b, uint32_t s) {
  return s == b || (info->dom && dominator_bv_test(info->dom[b], s));
}

int32_t *counts_at(int32_t *table, uint32_t b, int32_t n_obj) { return table + uint64_t(b) * uint64_t(n_obj); }

uint64_t *per_block(minfo *mi, uint32_t n, uint64_t value) {
  auto *p = static_cast<uint64_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint64_t) * (n ? n : 1)));
  for (uint32_t b = 0; b < n; b++) p[b] = value;
  return p;
}

Walk start_walk(minfo *mi, sync_global_info *info, bool forward) {
  Walk w{};
  w.mi = mi;
  w.info = info;
  w.forward = forward;
  w.n_obj = info->n_obj < 64 ? info->n_obj : 64;
  w.all = w.n_obj >= 64 ? ~uint64_t(0) : ~(~uint64_t(0) >> w.n_obj);
  w.no_extend = info->no_extend;
  w.loops_or_all_defs = mi->n_loop > 0 || sync_sub_option("LC", "checkalldefs");
  return w;
}

bool synchronized_xfer_block(const minfo *mi, const sync_global_info *info, uint32_t b) {
  return info->xfer && b == info->xfer && mi->mb && (mi->mb->access & ACC_SYNCHRONIZED);
}

}  // namespace

uint64_t extend_sync_regions_fwd_B(minfo *mi, sync_global_info *info) {
  const uint32_t n = info->n_bb;
  Walk w = start_walk(mi, info, true);
  const int32_t n_obj = w.n_obj;
  if (n_obj <= 0) return 1;
  const bool null_tracking = !sync_option("NCHECKLCNULLNESS");
  info->fwd_in = per_block(mi, n, 0);
  info->fwd_out = per_block(mi, n, 0);
  info->throw_held = per_block(mi, n, 0);
  info->nonnull = per_block(mi, n, 0);
  // A synchronized method's object 0 is its own monitor (the receiver or the class), never null;
  // any other object is known non-null only after an enter of it.
  if (mi->mb && (mi->mb->access & ACC_SYNCHRONIZED)) info->nonnull[0] = sync_bit(0);
  info->fwd_count = static_cast<int32_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(int32_t) * uint64_t(n) * uint64_t(n_obj)));
  for (uint64_t i = 0; i < uint64_t(n) * uint64_t(n_obj); i++) info->fwd_count[i] = kUnreached;
  for (int32_t k = 0; k < n_obj; k++) counts_at(info->fwd_count, 0, n_obj)[k] = 0;
  const uint32_t words = (n + 63) / 64;
  uint64_t *visited = per_block(mi, words, 0);
  auto *state_given = static_cast<uint8_t *>(sync_alloc(mi, mi->wmem_pass, n ? n : 1));
  memset(state_given, 0, n);

  for (uint32_t k = 0; k < info->n_order; k++) {
    const uint32_t b = info->order[k];
    if (b >= n - 1) continue;  // the exit pad holds nothing
    bbattr *bb = mi->bbattr[b];
    int32_t *entry = counts_at(info->fwd_count, b, n_obj);
    // 1. The counts at entry.
    for (int32_t j = 0; j < n_obj; j++) {
      w.count[j] = entry[j];
      if (entry[j] == kUnreached) {
        w.no_extend |= sync_bit(uint32_t(j));
        w.count[j] = 0;
      }
    }
    if ((w.no_extend & w.all) == w.all) return 1;
    // 2. Known non-null: what every visited predecessor knows.
    if (null_tracking) {
      if (b == 0) {
        w.nonnull = info->nonnull[0];
      } else {
        w.nonnull = ~uint64_t(0);
        bool any = false;
        for (uint32_t j = 0; j < info->n_pred[b]; j++) {
          const uint32_t p = info->pred[b][j];
          if (!sync_visited(visited, p)) continue;
          w.nonnull &= info->nonnull[p];
          any = true;
        }
        if (!any) w.nonnull = 0;
      }
    }
    // 3. A predecessor not visited yet: a back edge brings what the loop does, unknown here.
    for (uint32_t j = 0; j < info->n_pred[b]; j++)
      if (!sync_visited(visited, info->pred[b][j])) {
        info->fwd_in[b] &= ~zero_count_objects(w);
        break;
      }
    // 4. Held objects stay extendable.
    for (int32_t j = 0; j < n_obj; j++)
      if (w.count[j] > 0) info->fwd_in[b] |= sync_bit(uint32_t(j));
    w.cur = info->fwd_in[b];
    // 5. Handlers of the block start with its entry counts, every object extendable.
    for (uint32_t j = 0; j < info->n_succ[b]; j++) {
      const uint32_t s = info->succ[b][j];
      if (s >= n || !is_handler_entry(mi, s) || state_given[s]) continue;
      state_given[s] = 1;
      memcpy(counts_at(info->fwd_count, s, n_obj), w.count, sizeof(int32_t) * uint64_t(n_obj));
      info->fwd_in[s] = w.all & ~w.no_extend;
    }
    // 6. The interpreter's entry holds the method's own monitor.
    if (synchronized_xfer_block(mi, info, b)) {
      w.count[0] = 1;
      w.cur |= sync_bit(0);
    }
    // 7. Unknown nullness stops the extension.
    if (null_tracking) w.cur &= ~(zero_count_objects(w) & ~w.nonnull);
    sync_visit(visited, b);

    // 8. The quadruples.
    bool leaving_throw = false;
    uint32_t *handlers = nullptr;
    const uint32_t n_handlers = bb ? handlers_of(w, bb, &handlers) : 0;
    for (uint32_t i = 0; bb && i < bb->n_cattr; i++) {
      cattr *q = bb->cattr[i];
      if (!q || (q->oflags & OF_REMOVED)) continue;
      const int rule = shared_rules(w, q, b, i);
      if (rule == 2 && only_successor_is_exit(info, b)) {
        for (int32_t j = 0; j < n_obj; j++)
          if (w.count[j] > 0) info->throw_held[b] |= sync_bit(uint32_t(j));
        leaving_throw = true;
      } else if (rule == 1) {
        const int32_t o = object_of(w, q);
        if (cattr_opcode(q) == OPC_SYNCENTER) {
          record_met(w, &bb->cattr[i], o, b);
          cut_others(w, o);
          w.cur |= sync_bit(uint32_t(o));
          w.nonnull |= sync_bit(uint32_t(o));
          w.count[o]++;
        } else {
          if (w.count[o] < 1) w.no_extend |= sync_bit(uint32_t(o));
          cut_others(w, o);
          w.count[o]--;
        }
      }
      if (n_handlers && quad_may_raise(q))
        for (uint32_t j = 0; j < n_handlers; j++)
          if (handlers[j] < n) info->fwd_in[handlers[j]] &= w.cur;
    }
    // 9. A back edge ends the extension of what is not held.
    for (uint32_t j = 0; j < info->n_succ[b]; j++)
      if (back_edge(info, b, info->succ[b][j])) {
        barrier(w);
        break;
      }
    // 10, 11. The block's end, handed to the successors not visited yet.
    info->nonnull[b] = w.nonnull;
    info->fwd_out[b] = w.cur;
    bool subroutine_stored = false;
    for (uint32_t j = 0; j < info->n_succ[b]; j++) {
      const uint32_t s = info->succ[b][j];
      if (s >= n || is_handler_entry(mi, s) || sync_visited(visited, s)) continue;
      const bbattr *sb = mi->bbattr[s];
      if (sb && (sb->flags & BB_JSR_ENTRY)) {
        info->fwd_in[s] = subroutine_stored ? (info->fwd_in[s] & w.cur) : w.cur;
        subroutine_stored = true;
      } else {
        info->fwd_in[s] |= w.cur;
      }
      // The exit pad's counts mean nothing: returns hold none, throws may hold some.
      if (s == n - 1) continue;
      int32_t *into = counts_at(info->fwd_count, s, n_obj);
      for (int32_t o = 0; o < n_obj; o++) {
        if (into[o] == kUnreached) {
          into[o] = w.count[o];
        } else if (into[o] != w.count[o] && !leaving_throw) {
          w.cur &= ~sync_bit(uint32_t(o));
          w.no_extend |= sync_bit(uint32_t(o));
        }
      }
    }
  }
  info->no_extend |= w.no_extend;
  return 0;
}

uint64_t extend_sync_regions_bwd_B(minfo *mi, sync_global_info *info) {
  const uint32_t n = info->n_bb;
  Walk w = start_walk(mi, info, false);
  const int32_t n_obj = w.n_obj;
  if (n_obj <= 0) return 1;
  const bool null_tracking = !sync_option("NCHECKLCNULLNESS");
  const uint32_t exit = n - 1;
  info->bwd_in = per_block(mi, n, 0);
  info->bwd_out = per_block(mi, n, 0);
  info->bwd_count = static_cast<int32_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(int32_t) * uint64_t(n) * uint64_t(n_obj)));
  for (uint64_t i = 0; i < uint64_t(n) * uint64_t(n_obj); i++) info->bwd_count[i] = kUnreached;
  for (int32_t k = 0; k < n_obj; k++) counts_at(info->bwd_count, exit, n_obj)[k] = 0;
  enum : uint8_t { PROCESSED = 1, COMPLETE = 2 };
  info->bwd_state = static_cast<uint8_t *>(sync_alloc(mi, mi->wmem_pass, n ? n : 1));
  memset(info->bwd_state, 0, n);
  info->bwd_state[exit] = PROCESSED | COMPLETE;
  int32_t complete_counts[64], incomplete_counts[64];

  for (uint32_t k = 0; k < info->n_order; k++) {
    const uint32_t b = info->order[k];
    if (b >= n || b == exit) continue;
    bbattr *bb = mi->bbattr[b];
    // 1. The block starts complete; a subroutine return meets its return points' sets.
    bool complete = true;
    const cattr *last = nullptr;
    for (uint32_t i = bb ? bb->n_cattr : 0; i-- > 0;)
      if (bb->cattr[i] && !(bb->cattr[i]->oflags & OF_REMOVED)) {
        last = bb->cattr[i];
        break;
      }
    const bool sub_return = last && cattr_opcode(last) == OPC_OTHERS && cattr_kind(last) == OTHERS_RET;
    w.cur = sub_return && info->n_succ[b] > 0 ? w.all : 0;
    // 2. The successors.
    for (int32_t o = 0; o < n_obj; o++) complete_counts[o] = incomplete_counts[o] = kUnreached;
    bool any_incomplete_counts = false;
    uint64_t held_by_incomplete = 0;
    for (uint32_t j = 0; j < info->n_succ[b]; j++) {
      const uint32_t s = info->succ[b][j];
      if (s >= n) continue;
      const bool processed = (info->bwd_state[s] & PROCESSED) != 0;
      if (is_handler_entry(mi, s)) {
        if (processed) w.cur |= info->bwd_out[s];
        continue;
      }
      if (!processed) {
        complete = false;
        continue;
      }
      const bool s_complete = (info->bwd_state[s] & COMPLETE) != 0;
      if (!s_complete) complete = false;
      int32_t *into = s_complete ? complete_counts : incomplete_counts;
      const int32_t *from = counts_at(info->bwd_count, s, n_obj);
      for (int32_t o = 0; o < n_obj; o++) {
        if (into[o] == kUnreached) {
          into[o] = from[o];
        } else if (into[o] != from[o] && b != 0) {
          w.no_extend |= sync_bit(uint32_t(o));
        }
        if (!s_complete && from[o] > 0) held_by_incomplete |= sync_bit(uint32_t(o));
      }
      if (!s_complete) any_incomplete_counts = true;
      w.cur = sub_return ? (w.cur & info->bwd_out[s]) : (w.cur | info->bwd_out[s]);
    }
    // 3. The block's end. An incomplete block takes the counts of its incomplete successors, or
    // of its complete ones when no incomplete successor was processed yet.
    w.cur |= held_by_incomplete;
    info->bwd_in[b] = w.cur;
    const int32_t *end = complete || !any_incomplete_counts ? complete_counts : incomplete_counts;
    for (int32_t o = 0; o < n_obj; o++) {
      w.count[o] = end[o];
      if (end[o] == kUnreached) {
        w.no_extend |= sync_bit(uint32_t(o));
        w.count[o] = 0;
      }
    }
    // 4. A back edge out of the block.
    for (uint32_t j = 0; j < info->n_succ[b]; j++)
      if (back_edge(info, b, info->succ[b][j])) {
        info->bwd_in[b] &= ~zero_count_objects(w);
        break;
      }
    w.cur = info->bwd_in[b];
    // 5. At most one object besides object 0 may cover the end of a block.
    uint64_t both = info->bwd_in[b] & info->fwd_out[b];
    if (more_than_one_object(&info->bwd_in[b], &w.no_extend, n_obj) && more_than_one_object(&both, &w.no_extend, n_obj)) {
      int32_t keep = -1;
      for (int32_t o = 1; o < n_obj; o++) {
        const uint64_t bit = sync_bit(uint32_t(o));
        if (!(both & bit) || (w.no_extend & bit)) continue;
        if (keep < 0 || info->obj_nregion[o] > info->obj_nregion[keep]) keep = o;
      }
      for (int32_t o = 1; o < n_obj; o++)
        if ((both & sync_bit(uint32_t(o))) && o != keep) w.no_extend |= sync_bit(uint32_t(o));
      if ((w.no_extend & w.all) == w.all) {
        info->no_extend |= w.no_extend;
        info->n_multi = 0;
        return 1;
      }
    }
    // 6. The quadruples, last to first.
    info->bwd_state[b] |= PROCESSED;
    uint32_t *handlers = nullptr;
    const uint32_t n_handlers = bb ? handlers_of(w, bb, &handlers) : 0;
    for (uint32_t i = bb ? bb->n_cattr : 0; i-- > 0;) {
      cattr *q = bb->cattr[i];
      if (!q || (q->oflags & OF_REMOVED)) continue;
      const int rule = shared_rules(w, q, b, i);
      if (rule == 2 && only_successor_is_exit(info, b)) {
        complete = true;
        for (int32_t o = 0; o < n_obj; o++)
          if (info->throw_held[b] & sync_bit(uint32_t(o))) {
            w.cur |= sync_bit(uint32_t(o));
            w.count[o] = 1;
          }
      } else if (rule == 1) {
        const int32_t o = object_of(w, q);
        if (cattr_opcode(q) == OPC_SYNCENTER) {
          if (w.count[o] < 1) w.no_extend |= sync_bit(uint32_t(o));
          cut_others(w, o);
          w.count[o]--;
        } else {
          record_met(w, &bb->cattr[i], o, b);
          cut_others(w, o);
          w.count[o]++;
          w.cur |= sync_bit(uint32_t(o));
        }
      }
      if (n_handlers && quad_may_raise(q)) {
        uint64_t meet = ~uint64_t(0);
        for (uint32_t j = 0; j < n_handlers; j++)
          if (handlers[j] < n) meet &= info->bwd_out[handlers[j]];
        w.cur |= meet & w.all;
      }
    }
    if (complete) info->bwd_state[b] |= COMPLETE;
    // 7. A back edge into the block, a handler's entry, unknown nullness.
    for (uint32_t j = 0; j < info->n_pred[b]; j++) {
      const uint32_t p = info->pred[b][j];
      if (p == b || (info->dom && dominator_bv_test(info->dom[p], b))) {
        barrier(w);
        break;
      }
    }
    if (is_handler_entry(mi, b)) w.cur &= info->fwd_in[b];
    if (null_tracking) {
      uint64_t known = info->n_pred[b] ? ~uint64_t(0) : 0;
      for (uint32_t j = 0; j < info->n_pred[b]; j++) known &= info->nonnull[info->pred[b][j]];
      w.cur &= ~(zero_count_objects(w) & ~known);
    }
    // 8. The block's entry.
    info->bwd_out[b] = w.cur;
    memcpy(counts_at(info->bwd_count, b, n_obj), w.count, sizeof(int32_t) * uint64_t(n_obj));
    if (synchronized_xfer_block(mi, info, b) && w.count[0] == 0) w.no_extend |= sync_bit(0);
  }
  info->no_extend |= w.no_extend;
  return 0;
}
