// The records of the interpreter's transfer into compiled code.
//
// The transfer-point record of a compiled method: 16 bytes of code memory that the register
// allocator takes for every compilation and whose address it stores in the re-JIT record's word at
// byte 8 (host/code_memory.h). The emission driver writes the frame size and the save-area start
// once the frame is final; the local map is made when the method has a block at which the
// interpreter may enter compiled code (the transfer block), else the word is 0. The interpreter's
// transfer (is_existence_of_transfer_point) reads the map's word 8, the transfer point's pc.
#pragma once
#include <cstddef>
#include <cstdint>

// One local of the transfer block: the variable that carries it (replaced, when the code is
// emitted, by the byte offset of the variable's slot from the compiled frame pointer), the Java
// local slot and whether the value takes 64 bits (reference, long, double).
struct XferLocalEntry {
  int32_t var;  // 0  variable, then the frame offset (negative)
  uint16_t slot;  // 4  Java local slot index
  uint16_t reserved;
  uint32_t is64;  // 8  1: 8 bytes are moved, 0: the slot's first 4 bytes
};
static_assert(sizeof(XferLocalEntry) == 12);
static_assert(offsetof(XferLocalEntry, slot) == 4);
static_assert(offsetof(XferLocalEntry, is64) == 8);

// The local map of the transfer block, in code memory: the code address where the transfer
// resumes, the transfer point's pc (the address of the branch the interpreter asked at) and the
// transfer-point byte, all written once the code is complete, then the entries.
struct XferLocalMap {
  uint64_t resume;  // 0x00 the transfer entry; 0 until the code is complete
  uint64_t pc;      // 0x08 the transfer pc
  uint32_t byte;    // 0x10 the transfer-point byte (no reader)
  int32_t count;    // 0x14 entries
  XferLocalEntry entries[1];  // 0x18, count of them
};
static_assert(offsetof(XferLocalMap, pc) == 0x08);
static_assert(offsetof(XferLocalMap, byte) == 0x10);
static_assert(offsetof(XferLocalMap, count) == 0x14);
static_assert(offsetof(XferLocalMap, entries) == 0x18);

// The size taken for a map of n entries: 40 bytes and 12 per entry (more than the 24-byte header
// needs).
constexpr uint64_t xfer_local_map_bytes(int32_t n) { return 40 + 12 * uint64_t(n > 0 ? n : 0); }

struct XferPointInfo {
  int32_t frame_size;   // 0  distance from the frame pointer down to the stack pointer
  uint32_t save_start;  // 4  save-area start offset of the frame
  XferLocalMap *map;    // 8  the transfer block's local map, or null
};
static_assert(sizeof(XferPointInfo) == 16);
static_assert(offsetof(XferPointInfo, save_start) == 4);
static_assert(offsetof(XferPointInfo, map) == 8);
