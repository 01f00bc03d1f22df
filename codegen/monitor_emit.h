// The monitor emitters: monitorenter and monitorexit, and the entry and exit of synchronized
// methods (the compiled method's own and inlined ones), as thin-lock sequences in line with their
// slow paths after the method body, or as calls of the runtime library's monitor routines.
//
// Lock word: the u32 at object + 8 (owner id in bits 31-16, the thread's u32 at 120 of its
// execution environment; recursion count in 15-8; other flags in 7-0, kept). The contention bit
// 0x40000000 of the u32 at object - 8 asks the releasing thread to wake the waiters. The sequences
// take r9 (the lock word's address for an enter, the object for an exit), r11 (the thread's id),
// r12 (the lock word) and r0, and the condition register fields 0 and 1.
//
// Lock objects of synchronized methods live in the frame: the compiled method's at
// (frame size - 24)(r1), an inlined synchronized method's at monitor depth d at
// (frame size - 24 - 8d)(r1).
#pragma once
#include <cstdint>

#include "emit_context.h"
#include "emit_operand.h"

struct cattr;

// The in-line monitor sites of one emission pass, each of which gets a slow path after the body.
constexpr int MONITOR_PATHS = 32;
struct MonitorPathEntryT {
  int32_t try_region;  // the site's try region (-1 when the method has no handlers)
  int32_t depth;       // the monitor depth at the site (-1 when not recorded)
  uint64_t address;    // the first word of the in-line sequence
};
struct MonitorPathTableT {
  uint32_t n_enter;
  uint32_t n_exit;
  MonitorPathEntryT enter[MONITOR_PATHS];
  MonitorPathEntryT exit[MONITOR_PATHS];
};

// The table of the pass, hung on the pass's anchor (minfo.slow_paths points at it; the driver
// clears it when a pass starts), made on first use.
MonitorPathTableT *monitor_paths(EmitContextT *ctx);

// monitorenter (direction 0: r9 := object + 8) and monitorexit (1: r9 := object), then the
// enter or exit.
void emit_monitor(EmitContextT *ctx, int direction, EmitOperandT *object, int32_t try_region);
// The entry and exit of a synchronized method (sub-operation 0: the compiled method's own
// monitor; otherwise an inlined method's, guarded against null when the quadruple says so). An
// inlined method's slot that cannot be known (NCOARSENLOCKS without inlined-frame information)
// fails the attempt through the error word.
void emit_syncenter(EmitContextT *ctx, cattr *q, int32_t try_region);
void emit_syncexit(EmitContextT *ctx, cattr *q, int32_t try_region);
// In line while the pass has fewer than 32 sites of the direction, else a call of the routine.
void emit_call_OPC_MonitorEnter(EmitContextT *ctx, int32_t try_region);
void emit_call_OPC_MonitorExit(EmitContextT *ctx, int32_t try_region);
// Always a call of the full routine (4 or 7, 5 or 8 by `archetype`); r0 is no longer known.
void emit_call_MonitorEnter(EmitContextT *ctx);
void emit_call_MonitorExit(EmitContextT *ctx);
// The in-line sequences (r9 set); the sizing pass also counts their slow paths here.
void emit_syncenter_inline(EmitContextT *ctx, int32_t try_region);
void emit_syncexit_inline(EmitContextT *ctx, int32_t try_region);
// The slow paths of the sites of the table at the anchor `list` (the pass's minfo.slow_paths),
// after the method body (emitting pass only).
void emit_finalMonitorPaths(EmitContextT *ctx, void *list);
