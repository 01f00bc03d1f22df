// First lowering stage: canonical operand order of commutative operations and cancelled double
// boolean negations; and the no-operation skipping of the dataflow passes.
#include <cstring>

#include "bbattr.h"
#include "dataflow/quad_edit.h"
#include "minfo.h"
#include "op_codes.h"
#include "quadgen/lowering.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"

namespace {

bool removed(const cattr *c) { return (c->oflags & OF_REMOVED) != 0; }

}  // namespace

bool quad_commutative(unsigned subop) {
  switch (subop) {
    case OPB_ADD: case OPB_MUL: case OPB_AND: case OPB_OR: case OPB_XOR: case OPB_MAX:
    case OPB_MIN: case OPB_UMUL:
      return true;
    default:
      return false;
  }
}

void quad_order_commutative(cattr *c) {
  if (!quad_commutative(c->subop_h0)) return;
  const bool r1 = quad_kind_form(c->slot[1].kind) == QF_REG;
  const bool r2 = quad_kind_form(c->slot[2].kind) == QF_REG;
  if (r1 && !(r2 && c->slot[1].reg > c->slot[2].reg)) return;
  // The whole slots (kind, value, flags and chain) change places, and the marks with them.
  opnd t = c->slot[1];
  c->slot[1] = c->slot[2];
  c->slot[2] = t;
  const uint32_t m1 = c->word0 & 0x200000, m2 = c->word0 & 0x800000;
  c->word0 = (c->word0 & ~0xa00000u) | (m1 ? 0x800000u : 0) | (m2 ? 0x200000u : 0);
}

namespace {

bool self_boolnot(const cattr *c) {
  return cattr_opcode(c) == OPC_IOP1 && c->subop_h0 == OPU_BOOLNOT &&
         quad_kind_form(c->slot[0].kind) == QF_REG && quad_kind_form(c->slot[1].kind) == QF_REG &&
         c->slot[0].reg == c->slot[1].reg;
}

// A self-negation at index i cancels with the nearest earlier self-negation of the same register,
// across removed quadruples and self-negations of other registers only.
void cancel_double_negation(minfo *mi, dfinfo *df, bbattr *bb, int i) {
  const uint16_t reg = bb->cattr[i]->slot[0].reg;
  for (int j = i - 1; j >= 0; j--) {
    const cattr *p = bb->cattr[j];
    if (removed(p)) continue;
    if (!self_boolnot(p)) return;
    if (p->slot[0].reg != reg) continue;
    jit_quad_passes.ChangeNOP(mi, bb->id, i);
    jit_quad_passes.ChangeNOP(mi, bb->id, j);
    df->flags |= DF_WANT_COPYPROPA;
    return;
  }
}

}  // namespace

int TransformForArchitecture_first(minfo *mi, dfinfo *df) {
  for (int64_t b = (int64_t)mi->n_bb - 1; b >= 0; b--) {
    bbattr *bb = mi->bbattr[b];
    if (!bb || bb->n_cattr == 0 || (bb->flags & BB_DELETED)) continue;
    for (int i = (int)bb->n_cattr - 1; i >= 0; i--) {
      cattr *c = bb->cattr[i];
      if (removed(c)) continue;
      const unsigned op = cattr_opcode(c);
      if (op < 4 || op > 30) continue;
      if (op == OPC_IOP2 || op == OPC_LOP2 || op == OPC_FOP2 || op == OPC_DOP2) quad_order_commutative(c);
      if (self_boolnot(c)) cancel_double_negation(mi, df, bb, i);
    }
  }
  if (mi->cins) {
    jit_quad_passes.bb_renumbering(mi, 0);
    mi->flags |= MI_UD_STALE;
    df->flags |= DF_GRAPH_CHANGED;
  }
  if (df->flags & DF_GRAPH_CHANGED) {
    df->flags &= ~DF_GRAPH_CHANGED;
    dfinfo_drop_caches(df);
    jit_quad_passes.regenerate_dfs_list(mi);
  }
  return 0;
}

cattr **SkipNopForward(cattr **slot, cattr **last) {
  for (; slot <= last; slot++)
    if (!removed(*slot)) return slot;
  return nullptr;
}

cattr **SkipNopBackward(cattr **slot, cattr **first) {
  for (; slot >= first; slot--)
    if (!removed(*slot)) return slot;
  return nullptr;
}
