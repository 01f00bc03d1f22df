// Stand-ins for functions and data of parts not built yet. Each is removed by the change that
// lands the real one. They never pretend to succeed: lookups find nothing, removals do nothing.
#include <cstdio>

#include "host/placeholders.h"

// Run-time pc cache: nothing to forget until it exists.
void invalidate_scc_cache(cc_info *) {}

// Class-hierarchy lock holds (the class-hierarchy database keeps this count).
uint32_t jitChaLockCount = 0;

// ---------------------------------------------------------------------------------------------
// Start-up services of later parts: the trace streams and the polling profiler are not built;
// start-up goes on without them.
#include "host/startup_services.h"

void jit_trace_initialize() {}
void jit_pprof_initialize() {}

// ---------------------------------------------------------------------------------------------
// Stand-ins that compile control calls.
#include <cstdlib>

#include "host/code_memory.h"
#include "host/compile_stages.h"
#include "host/versions.h"
#include "minfo.h"
#include "vmrecords.h"

// Class-hierarchy database: the answers under NCHA. No assumption and no dependency entry can be
// recorded, so nothing can be bound directly and there is nothing to register or disable.
int regist_preexistence_cha(minfo *) { return 0; }
int Prolog_RegistCodeInfo(minfo *mi) {
  mi->cha_patches = nullptr;
  return 0;
}
int UnRegistCodeInfo(minfo *mi) {
  mi->cha_patches = nullptr;
  return 0;
}
MethodBlock *IsDirectBind(void *, ClassBlock *, MethodBlock *) { return nullptr; }
MethodBlock *IsDirectBindIntf(void *, MethodBlock *, ClassBlock *, int *status, MethodBlock **impl) {
  if (status) *status = 2;
  if (impl) *impl = nullptr;
  return nullptr;
}
void cha_disable_body_entries(MethodBlock *, void *) {}
int AddClass(ClassBlock *, int, int, int, int) { return 0; }
void DeleteClass(ClassBlock *) {}

// Class unloading: the revocation without the profiler's unload event.
void revoke_committed_codes(ClassBlock *cb) {
  for (int i = 0; cb->methods && i < cb->n_methods; i++) {
    MethodBlock *mb = &cb->methods[i];
    if (!mb->last_entry) continue;
    void *body = mb->compiled_entry == mb->last_entry ? mb->compiled_entry : nullptr;
    free_pdata(mb);
    if (body) jit_mem_delayed_free1(body);
  }
  jit_commit_delayed_free();
}

// Replaced library methods: no class has replacement bodies yet.
int get_class_index_for_replacing(ClassBlock *) { return -1; }
int is_method_replaced(int, MethodBlock *) { return -1; }
void replace_a_method(MethodBlock *, int, int) {}

// Start-up: the trivial-method recognition of a loaded class.
int search_bytecode_in_a_class(ClassBlock *cb) { return trivJudgeTrivialInvokers(cb); }

// Trace streams: no per-method stream selection and no report yet; the compile hooks have no
// effect.
void jit_debug_control_fp() {}
void jit_before_compile(MethodBlock *) {}
void jit_after_compile(ExecEnv *, MethodBlock *, int) {}
void makeReport() {}
