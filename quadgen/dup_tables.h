// The duplication tables: every stack shape the six duplication opcodes admit, the move list that
// carries out each shape (DUP_MOVE_table), and the hash table that finds a shape's move list from
// the key the operand-stack simulation computes over the duplicated and skipped stack entries
// (DUP_hash_table). All three come from one generator, so a key always leads to the moves of its
// own shape.
//
// Shapes: over three one-word classes (int, reference-like, float) and two two-word classes
// (long, double): dup 3, dup_x1 9, dup_x2 33, dup2 11, dup2_x1 33, dup2_x2 121; 210 in all.
//
// Key of a shape: dupkey + skipkey + i + 8f, where dupkey folds the duplicate codes of the
// duplicated entries from the top down (dupkey = dupkey * 4 | code), skipkey the skip codes of the
// skipped entries the same way, i counts the integer-class entries and f the float and upper double
// entries among both groups.
#pragma once

#include <cstdint>

#include "opcodes.h"
#include "stack_regs.h"

// Duplicate code of a stack-entry kind; the skip code is sixteen times as much.
constexpr uint32_t hash_dup_code_for_attrib(uint32_t kind) {
  switch (kind) {
    case STK_FLOAT: return 0xc0;
    case STK_LONG_LO: return 0x100;
    case STK_DOUBLE_LO: return 0x200;
    case STK_LONG_HI:
    case STK_DOUBLE_HI: return 0;
    default: return (kind & STK_REFLIKE) ? 0x80 : 0x40;
  }
}
constexpr uint32_t hash_skip_code_for_attrib(uint32_t kind) { return hash_dup_code_for_attrib(kind) * 16; }

// Value classes of a shape.
enum : uint8_t { DUPC_INT = 0, DUPC_REF = 1, DUPC_FLOAT = 2, DUPC_LONG = 3, DUPC_DOUBLE = 4 };

struct dup_shape {
  uint8_t opcode;   // OPC_DUP .. OPC_DUP2X2
  uint8_t n_dup;    // duplicated values (one or two)
  uint8_t n_skip;   // skipped values (zero to two)
  uint8_t dup[2];   // classes of the duplicated values, bottom first
  uint8_t skip[2];  // classes of the skipped values, bottom first
  uint16_t key;
  uint16_t pattern;  // index of the shape's move list in DUP_MOVE_table
};
constexpr int DUP_SHAPE_COUNT = 210;
extern const dup_shape *const DUP_shapes;  // DUP_SHAPE_COUNT shapes

// One move of a move list. A list starts at an entry whose count gives its length; each further
// entry of the list holds the number of entries left from it. Positions are stack positions: the
// offset plus the position its base names in the duplication operation (0 cattr.itop_in,
// 1 cattr.itop_out, 2 cattr.ftop_in). Copy flag 1: the move is a new record copied from the
// operation; 0: the move takes the operation's own record (the last move of every list).
// Longs and doubles move as one OPC_LMOVE / OPC_DMOVE addressed by their lower position.
struct dup_move {
  uint32_t zero0;
  uint32_t opcode;  // OPC_IMOVE, OPC_LMOVE, OPC_FMOVE, OPC_DMOVE or OPC_AMOVE; 0 in unused entries
  uint16_t count;
  int16_t src_offset;
  int16_t dst_offset;
  uint16_t zero1;
  uint32_t copy;
  uint32_t src_base;
  uint32_t dst_base;
  uint32_t zero2;
};
static_assert(sizeof(dup_move) == 32);
enum : uint32_t { DUP_BASE_ITOP_IN = 0, DUP_BASE_ITOP_OUT = 1, DUP_BASE_FTOP_IN = 2 };

extern const dup_move *const DUP_MOVE_table;
extern const uint32_t DUP_MOVE_count;  // entries of DUP_MOVE_table

// Open-addressed hash of the 210 keys: slot K mod 421, step (K mod 15) + 1. Key 0 marks an empty
// slot (no shape has key 0).
struct dup_hash_slot {
  uint16_t key;
  uint16_t pattern;
};
constexpr uint32_t DUP_HASH_SIZE = 421;
extern const dup_hash_slot *const DUP_hash_table;  // DUP_HASH_SIZE slots

// The slot that holds `key`, or null when no shape has that key (after at most DUP_HASH_SIZE
// probes: a corrupted stack shape must not hang the compiling thread).
const dup_hash_slot *DUPhash_bytecode(uint32_t key);
