// Compare-and-branch folding: a compare whose outcome the constants decide becomes a goto (always
// taken) or goes (never taken), and the block loses the edge that is no longer followed.
#include <cstring>

#include "bbattr.h"
#include "dataflow/const_fold.h"
#include "dataflow/quad_edit.h"
#include "minfo.h"
#include "quadgen/block_edge.h"
#include "quadgen/lowering.h"
#include "quadgen/quad_form.h"

namespace {

// Branch marks a block loses with its second successor.
constexpr uint32_t BB_BRANCH_MARK = 0x08000000;
constexpr uint32_t BB2_BRANCH_MARKS = 0x8000 | 0x800000;

int32_t abs_id(int32_t v) { return v < 0 ? -v : v; }

// -1 undecided, else whether the condition holds.
template <typename S, typename U>
int decide(unsigned cond, S a, S b, bool allow_unsigned) {
  const U ua = (U)a, ub = (U)b;
  switch (cond) {
    case 2: return a == b;
    case 3: return a != b;
    case 4: return a < b;
    case 5: return a <= b;
    case 6: return a > b;
    case 7: return a >= b;
    case 9: return allow_unsigned ? ua < ub : -1;
    case 10: return allow_unsigned ? ua <= ub : -1;
    case 11: return allow_unsigned ? ua > ub : -1;
    case 12: return allow_unsigned ? ua >= ub : -1;
    default: return -1;
  }
}

int decide_fp(unsigned cond, double a, double b) {
  switch (cond) {
    case 2: return a == b;
    case 3: return a != b;
    case 4: return a < b;
    case 5: return a <= b;
    case 6: return a > b;
    case 7: return a >= b;
    default: return -1;
  }
}

// Rewrites the block for a decided compare-and-branch.
int rewrite_block(minfo *mi, bbattr *bb, cattr **slot, bool taken) {
  cattr *q = *slot;
  if (bb->n_succ != 2) return 0;  // a compare-and-branch ends a block of two successors
  const int32_t index = (int32_t)(slot - bb->cattr);
  const int32_t target = (int32_t)(uint32_t)q->target;
  ChangeNOP(mi, bb->id, index);
  int32_t removed;
  if (!taken) {
    removed = target;
    if (abs_id(bb->succ[0]) == target) bb->succ[0] = bb->succ[1];
  } else {
    df_make_goto(q, (uint32_t)target);
    if (abs_id(bb->succ[0]) == target) {
      removed = abs_id(bb->succ[1]);
    } else {
      removed = abs_id(bb->succ[0]);
      bb->succ[0] = bb->succ[1];
    }
  }
  bb->flags &= ~BB_BRANCH_MARK;
  bb->flags2 &= ~BB2_BRANCH_MARKS;
  bb->n_succ -= 1;
  if (!(bb->flags2 & BB2_RARE)) ClearRarePath(mi, (uint32_t)abs_id(bb->succ[0]));
  DecrementBackward(mi, bb->id, (uint32_t)removed);
  return 1;
}

uint8_t slot_type(const cattr *q, int k) { return quad_kind_type(q->slot[k].kind); }

// A float or double compare operand: kind 2 converted, kinds 3 and 4 loaded; false unless foldable.
bool fp_value(int kind, uint64_t value, bool dbl, double *out) {
  uint32_t w;
  uint64_t d;
  switch (kind) {
    case CK_INT:
      if (dbl) *out = (double)(int64_t)value;
      else *out = (double)ll2float2((int64_t)value);
      break;
    case CK_PTR5: case CK_PTR6:
      if (dbl) {
        memcpy(&d, reinterpret_cast<const void *>(value), sizeof d);
        double x;
        memcpy(&x, &d, sizeof x);
        *out = x;
      } else {
        memcpy(&w, reinterpret_cast<const void *>(value), sizeof w);
        float x;
        memcpy(&x, &w, sizeof x);
        *out = x;
      }
      break;
    default:
      return false;
  }
  return dbl ? df_double_foldable(*out) : df_float_foldable((float)*out);
}

}  // namespace

void df_clear_record(cattr *q) {
  q->word0 = 0;
  q->word1 = 0;
  q->target = 0;
  q->second = 0;
  q->subop = 0;
  q->ref = 0;
  q->constant = 0;
  q->slot[2].value = 0;
  q->mb = nullptr;
  q->h124 = 0;
  q->h126 = 0;
}

void df_make_goto(cattr *q, uint32_t target) {
  q->oflags &= (uint16_t)~(OF_REMOVED | OF_NSRC_MASK);
  q->oflags |= OF_EXC_NIBBLE;
  df_clear_record(q);
  q->cflags |= CF_CONST_OPERAND;
  q->word0 = OPC_GOTO;
  q->target = target;
}

int ResolveCompareConst(minfo *mi, bbattr *bb, cattr **slot, const int32_t *a, const int32_t *b) {
  const int32_t x = *a, y = b ? *b : 0;
  const int taken = decide<int32_t, uint32_t>((*slot)->subop_h0, x, y, true);
  if (taken < 0) return 0;
  return rewrite_block(mi, bb, slot, taken != 0);
}

int ResolveCompareConstAddr(minfo *mi, bbattr *bb, cattr **slot, int k1, uint64_t v1, int k2,
                            uint64_t v2) {
  const cattr *q = *slot;
  const unsigned cond = q->subop_h0;
  int taken = -1;
  switch (cattr_opcode(q)) {
    case OPC_FCMP2_JMP: case OPC_DCMP2_JMP: {
      const bool dbl = cattr_opcode(q) == OPC_DCMP2_JMP;
      const uint8_t t = dbl ? QT_DOUBLE : QT_FLOAT;
      if (slot_type(q, 1) != t || slot_type(q, 2) != t) return 0;
      double a, b;
      if (!fp_value(k1, v1, dbl, &a) || !fp_value(k2, v2, dbl, &b)) return 0;
      // Foldable values are ordered: no compare meets an unordered outcome. A double "not equal"
      // is decided like the float one.
      taken = decide_fp(cond, a, b);
      break;
    }
    case OPC_LCMP2_JMP: {
      int64_t a, b;
      if (!df_desc_long(q, 1, k1, v1, &a) || !df_desc_long(q, 2, k2, v2, &b)) return 0;
      taken = decide<int64_t, uint64_t>(cond, a, b, true);
      break;
    }
    default:
      return 0;
  }
  if (taken < 0) return 0;
  return rewrite_block(mi, bb, slot, taken != 0);
}
