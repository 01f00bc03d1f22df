// The C companions of the invokers: the compile glues the VM's counting invokers call when a
// method's countdown runs out (Java, JNI and interpreter-transfer forms), the per-method signature
// byte the invokers need, the thread's execution mode, and the stack room left on a thread.
#pragma once
#include <cstdint>

#include "host/atomic_lock.h"  // JIT_EXPORT

struct MethodBlock;
struct ExecEnv;

extern "C" {
// Compile the method, then call its current invoker with the same arguments (so the call runs
// compiled when the compile succeeded, interpreted otherwise); answers the invoker's result.
JIT_EXPORT int jit_CompileGlueJava(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
JIT_EXPORT int jit_CompileGlueJni(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
// Compile the method for a transfer at bytecode pc; 1 when compiled code is available, else 0.
JIT_EXPORT int jit_CompileGlueXfer(ExecEnv *ee, MethodBlock *mb, uint64_t pc);
}

// Stores byte 0x82 of the method block: its number of long and double arguments (the argument
// slots minus the arguments, receiver included). Nothing while the terse signature is not made.
void jit_ComputeSigInfo(MethodBlock *mb);

// Stores the thread's execution mode (EXEC_*) and answers the previous one.
uint32_t fi_set_mode(ExecEnv *ee, uint32_t mode);

// Stack reserve between a thread's lowest stack address and its stack limit.
constexpr uint64_t kStackReserve = 18432;
// The thread's stack limit: its lowest stack address + kStackReserve.
uint64_t get_stack_end(ExecEnv *ee);
// Bytes of stack left above the limit on the calling thread (negative below it).
int64_t remaining_stack(ExecEnv *ee);
