// The end of the process.
#pragma once

// Registers fn to run when the VM exits (most recent first).
void vm_at_exit(void (*fn)());
// Runs the at-exit functions and ends the process with `status`. Static destructors are not run:
// other threads may still be running Java code.
[[noreturn]] void vm_exit(int status);
