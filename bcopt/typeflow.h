// Type and range flow on the bytecode-level form. dataflow_typeflow computes, for every block and
// every local-variable slot, an interval [min, max] of the 32-bit int values the slot can hold at
// the block's entry, and then rewrites the code where the intervals allow it:
//   - a load of a local that holds a single value becomes that constant;
//   - int operations on constants fold (df_calc_op1 / df_calc_op2);
//   - abs of a non-negative value and a narrowing conversion of a value already in the type's
//     range disappear;
//   - an int compare-and-branch whose outcome the operand ranges decide becomes a goto or nothing,
//     its operand expressions and the dead edge removed (ResolveCompare);
//   - loads, stores and int operations carry the range of the value they handle (the range
//     annotation), and int operations, compares, unary operations and long shifts carry the
//     operand-sign marks (0x200000: the first, deeper operand is >= 0; 0x800000: the second).
//
// The pass runs in four phases: the construction turns each block once into a short list of flow
// functions (Typeflow_Init), the iteration replays the lists to a fixed point over the blocks in
// depth-first order (Typeflow_Iterate, with ExecuteFlowfunc for one block), and the final
// rewriting simulates every block once more with real ranges on its abstract operand stack
// (Typeflow_Final, which calls ResolveCompare).
//
// Readers of what the pass writes:
//   - the range annotation: bit 31 of word0 on OPC_ILOAD, OPC_ISTORE and OPC_IOP2, the minimum in
//     the high half of the target word, the maximum in the high half of the word after the pc
//     (cattr.ref); read by the array check (an index whose range lies inside a known array) and
//     by quadruple generation's stack maps (quadgen/stack_sim.cpp);
//   - the sign marks: quadgen/lower_last.cpp turns a division whose first operand carries 0x200000
//     into a shift; quadgen/lower_first.cpp's quad_order_commutative exchanges the two marks when
//     it exchanges the operands.
//   Both hold for every value the record can see at run time; a mark or annotation is only ever
//   written from a proven range.
//
// Switched off by the environment variable DISABLE_TYPEFLOW (non-zero) or with the other bytecode
// dataflow passes by the saved option NDATAFLOW; runs only in methods with loops and without
// subroutines.
#pragma once

#include <cstdint>

#include "bbattr.h"
#include "bcopt/bc_stack.h"
#include "bcopt/pass_frame.h"
#include "minfo.h"


constexpr int32_t TF_MIN = INT32_MIN;
constexpr int32_t TF_MAX = INT32_MAX;

// The state of one local slot in one block (44 bytes, eleven words).
struct TypeflowLocalT {
  int32_t in_min, in_max;      // join over the incoming edges; the running range in the final step
  int32_t cur_min, cur_max;    // after the block's flow functions (every edge but a taken one)
  int32_t taken_min, taken_max;  // on the taken edge of the compare that ends the block
  int32_t prev_cur_min, prev_cur_max;
  int32_t prev_taken_min, prev_taken_max;
  int32_t taken_target;        // block the taken edge leads to; 0 = no taken range
};
static_assert(sizeof(TypeflowLocalT) == 44);

// One step of a block's transfer function; the kinds are those of ExecuteFlowfunc.
struct FlowfuncT {
  int16_t kind;
  int16_t operand;  // the slot it changes; for the compares 19-21 the condition code
  int32_t value;
  union {
    int32_t second;  // kinds 13, 14: the upper bound; kinds 15, 16: the step that moved the bound
    struct {
      uint16_t a;  // kind 19: slot A; kinds 20, 21: the compared slot
      uint16_t b;  // kind 19: slot B; kinds 20, 21: the id of the taken-edge target block
    } pair;
  };
  // Kind 20 of a compare of "slot + offset" with a constant: the offset, for the check that the
  // slot's range moved by it cannot wrap; 0 otherwise.
  int32_t offset;
};
static_assert(sizeof(FlowfuncT) == 16);

enum : int16_t {
  TFF_FULL = 1,      // cur := [INT_MIN, INT_MAX]
  TFF_CHAR = 3,      // 3..7: cur := the type's range (char, short, byte, unsigned byte, boolean)
  TFF_BOOLEAN = 7,
  TFF_TO_CHAR = 8,   // 8..12: the slot converted to the type (8 char ... 12 boolean)
  TFF_TO_BOOLEAN = 12,
  TFF_CLIP = 13,     // clip into [value, second]
  TFF_RANGE = 14,    // cur := [value, second]
  TFF_SET_MIN = 15,  // cur_min := value (the widening of a decrement in a loop)
  TFF_SET_MAX = 16,  // cur_max := value (the widening of an increment in a loop)
  TFF_CONST = 17,    // cur := [value, value]
  TFF_ADD = 18,      // cur moved by value, with the overflow rule
  TFF_CMP_LOCALS = 19,  // compare of slot A with slot B
  TFF_CMP_CONST = 20,   // compare of a slot with the constant value
  TFF_CMP_TYPE = 21,    // compare of a slot with a value of the narrow type whose code is value
  TFF_COPY = 22,        // cur := cur of the slot in value
};

// One record per block id.
struct TypeflowBBT {
  TypeflowLocalT *locals;  // nlocals records; null = the block is ignored by the iteration
  FlowfuncT *flowfuncs;
  uint16_t n_flowfuncs;
  uint16_t cap_flowfuncs;
  int32_t switch_local;    // the slot a switch at the block's end tests
  int32_t *switch_values;  // null, or one case value per successor (entry i for successor i >= 1)
};
static_assert(sizeof(TypeflowBBT) == 32);

// Item kinds of the abstract stack (TypeflowStackItemT, bcopt/bc_stack.h).
enum : uint32_t {
  TFK_PLAIN = 1,   // no source tracked
  TFK_LOCAL = 2,   // the value of local `source`, possibly with an offset or narrowing (the code)
  TFK_ICONST = 3,  // the int constant `source`
  TFK_LCONST = 4,  // a long constant whose low word is `source` (final step only)
  TFK_STATIC = 6,  // a static field's value (`source`: its constant-pool index, 0 named directly)
  TFK_RESULT = 7,  // an instance field's value or a call's result
};

// Type codes, the low five bits of an item's flags.
enum : uint32_t {
  TFC_NONE = 0,      // kind 2: the unchanged local; otherwise nothing known
  TFC_INT = 1,       // an int of no known range
  TFC_CHAR = 3,      // 3..7: a value of the type (char, short, byte, unsigned byte, boolean)
  TFC_SHORT = 4,
  TFC_BYTE = 5,
  TFC_UBYTE = 6,
  TFC_BOOLEAN = 7,
  TFC_TO_CHAR = 8,   // 8..12: the source local converted to the type
  TFC_TO_SHORT = 9,
  TFC_TO_BYTE = 10,
  TFC_TO_UBYTE = 11,
  TFC_TO_BOOLEAN = 12,
  TFC_CLIP = 13,     // the source local clipped into [min, max]
  TFC_RANGE = 14,    // a value whose range is [min, max]
  TFC_OFFSET = 18,   // the source local plus the offset held in min
  TFC_MASK = 0x1f,
  TF_DUPLICATED = 0x20,  // took part in a shuffle: its producer feeds more than one consumer
  TF_FROM_INT = 0x40,    // a two-word value widened from an int
};

inline uint32_t tf_code(const TypeflowStackItemT &it) { return it.flags & TFC_MASK; }
inline void tf_set_code(TypeflowStackItemT &it, uint32_t code) {
  it.flags = (it.flags & ~uint32_t(TFC_MASK)) | (code & TFC_MASK);
}
// The natural range of type codes 3..12 (3 and 8 char, 4 and 9 short, 5 and 10 byte, 6 and 11
// unsigned byte, 7 and 12 boolean); false for the other codes.
bool tf_type_range(uint32_t code, int32_t *lo, int32_t *hi);

// The pass context.
struct TypeflowCtxT {
  TypeflowStackT *stack;
  uint32_t status;     // bit 0: no block received a flow function
  uint64_t *worklist;  // bit b of word b / 64 (least significant first): block b is to be run
  dfinfo *df;
};
enum : uint32_t { TF_STATUS_NO_FLOWFUNCS = 0x1 };

// ---------------------------------------------------------------------------------------------
// The abstract stack's range pushes (the plain ones are bcstack::PushSingle / PushDouble: full
// range, flags 0). Each stamps the stack's current block and the record index.
TypeflowStackItemT *PushSingleAttr(TypeflowStackT &s, uint32_t index, uint32_t kind, int32_t source,
                                   uint32_t type);
TypeflowStackItemT *PushSingleMINMAX(TypeflowStackT &s, uint32_t index, uint32_t kind,
                                     int32_t source, int32_t min, int32_t max);
TypeflowStackItemT *PushSingleTosItem(TypeflowStackT &s, const TypeflowStackItemT &item);
void PushDoubleMINMAX(TypeflowStackT &s, uint32_t index, uint32_t kind, int32_t source,
                      int32_t min, int32_t max);
void PushDoubleFromINT(TypeflowStackT &s, uint32_t index, uint32_t kind, int32_t source);

// The value of a max or min against a constant: the item's value range clipped bound by bound
// into [min, max] (max(x, K) is ChangeAndMINMAXData(x, K, INT_MAX), min(x, K) is (x, INT_MIN, K)).
// Codes 3 to 12 count as a value of their type; a changed item gets code 14 (a clip of a local,
// code 13, stays one, with clipped bounds).
void ChangeAndMINMAXData(TypeflowStackItemT *item, int32_t min, int32_t max);
// Descriptor character to type code: 'C' 3, 'B' 5, 'S' 4, 'Z' 7, anything else 1.
uint32_t get_sig2type(int c);
// An empty debug hook.
void show_flowfunc(const TypeflowBBT *bb);

// ---------------------------------------------------------------------------------------------
// The range annotation's mark in a record's first word (the minimum goes into the high half of
// the target word, the maximum into the high half of the word after the pc).
constexpr uint32_t TF_RANGE_ANNOTATED = 0x80000000u;
// The stack effect of a record that neither phase handles itself (plain items, full ranges):
// pops, pushes, shuffles; opcodes above OPC_LDCTABLE, the returns, throws, jumps and OPC_STLD
// empty the stack.
void tf_common_effect(TypeflowStackT &s, const cattr *c, uint32_t index);

// ---------------------------------------------------------------------------------------------
// The overflow rule of flow function 18, shared with the final rewriting: a bound moved by c.
// A constant of 0 changes nothing; a bound moved towards zero or across it cannot overflow; a
// bound moved away from zero must end within [INT_MIN + 1, INT_MAX - 1]. False on overflow.
bool tf_move_bound(int32_t bound, int32_t c, int32_t *out);
// Both bounds moved by c; either overflowing gives the full range.
void tf_move_range(int32_t *lo, int32_t *hi, int32_t c);

// The result range of an int two-operand operation (OPC_IOP2, sub-operation `sub`) on operands
// [l[0], l[1]] and [r[0], r[1]] (null: no such operand on the stack): false when nothing is known.
bool tf_iop2_range(unsigned sub, const int32_t *l, const int32_t *r, int32_t out[2]);
// The same for a one-operand operation (OPC_IOP1): TF_OP_RANGE with out set, TF_OP_FULL, or
// TF_OP_GOES when the operation gives back its operand (abs of a non-negative value, a narrowing
// conversion of a value within the type's range).
enum { TF_OP_FULL = 0, TF_OP_RANGE = 1, TF_OP_GOES = 2 };
int tf_iop1_range(unsigned op, const int32_t *v, int32_t out[2]);

// The block walk of the construction and of the final rewriting: the blocks in depth-first order
// without the exit pad, pad blocks and blocks without records; a block whose only predecessor is
// the block walked just before it takes over that block's stack, any other starts empty.
// visit(id, block) walks the block's records; false stops the walk (and the answer is false).
template <class Visit>
bool tf_walk_blocks(minfo *mi, TypeflowStackT &st, Visit &&visit) {
  bcstack::Reset(st);
  uint64_t prev = 0;
  for (uint32_t k = 0; k < mi->n_dfs; k++) {
    const uint32_t id = mi->dfs[k];
    if (id + 1 >= mi->n_bb) continue;  // the exit pad (and ids past the table)
    bbattr *bb = mi->bbattr[id];
    if (!bc_walked(bb)) continue;
    if (!bc_carries_stack(mi, prev, bb)) bcstack::Reset(st);
    prev = id;
    st.block = int32_t(id);
    if (!visit(id, bb)) return false;
  }
  return true;
}

// Runs the block's flow-function list on its slots (nlocals of them): every slot's prev := cur
// and taken, cur := in, then the list. Answers bit 1 when some cur changed, bit 2 when some taken
// range of a slot with a taken edge changed.
uint32_t ExecuteFlowfunc(minfo *mi, TypeflowBBT *bb);

// Builds every block's flow-function list (and a switch's case values). 0 when done; 1 when the
// scratch pool had no memory (nothing of the method was changed).
int Typeflow_Init(minfo *mi, TypeflowBBT *bbs, TypeflowCtxT *ctx);
// The fixed-point iteration over the blocks with a locals array.
void Typeflow_Iterate(minfo *mi, TypeflowBBT *bbs, TypeflowCtxT *ctx);
// An empty debug hook, called between the iteration and the final rewriting.
void show_in_out(minfo *mi, TypeflowBBT *bbs);
// The final rewriting (constants, folds, removals, annotations, sign marks, compare folding).
void Typeflow_Final(minfo *mi, TypeflowBBT *bbs, TypeflowCtxT *ctx);

// Folds the int compare-and-branch at `slot` (the last record of `block`) when the operand ranges
// decide it: `first` is the deeper operand, `second` the top one or null for a compare with zero.
// 1 when the branch became a goto or nothing, its operand expressions and the dead edge removed;
// 0 when nothing changed.
int ResolveCompare(minfo *mi, bbattr *block, cattr **slot, const TypeflowStackItemT *first,
                   const TypeflowStackItemT *second);

// The pass entry: 0 when it ran or was skipped; 1 when an allocation failed or the method's
// maximum stack depth is 0 (nothing changed in either case).
int dataflow_typeflow(minfo *mi, dfinfo *df);
