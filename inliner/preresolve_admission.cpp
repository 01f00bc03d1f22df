// The inliner's admission test that the call-graph pre-resolution asks before it walks a callee.
// Until the inliner's devirtualisation lands, virtual and interface calls are refused (their
// targets cannot be decided here); static and non-virtual calls go through the restriction rules
// that need no call-site record.
#include <cstdint>

#include "frontend/call_sites.h"
#include "frontend/preresolve.h"
#include "inliner.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t OPT0_NMI_STATIC = 0x2;
constexpr uint32_t OPT0_NMI_NONVIRTUAL = 0x4;
constexpr uint32_t OPT0_NMI_TRIVIAL = 0x8000;
constexpr uint32_t OPT0_NMI_SYNC = 0x40000;
constexpr uint64_t MBJ_TRIVIAL_KIND = 0xf0;
constexpr uint64_t MBJ_RECURSIVE = 0x800;
constexpr uint64_t MBJ_MAKES_VIRTUAL_CALLS = 0x80000;
constexpr uint64_t MBJ_INLINING_OFF = 0x2000;
constexpr uint64_t MBJ_INLINING_OFF2 = 0x10000000;

void set_flag(MethodBlock *m, uint64_t f) { __atomic_fetch_or(&m->jit_flags, f, __ATOMIC_RELAXED); }

// The restriction rules that apply without a call-site record.
int restrictions_without_site(MethodBlock *callee, crinfo *request) {
  MethodBlock *root = request ? request->mb : nullptr;
  uint32_t opts = request ? request->options[0] : 0;
  if (callee == root) return 1;
  if (callee->jit_flags & MBJ_INLINING_OFF2) return 0;
  if (callee->access & (ACC_NATIVE | ACC_ABSTRACT)) {
    set_flag(callee, MBJ_MAKES_VIRTUAL_CALLS);
    return 0;
  }
  if (callee->jit_flags & MBJ_INLINING_OFF) return 0;
  if (!(opts & OPT0_NMI_TRIVIAL) && (callee->jit_flags & MBJ_TRIVIAL_KIND) &&
      (!(callee->access & ACC_SYNCHRONIZED) || !(opts & OPT0_NMI_SYNC)))
    return 1;
  return int(callee->code_length) <= micntr_info[MI2P_BSIZE_CODE] &&
         int(callee->nlocals) <= micntr_info[MI2P_BSIZE_NLOCALS] &&
         int(callee->maxstack) <= micntr_info[MI2P_BSIZE_MAXSTACK];
}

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
  return restrictions_without_site(t, request);
}
