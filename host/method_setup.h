// The method-block words that select how a method is invoked: the counting invoker of a method not
// compiled yet, the set-up of the methods of a newly loaded class, giving a method up to the
// interpreter for good, and re-arming a compiled method for recompilation.
//
// States of a method (compiled entry / invoker / countdown):
//   new          SelectInvokerFromJIT / the VM's counting invoker / counts down
//   compiled     the compiled entry / the chain record's invoker (c_invokerFromMMI) / unused
//   recompile    the entry patched to the gate, request word > 0
//   refused      invokerFromJIT / the plain interpreter invoker / 0xffff, flag 0x10000000
// The invoker, the compiled entry, the request word and access bit 0x4000 change only under the
// method-update lock (except under NTHREAD_SAFE_RECOMPILE).
#pragma once
#include <cstdint>

struct MethodBlock;
struct ClassBlock;
struct ExecEnv;

#include "runtime/invokers.h"  // the machine-code entries SelectInvokerFromJIT, invokerFromJIT

// The VM's counting invoker by the method's kind (native and abstract methods keep theirs).
void setup_invoker(MethodBlock *mb);
// Prepares one method block of a newly loaded class.
void jit_setup_a_mb(MethodBlock *mb);
// Prepares every method of a newly loaded class (replacement bodies included); answers 1.
int jit_setup_methods(ClassBlock *cb);
// The transfer-point record of a compiled method when its local map is for bytecode pc `pc`, else
// null.
void *is_existence_of_transfer_point(MethodBlock *mb, uint64_t pc);
// Gives compiling the method up for good (a null ee means the calling thread's).
void rewrite_mb_invoker(ExecEnv *ee, MethodBlock *mb);
// Asks for a recompilation: the next call enters the compile glue again.
void recompile_mb_invoker(ExecEnv *ee, MethodBlock *mb);
// The two forms: with the method-update lock (taken here) and without it (NTHREAD_SAFE_RECOMPILE).
void recompile_mb_invoker_with_lock(ExecEnv *ee, MethodBlock *mb);
void recompile_mb_invoker_without_lock(ExecEnv *ee, MethodBlock *mb);
