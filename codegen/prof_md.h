// What remains of the machine-dependent method-profile facility: its settings, read at start-up
// from the environment (jit_prof_md_init, declared in codegen/codegen_start.h), the exit-time
// report it registers, and the trace print that the runtime library's stub -3 reaches. Nothing
// else reads the settings.
#pragma once
#include <cstdint>

struct ClassBlock;
struct MethodBlock;

extern "C" {
extern uint32_t is_enable_prof;   // 1 when ENABLE_PROF is set (any value)
extern uint32_t jit_prof_level;   // VAMO_PROFMDLEVEL when set, else unchanged (0 at load)
extern uint32_t jit_prof_status;  // VAMO_PROFMDSTATUS the same way

// The exit-time report: does nothing.
void jit_prof_md_dump();
// "IF %d %s.%s\n" on standard error: the i32 at the address in the class block's word 0x198,
// the class name, the method name.
void printfspw(ClassBlock *cb, MethodBlock *mb);
}
