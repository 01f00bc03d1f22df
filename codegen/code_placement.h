// The placement rule of code memory (include/code_window.h): every code buffer lies above
// kCodeLowest and all of them, with the runtime library's copy at the start of the first, inside
// one kCodeWindowBytes window. A buffer that breaks the rule turns compilation off for good.
#pragma once
#include <cstdint>

// Admits the code buffer [start, start + bytes): true when it keeps the rule together with every
// buffer admitted before. Otherwise compilation is turned off (jit_disable_compilation) and the
// answer is false; the buffer still serves the memory manager's records, which may lie anywhere.
bool code_placement_admit(uint64_t start, uint64_t bytes);
// The window spanned by the buffers admitted so far ([0, 0) before the first).
uint64_t code_placement_low();
uint64_t code_placement_high();
// Forgets every admitted buffer (tests that map buffers of their own).
void code_placement_reset();

// Turns compilation off for good, with one line on stderr saying why (only the first time):
// "JIT: <why>; compilation is disabled". Methods already compiled keep running.
void jit_disable_compilation(const char *why);
