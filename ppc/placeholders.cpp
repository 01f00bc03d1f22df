// Stand-ins for the list scheduler and the processor execution models, which are not built yet.
// Each one fails: it records EMIT_ERR_NOT_BUILT (or EMIT_ERR_NO_SCHEDULER) in the emission
// context's error word, and no scheduling window is ever opened.
#include "ppc/emit_protocol.h"

int cs_method_initialize(EmitContextT *ctx) {
  emit_set_error(ctx, EMIT_ERR_NOT_BUILT);
  return 1;  // no scheduler state: the emission driver must not open windows
}

void cs_method_finalize(EmitContextT *ctx) { emit_set_error(ctx, EMIT_ERR_NOT_BUILT); }

int cs_bb_initialize(EmitContextT *ctx, uint64_t) {
  emit_set_error(ctx, EMIT_ERR_NO_SCHEDULER);
  ctx->flags &= ~EMIT_SCHED_OPEN;  // the window stays closed
  return 0;
}

uint64_t cs_bb_finalize(EmitContextT *ctx) {
  emit_set_error(ctx, EMIT_ERR_NO_SCHEDULER);
  ctx->flags &= ~EMIT_SCHED_OPEN;
  return ctx->code_ptr;
}

void insert_inst(EmitContextT *ctx) { emit_set_error(ctx, EMIT_ERR_NO_SCHEDULER); }

static int no_execute_info(EmitContextT *ctx, uint32_t, void *result, int size) {
  emit_set_error(ctx, EMIT_ERR_NO_MODEL);
  if (result && size >= static_cast<int>(sizeof(execute_info)))
    *static_cast<execute_info *>(result) = execute_info{3, 1};
  return 0;
}

execute_info_fn get_execute_info = no_execute_info;

// ---------------------------------------------------------------------------------------------
// Processor identification: not built. Every processor reads as unrecognised, which is also what
// the real identification answers under qemu; the model selection only records the code.
#include "ppc/cpu_model.h"

namespace {
int64_t selected_type_code;
}
int64_t _get_cpu_type() { return 0xa000000c; }
void set_get_execute_info(int64_t type) { selected_type_code = type; }
const char *_get_cpu_string(int64_t) { return "unknown"; }
