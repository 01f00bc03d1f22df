// The C companions of the invokers: the interpreter's invoker of compiled methods and of
// transfers, the Java frame of a compiled activation, and the ThreadDeath test.
#include "runtime/invokers.h"

#include <cstring>

#include "host/method_setup.h"
#include "host/vamo.h"
#include "runtime/vm_entries.h"
#include "runtime/xfer.h"
#include "vmrecords.h"

int c_invokerFromMMI(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee) {
  void *saved = ee->mmi_jlf;
  ee->mmi_jlf = ee->jlf_head;
  int r = invokerFromMMI(obj, mb, argsize, ee);
  ee->mmi_jlf = saved;
  return r;
}

void *jit_invokerForCompiledMethod() { return reinterpret_cast<void *>(c_invokerFromMMI); }

int c_invokerForXfer(void *thread, MethodBlock *mb, uint64_t pc) {
  void *xinfo = is_existence_of_transfer_point(mb, pc);
  if (!xinfo) return -1;
  auto *ee = static_cast<ExecEnv *>(thread);
  void *saved = ee->mmi_jlf;
  ee->mmi_jlf = ee->jlf_head;
  int r = invokerForXfer(ee, mb, pc, xinfo);
  ee->mmi_jlf = saved;
  return r;
}

int jit_PrepareForInvokerFromMMI(ExecEnv *ee, MethodBlock *mb) {
  if (!mb->terse_signature && vamo_ComputeTerseSignature) vamo_ComputeTerseSignature(ee, mb);
  // The new frame goes above the arguments; the caller's frame is left as it was.
  JavaFrame *frame = ee->current_frame;
  frame->top += mb->args_size;
  int r = vamo_mmijPushJavaFrame(ee, frame, nullptr, nullptr, 1, 256);
  frame->top -= mb->args_size;
  return r;
}

int jit_PrepareForInvokerForXfer(ExecEnv *ee, MethodBlock *mb) {
  int r = jit_PrepareForInvokerFromMMI(ee, mb);
  if (!r) {
    // The transfer is an optimisation the program did not ask for: its failure leaves nothing
    // pending, and the activation goes on in the interpreter untouched.
    ee->pending_exception = 0;
    ee->pending_object = nullptr;
    return 0;
  }
  // The compiled frame owns the activation now: the interpreter frame below the pushed one stands
  // for no method and holds neither the monitor nor the locals.
  JavaFrame *frame = ee->current_frame->prev;
  frame->mb = nullptr;
  frame->lock = nullptr;
  std::memset(frame->locals, 0, 8 * uint64_t(mb->nlocals));
  _vamo_jvmpi_transfer_event(ee, kXferKindInterpreterToCompiled, mb);
  return r;
}

int jit_isExcThreadDeathError(ExecEnv *ee) {
  void *ex = ee->pending_object;
  if (!ex) return 0;
  auto *table = *static_cast<MethodTable **>(ex);
  const char *name = table && table->clazz ? table->clazz->name : nullptr;
  return name && strcmp(name, "java/lang/ThreadDeath") == 0 ? 1 : 0;
}
