// The bytecode-level dead-store and dead-loop pass. It removes stores of locals whose value is
// never used, with the expression trees that compute them (bcopt/expr_tree.h), and deletes counted
// loops that have no effect. It works on the reference chains between stores and loads
// (quadgen/block_edge.h), which exist only while MI_BCOPT_DF is clear; no stage of the compiler
// calls it (the bytecode optimisation driver always sets MI_BCOPT_DF), so its tests build the
// chains and the per-block tables themselves. DISABLE_DEADSTORE turns it off.
//
// The per-block tables of the dead-loop check are dfinfo.cache_ptr[0] and [1], u32 per block id;
// a block whose entry is non-zero (or a missing table) keeps every loop it borders.
#pragma once

#include <cstdint>

struct minfo;
struct dfinfo;
struct cattr;

enum : uint32_t {
  BCDF_DEADSTORE_WANTED = 0x10,  // dfinfo.flags: the pass is wanted
  BCDF_DEADLOOP_OK = 0x100,      // dfinfo.flags: loops may be deleted
  BCDF_DIVISIONS = 0x40,         // dfinfo.flags: the pass met a division or an array access
  LI_STORE_KEPT = 0x400,         // linfo.flags: a dead store in the loop kept for its effects
};

// 0 done or skipped; 1 no memory for the loop marks.
uint64_t dataflow_deadstore(minfo *mi, dfinfo *df);
// The statement ending at `pos` (block << 16 | index): 1 found dead and removed, 0 live, 2 nothing
// to do, 3 out of memory. *low receives the position of the statement's lowest record.
int64_t analysis_deadstore(minfo *mi, uint32_t *low, const uint32_t *start_key, uint32_t pos);
// 1 when every use of the definition at `def` lies in its block between the positions low and high
// (also when it has none); 0 otherwise and for records that are not local stores or increments.
int check_use_area(minfo *mi, uint32_t def, uint32_t low, uint32_t high);
// Drops the uses in pad blocks from a use chain; 1 when it is now empty or one position (the word
// then holds that position inline), 0 when two or more remain.
int DeleteUnreachableRef(minfo *mi, uint64_t *chain, int single);
int CheckDeleteLoop(minfo *mi, uint32_t loop, dfinfo *df);
// 1 done, 0 when the loop's entry or exit is not found.
int DeleteLoop(minfo *mi, uint32_t loop, dfinfo *df);
// The first entry of [first, last] that is not a no-operation, or null.
cattr **SkipNop(cattr **first, cattr **last);
