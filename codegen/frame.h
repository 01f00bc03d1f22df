// Compiled frames: the frame decisions of a method, the prologue and epilogue, the register save
// area, the profiling-interface hooks at entry and exit, and the return sequences. The register
// conventions and the frame's shape are in codegen/compiled_regs.h.
#pragma once
#include <cstdint>

#include "emit_context.h"

struct EmitOperandT;
struct MethodBlock;

// What a method's entry and exit code must do in the current pass.
struct FrameShape {
  bool polling;    // the sampling profiler's polling points apply
  bool link_save;  // the return address is kept at r15 - 16
  bool frame;      // a frame is built (r15 linked, r1 lowered by frame_size)
};
// The three decisions, one answer for the prologue (prologue = true: the profiling interface's
// internal flag also asks for the link save, since the entry hook follows), the epilogue, the
// transfer entry and the frame flags of the emitted code.
// - A method makes calls when it has invocations, or (emitting pass) when a block's contains-a-
//   call word was set in the sizing pass: runtime routines, type-check stubs and class
//   initialisation sites call too, whatever the counts say.
// - The sizing pass always counts a frame with the link save, the longest entry and exit.
FrameShape frame_shape(const EmitContextT *ctx, bool prologue);
// Whether the method's code calls anything (the first term above).
bool method_makes_calls(const EmitContextT *ctx);

// The prologue, right after the method's header words: cuts the save sets to r18-r31 and
// f14-f31, builds the frame, calls the entry hook and saves the preserved registers.
void emit_prolog(EmitContextT *ctx);
// The frame-building words, the stack check, the crash words of the "crash" debug option and the
// entry polling point.
void emit_frame_allocate(EmitContextT *ctx);
// Store (reload) the registers of the given sets (cut to r18-r31, f14-f31) at their slots of the
// save area. The sizing pass counts one word per slot, or three when the area ends beyond the
// reach of a 16-bit displacement (r0 and the indexed forms).
void emit_save_killed(EmitContextT *ctx, uint32_t gprs, uint32_t fprs);
void emit_restore_killed(EmitContextT *ctx, uint32_t gprs, uint32_t fprs);
// Slot offsets (from r1) of fk and rk in the save area laid out for the context's save sets; -1
// for a register without a slot.
int64_t save_slot_fpr(const EmitContextT *ctx, int k);
int64_t save_slot_gpr(const EmitContextT *ctx, int k);
// The profiling interface's method-entry and method-exit calls (only while its internal flag is
// set): each tests the VM's event-flag word at run time, and when the event is asked for calls
// the VM with the volatile registers saved behind a last-frame record. Each one emitted adds 1 to
// minfo.n_jvmpi_hooks.
void emit_jvmpi_method_entry_hook(EmitContextT *ctx, int unused);
void emit_jvmpi_method_exit_hook(EmitContextT *ctx, int unused);
// The whole epilogue, ending with blr. The sizing pass counts the longer of its two forms: the
// one below and, with a frame whose return-address slot lies beyond a 16-bit displacement from r1,
// a shrink-wrapped return's (its edge's reloads, whose return-address load takes three words).
void emit_frame_deallocate(EmitContextT *ctx);

// Returns: the result moves to r3 (int, long, reference) or f1 (float, double), then the epilogue.
// A spilled result is reloaded straight into r3 or f1; an int constant is loaded sign-extended
// from its low 32 bits.
void emit_method_return(EmitContextT *ctx);
void emit_method_ireturn(EmitContextT *ctx, const EmitOperandT *result);
void emit_method_freturn(EmitContextT *ctx, const EmitOperandT *result);
void emit_method_dreturn(EmitContextT *ctx, const EmitOperandT *result);

// mr rd,rs (or rd,rs,rs): the register copy of the entry, exit and glue sequences; nothing when
// rd = rs.
void emit_mr(EmitContextT *ctx, int rd, int rs);

// The word every "crash" point plants: stw r0,0(0), a store to address 0.
constexpr uint32_t kCrashWord = 0x90000000u;

// Trace functions (no stage calls them): one line on stderr per entry and exit.
void printfenter(MethodBlock *mb, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5);
void printfexit(MethodBlock *mb);

// The saves, then the return-address reload, then the restores that `m` lists (a shrink-wrap edge,
// the prologue or a return): stfd/std of the registers to save, ld r0,(frame size - 16)(r1) when
// LR is reloaded, lfd/ld of the registers to restore, each at its save-area slot, in register
// order (FPRs first); mtlr r0 follows the first restore (or the reload itself, when there is no
// restore or the first one needs r0 for its offset).
void emit_save_rstr_regs(EmitContextT *ctx, const SaveRestoreMasks *m);
// Words of that return-address reload: 1, or 3 when frame size - 16 needs more than a 16-bit
// displacement (li/lis and ori into r0, then ldx).
uint32_t lr_reload_words(const EmitContextT *ctx);

// Services of other parts of the code generator the frame code calls: the stack check after the
// frame allocation (td 1,r14,r1), the sampling profiler's entry and exit polling points.
void emit_stackoverflow_check(EmitContextT *ctx);
void emit_ppolling_entry_point(EmitContextT *ctx);
void emit_ppolling_exit_point(EmitContextT *ctx);
