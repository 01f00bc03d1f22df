// Stand-ins for the run time's entries of parts not built yet. Each fails its stage or stops the
// process with a message; none pretends to succeed.

// ---------------------------------------------------------------------------------------------
// Invokers between the interpreter and compiled code, the frame iterator and the asynchronous
// frame inspection: not built. The VM walks its own frames until they exist; reaching one of the
// table entries is a fault. No method is ever compiled, so the invokers are never reached either.
#include <cstdio>
#include <cstdlib>

#include "runtime/vm_entries.h"

// The interpreter's invoker of compiled methods (below).
extern "C" int c_invokerFromMMI(void *, void *, int, void *);
void *jit_invokerForCompiledMethod() { return reinterpret_cast<void *>(c_invokerFromMMI); }
int c_invokerForXfer(void *, MethodBlock *, uint64_t) { return -1; }

namespace {
[[noreturn]] void frame_iterator_not_built() {
  fprintf(stderr, "frame iterator not built\n");
  abort();
}
}  // namespace
#define FRAME_ENTRY(name) \
  void name() { frame_iterator_not_built(); }
FRAME_ENTRY(fi_init)
FRAME_ENTRY(fi_clone)
FRAME_ENTRY(fi_prev)
FRAME_ENTRY(fi_more)
FRAME_ENTRY(fi_method)
FRAME_ENTRY(fi_lastpc)
FRAME_ENTRY(fi_target)
FRAME_ENTRY(fi_args)
FRAME_ENTRY(fi_current_frame_exists)
FRAME_ENTRY(fi_current_frame_method)
FRAME_ENTRY(fi_current_frame_lastpc)
FRAME_ENTRY(fi_current_frame_address)
FRAME_ENTRY(fi_get_mode)
FRAME_ENTRY(fi_is_JIT_frame)
FRAME_ENTRY(fi_GetID)
FRAME_ENTRY(fi_set)
FRAME_ENTRY(fi_is_inlined_method)
FRAME_ENTRY(pev_init)
FRAME_ENTRY(pev_init_deps)
FRAME_ENTRY(pev_infoNext)
FRAME_ENTRY(pev_term)
FRAME_ENTRY(pev_traverse)
#undef FRAME_ENTRY

// Platform set-up of the run time (signal handlers): nothing until the trap handler exists.
void jit_init_linux() {}

// ---------------------------------------------------------------------------------------------
// The invokers and hooks that compile control names. The machine-code invokers are traps: nothing
// can reach them until compiled code and the invokers exist.
#include "host/compile_stages.h"

// The counting compile glue of compiled callers (a raw code address in mb.compiled_entry).
asm(".section .text\n"
    ".globl SelectInvokerFromJIT\n"
    ".hidden SelectInvokerFromJIT\n"
    ".p2align 2\n"
    "SelectInvokerFromJIT:\n"
    "\ttrap\n"
    ".previous\n");

// The interpreter's invoker of compiled methods (a descriptor in mb.invoker).
extern "C" int c_invokerFromMMI(void *, void *, int, void *) { __builtin_trap(); }

// Transfer-entry hook before the front end: does nothing (its full behaviour).
void initialize_lvar_access_for_mmi2jit(minfo *) {}

// Extended load event of a method header: the VM's profiler records are all zero, so the event is
// never asked for.
extern "C" void _vamo_jvmpi_method_load2_event(MethodBlock *, const char *, void *, uint32_t) {}
