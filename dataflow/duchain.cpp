// Def-use chain building (duchain.h).
#include "dataflow/duchain.h"

#include "bbattr.h"
#include "host/recovery.h"
#include "minfo.h"
#include "quadgen/quad_form.h"

namespace {

// An inline chain keeps its single use position in the upper half of the word, so
// 0x0002000500000000 yields 0x00020005.
inline uint32_t inline_position(uint64_t chain) { return uint32_t(chain >> 32); }

}  // namespace

VARREF *duchain_node(minfo *mi, dfinfo *df, uint32_t position, VARREF *next) {
  auto *n = static_cast<VARREF *>(dataflow_chain_alloc(mi, df, sizeof(VARREF)));
  if (!n) {
    jit_raise(JIT_FAIL_NOMEM);  // returns only without a recovery point
    return nullptr;
  }
  n->position = position;
  n->next = next;
  return n;
}

uint64_t Add_DUCHAIN(minfo *mi, dfinfo *df, uint16_t def_block, uint16_t def_index, uint32_t use) {
  opnd &d = mi->bbattr[def_block]->cattr[def_index]->slot[0];
  uint64_t &chain = d.value;
  // A zero word means no uses yet, whatever the kind flag says, so this test has to come before
  // the flag is looked at.
  if (chain == 0) {
    chain = uint64_t(use) << 32;
    d.kind |= OPND_INLINE_CHAIN;
    return 0;
  }
  if (d.kind & OPND_INLINE_CHAIN) {
    const uint32_t held = inline_position(chain);
    if (held == use) return 0;
    const uint32_t lo = held < use ? held : use, hi = held < use ? use : held;
    // The tail is allocated first so the head can link to it. The destination is rewritten only
    // once both nodes exist, which keeps the inline use intact on failure.
    VARREF *second = duchain_node(mi, df, hi, nullptr);
    VARREF *first = second ? duchain_node(mi, df, lo, second) : nullptr;
    if (!first) return 1;
    chain = reinterpret_cast<uint64_t>(first);
    // With the flag left set, the next call would take the upper half of the pointer for a
    // position.
    d.kind &= uint16_t(~OPND_INLINE_CHAIN);
    return 0;
  }
  // A list: the new node goes after the last node whose position is below the use.
  VARREF *head = reinterpret_cast<VARREF *>(chain);
  VARREF *prev = nullptr;
  // With nodes 0x10002 and 0x30001 and use 0x20005, the walk stops at the second node with prev on
  // the first, and the new node goes between them.
  for (VARREF *n = head; n && n->position <= use; n = n->next) {
    if (n->position == use) return 0;
    prev = n;
  }
  VARREF *n = duchain_node(mi, df, use, prev ? prev->next : head);
  if (!n) return 1;
  if (prev) prev->next = n;
  else chain = reinterpret_cast<uint64_t>(n);
  return 0;
}

uint64_t Set_DUCHAIN(minfo *mi, dfinfo *df, const VARREF *list, uint16_t block, uint16_t index) {
  const uint32_t use = varref_position(block, index);
  uint64_t failed = 0;
  for (; list; list = list->next) {
    const uint32_t def = list->position;
    if ((def >> 16) == 0) continue;
    // A failure does not stop the loop; later definitions still get the use.
    failed |= Add_DUCHAIN(mi, df, uint16_t(def >> 16), uint16_t(def & 0xffff), use);
  }
  return failed;
}

// *failed is only ever set here, so the caller must clear it beforehand.
uint64_t duchain_copy_list(minfo *mi, dfinfo *df, const VARREF *list, bool *failed) {
  uint64_t head = 0;
  VARREF *last = nullptr;
  for (; list; list = list->next) {
    VARREF *n = duchain_node(mi, df, list->position, nullptr);
    if (!n) {
      *failed = true;
      break;
    }
    if (last) last->next = n;
    else head = reinterpret_cast<uint64_t>(n);
    last = n;
  }
  return head;
}

void duchain_clear_quad(cattr *q) {
  // A source count of 3 selects the operand node list instead of fixed slots.
  switch (q->oflags & OF_NSRC_MASK) {
    case 3:
      for (oprand_node *n = quad_oprand_head(q); n; n = n->next) {
        n->value64 = 0;
        n->kind &= uint16_t(~OPND_INLINE_CHAIN);
      }
      break;
    case 2:
      q->slot[2].value = 0;
      q->slot[2].kind &= uint16_t(~OPND_INLINE_CHAIN);
      [[fallthrough]];
    case 1:
      q->slot[1].value = 0;
      q->slot[1].kind &= uint16_t(~OPND_INLINE_CHAIN);
      break;
    default:
      break;
  }
  // The destination's inline flag may stay set, since Add_DUCHAIN checks for a zero word first.
  q->slot[0].value = 0;
}

void duchain_set_single(minfo *mi, dfinfo *df, VARREF **heads, int64_t v, uint32_t block,
                        uint32_t index) {
  // Emptying the head first makes the added node the only one.
  heads[v] = nullptr;
  ADD_VARREF(mi, df, heads, v, block, index);
}
