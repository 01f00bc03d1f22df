// Straightening, goto elimination and no-operation removal.
#include "frontend/straighten.h"

#include <cstdio>
#include <cstring>

#include "frontend/blockgraph.h"
#include "frontend/loops.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/quad_form.h"

// ---------------------------------------------------------------------------------------------
// Code-attribute records.

cattr *take_cattr_record(minfo *mi) {
  // Free records are chained through their own first bytes: the start of each holds the pointer to
  // the next, as remove_nop leaves them.
  cattr *c = mi->cattr_free;
  if (c) {
    mi->cattr_free = *(cattr **)c;
  } else {
    c = (cattr *)bb_table_alloc(mi->wmem, sizeof(cattr));
  }
  // Wipes a recycled record's link and old contents, which is why the link has to be read before
  // this point.
  memset(c, 0, sizeof(cattr));
  return c;
}

static inline bool is_exit_block(const minfo *mi, const bbattr *b) { return b->id == mi->n_bb - 1; }

// ---------------------------------------------------------------------------------------------
// Straightening.

int bb_merge(minfo *mi, chain_node *chain) {
  bbattr *h = mi->bbattr[chain->id];
  uint32_t total = 0;
  bbattr *last = h;
  // The first pass finds the chain's last block and an upper bound for the merged table. No block
  // is changed before the table exists, so a failure to allocate it leaves the chain as it was.
  for (chain_node *c = chain; c; c = c->next) {
    last = mi->bbattr[c->id];
    total += last->n_cattr;
  }
  cattr **table = (cattr **)jit_wmem_alloc(0, mi->wmem, sizeof(cattr *) * (total ? total : 1));
  if (!table) {
    fprintf(stderr, "not enough memory\n");
    return 0;
  }
  uint32_t kept = 0, dropped = 0;
  uint32_t or_flags = 0;
  for (chain_node *c = chain; c; c = c->next) {
    bbattr *b = mi->bbattr[c->id];
    bool is_last = b == last;
    or_flags |= b->flags;
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      cattr *a = b->cattr[i];
      unsigned op = cattr_opcode(a);
      // A goto inside the chain only led to the next member, whose code now follows directly, so
      // it is dropped. With 4, 3 and 2 attributes and a goto ending each of the first two blocks,
      // total is 9, dropped 2 and kept 7.
      if (op == OPC_GOTO && !is_last) {
        dropped++;
        continue;
      }
      // The last block's goto and a switch inside the chain become no-operations instead: they
      // keep a place in the table and stay counted in n_code. The control flow is carried by the
      // successor array taken over below.
      if ((op == OPC_GOTO && is_last) || (op == OPC_SWITCH && !is_last)) make_nop_cattr(a);
      table[kept++] = a;
    }
    if (b != h) b->flags |= BB_DELETED;
  }
  h->n_succ = last->n_succ;
  // The merged block leaves where the last member left, so the head gets its own copy of that
  // successor array. Running out of memory here comes after members were marked deleted and
  // attributes rewritten, so the caller cannot go on with the graph.
  if (last != h) {
    int32_t *succ = last->succ;
    if (h->n_succ > 0) {
      succ = (int32_t *)jit_wmem_alloc(0, mi->wmem, sizeof(int32_t) * h->n_succ);
      if (!succ) {
        fprintf(stderr, "not enough memory\n");
        return 0;
      }
      memcpy(succ, last->succ, sizeof(int32_t) * h->n_succ);
    }
    h->succ = succ;
  }
  // These properties hold for the merged block as soon as one member has them. Apart from
  // BB_TAKEN, the other bits of flags stay as the head had them.
  constexpr uint32_t kOred = BB_LOOP_ENTRY | BB_LOOP_EXIT | BB_LOOP_TOP | BB_LOOP_BOTTOM |
                             BB_INNER_ENTRY | BB_INNER_EXIT | BB_ALIGN_HEADER | BB_HAS_ARRAY |
                             BB_HAS_INVOKE;
  h->flags |= or_flags & kOred;
  // Branch direction and profile marks belong to the branch that ends a block, so they come from
  // the last member and replace the head's own.
  h->flags = (h->flags & ~BB_TAKEN) | (last->flags & BB_TAKEN);
  h->flags2 = (h->flags2 & ~(BB2_NOT_TAKEN | BB2_PROFILED)) | (last->flags2 & (BB2_NOT_TAKEN | BB2_PROFILED));
  // The mark moves rather than being copied, so the deleted block no longer carries it.
  if (last != h && (last->flags2 & BB2_XFER_PC)) {
    h->flags2 |= BB2_XFER_PC;
    last->flags2 &= ~BB2_XFER_PC;
  }
  h->cattr = table;
  h->cattr_capacity = total;
  h->n_cattr = kept;
  mi->n_code -= dropped;
  return 1;
}

namespace {

bool both_in_same_try(const bbattr *a, const bbattr *b) {
  // Two blocks outside try regions match, a mixed pair does not, and two blocks inside match only
  // when the region is the same.
  bool ta = (a->flags & BB_IN_TRY) != 0, tb = (b->flags & BB_IN_TRY) != 0;
  if (ta != tb) return false;
  return !ta || a->try_region == b->try_region;
}

// The tests that let chain block b go on into its successor s (the block at the next position).
bool chain_continues(const minfo *mi, const bbattr *b, const bbattr *s) {
  // The edge must be the only way out of b and the only way into s; with a second predecessor, s
  // could not vanish into b.
  if (b->n_succ != 1 || b->succ[0] != (int32_t)s->id || s->n_pred != 1) return false;
  if (b->n_cattr == 0) return true;  // no code: the remaining tests are about code and loops
  // A jsr also pushes a return address, so unlike a goto it cannot be followed by its successor's
  // code in the same block.
  if (cattr_opcode(b->cattr[b->n_cattr - 1]) == OPC_JSR) return false;
  bool lb = (b->flags & BB_LOOP) != 0, ls = (s->flags & BB_LOOP) != 0;
  if (lb != ls) return false;
  if (!lb && !ls) {
    // Outside loops the pair is refused only when exit link and loop index both differ; one match
    // is enough.
    if (b->exit_link != s->exit_link && b->loop_index != s->loop_index) return false;
  } else {
    if (b->loop_index != s->loop_index) return false;
    // Within one loop the level must agree as well, unless both blocks are marked as part of a
    // flat loop.
    if (b->level_index != s->level_index && !((b->flags & BB_FLAT_LOOP) && (s->flags & BB_FLAT_LOOP)))
      return false;
  }
  // A block with this mark may start a chain, but is not joined to a predecessor that has code.
  if (s->flags2 & BB2_XFER_RESUME) return false;
  if (!both_in_same_try(b, s)) return false;
  (void)mi;
  return true;
}

}  // namespace

int bb_straightening(minfo *mi, int mode, int *merged) {
  (void)mode;
  // With fewer than 4 blocks every id is 0, 1 or the exit, and those are kept out of chains.
  if (mi->n_bb < 4) {
    *merged = 0;
    return 0;
  }
  uint32_t n = mi->n_bb;
  uint64_t *map = (uint64_t *)jit_wmem_alloc(0, mi->wmem, sizeof(uint64_t) * n);
  struct chain_list {
    chain_node *chain;
    chain_list *next;
  };
  chain_list *chains = nullptr, **chains_tail = &chains;
  auto oom = [&]() {
    fprintf(stderr, "Basic Block Straightening Failed because of Memory Allocation Error\n");
    return 1;
  };
  if (!map) return oom();
  // map gives for each block the id of the chain head that absorbs it; a block that is not
  // absorbed maps to itself.
  for (uint32_t i = 0; i < n; i++) map[i] = i;
  uint32_t exit = n - 1;
  auto special = [&](uint32_t id) { return id == 0 || id == 1 || id == exit; };
  uint32_t p = 0;
  // Chains are runs of neighbours in the depth-first order. If dfs holds 4, 5, 6 and the edges 4
  // to 5 and 5 to 6 pass the tests, one chain forms and map[5] and map[6] become 4. Merging waits
  // until all chains are known, so the tests see unmerged blocks.
  while (p < mi->n_dfs) {
    uint32_t id = mi->dfs[p];
    chain_node *head = (chain_node *)jit_wmem_alloc(0, mi->wmem, sizeof(chain_node));
    chain_list *cl = (chain_list *)jit_wmem_alloc(0, mi->wmem, sizeof(chain_list));
    if (!head || !cl) return oom();
    head->id = id;
    head->next = nullptr;
    cl->chain = head;
    cl->next = nullptr;
    *chains_tail = cl;
    chains_tail = &cl->next;
    chain_node *tail = head;
    p++;
    if (special(id)) continue;
    while (p < mi->n_dfs) {
      bbattr *b = mi->bbattr[tail->id];
      uint32_t sid = mi->dfs[p];
      if (special(sid) || !chain_continues(mi, b, mi->bbattr[sid])) break;
      chain_node *c = (chain_node *)jit_wmem_alloc(0, mi->wmem, sizeof(chain_node));
      if (!c) return oom();
      c->id = sid;
      c->next = nullptr;
      tail->next = c;
      tail = c;
      map[sid] = id;
      p++;
    }
  }
  // The exit block's succ array is read here with n_pred as its length, as a list of the blocks
  // that lead to it. An absorbed block is replaced by its chain head.
  bbattr *xb = mi->bbattr[exit];
  for (uint32_t i = 0; i < xb->n_pred; i++) {
    int32_t v = xb->succ[i];
    if (v >= 0 && (uint32_t)v < n) xb->succ[i] = (int32_t)map[v];
  }
  // The successor arrays of other blocks need no remapping: an absorbed block had a single
  // predecessor, which is in the same chain.
  for (chain_list *cl = chains; cl; cl = cl->next) {
    if (!cl->chain->next) continue;
    if (!bb_merge(mi, cl->chain)) {
      fprintf(stderr, "Basic Block Straightening Failed because of BB Merging Error\n");
      return 1;
    }
  }
  // Negative and out-of-range ids pass through unchanged.
  auto mapped = [&](int32_t id) -> int32_t {
    return id >= 0 && (uint32_t)id < n ? (int32_t)map[id] : id;
  };
  // Loop records name blocks by id and by pointer, and either may refer to an absorbed block, so
  // both kinds are redirected to the chain heads.
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    linfo *li = mi->linfo[l];
    if (!li) continue;
    bool flat = (li->flags & LI_FLAT) || !li->level;
    auto fix = [&](lattr *la) {
      if (!la) return;
      la->top = mapped(la->top);
      la->bottom = mapped(la->bottom);
      if (!flat) {
        if (la->entry > 0) la->entry = mapped(la->entry);
        if (la->header) la->header = mi->bbattr[mapped((int32_t)la->header->id)];
        if (la->entry_pad) la->entry_pad = mi->bbattr[mapped((int32_t)la->entry_pad->id)];
      }
      for (bblist *q = la->pre_entry; q; q = q->next) q->block = mi->bbattr[mapped((int32_t)q->block->id)];
    };
    fix(li->outermost);
    // The outermost record may also appear among the levels; it has been handled already.
    if (!flat)
      for (int k = 0; k < li->n_level; k++)
        if (li->level[k] != li->outermost) fix(li->level[k]);
  }
  *merged = 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Goto elimination.

static bool is_cmp_branch7(unsigned op) {
  switch (op) {
    case OPC_ICMP1: case OPC_ICMP2: case OPC_ACMP1: case OPC_ACMP2: case OPC_LCMP2_JMP:
    case OPC_FCMP2_JMP: case OPC_DCMP2_JMP:
      return true;
    default:
      return false;
  }
}

static inline unsigned form_of(const opnd &s) { return s.kind & OPND_FORM_MASK; }
static inline bool const_form(const opnd &s) { return form_of(s) == 5 || form_of(s) == 6; }

void if2cmove_conversion(minfo *mi, bbattr *b, bbattr *s0, bbattr *s1) {
  // b ends in the branch, s0 holds only the store and s1 is where both paths meet. For "if (a >=
  // b) goto L; x = 5; L:" the operands become a, b, x, 5: x keeps its old value when the branch
  // would be taken and gets 5 otherwise.
  cattr *br = b->cattr[b->n_cattr - 1];
  cattr *st = s0->cattr[0];
  // The operand list, in one piece: compare operands, the local's old value, the stored value.
  oprand_node *list = (oprand_node *)bb_table_alloc(mi->wmem, sizeof(oprand_node) * 4);
  memset(list, 0, sizeof(oprand_node) * 4);
  auto set = [&](int i, uint16_t kind, uint16_t reg) {
    list[i].kind = kind;
    list[i].value = reg;
    list[i].next = i < 3 ? &list[i + 1] : nullptr;
  };
  set(0, br->slot[1].kind, br->slot[1].reg);
  // A compare with one operand gets an integer immediate 0 as its second, so the list has the same
  // layout for ICMP1 and ICMP2.
  if ((br->oflags & OF_NSRC_MASK) >= 2) set(1, br->slot[2].kind, br->slot[2].reg);
  else set(1, OPND_T_INT | OPND_F_IMM, 0);
  set(2, st->slot[0].kind, st->slot[0].reg);
  set(3, st->slot[1].kind, st->slot[1].reg);
  b->n_succ = 1;
  b->succ[0] = (int32_t)s1->id;
  // s1 had two predecessors, b and s0, and is left with b alone, which lets bb_straightening join
  // the two.
  s1->n_pred--;
  s0->flags |= BB_DELETED;
  if (s0->n_pred > 0) s0->n_pred--;
  mi->n_code -= 1;
  // The branch record is reused in place. Its compare operands were copied into the list above,
  // before its slots are overwritten here.
  br->word0 = (br->word0 & ~CA_OPCODE_MASK) | OPC_ICMOVE_I;
  br->slot[0] = st->slot[0];
  quad_oprand_head(br) = list;
  br->oflags = (uint16_t)((br->oflags & ~OF_NSRC_MASK) | 3);
  // The constant itself lives in the record and not in the operand, so it has to move along with
  // the stored value.
  if (const_form(st->slot[1])) {
    br->constant = st->constant;
    br->cflags |= CF_CONST_OPERAND;
  }
}

int optim_set(minfo *mi) {
  bool converted = false;
  // The index is signed so that an order of fewer than 3 blocks gives a bound below 1 and the loop
  // does not run.
  for (int64_t p = (int64_t)mi->n_dfs - 2; p >= 1; p--) {
    bbattr *b = mi->bbattr[mi->dfs[p]];
    if ((b->flags & BB_DELETED) || b->n_cattr == 0 || b->n_succ != 2) continue;
    cattr *br = b->cattr[b->n_cattr - 1];
    unsigned op = cattr_opcode(br);
    if (!is_cmp_branch7(op)) continue;
    if (b->succ[0] < 0 || b->succ[1] < 0) continue;
    bbattr *s0 = mi->bbattr[b->succ[0]];
    bbattr *s1 = mi->bbattr[b->succ[1]];
    if ((s0->flags & BB_DELETED) || (s1->flags & BB_DELETED) || s0 == s1) continue;
    // s0 is deleted by the conversion, so nothing but b may lead to it and the store must be its
    // whole content.
    if (s0->n_pred != 1 || s0->n_cattr != 1) continue;
    if (cattr_is_nop(s0->cattr[0]) || cattr_opcode(s0->cattr[0]) != OPC_ISTORE) continue;
    if (s0->n_succ != 1 || s0->succ[0] != (int32_t)s1->id || s1->n_pred != 2) continue;
    if (op != OPC_ICMP1 && op != OPC_ICMP2) continue;
    if (op == OPC_ICMP2) {
      const cattr *st = s0->cattr[0];
      bool first = form_of(br->slot[1]) == 5 || form_of(br->slot[2]) == 6;
      if (first && const_form(br->slot[2]) && const_form(st->slot[1])) continue;
    }
    if2cmove_conversion(mi, b, s0, s1);
    converted = true;
  }
  if (!converted) return 0;
  // The straightening walks the depth-first order, where the deleted store block would still stand
  // and could separate b from its new successor. The order is therefore rebuilt first, and again
  // after merging, which deletes more blocks.
  if (!regenerate_dfs_list(mi)) return 1;
  if (mi->n_loop && !eliminate_unreachable_bb_from_loop_table(mi)) return 1;
  int merged = 0;
  if (bb_straightening(mi, 1, &merged) != 0) return 1;
  if (merged) {
    if (!regenerate_dfs_list(mi)) return 1;
    if (mi->n_loop && !eliminate_unreachable_bb_from_loop_table(mi)) return 1;
  }
  return 1;
}

// Branch sense along the order for the quadruple optimiser. It moves a successor-order mark by
// its own rule (a block with both marks keeps only the not-taken one); the loop builder's variant
// is reverse_cond_along_dfs.
static void reverse_cond_along_dfs_for_quads(minfo *mi) {
  for (int64_t p = (int64_t)mi->n_dfs - 2; p >= 1; p--) {
    bbattr *b = mi->bbattr[mi->dfs[p]];
    if ((b->flags & BB_DELETED) || b->n_cattr == 0 || b->n_succ < 2) continue;
    cattr *c = b->cattr[b->n_cattr - 1];
    if (!is_cmp_branch7(cattr_opcode(c))) continue;
    // succ[1] is the branch target and succ[0] the fall-through. If the target comes next in the
    // order, the condition is inverted so that it is fallen into: with block 5 next, successors 9
    // and 5 become 5 and 9, and the target is 9.
    if (b->succ[1] != (int32_t)mi->dfs[p + 1]) continue;
    c->subop_h0 = (uint16_t)reverse_jump_cond_common(c->subop_h0);
    int32_t t = b->succ[0];
    b->succ[0] = b->succ[1];
    b->succ[1] = t;
    c->target = (uint64_t)b->succ[1];
    // A lone not-taken mark becomes a taken mark, while a lone taken mark is simply cleared.
    if ((b->flags & BB_TAKEN) || (b->flags2 & BB2_NOT_TAKEN)) {
      if (!(b->flags & BB_TAKEN)) {
        b->flags |= BB_TAKEN;
        b->flags2 &= ~BB2_NOT_TAKEN;
      } else {
        b->flags &= ~BB_TAKEN;
      }
    }
  }
}

int bb_goto_elimination(minfo *mi) {
  int changed = optim_set(mi);
  // This relies on neighbours in the order, so it runs after optim_set has rebuilt it. Branches
  // turned here do not show in the result.
  reverse_cond_along_dfs_for_quads(mi);
  return changed;
}

// ---------------------------------------------------------------------------------------------
// No-operation removal.

void remove_nop(minfo *mi) {
  for (uint32_t id = 0; id < mi->n_bb; id++) {
    bbattr *b = mi->bbattr[id];
    if ((b->flags & BB_DELETED) || b->n_cattr == 0 || is_exit_block(mi, b)) continue;
    // Both ways lead to the same block, so the condition no longer matters.
    if (b->n_succ == 2 && b->succ[0] == b->succ[1] && b->succ[0] >= 0) {
      for (uint32_t i = 0; i < b->n_cattr; i++) {
        cattr *c = b->cattr[i];
        if (!quad_is_conditional_branch(cattr_opcode(c))) continue;
        c->word0 = (c->word0 & ~(CA_OPCODE_MASK | CA_KIND_MASK)) | OPC_GOTO;
        c->target = (uint64_t)b->succ[0];
        c->subop = 0;
        c->oflags = (uint16_t)((c->oflags & ~OF_NSRC_MASK) | OF_EXC_NIBBLE);
        for (opnd &s : c->slot) {
          s.kind &= 0xff00;
          s.reg = OPND_REG_NONE;
        }
      }
      b->n_succ = 1;
      // Two edges became one, so the target loses a predecessor. The exit block's count is left
      // alone; bb_straightening uses it as the length of that block's list.
      bbattr *t = mi->bbattr[b->succ[0]];
      if (!is_exit_block(mi, t) && t->n_pred > 0) t->n_pred--;
    }
    // Non-no-operations move to the front by content, so every record keeps its table position.
    uint32_t k = 0;
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      cattr *c = b->cattr[i];
      if (cattr_is_nop(c)) continue;
      // For A, nop, B, nop the content of B is copied into record 1, k ends at 2, and records 2
      // and 3 go to the free list.
      if (k != i) memcpy(b->cattr[k], c, sizeof(cattr));
      k++;
    }
    // Nothing was copied in this case, so the first record is still the no-operation it was.
    if (k == 0) k = 1;  // a block of only no-operations keeps its first
    for (uint32_t i = k; i < b->n_cattr; i++) {
      cattr *c = b->cattr[i];
      *(cattr **)c = mi->cattr_free;
      mi->cattr_free = c;
    }
    mi->n_code -= b->n_cattr - k;
    b->n_cattr = k;
  }
}
