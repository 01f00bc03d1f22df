// The tests that leave the monitor emitters out (they record monitors of their own) still link
// the native-method glue, which names the calls of the full monitor routines. No test here
// generates native glue: reaching one of these fails the emission.
#include "codegen/monitor_emit.h"

void emit_call_MonitorEnter(EmitContextT *ctx) { emit_set_error(ctx, EMIT_ERR_NOT_BUILT); }
void emit_call_MonitorExit(EmitContextT *ctx) { emit_set_error(ctx, EMIT_ERR_NOT_BUILT); }
