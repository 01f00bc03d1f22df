// The inliner's admission test that the call-graph pre-resolution asks before it walks a callee.
// Until the inliner's devirtualisation lands, virtual and interface calls are refused (their
// targets cannot be decided here); static and non-virtual calls go through the restriction
// cascade without a call-site record.
#include <cstdint>

#include "frontend/call_sites.h"
#include "frontend/preresolve.h"
#include "inliner.h"
#include "inliner/checks.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

void set_flag(MethodBlock *m, uint64_t f) { __atomic_fetch_or(&m->jit_flags, f, __ATOMIC_RELAXED); }

}  // namespace

int is_inlinable_method_invocation(MethodBlock *caller, MethodBlock **target, uint32_t, int kind,
                                   uint32_t, uint32_t *flag_out, w_pool_ctrl *,
                                   crinfo *request) {
  MethodBlock *t = *target;
  uint32_t opts = request ? request->options[0] : 0;
  if (flag_out) *flag_out = 0;
  switch (kind) {
    case INVOKE_STATIC:
    case INVOKE_STATIC_QUICK:
      if (!t || !(t->access & ACC_STATIC) || (opts & OPT0_NMI_STATIC)) return 0;
      break;
    case INVOKE_DIRECT:
    case INVOKE_SUPER:
      if (!t || (t->access & ACC_STATIC) || (opts & OPT0_NMI_NONVIRTUAL)) return 0;
      break;
    case INVOKE_VIRTUAL:
    case INVOKE_VIRTUAL_QUICK:
    case INVOKE_VIRTUAL_OBJECT:
    case INVOKE_INTERFACE_NO_TARGET:
    case INVOKE_INTERFACE:
      return 0;  // the target is decided by devirtualisation, not built yet
    default:
      break;
  }
  if (!t) return 0;
  if (t == caller) {
    set_flag(caller, MBJ_RECURSIVE);
    return 0;
  }
  return check_common_info_and_restriction_using_mb(t, caller, nullptr, request, nullptr);
}
