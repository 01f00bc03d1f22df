// Null-check elimination on the bytecode-level form. dataflow_nullcheck finds, at every point of a
// method, the local-variable slots that surely hold a non-null reference (a forward "must" problem
// on the dataflow framework: one item per local slot, meet = intersection, out = (in AND NOT kill)
// OR gen), and then
//   - sets the base-already-null-checked mark (TM_OBJECT_BASE_TESTED, 0x800000) on every
//     dereference through a local already known non-null (field reads and writes, array element
//     accesses, array length, receiver-checked invocations, monitor operations, throw, element
//     addresses), and clears it on the first such dereference, which proves the reference for the
//     code after it; quadruple generation leaves out the checks of marked dereferences;
//   - folds a compare with null (OPC_ACMP1) of a known non-null local through ResolveACMP1;
//   - removes a one-word null-check pop (OPC_POPN of a non-zero kind nibble) of a known non-null
//     value together with the load or duplication just before it.
// Its first step also collects, for the array check, the locals used as array indices and those
// used as array references or given a fresh object (dfinfo.nullcheck_sets, least significant bit
// first, valid while dfinfo.flags has BCDF_SETS_VALID), and sets BCDF_ARRAYCHECK_WORK and
// BCDF_PRIVATIZE_ON when those passes have work. Each block's exit set goes to
// bbattr.nullcheck_exit.
//
// Switched off by the environment variable DISABLE_NULLCHECK (non-zero) or with the other
// bytecode dataflow passes by the saved option NDATAFLOW; then, and whenever the pass cannot
// allocate its sets, minfo.flags gets MI_BCOPT_NULLCHECK (no bytecode-level null facts).
#pragma once

#include <cstdint>

struct minfo;
struct dfinfo;
struct DataFlowBBT;
struct DataFlowProblemT;

// 0 when done or skipped; 1 when an allocation failed or the block records would exceed the work
// bound (above 64 blocks, 40 bytes a block).
int dataflow_nullcheck(minfo *mi, dfinfo *df);

// The first step (gen and kill of every block, the local sets, the flags for the later passes,
// the receiver fact) and the last step (marks, folds, removals, exit sets), one-word and multiword,
// as the problem's callbacks. The first step answers 1 when it could not take its memory (the
// entry then stops without a last step), else 0; the last step answers 0.
uint64_t NullCheck_Init_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                   DataFlowProblemT *p);
uint64_t NullCheck_Init_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                   DataFlowProblemT *p);
uint64_t NullCheck_Final_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                    DataFlowProblemT *p);
uint64_t NullCheck_Final_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                    DataFlowProblemT *p);

// Whether local `slot` is in the index-local set ([0]) or the array-reference-local set ([1]).
bool nullcheck_set_has(const dfinfo *df, int which, uint32_t slot);
