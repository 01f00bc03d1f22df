// Polling points of the sampling profiler. While the profiler runs, a compiled method that is not
// marked as recompiled tests the thread's poll word (u32 at 528(r16)) at its entry, before every
// backward branch and at every exit, and when it is set calls a stub after the method body that
// hands the method block to the runtime library's hook (routine 28 entry, 30 back edge, 32 exit).
// A point is `lwz r0,528(r16); cmpdi cr3,r0,0` and the call: near, `bnel- cr3` (emitting pass,
// when the stubs are known to lie within 16-bit reach), else `beq+ cr3,+8; bl`. The call words
// are recorded as patch sites and point at their stub once the stubs are emitted.
//
// The site bookkeeping is process-wide, as emissions are serialised (every compilation holds the
// global compile lock; the resolver's one-off emissions place no polling points). The counters
// hold the index of the last site, -1 when empty, and are back at -1 after every pass.
#pragma once
#include <cstdint>

#include "emit_context.h"

extern uint64_t patch_ppolling_entry;           // the entry point's call word (0: none this pass)
extern uint64_t *patch_ppolling_loop_backedge;  // back-edge call words
extern int32_t num_loop_backedge_patches_used;  // index of the last back-edge site; -1 none
extern int32_t num_loop_backedge_patches;       // highest index the array holds; -1 no array
extern uint64_t *patch_ppolling_exit;           // exit call words
extern int32_t num_method_exit_patches_used;
extern int32_t num_method_exit_patches;
extern uint32_t offset_to_runtime_call;         // nwords at the end of the stubs, last pass

enum : int32_t { PPOLL_BACKEDGE_GROWTH = 60, PPOLL_EXIT_GROWTH = 15 };

// The points (from the prologue, before a branch to a block not after the current one, from the
// epilogue) and the stubs after the method body.
void emit_ppolling_entry_point(EmitContextT *ctx);
void emit_ppolling_loop_backedge_point(EmitContextT *ctx);
void emit_ppolling_exit_point(EmitContextT *ctx);
void emit_ppolling_runtime_call(EmitContextT *ctx);
