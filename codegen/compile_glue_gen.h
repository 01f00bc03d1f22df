// The compile glue: the code every call of a method that is not compiled yet passes through. It
// saves the call's argument registers behind a last-frame record, asks the compiler for the method
// (_jit_fast_compile), and continues the call in the new code or in the interpreter's invoker with
// the same registers. Two copies: the Java entry E_J and the native entry E_N; the word at E - 8
// is the entry of compiled call sites' stubs, which passes 1 as the call-site flag so that the
// compiler rewrites the call to reach the new code directly.
//
// Frame of the glue (336 bytes, no back chain): 0-111 the native call's linkage area, 112-215
// f1-f13, 216-295 r3-r12, 296-335 the last-frame record {previous head, frame top = r1 + 336,
// (unwritten), return address, the caller's r15}, linked at ee + 0x230 for the time of the call.
#pragma once
#include <cstdint>

#include "host/atomic_lock.h"  // JIT_EXPORT

struct MethodBlock;

extern "C" {
// The six address words of the glue, written once at start-up.
JIT_EXPORT extern uint64_t compilation_GLUE_Start;  // first word of the glue's code memory
JIT_EXPORT extern uint64_t compilation_GLUE_End;    // one word past the last glue word
JIT_EXPORT extern uint64_t CompileGlueJava;         // E_J
JIT_EXPORT extern uint64_t CompileGlueNative;       // E_N
JIT_EXPORT extern uint64_t compilation_generate_frame;   // E_J
JIT_EXPORT extern uint64_t compilation_generate_native;  // E_N
}

// Where the glue goes: the compile call and the interpreter's invoker for compiled callers.
struct CompileGlueTargets {
  uint64_t fast_compile;  // entry address of the compile call (mb, ee, return address, flag, 0, 0)
  uint64_t interpreter;   // the invoker running the method interpreted (r12 = mb, LR = caller)
};
// Addresses of one built glue.
struct CompileGlueAddrs {
  uint64_t start;         // the buffer
  uint64_t java_entry;    // E_J
  uint64_t native_entry;  // E_N
  uint64_t end;           // one word past the last word
  uint64_t piece[6][2];   // code ranges of the six pieces (prefix, body, final branch of each copy)
};
constexpr uint64_t kCompileGlueBytes = 2048;
constexpr int kCompileGlueFrame = 336;

// Builds both copies into buf (kCompileGlueBytes of code memory) against the targets and flushes
// them. Returns the emission's error word (0 when the glue is complete).
uint32_t build_compile_glue(void *buf, const CompileGlueTargets &targets, CompileGlueAddrs *out);
// Start-up: the compile glue in code memory against _jit_fast_compile and invokerFromJIT_entry, the
// six address words, the code-map records and the profiling event. An encoder's refusal ends the
// process; without code memory compilation is turned off. Returns 0.
int emit_compilation_method_frame();

// E_N for native and abstract methods, E_J for the others.
uint64_t get_JITCompilerEntry(MethodBlock *mb);
// The entry of compiled call sites' stubs: get_JITCompilerEntry - 8.
uint64_t get_CompilerEntry(MethodBlock *mb);
