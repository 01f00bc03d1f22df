// Loop lock hoisting (the NCOARSENLOCKS mode of the lock optimisation, on a machine with one
// processor): a monitor region inside a counted loop, with nothing harmful between the loop's top
// and its enter nor between its exit and the loop's end, takes its lock once before the loop (in
// the pre-entry block) and releases it once after it (in a new block on the loop's exit edge). A
// harmful operation on a rare path inside the loop gets the lock released before its block and
// taken again at the block's end. Inside the loop body an exit followed by an enter on the same
// object with nothing harmful between becomes one region.
//
// What is harmful. Between the loop's top and the enter, and between the exit and the loop's end,
// the hoisted lock is held where the method held none: a call, a monitor operation, a field or
// static load, a volatile or unresolved store, and anything that may raise or writes memory
// (raising there with the lock held would also move where the enter's null test throws). Only
// loops that end (counted loops), with one pre-entry block that goes only into the loop, one exit
// edge, no try region, no subroutines and no transfer entry are taken; the region must have one
// enter and one exit inside the loop, and no quadruple of the loop may redefine its object or the
// local that holds it.
#include <cstring>

#include "dataflow.h"
#include "dataflow/cleanup.h"
#include "dataflow/quad_edit.h"
#include "frontend/blockgraph.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "minfo.h"
#include "opc_tables.h"
#include "qopt/lock_opt.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

namespace {

struct Member {
  linfo *loop;
  int level;
  lattr *rec;
  bbattr *pre;         // the one pre-entry block outside the loop
  bbattr *exit_from;   // X: the block whose edge leaves the loop
  uint32_t exit_index = 0;  // the edge's index in X's successors
  uint32_t *seg;       // the loop's blocks in the visiting order
  uint32_t n_seg;
};

bool is_member(const Member &m, uint32_t id) {
  for (uint32_t i = 0; i < m.rec->n_member; i++)
    if (m.rec->member[i] && m.rec->member[i]->id == id) return true;
  return false;
}

uint32_t limit_of(const sync_global_info *info) { return info->count < 64 ? uint32_t(info->count) : 64; }

bool unresolved_or_volatile(const cattr *q) {
  if (q->word0 & CA_UNRESOLVED) return true;
  const auto *f = reinterpret_cast<const FieldBlock *>(q->ref);
  return !f || (f->access & ACC_VOLATILE);
}

// Holding a hoisted lock over q would change what the method does or when it throws.
bool harmful(const cattr *q) {
  const unsigned op = cattr_opcode(q);
  const uint32_t props = opc_info_quadruple[op];
  if (props & (OPI_CALL | OPI_FIELD_LOAD | OPI_STATIC_LOAD)) return true;
  if ((props & (OPI_FIELD_STORE | OPI_STATIC_STORE)) && unresolved_or_volatile(q)) return true;
  if (op == OPC_MONITOR || op == OPC_SYNCENTER || op == OPC_SYNCEXIT) return true;
  return quad_may_raise(q) || (props & OPI_WRITES_MEMORY);
}

// Register sources of q (an invocation's operand list, else the two source slots).
template <typename F>
void each_register_source(const cattr *q, F f) {
  if ((q->oflags & OF_NSRC_MASK) == 3) {
    for (const oprand_node *o = quad_oprand_head(const_cast<cattr *>(q)); o; o = o->next)
      if ((o->kind & OPND_FORM_MASK) == OPND_F_REG) f(uint32_t(o->value));
    return;
  }
  for (int s = 1; s <= 2; s++)
    if ((q->slot[s].kind & OPND_FORM_MASK) == OPND_F_REG && q->slot[s].reg != OPND_REG_NONE) f(uint32_t(q->slot[s].reg));
}

// Drops the pending regions whose object or saved local q redefines or reads as a saved local.
uint64_t register_checks(const sync_global_info *info, const cattr *q, uint64_t pending) {
  if (!pending) return 0;
  const uint32_t limit = limit_of(info);
  const opnd &d = q->slot[0];
  const bool dst = (d.kind & OPND_FORM_MASK) == OPND_F_REG && d.reg != OPND_REG_NONE;
  for (uint32_t s = 0; s < limit; s++) {
    if (!(pending & sync_bit(s))) continue;
    const sync_entry &e = info->table[s];
    bool drop = dst && (e.key == d.reg || e.enter_dst == d.reg || e.enter_dst + 1 == d.reg);
    each_register_source(q, [&](uint32_t r) { drop |= e.enter_dst == r || e.enter_dst + 1 == r; });
    if (drop) pending &= ~sync_bit(s);
  }
  return pending;
}

bool one_enter_one_exit(const sync_entry &e) {
  return (e.flags & (SE_ONE_ENTER | SE_ONE_EXIT | SE_REMOVED)) == (SE_ONE_ENTER | SE_ONE_EXIT);
}

uint64_t *sets(minfo *mi, uint64_t value) {
  auto *p = static_cast<uint64_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint64_t) * mi->n_bb));
  for (uint32_t b = 0; b < mi->n_bb; b++) p[b] = value;
  return p;
}

// u's exit comes before t's enter: in one block, or the exit's block dominates the enter's and the
// enter's post-dominates the exit's (the walk let nothing harmful by between them).
bool exit_before_enter(const sync_global_info *info, const sync_entry &u, const sync_entry &t) {
  const uint32_t x = uint32_t(u.exits), n = uint32_t(t.enters);
  const uint32_t bx = sync_pos_block(x), bn = sync_pos_block(n);
  if (bx == bn) return sync_pos_index(x) < sync_pos_index(n);
  return info->dom && info->postdom && dominator_bv_test(info->dom[bn], bx) &&
         dominator_bv_test(info->postdom[bx], bn);
}

// Region t joins region u: t's exit becomes u's (with u's saved local), t's enter and u's old exit
// go.
void merge_regions(minfo *mi, sync_global_info *info, uint32_t u, uint32_t t) {
  sync_entry &eu = info->table[u], &et = info->table[t];
  cattr **old_exit = sync_slot_at(mi, uint32_t(eu.exits));
  cattr **t_exit = sync_slot_at(mi, uint32_t(et.exits));
  (*t_exit)->slot[1] = (*old_exit)->slot[1];
  (*t_exit)->subop_h0 = uint16_t(u);
  (*t_exit)->subop_h1 = (*old_exit)->subop_h1;
  const uint32_t old_exit_pos = uint32_t(eu.exits), t_enter_pos = uint32_t(et.enters);
  eu.exits = et.exits;
  ChangeNOP(mi, sync_pos_block(t_enter_pos), int32_t(sync_pos_index(t_enter_pos)));
  ChangeNOP(mi, sync_pos_block(old_exit_pos), int32_t(sync_pos_index(old_exit_pos)));
  et.flags |= SE_REMOVED;
  et.key = SE_KEY_REMOVED;
  info->changed = true;
  mi->flags |= MI_UD_STALE;
}

// The index before the block's trailing control transfers.
uint32_t before_transfers(const bbattr *b) {
  uint32_t k = b->n_cattr;
  while (k > 0) {
    const cattr *q = b->cattr[k - 1];
    if (!q || (q->oflags & OF_REMOVED) || !(opc_info_quadruple[cattr_opcode(q)] & OPI_TRANSFER) ||
        (cattr_opcode(q) == OPC_OTHERS && cattr_kind(q) == OTHERS_NOP))
      break;
    k--;
  }
  return k;
}

cattr *copy_quad(minfo *mi, const cattr *q) {
  cattr *c = mi->cattr_free;
  if (c) {
    mi->cattr_free = *reinterpret_cast<cattr **>(c);
  } else {
    c = static_cast<cattr *>(sync_alloc(mi, mi->wmem, sizeof(cattr)));
  }
  memcpy(static_cast<void *>(c), q, sizeof *c);
  return c;
}

// Block b gets `n` new quadruples at index `at` (a new table); answers nothing, the records are
// stored by the caller.
void open_slots(minfo *mi, bbattr *b, uint32_t at, uint32_t n) {
  auto **t = static_cast<cattr **>(sync_alloc(mi, mi->wmem, sizeof(cattr *) * (b->n_cattr + n)));
  for (uint32_t i = 0; i < at; i++) t[i] = b->cattr[i];
  for (uint32_t i = at; i < b->n_cattr; i++) t[i + n] = b->cattr[i];
  for (uint32_t i = at; i < at + n; i++) t[i] = nullptr;
  b->cattr = t;
  b->n_cattr += n;
  b->cattr_capacity = b->n_cattr;
  mi->n_code += n;
}

// The loop's shape, or false.
bool find_member(minfo *mi, sync_global_info *info, linfo *loop, int level, Member *m) {
  m->loop = loop;
  m->level = level;
  m->rec = (loop->flags & LI_FLAT) || !loop->level ? loop->outermost
                                                   : (level < loop->n_level ? loop->level[level] : nullptr);
  if (!m->rec || m->rec->entry <= 0 || m->rec->n_member == 0) return false;
  m->pre = nullptr;
  for (const bblist *n = m->rec->pre_entry; n; n = n->next) {
    if (!n->block || is_member(*m, n->block->id)) continue;
    if (m->pre) return false;
    m->pre = n->block;
  }
  bbattr *p = m->pre;
  if (!p || mi->bbattr[p->id] != p || bb_n_succ(mi, p) != 1 || p->succ[0] != m->rec->entry) return false;
  if (p->try_region >= 0) return false;
  // One edge out, from X; no member in a try region or a handler.
  m->exit_from = nullptr;
  for (uint32_t i = 0; i < m->rec->n_member; i++) {
    bbattr *b = m->rec->member[i];
    if (!b || (b->flags & (BB_DELETED | BB_HANDLER_ENTRY)) || b->try_region >= 0) return false;
    for (uint32_t k = 0; k < bb_n_succ(mi, b); k++) {
      if (b->succ[k] < 0) return false;
      if (is_member(*m, uint32_t(b->succ[k]))) continue;
      if (m->exit_from || uint32_t(b->succ[k]) + 1 >= mi->n_bb) return false;
      m->exit_from = b;
      m->exit_index = k;
    }
  }
  if (!m->exit_from) return false;
  // The loop's blocks in the visiting order.
  m->seg = static_cast<uint32_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint32_t) * m->rec->n_member));
  m->n_seg = 0;
  for (uint32_t k = 0; k < info->n_dfs && m->n_seg < m->rec->n_member; k++) {
    const uint32_t id = info->dfs[k];
    bool dup = false;
    for (uint32_t j = 0; j < m->n_seg; j++) dup |= m->seg[j] == id;
    if (!dup && is_member(*m, id)) m->seg[m->n_seg++] = id;
  }
  return m->n_seg == m->rec->n_member && m->seg[0] == uint32_t(m->rec->entry);
}

// Region e may be hoisted out of the loop: one enter and one exit, both inside, and nothing in
// the loop redefines its object or its saved local.
bool hoistable(minfo *mi, const Member &m, const sync_entry &e) {
  if (!one_enter_one_exit(e) || (e.flags & SE_CONST)) return false;
  if (!is_member(m, sync_pos_block(uint32_t(e.enters))) || !is_member(m, sync_pos_block(uint32_t(e.exits))))
    return false;
  for (uint32_t k = 0; k < m.n_seg; k++) {
    const bbattr *b = mi->bbattr[m.seg[k]];
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      const cattr *q = b->cattr[i];
      if (!q || (q->oflags & OF_REMOVED) || varref_position(b->id, i) == uint32_t(e.enters)) continue;
      const opnd &d = q->slot[0];
      if ((d.kind & OPND_FORM_MASK) == OPND_F_REG && (d.reg == e.key || d.reg == e.enter_dst)) return false;
    }
  }
  return true;
}

}  // namespace

int linfo_fwd_optimize_sync_B(minfo *mi, sync_global_info *info, const uint32_t *seg, uint32_t n_seg) {
  if (!info->dom) info->dom = create_dominator_bv(mi, info->df);
  if (!info->postdom) info->postdom = create_post_dominator_bv(mi, info->df);
  if (!info->dom || !info->postdom) return 1;
  if (!info->rare_kill) info->rare_kill = sets(mi, 0);
  if (!info->fwd_exits) info->fwd_exits = sets(mi, ~uint64_t(0));
  const uint32_t limit = limit_of(info);
  info->fwd_exits[seg[0]] = 0;
  for (uint32_t k = 0; k < n_seg; k++) {
    bbattr *b = mi->bbattr[seg[k]];
    uint64_t pending = info->fwd_exits[b->id];
    const bool rare = (b->flags2 & BB2_RARE) != 0;
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      cattr *q = b->cattr[i];
      if (!q || (q->oflags & OF_REMOVED)) continue;
      const unsigned op = cattr_opcode(q);
      if (op == OPC_SYNCEXIT) {
        pending = q->subop_h0 < limit ? sync_bit(q->subop_h0) : 0;
        continue;
      }
      if (op == OPC_SYNCENTER) {
        const uint32_t t = q->subop_h0;
        if (pending && t < limit) {
          for (uint32_t u = limit; u-- > 0;) {
            if (!(pending & sync_bit(u)) || u == t) continue;
            const sync_entry &eu = info->table[u], &et = info->table[t];
            if (eu.key != et.key || (eu.flags & SE_CONST) != (et.flags & SE_CONST)) continue;
            if (!(et.flags & SE_ONE_ENTER) || !(eu.flags & SE_ONE_EXIT) || !one_enter_one_exit(et) ||
                !one_enter_one_exit(eu) || !exit_before_enter(info, eu, et))
              continue;
            merge_regions(mi, info, u, t);
            break;
          }
        }
        pending = 0;
        continue;
      }
      pending = register_checks(info, q, pending);
      if (harmful(q)) {
        if (rare) {
          info->rare_kill[b->id] |= pending;
        } else {
          pending = 0;
        }
      }
    }
    info->fwd_exits[b->id] = pending;
    for (uint32_t j = 0; j < bb_n_succ(mi, b); j++)
      if (b->succ[j] >= 0) info->fwd_exits[b->succ[j]] &= pending;
  }
  return 0;
}

int linfo_bwd_optimize_sync_B(minfo *mi, sync_global_info *info, const uint32_t *seg, uint32_t n_seg) {
  if (!info->rare_kill) info->rare_kill = sets(mi, 0);
  if (!info->bwd_enters) info->bwd_enters = sets(mi, ~uint64_t(0));
  const uint32_t limit = limit_of(info);
  for (uint32_t k = n_seg; k-- > 0;) {
    bbattr *b = mi->bbattr[seg[k]];
    uint64_t pending = info->bwd_enters[b->id];
    for (uint32_t j = 0; j < bb_n_succ(mi, b); j++)
      if (b->succ[j] >= 0) pending &= info->bwd_enters[b->succ[j]];
    const bool rare = (b->flags2 & BB2_RARE) != 0;
    for (uint32_t i = b->n_cattr; i-- > 0;) {
      cattr *q = b->cattr[i];
      if (!q || (q->oflags & OF_REMOVED)) continue;
      const unsigned op = cattr_opcode(q);
      if (op == OPC_SYNCENTER) {
        pending = q->subop_h0 < limit ? sync_bit(q->subop_h0) : 0;
        continue;
      }
      if (op == OPC_SYNCEXIT) {
        if (q->subop_h0 < limit) pending = 0;
        continue;
      }
      pending = register_checks(info, q, pending);
      if (harmful(q)) {
        if (rare) {
          info->rare_kill[b->id] |= pending;
        } else {
          pending = 0;
        }
      }
    }
    info->bwd_enters[b->id] = pending;
  }
  return 0;
}

int linfo_insert_exit_pad(minfo *mi, sync_global_info *, bbattr *from, uint32_t index, bbattr **pad_out) {
  const uint32_t target = uint32_t(from->succ[index]);
  int reset = 0;
  table_expansion(mi, 1, 0, 0, 0, 0, 0, 0, &reset);
  const uint32_t id = mi->n_bb - 1;
  bbattr *pad = allocate_a_bbattr(mi, id, mi->mb, 0, 1, 1);
  if (!pad) return 1;
  bbattr *exit = mi->bbattr[id];
  mi->n_bb++;
  mi->n_dfs++;
  relink_terminal_link(mi, exit, mi->n_bb - 1);
  mi->bbattr[id] = pad;
  pad->try_region = -1;
  pad->inline_index = from->inline_index;
  pad->frame_supplement = from->frame_supplement;
  pad->succ[0] = int32_t(target);
  pad->n_pred = 1;
  pad->cattr[0] = nullptr;
  from->succ[index] = int32_t(id);
  // The branch that named the target names the pad.
  const int32_t last = int32_t(from->n_cattr) - 1;
  if (last >= 0 && from->cattr[last] && !(from->cattr[last]->oflags & OF_REMOVED)) {
    cattr *q = from->cattr[last];
    const unsigned op = cattr_opcode(q);
    if ((op == OPC_GOTO && index == 0) || (quad_is_conditional_branch(op) && index == 1))
      if (q->target == target) q->target = id;
  }
  if (!jit_quad_passes.gen_cins_info(mi, int32_t(from->id), int32_t(id), int32_t(id), CINS_AFTER)) return 1;
  mi->flags |= MI_UD_STALE;
  *pad_out = pad;
  return 0;
}

int MoveSyncOuterLoop(minfo *mi, sync_global_info *info, bbattr *pre, bbattr *from, uint32_t index, int32_t e) {
  sync_entry &s = info->table[e];
  cattr **enter = sync_slot_at(mi, uint32_t(s.enters));
  cattr **exit = sync_slot_at(mi, uint32_t(s.exits));
  if (!enter || !exit) return 1;
  cattr *enter_copy = copy_quad(mi, *enter);
  cattr *exit_copy = copy_quad(mi, *exit);
  bbattr *pad = nullptr;
  if (linfo_insert_exit_pad(mi, info, from, index, &pad) != 0) return 1;
  const uint32_t at = before_transfers(pre);
  open_slots(mi, pre, at, 1);
  pre->cattr[at] = enter_copy;
  pad->cattr[0] = exit_copy;
  mi->n_code++;
  const uint32_t old_enter = uint32_t(s.enters), old_exit = uint32_t(s.exits);
  ChangeNOP(mi, sync_pos_block(old_enter), int32_t(sync_pos_index(old_enter)));
  ChangeNOP(mi, sync_pos_block(old_exit), int32_t(sync_pos_index(old_exit)));
  s.enters = varref_position(pre->id, at);
  s.exits = varref_position(pad->id, 0);
  info->changed = true;
  mi->flags |= MI_UD_STALE;
  return 0;
}

int InsertSyncPatchBB_B(minfo *mi, sync_global_info *info, bbattr *b, uint64_t candidates) {
  const uint64_t c = candidates & info->rare_kill[b->id];
  if (!c) return 0;
  uint32_t e = 0;
  for (uint32_t s = limit_of(info); s-- > 0;)
    if (c & sync_bit(s)) {
      e = s;
      break;
    }
  sync_entry &s = info->table[e];
  bool any = false;
  cattr **enter = sync_slot_at(mi, sync_first_position(s.enters, s.flags, SE_ONE_ENTER, &any));
  cattr **exit = sync_slot_at(mi, sync_first_position(s.exits, s.flags, SE_ONE_EXIT, &any));
  if (!enter || !exit) return 1;
  cattr *exit_copy = copy_quad(mi, *exit), *enter_copy = copy_quad(mi, *enter);
  open_slots(mi, b, 0, 1);
  b->cattr[0] = exit_copy;
  const uint32_t at = before_transfers(b);
  open_slots(mi, b, at, 1);
  b->cattr[at] = enter_copy;
  sync_add_position(mi, info->df, &s.exits, &s.flags, SE_ONE_EXIT, varref_position(b->id, 0));
  sync_add_position(mi, info->df, &s.enters, &s.flags, SE_ONE_ENTER, varref_position(b->id, at));
  info->changed = true;
  mi->flags |= MI_UD_STALE;
  return 0;
}

int linfo_optimize_sync_B(minfo *mi, sync_global_info *info, linfo *loop) {
  if (!loop || loop->index >= mi->n_loop) return 0;
  if (!info->loop_enters[loop->index] || !info->loop_exits[loop->index]) return 0;
  constexpr uint32_t kLoopKept = 0x8000;  // a loop the loop transformations keep as it is
  if (loop->flags & (LI_RARE | kLoopKept | LI_FLAT)) return 0;
  const int levels = loop->level ? loop->n_level : 1;
  for (int level = 0; level < levels; level++) {
    Member m{};
    if (!find_member(mi, info, loop, level, &m)) return 0;
    if (linfo_fwd_optimize_sync_B(mi, info, m.seg, m.n_seg) != 0) return 1;
    if (linfo_bwd_optimize_sync_B(mi, info, m.seg, m.n_seg) != 0) return 1;
    uint64_t candidates = info->bwd_enters[m.seg[0]] & info->fwd_exits[m.exit_from->id];
    for (uint32_t s = 0; s < limit_of(info); s++)
      if ((candidates & sync_bit(s)) && !hoistable(mi, m, info->table[s])) candidates &= ~sync_bit(s);
    if (!candidates || CheckDeleteLoopQuad(mi, loop, level) == 0) return 0;
    int32_t e = -1;
    for (uint32_t s = limit_of(info); s-- > 0 && e < 0;)
      if (candidates & sync_bit(s)) e = int32_t(s);
    // The rare blocks that release the lock around their harmful code must hold no monitor
    // operation (their positions would move).
    for (uint32_t k = 0; k < m.n_seg; k++) {
      const bbattr *b = mi->bbattr[m.seg[k]];
      if (!(info->rare_kill[b->id] & sync_bit(uint32_t(e)))) continue;
      for (uint32_t i = 0; i < b->n_cattr; i++) {
        const cattr *q = b->cattr[i];
        const unsigned op = q ? cattr_opcode(q) : 0;
        if (q && !(q->oflags & OF_REMOVED) && (op == OPC_SYNCENTER || op == OPC_SYNCEXIT)) return 0;
      }
    }
    if (MoveSyncOuterLoop(mi, info, m.pre, m.exit_from, m.exit_index, e) != 0) return 1;
    for (uint32_t k = 0; k < m.n_seg; k++) {
      bbattr *b = mi->bbattr[m.seg[k]];
      if (info->rare_kill[b->id] && InsertSyncPatchBB_B(mi, info, b, sync_bit(uint32_t(e))) != 0) return 1;
    }
    info->bwd_enters = info->fwd_exits = info->rare_kill = nullptr;
    // The block graph changed and the chains are stale: no loop qualifies any more in this run.
    info->dom = info->postdom = nullptr;
    return 2;
  }
  return 0;
}

uint64_t loop_optimize_sync(minfo *mi, sync_global_info *info) {
  if (!info->loop_enters || !info->loop_exits) return 0;
  if ((mi->flags & MI_XFER) || mi->n_jsr > 0) return 0;
  for (uint32_t l = mi->n_loop; l-- > 0;) {
    const int r = linfo_optimize_sync_B(mi, info, mi->linfo[l]);
    if (r == 1) return 1;
    if (r == 2) break;  // hoisted: the graph changed and the chains are stale
  }
  return 0;
}
