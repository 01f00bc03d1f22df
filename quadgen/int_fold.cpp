// Int constant folding. All arithmetic is done on the 32-bit pattern as unsigned numbers, so it
// wraps modulo 2^32 like Java's int without signed-overflow undefined behaviour; comparisons and the
// arithmetic shift are signed.
#include "quadgen/int_fold.h"

#include "bbattr.h"
#include "op_codes.h"

namespace {

constexpr uint32_t INT_MIN_BITS = 0x80000000u;

int32_t as_int(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

int df_calc_op2(minfo *, unsigned code, int64_t a64, int64_t b64, int32_t *result) {
  uint32_t a = static_cast<uint32_t>(a64), b = static_cast<uint32_t>(b64);
  uint32_t r;
  switch (code) {
    case OPB_ADD: r = a + b; break;
    case OPB_SUB: r = a - b; break;
    case OPB_MUL: r = a * b; break;
    case OPB_AND: r = a & b; break;
    case OPB_OR: r = a | b; break;
    case OPB_XOR: r = a ^ b; break;
    case OPB_MAX: r = as_int(b) >= as_int(a) ? b : a; break;
    case OPB_MIN: r = as_int(b) <= as_int(a) ? b : a; break;
    case OPB_DIV:
    case OPB_REM: {
      // Left to run time: division by zero raises its exception there, and the minimum int as
      // divisor or dividend is not folded either.
      if (b == 0 || b == INT_MIN_BITS || a == INT_MIN_BITS) return 0;
      int32_t q = as_int(a) / as_int(b);
      r = code == OPB_DIV ? static_cast<uint32_t>(q) : a - static_cast<uint32_t>(q) * b;
      break;
    }
    case OPB_SHL:
    case OPB_SCALE: r = a << (b & 31); break;
    case OPB_SHR: r = static_cast<uint32_t>(as_int(a) >> (b & 31)); break;
    case OPB_USHR: r = a >> (b & 31); break;
    default: return 0;  // 0, IEEEREM, ATAN2, POW, USHL, ROTL, ROTR, SHLADD, UMUL, above SCALE
  }
  *result = as_int(r);
  return 1;
}

int df_calc_op1(minfo *, unsigned code, int64_t a64, int32_t *result) {
  uint32_t a = static_cast<uint32_t>(a64);
  uint32_t r;
  switch (code) {
    case OPU_NEG: r = 0u - a; break;
    case OPU_ABS: r = as_int(a) >= 0 ? a : 0u - a; break;
    case OPU_NOT:
    case OPU_BOOLNOT: r = a == 0 ? 1 : 0; break;
    case OPU_x2S: r = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(a))); break;
    case OPU_x2C: r = a & 0xffff; break;
    case OPU_x2B: r = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(a))); break;
    case OPU_x2Z: r = a != 0 ? 1 : 0; break;
    default: return 0;  // the mathematical functions, SIG, x2I, x2UI, x2UB and the others
  }
  *result = as_int(r);
  return 1;
}

namespace {

bool is_iconst(const cattr *c) {
  return c != nullptr && !(c->oflags & OF_REMOVED) && cattr_opcode(c) == OPC_ICONST;
}

// A removed no-operation: OPC_OTHERS of kind 5, empty operands, no sources, removed flag.
void make_removed_nop(cattr *c) {
  c->word0 = OPC_OTHERS;
  cattr_set_kind(c, OTHERS_NOP);
  for (opnd &s : c->slot) {
    s.kind = 0;
    s.reg = OPND_REG_NONE;
  }
  c->oflags = static_cast<uint16_t>((c->oflags & ~OF_NSRC_MASK) | OF_REMOVED);
}

}  // namespace

int calculate_const(minfo *ctx, bbattr *bb, int index) {
  if (bb == nullptr || index < 1 || static_cast<uint32_t>(index) >= bb->n_cattr) return 0;
  cattr *op = bb->cattr[index];
  int32_t r;
  cattr *first, *second = nullptr;
  if (cattr_opcode(op) == OPC_IOP1) {
    first = bb->cattr[index - 1];
    if (!is_iconst(first) ||
        !df_calc_op1(ctx, op->subop_h0, static_cast<int32_t>(first->constant), &r))
      return 0;
  } else if (cattr_opcode(op) == OPC_IOP2 && index >= 2) {
    first = bb->cattr[index - 2];
    second = bb->cattr[index - 1];
    if (!is_iconst(first) || !is_iconst(second) ||
        !df_calc_op2(ctx, op->subop_h0, static_cast<int32_t>(first->constant),
                     static_cast<int32_t>(second->constant), &r))
      return 0;
  } else {
    return 0;
  }
  op->word0 = (op->word0 & ~CA_OPCODE_MASK) | OPC_ICONST;
  op->constant = static_cast<uint64_t>(static_cast<int64_t>(r));
  op->subop_h0 = 0;
  op->oflags = static_cast<uint16_t>(op->oflags & ~OF_NSRC_MASK);  // a constant has no sources
  make_removed_nop(first);
  if (second) make_removed_nop(second);
  return 1;
}
