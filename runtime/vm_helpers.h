// Small C functions between compiled code and the VM's callbacks: the bodies behind the runtime
// library's C-call stubs (monitor slow paths, class-constant resolution, JNI local references) with
// the argument orders the machine-code side uses, exported wrappers, the binding of a native
// method on its first call, two profiler events, and the reflection function behind the
// replacement body of Class.newInstance.
#pragma once
#include <cstdint>

#include "host/atomic_lock.h"  // JIT_EXPORT

struct MethodBlock;
struct ClassBlock;
struct ExecEnv;

// A class's record for the current context: the class block itself, or for a class held per
// context its entry in the thread's table of per-context class records (laid out like class
// blocks, one after the other).
ClassBlock *context_record(ExecEnv *ee, ClassBlock *cb);
// Whether the class's static initialisers have run, in the thread's context.
bool class_initialized(ExecEnv *ee, ClassBlock *cb);

extern "C" {
// Monitor slow paths (stubs -8 to -11 and -13): the VM's result, passed back unchanged.
int _jit_monitorEnterQuicker(void *obj, ExecEnv *ee, void *frame);
int _jit_monitorExitQuicker(void *obj, ExecEnv *ee, void *frame);  // nonzero: raise the pending
int _jit_sysMonitorEnterFromAsm(void *obj, ExecEnv *ee);
int _jit_sysMonitorExitFromAsm(void *obj, ExecEnv *ee);
int _vamo_monitorFlatExitForJIT(ExecEnv *ee, void *obj, void *frame);
JIT_EXPORT int _vamo_monitorEnter(void *obj, ExecEnv *ee);
JIT_EXPORT int _vamo_monitorExit(void *obj, ExecEnv *ee);

// Resolves entry `index` of constant pool `cp` whose tag is in `mask`, class initialisers
// included (stub -4): nonzero on success, 0 with an exception pending.
int _vamo_ResolveClassConstant(void *cp, int index, uint32_t mask, ExecEnv *ee);
// A JNI local reference to obj in the thread's current local frame (stub -7).
void *_vamo_jni_mkRefLocal(ExecEnv *ee, void *obj);
// Runs the class's static initialisers if they have not run: 1, or 0 with an exception pending.
JIT_EXPORT int _vamo_ExecuteStaticInitializers(ClassBlock *cb, ExecEnv *ee);
// The VM's invokers of a bound JNI method, plain and synchronized.
JIT_EXPORT int _vamo_invokeJNINativeMethod(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
JIT_EXPORT int _vamo_invokeJNISynchronizedNativeMethod(void *obj, MethodBlock *mb, int argsize,
                                                       ExecEnv *ee);

// Binds a native method on its first call: 0 when bound, 1 when the VM found no implementation.
int _vamo_dynoLink(MethodBlock *mb);

// Profiler events: a built-in method's entry (the caller tests the event flag), and the load of a
// code range that is no Java method (posted when the profiler asks for method loads).
void _vamo_jvmpi_builtin_method_entry(ExecEnv *ee, void *receiver, MethodBlock *mb);
void _vamo_jvmpi_output_method_load2_event(const char *name, void *start, uint32_t size);

// Class.newInstance: a new instance of cb for code of class `caller` (0: no access checks) and its
// no-argument constructor, stored as {object, constructor} into result (both 0 with an exception
// pending); the caller runs the constructor. Answers result.
JIT_EXPORT void *_vamo_newInstanceHelper(void *result, ClassBlock *cb, ClassBlock *caller,
                                         ExecEnv *ee);
// The first of the class's own methods with this name and signature, or 0.
MethodBlock *_vamo_clFindDeclaredMethod(ExecEnv *ee, ClassBlock *cb, const char *name,
                                        const char *signature);
// Whether code of class `caller` may use class cb, and a member of cb with these access flags.
int _vamo_clVerifyClassAccess(ExecEnv *ee, ClassBlock *caller, ClassBlock *cb);
int _vamo_clVerifyMemberAccess2(ExecEnv *ee, ClassBlock *caller, ClassBlock *cb, int access);
}
