// The transfer-point record of a compiled method: 16 bytes of code memory that the register
// allocator takes for every compilation and whose address it stores in the re-JIT record's word at
// byte 8 (host/code_memory.h). The emission driver writes the frame size and the save-area start
// once the frame is final; the local map is made when the method has a block at which the
// interpreter may enter compiled code (the transfer block), else the word is 0. The interpreter's
// transfer (is_existence_of_transfer_point) reads the map's word 8, the transfer point's pc.
#pragma once
#include <cstddef>
#include <cstdint>

struct XferLocalMap;  // the locals of the transfer block and their frame slots

struct XferPointInfo {
  int32_t frame_size;   // 0  distance from the frame pointer down to the stack pointer
  uint32_t save_start;  // 4  save-area start offset of the frame
  XferLocalMap *map;    // 8  the transfer block's local map, or null
};
static_assert(sizeof(XferPointInfo) == 16);
static_assert(offsetof(XferPointInfo, save_start) == 4);
static_assert(offsetof(XferPointInfo, map) == 8);
