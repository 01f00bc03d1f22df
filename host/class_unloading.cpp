// Class unloading: the compiled code of a class the VM frees stops being reachable and is given
// back once no thread can be running it.
#include "host/code_memory.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/versions.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t kJvmpiMethodUnload = 0x100;  // word 0 of the profiler record: unload events
constexpr uint32_t kEventCompiledMethodUnload = 8;

}  // namespace

void revoke_committed_codes(ClassBlock *cb) {
  for (int i = 0; cb->methods && i < cb->n_methods; i++) {
    MethodBlock *mb = &cb->methods[i];
    if (!mb->last_entry) continue;  // never compiled
    // The installed body, unless the method was reset to interpretation since.
    void *body = mb->compiled_entry == mb->last_entry ? mb->compiled_entry : nullptr;
    uint32_t events = jit_jvmpi_word(0);
    if (events && (events & kJvmpiMethodUnload))
      jit_post_method_event(kEventCompiledMethodUnload, nullptr, mb);
    free_pdata(mb);
    // Queued, and its committed-code record marked invalid: frame walks no longer see it, lookups
    // by pc still find it until the delayed free completes.
    if (body) jit_mem_delayed_free1(body);
  }
  jit_commit_delayed_free();
}
