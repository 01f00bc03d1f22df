// Lowering of the quadruples for the target, in two stages that the quadruple phase runs once
// each: the first puts commutative operands into canonical order and cancels double boolean
// negations; the last turns multiplications and divisions by small constants into shifts and
// adds, int/long conversions into unary operations, removes self-copies, widens long outgoing
// arguments taken from int registers, moves the register dimensions of large multianewarrays into
// argument slots, marks local copies, object links and monitor exits as raising nothing, and
// expands type checks inline (rewrite_type).
//
// Both stages edit blocks only through jit_quad_passes (quadgen/qopt_driver.h): slots are opened
// with InsertNOP_codeattr and emptied with ChangeNOP.
#pragma once

#include <cstdint>

struct minfo;
struct dfinfo;
struct bbattr;
struct cattr;
struct ClassBlock;

// The temporaries of the inline type checks of one run of the last stage: rewrite_type numbers
// them from minfo.nlocals + count without raising minfo.nlocals; the stage adds count to
// minfo.nlocals at its end. Zeroed at the start of every run.
struct TypeCheckTemps {
  uint16_t count;    // variable numbers handed out
  uint32_t set_up;   // 1 once the six temporaries below are numbered
  uint64_t temp[6];  // method-table pointer, class block, header bits, comparand, caches
};
static_assert(sizeof(TypeCheckTemps) == 56);

// First stage. Always 0.
int TransformForArchitecture_first(minfo *mi, dfinfo *df);
// Last stage: 0, or 1 when a slot cannot be opened or an insertion request cannot be recorded
// (the block being lowered is then partly lowered and the attempt must be given up).
int TransformForArchitecture_last(minfo *mi, dfinfo *df);

// The commutative sub-operations (add, multiply, unsigned multiply, and, or, xor, max, min).
bool quad_commutative(unsigned subop);
// Canonical order of a commutative two-source quadruple: a source that is not a register goes
// second, and of two registers the lower number comes first; the non-negative marks 0x200000 and
// 0x800000 follow their operands. Other sub-operations stay as they are.
void quad_order_commutative(cattr *c);

// The first slot of slot..last (inclusive) whose quadruple is not removed; null when none.
cattr **SkipNopForward(cattr **slot, cattr **last);
// The last slot of first..slot (inclusive) whose quadruple is not removed; null when none.
cattr **SkipNopBackward(cattr **slot, cattr **first);

// Writes `value` (32 bits, taken modulo 2^32) as a sum of signed powers of two: shift[k] the
// exponent and sign[k] 0 to add, 1 to subtract; answers the number of terms. Both arrays hold at
// least 33 entries. A run of ones of length 1 gives one term, of length 2 two, of 3 or more a
// subtracted term at its start and an added one above its end.
int split_shift_and_add(uint8_t *shift, uint8_t *sign, uint32_t value);

// Gathers the removed quadruples of the block next to position `pos`: the records of the live
// quadruples before pos are copied towards the block start and those after it towards the block
// end, so that the freed slots lie directly before and after pos and hold no-operations. Answers
// the number of free slots before pos in *n_before and after it in *n_after. The quadruple at pos
// keeps its record and its slot. Chains are not maintained. No stage calls it.
void sweep_removed(bbattr *bb, uint32_t pos, uint32_t *n_before, uint32_t *n_after);

// Java's (float) of a 64-bit integer through double precision: correctly rounded to nearest even.
// No stage calls it.
float ll2float2(int64_t value);

// The inline expansion of a type-check quadruple at `index` of `bb` (cls: the target class, null
// for OPC_CLASSTYPECHECK); *added_blocks grows by the blocks it appends before the exit block.
void rewrite_type(minfo *mi, TypeCheckTemps *temps, bbattr *bb, int index, ClassBlock *cls,
                  int *added_blocks);
