// The rewritten forms of a code attribute: the in-place rewrites with which the front end's
// clean-ups, the block-edge routines of quadruple generation and the bytecode-level passes empty a
// record or turn it into a simpler operation. There is one definition of each form, here.
//
// Every form starts from the same emptying: the first word is cleared (opcode, kind nibble and
// every TestedMarks bit go), the target word, the word after it, the sub-operation word, the word
// after the bytecode pc (ref), the constant, the third operand slot's chain word, the method
// block and the first and third half-words of the record's last doubleword (frame_supplement and
// h124) become 0, and flag 0x8 of the second flag half-word is set. The bytecode pc, word1,
// word52, test_mark, h126, the chain words of the first two operand slots and the other flag
// bits stay as they were.
//
//   no-operation  OPC_OTHERS of kind 5; source count 0, removed flag 0x100; each operand slot
//                 emptied (low byte of its kind 0, register 0xffff)
//   pop           OPC_POP; operand slots and source count kept
//   goto          OPC_GOTO to `target` (a block id); operand slots and source count kept
//   store         OPC_ASTORE of local `slot`; operand slots and source count kept
//   constant      OPC_ICONST with `value` sign-extended into the constant, sub-operation 0
#pragma once

#include <cstdint>

#include "bbattr.h"

inline void cattr_empty(cattr *c) {
  c->word0 = 0;
  c->target = 0;
  c->second = 0;
  c->subop = 0;
  c->ref = 0;
  c->constant = 0;
  c->slot[2].value = 0;
  c->mb = nullptr;
  c->frame_supplement = 0;
  c->h124 = 0;
  c->cflags |= CF_CONST_OPERAND;
}

inline void make_nop_cattr(cattr *c) {
  cattr_empty(c);
  c->word0 = OPC_OTHERS | (OTHERS_NOP << CA_KIND_SHIFT);
  c->oflags = uint16_t((c->oflags & ~OF_NSRC_MASK) | OF_REMOVED);
  for (opnd &s : c->slot) {
    s.kind &= 0xff00;
    s.reg = OPND_REG_NONE;
  }
}

inline void make_pop_cattr(cattr *c) {
  cattr_empty(c);
  c->word0 = OPC_POP;
}

inline void make_goto_cattr(cattr *c, uint32_t target) {
  cattr_empty(c);
  c->word0 = OPC_GOTO;
  c->target = target;
}

inline void make_store_cattr(cattr *c, uint16_t slot) {
  cattr_empty(c);
  c->word0 = OPC_ASTORE;
  c->subop_h0 = slot;
}

inline void make_iconst_cattr(cattr *c, int32_t value) {
  cattr_empty(c);
  c->word0 = OPC_ICONST;
  c->constant = uint64_t(int64_t(value));
}
