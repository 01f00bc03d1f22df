// Lock coarsening, the merged regions: every object whose regions the extension passes joined gets
// one coarsened region. A new local holds the object; new blocks on the edges where the region
// begins and ends hold a new OPC_SYNCENTER and OPC_SYNCEXIT; the enters and exits that stood
// inside the region stay in place marked coarsened (the code generator emits them as ordering
// points only and the monitor depths do not count them), or go under NLCMEMSYNC. The other
// enters and exits of a coarsened object stay real monitor operations on the new local.
//
// Edges. A region covers a block's entry where both passes reached it (cover_in = fwd_in &
// bwd_out) and its end likewise (cover_out = fwd_out & bwd_in). A region ends on the edge b -> s
// where it covers b's end and not s's entry, and begins where it covers s's entry and not b's
// end. One edge may need several blocks: its exit blocks come first, in decreasing object order
// (object 0, a synchronized method's own monitor and the outermost, is released last), then its
// enter blocks in increasing object order. On an edge into the exit pad the last exit block also
// takes the return, which its block gives up for a goto; only that block stands in the exit pad's
// list of predecessors. No exit block goes behind a throw out of the method (the unwinder
// releases what it holds). An object that would need a block on an edge that cannot take one (a
// subroutine call or return, a switch, a branch whose target word cannot name the new block) is
// not coarsened.
#include <cstdio>
#include <cstring>

#include "dataflow.h"
#include "frontend/blockgraph.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "minfo.h"
#include "opc_tables.h"
#include "qopt/cha_guards.h"
#include "qopt/lock_opt.h"
#include "quadgen/qopt_driver.h"
#include "vmrecords.h"

namespace {

// The largest register number the new locals may reach.
constexpr uint32_t kLastLocal = 0xfffe;
// Operand kinds of a constant object: a constant held by pointer, a small immediate.
constexpr uint16_t kConstByPointer = 0x75, kSmallImmediate = 0x73;

const cattr *last_live(const bbattr *b) {
  for (uint32_t i = b->n_cattr; i-- > 0;)
    if (b->cattr[i] && !(b->cattr[i]->oflags & OF_REMOVED)) return b->cattr[i];
  return nullptr;
}

int32_t last_live_index(const bbattr *b) {
  for (uint32_t i = b->n_cattr; i-- > 0;)
    if (b->cattr[i] && !(b->cattr[i]->oflags & OF_REMOVED)) return int32_t(i);
  return -1;
}

bool is_value_return(const cattr *q) {
  const unsigned op = cattr_opcode(q);
  return (op >= OPC_IRETURN && op <= OPC_ARETURN) || (op == OPC_OTHERS && cattr_kind(q) == OTHERS_RETURN);
}

struct Edge {
  uint32_t from, index, to;  // from's own successor `index` is `to`
  uint64_t exits, enters;    // objects whose region ends, begins on the edge
};

// Whether new blocks can stand on b's own successor edge `index` into s.
bool placeable(minfo *mi, const bbattr *b, uint32_t index, uint32_t s) {
  if (index >= b->n_succ || b->succ[index] < 0) return false;
  const cattr *last = last_live(b);
  const unsigned op = last ? cattr_opcode(last) : unsigned(OPC_OTHERS);
  if (s == mi->n_bb - 1) return last && is_value_return(last);
  if (!last || (op == OPC_OTHERS && cattr_kind(last) == OTHERS_NOP)) return b->n_succ == 1;
  if (op == OPC_JSR || (op == OPC_OTHERS && cattr_kind(last) == OTHERS_RET)) return false;
  if (op == OPC_GOTO) return b->n_succ == 1;
  if (quad_is_conditional_branch(op)) return b->n_succ == 2;
  if (op == OPC_CHA_PATCH) {
    uint32_t same = 0;
    for (uint32_t j = 0; j < b->n_succ; j++) same += uint32_t(b->succ[j]) == s;
    return same == 1;
  }
  if (opc_info_quadruple[op] & OPI_TRANSFER) return false;
  return b->n_succ == 1;
}

// The quadruple that a new edge block holds.
cattr *new_quad(minfo *mi) {
  cattr *q = mi->cattr_free;
  if (q) {
    mi->cattr_free = *reinterpret_cast<cattr **>(q);
  } else {
    q = static_cast<cattr *>(sync_alloc(mi, mi->wmem, sizeof(cattr)));
  }
  memset(static_cast<void *>(q), 0, sizeof *q);
  return q;
}

void clear_operand(opnd &o) {
  memset(&o, 0, sizeof o);
  o.reg = OPND_REG_NONE;
}

cattr *monitor_quad(minfo *mi, sync_global_info *info, int32_t k, bool enter, uint16_t local) {
  cattr *q = new_quad(mi);
  const bool constant = (info->const_objs & sync_bit(uint32_t(k))) != 0;
  const uint16_t rep = uint16_t(info->obj_regions[k][0]);
  q->word0 = enter ? OPC_SYNCENTER : OPC_SYNCEXIT;
  cattr_set_kind(q, constant ? 2 : 1);
  q->pc = -1;
  q->frame_supplement = 0;
  q->cflags = CF_CONST_OPERAND;
  q->subop_h0 = rep;
  q->subop_h1 = local;
  if (constant) q->constant = q->ref = info->obj_const[k];
  for (opnd &o : q->slot) clear_operand(o);
  if (enter) {
    q->slot[0].kind = OPND_T_INT | OPND_F_REG;
    q->slot[0].reg = local;
    if (!constant) {
      q->slot[1].kind = OPND_T_REF | OPND_F_REG;
      q->slot[1].reg = uint16_t(info->obj_key[k]);
    } else {
      q->slot[1].kind = info->obj_key[k] ? kConstByPointer : kSmallImmediate;
    }
    q->oflags = 1 | OF_EXC_NIBBLE;
  } else {
    q->slot[1].kind = OPND_T_INT | OPND_F_REG;
    q->slot[1].reg = local;
    if (constant) q->slot[2].kind = kConstByPointer;
    q->oflags = constant ? 2 : 1;
  }
  return q;
}

// A monitor operation of object k that stays: its id and local become the coarsened region's.
void rename(cattr *q, sync_global_info *info, int32_t k, uint16_t local) {
  q->subop_h0 = uint16_t(info->obj_regions[k][0]);
  q->subop_h1 = local;
  if (cattr_opcode(q) == OPC_SYNCENTER) {
    q->slot[0].reg = local;
  } else {
    q->slot[1].reg = local;
  }
}

// A block of one quadruple (two on an edge into the exit pad: the return follows) with one
// successor, in slot `id`.
bbattr *edge_block(minfo *mi, uint32_t id, const bbattr *from, const bbattr *to, cattr *q, const cattr *ret) {
  bbattr *e = allocate_a_bbattr(mi, id, mi->mb,
                                from->flags & ~(BB_LOOP | BB_FLAT_LOOP | BB_NEST_MEMBER | BB_INNER_MEMBER), 1,
                                ret ? 2 : 1);
  if (!e) return nullptr;
  e->flags &= ~(BB_HANDLER_ENTRY | BB_DELETED);
  e->try_region = from->try_region;
  e->inline_index = from->inline_index;
  e->frame_supplement = from->frame_supplement;
  e->n_pred = 1;
  e->cattr[0] = q;
  if (ret) {
    cattr *copy = new_quad(mi);
    memcpy(static_cast<void *>(copy), ret, sizeof *copy);
    e->cattr[1] = copy;
  }
  // A block between two blocks of one loop belongs to it.
  if ((from->flags & BB_LOOP) && (to->flags & BB_LOOP) && from->loop_index == to->loop_index &&
      from->level_index == to->level_index)
    set_bb_loop_info(mi, e, from);
  return e;
}

// b's last quadruple names s: it names the first block of the chain instead.
void retarget(bbattr *b, uint32_t index, uint32_t s, uint32_t first) {
  const int32_t li = last_live_index(b);
  if (li < 0) return;
  cattr *q = b->cattr[li];
  const unsigned op = cattr_opcode(q);
  if (op == OPC_GOTO && index == 0 && q->target == s) q->target = first;
  if (quad_is_conditional_branch(op) && index == 1 && q->target == s) q->target = first;
  if (op == OPC_CHA_PATCH && q->subop_h1 == s) q->subop_h1 = uint16_t(first);
}

// The return at the end of b becomes a goto to the chain.
void return_to_goto(cattr *q, uint32_t first) {
  memset(static_cast<void *>(q), 0, sizeof *q);
  q->word0 = OPC_GOTO;
  q->pc = -1;
  q->oflags = OF_EXC_NIBBLE;
  q->cflags = 0;
  for (opnd &o : q->slot) o.reg = OPND_REG_NONE;
  q->target = first;
}

}  // namespace

uint64_t compute_new_sync_regions(minfo *mi, sync_global_info *info) {
  const int32_t n_obj = info->n_obj < 64 ? info->n_obj : 64;
  const uint32_t n = info->n_bb;
  const uint32_t exit = n - 1;
  const uint64_t all = n_obj >= 64 ? ~uint64_t(0) : ~(~uint64_t(0) >> n_obj);
  // The new locals must stay register numbers.
  if (n_obj <= 0 || uint32_t(mi->nlocals) + uint32_t(n_obj) > kLastLocal) {
    info->no_extend |= all;
    return 0;
  }
  const uint32_t base = mi->nlocals;
  const bool synchronized = mi->mb && (mi->mb->access & ACC_SYNCHRONIZED);

  // 1. Coverage.
  auto *cover_in = static_cast<uint64_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint64_t) * n));
  auto *cover_out = static_cast<uint64_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint64_t) * n));
  auto cover = [&]() {
    for (uint32_t b = 0; b < n; b++) {
      const bool inner = b >= 1 && b + 1 < n;
      cover_in[b] = inner ? info->fwd_in[b] & info->bwd_out[b] & ~info->no_extend & all : 0;
      cover_out[b] = inner ? info->fwd_out[b] & info->bwd_in[b] & ~info->no_extend & all : 0;
    }
  };
  cover();

  // 2. The edges that need blocks; objects that would need one where none can stand drop out.
  uint32_t room = 0;
  for (uint32_t b = 0; b < n; b++) room += info->n_succ[b];
  auto *edges = static_cast<Edge *>(sync_alloc(mi, mi->wmem_pass, sizeof(Edge) * (room ? room : 1)));
  uint32_t n_edges = 0;
  for (int round = 0; round < 2; round++) {
    n_edges = 0;
    uint64_t unplaceable = 0;
    for (uint32_t b = 1; b + 1 < n; b++) {
      bbattr *bb = mi->bbattr[b];
      if (!bb || (bb->flags & BB_DELETED)) continue;
      const bool returns = block_ends_in_return(bb) != 0;
      for (uint32_t j = 0; j < info->n_succ[b]; j++) {
        const uint32_t s = info->succ[b][j];
        if (s >= n || (mi->bbattr[s] && (mi->bbattr[s]->flags & BB_HANDLER_ENTRY))) continue;
        uint64_t ends = cover_out[b] & ~cover_in[s];
        if (s == exit && !returns) ends = 0;
        if (synchronized && !returns) ends &= ~sync_bit(0);
        uint64_t begins = ~cover_out[b] & cover_in[s] & all;
        if (is_exceptional_edge(mi, bb, s)) begins = 0;
        if (!(ends | begins)) continue;
        if (!placeable(mi, bb, j, s)) {
          unplaceable |= ends | begins;
          continue;
        }
        edges[n_edges++] = Edge{b, j, s, ends, begins};
      }
    }
    if (!unplaceable) break;
    info->no_extend |= unplaceable;
    cover();
  }

  // 3. The blocks.
  uint32_t total = 0;
  for (uint32_t ei = 0; ei < n_edges; ei++) total += uint32_t(__builtin_popcountll(edges[ei].exits) + __builtin_popcountll(edges[ei].enters));
  uint64_t used = 0;
  if (total) {
    info->changed = true;
    int reset = 0;
    table_expansion(mi, int32_t(total), 0, 0, 0, 0, 0, 0, &reset);
    bbattr *old_exit = mi->bbattr[exit];
    const uint32_t new_exit = exit + total;
    relink_terminal_link(mi, old_exit, new_exit);
    mi->n_bb = new_exit + 1;
    mi->n_dfs = mi->n_bb;
    uint32_t next_id = exit;
    bbattr *chain[128];
    for (uint32_t ei = 0; ei < n_edges; ei++) {
      const Edge &e = edges[ei];
      bbattr *from = mi->bbattr[e.from];
      const bool into_exit = e.to == exit;
      const uint32_t to = into_exit ? new_exit : e.to;
      bbattr *target = mi->bbattr[to];
      uint32_t n_chain = 0;
      const uint32_t n_exits = uint32_t(__builtin_popcountll(e.exits));
      const int32_t ret_index = into_exit ? last_live_index(from) : -1;
      for (int32_t k = n_obj - 1; k >= 0; k--) {
        if (!(e.exits & sync_bit(uint32_t(k)))) continue;
        const bool last_exit = n_chain + 1 == n_exits;
        cattr *q = monitor_quad(mi, info, k, false, uint16_t(base + uint32_t(k)));
        bbattr *x = edge_block(mi, next_id++, from, target, q,
                               into_exit && last_exit ? from->cattr[ret_index] : nullptr);
        if (!x) return 1;
        chain[n_chain++] = x;
        used |= sync_bit(uint32_t(k));
      }
      for (int32_t k = 0; k < n_obj; k++) {
        if (!(e.enters & sync_bit(uint32_t(k)))) continue;
        cattr *q = monitor_quad(mi, info, k, true, uint16_t(base + uint32_t(k)));
        bbattr *x = edge_block(mi, next_id++, from, target, q, nullptr);
        if (!x) return 1;
        chain[n_chain++] = x;
        used |= sync_bit(uint32_t(k));
      }
      for (uint32_t c = 0; c < n_chain; c++) {
        bbattr *x = chain[c];
        mi->bbattr[x->id] = x;
        mi->n_code += x->n_cattr;
        x->succ[0] = int32_t(c + 1 < n_chain ? chain[c + 1]->id : to);
      }
      const uint32_t first = chain[0]->id;
      from->succ[e.index] = int32_t(first);
      if (into_exit) {
        // The return moved into the last exit block; the exit pad's list names that block.
        return_to_goto(from->cattr[ret_index], first);
        bbattr *pad = mi->bbattr[new_exit];
        for (uint32_t p = 0; p < pad->n_pred; p++)
          if (uint32_t(pad->succ[p]) == e.from) pad->succ[p] = int32_t(chain[n_chain - 1]->id);
      } else {
        retarget(from, e.index, e.to, first);
      }
    }
    dfinfo_drop_caches(info->df);
    info->df->flags |= DF_GRAPH_CHANGED;
    mi->flags |= MI_UD_STALE;
  }

  // 5. The absorbed enters and exits.
  const bool drop = sync_option("NLCMEMSYNC");
  for (sync_met **link = &info->absorbable; *link;) {
    sync_met *m = *link;
    const uint64_t bit = sync_bit(uint32_t(m->object));
    if (info->no_extend & bit) {
      *link = m->next;
      m->next = info->other;
      info->other = m;
      continue;
    }
    cattr *q = *m->slot;
    if (drop) {
      q->oflags |= OF_REMOVED;
    } else {
      q->cflags |= CF_SYNC_COARSENED;
      rename(q, info, m->object, uint16_t(base + uint32_t(m->object)));
    }
    used |= bit;
    info->changed = true;
    link = &m->next;
  }

  if (used) {
    mi->flags |= MI_UD_STALE;
    // 6. The message, and the other enters and exits of the coarsened objects.
    if (sync_sub_option("COMPILING", "lockcoarsening")) {
      fputs("Coarsened locks\n", stderr);
      fflush(stderr);
    }
    for (sync_met *m = info->other; m; m = m->next)
      if (used & sync_bit(uint32_t(m->object))) rename(*m->slot, info, m->object, uint16_t(base + uint32_t(m->object)));
    // 8. The new locals; the handlers a coarsened region reaches into hold it beyond the depth
    // of the code that throws there.
    mi->nlocals = uint16_t(base + uint32_t(n_obj));
    if (mi->catchframe && mi->n_catchframe > 0) {
      for (uint32_t b = 1; b + 1 < n; b++) {
        const bbattr *bb = mi->bbattr[b];
        if (!bb || bb->try_region < 0) continue;
        for (uint32_t j = 0; j < info->n_succ[b]; j++) {
          const uint32_t h = info->succ[b][j];
          bbattr *hb = h < n ? mi->bbattr[h] : nullptr;
          if (!hb || !(hb->flags & BB_HANDLER_ENTRY) || hb->sync_depth[1] != 0) continue;
          hb->sync_depth[1] = uint16_t(hb->sync_depth[1] +
                                       __builtin_popcountll(used & cover_in[h] & ~cover_in[b]));
        }
      }
    }
  }
  // 7.4. The order and the gotos of the new graph.
  if (total) {
    if (jit_quad_passes.regenerate_dfs_list(mi) == 0) return 1;
    jit_quad_passes.bb_goto_elimination(mi);
  }
  reinit_n_syncentered(mi);
  return 0;
}
