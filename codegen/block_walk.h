// The block walk of an emission pass: each block of a list with its loop-head alignment, try and
// monitor-depth regions, shrink-wrap edge compensation, transfer entry, its quadruples (emit_bb)
// and the branch to its successor where control does not simply fall through; and the dispatch
// of every quadruple to the emitter of its opcode family, with the compare-elision state of CR
// field 0 kept between quadruples.
#pragma once
#include <cstdint>

#include "emit_context.h"

struct cattr;

// Emits the `count` blocks of `list` (block ids). `ranges` (emitting pass) receives each block's
// code range. 0, or 1 when a block failed.
int emit_code(EmitContextT *ctx, const uint32_t *list, int count, ShrinkWrapEntry *ranges);

// Emits the quadruples of block `id`; `next` is the block laid out after it (0 for none) and
// `start_words` the pass's word count at the block's start. 0, or 1 when an emitter failed or a
// quadruple has no emitter.
int emit_bb(EmitContextT *ctx, int id, int next, uint32_t start_words);

// At a transfer entry: turns the transfer map's variables into frame offsets (emitting pass) and
// loads the values live there into their registers.
void emit_transfer_live(EmitContextT *ctx);

// Whether block `id` could share the scheduling window of `prev`, the block emitted before it
// (single predecessor, same try region, no shrink-wrapping, no control transfer out of `prev`
// other than to `id`, option NMERGECS not set). No pass asks yet.
bool can_merge_CSscope(EmitContextT *ctx, int id, int prev);

// Whether the quadruple ends control flow, so that no branch to the block's successor follows it.
bool quad_ends_control(const EmitContextT *ctx, const cattr *q, int block);

// The sizing pass's room for a block's shrink-wrap edge compensation, in words.
uint32_t edge_compensation_reserve(const EmitContextT *ctx, uint32_t n_pred);
