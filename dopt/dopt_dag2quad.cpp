// Write-back from the graph to blocks and quadruples.
#include "dopt/dopt_dag2quad.h"

#include <cassert>
#include <cstring>

#include "bbattr.h"
#include "dopt/dopt_dag.h"
#include "dopt/dopt_schedule.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/quad_form.h"

namespace {

// Turns the optimised graph back into the compile context's numbered blocks and quadruples.
// dopt_dag_to_quad runs four steps in order: one assigns new block numbers, one builds successor
// arrays and code tables from them, one rewrites operands and branch targets, and one installs the
// new block table. The steps share new_bbidx, indexed by graph node, and old_to_new, indexed by
// old block number. Blocks therefore keep their old ids until the last step. Each step returns 0
// on failure, which stops the sequence.
bool empty_graph(const DoptT *d) { return !d->next_pdgn_id || !d->n_rpo; }

// A count of 0 still allocates one element, so a null result means failure and not an empty array.
template <typename T>
T *quad_array(DoptT *d, uint64_t n) {
  return static_cast<T *>(dopt_alloc_quad(d, (n ? n : 1) * sizeof(T)));
}

uint64_t count(const pdgl *l) {
  uint64_t n = 0;
  for (; l; l = l->next) n++;
  return n;
}

// Both the count and the fill of a block's code table use this test, so the two must agree on
// which nodes carry a quadruple.
bool quad_node(const dagn *x) { return x->kind == DAGN_K_QUAD && x->quad && *x->quad; }

// Clears only the low byte of the kind; the high byte survives.
void clear_form(opnd *s) { s->kind &= 0xff00; }
void empty_slot(opnd *s) {
  clear_form(s);
  s->reg = OPND_REG_NONE;
}

}  // namespace

// Numbers blocks densely in rpo order from 1, leaving 0 for the entry and the last number for the
// exit. With three blocks in rpo they become 1, 2 and 3, the exit becomes 4 and n_new_bb is 5.
int dopt_alloc_new_bbidx(DoptT *d) {
  minfo *mi = d->minfo;
  if (empty_graph(d) || !mi->n_bb) return 1;
  d->new_bbidx = static_cast<uint64_t *>(dopt_alloc_perm(d, d->next_pdgn_id * sizeof(uint64_t)));
  d->old_to_new = static_cast<uint64_t *>(dopt_alloc_perm(d, mi->n_bb * sizeof(uint64_t)));
  if (!d->new_bbidx || !d->old_to_new) return 0;
  uint64_t k = 1;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    if (!p->block) continue;
    d->new_bbidx[p->id] = k;
    // Only a node of the plain block kind may claim its block's old number; other nodes with a
    // block get a new number without changing this mapping.
    if (p->block->id < mi->n_bb && p->kind == PDGN_K_BLOCK) d->old_to_new[p->block->id] = k;
    k++;
  }
  // Set after the loop, so that the entry and exit numbers win over anything the loop stored for
  // those two old ids.
  d->old_to_new[0] = 0;
  d->old_to_new[mi->n_bb - 1] = k;
  d->n_new_bb = k + 1;
  return 1;
}

int dopt_generate_bbattr(DoptT *d) {
  minfo *mi = d->minfo;
  if (empty_graph(d)) return 1;
  mi->n_switch_targets = 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    bbattr *b = p->block;
    if (!b) continue;
    // 1. Successors by position.
    const uint64_t n = count(p->cfg_succ);
    b->succ = nullptr;
    b->n_succ = 0;
    if (n) {
      auto *succ = quad_array<int32_t>(d, n);
      if (!succ) return 0;
      for (const pdgl *l = p->cfg_succ; l; l = l->next) {
        // Positions must fit the edge count: two edges at positions 0 and 2 give n = 2, and
        // position 2 is refused.
        if (l->succ_index >= n) return 0;
        uint64_t target;
        // An external edge names a block by its old number, so it goes through old_to_new; an edge
        // to a node with a block uses that node's new number; the remaining edges lead to the
        // exit.
        if (l->kind == PDGL_K_EXT && l->ext_block && l->ext_block->id < mi->n_bb) target = d->old_to_new[l->ext_block->id];
        else if (l->other->block) target = d->new_bbidx[l->other->id];
        else target = d->old_to_new[mi->n_bb - 1];
        succ[l->succ_index] = int32_t(target);
      }
      b->succ = succ;
      b->n_succ = uint32_t(n);
    }
    // 2. Predecessors.
    b->n_pred = uint32_t(count(p->cfg_pred) + count(p->subr_pred));
    // 3. Targets reached only from one switch.
    bool has_switch = false, raises = false;
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      const dagn *x = p->dagn[i];
      if (!quad_node(x)) continue;
      if (cattr_opcode(*x->quad) == OPC_SWITCH) has_switch = true;
      if (x->se && (x->se->number & DOPT_SE_EXCEPTION)) raises = true;
    }
    if (has_switch) {
      for (const pdgl *l = p->cfg_succ; l; l = l->next) {
        pdgn *t = l->other;
        if (t == d->exit || !t->block) continue;
        // Cleared first so that a flag from before does not persist. Several case edges from the
        // same switch still qualify, while one control edge from another node does not.
        t->block->flags &= ~BB_SWITCH_ONLY;
        bool only = true;
        for (const pdgl *q = t->cfg_pred; q && only; q = q->next) only = q->other == p;
        if (only) t->block->flags |= BB_SWITCH_ONLY;
      }
      // Counts edges, not distinct blocks: five cases leading to three blocks add 5.
      mi->n_switch_targets += uint32_t(n);
    }
    // 4. A block that cannot raise leaves its try range.
    if ((b->flags & BB_IN_TRY) && !raises) {
      b->try_region = -1;
      b->flags &= ~BB_IN_TRY;
    }
  }
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    bbattr *b = p->block;
    if (!b) continue;
    uint64_t n = 0;
    for (uint64_t i = 0; i < p->n_dagn; i++) n += quad_node(p->dagn[i]);
    // Even when n is 0 the table has one slot, which the no-operation below fills, so each block
    // ends up with at least one quadruple.
    auto **table = quad_array<cattr *>(d, n);
    if (!table) return 0;
    if (n) {
      uint64_t k = 0;
      for (uint64_t i = 0; i < p->n_dagn; i++)
        if (quad_node(p->dagn[i])) table[k++] = *p->dagn[i]->quad;
    } else {
      // A blank no-operation of the compiled method.
      auto *c = static_cast<cattr *>(dopt_alloc_quad(d, sizeof(cattr)));
      if (!c) return 0;
      quad_make_nop(c);
      c->pc = -1;
      c->oflags |= OF_EXC_NIBBLE;
      c->mb = mi->mb;
      table[0] = c;
      n = 1;
    }
    b->cattr = table;
    b->n_cattr = b->cattr_capacity = uint32_t(n);
  }
  return 1;
}

// An argument's number is packed from bits 16 to 23 and bits 0 to 7: 0x00030005 becomes 0x0305.
// Other forms keep the low 16 bits.
void dopt_generate_quadruple(opnd *slot, const darg *a, DoptT *) {
  slot->kind = a->kind;
  if (darg_form(a) == DARG_F_ARG) slot->reg = uint16_t(((a->number >> 16) & 0xff) << 8 | (a->number & 0xff));
  else slot->reg = uint16_t(a->number);
}

// Needs the successor arrays and new numbers of the earlier steps. Folding a branch here also
// lowers successor and predecessor counts, so those counts are final only after this step.
int dopt_generate_cattr(DoptT *d) {
  if (empty_graph(d)) return 1;
  const bool two_word = opc_table_type[OPND_T_LONG >> 4].wide != 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    bbattr *b = p->block;
    if (!b) continue;
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      dagn *x = p->dagn[i];
      if (!quad_node(x)) continue;
      cattr *c = *x->quad;
      const unsigned op = cattr_opcode(c);
      // 1. The destination.
      if (!x->n_dst) clear_form(&c->slot[0]);
      for (uint64_t k = 0; k < x->n_dst; k++) {
        const darg *a = &x->dst[k];
        // Each destination overwrites slot 0, so the high part of a register long is skipped to
        // keep it from replacing the other part.
        if (dopt_register_like(darg_form(a)) && (a->kind & DARG_TYPE_MASK) == OPND_T_LONG && (a->role & DARG_HIGH))
          continue;
        dopt_generate_quadruple(&c->slot[0], a, d);
      }
      // 2. The sources: each darg one operand (a long two, where longs take two words).
      uint64_t operands = 0;
      for (uint64_t k = 0; k < x->n_src; k++) {
        const darg *a = &x->src[k];
        const bool wide = two_word && dopt_register_like(darg_form(a)) && (a->kind & DARG_TYPE_MASK) == OPND_T_LONG;
        // The total decides the operand form, not the number of list nodes. An int and a two-word
        // long give 3, which selects the list, yet the list gets one node for each of the two
        // dargs.
        operands += wide ? 2 : 1;
      }
      // The range test comes first because the opcode indexes the table.
      const bool call = op < OPC_COUNT && (opc_info_quadruple[op] & OPI_CALL);
      const uint16_t keep = uint16_t(c->oflags & ~OF_NSRC_MASK);
      if (operands == 0) {
        if ((c->oflags & OF_NSRC_MASK) == 3) memset(&c->slot[1], 0, sizeof c->slot[1]);
        clear_form(&c->slot[1]);
        clear_form(&c->slot[2]);
        c->oflags = keep;
      } else if (operands == 1 && !call && (c->oflags & OF_NSRC_MASK) != 3) {
        // Calls, and quadruples already in list form, do not come here even with one operand; they
        // take the list branch below.
        dopt_generate_quadruple(&c->slot[1], &x->src[0], d);
        clear_form(&c->slot[2]);
        c->oflags = uint16_t(keep | 1);
      } else if (operands == 2 && !call && op != OPC_SPEC_CHK && (c->oflags & OF_NSRC_MASK) != 3) {
        dopt_generate_quadruple(&c->slot[1], &x->src[0], d);
        dopt_generate_quadruple(&c->slot[2], &x->src[1], d);
        c->oflags = uint16_t(keep | 2);
      } else {
        // An operand-node list; each node keeps the value word and flag of the node it replaces
        // (constants of the list live there).
        const oprand_node *old = (c->oflags & OF_NSRC_MASK) == 3 ? quad_oprand_head(c) : nullptr;
        // The tail pointer appends each node, so the list keeps the order of the sources.
        oprand_node *head = nullptr, **tail = &head;
        for (uint64_t k = 0; k < x->n_src; k++) {
          auto *o = static_cast<oprand_node *>(dopt_alloc_quad(d, sizeof(oprand_node)));
          if (!o) return 0;
          opnd s;
          memset(&s, 0, sizeof s);
          // Old and new lists advance together, so node k inherits from old node k. Without an old
          // node, the first two take their values from slots 1 and 2.
          if (old) {
            o->flag = old->flag;
            o->value64 = old->value64;
            old = old->next;
          } else if (k < 2) {
            o->value64 = c->slot[1 + k].value;
          }
          // Filling a scratch slot gives list nodes the same register encoding as direct slots.
          dopt_generate_quadruple(&s, &x->src[k], d);
          o->kind = s.kind;
          o->value = s.reg;
          *tail = o;
          tail = &o->next;
        }
        // Must follow the loop, which may still read the value of slot 1.
        memset(&c->slot[1], 0, sizeof c->slot[1]);
        quad_oprand_head(c) = head;
        c->oflags = uint16_t(keep | 3);
      }
      // 3. Branch targets from the block's successors.
      if (quad_is_conditional_branch(op)) {
        // Successors are found by position, since the order of the links need not match it.
        const pdgn *s0 = nullptr, *s1 = nullptr;
        for (const pdgl *l = p->cfg_succ; l; l = l->next) {
          if (l->succ_index == 0) s0 = l->other;
          if (l->succ_index == 1) s1 = l->other;
        }
        if (s0 && s0 == s1 && b->n_succ >= 2) {
          // Both edges reach the same block, so one is dropped. Lowering n_succ first keeps the
          // test after this block from overwriting the goto's target with successor 1. The
          // target's n_pred counted both edges and falls by one, for example from 2 to 1.
          b->n_succ = 1;
          c->word0 = OPC_GOTO;
          c->subop = 0;
          c->oflags = uint16_t((c->oflags & ~OF_NSRC_MASK) | OF_EXC_NIBBLE);
          for (opnd &s : c->slot) empty_slot(&s);
          c->target = uint64_t(int64_t(b->succ[0]));
          if (s0->block) s0->block->n_pred--;
        }
        // A conditional branch names successor 1 as its target, whereas a goto names successor 0.
        if (b->n_succ >= 2) c->target = uint64_t(int64_t(b->succ[1]));
      } else if (op == OPC_GOTO) {
        c->subop = 0;
        if (b->n_succ >= 1) c->target = uint64_t(int64_t(b->succ[0]));
      } else if (op == OPC_JSR) {
        // A subroutine call takes its target from the subroutine link, not from the block's
        // ordinary successors.
        if (p->subr_succ) c->target = d->new_bbidx[p->subr_succ->other->id];
      } else if (op == OPC_CHA_PATCH) {
        // The low four bits select the successor to store: 1 takes position 1, and 2 takes
        // position 0.
        const unsigned dir = c->subop_h0 & 0xf;
        if (dir == 1 && b->n_succ >= 2) c->subop_h1 = uint16_t(b->succ[1]);
        if (dir == 2 && b->n_succ >= 1) c->subop_h1 = uint16_t(b->succ[0]);
      }
    }
  }
  return 1;
}

// Runs last because it overwrites block ids and replaces the table that the old numbers index.
int dopt_generate_info(DoptT *d) {
  minfo *mi = d->minfo;
  if (empty_graph(d)) return 1;
  const uint64_t k = d->n_new_bb;
  auto **T = quad_array<bbattr *>(d, k);
  if (!T) return 0;
  // Both are taken from the old table, before mi->bbattr and mi->n_bb change below.
  bbattr *entry_block = mi->bbattr[0], *exit_block = mi->bbattr[mi->n_bb - 1];
  T[0] = entry_block;
  uint64_t n_code = 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    bbattr *b = p->block;
    if (!b) continue;
    T[d->new_bbidx[p->id]] = b;
    // The mask includes BB_SWITCH_ONLY, so the marks made while building the block attributes
    // survive.
    b->flags &= 0x3fbf7000u & ~uint32_t(BB_TRY_CHANGE);
    n_code += b->n_cattr;
  }
  T[k - 1] = exit_block;
  // Every T[i] is filled, because the numbering gave consecutive numbers to the same nodes that
  // the loop above stores.
  for (uint64_t i = 0; i < k; i++) T[i]->id = uint32_t(i);
  // The entry block: its successors by position, subroutine entries negated.
  const uint64_t ne = count(d->entry->cfg_succ);
  entry_block->succ = nullptr;
  if (ne) {
    auto *succ = quad_array<int32_t>(d, ne);
    if (!succ) return 0;
    for (const pdgl *l = d->entry->cfg_succ; l; l = l->next) {
      if (l->succ_index >= ne || !l->other->block) return 0;
      const int32_t id = int32_t(d->new_bbidx[l->other->id]);
      // Block numbers here start at 1, so the sign is unambiguous: a subroutine entry numbered 7
      // is stored as -7.
      succ[l->succ_index] = (l->other->block->flags & BB_JSR_ENTRY) ? -id : id;
    }
    entry_block->succ = succ;
  }
  entry_block->n_succ = uint32_t(ne);
  entry_block->n_pred = 0;
  // The exit block: its predecessors in its successor-array field.
  const uint64_t nx = count(d->exit->cfg_pred);
  exit_block->n_pred = uint32_t(nx);
  exit_block->succ = nullptr;
  if (nx) {
    auto *preds = quad_array<int32_t>(d, nx);
    if (!preds) return 0;
    uint64_t i = 0;
    // Stored in link order; a predecessor without a block is recorded as 0, the entry's number.
    for (const pdgl *l = d->exit->cfg_pred; l; l = l->next)
      preds[i++] = l->other->block ? int32_t(d->new_bbidx[l->other->id]) : 0;
    exit_block->succ = preds;
  }
  exit_block->n_succ = 0;
  // The loop table goes with its capacity, so that rebuilding the loops allocates a new one.
  mi->n_loop = 0;
  mi->linfo = nullptr;
  mi->loop_capacity = 0;
  for (const pdgl *l = d->entry->cfg_succ; l; l = l->next) {
    const pdgn *t = l->other;
    if (!t->block) continue;
    // The ids were renumbered above, so the handler entries receive new block numbers; this loop
    // must stay after that renumbering.
    if (t->block->flags & BB_HANDLER_ENTRY)
      for (const pdgn_handler *h = t->handlers; h; h = h->next)
        if (h->entry) h->entry->handler = uint16_t(t->block->id);
    if ((t->block->flags & BB_JSR_ENTRY) && t->jsr_rec) {
      t->jsr_rec->n_block = 0;
      t->jsr_rec->w4 = 0;
    }
  }
  mi->bbattr = T;
  mi->n_code = uint32_t(n_code);
  // The capacity equals the count, so the new table has no spare entries.
  mi->n_bb = mi->bb_capacity = uint32_t(k);
  mi->dfs = quad_array<uint32_t>(d, k);
  if (!mi->dfs) return 0;
  memset(mi->dfs, 0, k * sizeof(uint32_t));
  mi->n_dfs = 0;
  d->flags |= DOPT_BLOCKS_REWRITTEN;
  return 1;
}

int dopt_dag_to_quad(DoptT *d) {
#ifndef NDEBUG
  for (uint64_t r = 0; r < d->n_rpo; r++)
    assert(check_reverse_post_order_pdgn(d->rpo[r], d) == 0 && "a table runs against a link at write-back");
#endif
  // The order matters, as each step reads what the earlier ones wrote. The steps change blocks in
  // place, so after a 0 the context may be partly rewritten.
  if (!dopt_alloc_new_bbidx(d) || !dopt_generate_bbattr(d) || !dopt_generate_cattr(d) || !dopt_generate_info(d))
    return 0;
  // The quadruples changed: the use-def chains no longer describe them.
  d->minfo->flags |= MI_UD_STALE;
  return 1;
}
