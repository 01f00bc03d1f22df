// Block-edge, rare-path and reference-chain routines (see block_edge.h).
#include "quadgen/block_edge.h"

#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "cattr_forms.h"
#include "host/recovery.h"
#include "minfo.h"

namespace {

// With MI_BCOPT_DF set, the deleting and moving routines leave the slot words alone, and
// copy_propagation does nothing.
bool chains_exist(const minfo *mi) { return (mi->flags & MI_BCOPT_DF) == 0; }

// The high 16 bits are the block and the low 16 the index: 0x00030005 is quadruple 5 of block 3.
// Nothing is checked, so the position must name an existing quadruple.
cattr *attr_at(minfo *mi, uint32_t position) {
  return mi->bbattr[position >> 16]->cattr[position & 0xffff];
}

bool local_load(unsigned op) {
  return op == OPC_ILOAD || op == OPC_LLOAD || op == OPC_FLOAD || op == OPC_DLOAD || op == OPC_ALOAD;
}

// The form of chain A is a bit in word0, while that of chain B is a nonzero kind. Whoever changes
// a chain's form must update the matching mark, or the word is read as the wrong form.
bool chain_a_inline(const cattr *c) { return (c->word0 & RC_INLINE_A) != 0; }
bool chain_b_inline(const cattr *c) { return cattr_kind(c) != 0; }

// Calls f(position) for each position of a chain word, inline or list.
template <typename F>
void each_position(const uint64_t *field, bool is_inline, F f) {
  if (is_inline) {
    f(refchain_inline(field));
    return;
  }
  // The next link is read after f returns, so f must not disturb the list being walked.
  for (const refchain_node *n = reinterpret_cast<const refchain_node *>(*field); n; n = n->next)
    f(n->position);
}

// Removes p from the chain that lists a definition's uses: chain B of an increment, chain A of
// any other definition. An inline chain is taken to hold exactly p and is emptied without
// comparing.
void remove_use_from_definition(cattr *d, uint32_t p) {
  if (cattr_opcode(d) == OPC_IINC) {
    // An emptied inline chain holds position 0, which lies in block 0 and is skipped by the
    // routines that follow chains. When a list shrinks to one position, delete_ref_from_refchain
    // answers 1 and the form mark is set here.
    if (chain_b_inline(d)) refchain_set_inline(&d->slot[1].value, 0);
    else if (delete_ref_from_refchain(&d->slot[1].value, p)) cattr_set_kind(d, 1);
    return;
  }
  if (chain_a_inline(d)) refchain_set_inline(&d->slot[0].value, 0);
  else if (delete_ref_from_refchain(&d->slot[0].value, p)) d->word0 |= RC_INLINE_A;
}

// Removes p from a use's chain A (its reaching definitions).
void remove_definition_from_use(cattr *u, uint32_t p) {
  if (chain_a_inline(u)) refchain_set_inline(&u->slot[0].value, 0);
  else if (delete_ref_from_refchain(&u->slot[0].value, p)) u->word0 |= RC_INLINE_A;
}

// Removes p from every definition that chain A of c names (block 0 skipped).
void leave_definitions(minfo *mi, cattr *c, uint32_t p) {
  each_position(&c->slot[0].value, chain_a_inline(c), [&](uint32_t d) {
    if (d >> 16) remove_use_from_definition(attr_at(mi, d), p);
  });
}

}  // namespace

// An inline position occupies the first four bytes of the field in memory. Reading all eight could
// bring in bytes left from an earlier pointer, since refchain_set_inline writes only these four.
uint32_t refchain_inline(const uint64_t *field) {
  uint32_t p;
  memcpy(&p, field, sizeof p);
  return p;
}

void refchain_set_inline(uint64_t *field, uint32_t position) { memcpy(field, &position, sizeof position); }

// Only the count changes, not the predecessor's successor list. The test for zero keeps the
// unsigned count from wrapping.
void DecrementBackward(minfo *mi, uint32_t, uint32_t to) {
  bbattr *b = mi->bbattr[to];
  if (b->n_pred != 0 && !(b->flags & BB_DELETED)) b->n_pred--;
}

void ClearRarePath(minfo *mi, uint32_t block) {
  // The stack holds blocks still to visit; a block is tested when it is taken off, so the blocks
  // are cleared in the order the recursive form clears them.
  uint32_t local[64];
  uint32_t *stack = local;
  size_t cap = 64, n = 0;
  stack[n++] = block;
  while (n) {
    bbattr *b = mi->bbattr[stack[--n]];
    // A block no longer rare ends the path here. This makes loops terminate and means that a start
    // block that is not rare changes nothing.
    if (!(b->flags2 & BB2_RARE)) continue;
    b->flags2 &= ~BB2_RARE;
    // Room for all successors is made before the first is pushed. With 60 entries waiting and 6
    // successors, 66 exceeds 64 and the new stack holds 132.
    if (n + b->n_succ > cap) {
      size_t want = 2 * (n + b->n_succ);
      uint32_t *grown = static_cast<uint32_t *>(malloc(want * sizeof *grown));
      if (!grown) {
        // A raise may leave without returning, so the heap stack is freed first. The local array
        // must never reach free.
        if (stack != local) free(stack);
        jit_raise(JIT_FAIL_NOMEM);
        abort();
      }
      memcpy(grown, stack, n * sizeof *grown);
      if (stack != local) free(stack);
      stack = grown;
      cap = want;
    }
    for (uint32_t k = 0; k < b->n_succ; k++) {
      // A successor entry may be negative; its magnitude is the block id, so -7 leads to block 7.
      const int32_t s = b->succ[k];
      stack[n++] = (uint32_t)(s < 0 ? -s : s);
    }
  }
  if (stack != local) free(stack);
}

// Unlinks the first node with this position. If one node is left, its position is written inline
// and the answer 1 tells the caller to set the form mark. Deleting 4 from the list 4, 9 leaves 9
// inline, while deleting the sole node 9 leaves an empty list and answers 0.
int delete_ref_from_refchain(uint64_t *field, uint32_t position) {
  refchain_node **link = reinterpret_cast<refchain_node **>(field);
  for (refchain_node **l = link; *l; l = &(*l)->next) {
    if ((*l)->position == position) {
      *l = (*l)->next;
      break;
    }
  }
  refchain_node *first = *link;
  if (first && !first->next) {
    refchain_set_inline(field, first->position);
    return 1;
  }
  return 0;
}

void Delete_Load(minfo *mi, uint32_t block, uint32_t index, int make_empty) {
  cattr *c = mi->bbattr[block]->cattr[index];
  // The chains must be followed before the quadruple is emptied, because their heads lie in its
  // slots.
  if (chains_exist(mi)) leave_definitions(mi, c, refchain_position(block, index));
  if (make_empty) make_nop_cattr(c);
}

// An increment both uses and defines its local, so it is taken out on both sides: from the
// definitions in its chain A and from the uses in its chain B.
void Delete_IINC(minfo *mi, uint32_t block, uint32_t index, int make_empty) {
  cattr *c = mi->bbattr[block]->cattr[index];
  if (chains_exist(mi)) {
    const uint32_t p = refchain_position(block, index);
    leave_definitions(mi, c, p);
    each_position(&c->slot[1].value, chain_b_inline(c), [&](uint32_t u) {
      if (u >> 16) remove_definition_from_use(attr_at(mi, u), p);
    });
  }
  if (make_empty) make_nop_cattr(c);
}

// ---------------------------------------------------------------------------------------------
// Routines that no stage calls.

void DecrementAllForward(minfo *mi, uint32_t block) {
  bbattr *b = mi->bbattr[block];
  const uint32_t exit = mi->n_bb - 1;
  for (uint32_t k = 0; k < b->n_succ; k++) {
    const int32_t s = b->succ[k];
    if ((uint32_t)s != exit) {
      DecrementBackward(mi, block, (uint32_t)(s < 0 ? -s : s));
      continue;
    }
    // The exit block keeps its predecessors in its succ array, n_pred of them, so the entry itself
    // must go as well as the count. Removing block 5 from 2, 5, 7 leaves 2, 7. One entry is
    // removed for each edge.
    bbattr *x = mi->bbattr[exit];
    for (uint32_t i = 0; i < x->n_pred; i++) {
      if ((uint32_t)x->succ[i] != block) continue;
      memmove(&x->succ[i], &x->succ[i + 1], (x->n_pred - i - 1) * sizeof x->succ[0]);
      x->n_pred--;
      break;
    }
  }
}

void Delete_Store(minfo *mi, uint32_t block, uint32_t index, int make_empty) {
  cattr *c = mi->bbattr[block]->cattr[index];
  // A store is a definition, so its chain A lists uses, and each of them forgets the store as a
  // reaching definition.
  if (chains_exist(mi)) {
    const uint32_t p = refchain_position(block, index);
    each_position(&c->slot[0].value, chain_a_inline(c), [&](uint32_t u) {
      if (u >> 16) remove_definition_from_use(attr_at(mi, u), p);
    });
  }
  if (make_empty) make_nop_cattr(c);
}

// Works on the list form only; an inline chain must be handled by the caller, as MoveStore does.
int replace_ref_in_refchain(uint64_t *field, uint32_t old_position, uint32_t new_position) {
  for (refchain_node *n = reinterpret_cast<refchain_node *>(*field); n; n = n->next)
    if (n->position == old_position) {
      n->position = new_position;
      return 1;
    }
  return 0;
}

// The uses are pointed at the new position before the store is copied, while its chain is still in
// the old slot. The copy carries the chain along. Whatever the target held is overwritten, so it
// must be a slot free to take.
void MoveStore(minfo *mi, uint32_t block, uint32_t index, uint32_t new_block, uint32_t new_index) {
  cattr *from = mi->bbattr[block]->cattr[index];
  cattr *to = mi->bbattr[new_block]->cattr[new_index];
  const uint32_t p = refchain_position(block, index), q = refchain_position(new_block, new_index);
  if (chains_exist(mi)) {
    each_position(&from->slot[0].value, chain_a_inline(from), [&](uint32_t u) {
      if (!(u >> 16)) return;
      cattr *use = attr_at(mi, u);
      if (chain_a_inline(use)) refchain_set_inline(&use->slot[0].value, q);
      else replace_ref_in_refchain(&use->slot[0].value, p, q);
    });
  }
  memcpy(static_cast<void *>(to), from, sizeof *to);
  make_nop_cattr(from);
}

// True only if the store is the one definition reaching the use. A use with a second definition,
// or with an empty list, fails the test.
int copy_propagation_check_ud(const cattr *use, uint32_t store_position) {
  if (chain_a_inline(use)) return refchain_inline(&use->slot[0].value) == store_position;
  const refchain_node *n = reinterpret_cast<const refchain_node *>(use->slot[0].value);
  return n && !n->next && n->position == store_position;
}

int copy_propagation(minfo *mi, uint32_t store_position, cattr *store, cattr *source, int flag) {
  if (!chains_exist(mi)) return 0;
  const unsigned op = cattr_opcode(source);
  if (op != OPC_ICONST && op != OPC_ACONST && !local_load(op)) return 0;
  int replaced = 0, kept = 0;
  uint32_t remaining = 0;
  // The uses of the store, collected first: replacing one rewrites the store's chain.
  each_position(&store->slot[0].value, chain_a_inline(store), [&](uint32_t) { remaining++; });
  // At least one element is requested, so that a null answer means failure even for a store
  // without uses.
  uint32_t *uses = static_cast<uint32_t *>(malloc((remaining ? remaining : 1) * sizeof(uint32_t)));
  if (!uses) {
    jit_raise(JIT_FAIL_NOMEM);
    abort();
  }
  uint32_t n = 0;
  each_position(&store->slot[0].value, chain_a_inline(store), [&](uint32_t u) { uses[n++] = u; });
  for (uint32_t k = 0; k < n; k++) {
    const uint32_t u = uses[k];
    if (!(u >> 16)) {
      kept++;
      continue;
    }
    cattr *use = attr_at(mi, u);
    // A use that another definition also reaches may see a different value, so it keeps its load
    // and the store must stay.
    if (!copy_propagation_check_ud(use, store_position)) {
      kept++;
      continue;
    }
    const int64_t pc = use->pc;
    // The use becomes a copy of the source but keeps its own pc.
    memcpy(static_cast<void *>(use), source, sizeof *use);
    use->pc = pc;
    remove_use_from_definition(store, u);
    replaced++;
  }
  free(uses);
  // Store and source go only when every use was replaced, flag is 0 and the method has no
  // monitors. With three uses of which two are replaced, both stay and the answer is 2.
  if (kept == 0 && replaced > 0 && flag == 0 && mi->n_sync == 0) {
    make_nop_cattr(store);
    make_nop_cattr(source);
  }
  return replaced;
}
