// Array bound-check elimination on the bytecode-level form. dataflow_arraycheck proves that an
// element access needs no bound check because, on every path to it, earlier accesses or
// allocations already guarantee its index lies inside the array, and sets the index-tested mark
// (TM_ARRAY_INDEX_TESTED, 0x1000000) on it; quadruple generation leaves out the checks of marked
// accesses.
//
// Candidates are accesses whose array reference comes straight from a local (an array local) and
// whose index is a constant or an int local plus a small constant offset (an index local); the
// null check's first step collected both kinds of locals (dfinfo.nullcheck_sets, valid with
// BCDF_SETS_VALID, work announced by BCDF_ARRAYCHECK_WORK). Facts, at block entries and exits:
//   - pair facts: for index local i and array local a, whether some a[i + c] was checked since i
//     and a last changed, and an interval [lo, hi] of offsets such that a[i + lo] and a[i + hi]
//     were proven inside the array (i + lo >= 0 and i + hi < length), so every offset between is;
//   - array facts: for array local a, the largest n such that indices 0 to n are inside it (-1
//     none): from a checked constant index, a checked pair interval (hi - lo), any checked access
//     (0), an index whose range annotation (written by the type flow) starts at rlo >= 0, and a
//     store of a new array of constant length L (L - 1).
// An access is marked when its pair fact holds with its offset inside the interval, when its
// constant index k has 0 <= k <= n, when its index's range annotation [rlo, rhi] has rlo >= 0 and
// rhi <= n, or, within a block, when it indexes a new array of constant length still on the
// stack with a constant inside it. The facts are a "must" problem: a block entry holds what holds
// on every edge into it; exception-handler entries, the other entries of block 0 and blocks that
// no edge reaches start with nothing known.
//
// Outside try regions the pass also moves an element load in front of an OPC_IINC just before it
// (the index it uses was pushed before the increment), so that the increment does not hide the
// index from the load.
//
// Switched off by the environment variable DISABLE_ARRAYCHECK (non-zero) or with the other
// bytecode dataflow passes by the saved option NDATAFLOW; runs only without subroutines.
#pragma once

#include <cstdint>

#include "bcopt/bc_stack.h"

struct minfo;
struct dfinfo;

// The id maps of one run: index ids and array ids by local slot (-1 none), their counts, the use
// counters of the first step, and the index ids used with a non-zero offset.
struct ArraycheckMapsT {
  int16_t *index_map;
  int16_t *array_map;
  int16_t nIdx;
  int16_t nArr;
  uint32_t pair_uses;   // accesses with an array local and an index local
  uint32_t const_uses;  // accesses with an array local and a constant index, or an index local
                        // whose producer's range annotation lies in [0, INT_MAX - 1]
  uint64_t *offset_used;  // bit i % 64 of word i / 64: index id i met with a non-zero offset
};

// Pair facts of one index id: sets over array ids (array id a is bit 63 - a).
struct ArraycheckIdxT {
  uint64_t gen, kill, in, out;
};
static_assert(sizeof(ArraycheckIdxT) == 32);

// Array facts of one array id.
struct ArraycheckArrT {
  int32_t need;     // largest index the block checked (-1 none)
  int32_t in, out;  // largest index known inside the array at the entry / exit (-1 none)
  uint32_t killed;  // 1: the local was assigned in the block
};
static_assert(sizeof(ArraycheckArrT) == 16);

// One record per block id; blocks other than the first, the last and pad blocks get tables.
// Interval bytes are per pair (i, a) at i * nArr + a.
struct ArraycheckBBT {
  ArraycheckIdxT *idx;   // nIdx entries (multiword form: four set pointers each)
  int8_t *block_lo, *block_hi;  // the block's own interval
  int8_t *entry_lo, *entry_hi;
  int8_t *exit_lo, *exit_hi;
  uint8_t *reserved;     // zeroed, unused
  ArraycheckArrT *arr;   // nArr entries
};
static_assert(sizeof(ArraycheckBBT) == 72);

// The entry: 0 when done or skipped; 1 when an allocation failed, the tables would exceed the work
// bound, or the first step found no candidate access.
int dataflow_arraycheck(minfo *mi, dfinfo *df);

// Tables for `count` blocks in one allocation: 1 when allocated, 0 above the bound or without
// memory. The one-word form serves up to 64 array ids.
int Arraycheck_Alloc_Dataflow_B(minfo *mi, ArraycheckBBT *recs, ArraycheckMapsT *maps, uint32_t count);
int Arraycheck_Alloc_Dataflow_V(minfo *mi, ArraycheckBBT *recs, ArraycheckMapsT *maps, uint32_t count);
// The first step: block facts, the direct marks of new arrays of constant length, the use
// counters. 1 when it met an access with an array local and an index local or a constant.
int Arraycheck_Init_Dataflow_B(minfo *mi, ArraycheckBBT *recs, ArraycheckStackT *st, ArraycheckMapsT *maps);
// The multiword first step sets the direct marks only.
int Arraycheck_Init_Dataflow_V(minfo *mi, ArraycheckBBT *recs, ArraycheckStackT *st, ArraycheckMapsT *maps);
// The fixed-point iteration of the parts that the use counters call for.
void Arraycheck_Iter_Dataflow_B(minfo *mi, ArraycheckBBT *recs, ArraycheckMapsT *maps);
// The last step: the marks. 1 when it set one.
int Arraycheck_Final_Dataflow_B(minfo *mi, ArraycheckBBT *recs, ArraycheckStackT *st, ArraycheckMapsT *maps);
// No stage calls these: the multiword iteration and last step (which know nothing and mark
// nothing), and the releases (they clear the first index-table pointer among blocks 1 to n_bb - 2).
void Arraycheck_Iter_Dataflow_V(minfo *mi, ArraycheckBBT *recs, ArraycheckMapsT *maps);
int Arraycheck_Final_Dataflow_V(minfo *mi, ArraycheckBBT *recs, ArraycheckStackT *st, ArraycheckMapsT *maps);
void Arraycheck_Free_Dataflow_B(minfo *mi, ArraycheckBBT *recs);
void Arraycheck_Free_Dataflow_V(minfo *mi, ArraycheckBBT *recs);
// Empty debug hooks around the iteration.
void DumpDataflow_Init_B(minfo *mi, ArraycheckBBT *recs, ArraycheckMapsT *maps);
void DumpDataflow_Final_B(minfo *mi, ArraycheckBBT *recs, ArraycheckMapsT *maps);
void DumpDataflow_Init_V(minfo *mi, ArraycheckBBT *recs, ArraycheckMapsT *maps);
void DumpDataflow_Final_V(minfo *mi, ArraycheckBBT *recs, ArraycheckMapsT *maps);
