// The facts the inlined System.arraycopy emitter rests its choices on, read from an OPC_MEMCOPY
// quadruple (dataflow/memcopy.h): the operand descriptors, the element size, which positions and
// the length are known constants, which still need a check for being negative, whether the copy
// may have to run backwards, and how the first elements lie against a 4-byte boundary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "emit_context.h"
#include "emit_operand.h"

struct cattr;

// A source position, destination position or length.
struct ArraycopyPositionT {
  uint8_t is_const;      // 1: a constant known to be non-negative
  uint32_t needs_check;  // 0 no check; ARRAYCOPY_CHECK_NEGATIVE: a check for a negative value
  int32_t value;         // the constant (0 unless is_const)
};
static_assert(sizeof(ArraycopyPositionT) == 12);
static_assert(offsetof(ArraycopyPositionT, needs_check) == 4);
static_assert(offsetof(ArraycopyPositionT, value) == 8);
constexpr uint32_t ARRAYCOPY_CHECK_NEGATIVE = 2;

// Which position record is which.
enum : int { ARRAYCOPY_SRC_POS = 0, ARRAYCOPY_DST_POS = 1, ARRAYCOPY_LENGTH = 2 };
// Which operand descriptor is which (the memory copy's operand nodes, in order).
enum : int {
  ARRAYCOPY_OP_SRC = 0,
  ARRAYCOPY_OP_SRC_POS = 1,
  ARRAYCOPY_OP_DST = 2,
  ARRAYCOPY_OP_DST_POS = 3,
  ARRAYCOPY_OP_LENGTH = 4,
};

// Filled by get_System_arraycopy_element_info in the caller's storage.
struct ArraycopyElementInfoT {
  EmitOperandT operands[5];   // source array, source position, destination array, destination
                              // position, length
  uint64_t log2_size;         // log2 of the element size: 3 for references, else the kind's low
                              // two bits
  uint32_t src_align;         // (source position x element size) mod 4; 4 when the position is
                              // not a known constant; 0 for 4- and 8-byte elements
  uint32_t dst_align;         // the same for the destination position
  uint8_t caller_flag;        // the emitter's own; cleared here
  uint8_t may_overlap;        // 1: the ranges may overlap with the destination above the source,
                              // so the copy may have to run backwards
  uint16_t elem_type;         // the quadruple's kind nibble: 2 references, else a newarray code
  ArraycopyPositionT pos[3];  // source position, destination position, length
};
static_assert(sizeof(EmitOperandT) == 24);
static_assert(offsetof(ArraycopyElementInfoT, log2_size) == 120);
static_assert(offsetof(ArraycopyElementInfoT, src_align) == 128);
static_assert(offsetof(ArraycopyElementInfoT, dst_align) == 132);
static_assert(offsetof(ArraycopyElementInfoT, caller_flag) == 136);
static_assert(offsetof(ArraycopyElementInfoT, may_overlap) == 137);
static_assert(offsetof(ArraycopyElementInfoT, elem_type) == 138);
static_assert(offsetof(ArraycopyElementInfoT, pos) == 140);
static_assert(sizeof(ArraycopyElementInfoT) == 176);

// The emitter's name for the record.
typedef ArraycopyElementInfoT ArrayCopyInfoT;

// Fills *info from the memory copy q and returns 0.
int get_System_arraycopy_element_info(EmitContextT *ctx, cattr *q, ArraycopyElementInfoT *info);
