// The rewrites of guard chains: a pair of guards whose merge block is the next guard, and a chain
// whose last merge block branches to further guards. Every new block is made the same way (a slot
// of the block table, the reference block's flags, try region and loop, the exit pad moved one
// slot up) and gets an insertion request; cha_opt renumbers afterwards.
#include <cstring>

#include "bbattr.h"
#include "cattr_forms.h"
#include "frontend/blockgraph.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "minfo.h"
#include "qopt/cha_guards.h"
#include "quadgen/quad_form.h"

namespace {

inline int64_t abs_id(int32_t s) { return s < 0 ? -int64_t(s) : int64_t(s); }
inline bbattr *succ(minfo *mi, const bbattr *b, uint32_t i) { return mi->bbattr[abs_id(b->succ[i])]; }

template <typename T>
T *take(minfo *mi, uint64_t n) {
  return static_cast<T *>(jit_wmem_alloc(0, mi->wmem, sizeof(T) * (n ? n : 1)));
}

linfo *loop_of(minfo *mi, const bbattr *b) {
  if (!(b->flags & BB_LOOP) || b->loop_index < 0 || uint32_t(b->loop_index) >= mi->n_loop) return nullptr;
  return mi->linfo[b->loop_index];
}

lattr *level_of(linfo *li, int k) {
  if ((li->flags & LI_FLAT) || !li->level) return li->outermost;
  return k >= 0 && k < li->n_level ? li->level[k] : nullptr;
}

void append_member(minfo *mi, lattr *la, bbattr *b) {
  if (!la) return;
  if (la->n_member >= la->member_capacity) {
    const uint32_t cap = la->n_member + 8;
    auto *t = static_cast<bbattr **>(bb_table_alloc(mi->wmem, sizeof(bbattr *) * cap));
    if (la->n_member) memcpy(t, la->member, sizeof(bbattr *) * la->n_member);
    la->member = t;
    la->member_capacity = cap;
  }
  la->member[la->n_member++] = b;
}

// A new block with `n_succ` successors and no code yet, in the exit pad's slot (the exit pad
// moves to the new last slot); the reference block gives its flags, try region and loop. Null
// when memory runs out.
bbattr *new_block(minfo *mi, const bbattr *ref, uint32_t n_succ) {
  linfo *li = loop_of(mi, ref);
  const int16_t pending = li ? li->pending_growth : 0;
  if (li && li->pending_growth < 1) li->pending_growth = 1;
  int order_reset = 0;
  table_expansion(mi, 1, 0, 0, 0, 0, 0, li != nullptr, &order_reset);
  if (li) li->pending_growth = pending;
  const uint32_t id = mi->n_bb - 1;
  bbattr *b = allocate_a_bbattr(mi, id, mi->mb, ref->flags, n_succ, 0);
  if (!b) return nullptr;
  for (uint32_t i = 0; i < n_succ; i++) b->succ[i] = 0;
  b->try_region = ref->try_region;
  set_bb_loop_info(mi, b, ref);
  bbattr *exit = mi->bbattr[id];
  mi->n_bb++;
  mi->n_dfs++;
  mi->bbattr[id] = b;
  relink_terminal_link(mi, exit, mi->n_bb - 1);
  return b;
}

void give_code(minfo *mi, bbattr *b, cattr **table, uint32_t n) {
  b->cattr = table;
  b->n_cattr = b->cattr_capacity = n;
  mi->n_code += n;
}

// A block whose last quadruple is a goto names its successor 0 in the goto's target too.
void fix_goto(bbattr *b) {
  if (b->n_cattr && cattr_opcode(b->cattr[b->n_cattr - 1]) == OPC_GOTO)
    b->cattr[b->n_cattr - 1]->target = uint64_t(abs_id(b->succ[0]));
}

// The in-place deletion form, which cannot raise; remove_nop squeezes such records out later.
void delete_in_place(cattr *q) {
  make_nop_cattr(q);
  q->oflags |= OF_EXC_NIBBLE;
}

// The copies of the first n quadruples of `src` in a new table; null when memory runs out.
cattr **copies(minfo *mi, const bbattr *src, uint32_t n, int deep) {
  cattr **t = take<cattr *>(mi, n);
  if (!t || copy_code_for_new_bb(mi, n, src, t, deep)) return nullptr;
  return t;
}

// The guard of block b gets a rare block of one goto on its slow edge: the goto jumps to the
// guard's old slow target, and the guard's slow target becomes the new block. 0, 1 when memory
// runs out.
int rare_goto_block(minfo *mi, bbattr *b) {
  cattr *g = cha_guard_of(b);
  if (!g) return 0;
  const int32_t old_target = g->subop_h1;
  auto *q = take<cattr>(mi, 1);
  cattr **table = take<cattr *>(mi, 1);
  if (!q || !table) return 1;
  memset(static_cast<void *>(q), 0, sizeof *q);
  q->word0 = OPC_GOTO;
  q->pc = -1;
  q->oflags = OF_EXC_NIBBLE;
  q->cflags = CF_CONST_OPERAND;
  for (opnd &s : q->slot) s.reg = OPND_REG_NONE;
  q->target = uint64_t(old_target);
  table[0] = q;
  bbattr *r = new_block(mi, b, 1);
  if (!r) return 1;
  r->flags2 |= BB2_RARE;
  r->succ[0] = old_target;
  give_code(mi, r, table, 1);
  b->succ[cha_slow_index(g)] = int32_t(r->id);
  if (!gen_cins_info(mi, old_target, int32_t(r->id), int32_t(r->id), CINS_BEFORE)) return 1;
  g->subop_h1 = uint16_t(r->id);
  return 0;
}

// N, entering the loop level of block t (N's successor taken over from M) from outside it,
// becomes a pre-entry block of that level.
int link_pre_entry(minfo *mi, bbattr *n, const bbattr *t) {
  if (!(t->flags & BB_LOOP) || (t->flags & BB_FLAT_LOOP)) return 0;
  if ((n->flags & BB_LOOP) && n->loop_index == t->loop_index && n->level_index <= t->level_index) return 0;
  linfo *li = loop_of(mi, t);
  lattr *la = li ? level_of(li, t->level_index) : nullptr;
  if (!la) return 0;
  auto *node = take<bblist>(mi, 1);
  if (!node) return 1;
  node->block = n;
  node->next = la->pre_entry;
  la->pre_entry = node;
  return 0;
}

// The duplicate N of a loop-exit merge block M is one more exit: its id joins the outermost
// level's exit table, and the inner levels it belongs to count one exit more.
int count_exit(minfo *mi, bbattr *n, const bbattr *m) {
  linfo *li = loop_of(mi, n);
  if (!li || !li->outermost) return 0;
  lattr *outer = li->outermost;
  const int16_t k = outer->n_exit > 0 ? outer->n_exit : 0;
  auto *exits = take<uint32_t>(mi, uint64_t(k) + 1);
  if (!exits) return 1;
  if (k && outer->exit) memcpy(exits, outer->exit, sizeof(uint32_t) * uint32_t(k));
  exits[k] = n->id;
  outer->exit = exits;
  outer->n_exit = int16_t(k + 1);
  if (li->level && !(li->flags & LI_FLAT))
    for (int l = m->level_index; l >= 0 && l < li->n_level - 1; l++)
      if (li->level[l]) li->level[l]->n_exit++;
  return 0;
}

}  // namespace

void set_bb_loop_info(minfo *mi, bbattr *nb, const bbattr *ref) {
  linfo *li = loop_of(mi, ref);
  if (!li) return;
  nb->flags = (nb->flags & ~(BB_LOOP | BB_FLAT_LOOP)) | (ref->flags & (BB_LOOP | BB_FLAT_LOOP));
  nb->level_index = ref->level_index;
  nb->loop_index = ref->loop_index;
  nb->forest_depth = ref->forest_depth;
  append_member(mi, li->outermost, nb);
  if ((ref->flags & BB_FLAT_LOOP) || (li->flags & LI_FLAT) || !li->level) return;
  if (ref->level_index < 0 || ref->level_index >= li->n_level - 1) return;
  nb->flags |= ref->level_index == 0 ? (BB_INNER_MEMBER | BB_NEST_MEMBER) : BB_NEST_MEMBER;
  for (int k = ref->level_index; k <= li->n_level - 2; k++) append_member(mi, li->level[k], nb);
}

int copy_code_for_new_bb(minfo *mi, uint32_t n, const bbattr *src, cattr **dst, int deep) {
  for (uint32_t i = 0; i < n; i++) {
    auto *c = take<cattr>(mi, 1);
    if (!c) return 1;
    memcpy(static_cast<void *>(c), src->cattr[i], sizeof(cattr));
    if (deep && (c->oflags & OF_NSRC_MASK) == 3) {
      oprand_node **tail = &quad_oprand_head(c);
      for (const oprand_node *o = quad_oprand_head(src->cattr[i]); o; o = o->next) {
        auto *d = take<oprand_node>(mi, 1);
        if (!d) return 1;
        memset(static_cast<void *>(d), 0, sizeof *d);
        d->kind = o->kind;
        d->flag = o->flag;
        d->value = o->value;
        *tail = d;
        tail = &d->next;
      }
      *tail = nullptr;
    }
    dst[i] = c;
    const unsigned op = cattr_opcode(c);
    if (op >= OPC_IINVOKE && op <= OPC_ANYINVOKE) {
      mi->n_invoke++;
      if (cattr_kind(c) == 10 || cattr_kind(c) == 11) mi->n_invoke_k++;
    }
  }
  return 0;
}

int rearrange_code_for_cha_optimization(minfo *mi, ChaChain *chain, bbattr *, int *renumber,
                                        int *dfs_rebuild) {
  *renumber = 1;
  *dfs_rebuild = 1;
  for (ChaChain *c = chain; c; c = c->next) {
    bbattr *m = c->merge, *pf = c->fast_pred, *ps = c->slow_pred;
    cattr *mg = cha_guard_of(m);
    if (!mg) continue;
    bbattr *s2 = mi->bbattr[mg->subop_h1];
    const uint32_t n = m->n_cattr - 1;
    if (n > 0) {
      // M's leading code on the fast side, ahead of M's guard ...
      cattr **fast_code = copies(mi, m, n, 0);
      if (!fast_code) return 1;
      bbattr *x1 = new_block(mi, m, 1);
      if (!x1) return 1;
      give_code(mi, x1, fast_code, n);
      x1->succ[0] = int32_t(m->id);
      pf->succ[0] = int32_t(x1->id);
      fix_goto(pf);
      if (!gen_cins_info(mi, int32_t(pf->id), int32_t(x1->id), int32_t(x1->id), CINS_AFTER)) return 1;
      // ... and on the slow side, which then goes on along M's slow side without its test.
      cattr **slow_code = copies(mi, m, n, 1);
      if (!slow_code) return 1;
      bbattr *x2 = new_block(mi, m, 1);
      if (!x2) return 1;
      give_code(mi, x2, slow_code, n);
      x2->flags2 |= BB2_RARE;
      x2->succ[0] = int32_t(s2->id);
      ps->succ[0] = int32_t(x2->id);
      fix_goto(ps);
      if (!gen_cins_info(mi, int32_t(ps->id), int32_t(x2->id), int32_t(x2->id), CINS_AFTER)) return 1;
      for (uint32_t i = 0; i < n; i++) delete_in_place(m->cattr[i]);
    } else {
      ps->succ[0] = int32_t(s2->id);
      fix_goto(ps);
    }
    m->n_pred--;
    s2->n_pred++;
    if (rare_goto_block(mi, m)) return 1;
  }
  return 0;
}

int rearrange_code_for_merge_if(minfo *mi, bbattr *guard, bbattr *m, int *renumber, int *dfs_rebuild) {
  if (m->n_pred > 2 || bb_n_succ(mi, m) != 2 || m->n_cattr == 0) return 0;
  const uint32_t n = m->n_cattr;
  bbattr *t[2] = {succ(mi, m, 0), succ(mi, m, 1)};
  bool eligible[2] = {false, false};
  bool checked = false;
  for (int i = 0; i < 2; i++) {
    const cattr *tg = cha_guard_of(t[i]);
    if (!tg || (tg->subop_h0 & CHA_NO_CHAIN)) continue;
    if (!checked) {
      checked = true;
      if (((guard->flags ^ m->flags) & BB_IN_TRY) || (mi->bbattr[m->id - 1]->flags & BB_LOOP_ENTRY) ||
          m->n_pred > 2)
        return 0;
    }
    if ((t[i]->flags ^ m->flags) & BB_IN_TRY) continue;
    if (t[i]->n_pred > 1) continue;
    if (n + (t[i]->n_cattr - 1) > CHA_MERGE_IF_LIMIT) continue;
    eligible[i] = true;
  }
  if (!eligible[0] && !eligible[1]) return 0;

  // The block through which the slow side of the chain's last guard enters M.
  const cattr *gg = cha_guard_of(guard);
  if (!gg) return 0;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) mi->bbattr[b]->flags &= ~CHA_VISITED;
  bbattr *cur = mi->bbattr[gg->subop_h1], *ps = nullptr;
  cur->flags |= CHA_VISITED;
  const int found = dfs_search_cha_merge_along_slow_path(mi, &cur, &ps);
  if (found < 0) return 1;
  if (found == 0 || cur != m || !ps || bb_n_succ(mi, ps) == 0 || abs_id(ps->succ[0]) != m->id) return 0;

  *renumber |= 1;
  *dfs_rebuild |= 1;
  cattr **code = copies(mi, m, n, 1);
  if (!code) return 1;
  bbattr *dup = new_block(mi, m, 2);
  if (!dup) return 1;
  give_code(mi, dup, code, n);
  dup->succ[0] = m->succ[0];
  dup->succ[1] = m->succ[1];
  ps->succ[0] = int32_t(dup->id);
  fix_goto(ps);
  dup->flags2 |= BB2_JOIN | BB2_RARE;
  m->n_pred--;
  if ((m->flags & BB_LOOP_EXIT) && !(m->flags & BB_FLAT_LOOP)) {
    dup->flags |= BB_LOOP_EXIT | (m->flags & (BB_NEST_EXIT | BB_INNER_EXIT));
    if (count_exit(mi, dup, m)) return 1;
  }
  cattr *branch = dup->cattr[n - 1];
  const uint32_t m_target = uint32_t(m->cattr[n - 1]->target);
  bbattr *last_made = dup;
  for (uint32_t i = 0; i < 2; i++) {
    if (!eligible[i]) continue;
    const cattr *tg = cha_guard_of(t[i]);
    bbattr *s = mi->bbattr[tg->subop_h1];
    const bool targeted = m_target == t[i]->id;
    dup->succ[i] = int32_t(s->id);
    s->n_pred++;
    if (targeted) branch->target = s->id;
    bbattr *other = nullptr;
    if (i == 0) {
      dup->succ[1] = m->succ[1];
      other = t[1];
      other->n_pred++;
    } else if (!eligible[0]) {
      dup->succ[0] = m->succ[0];
      other = t[0];
      other->n_pred++;
    } else {
      t[1]->n_pred--;  // the edge to M's successor 1 taken over for i = 0 is gone again
    }
    if (other && !(eligible[0] && eligible[1]) && link_pre_entry(mi, dup, other)) return 1;
    // The guarded successor's leading code, copied onto the duplicate's side.
    const uint32_t k = t[i]->n_cattr - 1;
    if (k > 0) {
      cattr **lead = copies(mi, t[i], k, 1);
      if (!lead) return 1;
      bbattr *z = new_block(mi, t[i], 1);
      if (!z) return 1;
      give_code(mi, z, lead, k);
      z->flags2 |= BB2_RARE;
      z->succ[0] = int32_t(s->id);
      dup->succ[i] = int32_t(z->id);
      if (targeted) branch->target = z->id;
      last_made = z;
    }
  }
  if (!gen_cins_info(mi, int32_t(ps->id), int32_t(dup->id), int32_t(last_made->id), CINS_AFTER)) return 1;
  for (int i = 0; i < 2; i++)
    if (eligible[i] && rare_goto_block(mi, t[i])) return 1;
  return 0;
}
