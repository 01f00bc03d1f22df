// The runtime library block (runtime/rt_lib.S): the routines compiled code calls by number, laid
// out as one block in the library's text that the code generator's start-up copies into code
// memory and relocates.
//
// Layout (byte offsets from the block start H, which _init_rt_lib returns):
//   0x00  the tail of _init_rt_lib (mflr r3; mtlr r4; blr) and a zero word
//   0x10  u64 byte size of the block, counted from H (up to the end marker's word included)
//   0x18  u64 processor word (start-up stores the processor word in the copy)
//   0x20  ten u32 constant words
//   0x48  13 u64 offsets of the C-call stubs, indices -13 (at 0x48) to -1 (at 0xa8): start-up
//         relocates -13 to -2 by H (the stubs stay in the library's text); -1 is never relocated.
//         save_LLTOC and _lltoc point at index -1 in the copy, and stub -n is at
//         save_LLTOC - 8(n-1).
//   0xb0  the routine table: 34 u64 offsets by routine number (rt_opnames), relocated by the
//         copy's address; the last entry is the end marker
//   0x1c0 the routines
// An offset of 0 stands for an absent routine or stub.
#pragma once
#include <cstdint>

constexpr int kRtLibSizeWord = 0x10;
constexpr int kRtLibCpuWord = 0x18;
constexpr int kRtLibConstWords = 0x20;
constexpr int kRtLibStubs = 0x48;
constexpr int kRtLibStubCount = 12;  // the relocated ones, -13 to -2
constexpr int kRtLibUntouchedSlot = 0xa8;
constexpr int kRtLibTable = 0xb0;
constexpr int kRtLibRoutines = 34;  // the last one is the end marker
constexpr int kRtLibCode = 0x1c0;

// Byte offset from H of the table slot of C-call stub index -n (1 <= n <= 13).
constexpr int rt_lib_stub_slot(int n) { return kRtLibUntouchedSlot - 8 * (n - 1); }

// Routine numbers.
enum RtLibRoutine {
  RT_LOOKUPSWITCH = 0,
  RT_INVOKEINTERFACE_QUICK = 1,
  RT_INVOKEINTERFACE_PIC = 2,
  // 3, the throw routine: RT_ATHROW (ppc/encoders.h)
  RT_MONITORENTER_PPCMP = 4,
  RT_MONITOREXIT_MP = 5,
  RT_ENTERPPC_NOTOURS_MP = 6,
  RT_MONITORENTER_PPC = 7,  // uniprocessor
  RT_MONITOREXIT_UP = 8,
  RT_ENTERPPC_NOTOURS_UP = 9,
  RT_MONITORENTER_TEAK = 10,
  RT_EXIT_INFLATED = 11,
  RT_EXIT_CONTENDED = 12,
  RT_MEMCOPY_1BYTE = 13,
  RT_MEMCOPY_1BYTE_R = 14,
  RT_MEMCOPY_2BYTE = 15,
  RT_MEMCOPY_2BYTE_R = 16,
  RT_MEMCOPY_4BYTE = 17,
  RT_MEMCOPY_4BYTE_R = 18,
  RT_MEMCOPY_4BYTE_POINTER = 19,
  RT_MEMCOPY_4BYTE_POINTER_R = 20,
  RT_MEMCOPY_8BYTE = 21,
  RT_MEMCOPY_8BYTE_R = 22,
  RT_GETMILLIS = 23,
  RT_MODIFYQUICK = 24,
  RT_JNIADDREFCELL = 25,
  RT_GCCLEARSTACK = 26,
  RT_DIVU64 = 27,  // the address of RT_PROFILE_ON_ENTRY
  RT_PROFILE_ON_ENTRY = 28,
  RT_PROFILE_ON_ENTRY_NOFP = 29,
  RT_PROFILE_ON_BACKEDGE = 30,
  RT_PROFILE_ON_BACKEDGE_NOFP = 31,
  RT_PROFILE_ON_EXIT = 32,
  RT_END_MARKER = 33,
};

extern "C" {
// Returns H, the block's address in the library's text; changes no other register.
uint64_t _init_rt_lib();

// The raise sequence in the library's text (the block's copy has its own): raises with the code in
// r0 at the return address in LR; never returns.
extern const uint32_t raise_exception[];
// The monitor entries of the replacement bodies: branches to routines 7, 4, 8 and 5 in the
// library's text, with their register conventions.
extern const uint32_t __monEnter_PPC[], __monEnter_PPCMP[], __monExit_UP[], __monExit_MP[];

// Makes written code visible to instruction fetch: dcbf over dcount lines of dline bytes from
// first, sync; icbi over icount lines of iline bytes, sync; isync. A count of 0 skips its loop.
void _sync_cache_ppc(uint64_t first, uint64_t dline, uint64_t dcount, uint64_t iline,
                     uint64_t icount);

// The time routine's cached fields of the systemcfg page (its time base at the reference point,
// inverse time-base frequency and reference time); 0 at load. timeBaseP, the page itself, is the
// code generator's (codegen/codegen_start.h).
extern uint64_t tbBootVal, inverseTB, systemTimeStamp;

// The polling profiler's counters that the profiling hooks call with the value the polling stub
// handed them.
void poll_inc_fn_entry(void *value);
void poll_inc_fn_exit(void *value);
void poll_inc_loop_backedge(void *value);

}
// The routines' names by number (entry 33, the end marker, is ""); they name code ranges in the
// code-map records and the profiling events.
extern const char *const rt_opnames[kRtLibRoutines];
