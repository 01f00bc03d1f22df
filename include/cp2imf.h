// The code-position-to-inlined-frame table (cp2imf_info) of a compiled method: for the positions
// where the run time can stop in the method's code, the inlined-frame record of the code there.
// Each method has one for its call sites and one for its exception sites, in code memory, reached
// from its committed-code record; the code generator writes them (codegen/inlined_frame_maps.cpp)
// and the run time searches them (runtime/inlined_frames.cpp).
//
// Layout (byte offsets, big-endian words):
//   0            u64 w, the width of one code offset in bytes (1, 2 or 4)
//   8            u64 n, the number of entries (at least 1)
//   16           address of the offset column (the table + 24 + 8n)
//   24           n frame records (entry i: the frame of site i; 0 for the compiled method itself)
//   24 + 8n      n offsets of w bytes each, ascending: the low w bytes of (site - code start) / 4
#pragma once
#include <cstdint>

struct Cp2imfInfoT {
  uint64_t width;
  uint64_t count;
  const uint8_t *offsets;
  void *frames[];
};
static_assert(sizeof(Cp2imfInfoT) == 24, "the frame column starts at byte 24");

// Bytes of a table of n entries of width w.
constexpr uint64_t cp2imf_table_bytes(uint64_t n, uint64_t w) { return 24 + (8 + w) * n; }
