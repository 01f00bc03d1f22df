// The int peephole offered to the translation of int arithmetic: rotations by a variable or
// constant amount, a byte array element masked with 255 (a zero-extending byte load), and
// arithmetic on two int constants. Folding wraps as Java int arithmetic does.
#include <cstring>

#include "frontend/translate.h"

void set_removed_cattr(cattr *ca) {
  ca->word0 = OPC_OTHERS;
  cattr_set_kind(ca, OTHERS_NOP);
  ca->subop = 0;
  ca->target = 0;
  ca->second = 0;
  ca->constant = 0;
  ca->ref = 0;
  ca->oflags = uint16_t((ca->oflags & ~OF_NSRC_MASK) | OF_REMOVED);
  for (opnd &s : ca->slot) {
    s.kind &= 0xff00;
    s.reg = OPND_REG_NONE;
    s.value = 0;
  }
}

namespace {

bool is_op(const cattr *c, unsigned opc) { return cattr_opcode(c) == opc; }
bool is_load(const cattr *c) { return is_op(c, OPC_ILOAD); }
bool is_const(const cattr *c, int32_t v) {
  return is_op(c, OPC_ICONST) && int32_t(uint32_t(c->constant)) == v;
}
bool is_iop(const cattr *c, uint16_t s) { return is_op(c, OPC_IOP2) && c->subop_h0 == s; }
int32_t const_of(const cattr *c) { return int32_t(uint32_t(c->constant)); }

// A rewritten attribute keeps its opcode, its subop and, for a constant, its value.
void rewrite(cattr *c, unsigned opc, uint16_t subop, uint64_t constant) {
  int64_t pc = c->pc;
  uint16_t oflags = c->oflags;
  memset(c, 0, sizeof *c);
  c->pc = pc;
  c->oflags = oflags;
  c->word0 = opc;
  c->subop_h0 = subop;
  c->constant = constant;
  c->cflags |= CF_CONST_OPERAND;
}

bool fold(uint16_t op, int32_t p, int32_t q, int32_t *out) {
  uint32_t a = uint32_t(p), b = uint32_t(q);
  switch (op) {
    case AOP_ADD: *out = int32_t(a + b); return true;
    case AOP_SUB: *out = int32_t(a - b); return true;
    case AOP_MUL: *out = int32_t(a * b); return true;
    case AOP_AND: *out = int32_t(a & b); return true;
    case AOP_OR: *out = int32_t(a | b); return true;
    case AOP_XOR: *out = int32_t(a ^ b); return true;
    case AOP_DIV: case AOP_REM: {
      if (q == 0 || q == INT32_MIN || p == INT32_MIN) return false;
      int32_t d = p / q;
      *out = op == AOP_DIV ? d : int32_t(a - uint32_t(d) * b);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

int bytecode_pattern_matching(void *, uint16_t op, cattr **cur, int32_t n_before) {
  auto at = [&](int k) { return cur[-k]; };  // at(1) is the attribute just before the slot
  if (op == AOP_OR && n_before >= 8) {
    // x, y, shl, x, c 32, y, sub, ushr   ->  x, y, rotl
    cattr *x1 = at(8), *y1 = at(7), *s1 = at(6), *x2 = at(5), *c = at(4), *y2 = at(3),
          *sub = at(2), *s2 = at(1);
    if (is_load(x1) && is_load(y1) && is_iop(s1, AOP_SHL) && is_load(x2) && is_const(c, 32) &&
        is_load(y2) && is_iop(sub, AOP_SUB) && is_iop(s2, AOP_USHR) &&
        x1->subop_h0 == x2->subop_h0 && y1->subop_h0 == y2->subop_h0) {
      rewrite(s1, OPC_IOP2, AOP_ROTL, 0);
      for (int k = 5; k >= 1; k--) set_removed_cattr(at(k));
      set_removed_cattr(cur[0]);
      return 6;
    }
    // x, c 32, y, sub, shl, x, y, ushr   ->  x, y, rotr
    cattr *a1 = at(8), *c2 = at(7), *b1 = at(6), *sb = at(5), *sh = at(4), *a2 = at(3),
          *b2 = at(2), *us = at(1);
    if (is_load(a1) && is_const(c2, 32) && is_load(b1) && is_iop(sb, AOP_SUB) &&
        is_iop(sh, AOP_SHL) && is_load(a2) && is_load(b2) && is_iop(us, AOP_USHR) &&
        a1->subop_h0 == a2->subop_h0 && b1->subop_h0 == b2->subop_h0) {
      rewrite(c2, OPC_ILOAD, b1->subop_h0, 0);
      rewrite(b1, OPC_IOP2, AOP_ROTR, 0);
      for (int k = 5; k >= 1; k--) set_removed_cattr(at(k));
      set_removed_cattr(cur[0]);
      return 6;
    }
  }
  if (op == AOP_OR && n_before >= 6) {
    // x, c n, shl, x, c m, ushr with n + m = 32   ->  x, c n, rotl
    cattr *x1 = at(6), *cn = at(5), *s1 = at(4), *x2 = at(3), *cm = at(2), *s2 = at(1);
    if (is_load(x1) && is_op(cn, OPC_ICONST) && is_iop(s1, AOP_SHL) && is_load(x2) &&
        is_op(cm, OPC_ICONST) && is_iop(s2, AOP_USHR) && x1->subop_h0 == x2->subop_h0 &&
        uint32_t(const_of(cn)) + uint32_t(const_of(cm)) == 32) {
      rewrite(s1, OPC_IOP2, AOP_ROTL, 0);
      for (int k = 3; k >= 1; k--) set_removed_cattr(at(k));
      set_removed_cattr(cur[0]);
      return 4;
    }
  }
  if (n_before >= 2 && is_op(at(2), OPC_ICONST) && is_op(at(1), OPC_ICONST)) {
    int32_t v;
    if (fold(op, const_of(at(2)), const_of(at(1)), &v)) {
      rewrite(at(2), OPC_ICONST, 0, uint64_t(int64_t(v)));
      set_removed_cattr(at(1));
      set_removed_cattr(cur[0]);
      return 2;
    }
  }
  if (op == AOP_AND && n_before >= 2 && is_op(at(2), OPC_IALOAD) && at(2)->subop_h0 == 3 &&
      is_const(at(1), 255)) {
    at(2)->subop_h0 = 6;
    set_removed_cattr(at(1));
    set_removed_cattr(cur[0]);
    return 2;
  }
  return 0;
}
