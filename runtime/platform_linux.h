// Ties to the Linux process: the start-up pause for attaching a debugger, its checkpoint print,
// and the trace print of a method call that the runtime library's stub -2 reaches. (The stack
// limits, get_stack_end and remaining_stack, are in runtime/compile_glue.h.)
#pragma once
#include <cstdint>

struct MethodBlock;

// Start-up calls jit_init_linux () once, late (declared in runtime/vm_entries.h): with
// VAMO_INIT_PAUSE a decimal n >= 1 it prints "jit_init_linux: VAMO_INIT_PAUSE", then " k" for
// k = n .. 0 one second apart, then " GO" and a line end, and calls jit_checkpoint_linux (0).
// Prints "jit_checkpoint_linux: %d\n" with n on standard output; answers n.
int jit_checkpoint_linux(int n);

extern "C" {
// "INVOKE METHOD: class/name signature, Arg1=%x, Arg2=%x, Arg3=%x, Arg4=%x\n" on standard error,
// each argument as its low 32 bits.
void printfsp(MethodBlock *mb, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4);
}
