// The placement rule of code memory, checked for every code buffer the memory manager maps.
#include "codegen/code_placement.h"

#include <cinttypes>
#include <cstdio>

#include "code_window.h"
#include "host/compile_entry.h"

namespace {
uint64_t window_low, window_high;  // span of the admitted buffers; equal while none
}  // namespace

bool code_placement_admit(uint64_t start, uint64_t bytes) {
  uint64_t end = start + bytes;
  // With no span yet, the buffer alone is the candidate; otherwise the span stretches to cover it,
  // gaps included: 0x1000-0x2000 plus 0x3000-0x3800 gives 0x1000-0x3800.
  uint64_t low = window_low == window_high ? start : (start < window_low ? start : window_low);
  uint64_t high = window_low == window_high ? end : (end > window_high ? end : window_high);
  // The test end >= start refuses a sum that wrapped past 64 bits. The span changes only once all
  // three tests pass, so a refused buffer leaves it as it was.
  if (start >= kCodeLowest && end >= start && high - low <= kCodeWindowBytes) {
    window_low = low;
    window_high = high;
    return true;
  }
  char why[200];
  snprintf(why, sizeof why,
           "code buffer %#" PRIx64 "-%#" PRIx64 " breaks the code placement (above %#" PRIx64
           ", within %#" PRIx64 " bytes of code memory at %#" PRIx64 "-%#" PRIx64 ")",
           start, end, kCodeLowest, kCodeWindowBytes, window_low, window_high);
  jit_disable_compilation(why);
  return false;
}

uint64_t code_placement_low() { return window_low; }
uint64_t code_placement_high() { return window_high; }

// Equal bounds make the next admitted buffer start a new span. Compilation, once turned off, stays
// off.
void code_placement_reset() { window_low = window_high = 0; }

void jit_disable_compilation(const char *why) {
  // The flag also silences later reasons, whichever caller brings them.
  if (compilation_disabled_globally_and_forever) return;
  compilation_disabled_globally_and_forever = 1;
  fprintf(stderr, "JIT: %s; compilation is disabled\n", why);
}
