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
