// Execution harness for tests that run machine code they emitted, under qemu-ppc64.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace ppcrt {

// A read-write-execute buffer of machine words.
struct CodeBuffer {
  uint32_t *words = nullptr;
  size_t capacity = 0;  // in words
  size_t size = 0;      // words written so far
};

CodeBuffer code_alloc(size_t nwords);
void code_free(CodeBuffer &buf);
void code_emit(CodeBuffer &buf, uint32_t word);
// Makes freshly written code visible to instruction fetch (dcbst, sync, icbi, isync).
void code_flush(const void *start, size_t bytes);

// An ELFv1 function descriptor {entry, TOC, environment} for raw code; the TOC is the caller's r2.
struct Descriptor {
  uint64_t entry, toc, env;
};
Descriptor make_descriptor(const void *entry);
uint64_t current_toc();

// Calls raw code at `entry` as a C function of up to six integer arguments, returning r3.
uint64_t call_code(const void *entry, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0,
                   uint64_t a3 = 0, uint64_t a4 = 0, uint64_t a5 = 0);

// The registers of the interrupted thread as saved in the signal context (modern kernel layout:
// uc_mcontext at 168, its word at 0x38 points at the saved registers).
struct SavedRegs {
  uint64_t *regs;
  uint64_t &gpr(int n) { return regs[n]; }
  uint64_t &nip() { return regs[0x100 / 8]; }
  uint64_t &lr() { return regs[0x120 / 8]; }
  uint64_t &ccr() { return regs[0x130 / 8]; }
};
SavedRegs saved_regs(void *ucontext);

// Installs a SIGTRAP handler that calls `hook` with the trap address and the saved registers.
// The hook decides how execution resumes (normally by advancing nip past the trap).
using TrapHook = void (*)(uint64_t trap_address, SavedRegs regs, void *cookie);
void set_trap_hook(TrapHook hook, void *cookie);
void clear_trap_hook();

// Writes `nbytes` of code to a file and returns the disassembly from the real objdump.
std::string disassemble(const void *code, size_t nbytes);

}  // namespace ppcrt
