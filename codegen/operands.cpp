// Operand descriptors of quadruple operands, by the operand's form (low nibble of its kind) and
// type (high nibble).
#include "codegen/operands.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "bbattr.h"
#include "quadgen/quad_form.h"

// An operand node starts like an operand slot (kind, register, allocator word, value), so a
// descriptor can point at either.
static_assert(offsetof(oprand_node, kind) == offsetof(opnd, kind));
static_assert(offsetof(oprand_node, value) == offsetof(opnd, reg));
static_assert(offsetof(oprand_node, flag) == offsetof(opnd, flag0));
static_assert(offsetof(oprand_node, value64) == offsetof(opnd, value));

namespace {

void set_none(EmitOperandT *d) { *d = EmitOperandT{EOP_NONE, 0, -1, nullptr}; }

void set(EmitOperandT *d, char kind, char cls, int64_t value, opnd *slot) {
  *d = EmitOperandT{kind, cls, value, slot};
}

uint8_t type_of(const opnd *s) { return quad_kind_type(s->kind); }
uint8_t form_of(const opnd *s) { return quad_kind_form(s->kind); }

bool is_int(uint8_t t) { return t == QT_INT || t == QT_EINT; }

[[noreturn]] void address_literal() {
  fputs("TODO64: dont' know how to handle compiler generated address literal\n", stderr);
  exit(-1);
}

opnd *node_slot(oprand_node *n) { return reinterpret_cast<opnd *>(n); }

}  // namespace

void emit_ioperand(EmitContextT *, cattr *q, EmitOperandT *d, opnd *slot) {
  const uint8_t t = type_of(slot);
  switch (form_of(slot)) {
    case QF_NONE: return set_none(d);
    case QF_REG: case QF_ARG:
      // A long is named by its register halfword plus one.
      return set(d, EOP_REG, 'I', t == QT_LONG ? slot->reg + 1 : slot->reg, slot);
    case QF_IMM: return set(d, EOP_CONST, 'I', slot->reg, slot);
    case QF_NIMM: return set(d, EOP_CONST, 'I', -int64_t(slot->reg), slot);
    case QF_CONST:
      if (t == QT_LONG) return set(d, EOP_CONST, 'I', *reinterpret_cast<const int64_t *>(q->constant), slot);
      if (is_int(t)) return set(d, EOP_CONST, 'I', int32_t(uint32_t(q->constant)), slot);
      return set(d, EOP_CONST, 'I', int64_t(q->constant), slot);
    case QF_CONST2:
      if (t == QT_LONG) return set(d, EOP_CONST, 'I', *reinterpret_cast<const int64_t *>(q->constant), slot);
      if (t == QT_INT) return set(d, EOP_CONST, 'I', *reinterpret_cast<const int32_t *>(q->constant), slot);
      address_literal();
    case 7: return set(d, EOP_MACHREG, 'I', slot->reg, slot);
    default: return;  // forms above 7 leave the descriptor as it is
  }
}

void emit_foperand(EmitContextT *, cattr *q, EmitOperandT *d, opnd *slot) {
  const char cls = type_of(slot) == QT_FLOAT ? 'F' : 'D';
  switch (form_of(slot)) {
    case QF_NONE: return set_none(d);
    case QF_REG: case QF_ARG: return set(d, EOP_REG, cls, slot->reg, slot);
    case QF_CONST: return set(d, EOP_FCONST, cls, int64_t(q->constant), slot);
    case QF_CONST2: return set(d, EOP_FTABLE, cls, int64_t(q->constant), slot);
    default: return;  // forms 3, 4 and above 6 leave the descriptor as it is
  }
}

void emit_3ioperands(EmitContextT *ctx, cattr *q, EmitOperandT *dst, EmitOperandT *src1,
                     EmitOperandT *src2) {
  EmitOperandT *d[3] = {dst, src1, src2};
  for (int i = 0; i < 3; i++)
    if (d[i]) emit_ioperand(ctx, q, d[i], &q->slot[i]);
}

void emit_3foperands(EmitContextT *ctx, cattr *q, EmitOperandT *dst, EmitOperandT *src1,
                     EmitOperandT *src2) {
  EmitOperandT *d[3] = {dst, src1, src2};
  for (int i = 0; i < 3; i++)
    if (d[i]) emit_foperand(ctx, q, d[i], &q->slot[i]);
}

void emit_operand_list(EmitContextT *ctx, cattr *q, EmitOperandT *d, int n) {
  // Every descriptor starts as none, so that one the list does not reach, or a node that leaves
  // its descriptor alone, never passes on what the caller's array held.
  for (int i = 0; i < n; i++) set_none(&d[i]);
  oprand_node *node = quad_oprand_head(q);
  for (int i = 0; i < n && node != nullptr; i++, node = node->next) {
    switch (quad_kind_type(node->kind)) {
      case QT_INT: case QT_REF: case QT_E: case QT_EREF:
        emit_ioperand(ctx, q, &d[i], node_slot(node));
        break;
      case QT_LONG:
        if (node->next != nullptr || i == n - 1) emit_ioperand(ctx, q, &d[i], node_slot(node));
        break;
      case QT_DOUBLE: case QT_FLOAT:
        emit_foperand(ctx, q, &d[i], node_slot(node));
        break;
      default:
        break;
    }
  }
}
