// Per-thread hooks the VM calls when a thread attaches to and leaves the compiled world.
#pragma once
#include <cstdint>

#include "host/atomic_lock.h"  // JIT_EXPORT

// Bytes between a thread's lowest stack address and the stack limit compiled code checks.
constexpr uint64_t kThreadStackLimitReserve = 18432;

extern "C" {
// Stores the thread's stack limit (lowest stack address + 18432) at ee+0x270 and clears the
// zero doubleword at ee+0x248 that floating-point code loads +0.0 from; returns 0.
JIT_EXPORT int jit_CompilerTLSAlloc(void *ee);
// Returns 0: nothing per thread to release.
JIT_EXPORT int jit_CompilerTLSRelease(void *ee);
}
// Start-up's thread set-up before the running threads attach: nothing to do.
void jit_InitializeThreads();
