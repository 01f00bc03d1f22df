// The condition argument shared by branch, trap, return and conditional-move encoders, and its
// translation tables into the TO field of traps and the BO/BI fields of conditional branches.
#pragma once
#include <cstdint>

// cond_code: bits 0-29 the condition, bits 30-31 the static prediction hint.
enum : uint32_t {
  COND_ALWAYS = 1,
  COND_EQ = 2,
  COND_NE = 3,
  COND_LT = 4,
  COND_LE = 5,
  COND_GT = 6,
  COND_GE = 7,
  COND_NEVER = 8,
  COND_LTU = 9,
  COND_LEU = 10,
  COND_GTU = 11,
  COND_GEU = 12,
  // 13 and 14 are not assigned.
  COND_UNORDERED = 15,  // summary overflow bit
  COND_ORDERED = 16,

  COND_MASK = 0x3fffffffu,
  COND_HINT_MASK = 0xc0000000u,
  COND_HINT_TAKEN = 0xc0000000u,      // likely taken
  COND_HINT_NOT_TAKEN = 0x80000000u,  // likely not taken
};

// TO field of tw/twi/td/tdi for conditions 1-12 (index condition - 1).
extern const uint8_t cond_to[12];
// BO field of conditional branches for conditions 2-16 (index condition - 2), without hint bits.
extern const uint8_t cond_bo[15];
// Bit within the CR field tested by conditional branches for conditions 2-16 (index condition - 2).
extern const uint8_t cond_bi[15];
