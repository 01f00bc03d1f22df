// The machine-level contract of compiled code: what each register holds at a method's entry,
// across calls and at its return, and the shape of a compiled method's stack frame. Every emitter,
// the runtime routines, the frame walkers and the native-method glue follow it.
//
// Registers (64-bit PowerPC, big-endian):
//   r0        scratch: call targets before mtctr, offsets of indexed forms, values stored to the
//             thread block; never holds a value across another emitter's sequence
//   r1        stack pointer; frames grow downwards
//   r2        this library's TOC pointer, the same for all compiled code (a call into another module
//             saves it at 40(r1) and reloads it)
//   r3-r10    integer, long and reference arguments in order (r3 the receiver of an instance
//             method); r3 returns an int, long or reference result
//   r11       scratch of call and entry sequences (the LR copy in the prologue)
//   r12       the callee's method block on calls through a method block, a stub or a gate that
//             leads to the compile glue; scratch otherwise
//   r13       the C library's thread pointer: compiled code never writes it
//   r14       the thread's stack limit, compared with r1 after every frame allocation
//   r15       frame pointer: the value r1 had at method entry (the caller's stack pointer)
//   r16       the thread's execution environment (ee)
//   r17       the inline-cache record during an interface call; not preserved across calls
//   r18-r31   preserved: a method that writes one saves and restores it
//   f0        scratch; f1-f8 float and double arguments, f1 the result; f9-f13 not preserved;
//   f14-f31   preserved
//   CR bit 16 (field 4, lt) the entry flag inside the compile glue. CR is volatile everywhere in
//             compiled code and glue, fields 2-4 included: callers from C that expect CR2-CR4
//             kept save and restore CR themselves.
// Across a call of compiled code r0, r3-r12, r17, f0-f13, CR, CTR, LR and XER are lost; r1, r2,
// r14, r15, r16, r18-r31 and f14-f31 survive.
//
// Frame of a compiled method, with top = r1 at entry (kept in r15 for the method's whole life):
//   top - 8            the caller's r15 (frame link), written by every method that has a frame
//   top - 16           the return address, written only by a frame that saves the link register
//   top - frame_size   the frame proper: outgoing-argument area at the bottom, then the register
//                      save area at save_off, spill slots and stack-allocated objects
//   r1 = top - frame_size while the method runs; frame_size is a multiple of 16.
// No back-chain word is ever stored: frame walkers and the collector follow r15 and the two link
// words, never 0(r1).
//
// Register save area at save_off from r1: FPR slots first, fk at save_off + 8 * (k - f_low) for
// every k from f_low (the lowest register of fpr_save) to 31, whether fk itself is saved or not;
// then one slot per register of gpr_save in ascending order. Save sets are cut to r18-r31 and
// f14-f31 before the prologue.
#pragma once
#include <cstdint>

enum : int {
  REG_SCRATCH = 0,
  REG_SP = 1,
  REG_TOC = 2,
  REG_ARG0 = 3,         // first integer argument and the integer result
  REG_ARG_LAST = 10,    // eighth integer argument
  REG_CALL_SCRATCH = 11,
  REG_METHOD = 12,      // the callee's method block
  REG_THREAD_PTR = 13,  // the C library's thread pointer: never written
  REG_STACK_LIMIT = 14,
  REG_FP = 15,
  REG_EE = 16,
  REG_IC = 17,
  REG_FIRST_PRESERVED = 18,
  FREG_SCRATCH = 0,
  FREG_ARG0 = 1,        // first floating argument and the floating result
  FREG_ARG_LAST = 8,
  FREG_FIRST_PRESERVED = 14,
  CR_BIT_GLUE_ENTRY = 16,  // set: the compile glue was entered from a compiled call site
  CR_FIELD_GLUE_ENTRY = 4,
};

// The registers a compiled method may save: r18-r31 and f14-f31.
constexpr uint32_t kSavableGprs = 0xfffc0000u;
constexpr uint32_t kSavableFprs = 0xffffc000u;

// The two link words below the caller's stack pointer (offsets from r15).
constexpr int kFrameLinkSlot = -8;     // the caller's r15
constexpr int kFrameReturnSlot = -16;  // the return address

// Execution-environment words compiled code uses (offsets from r16).
constexpr int kEeExecMode = 0x228;  // u32: 0 interpreting, 1 compiled code, 2 compiling
constexpr int kEeJlfHead = 0x230;   // u64: newest last-frame record

// Method-block words compiled code uses.
constexpr int kMbCompiledEntry = 0x88;  // u64 compiled-entry word
