// Exception dispatch: one search for an exception raised in compiled code, by a check's trap or by
// the runtime library's raise sequence. It walks the thread's frames from the throw position with
// the frame iterator, asks each compiled frame's catch frames for a handler, exits the monitors of
// the frames it unwinds, posts their method-exit events, and puts the callee-saved registers that
// unwound frames saved back into the state to resume. It ends at a catching handler in compiled
// code, or at invokerFromMMI_callpoint when the exception leaves compiled code for the
// interpreter. The caller (trap dispatch, JITRaiseException) pushes the pseudo frame the walk
// starts at and applies the result.
#pragma once
#include <cstdint>

#include "minfo.h"

struct cc_info;
struct ClassBlock;
struct ExecEnv;
struct MethodBlock;
struct RaiseContextT;
struct TrapRegs;

// The committed-code record's flag word (offset 0x94) says how the method's frame looks:
// CCI_CODE_NO_FRAME (no frame, nothing saved) and CCI_CODE_NO_LINK_SAVE (a frame, with the return
// address left in LR), include/minfo.h.

// The search, with exactly one of the two contexts. Returns the resume address (a handler in
// compiled code, or invokerFromMMI_callpoint) and fills: r1 and r15 there; first (1 while the
// resuming frame is the one that raised); compiled (1: resume in compiled code, mode 1; 0: in the
// invoker, mode 0); needs object (0 when the catching handler does not use the exception object);
// clear pending (1 when a compiled handler takes the exception over). `mask` collects the restore
// mask; `code` becomes 9 when a failed monitor exit replaced the exception.
uint64_t _vamo_catch_exception(ExecEnv *ee, ClassBlock *cls, uint64_t *stack_pointer,
                               uint64_t *frame_pointer, uint32_t *first, uint32_t *compiled,
                               uint32_t *needs_object, uint32_t *clear_pending, TrapRegs *signal_context,
                               RaiseContextT *raise_context, uint64_t *mask, uint64_t *code);

// Copies the callee-saved registers one unwound frame (frame pointer fp, at pc) saved into the
// resume state, and marks them in the mask. The save slots follow the prologue's layout: with
// f_low the lowest register of the method-wide FPR mask, fk has the slot 8(k - f_low) from the
// save area's base, whether fk was saved or not; the GPR slots follow the 32 - f_low FPR slots,
// one per register of the method-wide GPR mask, ascending. A shrink-wrap entry at pc chooses
// which registers to copy, never their slots.
void restore_callee_saved_regs_to_context(MethodBlock *mb, const cc_info *record, uint64_t fp, uint64_t pc,
                                          TrapRegs *signal_context, RaiseContextT *raise_context,
                                          uint64_t *mask);
// Exits the monitors the frame holds above depth at pc (pc - 4 for the raising frame): 1 when all
// exits succeeded, and 1 at once for a null record.
int Release_monitor(ExecEnv *ee, uint64_t fp, MethodBlock *mb, uint64_t pc, const cc_info *record,
                    uint32_t depth, int first);

extern "C" {
// The C side of the raise sequence (C-call stub _JITRaiseException_): dispatches the exception of
// the code with the raiser's detail arguments and writes the resume state into the raise context,
// also for the raising frame. Returns the restore mask with bit 32 set.
uint64_t JITRaiseException(RaiseContextT *context, ExecEnv *ee, uint64_t code, uint64_t p1,
                           uint64_t p2, uint64_t p3);
}
