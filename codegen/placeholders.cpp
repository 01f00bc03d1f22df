// Stand-ins for code-generator services of later stages that the encoders call. Each one fails:
// it records EMIT_ERR_NOT_BUILT in the emission context's error word, so the compilation fails.
#include "bbattr.h"
#include "codegen/codegen_services.h"

int loadSpill(EmitContextT *ctx, opnd *slot) {
  emit_set_error(ctx, EMIT_ERR_NOT_BUILT);
  return slot ? slot->flag1 : 0;
}

void mapDatatableSlot(EmitContextT *ctx, int, const void *, int) {
  emit_set_error(ctx, EMIT_ERR_NOT_BUILT);
}

uint64_t getDatatableSlot(EmitContextT *ctx) {
  emit_set_error(ctx, EMIT_ERR_NOT_BUILT);
  return 0;
}

Cp2imfNodeT *register_inlined_method_frame(EmitContextT *ctx, void *, uint64_t, Cp2imfNodeT **) {
  emit_set_error(ctx, EMIT_ERR_NOT_BUILT);
  return nullptr;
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

int jit_InitializeCodeGen() {
  if (toc_pool_initialize() != 0) return -1;
  archetype = vamo_processor_num > 1 ? 1 : 0;
  const char *f = getenv("JAVA_FLOAT");
  strict_ieee = f && strcmp(f, "NONIEEE") == 0 ? 0 : 1;
  return 0;
}
