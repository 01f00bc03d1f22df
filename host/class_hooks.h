// The hooks through which the VM tells the compiler about the classes it loads and frees. The load
// hook prepares every method of the class for counted invocation and compilation and registers the
// class with the class-hierarchy database; the free hook resets the class's inline-cache entries,
// revokes its compiled code and removes its hierarchy record. The other hook entries the VM
// expects (compile a class, enable, disable, register natives) do nothing.
#pragma once
#include <cstdint>

#include "pic_record.h"

struct ClassBlock;

extern uint64_t num;  // classes passed to the load hook so far

// The VM's load hook: _vamo_InitializeForCompiler(cb, 0, 0).
int vamo_InitializeForCompiler(ClassBlock *cb);
// The load hook proper; startup is 1 for the start-up scan of the classes loaded before the
// compiler, 0 from the VM. Answers the class-hierarchy registration's result.
int _vamo_InitializeForCompiler(ClassBlock *cb, int startup, int binclass_held);
// The VM's free hook.
void vamo_CompilerFreeClass(ClassBlock *cb);

int vamo_CompilerCompileClass(ClassBlock *cb);
int vamo_CompilerCompileClasses(const char *name);
int vamo_CompilerRegisterNatives(void *ee, ClassBlock *cb, void *methods, int count);
int vamo_CompilerUnregisterNatives(void *ee, ClassBlock *cb);
void vamo_CompilerEnable();
void vamo_CompilerDisable();
