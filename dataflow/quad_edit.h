// Editing the quadruples of a block: opening NOP slots (InsertNOP_codeattr), deleting a quadruple
// (ChangeNOP) and keeping the use-def and def-use chains exact across deletions and moves.
//
// Chains (DUCHAIN). Every operand slot and operand node ends in a 64-bit chain word: the
// destination's holds its DU chain (the positions of the quadruples that use the value), each
// source's its UD chain (the positions of the definitions that reach it). A position is
// (block id << 16) | index in the block's table; positions in block 0 are pseudo-definitions (a
// value from the method entry, a handler entry, a jsr) and are never looked up. Forms: chain word
// 0 is empty; with OPND_INLINE_CHAIN in the operand's kind the one position is the word's high
// half; otherwise the word points to VARREF nodes in ascending order. Chains are valid only while
// MI_UD_STALE is clear in minfo.flags.
//
// Rule for callers of InsertNOP_codeattr while the chains are valid: the insertion shifts every
// position of the block at or after the insertion point without touching any chain. Either set
// MI_UD_STALE before (or at) the first insertion, or rewrite each shifted quadruple's positions
// with MoveUDChainEntry / MoveDUChainEntry.
#pragma once

#include <cstdint>

struct minfo;
struct cattr;

// Opens n_before NOP slots before and n_after after the quadruple at `position` of block `block`.
// The block's table is replaced by a new one (count = capacity = old count + n_before + n_after,
// from minfo.wmem); the quadruple stays the same record, now at position + *shift; minfo.n_code
// grows. A position at or beyond the count appends all the slots after the existing entries.
// A single slot reuses a record of minfo.cattr_free when there is one. The new records are NOPs
// (first word 0x00050000, pc -1, removed, cannot raise, operands none); fields the form does not
// name keep what the memory held. *shift is n_before on success, 0 otherwise.
// Answers 1 when inserted (also when nothing was asked), 0 when memory failed (block unchanged).
uint64_t InsertNOP_codeattr(minfo *mi, uint64_t block, uint64_t position, uint64_t n_before,
                            uint64_t n_after, uint32_t *shift);

// Deletes quadruple `index` of block `block`: while the chains are valid, its position is removed
// from the UD chains of its uses and from the DU chains of the definitions that reach its sources;
// then the record is written into the NOP form (first word 0x00050000, auxiliary words, the word
// after the pc, constant, method block and the halfwords at 120 and 124 zero, no sources,
// removed, cflags 0x8, each operand's type and form 0 and register 0xFFFF, the second source's
// chain word 0; the pc, the exception nibble, the operands' flag bytes and the other chain words
// are kept). An index outside the table does nothing.
void ChangeNOP(minfo *mi, uint32_t block, int32_t index);

// Removes the position *gone from the UD chains of every source of the quadruple at *use
// (respectively from the DU chain of the destination of the quadruple at *def). Nothing happens
// while the chains are stale, for block 0 and for pad blocks. A list left with one node becomes
// inline. `use` and `def` address a position: a list node's, or the high half of an inline chain
// word.
void DeleteEntryFromUDoprnd(minfo *mi, uint32_t *use, uint32_t *gone);
void DeleteEntryFromDUoprnd(minfo *mi, uint32_t *def, uint32_t *gone);

// A quadruple moves from (old_block, old_index) to (new_block, new_index). MoveUDChainEntry takes
// the UD chain of one of its sources (and that operand's inline bit) and makes the DU chains of
// the definitions it names say the new position (an inline DU chain is overwritten without
// comparing); MoveDUChainEntry takes its destination's DU chain and makes the UD chains of every
// source of the uses it names say the new position. Neither checks the stale flag or pad blocks,
// nor changes a chain's form or length; the caller moves the record itself.
// A quadruple that is its own use or definition (x = x + 1 in a loop) is found through the table:
// call MoveUDChainEntry while the table still holds it at the old position, move the pointer,
// then call MoveDUChainEntry.
void MoveUDChainEntry(minfo *mi, uint64_t *chain, uint32_t inline_flag, uint16_t old_block,
                      uint16_t old_index, uint16_t new_block, uint16_t new_index);
void MoveDUChainEntry(minfo *mi, uint64_t *chain, uint32_t inline_flag, uint16_t old_block,
                      uint16_t old_index, uint16_t new_block, uint16_t new_index);

// The quadruple at a position, or null (with an assertion in debug builds) when the block or the
// index lies outside the tables: a stale position.
cattr *chain_quad_at(minfo *mi, uint32_t position);
