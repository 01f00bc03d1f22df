// Stand-ins for code-generator services of later stages. Each one fails: it records
// EMIT_ERR_NOT_BUILT in the emission context's error word, so the compilation fails.
#include "bbattr.h"
#include "codegen/codegen_services.h"

#include <cstdio>
#include <cstdlib>

#include "host/compile_stages.h"

// ---------------------------------------------------------------------------------------------
// Emitters the block walk dispatches to, built later: each records EMIT_ERR_NOT_BUILT, so a
// method that needs one stays interpreted. Weak, so that a test's recording one takes its place.
#include "codegen/dispatch_targets.h"

#define NOT_BUILT_EMITTER(ret, name, ...)                     \
  __attribute__((weak)) ret name(EmitContextT *ctx, __VA_ARGS__) { \
    emit_set_error(ctx, EMIT_ERR_NOT_BUILT);                  \
    return ret();                                             \
  }

NOT_BUILT_EMITTER(void, emit_methodblockcheck, EmitOperandT *, int, int, int, cattr *)
NOT_BUILT_EMITTER(void, emitQ_cha_patch, EmitOperandT *, int, int, int, cattr *)

// The hierarchy guards: no emitter records any, so the list stays empty.
__attribute__((weak)) void init_emit_cha_patch(EmitContextT *) {}
__attribute__((weak)) void emit_cha_patch(EmitContextT *) {}
