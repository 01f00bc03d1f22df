// The explicit-check transformation: inside loops, the explicit null checks and array bounds
// checks become ordinary compare-and-branch quadruples whose failing side leads to a rare block
// that keeps the check and raises. No stage runs it.
#pragma once

#include <cstdint>

#include "dataflow.h"

struct minfo;
struct dfinfo;
struct bbattr;
struct cattr;

// The state of one run: the range of new block ids handed out and the throwing blocks of null
// checks, one per (try region, inlined frame, monitor depth).
struct ExceptionCheckXform {
  minfo *mi;
  uint32_t next_id;  // next new block id
  uint32_t end_id;   // end of the reserved ids
  struct Thrower {
    int32_t try_region;
    int32_t inline_index;
    int16_t frame_supplement;
    uint16_t sync_depth;
    bbattr *block;  // null while only planned
  } thrower[64];
  uint32_t n_thrower;
  int32_t temp[2];   // the index temporaries of range checks, -1 until numbered
};

// The pass: 0 always. Nothing happens for a method without loops, under the option
// NEXCEPTION_CHK_XFORM, or before quadruples exist. *changed becomes 1 when blocks were added
// (they are placed after the block they came from, the chains count as stale, the cached analyses
// are dropped and the depth-first list is rebuilt), else 0.
int TransformExceptionCheck(minfo *mi, dfinfo *df, int *changed);

// The walk over the blocks of the loops not on a rare path; answers the number of blocks added.
uint32_t transform_codeattr(minfo *mi, dfinfo *df);

// Blocks a null check adds: 2 (the throwing block and the continuation), or 1 when a throwing
// block for null checks of the same try region, inlined frame and monitor depth exists already.
// `x` records the throwing blocks planned so far.
uint32_t estimate_add_bb_nullcheck(ExceptionCheckXform *x, const bbattr *b);
// Blocks a size check adds: 3 for a range check with two different offsets, else 2; 0 for a check
// whose index or length is not a register (left as it is).
uint32_t estimate_add_bb_sizecheck(const cattr *check);

// The transformations of one check at index k of block b; each answers the continuation block.
bbattr *transform_nullcheck(ExceptionCheckXform *x, bbattr *b, uint32_t k);
bbattr *transform_sizecheck(ExceptionCheckXform *x, bbattr *b, uint32_t k);
// Block creation: the continuation that takes b's successors and the quadruples after k (or one
// OPC_GOTO); a rare throwing block holding `check`; the block of a range check's second compare.
bbattr *create_new_bb(ExceptionCheckXform *x, bbattr *b, uint32_t k);
bbattr *create_new_bb2(ExceptionCheckXform *x, bbattr *b, cattr *check);
bbattr *create_new_bb3(ExceptionCheckXform *x, bbattr *b);

// Writes the first n_bits of the set (most significant bit first) as '0' and '1' characters with a
// blank after every `group` bits (none at the end) into buf, which must hold
// n_bits + n_bits / group + 1 characters; answers buf.
char *Conv_bit(char *buf, const BitvectorT *set, uint32_t n_bits, uint32_t group);
