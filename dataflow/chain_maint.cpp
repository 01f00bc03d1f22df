// Deleting quadruples and keeping the use-def and def-use chains exact (quad_edit.h).
#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/quad_edit.h"
#include "minfo.h"
#include "quadgen/quad_form.h"

namespace {

inline uint32_t position_block(uint32_t p) { return p >> 16; }
inline uint32_t position_index(uint32_t p) { return p & 0xffff; }
inline uint32_t inline_position(uint64_t chain) { return uint32_t(chain >> 32); }
inline uint64_t with_inline_position(uint64_t chain, uint32_t p) {
  return (uint64_t(p) << 32) | (chain & 0xffffffffull);
}
inline VARREF *chain_list(uint64_t chain) { return reinterpret_cast<VARREF *>(chain); }

// The head of an operand-node list, read as bytes: the slot that holds it is also written as an
// operand (the NOP form does), and the two must not be reordered.
oprand_node *operand_list(const cattr *q) {
  oprand_node *head;
  memcpy(&head, &q->slot[1], sizeof head);
  return head;
}

bool chains_stale(const minfo *mi) { return (mi->flags & MI_UD_STALE) != 0; }

// A chain word and the kind halfword that holds its inline flag: an operand slot or an operand
// node.
struct ChainRef {
  uint64_t *chain;
  uint16_t *kind;
};

// Calls fn(ChainRef) for the UD chain of every source of q, by its source count: the first
// source; the first and the second; or every operand node in list order.
template <typename Fn>
void for_each_source_chain(cattr *q, Fn fn) {
  switch (q->oflags & OF_NSRC_MASK) {
    case 1:
      fn(ChainRef{&q->slot[1].value, &q->slot[1].kind});
      break;
    case 2:
      fn(ChainRef{&q->slot[1].value, &q->slot[1].kind});
      fn(ChainRef{&q->slot[2].value, &q->slot[2].kind});
      break;
    case 3:
      for (oprand_node *n = operand_list(q); n; n = n->next) fn(ChainRef{&n->value64, &n->kind});
      break;
    default:
      break;
  }
}

// Calls fn(position) for every position of a chain word (fn may change other chains, not this
// one).
template <typename Fn>
void for_each_position(uint64_t chain, bool is_inline, Fn fn) {
  if (chain == 0) return;
  if (is_inline) {
    fn(inline_position(chain));
    return;
  }
  for (VARREF *n = chain_list(chain); n; n = n->next) fn(n->position);
}

// Removes `gone` from one chain: an inline chain naming it becomes 0 (its flag stays); the first
// list node holding it is unlinked, and a list left with one node becomes inline.
void remove_position(ChainRef c, uint32_t gone) {
  uint64_t &chain = *c.chain;
  if (chain == 0) return;
  if (*c.kind & OPND_INLINE_CHAIN) {
    if (inline_position(chain) == gone) chain = 0;
    return;
  }
  for (VARREF *prev = nullptr, *n = chain_list(chain); n; prev = n, n = n->next) {
    if (n->position == gone) {
      if (prev) prev->next = n->next;
      else chain = reinterpret_cast<uint64_t>(n->next);
      break;
    }
  }
  const VARREF *head = chain_list(chain);
  if (head && !head->next) {
    chain = with_inline_position(chain, head->position);
    *c.kind |= OPND_INLINE_CHAIN;
  }
}

// The quadruple at a chain position for the delete operations: none for block 0 and pad blocks,
// nor while the chains are stale.
cattr *live_chain_quad(minfo *mi, uint32_t position) {
  if (chains_stale(mi)) return nullptr;
  const uint32_t b = position_block(position);
  if (b == 0 || b >= mi->n_bb || (mi->bbattr[b]->flags & BB_DELETED)) return nullptr;
  return chain_quad_at(mi, position);
}

// Replaces `from` by `to` in one chain: every list node; an inline position when it equals
// `from`, or whatever it holds when `overwrite`.
void rename_position(ChainRef c, uint32_t from, uint32_t to, bool overwrite) {
  uint64_t &chain = *c.chain;
  if (chain == 0) return;
  if (*c.kind & OPND_INLINE_CHAIN) {
    if (overwrite || inline_position(chain) == from) chain = with_inline_position(chain, to);
    return;
  }
  for (VARREF *n = chain_list(chain); n; n = n->next)
    if (n->position == from) n->position = to;
}

// The NOP form a deleted quadruple is left in.
void write_nop_form(cattr *c) {
  c->word0 = uint32_t(OTHERS_NOP) << CA_KIND_SHIFT;
  c->target = 0;
  c->second = 0;
  c->subop = 0;
  c->ref = 0;
  c->oflags = uint16_t((c->oflags & ~OF_NSRC_MASK) | OF_REMOVED);
  c->cflags |= CF_CONST_OPERAND;
  c->constant = 0;
  for (opnd &s : c->slot) {
    s.kind &= 0xff00;
    s.reg = OPND_REG_NONE;
  }
  c->slot[2].value = 0;
  c->mb = nullptr;
  c->frame_supplement = 0;
  c->h124 = 0;
}

}  // namespace

cattr *chain_quad_at(minfo *mi, uint32_t position) {
  const uint32_t b = position_block(position), i = position_index(position);
  if (b >= mi->n_bb || !mi->bbattr[b] || i >= mi->bbattr[b]->n_cattr) {
#ifndef NDEBUG
    abort();  // a chain names a position that no longer exists: the chains are stale
#endif
    return nullptr;
  }
  return mi->bbattr[b]->cattr[i];
}

void DeleteEntryFromUDoprnd(minfo *mi, uint32_t *use, uint32_t *gone) {
  const uint32_t u = *use, g = *gone;
  cattr *q = live_chain_quad(mi, u);
  if (!q) return;
  for_each_source_chain(q, [g](ChainRef c) { remove_position(c, g); });
}

void DeleteEntryFromDUoprnd(minfo *mi, uint32_t *def, uint32_t *gone) {
  const uint32_t d = *def, g = *gone;
  cattr *q = live_chain_quad(mi, d);
  if (!q) return;
  remove_position(ChainRef{&q->slot[0].value, &q->slot[0].kind}, g);
}

void ChangeNOP(minfo *mi, uint32_t block, int32_t index) {
  if (block >= mi->n_bb || index < 0 || uint32_t(index) >= mi->bbattr[block]->n_cattr) return;
  cattr *q = mi->bbattr[block]->cattr[index];
  if (!chains_stale(mi)) {
    uint32_t gone = varref_position(block, uint32_t(index));
    for_each_position(q->slot[0].value, q->slot[0].kind & OPND_INLINE_CHAIN,
                      [&](uint32_t use) { DeleteEntryFromUDoprnd(mi, &use, &gone); });
    for_each_source_chain(q, [&](ChainRef c) {
      for_each_position(*c.chain, *c.kind & OPND_INLINE_CHAIN,
                        [&](uint32_t def) { DeleteEntryFromDUoprnd(mi, &def, &gone); });
    });
  }
  write_nop_form(q);
}

void MoveUDChainEntry(minfo *mi, uint64_t *chain, uint32_t inline_flag, uint16_t old_block,
                      uint16_t old_index, uint16_t new_block, uint16_t new_index) {
  const uint32_t from = varref_position(old_block, old_index);
  const uint32_t to = varref_position(new_block, new_index);
  for_each_position(*chain, inline_flag != 0, [&](uint32_t def) {
    if (position_block(def) == 0) return;
    cattr *d = chain_quad_at(mi, def);
    if (d) rename_position(ChainRef{&d->slot[0].value, &d->slot[0].kind}, from, to, true);
  });
}

void MoveDUChainEntry(minfo *mi, uint64_t *chain, uint32_t inline_flag, uint16_t old_block,
                      uint16_t old_index, uint16_t new_block, uint16_t new_index) {
  const uint32_t from = varref_position(old_block, old_index);
  const uint32_t to = varref_position(new_block, new_index);
  for_each_position(*chain, inline_flag != 0, [&](uint32_t use) {
    if (position_block(use) == 0) return;
    cattr *u = chain_quad_at(mi, use);
    if (u) for_each_source_chain(u, [&](ChainRef c) { rename_position(c, from, to, false); });
  });
}
