// Type-flow final rewriting and range-decided branch folding (see bcopt/typeflow.h). Every block
// is simulated once more on the abstract stack, this time with real ranges on the items and on
// the slots: a slot's in range is its running range while the block is walked. Items carry min
// and max for every int value; the type codes of the construction are not used here.
#include <algorithm>

#include "bbattr.h"
#include "bcopt/expr_tree.h"
#include "bcopt/pass_frame.h"
#include "bcopt/typeflow.h"
#include "cattr_forms.h"
#include "cond_code.h"
#include "host/cp_query.h"
#include "minfo.h"
#include "op_codes.h"
#include "quadgen/block_edge.h"
#include "quadgen/int_fold.h"
#include "vmrecords.h"

namespace {

using Item = TypeflowStackItemT;

constexpr uint32_t kFirstNonNegative = 0x200000;   // the first (deeper) operand is >= 0
constexpr uint32_t kSecondNonNegative = 0x800000;  // the second (top) operand is >= 0

struct Final {
  minfo *mi;
  TypeflowBBT *bbs;
  TypeflowStackT &st;
  dfinfo *df;
  bbattr *bb = nullptr;
  uint32_t id = 0;
  uint32_t index = 0;
  TypeflowLocalT *L = nullptr;

  cattr *attr() const { return bb->cattr[index]; }
  cattr **slot() const { return &bb->cattr[index]; }

  // The running range of a slot (full for a slot the block has no record of).
  void get(int32_t s, int32_t *lo, int32_t *hi) const {
    if (L && s >= 0 && uint32_t(s) < mi->nlocals) {
      *lo = L[s].in_min;
      *hi = L[s].in_max;
    } else {
      *lo = TF_MIN;
      *hi = TF_MAX;
    }
  }
  void set(int32_t s, int32_t lo, int32_t hi) {
    if (L && s >= 0 && uint32_t(s) < mi->nlocals) {
      L[s].in_min = lo;
      L[s].in_max = hi;
    }
  }

  void push(uint32_t kind, int32_t source, int32_t lo, int32_t hi) {
    PushSingleMINMAX(st, index, kind, source, lo, hi);
  }
  void result(int32_t lo, int32_t hi) { push(TFK_PLAIN, -1, lo, hi); }
  void full() { result(TF_MIN, TF_MAX); }
  void constant(int32_t v) { push(TFK_ICONST, v, v, v); }
  bool pop1(Item *out) {
    Item *it = bcstack::PopSingle(st);
    if (it) *out = *it;
    return it != nullptr;
  }
  bool pop2(Item *out) {
    Item *it = bcstack::PopDouble(st);
    if (it) *out = *it;
    return it != nullptr;
  }
};

// The range annotation: bit 31 of the first word, the minimum in the high half of the target
// word, the maximum in the high half of the word after the pc.
void annotate(cattr *c, int32_t lo, int32_t hi) {
  c->word0 |= TF_RANGE_ANNOTATED;
  c->target = uint64_t(uint32_t(lo)) << 32 | (c->target & 0xffffffffu);
  c->ref = uint64_t(uint32_t(hi)) << 32 | (c->ref & 0xffffffffu);
}

// The record that pushed the item, when it lies in the block being walked.
cattr *producer(const Final &f, const Item &it) {
  if (it.block != int32_t(f.id) || it.index >= f.bb->n_cattr) return nullptr;
  return f.bb->cattr[it.index];
}

// A constant operand that may be folded away: pushed in this block by a record that is a
// constant now, and not duplicated.
bool foldable(const Final &f, const Item &it) {
  if (it.kind != TFK_ICONST || (it.flags & TF_DUPLICATED) || it.half) return false;
  const cattr *p = producer(f, it);
  return p && cattr_opcode(p) == OPC_ICONST;
}

void nops_left(Final &f) { f.df->flags |= BCDF_NOPS_LEFT; }

// ---------------------------------------------------------------------------------------------
// Two-operand int operations.

// x + y for x in [l0, l1], y in [r0, r1]: each bound moved by the other's bound with the
// overflow rule of flow function 18; false on overflow.
bool add_range(int32_t l0, int32_t l1, int32_t r0, int32_t r1, int32_t *lo, int32_t *hi) {
  return tf_move_bound(l0, r0, lo) && tf_move_bound(l1, r1, hi);
}

bool narrow_range(unsigned op, int32_t *lo, int32_t *hi) {
  switch (op) {
    case OPU_x2S: return tf_type_range(TFC_SHORT, lo, hi);
    case OPU_x2C: return tf_type_range(TFC_CHAR, lo, hi);
    case OPU_x2B: return tf_type_range(TFC_BYTE, lo, hi);
    case OPU_x2Z: return tf_type_range(TFC_BOOLEAN, lo, hi);
    default: return false;
  }
}

// The smallest power of two above both values, in 64 bits.
int64_t power_above(int32_t a, int32_t b) {
  int64_t p = 1;
  while (p <= a || p <= b) p <<= 1;
  return p;
}

}  // namespace

static bool iop2_both(unsigned sub, int32_t l0, int32_t l1, int32_t r0, int32_t r1, int32_t *lo, int32_t *hi) {
  switch (sub) {
    case OPB_ADD:
      if (!add_range(l0, l1, r0, r1, lo, hi)) *lo = TF_MIN, *hi = TF_MAX;
      return true;
    case OPB_SUB:
      // -INT_MIN is INT_MIN: a subtrahend that can be INT_MIN gives any value.
      if (r0 == TF_MIN || !add_range(l0, l1, -r1, -r0, lo, hi)) *lo = TF_MIN, *hi = TF_MAX;
      return true;
    case OPB_AND:
      if (l0 >= 0 && r0 >= 0) *lo = 0, *hi = std::min(l1, r1);
      else if (l0 >= 0) *lo = 0, *hi = l1;
      else if (r0 >= 0) *lo = 0, *hi = r1;
      else return false;
      return true;
    case OPB_OR:
      if (l0 < 0 || l1 < 0 || r0 < 0 || r1 < 0) return false;
      *lo = std::max(l0, r0);
      *hi = int32_t(power_above(l1, r1) - 1);
      return true;
    case OPB_MAX:
      *lo = std::max(l0, r0);
      *hi = std::max(l1, r1);
      return true;
    case OPB_MIN:
      *lo = std::min(l0, r0);
      *hi = std::min(l1, r1);
      return true;
    case OPB_REM: {
      if (r0 == TF_MIN) {
        *lo = TF_MIN + 1;
        *hi = TF_MAX;
        return true;
      }
      int64_t m = r1 < 0 ? -int64_t(r0) : (r0 < 0 && -int64_t(r0) > r1 ? -int64_t(r0) : r1);
      if (m < 0) m = -m;
      if (m == 0) {
        *lo = *hi = 0;
      } else {
        *lo = int32_t(-(m - 1));
        *hi = int32_t(m - 1);
      }
      return true;
    }
    case OPB_SHR:
      if (r0 == r1) {
        // Java shifts by the count's low five bits; an arithmetic shift is monotone.
        const int s = r0 & 31;
        *lo = l0 >> s;
        *hi = l1 >> s;
        return true;
      }
      // Any count: a value moves towards 0 (non-negative) or -1 (negative).
      if (l0 >= 0) *lo = 0, *hi = l1;
      else if (l1 < 0) *lo = l0, *hi = -1;
      else *lo = l0, *hi = l1;
      return true;
    default:
      return false;
  }
}

bool tf_iop2_range(unsigned sub, const int32_t *l, const int32_t *r, int32_t out[2]) {
  // 3. Both operands.
  if (l && r && iop2_both(sub, l[0], l[1], r[0], r[1], &out[0], &out[1])) return true;
  // 4. A constant second operand other than 0.
  if (!r || r[0] != r[1] || r[0] == 0) return false;
  const int32_t k = r[0];
  if (sub == OPB_AND) {
    out[0] = k >= 0 ? 0 : TF_MIN;
    out[1] = k >= 0 ? k : (k & TF_MAX);
    return true;
  }
  if (sub == OPB_REM) {
    out[1] = k == TF_MIN ? TF_MAX : (k < 0 ? -k : k) - 1;
    out[0] = -out[1];
    return true;
  }
  return false;
}

int tf_iop1_range(unsigned op, const int32_t *v, int32_t out[2]) {
  auto set = [&](int32_t lo, int32_t hi) {
    out[0] = lo;
    out[1] = hi;
    return TF_OP_RANGE;
  };
  switch (op) {
    case OPU_NEG:
      // -INT_MIN is INT_MIN.
      if (!v || v[0] == TF_MIN) return TF_OP_FULL;
      return set(-v[1], -v[0]);
    case OPU_ABS: {
      // abs(INT_MIN) is INT_MIN.
      if (!v || v[0] == TF_MIN) return TF_OP_FULL;
      const int32_t a = v[0], b = v[1];
      if (a >= 0 && b >= 0) return TF_OP_GOES;
      if (a > b) return set(a, b);
      if (b < 0) return set(-b, -a);
      return set(0, std::max(b, -a));
    }
    case OPU_NOT:
      return set(0, 1);
    case OPU_x2S: case OPU_x2C: case OPU_x2B: case OPU_x2Z: {
      int32_t lo, hi;
      narrow_range(op, &lo, &hi);
      if (v && v[0] >= lo && v[1] <= hi && v[0] <= v[1]) return TF_OP_GOES;
      return set(lo, hi);
    }
    default:
      return TF_OP_FULL;
  }
}

namespace {

void iop2(Final &f) {
  cattr *c = f.attr();
  Item first{}, second{};
  const bool has2 = f.pop1(&second), has1 = f.pop1(&first);
  const unsigned sub = c->subop_h0;
  // 1. Folding.
  if (has1 && has2 && foldable(f, first) && foldable(f, second)) {
    int32_t v;
    if (df_calc_op2(f.mi, sub, first.source, second.source, &v)) {
      make_nop_cattr(producer(f, first));
      make_nop_cattr(producer(f, second));
      make_iconst_cattr(c, v);
      nops_left(f);
      f.constant(v);
      return;
    }
  }
  // 2. Operand-sign marks.
  if (has1 && first.min >= 0) c->word0 |= kFirstNonNegative;
  if (has2 && second.min >= 0) c->word0 |= kSecondNonNegative;
  // 3. and 4.
  const int32_t l[2] = {first.min, first.max}, r[2] = {second.min, second.max};
  int32_t out[2];
  const bool ranged = tf_iop2_range(sub, has1 ? l : nullptr, has2 ? r : nullptr, out);
  const int32_t lo = out[0], hi = out[1];
  // 5.
  if (ranged) {
    annotate(c, lo, hi);
    f.result(lo, hi);
  } else {
    f.full();
  }
}

// ---------------------------------------------------------------------------------------------
// One-operand int operations.

void iop1(Final &f) {
  cattr *c = f.attr();
  Item v{};
  const bool has = f.pop1(&v);
  const unsigned op = c->subop_h0;
  // 1. Folding.
  if (has && foldable(f, v)) {
    int32_t r;
    if (df_calc_op1(f.mi, op, v.source, &r)) {
      make_nop_cattr(producer(f, v));
      make_iconst_cattr(c, r);
      nops_left(f);
      f.constant(r);
      return;
    }
  }
  // 2.
  if (has && v.min >= 0) c->word0 |= kFirstNonNegative;
  // 3.
  const int32_t a[2] = {v.min, v.max};
  int32_t out[2];
  switch (tf_iop1_range(op, has ? a : nullptr, out)) {
    case TF_OP_GOES:
      // abs of a non-negative value, or a conversion of a value in the type's range already.
      make_nop_cattr(c);
      nops_left(f);
      PushSingleTosItem(f.st, v);
      return;
    case TF_OP_RANGE:
      f.result(out[0], out[1]);
      return;
    default:
      f.full();
      return;
  }
}

// ---------------------------------------------------------------------------------------------
// Types of calls and fields.

// The range of a value of the descriptor character; false for an int of no narrower type.
bool descriptor_range(int ch, int32_t *lo, int32_t *hi) {
  return tf_type_range(get_sig2type(ch), lo, hi);
}

void typed_result(Final &f, uint32_t kind, int32_t source, int ch) {
  int32_t lo, hi;
  if (!descriptor_range(ch, &lo, &hi)) lo = TF_MIN, hi = TF_MAX;
  f.push(kind, source, lo, hi);
}

// ---------------------------------------------------------------------------------------------

void simulate(Final &f) {
  cattr *c = f.attr();
  const unsigned op = cattr_opcode(c);
  TypeflowStackT &st = f.st;
  Item v{}, w{};
  switch (op) {
    case OPC_ILOAD: {
      const int32_t s = int32_t(c->subop_h0);
      int32_t a, b;
      f.get(s, &a, &b);
      if (a == b) {
        // A single value: the load becomes the constant.
        Delete_Load(f.mi, f.id, f.index, 0);
        make_iconst_cattr(c, a);
        f.constant(a);
      } else {
        annotate(c, a, b);
        f.push(TFK_LOCAL, s, a, b);
      }
      return;
    }
    case OPC_ICONST:
      f.constant(int32_t(c->constant));
      return;
    case OPC_ISTORE: {
      const int32_t s = int32_t(c->subop_h0);
      if (f.pop1(&v)) {
        annotate(c, v.min, v.max);
        f.set(s, v.min, v.max);
      } else {
        f.set(s, TF_MIN, TF_MAX);
      }
      bcstack::FlushStackLVAR(st, s);
      return;
    }
    case OPC_IINC: {
      const int32_t s = int32_t(c->subop_h0);
      int32_t a, b;
      f.get(s, &a, &b);
      tf_move_range(&a, &b, int16_t(c->subop_h1));
      f.set(s, a, b);
      bcstack::FlushStackLVAR(st, s);
      return;
    }
    case OPC_IOP2: iop2(f); return;
    case OPC_IOP1: iop1(f); return;
    case OPC_IALOAD:
      f.pop1(&v), f.pop1(&v);
      switch (c->subop_h0) {
        case 3: f.result(-128, 127); break;
        case 4: f.result(-32768, 32767); break;
        case 5: f.result(0, 65535); break;
        case 6: f.result(0, 255); break;
        default: f.full(); break;
      }
      return;
    case OPC_ARRAYLENGTH:
      f.pop1(&v);
      f.result(0, TF_MAX);
      return;
    case OPC_INSTANCEOF:
      f.pop1(&v);
      f.result(0, 1);
      return;
    case OPC_IINVOKE: {
      bcstack::PopN(st, c->subop_h1 & 0xff);
      const auto *mb = reinterpret_cast<const MethodBlock *>(c->constant);
      if ((c->word0 & CA_UNRESOLVED) || !mb || !mb->signature) f.full();
      else typed_result(f, TFK_RESULT, int32_t(c->subop_h0), get_method_return_type(mb->signature));
      return;
    }
    case OPC_IGETFIELD: case OPC_IGETSTATIC: {
      if (op == OPC_IGETFIELD) f.pop1(&v);
      const auto *fb = reinterpret_cast<const FieldBlock *>(c->ref);
      const int32_t cp = op == OPC_IGETFIELD ? int32_t(uint16_t(c->target)) : int32_t(c->subop_h0);
      if ((c->word0 & CA_UNRESOLVED) || !fb || !fb->signature) f.full();
      else typed_result(f, op == OPC_IGETFIELD ? TFK_RESULT : TFK_STATIC, cp, fb->signature[0]);
      return;
    }
    case OPC_ICMP1:
      if (f.pop1(&v) && !(v.flags & TF_DUPLICATED) &&
          ResolveCompare(f.mi, f.bb, f.slot(), &v, nullptr)) {
        bc_graph_changed(f.df);
        nops_left(f);
      }
      return;
    case OPC_ICMP2: {
      const bool has2 = f.pop1(&w), has1 = f.pop1(&v);
      if (has1 && v.min >= 0) c->word0 |= kFirstNonNegative;
      if (has2 && w.min >= 0) c->word0 |= kSecondNonNegative;
      if (has1 && has2 && !((v.flags | w.flags) & TF_DUPLICATED) &&
          ResolveCompare(f.mi, f.bb, f.slot(), &v, &w)) {
        bc_graph_changed(f.df);
        nops_left(f);
      }
      return;
    }
    case OPC_LCONST:
      if (c->word0 & CA_LCONST_FITS_INT) {
        // lconst_1 holds all ones, lconst_0 zero; any other value names its pool slot.
        if (c->constant == ~uint64_t(0)) PushDoubleMINMAX(st, f.index, TFK_ICONST, 1, 1, 1);
        else if (c->constant == 0) PushDoubleMINMAX(st, f.index, TFK_ICONST, 0, 0, 0);
        else PushDoubleFromINT(st, f.index, TFK_LCONST, -1);
      } else {
        bcstack::PushDouble(st, f.index, TFK_LCONST, -1);
      }
      return;
    case OPC_LOP2: {
      const bool has2 = f.pop2(&w), has1 = f.pop2(&v);
      const Item *k = nullptr;
      if (has1 && v.kind == TFK_ICONST && (v.flags & TF_FROM_INT)) k = &v;
      else if (has2 && w.kind == TFK_ICONST && (w.flags & TF_FROM_INT)) k = &w;
      if (c->subop_h0 == OPB_AND && k && k->source >= 0) PushDoubleMINMAX(st, f.index, TFK_PLAIN, -1, 0, k->source);
      else bcstack::PushDouble(st, f.index, TFK_PLAIN, -1);
      return;
    }
    case OPC_LOP15:
      if (f.pop1(&v) && v.min >= 0) c->word0 |= kSecondNonNegative;
      f.pop2(&w);
      bcstack::PushDouble(st, f.index, TFK_PLAIN, -1);
      return;
    case OPC_LCMP2: case OPC_DCMP2:
      f.pop2(&w), f.pop2(&v);
      f.result(-1, 1);
      return;
    case OPC_L2I:
      if (f.pop2(&v) && (v.flags & TF_FROM_INT)) f.result(v.min, v.max);
      else f.full();
      return;
    case OPC_I2L:
      f.pop1(&v);
      PushDoubleFromINT(st, f.index, TFK_PLAIN, -1);
      return;
    default:
      tf_common_effect(st, c, f.index);
      return;
  }
}

// ---------------------------------------------------------------------------------------------
// Branch folding.

// 1 always taken, 0 never taken, -1 undecided.
int decide(uint32_t cond, int32_t l0, int32_t l1, int32_t r0, int32_t r1) {
  switch (cond) {
    case COND_EQ:
      if (r0 == r1 && l0 == r0 && l1 == r1) return 1;
      if (l0 > r1 || l1 < r0) return 0;
      return -1;
    case COND_NE:
      if (l0 > r1 || l1 < r0) return 1;
      if (r0 == r1 && l0 == r0 && l1 == r1) return 0;
      return -1;
    case COND_LT:
      if (l1 < r0) return 1;
      if (l0 >= r1) return 0;
      return -1;
    case COND_LE:
      if (l1 <= r0) return 1;
      if (l0 > r1) return 0;
      return -1;
    case COND_GT:
      if (l0 > r1) return 1;
      if (l1 <= r0) return 0;
      return -1;
    case COND_GE:
      if (l0 >= r1) return 1;
      if (l1 < r0) return 0;
      return -1;
    default:
      return -1;
  }
}

// The successor that closes the loop, or -1: the block itself when it is one of its two
// successors, else the first of them in the depth-first order that comes before the block.
int32_t back_successor(const minfo *mi, const bbattr *b) {
  const int32_t s0 = b->succ[0], s1 = b->succ[1], id = int32_t(b->id);
  if (s0 == id || s1 == id) return id;
  for (uint32_t k = 0; k < mi->n_dfs; k++) {
    const int32_t d = int32_t(mi->dfs[k]);
    if (d == id) break;
    if (d == s0 || d == s1) return d;
  }
  return -1;
}

}  // namespace

int ResolveCompare(minfo *mi, bbattr *block, cattr **slot, const TypeflowStackItemT *first,
                   const TypeflowStackItemT *second) {
  // 1.
  if (!first || first->block != int32_t(block->id)) return 0;
  if (second && second->block != int32_t(block->id)) return 0;
  // 2.
  if ((block->flags & (BB_LOOP | BB_FLAT_LOOP)) == (BB_LOOP | BB_FLAT_LOOP)) return 0;
  if (block->n_succ != 2) return 0;
  cattr *c = *slot;
  // 3.
  const int32_t r0 = second ? second->min : 0, r1 = second ? second->max : 0;
  const int taken = decide(c->subop_h0, first->min, first->max, r0, r1);
  if (taken < 0) return 0;
  const int32_t target = int32_t(uint32_t(c->target));
  int32_t *succ = block->succ;
  // 4. The loop guard.
  if (block->flags & BB_LOOP) {
    const int32_t back = back_successor(mi, block);
    if (back >= 0) {
      if (taken && target == back) return 0;
      if (!taken && succ[0] == back) return 0;
    }
  }
  // 5. The operand expressions.
  if (!second) {
    if (!Delete_BytecodeTree(mi, block->id, first->index, 1)) return 0;
  } else {
    if (!Delete_BytecodeTree(mi, block->id, first->index, 0)) return 0;
    if (!Delete_BytecodeTree(mi, block->id, second->index, 1)) return 0;
    Delete_BytecodeTree(mi, block->id, first->index, 1);
  }
  // 6.-8.
  if (taken) make_goto_cattr(c, uint32_t(target));
  else make_nop_cattr(c);
  drop_untaken_edge(mi, block, target, taken);
  return 1;
}

void Typeflow_Final(minfo *mi, TypeflowBBT *bbs, TypeflowCtxT *ctx) {
  TypeflowStackT &st = *ctx->stack;
  Final f{mi, bbs, st, ctx->df};
  tf_walk_blocks(mi, st, [&](uint32_t id, bbattr *bb) {
    f.bb = bb;
    f.id = id;
    f.L = bbs[id].locals;
    for (f.index = 0; f.index < bb->n_cattr; f.index++) simulate(f);
    if (bbs[id].n_flowfuncs) ctx->status &= ~TF_STATUS_NO_FLOWFUNCS;
    return true;
  });
}
