// Stand-ins for code-generator services of later stages. Each one fails: it records
// EMIT_ERR_NOT_BUILT in the emission context's error word, so the compilation fails.
#include "bbattr.h"
#include "codegen/codegen_services.h"

// Polling points of the sampling profiler (the profiler does not run yet, so no method asks).
#include "codegen/frame.h"
void emit_ppolling_entry_point(EmitContextT *ctx) { emit_set_error(ctx, EMIT_ERR_NOT_BUILT); }
void emit_ppolling_exit_point(EmitContextT *ctx) { emit_set_error(ctx, EMIT_ERR_NOT_BUILT); }
#include "codegen/back_patch.h"
void emit_ppolling_loop_backedge_point(EmitContextT *ctx) { emit_set_error(ctx, EMIT_ERR_NOT_BUILT); }

// Start-up step of the code generator not built yet: the dynamic-link glue of native methods.
#include "codegen/codegen_start.h"
void emit_nmglue() {}

// ---------------------------------------------------------------------------------------------
// Stages of code generation that compile control calls.
#include <cstdio>
#include <cstdlib>

#include "host/compile_stages.h"

// Emission (sub-code 51) and native-method glue: not built.
int emitCodeDriver(minfo *) { return 1; }
int JITGenNativeCode_glue(MethodBlock *, minfo **) { return 1; }

// Patching of installed code: no code is installed until emission exists, so reaching one of these
// is a fault. A back-patch request without the patch flag does nothing.
namespace {
[[noreturn]] void patching_not_built() {
  fprintf(stderr, "code patching not built\n");
  abort();
}
}  // namespace
void InvokeBackPatch(MethodBlock *, void *, int patch) {
  if (patch) patching_not_built();
}
void PatchCodeToRecompiledCode(void *, void *) { patching_not_built(); }
void PatchCompiledCodeToGate(void *, MethodBlock *) { patching_not_built(); }
void CallBackInvalidateCode(void *, uint32_t) { patching_not_built(); }

// ---------------------------------------------------------------------------------------------
// The local map of the interpreter transfer: not built. No map is made, so the register allocator
// fails a method that has a transfer block and the activation stays interpreted.
#include "codegen/linear_scan.h"

void *mapLocalsForMMI(minfo *, ScanVar *, XferPointInfo *, uint64_t) { return nullptr; }
