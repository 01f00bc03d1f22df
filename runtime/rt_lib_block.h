// The runtime library block: the routines compiled code calls by number, laid out as one block in
// the library's text that the code generator's start-up copies into code memory and relocates.
//
// Layout (byte offsets from the block start H, which _init_rt_lib returns):
//   0x00  16 bytes of locator code (the tail of _init_rt_lib) and a zero word
//   0x10  u64 byte size of the block, counted from H
//   0x18  u64 processor word (start-up stores the processor word in the copy)
//   0x20  five u64 constant words
//   0x48  12 u64 offsets of the native-call stubs (indices -13 to -2), relocated by H
//   0xa8  the stub slot of index -1, never relocated; save_LLTOC and _lltoc point at it in the copy
//   0xb0  the routine table: 34 u64 offsets by routine number (rt_opnames), relocated by the copy's
//         address; the last entry marks the end of the routines' code
// An offset of 0 stands for an absent routine or stub.
#pragma once
#include <cstdint>

constexpr int kRtLibSizeWord = 0x10;
constexpr int kRtLibCpuWord = 0x18;
constexpr int kRtLibConstWords = 0x20;
constexpr int kRtLibStubs = 0x48;
constexpr int kRtLibStubCount = 12;
constexpr int kRtLibUntouchedSlot = 0xa8;
constexpr int kRtLibTable = 0xb0;
constexpr int kRtLibRoutines = 34;  // the last one is the end marker

extern "C" {
// Returns H, the block's address in the library's text; changes no other register.
uint64_t _init_rt_lib();
}
// The routines' names by number (entry 33, the end marker, is ""); they name code ranges in the
// code-map records and the profiling events.
extern const char *const rt_opnames[kRtLibRoutines];
