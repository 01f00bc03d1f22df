// The rewrite rules of the clean-up's mark walk (cleanup.h): each looks at one quadruple and,
// through its use-def and def-use chains, at its definitions or its single use, and simplifies:
// implied narrowings become moves, decided type checks go, a known array length replaces a length
// read, a conditional move that only feeds a compare joins the compare, an unused string
// construction goes. The tests of a rule all come before its first change.
#include <cstring>
#include <initializer_list>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/arg_reachdef.h"
#include "dataflow/cleanup.h"
#include "dataflow/quad_edit.h"
#include "frontend/loops.h"
#include "host/vamo.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

namespace {

bool is_register(uint16_t kind) { return quad_kind_form(kind) == QF_REG; }
bool is_small_imm(uint16_t kind) { return quad_kind_form(kind) == QF_IMM; }
uint32_t inline_position(uint64_t chain) { return uint32_t(chain >> 32); }
uint32_t pos_block(uint32_t p) { return p >> 16; }
uint32_t pos_index(uint32_t p) { return p & 0xffff; }
bool is_inline(uint16_t kind, uint64_t chain) { return (kind & OPND_INLINE_CHAIN) && chain != 0; }
bool is_move(const cattr *q) { return (opc_info_quadruple[cattr_opcode(q)] & OPI_COPY) != 0; }
void set_sources(cattr *q, unsigned n) { q->oflags = uint16_t((q->oflags & ~OF_NSRC_MASK) | n); }
void set_opcode(cattr *q, unsigned op) { q->word0 = (q->word0 & ~CA_OPCODE_MASK) | op; }

oprand_node *operand_list(const cattr *q) {
  if ((q->oflags & OF_NSRC_MASK) != 3) return nullptr;
  oprand_node *head;
  memcpy(&head, &q->slot[1], sizeof head);
  return head;
}
oprand_node *node_at(const cattr *q, int n) {
  oprand_node *x = operand_list(q);
  for (; x && n > 0; n--) x = x->next;
  return x;
}
int count_nodes(const cattr *q) {
  int n = 0;
  for (oprand_node *x = operand_list(q); x; x = x->next) n++;
  return n;
}

// A position's block and table entry; false for block 0, pads and positions outside the tables.
bool locate(minfo *mi, uint32_t p, bbattr **bb, cattr ***slot) {
  const uint32_t b = pos_block(p), i = pos_index(p);
  if (b == 0 || b >= mi->n_bb) return false;
  bbattr *x = mi->bbattr[b];
  if (!x || (x->flags & BB_DELETED) || i >= x->n_cattr) return false;
  *bb = x;
  *slot = &x->cattr[i];
  return true;
}

// The definition of a source: the one position of an inline chain from a block other than 0.
struct Def {
  bbattr *bb = nullptr;
  cattr **slot = nullptr;
  uint32_t position = 0;
  cattr *q() const { return slot ? *slot : nullptr; }
  uint32_t index() const { return uint32_t(slot - bb->cattr); }
  explicit operator bool() const { return slot != nullptr; }
};
Def definition(minfo *mi, uint16_t kind, uint64_t chain) {
  Def d;
  if (!is_inline(kind, chain)) return d;
  d.position = inline_position(chain);
  if (!locate(mi, d.position, &d.bb, &d.slot)) d.slot = nullptr;
  return d;
}
Def definition_of_slot(minfo *mi, const opnd &o) { return definition(mi, o.kind, o.value); }

// The origin of a value: from its definition through moves whose first source has an inline chain
// from a block other than 0.
Def origin(minfo *mi, Def d) {
  for (uint32_t steps = 0; d && steps <= mi->n_code; steps++) {
    const cattr *q = d.q();
    if (!is_move(q) || (q->oflags & OF_NSRC_MASK) != 1) break;
    Def next = definition_of_slot(mi, q->slot[1]);
    if (!next) break;
    d = next;
  }
  return d;
}

ClassBlock *owner_class(minfo *mi, const cattr *q) {
  const MethodBlock *mb = q->mb ? q->mb : mi->mb;
  return mb ? mb->clazz : nullptr;
}
// A resolved constant-pool entry of the class owning q's method, or null.
void *pool_entry(minfo *mi, const cattr *q, uint32_t index) {
  const ClassBlock *cls = owner_class(mi, q);
  if (!cls || !cls->constantpool || index == 0 || index >= cls->cp_count) return nullptr;
  const uint64_t entry = cls->constantpool[index];
  return (entry & 1) ? nullptr : reinterpret_cast<void *>(entry);
}
bool unresolved(const cattr *q) { return (q->word0 & CA_UNRESOLVED) != 0; }

// The class an allocation names: its constant word, or its constant-pool entry.
ClassBlock *allocated_class(minfo *mi, const cattr *q) {
  if (unresolved(q)) return nullptr;
  if (q->subop_h0 == 0) return reinterpret_cast<ClassBlock *>(q->constant);
  return static_cast<ClassBlock *>(pool_entry(mi, q, q->subop_h0));
}

// What a value's origin says of its class: a name, and the class when it is known.
struct ClassOf {
  const char *name = nullptr;
  ClassBlock *cls = nullptr;
};
ClassOf class_of(minfo *mi, const cattr *v, char *buffer, size_t size, dfinfo *df) {
  ClassOf c;
  if (!v) return c;
  switch (cattr_opcode(v)) {
    case OPC_NEW:
      if ((c.cls = allocated_class(mi, v))) c.name = c.cls->name;
      break;
    case OPC_SCONST:
      c.cls = vamo_classJavaLangString ? static_cast<ClassBlock *>(*vamo_classJavaLangString) : nullptr;
      c.name = "java/lang/String";
      break;
    case OPC_ANEWARRAY: {
      const ClassBlock *e = allocated_class(mi, v);
      if (!e || !e->name) break;
      const size_t n = strlen(e->name) + 4;
      char *s = buffer;
      if (n > size) s = df ? static_cast<char *>(dataflow_arena_alloc(mi, df, uint32_t(n))) : nullptr;
      if (!s) break;
      strcpy(s, "[L");
      strcat(s, e->name);
      strcat(s, ";");
      c.name = s;
      break;
    }
    default:
      break;
  }
  return c;
}

bool subclass(ClassBlock *k, ClassBlock *c) {
  return k && c && vamo_is_subclass_of && vamo_EE && vamo_is_subclass_of(k, c, vamo_EE()) != 0;
}
bool same_name(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

// ---------------------------------------------------------------------------------------------

// 1. x << 1 of an int field (the scaling of a 16-bit element index) becomes x + x.
void shift_of_a_field(minfo *mi, cattr *q) {
  if (q->subop_h0 != OPB_USHL || (q->oflags & OF_NSRC_MASK) != 2) return;
  if (!is_small_imm(q->slot[2].kind) || q->slot[2].reg != 1) return;
  const Def d = definition_of_slot(mi, q->slot[1]);
  if (!d || cattr_opcode(d.q()) != OPC_IGETFIELD) return;
  set_opcode(q, OPC_IOP2);
  q->subop_h0 = OPB_ADD;
  q->slot[2] = q->slot[1];
}

// Whether an IOP1 definition already yields a value in the range of narrowing `sub`.
bool implies(const cattr *d, unsigned sub) {
  const unsigned op = cattr_opcode(d);
  if (op == OPC_IOP1) {
    const unsigned k = d->subop_h0;
    switch (sub) {
      case OPU_x2S: return k == OPU_x2S || k == OPU_x2B || k == OPU_x2UB || k == OPU_x2Z;
      case OPU_x2C: return k == OPU_x2UB || k == OPU_x2Z;
      case OPU_x2B: return k == OPU_x2B || k == OPU_x2Z;
      case OPU_x2UB: return k == OPU_x2UB || k == OPU_x2Z;
      case OPU_x2Z: return k == OPU_x2Z;
      default: return false;
    }
  }
  if (sub != OPU_x2Z) return false;
  switch (op) {
    case OPC_ICMOVE_A: case OPC_ICMOVE_L: case OPC_ICMOVE_F: case OPC_ICMOVE_D: case OPC_ICMOVE_I: {
      const oprand_node *t = node_at(d, 2), *f = node_at(d, 3);
      return t && f && is_small_imm(t->kind) && is_small_imm(f->kind) && t->value <= 1 && f->value <= 1;
    }
    default:
      return false;
  }
}

// 2. A narrowing of a value that is already narrower becomes a move.
void implied_narrowing(minfo *mi, cattr *q) {
  const unsigned sub = q->subop_h0;
  if (sub < OPU_x2S || sub > OPU_x2Z || !is_register(q->slot[1].kind)) return;
  const Def d = definition_of_slot(mi, q->slot[1]);
  if (d && implies(d.q(), sub)) set_opcode(q, OPC_IMOVE);
}

// 3. The narrowing in front of a store that narrows the same way.
void narrowing_before_a_store(minfo *mi, bbattr *bb, uint32_t i) {
  cattr *q = bb->cattr[i];
  unsigned n = 0;
  if (cattr_opcode(q) == OPC_IASTORE) {
    switch (q->subop_h0) {
      case 3: n = OPU_x2B; break;
      case 4: n = OPU_x2S; break;
      case 5: n = OPU_x2C; break;
      default: return;
    }
  } else {
    switch (cattr_kind(q)) {
      case 5: n = OPU_x2C; break;
      case 8: n = OPU_x2B; break;
      case 9: n = OPU_x2S; break;
      case 12: n = OPU_x2B; break;
      default: return;
    }
  }
  oprand_node *value = node_at(q, 2);
  if (!value) return;
  const Def d = definition(mi, value->kind, value->value64);
  if (!d) return;
  cattr *D = d.q();
  if (!is_inline(D->slot[0].kind, D->slot[0].value) || cattr_opcode(D) != OPC_IOP1 || D->subop_h0 != n) return;
  const opnd &src = D->slot[1];
  const bool adjacent = d.bb == bb && d.index() + 1 == i;
  const bool own = (src.kind & 0xff) == (D->slot[0].kind & 0xff) && src.reg == D->slot[0].reg;
  if (adjacent || own) {
    // The store takes the narrowing's source; the narrowing goes.
    memcpy(static_cast<void *>(value), &src, sizeof(opnd));
    MoveUDChainEntry(mi, &D->slot[1].value, D->slot[1].kind & OPND_INLINE_CHAIN, uint16_t(d.bb->id),
                     uint16_t(d.index()), uint16_t(bb->id), uint16_t(i));
    cleanup_tidy_du_chains(mi, value->value64, value->kind & OPND_INLINE_CHAIN);
    ChangeNOP(mi, d.bb->id, int32_t(d.index()));
  } else {
    set_opcode(D, OPC_IMOVE);
  }
}

// 4. A cast whose outcome is known.
bool cast_is_known(minfo *mi, cattr *q, dfinfo *df) {
  const opnd &s = q->slot[1];
  if (is_small_imm(s.kind) && s.reg == 0) return true;  // null
  if (unresolved(q) || !is_register(s.kind)) return false;
  const Def d = definition_of_slot(mi, s);
  if (!d) return false;
  auto *c = reinterpret_cast<ClassBlock *>(q->constant);
  if (!c || !c->name) return false;
  if (same_name(c->name, "java/lang/Object")) return true;
  const Def v = origin(mi, d);
  const unsigned op = cattr_opcode(v.q());
  if (op != OPC_NEW && op != OPC_SCONST) return false;
  char buffer[8];
  const ClassOf k = class_of(mi, v.q(), buffer, sizeof buffer, df);
  return same_name(k.name, c->name) || subclass(k.cls, c);
}

// 5. new String(new StringBuffer ...) whose String nobody reads.
void unused_string(minfo *mi, bbattr *bb, uint32_t i) {
  cattr *q = bb->cattr[i];
  if ((q->subop_h1 & 0xff) != 2 || !(q->cflags & CF_STRING_CALL) || count_nodes(q) != 2) return;
  Def arg[2];
  Def chain[1][8];  // the moves from the String's copy back to the allocation, nearest first
  int n_moves[1] = {0};
  Def origin_of[2];
  for (int k = 0; k < 2; k++) {
    const oprand_node *n = node_at(q, k);
    arg[k] = definition(mi, n->kind, n->value64);
    if (!arg[k] || !is_argument_copy(cattr_opcode(arg[k].q()))) return;
    const cattr *a = arg[k].q();
    // The call is the copy's only use.
    if (!is_inline(a->slot[0].kind, a->slot[0].value) || inline_position(a->slot[0].value) != varref_position(bb->id, i))
      return;
    if (!is_register(a->slot[1].kind)) return;
    Def d = definition_of_slot(mi, a->slot[1]);
    uint32_t use = arg[k].position;
    for (uint32_t steps = 0; d && is_move(d.q()); steps++) {
      const cattr *m = d.q();
      if (steps > mi->n_code || (m->oflags & OF_NSRC_MASK) != 1 || !is_register(m->slot[1].kind)) return;
      if (k == 0) {
        // Each move between the String and its copy has one use, the next one towards the copy:
        // they go with it.
        if (n_moves[0] == 8 || !is_inline(m->slot[0].kind, m->slot[0].value) ||
            inline_position(m->slot[0].value) != use)
          return;
        chain[0][n_moves[0]++] = d;
      }
      use = d.position;
      d = definition_of_slot(mi, m->slot[1]);
    }
    if (!d) return;
    origin_of[k] = d;
    if (k == 0) {
      // The String's only use is the first move towards the copy (or the copy).
      const cattr *o = d.q();
      if (!is_inline(o->slot[0].kind, o->slot[0].value) || inline_position(o->slot[0].value) != use) return;
    }
  }
  if (cattr_opcode(origin_of[0].q()) != OPC_NEW || cattr_opcode(origin_of[1].q()) != OPC_NEW) return;
  ChangeNOP(mi, bb->id, int32_t(i));
  ChangeNOP(mi, arg[0].bb->id, int32_t(arg[0].index()));
  ChangeNOP(mi, arg[1].bb->id, int32_t(arg[1].index()));
  for (int m = 0; m < n_moves[0]; m++) ChangeNOP(mi, chain[0][m].bb->id, int32_t(chain[0][m].index()));
  ChangeNOP(mi, origin_of[0].bb->id, int32_t(origin_of[0].index()));
}

// 6. The length of an array that a specialisation record knows.
void known_length(minfo *mi, bbattr *bb, uint32_t i) {
  cattr *q = bb->cattr[i];
  const SpecRecordT *records = mi->crinfo ? mi->crinfo->spec_records : nullptr;
  if (!records || !is_register(q->slot[1].kind)) return;
  const Def d = definition_of_slot(mi, q->slot[1]);
  if (!d) return;
  const cattr *D = d.q();
  const unsigned op = cattr_opcode(D);
  const SpecRecordT *hit = nullptr;
  for (const SpecRecordT *r = records; r && !hit; r = r->next) {
    if (!(r->flags & SPECREC_LENGTH_KNOWN) || (r->flag_word & SPECREC_BARRED)) continue;
    switch (r->kind) {
      case SPECREC_PARAMETER:
        if (op == OPC_ALOCALCOPY && (D->slot[1].reg & 0xff) == r->local) hit = r;
        break;
      case SPECREC_STATIC_FIELD:
        if (op == OPC_AGETSTATIC && (D->word0 & CA_FIELD_SPECIALISED) && D->ref == reinterpret_cast<uint64_t>(r->field))
          hit = r;
        break;
      case SPECREC_PARAMETER_FIELD: {
        if (op != OPC_AGETFIELD || !(D->word0 & CA_FIELD_SPECIALISED) || D->ref != reinterpret_cast<uint64_t>(r->field))
          break;
        const Def p = definition_of_slot(mi, D->slot[1]);
        if (p && cattr_opcode(p.q()) == OPC_ALOCALCOPY && (p.q()->slot[1].reg & 0xff) == r->local) hit = r;
        break;
      }
      default:
        break;
    }
  }
  if (!hit) return;
  const int32_t length = hit->length;
  // q becomes a move of the length, which reads nothing: the array's definition loses this use.
  uint32_t here = varref_position(bb->id, i), def = d.position;
  DeleteEntryFromDUoprnd(mi, &def, &here);
  set_opcode(q, OPC_IMOVE);
  opnd &s = q->slot[1];
  s.value = 0;
  s.kind &= uint16_t(~OPND_INLINE_CHAIN);
  if (uint32_t(length) < 0x10000) {
    s.kind = uint16_t((s.kind & 0xff00) | quad_kind(QT_INT, QF_IMM));
    s.reg = uint16_t(length);
  } else {
    s.kind = uint16_t((s.kind & 0xff00) | quad_kind(QT_INT, QF_CONST));
    s.reg = OPND_REG_NONE;
    q->constant = uint64_t(int64_t(length));
    q->cflags |= CF_CONST_OPERAND;
  }
  q->slot[2].kind &= 0xff00;
  q->slot[2].reg = OPND_REG_NONE;
  set_sources(q, 1);
  q->oflags |= OF_EXC_NIBBLE;
  // A size check that is the length's only use takes the constant.
  const opnd &dst = q->slot[0];
  if (!is_small_imm(s.kind) || !is_register(dst.kind) || !is_inline(dst.kind, dst.value)) return;
  bbattr *ub;
  cattr **us;
  if (!locate(mi, inline_position(dst.value), &ub, &us) || cattr_opcode(*us) != OPC_SIZECHECK) return;
  cattr *U = *us;
  bool replaced = false;
  auto take = [&](opnd &o) {
    if (!is_register(o.kind) || !is_inline(o.kind, o.value) || o.reg != dst.reg) return;
    o = s;
    replaced = true;
  };
  switch (U->oflags & OF_NSRC_MASK) {
    case 2: take(U->slot[2]); [[fallthrough]];
    case 1: take(U->slot[1]); break;
    case 3:
      for (oprand_node *n = operand_list(U); n; n = n->next) {
        if (!is_register(n->kind) || !is_inline(n->kind, n->value64) || n->value != dst.reg) continue;
        memcpy(static_cast<void *>(n), &s, sizeof(opnd));
        replaced = true;
      }
      break;
    default:
      break;
  }
  if (replaced) ChangeNOP(mi, bb->id, int32_t(i));
}

// 7. A store check that cannot fail.
bool field_signature_names(const cattr *v, const char *name, minfo *mi) {
  if (cattr_opcode(v) != OPC_AALOAD || !is_register(v->slot[1].kind)) return false;
  const Def f = definition_of_slot(mi, v->slot[1]);
  if (!f || cattr_opcode(f.q()) != OPC_AGETFIELD || !f.q()->ref) return false;
  const char *sig = reinterpret_cast<const FieldBlock *>(f.q()->ref)->signature;
  // "[L" + name + ";": an array of references whose element class is `name`.
  if (!sig || strlen(sig) < 3 || strncmp(sig, "[L", 2) != 0) return false;
  const size_t n = strlen(sig) - 3;
  return strlen(name) == n && strncmp(sig + 2, name, n) == 0;
}

bool store_check_passes(minfo *mi, cattr *q, dfinfo *df) {
  const opnd &elem = q->slot[1], &value = q->slot[2];
  if (!is_register(elem.kind)) return false;
  if (is_small_imm(value.kind) && value.reg == 0) return true;  // storing null
  if (!is_register(value.kind) || !is_inline(elem.kind, elem.value) || !is_inline(value.kind, value.value))
    return false;
  const Def d1 = definition_of_slot(mi, elem);
  if (!d1) return false;
  const cattr *D1 = d1.q();
  // The chain of the target array.
  uint16_t target_kind;
  uint64_t target_chain;
  const unsigned d1_op = cattr_opcode(D1);
  if (d1_op == OPC_TARGETTYPELOAD && is_register(D1->slot[1].kind)) {
    target_kind = D1->slot[1].kind;
    target_chain = D1->slot[1].value;
  } else if (d1_op == OPC_EALOAD && cattr_kind(D1) == 1 && node_at(D1, 2)) {
    target_kind = node_at(D1, 2)->kind;
    target_chain = node_at(D1, 2)->value64;
  } else {
    return false;
  }
  Def v = origin(mi, definition_of_slot(mi, value));
  if (!v) return false;
  const cattr *V = v.q();

  // The class route.
  if (!unresolved(V)) {
    if (is_inline(target_kind, target_chain)) {
      const Def ao = origin(mi, definition(mi, target_kind, target_chain));
      if (ao && cattr_opcode(ao.q()) == OPC_ANEWARRAY && !unresolved(ao.q())) {
        ClassBlock *e = allocated_class(mi, ao.q());
        if (e && e->name) {
          if (same_name(e->name, "java/lang/Object")) return true;
          char buffer[128];
          const ClassOf k = class_of(mi, V, buffer, sizeof buffer, df);
          if (same_name(k.name, e->name) || subclass(k.cls, e)) return true;
        }
      }
    } else if (target_chain && !(target_kind & OPND_INLINE_CHAIN)) {
      const VARREF *a = reinterpret_cast<const VARREF *>(target_chain);
      const VARREF *b = a->next;
      if (b && !b->next && pos_block(a->position) && pos_block(b->position)) {
        Def da, db;
        if (locate(mi, a->position, &da.bb, &da.slot) && locate(mi, b->position, &db.bb, &db.slot)) {
          da.position = a->position;
          db.position = b->position;
          const Def oa = origin(mi, da), ob = origin(mi, db);
          const ClassBlock *ea = oa && cattr_opcode(oa.q()) == OPC_ANEWARRAY ? allocated_class(mi, oa.q()) : nullptr;
          const ClassBlock *eb = ob && cattr_opcode(ob.q()) == OPC_ANEWARRAY ? allocated_class(mi, ob.q()) : nullptr;
          if (ea && eb && ea->name && same_name(ea->name, eb->name) && field_signature_names(V, ea->name, mi))
            return true;
        }
      }
    }
  }

  // The same-array route: the value was read from the array it is stored into, the two array
  // operands reached by the one same definition (a list can name the same definitions and still
  // see different arrays on different paths).
  auto same_definition = [](uint16_t ka, uint64_t a, uint16_t kb, uint64_t b) {
    return is_inline(ka, a) && is_inline(kb, b) &&
           SAME_CHAIN(inline_position(a), inline_position(b), ka & OPND_INLINE_CHAIN, kb & OPND_INLINE_CHAIN) != 0;
  };
  if (cattr_opcode(V) == OPC_EALOAD && cattr_kind(V) == 2 && d1_op == OPC_EALOAD && cattr_kind(D1) == 1) {
    const oprand_node *x = node_at(V, 2), *y = node_at(D1, 2);
    return x && y && is_register(x->kind) && is_register(y->kind) && x->value == y->value &&
           same_definition(x->kind, x->value64, y->kind, y->value64);
  }
  if (cattr_opcode(V) == OPC_EALOAD) {
    const oprand_node *first = node_at(V, 0);
    if (first) {
      const Def w = definition(mi, first->kind, first->value64);
      if (w) V = w.q();
    }
  }
  const unsigned v_op = cattr_opcode(V);
  if (d1_op == OPC_TARGETTYPELOAD && (v_op == OPC_AALOAD || v_op == OPC_EADDR) &&
      (V->oflags & OF_NSRC_MASK) >= 1 && is_register(V->slot[1].kind) && V->slot[1].reg == D1->slot[1].reg)
    return same_definition(V->slot[1].kind, V->slot[1].value, D1->slot[1].kind, D1->slot[1].value);
  return false;
}

// 8. A conditional move of two constants, one of them 0, that only feeds a compare with zero.
void cmove_into_compare(minfo *mi, bbattr *bb, uint32_t i) {
  cattr *q = bb->cattr[i];
  const opnd &d = q->slot[0];
  if (!is_inline(d.kind, d.value) || count_nodes(q) != 4) return;
  const uint32_t use = inline_position(d.value);
  bbattr *ub;
  cattr **us;
  if (!locate(mi, use, &ub, &us)) return;
  if (ub == bb) {
    if (pos_index(use) != i + 1) return;
  } else {
    if (i + 1 != bb->n_cattr || pos_index(use) != 0 || bb_n_succ(mi, bb) < 1) return;
    const int32_t s = bb->succ[0];
    if (uint32_t(s < 0 ? -s : s) != ub->id || ub->n_pred != 1) return;
  }
  cattr *U = *us;
  if (cattr_opcode(U) != OPC_ICMP1 || (U->subop_h0 != 2 && U->subop_h0 != 3)) return;
  if (!is_register(U->slot[1].kind) || U->slot[1].reg != d.reg) return;
  oprand_node *a = node_at(q, 0), *b = node_at(q, 1), *t = node_at(q, 2), *f = node_at(q, 3);
  if (!is_small_imm(t->kind) || !is_small_imm(f->kind) || (t->value == 0) == (f->value == 0)) return;
  bool reverse = t->value != 0;
  if (U->subop_h0 == 3) reverse = !reverse;
  const uint32_t ui = pos_index(use);
  set_opcode(U, cattr_opcode(q) == OPC_ICMOVE_I ? OPC_ICMP2 : OPC_ACMP2);
  U->subop_h0 = uint16_t(reverse ? reverse_jump_cond_common(q->subop_h0) : q->subop_h0);
  memcpy(static_cast<void *>(&U->slot[1]), a, sizeof(opnd));
  memcpy(static_cast<void *>(&U->slot[2]), b, sizeof(opnd));
  set_sources(U, 2);
  U->constant = q->constant;
  U->cflags |= CF_CONST_OPERAND;
  for (opnd *o : {&U->slot[1], &U->slot[2]}) {
    if (!is_register(o->kind)) continue;
    MoveUDChainEntry(mi, &o->value, o->kind & OPND_INLINE_CHAIN, uint16_t(bb->id), uint16_t(i), uint16_t(ub->id),
                     uint16_t(ui));
    cleanup_tidy_du_chains(mi, o->value, o->kind & OPND_INLINE_CHAIN);
  }
  ChangeNOP(mi, bb->id, int32_t(i));
}

}  // namespace

void cleanup_tidy_du_chains(minfo *mi, uint64_t chain, uint32_t inline_flag) {
  auto tidy = [&](uint32_t def) {
    bbattr *bb;
    cattr **slot;
    if (!locate(mi, def, &bb, &slot)) return;
    opnd &d = (*slot)->slot[0];
    if (d.value == 0 || (d.kind & OPND_INLINE_CHAIN)) return;
    // Insertion sort of a short list, then drop repeats.
    VARREF *sorted = nullptr;
    for (VARREF *n = reinterpret_cast<VARREF *>(d.value); n;) {
      VARREF *next = n->next;
      VARREF **at = &sorted;
      while (*at && (*at)->position < n->position) at = &(*at)->next;
      if (*at && (*at)->position == n->position) {
        n = next;  // a repeat: abandoned
        continue;
      }
      n->next = *at;
      *at = n;
      n = next;
    }
    if (sorted && !sorted->next) {
      d.value = uint64_t(sorted->position) << 32;
      d.kind |= OPND_INLINE_CHAIN;
    } else {
      d.value = reinterpret_cast<uint64_t>(sorted);
    }
  };
  if (chain == 0) return;
  if (inline_flag) {
    tidy(inline_position(chain));
    return;
  }
  for (const VARREF *n = reinterpret_cast<const VARREF *>(chain); n; n = n->next) tidy(n->position);
}

void cleanup_rewrite(minfo *mi, dfinfo *df, bbattr *bb, uint32_t i) {
  cattr *q = bb->cattr[i];
  switch (cattr_opcode(q)) {
    case OPC_LOP15:
      shift_of_a_field(mi, q);
      break;
    case OPC_IOP1:
      implied_narrowing(mi, q);
      break;
    case OPC_IASTORE: case OPC_EASTORE:
      narrowing_before_a_store(mi, bb, i);
      break;
    case OPC_CHECKCAST:
      if (cast_is_known(mi, q, df)) ChangeNOP(mi, bb->id, int32_t(i));
      break;
    case OPC_VINVOKE:
      unused_string(mi, bb, i);
      break;
    case OPC_ARRAYLENGTH:
      known_length(mi, bb, i);
      break;
    case OPC_CLASSTYPECHECK:
      if (store_check_passes(mi, q, df)) ChangeNOP(mi, bb->id, int32_t(i));
      break;
    case OPC_ICMOVE_A: case OPC_ICMOVE_I:
      cmove_into_compare(mi, bb, i);
      break;
    default:
      break;
  }
}
