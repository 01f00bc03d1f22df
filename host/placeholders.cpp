// Stand-ins for functions and data of parts not built yet. Each is removed by the change that
// lands the real one. They never pretend to succeed: lookups find nothing, removals do nothing.
#include <cstdio>

#include "host/placeholders.h"

// ---------------------------------------------------------------------------------------------
// Start-up services of later parts: the trace streams and the polling profiler are not built;
// start-up goes on without them.
#include "host/startup_services.h"

void jit_trace_initialize() {}
void jit_pprof_initialize() {}
// No polling profiler thread: compiled code gets no polling points.
int jit_pprof_active() { return 0; }

// The code-map stream is not built: no stream is ever open. Weak, so that a test's recording one
// takes its place.
#include "host/code_map.h"
__attribute__((weak)) int dbg_code_record(int, const char *, const char *, const char *, void *,
                                          void *) {
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Stand-ins that compile control calls.
#include <cstdlib>

#include "host/code_memory.h"
#include "host/compile_stages.h"
#include "host/versions.h"
#include "minfo.h"
#include "vmrecords.h"

// Replaced library methods: no class has replacement bodies yet.
int get_class_index_for_replacing(ClassBlock *) { return -1; }
int is_method_replaced(int, MethodBlock *) { return -1; }
void replace_a_method(MethodBlock *, int, int) {}

// Start-up: the trivial-method recognition of a loaded class.
int search_bytecode_in_a_class(ClassBlock *cb) { return trivJudgeTrivialInvokers(cb); }

// Trace streams: no trace file and no report yet; the compile hooks have no effect. The method's
// trace stream is standard error while the debug option trace is active for the method.
#include "host/options.h"
#include "host/trace.h"

FILE *trace_fp = nullptr;
void jit_debug_control_fp() { trace_fp = optionsSet[1] && queryOption("trace") ? stderr : nullptr; }
void jit_before_compile(MethodBlock *) {}
void jit_after_compile(ExecEnv *, MethodBlock *, int) {}
void makeReport() {}
