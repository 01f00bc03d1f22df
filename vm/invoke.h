// Invocation: the invokers every method is called through (mb.invoker), interpreter frames on the
// per-thread Java stack, and the thread's Java-side words of the ee.
//
// Invoker convention: int inv(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee). On entry the
// arguments occupy [top, top + argsize) of the current frame (ee->current_frame), receiver first;
// obj is the receiver, or the class block for a static method. Returns 1 with the result stored at
// the caller's top and top advanced by its slot count, or 0 with an exception pending and top left
// at the argument base.
#pragma once

#include <cstdint>

#include "vm/vm.h"

typedef int (*Invoker)(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);

// Plain invokers.
int vm_invokeJavaMethod(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
int vm_invokeSynchronizedJavaMethod(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
int vm_invokeJavaMethodWithCatch(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
int vm_invokeSynchronizedJavaMethodWithCatch(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
int vm_invokeAbstractMethod(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
int vm_invokeLazyNativeMethod(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
int vm_invokeJNINativeMethod(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
int vm_invokeJNISynchronizedNativeMethod(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
// Counting invokers: lower mb.invocation_count on each call and hand the call to the compile glue
// when it reaches 0 (plain call while no compiler is attached).
int vm_SelectInvokeJavaMethod(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
int vm_SelectInvokeSynchronizedJavaMethod(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
int vm_SelectInvokeJavaMethodWithCatch(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
int vm_SelectInvokeSynchronizedJavaMethodWithCatch(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
int vm_SelectInvokeLazyNativeMethod(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
int vm_SelectInvokeJNINativeMethod(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
int vm_SelectInvokeJNISynchronizedNativeMethod(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);

// Raises AbstractMethodError, worded as the JVM words it, for a call of `resolved` on an object of
// class rc that selected the abstract method `selected` (the same method when the caller knows only
// the one it calls).
void vm_throw_abstract_method_error(ExecEnv *ee, ClassBlock *rc, MethodBlock *resolved, MethodBlock *selected);

// The plain invoker for a method's kind (Java, synchronized, with handlers, native, abstract).
Invoker vm_plain_invoker(MethodBlock *mb);
// Sets mb.invoker and mb.invocation_count as a class definition leaves them.
void vm_set_initial_invoker(MethodBlock *mb);
// The initial countdown: ZUK_MIXED_MODE_THRESHOLD (natives: ZUK_MIXED_MODE_THRESHOLD_NATIVE),
// default 500.
uint16_t vm_initial_invocation_count(MethodBlock *mb);

// Entry points the compiler hands over when it attaches (0 until then): the compile glues the
// counting invokers call at count 0, and the invoker of compiled methods.
extern Invoker vm_compile_glue_java;
extern Invoker vm_compile_glue_jni;
extern Invoker vm_compiled_method_invoker;

// ---------------------------------------------------------------------------------------------
// Frames and the thread's Java stack.

constexpr uint64_t VM_JAVA_STACK_SIZE = 4ull << 20;      // per thread
constexpr uint64_t VM_JAVA_STACK_RESERVE = 64 * 1024;    // kept for raising StackOverflowError
constexpr uint64_t VM_NATIVE_STACK_MARGIN = 256 * 1024;  // native stack kept free by Java calls
constexpr uint64_t VM_NATIVE_STACK_RESERVE = 48 * 1024;  // still free while raising the error

enum : uint64_t {
  FRAME_ROOT = 0x524f4f54,    // the thread's root frame (no method)
  FRAME_JAVA = 0x4a415641,    // an interpreted method
  FRAME_NATIVE = 0x4e415449,  // a native method called through JNI
  FRAME_CALL = 0x43414c4c,    // a method-less frame pushed for calls (from C or compiled code)
};

// ee words of this part (0x120-0x15f).
struct EeJava {
  uint64_t *stack_base;     // Java stack [base, end)
  uint64_t *stack_limit;    // frames end at or below this, except while raising StackOverflowError
  uint64_t *stack_end;
  uint8_t *native_low;      // Java calls need the native stack pointer above this
  uint64_t raising_overflow;
  JavaFrame *root;
  // While a C caller writes the arguments of a call above the current frame's top and until the
  // callee's result is read back from there: the end of those slots (else 0 or an outer call's
  // end, below the current top). The collector counts them for a thread it stopped meanwhile.
  uint64_t *call_args_end;
  void *frame_monitors;     // the monitors of the thread's interpreted frames (vm/frame_monitors.h)
};
static_assert(sizeof(EeJava) == 0x40);
inline EeJava *ee_java(ExecEnv *ee) { return reinterpret_cast<EeJava *>(&ee->vm_120[0]); }

// Pushes the frame of Java method mb whose arguments are at locals (the caller's top); the frame
// becomes current. 0 with StackOverflowError pending when the Java or native stack is exhausted.
JavaFrame *vm_push_java_frame(ExecEnv *ee, MethodBlock *mb, uint64_t *locals);
// Pushes a method-less frame at the current frame's top with room for `slots` operand slots.
JavaFrame *vm_push_call_frame(ExecEnv *ee, int slots);
inline void vm_pop_frame(ExecEnv *ee, JavaFrame *f) { vm_set_current_frame(ee, f->prev, VM_VETO_FRAME_POP); }
// Raises StackOverflowError (with a trace when there is room for one).
void vm_throw_stack_overflow(ExecEnv *ee);
// True when `slots` more slots fit above the current frame's top.
bool vm_java_stack_room(ExecEnv *ee, uint64_t *top, int slots);

// Slot encoding: a 32-bit value in the first (most significant) 4 bytes of its 8-byte slot,
// long/double in the first slot of two, references as the whole slot.
inline uint64_t slot_int(int32_t v) { return static_cast<uint64_t>(static_cast<uint32_t>(v)) << 32; }
inline int32_t slot_to_int(uint64_t s) { return static_cast<int32_t>(s >> 32); }

// Result slot count of a method (0 void, 2 long/double, else 1).
inline int vm_result_slots(const MethodBlock *mb) {
  const uint8_t *t = mb->terse_signature;
  while (*t != TERSE_END) t++;
  uint8_t r = t[1];
  return r == TERSE_VOID ? 0 : (r == TERSE_LONG || r == TERSE_DOUBLE) ? 2 : 1;
}

// Calls a native function descriptor with JNI arguments laid out by the ELFv1 convention:
// words[] are the parameter doublewords in order (float and double parameters take their
// position but travel in f1-f13 from fprs[]). Returns r3; *fret receives f1.
struct NativeCall {
  void *function;       // function descriptor
  uint64_t nwords;      // parameter doublewords (at least 8 entries of words are read)
  uint64_t *words;
  double *fprs;         // 13 entries
  uint64_t ret;         // r3 after the call
  double fret;          // f1 after the call
};
extern "C" void vm_native_call(NativeCall *call);
