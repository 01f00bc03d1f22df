// A C-callable trampoline that enters raw code as compiled code would call it: every argument
// register (r3-r12, f1-f13) and every preserved register (r14-r31, f14-f31) loaded from a record,
// LR pointing back into the trampoline; afterwards the preserved registers are recorded
// (glue_call.S).
#pragma once
#include <cstddef>
#include <cstdint>

struct GlueRegs {
  uint64_t in_gpr[32];   // r3-r31 used (r13 is not loaded)
  uint64_t in_fpr[32];   // f1-f31 used, raw bits
  uint64_t out_gpr[32];  // r14-r31 after the call
  uint64_t out_fpr[32];  // f14-f31 after the call
  uint64_t sp_at_call;   // r1 when the code is entered
};
static_assert(offsetof(GlueRegs, in_fpr) == 256 && offsetof(GlueRegs, out_gpr) == 512 &&
              offsetof(GlueRegs, out_fpr) == 768 && offsetof(GlueRegs, sp_at_call) == 1024);

// Enters the code at `entry` (bctrl) with the record's registers; answers r3 afterwards.
extern "C" uint64_t glue_call(uint64_t entry, GlueRegs *regs);
