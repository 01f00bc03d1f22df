// The developer hook that starts a debugger on a compilation (debug options break_before and
// break_after): prints the commands to paste into a running debugger (DEBUG_PROG), or once per
// process forks a debugger attached to this process with a command file of breakpoints.
#pragma once
#include <cstdint>

struct MethodBlock;

extern uint32_t started;  // the debugger hook has run once in this process

// before: 1 before a compilation (break_before), 0 after it (break_after).
void setup_debugger(MethodBlock *mb, int before);
