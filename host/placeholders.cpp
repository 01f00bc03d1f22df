// Stand-ins for functions and data of parts not built yet. Each is removed by the change that
// lands the real one. They never pretend to succeed: lookups find nothing, removals do nothing.
#include <cstdio>

#include "host/placeholders.h"

// Run-time pc cache: nothing to forget until it exists.
void invalidate_scc_cache(cc_info *) {}

// Assembler invoker entry: a trap, so that a compiled caller reaching it stops at once.
asm(".section .text\n"
    ".globl invokerFromJIT_entry\n"
    ".hidden invokerFromJIT_entry\n"
    ".p2align 2\n"
    "invokerFromJIT_entry:\n"
    "\ttrap\n"
    ".previous\n");

// Class-hierarchy lock holds (the class-hierarchy database keeps this count).
uint32_t jitChaLockCount = 0;

// ---------------------------------------------------------------------------------------------
// Start-up services of later parts: the trace streams and the polling profiler are not built;
// start-up goes on without them.
#include "host/startup_services.h"

void jit_trace_initialize() {}
void jit_pprof_initialize() {}
