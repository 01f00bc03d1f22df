// Where the compiler's code memory goes, for the compiler and for the VM that leaves it room.
//
// The encoders size branches to absolute targets (the runtime library's copy, glue, other methods)
// while code addresses are still offsets from 0, so such targets must lie far above the 32 MB
// reach of a branch; and compiled code reaches the copy and other code memory with one bl, so all
// code buffers lie inside one 32 MB window. The compiler maps its first code buffer at the hint
// and each further one right after the previous; the VM keeps its heap clear of the window when it
// can.
#pragma once
#include <cstdint>

constexpr uint64_t kCodeBufferHint = 0x50000000;  // where the first code buffer is asked for
constexpr uint64_t kCodeWindowBytes = 0x2000000;  // every code buffer inside one 32 MB window
constexpr uint64_t kCodeLowest = 0x4000000;       // no code buffer starts below 64 MB
