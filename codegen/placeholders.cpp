// Stand-ins for code-generator services of later stages that the encoders call. Each one fails:
// it records EMIT_ERR_NOT_BUILT in the emission context's error word, so the compilation fails.
// They are weak, so that a test's recording fake of them takes their place.
#include "bbattr.h"
#include "codegen/codegen_services.h"

__attribute__((weak)) int loadSpill(EmitContextT *ctx, opnd *slot) {
  emit_set_error(ctx, EMIT_ERR_NOT_BUILT);
  return slot ? slot->flag1 : 0;
}

__attribute__((weak)) void mapDatatableSlot(EmitContextT *ctx, int, const void *, int) {
  emit_set_error(ctx, EMIT_ERR_NOT_BUILT);
}

__attribute__((weak)) uint64_t getDatatableSlot(EmitContextT *ctx) {
  emit_set_error(ctx, EMIT_ERR_NOT_BUILT);
  return 0;
}

__attribute__((weak)) Cp2imfNodeT *register_inlined_method_frame(EmitContextT *ctx, void *,
                                                                uint64_t, Cp2imfNodeT **) {
  emit_set_error(ctx, EMIT_ERR_NOT_BUILT);
  return nullptr;
}

// Only compilations that record inlined frames hand the scheduler such records.
__attribute__((weak)) void fix_cp2imf_after_cs(EmitContextT *ctx, Cp2imfNodeT *, uint64_t) {
  emit_set_error(ctx, EMIT_ERR_NOT_BUILT);
}

// ---------------------------------------------------------------------------------------------
// Code-generator start: only the immediate pool, the multiprocessor flag and the floating-point
// strictness are set up; the runtime library, glue code and trap handler are not built.
#include <cstdlib>
#include <cstring>

#include "codegen/codegen_start.h"
#include "host/vamo.h"
#include "ppc/encoders.h"

int64_t archetype;
int32_t strict_ieee = 1;
// The runtime library is not installed: no routine table, so every call of a routine by index sets
// the emission's error word and the method stays interpreted.
uint64_t _rt_lib_table = 0;

int jit_InitializeCodeGen() {
  if (toc_pool_initialize() != 0) return -1;
  archetype = vamo_processor_num > 1 ? 1 : 0;
  const char *f = getenv("JAVA_FLOAT");
  strict_ieee = f && strcmp(f, "NONIEEE") == 0 ? 0 : 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Stages of code generation that compile control calls.
#include <cstdio>
#include <cstdlib>

#include "host/compile_stages.h"

// Emission (sub-code 51) and native-method glue: not built.
int emitCodeDriver(minfo *) { return 1; }
int JITGenNativeCode_glue(MethodBlock *, minfo **) { return 1; }
// Set-up of a new method: generates nothing (its full behaviour).
int JITGenCode_glue(MethodBlock *) { return 0; }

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
void sync_buffer(void *, uint64_t) { patching_not_built(); }
