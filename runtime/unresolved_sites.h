// Unresolved code sites: a placeholder word and a reserved area in compiled code that the run-time
// resolver completes on the site's first execution. Emitters register each site; after the
// method body one resolution stub per site is emitted and the site's first word made to branch
// to it.
#pragma once
#include <cstdint>

#include "emit_context.h"

struct MethodBlock;

// Empties the compile context's list of sites at the start of a pass.
void init_gen_modify_quick(EmitContextT *ctx);
// After the method body: the resolution stubs of the sites recorded in the pass.
void gen_call_modify_quick(EmitContextT *ctx);
// Records the site of the given kind (0 class initialisation, 1 string constant, 2-21 field and
// static accesses, 22-26 invocations) with the registers it uses and sets, and emits its first
// word.
void register_gen_modify_quick(EmitContextT *ctx, int kind, int cp_index, int reg1, int reg2,
                               int reg3, uint32_t gprs_written, uint32_t gprs_read,
                               uint32_t fprs_written, uint32_t fprs_read, MethodBlock *holder,
                               void *cp, int no_destination, int unused);
