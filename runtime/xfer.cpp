// The interpreter-to-compiled transfer: the compiled frame that invokerForXfer builds below its own
// frame, filled from the interpreter's frame by the transfer point's local map; the profiler events
// of a transfer and of a method header; and the compile-time move of the transfer point.
//
// The interpreter frame gives up its method, monitor and locals only once the compiled activation's
// Java frame has been pushed (jit_PrepareForInvokerForXfer, runtime/invokers.cpp): until then a
// failing transfer leaves the activation exactly as it was and the interpreter goes on with it.
#include "runtime/xfer.h"

#include <cstring>

#include "bbattr.h"
#include "host/compile_stages.h"
#include "host/vamo.h"
#include "minfo.h"
#include "runtime/invokers.h"
#include "vmrecords.h"
#include "xfer_point.h"

namespace {

// The bit of an extended event in the VM's JVMPI flag record (its second word).
bool event_wanted(uint32_t event) {
  if (!vamo_jvmpi_info || !vamo_jvmpi_generic_event) return false;
  uint32_t w;
  std::memcpy(&w, static_cast<const char *>(vamo_jvmpi_info) + 4, 4);
  return (w >> (event - 2000)) & 1;
}

template <class T>
void put(uint8_t *record, int offset, T value) {
  std::memcpy(record + offset, &value, sizeof value);
}

}  // namespace

void vamo_CalculateXferInfo(ExecEnv *ee, MethodBlock *mb, void *frame_base, void *area, void *xinfo) {
  auto *a = static_cast<XferArea *>(area);
  if (!mb->terse_signature && vamo_ComputeTerseSignature) vamo_ComputeTerseSignature(ee, mb);
  const uint8_t *t = mb->terse_signature;
  while (*t != TERSE_END) t++;
  a->return_code = t[1];
  // One 8-byte slot per argument below the invoker's frame, as invokerFromMMI reserves them.
  uint64_t fp = reinterpret_cast<uint64_t>(frame_base) - 8 * uint64_t(mb->args_size - mb->n_long_args);
  a->fp = fp;
  a->sp = fp - int64_t(static_cast<const XferPointInfo *>(xinfo)->frame_size);
}

uint64_t vamo_CreateJitFrame(MethodBlock *mb, void *, void *sp, ExecEnv *ee, uint64_t, void *return_address,
                             void *xinfo) {
  const auto *info = static_cast<const XferPointInfo *>(xinfo);
  const XferLocalMap *map = info->map;
  char *fp = static_cast<char *>(sp) + info->frame_size;
  JavaFrame *frame = ee->current_frame;
  const uint64_t *locals = frame->locals;
  if (!map || map->resume == 0) return 0;
  for (int32_t k = 0; k < map->count; k++) {
    const XferLocalEntry &e = map->entries[k];
    char *to = fp + (e.var / 4) * 4;  // a multiple of 4, rounded toward zero
    std::memcpy(to, &locals[e.slot], e.is64 ? 8 : 4);
  }
  std::memcpy(fp - 16, &return_address, 8);
  std::memcpy(fp - 8, &fp, 8);
  if (mb->access & ACC_SYNCHRONIZED) std::memcpy(fp - 24, &frame->lock, 8);
  return map->resume;
}

void _vamo_jvmpi_transfer_event(ExecEnv *ee, int kind, MethodBlock *mb) {
  if (!event_wanted(kEventTransfer)) return;
  alignas(8) uint8_t record[88] = {};
  put<uint32_t>(record, 0x00, kEventTransfer);
  put(record, 0x08, ee);
  put(record, 0x10, mb);
  put(record, 0x18, mb->clazz);
  put<uint32_t>(record, 0x28, 1);
  put<uint32_t>(record, 0x2c, uint32_t(kind));
  vamo_jvmpi_generic_event(record);
}

extern "C" void _vamo_jvmpi_method_load2_event(MethodBlock *mb, const char *name, void *code_start,
                                               uint32_t code_size) {
  if (!event_wanted(kEventMethodLoad2)) return;
  alignas(8) uint8_t record[88] = {};
  put<uint32_t>(record, 0x00, kEventMethodLoad2);
  put(record, 0x10, mb);
  put(record, 0x28, name);
  put<uint32_t>(record, 0x30, 1);
  put<uint32_t>(record, 0x34, 1);
  put(record, 0x38, code_start);
  put<uint32_t>(record, 0x40, code_size);
  vamo_jvmpi_generic_event(record);
}

// The transfer-entry hook before the front end reads the bytecode: the locals need no preparation.
void initialize_lvar_access_for_mmi2jit(minfo *) {}

void move_mmi_tp_to_succeeding_bb(minfo *mi, linfo *L, void *tp) {
  auto *words = static_cast<uint64_t *>(tp);
  const lattr *la = L->outermost;
  if (!la || !la->exit || la->n_exit <= 0) return;
  bbattr *b = mi->bbattr[la->exit[0]];
  if (!b || b->n_succ == 0) return;
  int32_t s = b->succ[0];
  bbattr *d = mi->bbattr[s < 0 ? -s : s];
  auto *c = reinterpret_cast<bbattr *>(words[kXferDataResumeBlock]);
  if (c) c->flags2 &= ~uint32_t(BB2_XFER_RESUME);
  d->flags2 |= BB2_XFER_RESUME;
  words[kXferDataResumeBlock] = reinterpret_cast<uint64_t>(d);
  if (L->flags & LI_XFER_BEFORE_TOP) L->flags &= ~uint32_t(LI_XFER_BEFORE_TOP);
  else L->flags &= ~uint32_t(LI_XFER | LI_XFER_MAY_DELETE);
  // The loop that now holds the point is kept: also when L carried the other mark, which the
  // comparison of loop indexes could never tell apart.
  if ((d->flags & BB_LOOP) && d->loop_index >= 0 && uint32_t(d->loop_index) < mi->n_loop)
    mi->linfo[d->loop_index]->flags |= LI_XFER;
}
