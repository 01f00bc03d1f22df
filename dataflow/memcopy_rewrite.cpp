// System.arraycopy into a memory copy (memcopy.h): the recognition of the call, the rewrite, and
// the two analyses of existing memory copies.
#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/arg_reachdef.h"
#include "dataflow/memcopy.h"
#include "dataflow/quad_edit.h"
#include "host/options.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t kArgumentPseudo = 0x0000ffff;  // a value present at the method's entry
constexpr uint32_t kMemcopyMarks = TM_MEMCOPY_SRC_POS | TM_MEMCOPY_DST_POS | TM_MEMCOPY_LENGTH;

inline uint32_t position_of(uint32_t block, uint32_t index) { return block << 16 | index; }
inline uint32_t inline_position(uint64_t chain) { return uint32_t(chain >> 32); }
bool has_inline_chain(uint16_t kind, uint64_t chain) {
  return (kind & OPND_INLINE_CHAIN) && chain != 0;
}

oprand_node *node_list(const cattr *q) {
  oprand_node *head;
  memcpy(&head, &q->slot[1], sizeof head);
  return head;
}

// The five operand nodes of a call or memory copy, or false when it has another number.
bool five_nodes(const cattr *q, oprand_node *n[5]) {
  if ((q->oflags & OF_NSRC_MASK) != 3) return false;
  int k = 0;
  for (oprand_node *p = node_list(q); p; p = p->next) {
    if (k == 5) return false;
    n[k++] = p;
  }
  return k == 5;
}

uint32_t argument_slots(const minfo *mi) { return mi->mb ? mi->mb->args_size : 0; }

// What is known of one array operand: its signature, whether it is a fresh allocation (and the
// answer of CheckFirstUse for it), whether it is a parameter, and the quadruple it comes from.
struct ArrayFacts {
  const char *sig = nullptr;
  int fresh = 0, first_use = 0;
  bool param = false;
  uint32_t origin = 0;  // position of the defining quadruple; 0 for a parameter
};

// The facts of a value whose definition is `def` as seen from the use at (use_bb, use_slot); a
// register source `reg` reaching from the method entry is a parameter. False when the definition
// gives nothing to go on.
bool facts_from(minfo *mi, uint32_t def, uint16_t kind, uint16_t reg, bbattr *use_bb,
                cattr **use_slot, ArrayFacts *f) {
  if ((def >> 16) != 0) {
    bbattr *obb;
    cattr **oslot;
    if (!memcopy_quad_at(mi, def, &obb, &oslot)) return false;
    f->origin = position_of(obb->id, uint32_t(oslot - obb->cattr));
    f->sig = GetSignatureFromCattr(mi, obb, oslot, use_bb, use_slot, &f->fresh, &f->first_use);
    return true;
  }
  if (def == kArgumentPseudo && quad_kind_form(kind) == QF_REG && reg < argument_slots(mi)) {
    f->param = true;
    f->sig = memcopy_param_signature(mi, reg);
    return true;
  }
  return false;
}

// The array an argument copy passes: its first source's definition, followed back through moves
// whose source has one definition in a real block, to the quadruple that made the value.
bool array_of_copy(minfo *mi, bbattr *abb, cattr **aslot, ArrayFacts *f) {
  const opnd &src = (*aslot)->slot[1];
  uint32_t def = inline_position(src.value);
  if ((def >> 16) != 0) {
    for (uint32_t steps = 0; steps <= mi->n_code; steps++) {  // a cycle of moves ends the walk
      bbattr *obb;
      cattr **oslot;
      if (!memcopy_quad_at(mi, def, &obb, &oslot)) return false;
      const cattr *o = *oslot;
      const unsigned n_src = o->oflags & OF_NSRC_MASK;
      if (!(opc_info_quadruple[cattr_opcode(o)] & OPI_COPY) || n_src == 0 || n_src == 3) break;
      if (!has_inline_chain(o->slot[1].kind, o->slot[1].value)) break;
      const uint32_t next = inline_position(o->slot[1].value);
      if ((next >> 16) == 0) break;
      def = next;
    }
  }
  return facts_from(mi, def, src.kind, src.reg, abb, aslot, f);
}

// Whether the constant ranges [s, s + n) and [d, d + n) cannot meet.
bool ranges_apart(int64_t s, int64_t d, int64_t n) { return !(d - n < s && s < d + n); }

// The element kind of an array signature's second character, or 0.
unsigned element_kind(char c) {
  switch (c) {
    case 'B': return T_BYTE;
    case 'C': return T_CHAR;
    case 'D': return T_DOUBLE;
    case 'F': return T_FLOAT;
    case 'I': return T_INT;
    case 'J': return T_LONG;
    case 'S': return T_SHORT;
    case 'Z': return T_BOOLEAN;
    default: return 0;
  }
}

// The thread's mode word (ExecEnv 0x1b0) must be 0 for a reference copy.
bool ee_allows_reference_copy() {
  const auto *ee = static_cast<const ExecEnv *>(vamo_EE ? vamo_EE() : nullptr);
  return ee && ee->mode_word == 0;
}

// An argument copy in its NOP form becomes the null check of the array register `reg`.
void make_null_check(cattr *a, uint16_t reg) {
  a->word0 = OPC_NULLCHECK;
  a->target = 0;
  a->second = 0;
  a->subop = 0;
  a->ref = 0;
  a->constant = 0;
  a->mb = nullptr;
  a->h124 = 0;
  a->h126 = 0;
  a->cflags = 0;
  a->pc = -1;
  a->oflags = uint16_t((a->oflags & ~(OF_EXC_NIBBLE | OF_REMOVED | OF_NSRC_MASK)) | 0x1000 | 1);
  for (int k = 0; k < 3; k++) {
    opnd &s = a->slot[k];
    s.kind = k == 1 ? uint16_t(OPND_T_REF | OPND_F_REG) : 0;
    s.alloc_word = 0;
    s.reg = k == 1 ? reg : OPND_REG_NONE;
    s.value = 0;
  }
}

}  // namespace

int is_System_arraycopy_call(minfo *mi, const cattr *call) {
  if (cattr_opcode(call) != OPC_VINVOKE || (call->subop_h1 & 0xff) != 5) return 0;
  if (call->word0 & CA_UNRESOLVED) return 0;
  const MethodBlock *m = memcopy_callee(mi, call);
  if (!m || !m->name || !m->signature || !m->clazz || !m->clazz->name) return 0;
  const char *cls = m->clazz->name;
  if (m->name[0] != 'a' || strlen(cls) < 11 || cls[10] != 'S') return 0;
  if (strcmp(cls, "java/lang/System") || strcmp(m->name, "arraycopy") ||
      strcmp(m->signature, "(Ljava/lang/Object;ILjava/lang/Object;II)V"))
    return 0;
  if (optionsSet[0] && queryOption("NINLINE_ARRAYCOPY")) return 0;
  return 1;
}

void TransformMEMCOPY(minfo *mi, bbattr *bb, cattr **slot) {
  cattr *call = *slot;
  const uint32_t ci = uint32_t(slot - bb->cattr);

  // 1. Five arguments, each from one argument copy; the five copies are the entries directly in
  // front of the call, so nothing between them and the call redefines their sources.
  oprand_node *nodes[5];
  if (!five_nodes(call, nodes) || ci < 5) return;
  cattr **copy[5];
  uint32_t taken = 0;
  for (int k = 0; k < 5; k++) {
    if (!has_inline_chain(nodes[k]->kind, nodes[k]->value64)) return;
    const uint32_t p = inline_position(nodes[k]->value64);
    const uint32_t i = p & 0xffff;
    if ((p >> 16) != bb->id || i < ci - 5 || i >= ci || (taken & (1u << (ci - i)))) return;
    taken |= 1u << (ci - i);
    copy[k] = &bb->cattr[i];
    const cattr *a = *copy[k];
    if ((a->oflags & OF_REMOVED) || !is_argument_copy(cattr_opcode(a))) return;
    const opnd &src = a->slot[1];
    if (k == 0 || k == 2) {
      if (quad_kind_form(src.kind) != QF_REG || !has_inline_chain(src.kind, src.value)) return;
    } else if (quad_kind_form(src.kind) != QF_REG && quad_kind_form(src.kind) != QF_IMM) {
      return;
    }
  }

  // 2. The two arrays.
  ArrayFacts s, d;
  if (!array_of_copy(mi, bb, copy[0], &s) || !array_of_copy(mi, bb, copy[2], &d)) return;

  // 3. Arrays of one element type: both signatures must name arrays (a class name such as LDog;
  // is no element type).
  if (!s.sig || !d.sig || s.sig[0] != '[' || d.sig[0] != '[' || s.sig[1] == 0 || s.sig[1] != d.sig[1])
    return;
  unsigned kind = element_kind(s.sig[1]);
  if (s.sig[1] == 'L' || s.sig[1] == '[') {
    // No store check is made: only a fresh destination of exactly the source's type is safe.
    if (!ee_allows_reference_copy() || !d.fresh || strcmp(s.sig, d.sig) != 0) return;
    kind = T_REFERENCE;
  }
  if (kind == 0) return;

  // 4. Whether the copy needs no care for overlap.
  uint16_t no_overlap;
  if (!s.fresh && !d.fresh) no_overlap = 0;
  else if (!s.fresh) no_overlap = (s.param || d.first_use) ? 1 : 0;
  else if (!d.fresh) no_overlap = (d.param || s.first_use) ? 1 : 0;
  else no_overlap = s.origin != d.origin ? 1 : 0;
  const opnd &sp = (*copy[1])->slot[1], &dp = (*copy[3])->slot[1], &len = (*copy[4])->slot[1];
  if (!no_overlap && quad_kind_form(sp.kind) == QF_IMM && quad_kind_form(dp.kind) == QF_IMM &&
      quad_kind_form(len.kind) == QF_IMM)
    no_overlap = ranges_apart(sp.reg, dp.reg, len.reg) ? 1 : 0;

  // The new operand nodes live as long as the quadruple.
  oprand_node *made[5];
  for (oprand_node *&n : made) {
    n = static_cast<oprand_node *>(jit_wmem_alloc(0, mi->wmem, sizeof(oprand_node)));
    if (!n) return;
  }

  // 5. The copies' sources become the memory copy's operands; the copies are deleted.
  const uint16_t array_reg[2] = {(*copy[0])->slot[1].reg, (*copy[2])->slot[1].reg};
  for (int k = 4; k >= 0; k--) {
    cattr *a = *copy[k];
    const uint32_t ai = uint32_t(copy[k] - bb->cattr);
    oprand_node *n = made[k];
    memset(n, 0, sizeof *n);
    memcpy(n, &a->slot[1], sizeof(opnd));
    n->next = k == 4 ? nullptr : made[k + 1];
    MoveUDChainEntry(mi, &n->value64, n->kind & OPND_INLINE_CHAIN, uint16_t(bb->id), uint16_t(ai),
                     uint16_t(bb->id), uint16_t(ci));
    ChangeNOP(mi, bb->id, int32_t(ai));
  }

  // 6. The null checks made next carry no chains.
  mi->flags |= MI_UD_STALE;

  // 7. The arrays stay checked for null where their copies were.
  make_null_check(*copy[0], array_reg[0]);
  make_null_check(*copy[2], array_reg[1]);

  // 8. The call becomes the memory copy.
  call->word0 = (call->word0 & ~(CA_OPCODE_MASK | kMemcopyMarks)) | OPC_MEMCOPY;
  cattr_set_kind(call, kind);
  call->oflags = uint16_t((call->oflags & ~OF_NSRC_MASK) | 3);
  memcpy(&call->slot[1], &made[0], sizeof made[0]);
  call->subop_h0 = no_overlap;
  AnalyzeMEMCOPY_ArgsPositive(mi, bb, slot);
}

void AnalyzeMEMCOPY_ArgsDifferent(minfo *mi, bbattr *bb, cattr **slot) {
  cattr *m = *slot;
  if ((bb->flags & BB_IN_TRY) || m->subop_h0 != 0) return;
  oprand_node *nodes[5];
  if (!five_nodes(m, nodes)) return;

  ArrayFacts f[2];
  for (int k = 0; k < 2; k++) {
    const oprand_node *n = nodes[2 * k];
    if (n->value64 == 0) return;
    const uint32_t def = (n->kind & OPND_INLINE_CHAIN)
                             ? inline_position(n->value64)
                             : reinterpret_cast<const VARREF *>(n->value64)->position;
    if (!facts_from(mi, def, n->kind, n->value, bb, slot, &f[k])) return;
  }
  const ArrayFacts &s = f[0], &d = f[1];
  const bool s_inline = (nodes[0]->kind & OPND_INLINE_CHAIN) != 0;
  const bool d_inline = (nodes[2]->kind & OPND_INLINE_CHAIN) != 0;

  bool apart = false;
  if (s.fresh && s_inline) {
    if (d.fresh && s.origin != d.origin && d_inline) apart = true;
    if ((d_inline && d.param) || s.first_use) apart = true;
  }
  if (d.fresh && d_inline && ((s_inline && s.param) || d.first_use)) apart = true;
  if (!apart && quad_kind_form(nodes[1]->kind) == QF_IMM &&
      quad_kind_form(nodes[3]->kind) == QF_IMM && quad_kind_form(nodes[4]->kind) == QF_IMM)
    apart = ranges_apart(nodes[1]->value, nodes[3]->value, nodes[4]->value);
  if (apart) m->subop_h0 = 1;
}

void AnalyzeMEMCOPY_ArgsPositive(minfo *, bbattr *, cattr **slot) {
  cattr *m = *slot;
  if ((m->oflags & OF_NSRC_MASK) != 3) return;
  int k = 0;
  for (const oprand_node *n = node_list(m); n && k < 5; n = n->next, k++) {
    if (quad_kind_form(n->kind) != QF_IMM) continue;
    if (k == 1) m->word0 |= TM_MEMCOPY_SRC_POS;
    if (k == 3) m->word0 |= TM_MEMCOPY_DST_POS;
    if (k == 4) m->word0 |= TM_MEMCOPY_LENGTH;
  }
}
