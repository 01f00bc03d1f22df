// Branches between blocks: emitted before their targets' addresses are known, with the branch
// placeholder as target, and recorded as back-patch entries; after the method body JITbackPatch
// fills in the displacements, and routes a conditional branch that cannot reach its target
// through a trampoline at the end of the code. Jump-table slots holding the placeholder receive
// their target's absolute address. Also the block-layout decisions that go with emitting a branch
// (no branch to the block that follows anyway, a conditional branch to it reversed) and the jsr.
#pragma once
#include <cstdint>

#include "bbattr.h"
#include "emit_context.h"
#include "emit_operand.h"

// The flag of a block already emitted in this pass, whose address is therefore known (the
// emission pass clears it in every block when it starts).
constexpr uint32_t BB_EMITTED = BB_LAYOUT_MARK;

// Records one entry {site, target, source, the context's monitor depth}. In the sizing pass every
// entry is written over the same place and only the count grows; in the emitting pass a full block
// of 64 entries is followed by a new one from the per-stage pool.
void nextBackPatch(EmitContextT *ctx, uint64_t site, int source, int target);

// One branch from block `current` to block `target`, `next` the block laid out after `current`.
// `form` 1 is a plain branch on `cond` and CR field `crf`; another form is the branch on the count
// register of that kind. A plain unconditional branch to `next` is left out when `fallthrough` is
// set; in the sizing pass a plain conditional branch to `next` is reversed for good (both passes
// then emit the reversed branch). A jsr never falls through. Returns 0.
int _emit_jmp_and_patch(EmitContextT *ctx, uint32_t cond, int crf, int target, int current,
                        int next, int fallthrough, int sce_mode, int is_jsr, int form);
int emit_jmp_and_patch(EmitContextT *ctx, uint32_t cond, int target, int current, int next,
                       int fallthrough);
int emit_jmpcr_and_patch(EmitContextT *ctx, uint32_t cond, int crf, int target, int current,
                         int next, int fallthrough);
int emit_jmpctr_and_patch(EmitContextT *ctx, int form, int target, int current, int next,
                          int fallthrough);
int emit_jsr_and_patch(EmitContextT *ctx, uint32_t cond, int target, int current, int next,
                       int fallthrough);

// The address a branch from `source` to `target` must reach: the save/restore stub of the edge
// when the target heads a chain of edge records, else the target block's address.
uint64_t getTargetCP(EmitContextT *ctx, int source, int target);

// Emitting pass, after the method body: every recorded branch and slot is completed; trampolines
// are appended at the code address. 0, or -1 (with a message) when a branch cannot reach.
int JITbackPatch(EmitContextT *ctx);

// The room the emission driver reserves after sizing a method of `size` bytes for the trampolines
// of the recorded branches: 12 bytes per branch when the method is beyond 16-bit branch reach.
uint64_t backpatch_trampoline_room(const EmitContextT *ctx, uint64_t size);

// A jsr: the return-address register (the destination's, or its spill register) is loaded with the
// address after the branch to the subroutine block; queued spill stores go before the branch.
void emit_jsr(EmitContextT *ctx, EmitOperandT *dst, int sub_block, int next);

// The sampling profiler's polling point on a loop back edge.
void emit_ppolling_loop_backedge_point(EmitContextT *ctx);
