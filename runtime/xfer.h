// The interpreter's transfer of a running activation into compiled code: the compiled frame's
// layout and contents (called by invokerForXfer, runtime/invokers.S, whose declarations are in
// runtime/invokers.h), the profiler events of a transfer and of a method header's load, and the
// compile-time move of the transfer point off a loop that is being deleted.
#pragma once
#include <cstdint>

struct minfo;
struct linfo;
struct ExecEnv;
struct MethodBlock;

// The 32-byte transfer area that invokerForXfer reserves and vamo_CalculateXferInfo fills.
struct XferArea {
  uint64_t fp;          // 0  the compiled frame pointer (r15)
  uint64_t sp;          // 8  the compiled stack pointer (r1)
  uint8_t return_code;  // 16 the method's terse return code
  uint8_t pad[15];
};
static_assert(sizeof(XferArea) == 32);

// JVMPI extended events: event numbers and their bits in the second word of the VM's JVMPI flag
// record (bit number - 2000).
constexpr uint32_t kEventTransfer = 2022;
constexpr uint32_t kEventMethodLoad2 = 2018;
constexpr uint32_t kXferKindInterpreterToCompiled = 1;

// Deleting loop L would take the transfer point with it: the point moves to the first successor of
// the block named first in the outermost level's exit list, and the loop that now holds it keeps
// the mark that protects it from deletion. `tp` is the compile context's transfer-point data.
void move_mmi_tp_to_succeeding_bb(minfo *mi, linfo *L, void *tp);

// Index of the current transfer-point block (the block where compiled execution resumes) in the
// transfer-point data's words.
constexpr int kXferDataResumeBlock = 4;
