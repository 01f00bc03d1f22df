// The compile entry: a request from the compile glue (the interpreter's counting invoker, the glue
// of compiled callers or the transfer glue) decides whether and at which level a method is compiled,
// builds the compile request, applies the skip rules and the stack guard under the global compile
// lock, pre-resolves the method's call graph and hands the request to the locked compilation.
//
// Also here: the option snapshot of each request (crSaveOptions), the quick-start test, the rule
// that keeps class initialisers interpreted, the stack-space test of deep recursive passes, and the
// trace points of compile control.
#pragma once
#include <cstdint>

#include "host/atomic_lock.h"  // JIT_EXPORT

struct MethodBlock;
struct ExecEnv;
struct minfo;
struct crinfo;

// ---- Process-wide state ----
extern "C" {
JIT_EXPORT extern uint32_t compilation_disabled_globally_and_forever;  // nonzero: nothing compiles
}
extern uint64_t jit_compile_stack_top;  // stack limit of the compiling thread (locked compilation)
extern uint32_t disable_clinit;         // class initialisers stay interpreted (initially 1)
extern uint32_t disable_clinit_inited;  // VAMO_COMPILECLINIT has been read

// ---- Option snapshot ----
constexpr int kSavedOptions = 62;
extern const char *const crSaveOptions[kSavedOptions];
// Entry k of crSaveOptions that is on sets bit (k mod 32) of request->options[k / 32]; bits already
// set stay set.
void jit_save_request_options(crinfo *request);
// Forced option bits of a quick-start request (level 2) and of a full one (level 4).
constexpr uint32_t kQuickForcedOptions0 = 0x4002109e;
constexpr uint32_t kQuickForcedOptions1 = 0x2196;
constexpr uint32_t kFullForcedOptions1 = 0x4;

// ---- Entries ----
// 0 when the method has usable compiled code for this request (for a transfer request: a transfer
// point at xpc), nonzero otherwise.
extern "C" JIT_EXPORT int _jit_fast_compile(MethodBlock *mb, ExecEnv *ee, void *return_address,
                                            int patch, uint64_t xpc, void *xinfo);
// 0 compiled, 1 not compiled.
int jit_compiler_entry(MethodBlock *mb, ExecEnv *ee, crinfo *request, uint64_t xpc, void *xinfo);

// Nonzero while the VM runs in quick-start mode.
uint32_t is_quickstart_mode(ExecEnv *ee);
// 1 for a class initialiser that must stay interpreted (VAMO_COMPILECLINIT is not exactly "YES").
int isMethodDisabledFromBeingJITed(MethodBlock *mb);
// 1 when more than n bytes of stack lie between here and jit_compile_stack_top.
int availableStackSpace(uint64_t n);
// Frees the auxiliary and the main pool of a compile context (null pools are skipped).
void jit_fast_compile_free_workspace(minfo *mi);
// The developer break before a compilation (debug option break_before).
void break_before(MethodBlock *mb);
// 1 when the polling profiler has marked the method for (or recompiled it by) profile-driven
// recompilation: bit 31 of its sample word; 0 for a null method block.
int isRecompiledMethod(MethodBlock *mb);

// ---- Trace points of compile control ----
// The trace module's function for an active point: the trace word is (id << 8) | the point's
// activity byte. Null while the point is inactive (or no trace module is linked in).
typedef void (*JitTraceFunction)(void *thread, uint32_t word, const char *spec, ...);
JitTraceFunction jit_compile_trace_active(int point, uint32_t id, uint32_t *word);
// Emits trace point `point` with identifier `id` and the data described by `spec`.
#define JIT_COMPILE_TRACE(point, id, spec, ...)                                 \
  do {                                                                          \
    uint32_t jit_trace_word_;                                                   \
    if (JitTraceFunction jit_trace_fn_ = jit_compile_trace_active(point, id, &jit_trace_word_)) \
      jit_trace_fn_(nullptr, jit_trace_word_, spec, ##__VA_ARGS__);             \
  } while (0)

enum : uint32_t {
  TP_VERSION_FAILED = 0x03807f,   // 2
  TP_GEN_FAILED = 0x038081,       // 3
  TP_LONGJMP = 0x038083,          // 5
  TP_CONTEXT_LOST = 0x038084,     // 6
  TP_NO_CC_MEMORY = 0x038085,     // 7
  TP_TO_INTERPRETER = 0x038089,   // 9
  TP_PRERESOLVE = 0x038090,       // 10
  TP_NMMI2JIT = 0x038091,         // 11
  TP_REFUSED = 0x038092,          // 12
  TP_LOW_STACK = 0x038093,        // 13
  TP_NO_XFER_POINT = 0x038094,    // 14
  TP_XFER_FAILED = 0x038095,      // 15
  TP_COMPILE_FAILED = 0x038096,   // 16
  TP_NO_REQUEST_MEMORY = 0x038132 // 42
};
