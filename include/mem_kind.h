// The memory-kind word that every load and store encoder takes as its last argument and records
// for the list scheduler, which orders memory accesses by it.
#pragma once
#include <cstdint>

enum : uint32_t {
  MEMK_EMPTY = 0,            // empty scheduler record; never passed by an encoder
  MEMK_NONE = 256,           // exactly 256: the instruction does not access memory
  MEMK_TRAP = 0x400100,      // a trap (check) instruction

  MEMK_STORE = 0x1,          // bit 0: a store (added by the store encoders)
  // Bits 1-5: the memory class chosen by the caller (0 unclassified).
  MEMK_STACK = 2,            // stack slot addressed from r1
  MEMK_CODE_DATA = 4,        // read-only data of the method's code (jump and constant tables)
  MEMK_FIELD = 8,            // object field or virtual-machine record
  MEMK_ARRAY = 16,           // array element
  MEMK_ARRAY_LENGTH = 32,    // array length (compiled code never writes it)
  MEMK_CLASS_MASK = 0x3e,

  MEMK_HANDLER_STORE = 0x200000,  // bit 21: store in a block covered by an exception handler
  MEMK_CHECK = 0x400000,          // bit 22: check
};
