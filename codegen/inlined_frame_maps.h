// The inlined-frame maps of a compiled method: the sites the emitters register while the emitting
// pass runs (register_inlined_method_frame, fix_cp2imf_after_cs in codegen_services.h) become the
// method's two code-position-to-inlined-frame tables (include/cp2imf.h) at the end of that pass.
#pragma once
#include <cstdint>

#include "emit_context.h"

struct minfo;

// Builds the table of the call-site list (ctx->imf_list), respectively of the exception-site list
// (ctx->imf_exc_list), in code memory of the compilation and stores its address, or 0 for an
// empty list, into the thread's current compilation record. The emitting pass calls both once,
// after back-patching and the method's trailing words, in this order. When code memory cannot be
// had the answer is 0 and the context's error word says EMIT_ERR_NO_MEMORY: the pass fails.
void *create_cp2imf_info(EmitContextT *ctx, minfo *mi);
void *create_exc_cp2imf_info(EmitContextT *ctx, minfo *mi);

// The builder behind both: the table of the list at *head (whose links it reverses, so that *head
// then runs from the oldest site to the newest), or 0.
void *_create_cp2imf_info(EmitContextT *ctx, minfo *mi, Cp2imfNodeT **head);

// Lists whose sites did not stand in ascending code order when their table was built (the
// scheduler moved two sites past each other) and were sorted by offset first.
extern uint64_t cp2imf_sorted_lists;
