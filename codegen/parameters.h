// Home slots of incoming parameters and the outgoing arguments that travel in memory, for the
// register allocator's frame layout.
//
// A caller passes all n argument words (the receiver first, then the parameters in descriptor
// order, one 8-byte word each, long and double included) at the top of its frame, the first at the
// highest address: argument p (1-based) lies at frame_size + 8 * (n - p) from the callee's r1.
#pragma once
#include <cstdint>

#include "emit_context.h"

struct MethodBlock;
struct minfo;
struct cattr;

// Gives every parameter local its home slot in ctx->spill_slot: a one-slot type and a reference
// its argument word; a double both of its locals (the same word); a long its first local only.
void eval_parms(MethodBlock *mb, EmitContextT *ctx);
// For a call of more than 8 arguments (a virtual call's target node not counted), marks the
// quadruples defining the arguments that travel in memory (register ordinal above 7, or 7 and up
// for a long): each gets its outgoing slot number k (count - 1 for the first argument, down to 0)
// through remap. Definitions in block 0 (the entry pad's pseudo-definitions) are passed over.
void eval_args(minfo *mi, cattr *invoke);
// Writes k into the low byte of the register number of the destination of quadruple `index` of
// block `block`.
void remap(minfo *mi, uint32_t block, uint32_t index, uint32_t k);
