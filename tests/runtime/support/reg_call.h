// Calls of the runtime library's routines with every register given and recorded
// (reg_call.S): the routines take their arguments in registers, return to LR and promise which
// registers they keep.
#pragma once
#include <cstddef>
#include <cstdint>

// The registers before and after a call. Loaded: r0, r3-r12, r14-r30, f0-f31, CR, CTR, XER;
// recorded only: r1, r2, r13, r31 (the call's frame) and LR.
struct RegFile {
  uint64_t gpr[32];
  uint64_t fpr[32];  // raw bits
  uint64_t cr;       // low 32 bits
  uint64_t ctr;
  uint64_t xer;
  uint64_t lr;
};
static_assert(offsetof(RegFile, fpr) == 256 && offsetof(RegFile, cr) == 512 &&
              offsetof(RegFile, ctr) == 520 && offsetof(RegFile, xer) == 528 &&
              offsetof(RegFile, lr) == 536);

extern "C" {
// Loads `in`, lowers r1 by `misalign` bytes (the call is made at a 16-aligned r1 minus that),
// branches to `target` with LR set to the return point (blrl, CTR untouched), and stores the
// registers found on return into `out`.
void reg_call(uint64_t target, const RegFile *in, RegFile *out, uint64_t misalign);

// A routine-side caller of C-call stubs -2 and -3, to be copied into code memory: with r3 = args
// {mb, a1, a2, a3, a4, cb} it calls stub -2 (mb, a1, a2, a3, a4), then stub -3 (cb, mb), each with
// the routines' calling sequence (128-byte frame, r17 := save_LLTOC, ld r0,-8(n-1)(r17), bctrl).
extern const uint32_t stub_thunk[];
extern const uint32_t stub_thunk_end[];
}
