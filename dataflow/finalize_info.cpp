// Last uses of objects whose class has a finalizer (livevar.h): such an object must stay
// reachable while the code that uses it runs, so none of its uses is its last.
#include "dataflow/livevar.h"
#include "dataflow/livevar_sets.h"
#include "dataflow/quad_edit.h"
#include "vmrecords.h"

using namespace livevar;

namespace {

// The class an OPC_NEW allocates: the constant-pool entry named by its sub-operation in the pool
// of the class owning the quadruple's method, or, with sub-operation 0, its class word.
const ClassBlock *allocated_class(const minfo *mi, const bbattr *bb, const cattr *q) {
  if (q->subop_h0 == 0) return reinterpret_cast<const ClassBlock *>(q->target);
  const MethodBlock *owner = q->mb ? q->mb : bb->mb ? bb->mb : mi->mb;
  if (!owner || !owner->clazz || !owner->clazz->constantpool) return nullptr;
  return reinterpret_cast<const ClassBlock *>(owner->clazz->constantpool[q->subop_h0]);
}

}  // namespace

void analyzeCattr(cattr **use, cattr **alloc) {
  cattr *u = *use;
  const opnd &d = (*alloc)->slot[0];
  auto unmark = [&](uint16_t &kind, uint16_t reg) {
    if ((kind & OPND_FORM_MASK) == (d.kind & OPND_FORM_MASK) && reg == d.reg &&
        (kind & OPND_LAST_USE))
      kind &= uint16_t(~OPND_LAST_USE);
  };
  switch (u->oflags & OF_NSRC_MASK) {
    case 2:
      unmark(u->slot[2].kind, u->slot[2].reg);
      [[fallthrough]];
    case 1:
      unmark(u->slot[1].kind, u->slot[1].reg);
      break;
    case 3:
      for (oprand_node *n = quad_oprand_head(u); n; n = n->next) unmark(n->kind, n->value);
      break;
    default:
      break;
  }
}

void ComputeFinalizeInfo(minfo *mi) {
  for (uint32_t b = 1; b + 2 <= mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    for (uint32_t i = bb->n_cattr; i-- > 0;) {
      cattr *q = bb->cattr[i];
      if ((q->oflags & OF_REMOVED) || cattr_opcode(q) != OPC_NEW || (q->word0 & CA_UNRESOLVED))
        continue;
      const ClassBlock *cb = allocated_class(mi, bb, q);
      if (!cb || !cb->finalizer) continue;
      if (mi->flags & MI_UD_STALE) return;
      const opnd &d = q->slot[0];
      auto visit = [&](uint32_t pos) {
        if ((pos >> 16) == 0 || !chain_quad_at(mi, pos)) return;
        analyzeCattr(&mi->bbattr[pos >> 16]->cattr[pos & 0xffff], &bb->cattr[i]);
      };
      if (d.value == 0) continue;
      if (d.kind & OPND_INLINE_CHAIN) {
        visit(uint32_t(d.value >> 32));
      } else {
        for (const VARREF *n = reinterpret_cast<const VARREF *>(d.value); n; n = n->next)
          visit(n->position);
      }
    }
  }
}
