// The VM's code-address queries.
#include "runtime/vm_entries.h"

#include "runtime/committed_code_cache.h"

// Address queries go to the committed-code search or to the frame's word at 0x30, and the other
// hooks are stubs; a null mb answers 0 even when the search also yields null.
int jit_PCinCompiledCode(void *pc, MethodBlock *mb) {
  return search_cached_committed_code(pc) == mb && mb ? 1 : 0;
}

void *jit_CompiledCodePC(void *frame) { return static_cast<void **>(frame)[0x30 / 8]; }

int jit_CompiledCodePCtoLineNo(void *) { return -1; }

void jit_CompilerLoadClass(void *) {}

void jit_CompilerLinkClass(void *) {}

int jit_CompiledFrameUpdate(void *) { return 0; }

void jit_init_catch() {}
