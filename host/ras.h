// The diagnostic record through which the VM's dump tools find the compiler's data, the dump entry
// handed to the VM, and the opening of output files with an optional per-process suffix.
#pragma once
#include <cstdint>
#include <cstdio>

#include "host/atomic_lock.h"  // JIT_EXPORT

struct JitRasRecord {
  char eye_catcher[8];   // "JITRAS\0\0"
  uint32_t magic[2];     // 0xaa55aa55 twice
  uint32_t length;       // 72
  uint32_t version;      // 0x10000
  uint64_t tree_root;    // address of the registry tree's root pointer
  uint64_t callpoint;    // call point of the invoker from the interpreter into compiled code
  uint8_t zero[32];
};
static_assert(sizeof(JitRasRecord) == 72);

// The VM's print routine as the dump entry calls it: (print context, section tag, text).
typedef void (*JitDumpPrint)(void *context, const char *tag, const char *text);

extern "C" {
JIT_EXPORT extern JitRasRecord jitRas;
// Fills jitRas and hands its address to the VM at extended word 1040 (applied with the other
// entries when the compiler attaches).
void jit_ras_init(uint64_t *extended_vector);
// The VM's dump entry: reports through the print routine (fifth argument) with the print context
// (seventh) that the compiler has nothing to dump.
JIT_EXPORT void jit_DumpRoutine(void *a1, void *a2, void *a3, void *a4, JitDumpPrint print,
                                void *a6, void *context);
}

// fopen, with the name completed by ".<pid>.<YYYYmmdd>.<HHMMSS>" when the option FTIMESTAMP is
// present (decided on the first call; a name already carrying the suffix is kept).
FILE *jit_pid_fopen(const char *name, const char *mode);
// With suffixes on and the name not yet carrying the full suffix: a malloc'ed copy of the name
// followed by the time part of the suffix; otherwise the name itself.
const char *jit_pid_fname(const char *name);
// The suffix decided by the first jit_pid_fopen ("" without FTIMESTAMP).
const char *jit_pid_suffix();
