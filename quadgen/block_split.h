// Block splitting shared by the inline type checks and the explicit-check transformation: new
// quadruples, new blocks copied from the block they split, and their place in the loop records.
#pragma once

#include <cstdint>

struct minfo;
struct bbattr;
struct cattr;

// A new quadruple: a record of minfo.cattr_free, else of main work memory; cleared, pc -1, raising
// nothing (exception kind 15), operands none, the opcode in word0. Counts in minfo.n_code.
cattr *split_new_quad(minfo *mi, unsigned opcode);
// Makes `nb` a copy of `b` for a new block `id`: the first flag bits 0x1844042c (the loop-head
// alignment among them) and the second flag bits 0x4, 0x80 and 0x8000 cleared, no predecessors,
// no code; loop membership, try region, owning method and monitor depths are B's. The successors
// are the caller's to set.
void split_copy_block(bbattr *nb, const bbattr *b, uint32_t id);
// Appends blocks[0..n) to the loop records of b's loop: the record that holds b (the flat record,
// or the level at b's level index) and the outermost record when it is another; a record whose
// last block is b gets `last` as its last block. A member array reaching its capacity grows to
// twice (count + n).
void split_add_loop_members(minfo *mi, const bbattr *b, bbattr *const *blocks, uint32_t n, const bbattr *last);
// One growable-array convenience of work memory: n entries of code-attribute pointers.
cattr **split_code_table(minfo *mi, uint32_t n);
