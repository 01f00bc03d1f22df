// Transfer requests at backward branches (see vm/xfer.h).
#include "vm/xfer.h"

#include <cstdlib>

#include "vm/exceptions.h"

// Turns a hot interpreted loop's request into a two-step handover: the glue must first report
// compiled code for the branch address, then the invoker runs it and its result decides how the
// activation continues.
uint32_t vm_xfer_threshold = 10000;
uint32_t vm_xfer_push_failures = 0;
thread_local bool vm_xfer_fail_push = false;
XferEntry vm_xfer_glue = nullptr;
XferEntry vm_xfer_invoker = nullptr;

void vm_xfer_init_from_env() {
  const char *v = getenv("STANDIN_XFER_THRESHOLD");
  if (!v || !*v) return;
  char *end;
  unsigned long n = strtoul(v, &end, 10);
  // The whole value must parse: 5000 is taken, while 5000x or 4294967296 leaves the threshold as
  // it was.
  if (!*end && *v != '-' && n <= UINT32_MAX) vm_xfer_threshold = static_cast<uint32_t>(n);
}

XferOutcome vm_xfer_request(ExecEnv *ee, JavaFrame *frame, MethodBlock *mb, const uint8_t *pc) {
  // Cleared before the checks, so a refused request also waits a full threshold before the next
  // one.
  mb->backedge_count = 0;
  if (!vm_xfer_glue || !vm_xfer_invoker || (mb->jit_flags & MB_JIT_NO_XFER) || vm_exception_pending(ee))
    return XFER_KEEP_INTERPRETING;
  const uint64_t xpc = reinterpret_cast<uint64_t>(pc);
  if (vm_xfer_glue(ee, mb, xpc) != 1) return XFER_KEEP_INTERPRETING;
  // Reached only after the glue returned 1, so refused requests use up none of the forced
  // failures.
  if (vm_xfer_push_failures > 0) {
    vm_xfer_push_failures--;
    vm_xfer_fail_push = true;
  }
  int s = vm_xfer_invoker(ee, mb, xpc);
  vm_xfer_fail_push = false;
  // Leaves before frame->lock is cleared, since the activation goes on in the interpreter and
  // still needs its monitor.
  if (s < 0) return XFER_KEEP_INTERPRETING;
  // The compiled frame owned the monitor of a synchronized method and released it.
  frame->lock = nullptr;
  return s == 1 ? XFER_RETURNED : XFER_RAISED;
}
