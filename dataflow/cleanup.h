// The chain-driven clean-up of the quadruples, right after reaching definitions.
//
// dataflow_Q_UD_DU (declared with the other passes in quadgen/qopt_driver.h) works from the
// use-def and def-use chains alone and keeps them exact (every deletion through ChangeNOP, every
// moved definition through MoveUDChainEntry / MoveDUChainEntry; a System.arraycopy rewrite marks
// them stale). It does nothing under the saved option NQUD_DU or while the chains are stale, and
// always answers 0. One iteration:
//   1. the mark walk (visiting order, last block and last quadruple first) applies the rewrite
//      rules (cleanup_rules.cpp) and the System.arraycopy rewrite (dataflow/memcopy.h) to the
//      quadruples it meets, deletes new arrays of a constant length whose every use can go with
//      them, and marks the roots and, through the use-def chains, everything they read: a root is
//      any quadruple of a method with handlers or subroutines, one that may raise, and one whose
//      opcode writes memory, leaves the method, transfers control, copies an argument, is a
//      boundary copy or a monitor operation, or is OPC_PINDOWN or OPC_IMOVE;
//   2. the sweep (blocks by id, highest first) deletes what is unmarked, folds a result into the
//      register move that consumes it next, deletes size checks that constants prove, and records
//      per loop level whether something computed at that level is needed outside it;
//   3. loop deletion: the first loop, from the highest number down, whose innermost level produced
//      nothing needed outside it and that CheckDeleteLoopQuad accepts is bypassed (DeleteLoopQuad);
//      the block order is rebuilt and the iteration runs again.
#pragma once

#include <cstdint>

struct minfo;
struct dfinfo;
struct bbattr;
struct cattr;
struct linfo;

// The marks of one run: one byte per quadruple, reached by block id (null for blocks without
// quadruples and pads), and the work stack of PropagateLiveInfo (room for every quadruple).
struct CleanupMarksT {
  uint8_t **table;
  uint32_t *stack;
};

// Marks the quadruple at (block, index) and, following the use-def chains of the sources, every
// definition that reaches it, transitively (an explicit stack: chains can be as deep as the
// method). Block 0, quadruples already marked and removed ones are passed over.
void PropagateLiveInfo(minfo *mi, CleanupMarksT *marks, uint32_t block, uint32_t index, uint8_t mark);

// The uses of a new array of constant length `length`: *use is a position from a def-use chain,
// alloc the table entry of the allocation or of a copy of its reference. IsDeleteNewarrayUse
// answers non-zero when the use can go with the allocation (stores into it, its length, a memory
// copy into it within its length, copies of the reference whose own uses can all go);
// DeleteNewarrayUse removes or rewrites it.
int IsDeleteNewarrayUse(minfo *mi, const uint32_t *use, uint32_t length, cattr **alloc);
void DeleteNewarrayUse(minfo *mi, const uint32_t *use, uint32_t length, cattr **alloc);

// Loop deletion. CheckDeleteLoopQuad answers 1 when level `level` of the loop has the shape
// DeleteLoopQuad removes: valid chains, a deletable shape, its blocks the ids first .. last with one
// entry edge (from P outside into the header, the lowest id), every other edge inside going to a
// higher id but the one back edge from B into the header, every edge out going to the exit X of
// the last block, and B counting: the first int add or subtract of 1 in B steps a register that
// only B defines inside the loop, and B ends with a compare of that stepped value (inline chain)
// against zero or a bound defined outside the loop, taken back into the header while it holds
// (signed; strictly less or greater for two operands), so that the loop ends; or B ends with
// OPC_LOOP_JMP. Loop lock hoisting asks it too.
int CheckDeleteLoopQuad(minfo *mi, linfo *loop, int level);
// P branches to X instead of the header (its branch target too); a compare in P whose two edges
// now both lead to X is deleted, an OPC_LOOP_INIT ending P as well. 0 when nothing was changed.
int DeleteLoopQuad(minfo *mi, linfo *loop, int level);

// The rewrite rules of the mark walk for the quadruple at index i of block bb (not removed).
void cleanup_rewrite(minfo *mi, dfinfo *df, bbattr *bb, uint32_t i);

// After a move of positions: sorts the def-use chain of every definition named by a use-def chain
// and drops repeated positions (a list left with one node becomes inline).
void cleanup_tidy_du_chains(minfo *mi, uint64_t chain, uint32_t inline_flag);
