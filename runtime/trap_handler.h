// The trap handler of compiled code. A failed check traps; the SIGTRAP handler works in three
// phases so that the work of raising the exception (class loading and initialisation, allocation,
// stack traces, monitor exits, Java code the VM runs for them) never runs inside the signal
// handler:
//   1. Handler (signal context): locate the saved registers and decode the trap. A divide-overflow
//      check is completed in place. Any other check copies the registers and the decoded code into
//      a trap record on the thread's stack, below the signal frame, and returns into
//      __trap_dispatch_ with r1 below the record and r3 = the record.
//   2. Dispatch (ordinary context, SIGTRAP unblocked): finds the exception class, searches the
//      compiled frames' handlers and rewrites the record's registers to the resume state; then it
//      executes the resume trap at __trap_resume_.
//   3. Resume: the handler copies the record back into the signal context whole, so the kernel
//      restores every register, the volatile ones too.
// A trap during phase 2 (in VM work or in Java code it runs) is handled the same way, one record
// further down the stack.
#pragma once
#include <signal.h>

#include <cstddef>
#include <cstdint>

#include "host/atomic_lock.h"  // JIT_EXPORT

struct ExecEnv;

// The saved registers of a signal context in the kernel's layout (the block the signal context's
// word at 0x38 points to); the trap record holds a copy in the same layout.
struct TrapRegs {
  uint64_t gpr[32];     // 0x000
  uint64_t nip;         // 0x100 the instruction address
  uint64_t msr;         // 0x108
  uint64_t orig_r3;     // 0x110
  uint64_t ctr;         // 0x118
  uint64_t lr;          // 0x120
  uint64_t xer;         // 0x128
  uint64_t ccr;         // 0x130 the condition register in the low word
  uint64_t kernel[9];   // 0x138 the rest of the kernel's 48 general slots
  uint64_t fpr[32];     // 0x180 bit images
  uint64_t fpscr;       // 0x280
};
static_assert(offsetof(TrapRegs, nip) == 0x100 && offsetof(TrapRegs, ctr) == 0x118 &&
              offsetof(TrapRegs, lr) == 0x120 && offsetof(TrapRegs, xer) == 0x128 &&
              offsetof(TrapRegs, ccr) == 0x130 && offsetof(TrapRegs, fpr) == 0x180 &&
              offsetof(TrapRegs, fpscr) == 0x280 && sizeof(TrapRegs) == 0x288);

// The trap record on the thread's stack, 16-aligned; __trap_dispatch_ runs with r1 at
// record - kTrapAbiFrame.
struct TrapRecord {
  TrapRegs regs;   // 0x000 the trapping thread's registers; dispatch turns them into the resume state
  uint64_t magic;  // 0x288 kTrapRecordMagic
  uint64_t code;   // 0x290 the decoded exception code
  int64_t p1;      // 0x298 its first detail argument
};
static_assert(sizeof(TrapRecord) == 0x2a0 && sizeof(TrapRecord) % 16 == 0);
constexpr uint64_t kTrapRecordMagic = 0x5452415052454321ull;  // "TRAPREC!"
constexpr uint64_t kTrapAbiFrame = 112;

// replace_sigtrap_handler (runtime/vm_entries.h) installs JITSigTrapHandler for SIGTRAP with
// SA_SIGINFO | SA_RESTART and an empty mask.
extern "C" {
void JITSigTrapHandler(int sig, siginfo_t *info, void *context);
// Exported for the VM; does nothing and is never installed.
JIT_EXPORT void JITSigSegvHandler(int sig, siginfo_t *info, void *context);

// Phase 2, entered from __trap_dispatch_ with the record.
void trap_dispatch(TrapRecord *record);
// Entry (descriptor) of phase 2 and the address of the resume trap (runtime/trap_resume.S).
void __trap_dispatch_();
extern char __trap_resume_[];

// The allocation glue's code range, the only producer of the li r0,imm codes before an eq trap
// (runtime/alloc_glue.cpp).
extern uint64_t cache_alloc_rt_start, cache_alloc_rt_end;
}

// The saved registers of the signal handler's arguments: with kernelversion 22 the second
// argument is the signal-context block, otherwise it lies 168 bytes into the user context; its
// word at 0x38 points to the registers.
TrapRegs *signal_registers(siginfo_t *info, void *context);

// Whether pc lies where compiled code's checks trap: code memory, the invokers' text or the
// runtime library block in the library's text.
bool trap_text_contains(uint64_t pc);

// Ends the process for a SIGTRAP that no check of compiled code raised:
// "unexpected SIGTRAP at %p (word %08x)\n" on stderr, then abort().
[[noreturn]] void unexpected_trap(uint64_t pc, uint32_t word);
