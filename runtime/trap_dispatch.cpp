// The ordinary-context phase of a trap: the throw position, the pseudo frame the walk starts at,
// the exception class, the dispatch, and the resume state in the trap record.
#include "host/registry.h"
#include "runtime/committed_code_cache.h"
#include "runtime/compile_glue.h"  // fi_set_mode
#include "runtime/exception_create.h"
#include "runtime/exception_dispatch.h"
#include "runtime/trap_decode.h"
#include "runtime/trap_handler.h"
#include "vmrecords.h"

namespace {

// A pseudo frame: what a compiled frame keeps at F - 16 (the pc) and F - 8 (the frame pointer).
struct PseudoFrame {
  uint64_t pc;
  uint64_t frame_pointer;
  uint64_t position() { return reinterpret_cast<uint64_t>(this + 1); }
};

}  // namespace

extern "C" void trap_dispatch(TrapRecord *record) {
  TrapRegs &regs = record->regs;
  auto *ee = reinterpret_cast<ExecEnv *>(regs.gpr[16]);
  uint64_t code = record->code;
  // 3. The throw position. From code the compiled method called, it is the return address, and
  // the frames from there are the compiled method's own; otherwise the trap lies in the method,
  // whose record says how to find its caller.
  PseudoFrame frame{}, leaf{};
  if (code & EXC_AT_LR) {
    frame = PseudoFrame{regs.lr, regs.gpr[15]};
  } else {
    frame.pc = regs.nip + 4;
    const cc_info *cc = search_cached_committed_code0(reinterpret_cast<void *>(frame.pc));
    if (!cc) unexpected_trap(regs.nip, *reinterpret_cast<const uint32_t *>(regs.nip));
    if (cc->code_flags & CCI_CODE_NO_FRAME) {
      // A leaf without a frame: its caller is reached through LR.
      leaf = PseudoFrame{regs.lr, regs.gpr[15]};
      frame.frame_pointer = leaf.position();
    } else {
      if (cc->code_flags & CCI_CODE_NO_LINK_SAVE) *reinterpret_cast<uint64_t *>(regs.gpr[15] - 16) = regs.lr;
      frame.frame_pointer = regs.gpr[15];
    }
  }
  // 4. The walk starts at the pseudo frame.
  JitLastFrame last{static_cast<JitLastFrame *>(ee->jlf_head), frame.position()};
  ee->jlf_head = &last;
  // 5-6.
  if (code & EXC_NIP_LR) regs.nip = regs.lr - 1;
  ClassBlock *cls = createExceptionClass(code, ee, &regs, regs.nip);
  // 7.
  uint64_t sp = 0, fp = 0, mask = 0;
  uint32_t first = 0, compiled = 0, needs_object = 0, clear_pending = 0;
  const uint64_t resume = _vamo_catch_exception(ee, cls, &sp, &fp, &first, &compiled, &needs_object,
                                                &clear_pending, &regs, nullptr, &mask, &code);
  // 8-9. The object only when somebody uses it.
  uint64_t result = 0;
  if (needs_object) {
    createExceptionDetailMsg(code, ee, cls, &regs, record->p1, 0, 0);
    result = reinterpret_cast<uint64_t>(ee->pending_object);
  }
  if (clear_pending) ee->pending_exception = 0;
  // 10-12.
  regs.nip = resume;
  if (compiled) {
    if (!first) regs.gpr[1] = sp;
    fi_set_mode(ee, EXEC_COMPILED);
  } else {
    regs.gpr[1] = sp;
    fi_set_mode(ee, EXEC_INTERPRETING);
  }
  if (!first) regs.gpr[15] = fp;
  regs.gpr[3] = result;
  ee->jlf_head = last.link;
}
