// Type-flow construction: every block's records simulated once on the abstract stack, leaving the
// block's flow-function list (see bcopt/typeflow.h). Only two things of a block matter to the
// iteration: the int values its stores and increments give to local slots, and how the compare or
// switch that ends it narrows a local on each outgoing edge; the rest of the stack is simulated to
// keep the operands aligned.
//
// An item of kind 2 with type code 0 is the value of its local, with code 18 that value plus the
// offset in min (32-bit arithmetic); only such items stand for their local in stores, offsets and
// compares. Codes 8 to 12 and 13 tie the value to the local too (converted, clipped), but they are
// not the local's value: arithmetic on them or a max or min of them yields a value of a range.
#include <algorithm>
#include <cstring>

#include "bbattr.h"
#include "bcopt/pass_frame.h"
#include "bcopt/typeflow.h"
#include "cond_code.h"
#include "host/cp_query.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "quadgen/int_fold.h"
#include "vmrecords.h"

namespace {

using Item = TypeflowStackItemT;

// Room for one more flow function: 16 entries at first, then twice as many, copied. 0 when the
// pool has no memory or the list would pass the 16-bit count.
int ReallocFunc(minfo *mi, TypeflowBBT *bb) {
  if (bb->cap_flowfuncs == 0) {
    auto *list = static_cast<FlowfuncT *>(jit_wmem_alloc(0, mi->wmem_pass, 16 * sizeof(FlowfuncT)));
    if (!list) return 0;
    bb->flowfuncs = list;
    bb->cap_flowfuncs = 16;
    return 1;
  }
  if (bb->cap_flowfuncs >= 0x8000) return 0;
  const uint32_t cap = 2u * bb->cap_flowfuncs;
  auto *list = static_cast<FlowfuncT *>(jit_wmem_alloc(0, mi->wmem_pass, cap * sizeof(FlowfuncT)));
  if (!list) return 0;
  memcpy(list, bb->flowfuncs, bb->n_flowfuncs * sizeof(FlowfuncT));
  bb->flowfuncs = list;
  bb->cap_flowfuncs = uint16_t(cap);
  return 1;
}

bool is_local_value(const Item *it) {
  return it && it->kind == TFK_LOCAL && (tf_code(*it) == TFC_NONE || tf_code(*it) == TFC_OFFSET);
}
int32_t offset_of(const Item *it) { return tf_code(*it) == TFC_OFFSET ? it->min : 0; }

struct Build {
  minfo *mi;
  TypeflowBBT *bbs;
  TypeflowStackT &st;
  bbattr *bb = nullptr;
  uint32_t id = 0;
  uint32_t index = 0;
  bool failed = false;

  cattr *attr() const { return bb->cattr[index]; }
  bool in_loop() const { return (bb->flags & BB_LOOP) != 0; }

  void add(int16_t kind, int32_t operand, int32_t value, int32_t second = 0, int32_t offset = 0) {
    TypeflowBBT &r = bbs[id];
    if (r.n_flowfuncs == r.cap_flowfuncs && !ReallocFunc(mi, &r)) {
      failed = true;
      return;
    }
    FlowfuncT &f = r.flowfuncs[r.n_flowfuncs++];
    f.kind = kind;
    f.operand = int16_t(operand);
    f.value = value;
    f.second = second;
    f.offset = offset;
  }
  void add_compare(int16_t kind, int32_t cond, int32_t value, uint16_t slot, uint32_t target,
                   int32_t offset = 0) {
    add(kind, cond, value, 0, offset);
    if (failed) return;
    FlowfuncT &f = bbs[id].flowfuncs[bbs[id].n_flowfuncs - 1];
    f.pair.a = slot;
    f.pair.b = uint16_t(target);
  }

  // Pushes.
  void plain() { bcstack::PushSingle(st, index, TFK_PLAIN, -1); }
  void plain2() { bcstack::PushDouble(st, index, TFK_PLAIN, -1); }
  void opaque() { PushSingleAttr(st, index, TFK_PLAIN, -1, TFC_INT); }
  void typed(uint32_t kind, int32_t source, uint32_t code) {
    PushSingleAttr(st, index, kind, source, code);
  }
  void range(int32_t lo, int32_t hi) {
    if (Item *it = PushSingleMINMAX(st, index, TFK_PLAIN, -1, lo, hi)) tf_set_code(*it, TFC_RANGE);
  }
  void push(Item it) {
    it.index = index;
    PushSingleTosItem(st, it);
  }
  // Pops answer a copy (null: none).
  bool pop1(Item *out) {
    Item *it = bcstack::PopSingle(st);
    if (it && out) *out = *it;
    return it != nullptr;
  }
  bool pop2() { return bcstack::PopDouble(st) != nullptr; }
};

// ---------------------------------------------------------------------------------------------
// Types from descriptors.

// The type code of an int call's result or an int field's value; 0 when the record names no
// usable method or field (an unresolved reference).
uint32_t invoke_type(const cattr *c) {
  if (c->word0 & CA_UNRESOLVED) return 0;
  const auto *mb = reinterpret_cast<const MethodBlock *>(c->constant);
  if (!mb || !mb->signature) return 0;
  return get_sig2type(get_method_return_type(mb->signature));
}
uint32_t field_type(const cattr *c) {
  if (c->word0 & CA_UNRESOLVED) return 0;
  const auto *fb = reinterpret_cast<const FieldBlock *>(c->ref);
  if (!fb || !fb->signature) return 0;
  return get_sig2type(fb->signature[0]);
}

// ---------------------------------------------------------------------------------------------
// Stores and increments.

void store(Build &b, int32_t slot, const Item *v) {
  if (!v) {
    b.add(TFF_FULL, slot, 0);
    return;
  }
  if (v->kind == TFK_ICONST) {
    b.add(TFF_CONST, slot, v->source);
    return;
  }
  const uint32_t code = tf_code(*v);
  if (v->kind == TFK_LOCAL) {
    if (v->source != slot) b.add(TFF_COPY, slot, v->source);
    const int32_t c = offset_of(v);
    if (code == TFC_OFFSET && c != 0) {
      // In a loop the bound in the direction of the step is dropped: the pass's only widening.
      if (!b.in_loop()) b.add(TFF_ADD, slot, c);
      else if (c > 0) b.add(TFF_SET_MAX, slot, TF_MAX, c);
      else b.add(TFF_SET_MIN, slot, TF_MIN, c);
    }
  }
  if (code >= TFC_INT && code <= TFC_TO_BOOLEAN && code != 2) b.add(int16_t(code), slot, 0);
  else if (code == TFC_CLIP || code == TFC_RANGE) b.add(int16_t(code), slot, v->min, v->max);
  else if (v->kind != TFK_LOCAL) b.add(TFF_FULL, slot, 0);
}

void increment(Build &b, int32_t slot, int32_t d) {
  if (!b.in_loop()) b.add(TFF_ADD, slot, d);
  else if (d > 0) b.add(TFF_SET_MAX, slot, TF_MAX, d);
  else if (d < 0) b.add(TFF_SET_MIN, slot, TF_MIN, d);
}

// ---------------------------------------------------------------------------------------------
// Int operations.

int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t wrap_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// A value range moved by k, exactly: a bound leaving [INT_MIN + 1, INT_MAX - 1] gives full.
void move_exact(Item &v, int64_t k) {
  const int64_t lo = int64_t(v.min) + k, hi = int64_t(v.max) + k;
  if (k != 0 && (lo < int64_t(TF_MIN) + 1 || lo > int64_t(TF_MAX) - 1 ||
                 hi < int64_t(TF_MIN) + 1 || hi > int64_t(TF_MAX) - 1)) {
    v.min = TF_MIN;
    v.max = TF_MAX;
  } else {
    v.min = int32_t(lo);
    v.max = int32_t(hi);
  }
}

// The value of an item that no longer stands for its local.
void detach(Build &b, Item &v) {
  if (v.kind == TFK_LOCAL) {
    v.kind = TFK_PLAIN;
    v.source = -1;
  }
  v.index = b.index;
}

// A local item under max (is_max) or min with K.
void local_max_min(Build &b, Item v, int32_t k, bool is_max) {
  const uint32_t code = tf_code(v);
  if (code == TFC_CLIP || code == TFC_RANGE) {
    // max(x, K) for x in [lo, hi] is [max(lo, K), max(hi, K)]; min likewise.
    v.min = is_max ? std::max(v.min, k) : std::min(v.min, k);
    v.max = is_max ? std::max(v.max, k) : std::min(v.max, k);
    v.index = b.index;
    b.push(v);
  } else if (code == TFC_OFFSET) {
    is_max ? b.range(k, TF_MAX) : b.range(TF_MIN, k);
  } else if (code == TFC_NONE) {
    Item it = v;
    it.min = is_max ? k : TF_MIN;
    it.max = is_max ? TF_MAX : k;
    tf_set_code(it, TFC_CLIP);
    it.index = b.index;
    b.push(it);
  } else {
    // A converted local counts as a value of its type.
    is_max ? ChangeAndMINMAXData(&v, k, TF_MAX) : ChangeAndMINMAXData(&v, TF_MIN, k);
    detach(b, v);
    b.push(v);
  }
}

// Answers true when a rule pushed the result.
bool with_constant(Build &b, unsigned sub, const Item &k_item, Item other, bool k_first) {
  const int32_t k = k_item.source;
  if (other.kind == TFK_LOCAL) {
    if (is_local_value(&other)) {
      const int32_t off = offset_of(&other);
      if (sub == OPB_ADD || (sub == OPB_SUB && !k_first)) {
        Item it = other;
        tf_set_code(it, TFC_OFFSET);
        it.min = sub == OPB_ADD ? wrap_add(off, k) : wrap_sub(off, k);
        it.max = TF_MAX;
        it.index = b.index;
        b.push(it);
        return true;
      }
    }
    if (sub == OPB_MAX || sub == OPB_MIN) {
      local_max_min(b, other, k, sub == OPB_MAX);
      return true;
    }
  }
  // A value of a range (or a local item that is not the local's value).
  const uint32_t code = tf_code(other);
  if ((sub == OPB_ADD || (sub == OPB_SUB && !k_first)) && (code == TFC_CLIP || code == TFC_RANGE)) {
    move_exact(other, sub == OPB_ADD ? int64_t(k) : -int64_t(k));
    tf_set_code(other, TFC_RANGE);
    detach(b, other);
    b.push(other);
    return true;
  }
  if (other.kind != TFK_LOCAL && (sub == OPB_MAX || sub == OPB_MIN)) {
    sub == OPB_MAX ? ChangeAndMINMAXData(&other, k, TF_MAX) : ChangeAndMINMAXData(&other, TF_MIN, k);
    other.kind = TFK_PLAIN;
    other.source = -1;
    other.index = b.index;
    b.push(other);
    return true;
  }
  return false;
}

void iop2(Build &b, const cattr *c) {
  Item first{}, second{};
  const bool has2 = b.pop1(&second), has1 = b.pop1(&first);
  const unsigned sub = c->subop_h0;
  if (has1 && has2) {
    if (first.kind == TFK_ICONST && with_constant(b, sub, first, second, true)) return;
    if (first.kind != TFK_ICONST && second.kind == TFK_ICONST &&
        with_constant(b, sub, second, first, false))
      return;
    if (second.kind == TFK_ICONST && second.source != 0) {
      const int32_t k = second.source;
      if (sub == OPB_AND && k < 0) {
        b.range(TF_MIN, k & TF_MAX);
        return;
      }
      if (sub == OPB_AND) {
        const uint32_t code = tf_code(first);
        if ((code == TFC_CLIP || code == TFC_RANGE) && first.min >= 0 && first.max <= k) {
          // x & k with x in [lo, hi] within [0, k] lies in [0, hi]; a clipped local is no
          // longer the local clipped.
          first.min = 0;
          tf_set_code(first, TFC_RANGE);
          detach(b, first);
          b.push(first);
        } else {
          b.range(0, k);
        }
        return;
      }
      if (sub == OPB_REM) {
        const int32_t m = k == TF_MIN ? TF_MAX : (k < 0 ? -k : k) - 1;
        b.range(-m, m);
        return;
      }
    }
  }
  b.opaque();
}

// The code of a narrowing conversion (op) of an item of code `code`; `local` when the item stands
// for its local.
uint32_t narrowed_code(uint32_t code, unsigned op, bool local, const Item &it) {
  // Columns: x2S, x2C, x2B, x2Z; 0 keeps the code.
  static const uint8_t kTypeOf[4] = {TFC_SHORT, TFC_CHAR, TFC_BYTE, TFC_BOOLEAN};
  static const uint8_t kLocalOf[4] = {TFC_TO_SHORT, TFC_TO_CHAR, TFC_TO_BYTE, TFC_BOOLEAN};
  static const uint8_t kTable[13][4] = {
      {0, 0, 0, 0},  // 0: by kLocalOf / kTypeOf
      {TFC_SHORT, TFC_CHAR, TFC_BYTE, TFC_BOOLEAN},
      {0, 0, 0, 0},  // 2: as 0
      {TFC_SHORT, 0, TFC_BYTE, TFC_BOOLEAN},
      {0, TFC_CHAR, TFC_BYTE, TFC_BOOLEAN},
      {0, TFC_CHAR, 0, TFC_BOOLEAN},
      {0, TFC_CHAR, TFC_BYTE, TFC_BOOLEAN},
      {0, 0, 0, 0},
      {TFC_TO_SHORT, 0, TFC_TO_BYTE, TFC_BOOLEAN},
      {0, TFC_TO_CHAR, TFC_TO_BYTE, TFC_BOOLEAN},
      // (char)(byte)x is not (char)x: a value of char.
      {0, TFC_CHAR, 0, TFC_BOOLEAN},
      {0, TFC_CHAR, TFC_TO_BYTE, TFC_BOOLEAN},
      {0, 0, 0, TFC_BOOLEAN},
  };
  const int col = op == OPU_x2S ? 0 : op == OPU_x2C ? 1 : op == OPU_x2B ? 2 : 3;
  if (code == TFC_CLIP || code == TFC_RANGE) {
    // Kept when the range fits the type; otherwise a value of the type (a conversion of a clipped
    // local is no conversion of the local).
    int32_t lo, hi;
    tf_type_range(kTypeOf[col], &lo, &hi);
    return it.min >= lo && it.max <= hi ? code : kTypeOf[col];
  }
  if (code == TFC_OFFSET) return kTypeOf[col];
  if (code == 1 || (code >= 3 && code <= 12)) {
    const uint8_t v = kTable[code][col];
    return v ? v : code;
  }
  // 0, 2, 15-17 and above 18: the local converted, or for an item that is no local a value of
  // the type.
  return local ? kLocalOf[col] : kTypeOf[col];
}

void iop1(Build &b, const cattr *c) {
  Item v{};
  const bool has = b.pop1(&v);
  const unsigned op = c->subop_h0;
  if (op == OPU_NOT) {
    b.typed(TFK_PLAIN, -1, TFC_BOOLEAN);
    return;
  }
  if (op == OPU_x2S || op == OPU_x2C || op == OPU_x2B || op == OPU_x2Z) {
    if (!has) {
      const uint32_t code = op == OPU_x2S ? TFC_SHORT : op == OPU_x2C ? TFC_CHAR
                          : op == OPU_x2B ? TFC_BYTE : TFC_BOOLEAN;
      b.typed(TFK_PLAIN, -1, code);
      return;
    }
    if (v.kind == TFK_ICONST) {
      // A constant converted is another constant.
      int32_t r;
      if (df_calc_op1(b.mi, op, v.source, &r)) v.source = r;
      else v.kind = TFK_PLAIN, v.source = -1;
      v.index = b.index;
      b.push(v);
      return;
    }
    const uint32_t code = tf_code(v);
    const uint32_t now = narrowed_code(code, op, v.kind == TFK_LOCAL, v);
    if (code == TFC_OFFSET || ((code == TFC_CLIP || code == TFC_RANGE) && now != code)) detach(b, v);
    tf_set_code(v, now);
    b.push(v);
    return;
  }
  b.opaque();
}

// ---------------------------------------------------------------------------------------------
// Compares and switches.

bool cond_2_to_7(uint32_t cond) { return cond >= COND_EQ && cond <= COND_GE; }

uint32_t mirrored(uint32_t cond) {
  switch (cond) {
    case COND_LT: return COND_GT;
    case COND_GT: return COND_LT;
    case COND_LE: return COND_GE;
    case COND_GE: return COND_LE;
    default: return cond;
  }
}

void icmp1(Build &b, const cattr *c) {
  Item v{};
  if (!b.pop1(&v) || v.kind != TFK_LOCAL) return;
  const uint32_t cond = c->subop_h0, target = uint32_t(c->target);
  const uint16_t slot = uint16_t(v.source);
  if (tf_code(v) == TFC_NONE) {
    b.add_compare(TFF_CMP_CONST, int32_t(cond), 0, slot, target);
  } else if (tf_code(v) == TFC_OFFSET && cond_2_to_7(cond) && v.min != TF_MIN) {
    // x + c cond 0 is x cond -c while x + c does not wrap (checked at each execution).
    b.add_compare(TFF_CMP_CONST, int32_t(cond), -v.min, slot, target, v.min);
  }
}

void icmp2(Build &b, const cattr *c) {
  Item second{}, first{};
  const bool has2 = b.pop1(&second), has1 = b.pop1(&first);
  if (!has1 || !has2) return;
  const uint32_t target = uint32_t(c->target);
  uint32_t cond = c->subop_h0;
  if (first.kind == TFK_LOCAL && second.kind == TFK_LOCAL && tf_code(first) == TFC_NONE &&
      tf_code(second) == TFC_NONE) {
    b.add(TFF_CMP_LOCALS, int32_t(cond), int32_t(target));
    if (b.failed) return;
    FlowfuncT &f = b.bbs[b.id].flowfuncs[b.bbs[b.id].n_flowfuncs - 1];
    f.pair.a = uint16_t(first.source);
    f.pair.b = uint16_t(second.source);
    return;
  }
  const Item *local, *other;
  if (second.kind == TFK_LOCAL) {
    local = &second;
    other = &first;
    cond = mirrored(cond);
  } else if (first.kind == TFK_LOCAL) {
    local = &first;
    other = &second;
  } else {
    return;
  }
  const uint16_t slot = uint16_t(local->source);
  const uint32_t lcode = tf_code(*local);
  if (other->kind == TFK_ICONST) {
    const int32_t k = other->source;
    if (lcode == TFC_NONE) {
      b.add_compare(TFF_CMP_CONST, int32_t(cond), k, slot, target);
    } else if (lcode == TFC_OFFSET && cond_2_to_7(cond)) {
      const int32_t off = local->min, d = wrap_sub(k, off);
      // K - c is exact when its sign bit agrees with K's.
      if ((d < 0) == (k < 0)) b.add_compare(TFF_CMP_CONST, int32_t(cond), d, slot, target, off);
    }
    return;
  }
  // A value of a narrow type bounds the local by the type's range. Any other int still bounds it
  // by the int range: i < y gives i <= INT_MAX - 1 on the taken edge, which is what keeps the
  // counter of a loop like "for (i = 0; i < a.length; i++)" from wrapping in the widening.
  const uint32_t ocode = tf_code(*other);
  if (lcode == TFC_NONE && cond >= COND_LT && cond <= COND_GE)
    b.add_compare(TFF_CMP_TYPE, int32_t(cond), ocode >= 3 && ocode <= 12 ? int32_t(ocode) : int32_t(TFC_INT),
                  slot, target);
}

void switch_values(Build &b, const cattr *c) {
  Item v{};
  if (!b.pop1(&v) || v.kind != TFK_LOCAL || v.flags != 0 || v.source < 0) return;
  const uint32_t n = b.bb->n_succ;
  if (n < 2) return;
  auto *values = static_cast<int32_t *>(jit_wmem_alloc(0, b.mi->wmem_pass, n * sizeof(int32_t)));
  if (!values) {
    b.failed = true;
    return;
  }
  values[0] = 0;
  if (c->subop_h0 == 0) {
    const int64_t lo = int64_t(int32_t(c->target)), hi = int64_t(int32_t(c->second));
    if (hi - lo + 2 != int64_t(n)) return;  // cases and successors disagree: no values
    for (uint32_t i = 1; i < n; i++) values[i] = int32_t(lo + int64_t(i) - 1);
  } else {
    // The case table: 8-byte pairs of big-endian words, the default and the pair count first,
    // then pair i (key, offset) of successor i.
    const uint8_t *pairs = reinterpret_cast<const uint8_t *>(c->second);
    const uint32_t count = uint32_t(c->target);
    if (!pairs || count + 1 != n) return;  // cases and successors disagree: no values
    for (uint32_t i = 1; i < n; i++) {
      const uint8_t *w = pairs + 8 * uint64_t(i);
      values[i] = int32_t(uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3]);
    }
  }
  b.bbs[b.id].switch_values = values;
  b.bbs[b.id].switch_local = v.source;
}

// ---------------------------------------------------------------------------------------------

uint32_t argument_words(const cattr *c) { return c->subop_h1 & 0xff; }

void simulate(Build &b) {
  cattr *c = b.attr();
  const unsigned op = cattr_opcode(c);
  TypeflowStackT &st = b.st;
  Item v{};
  switch (op) {
    case OPC_ILOAD: case OPC_FLOAD: case OPC_ALOAD:
      bcstack::PushSingle(st, b.index, TFK_LOCAL, int32_t(c->subop_h0));
      return;
    case OPC_ICONST:
      bcstack::PushSingle(st, b.index, TFK_ICONST, int32_t(c->constant));
      return;
    case OPC_ISTORE: {
      const int32_t slot = int32_t(c->subop_h0);
      const bool has = b.pop1(&v);
      store(b, slot, has ? &v : nullptr);
      bcstack::FlushStackLVAR(st, slot);
      return;
    }
    case OPC_IINC: {
      const int32_t slot = int32_t(c->subop_h0);
      increment(b, slot, int16_t(c->subop_h1));
      bcstack::FlushStackLVAR(st, slot);
      return;
    }
    case OPC_IOP2: iop2(b, c); return;
    case OPC_IOP1: iop1(b, c); return;
    case OPC_IALOAD:
      b.pop1(nullptr);
      b.pop1(nullptr);
      switch (c->subop_h0) {
        case 3: b.typed(TFK_PLAIN, -1, TFC_BYTE); break;
        case 4: b.typed(TFK_PLAIN, -1, TFC_SHORT); break;
        case 5: b.typed(TFK_PLAIN, -1, TFC_CHAR); break;
        case 6: b.typed(TFK_PLAIN, -1, TFC_UBYTE); break;
        default: b.opaque(); break;
      }
      return;
    case OPC_ICMP1: icmp1(b, c); return;
    case OPC_ICMP2: icmp2(b, c); return;
    case OPC_LCONST:
      if (c->word0 & CA_LCONST_FITS_INT) {
        const uint32_t low = uint32_t(c->constant);
        if (low == 0xffffffffu) PushDoubleFromINT(st, b.index, TFK_ICONST, 1);
        else if (low == 0) PushDoubleFromINT(st, b.index, TFK_ICONST, 0);
        else PushDoubleFromINT(st, b.index, TFK_PLAIN, -1);
      } else {
        b.plain2();
      }
      return;
    case OPC_LOP2: case OPC_DOP2:
      b.pop2();
      b.pop2();
      b.plain2();
      return;
    case OPC_LOP15:
      b.pop1(nullptr);
      b.pop2();
      b.plain2();
      return;
    case OPC_LCMP2:
      b.pop2();
      b.pop2();
      b.typed(TFK_PLAIN, -1, TFC_BYTE);  // -1, 0 or 1
      return;
    case OPC_DCMP2:
      b.pop2();
      b.pop2();
      b.opaque();
      return;
    case OPC_SWITCH: switch_values(b, c); return;
    case OPC_INSTANCEOF:
      b.pop1(nullptr);
      b.typed(TFK_PLAIN, -1, TFC_BOOLEAN);
      return;
    case OPC_IINVOKE: {
      bcstack::PopN(st, argument_words(c));
      const uint32_t type = invoke_type(c);
      if (type) b.typed(TFK_RESULT, int32_t(c->subop_h0), type);
      else b.opaque();
      return;
    }
    case OPC_IGETFIELD: {
      b.pop1(nullptr);
      const uint32_t type = field_type(c);
      if (type) b.typed(TFK_RESULT, int32_t(uint16_t(c->target)), type);
      else b.opaque();
      return;
    }
    case OPC_IGETSTATIC: {
      const uint32_t type = field_type(c);
      if (type) b.typed(TFK_STATIC, int32_t(c->subop_h0), type);
      else b.opaque();
      return;
    }
    case OPC_ARRAYLENGTH: case OPC_F2I: case OPC_LDCTABLE:
      b.pop1(nullptr);
      b.opaque();
      return;
    case OPC_I2L:
      b.pop1(nullptr);
      PushDoubleFromINT(st, b.index, TFK_PLAIN, -1);
      return;
    case OPC_L2I: case OPC_D2I:
      b.pop2();
      b.opaque();
      return;
    default:
      tf_common_effect(st, c, b.index);
      return;
  }
}

}  // namespace

int Typeflow_Init(minfo *mi, TypeflowBBT *bbs, TypeflowCtxT *ctx) {
  // 1.
  ctx->status |= TF_STATUS_NO_FLOWFUNCS;
  TypeflowStackT &st = *ctx->stack;
  Build b{mi, bbs, st};
  // 2.-5.
  const bool done = tf_walk_blocks(mi, st, [&](uint32_t id, bbattr *bb) {
    b.bb = bb;
    b.id = id;
    for (b.index = 0; b.index < bb->n_cattr; b.index++) {
      simulate(b);
      if (b.failed) return false;
    }
    if (bbs[id].n_flowfuncs) ctx->status &= ~TF_STATUS_NO_FLOWFUNCS;
    return true;
  });
  return done ? 0 : 1;
}
