// Type-flow execution: one block's flow functions applied to its slots (see bcopt/typeflow.h).
//
// Kinds (slot = the operand field, value, second = the last word):
//   1 cur := full                    3..7  cur := the type's range
//   8..12 the slot converted to the type: cur stays when it lies within the type's range, else
//        the type's whole range (a conversion of a value outside wraps anywhere in the type)
//   13 clip into [value, second]: each bound clamped into it (max or min against constants)
//   14 cur := [value, second]        17 cur := [value, value]
//   15 cur_min := value, 16 cur_max := value: the widening of a decrement or an increment by
//        `second` in a loop; when the bound moved by the step leaves the int range in exact
//        arithmetic, the value may have wrapped and cur becomes full
//   18 cur moved by value (the overflow rule, tf_move_range)
//   19 compare of slot A with slot B, 20 of a slot with a constant, 21 of a slot with a value of a
//        narrow type (value: its type code; 1 an int of any value); the operand field holds the
//        condition
//   22 cur := cur of the slot in value
#include "bcopt/typeflow.h"

#include <algorithm>

#include "cond_code.h"
#include "minfo.h"

bool tf_move_bound(int32_t bound, int32_t c, int32_t *out) {
  if (c == 0) {
    *out = bound;
    return true;
  }
  const int64_t y = int64_t(bound) + c;
  if (c > 0 && bound > 0 && y > int64_t(TF_MAX) - 1) return false;
  if (c < 0 && bound <= 0 && y < int64_t(TF_MIN) + 1) return false;
  // Towards zero or across it: the sum lies between the bound and the constant.
  *out = int32_t(y);
  return true;
}

void tf_move_range(int32_t *lo, int32_t *hi, int32_t c) {
  int32_t l, h;
  if (tf_move_bound(*lo, c, &l) && tf_move_bound(*hi, c, &h)) {
    *lo = l;
    *hi = h;
  } else {
    *lo = TF_MIN;
    *hi = TF_MAX;
  }
}

namespace {

int32_t sat_inc(int32_t v) { return v == TF_MAX ? TF_MAX : v + 1; }
int32_t sat_dec(int32_t v) { return v == TF_MIN ? TF_MIN : v - 1; }
// The compare tables of kinds 20 and 21 add and subtract one with 32-bit wrap-around; each use
// only widens or leaves a bound when it wraps.
int32_t wrap_inc(int32_t v) { return int32_t(uint32_t(v) + 1u); }
int32_t wrap_dec(int32_t v) { return int32_t(uint32_t(v) - 1u); }

void clip(int32_t *lo, int32_t *hi, int32_t a, int32_t b) {
  if (*lo < a || *lo > b) *lo = a;
  if (*hi < a || *hi > b) *hi = b;
}

struct Exec {
  TypeflowLocalT *L;
  int32_t n;
  bool ok(int32_t s) const { return s >= 0 && s < n; }
};

void start_compare(TypeflowLocalT &l, int32_t target) {
  l.taken_target = target;
  l.taken_min = l.cur_min;
  l.taken_max = l.cur_max;
}

// Kind 19: A and B compared, the taken edge leading to `target`.
void compare_locals(Exec &e, const FlowfuncT &f) {
  const int32_t sa = int32_t(f.pair.a), sb = int32_t(f.pair.b);
  if (!e.ok(sa) || !e.ok(sb)) return;
  TypeflowLocalT &A = e.L[sa], &B = e.L[sb];
  start_compare(A, f.value);
  start_compare(B, f.value);
  // Every update reads the bounds as they were before the step.
  const int32_t atmin = A.taken_min, atmax = A.taken_max, btmin = B.taken_min, btmax = B.taken_max;
  const int32_t acmin = A.cur_min, acmax = A.cur_max, bcmin = B.cur_min, bcmax = B.cur_max;
  switch (f.operand) {
    case COND_LT:  // taken A < B, fall-through A >= B
      A.taken_max = std::min(atmax, sat_dec(btmax));
      B.taken_min = std::max(btmin, sat_inc(atmin));
      A.cur_min = std::max(acmin, bcmin);
      B.cur_max = std::min(bcmax, acmax);
      break;
    case COND_LE:  // taken A <= B, fall-through A > B
      A.taken_max = std::min(atmax, btmax);
      B.taken_min = std::max(btmin, atmin);
      A.cur_min = std::max(acmin, sat_inc(bcmin));
      B.cur_max = std::min(bcmax, sat_dec(acmax));
      break;
    case COND_GT:  // taken A > B, fall-through A <= B
      A.taken_min = std::max(atmin, sat_inc(btmin));
      B.taken_max = std::min(btmax, sat_dec(atmax));
      A.cur_max = std::min(acmax, bcmax);
      B.cur_min = std::max(bcmin, acmin);
      break;
    case COND_GE:  // taken A >= B, fall-through A < B
      A.taken_min = std::max(atmin, btmin);
      B.taken_max = std::min(btmax, atmax);
      A.cur_max = std::min(acmax, sat_dec(bcmax));
      B.cur_min = std::max(bcmin, sat_inc(acmin));
      break;
    default:
      break;
  }
}

// Kinds 20 and 21: slot L compared with a value in [lo, hi].
void compare_interval(Exec &e, const FlowfuncT &f, int32_t lo, int32_t hi) {
  const int32_t s = int32_t(f.pair.a);
  if (!e.ok(s)) return;
  TypeflowLocalT &l = e.L[s];
  start_compare(l, int32_t(f.pair.b));
  // The compared value was the slot plus an offset: the narrowing holds only when no value of the
  // slot's range wraps when moved by it.
  if (f.offset != 0) {
    const int64_t a = int64_t(l.cur_min) + f.offset, b = int64_t(l.cur_max) + f.offset;
    if (a < TF_MIN || a > TF_MAX || b < TF_MIN || b > TF_MAX) return;
  }
  // A single value (kind 20) excludes itself on the edge where the compare says "not equal"; an
  // interval of values excludes nothing there.
  const bool single = lo == hi;
  switch (f.operand) {
    case COND_EQ:
      clip(&l.taken_min, &l.taken_max, lo, hi);
      if (single) {
        if (l.cur_min == lo) l.cur_min = wrap_inc(l.cur_min);
        if (l.cur_max == hi) l.cur_max = wrap_dec(l.cur_max);
      }
      break;
    case COND_NE:
      if (single) {
        if (l.taken_min == lo) l.taken_min = wrap_inc(l.taken_min);
        if (l.taken_max == hi) l.taken_max = wrap_dec(l.taken_max);
      }
      clip(&l.cur_min, &l.cur_max, lo, hi);
      break;
    case COND_LT:
      l.taken_max = std::min(l.taken_max, wrap_dec(hi));
      l.cur_min = std::max(l.cur_min, lo);
      break;
    case COND_LE:
      l.taken_max = std::min(l.taken_max, hi);
      l.cur_min = std::max(l.cur_min, wrap_inc(lo));
      break;
    case COND_GT:
      l.taken_min = std::max(l.taken_min, wrap_inc(lo));
      l.cur_max = std::min(l.cur_max, hi);
      break;
    case COND_GE:
      l.taken_min = std::max(l.taken_min, lo);
      l.cur_max = std::min(l.cur_max, wrap_dec(hi));
      break;
    default:
      break;
  }
}

void run(Exec &e, const FlowfuncT &f) {
  const int32_t s = f.operand;
  int32_t lo, hi;
  switch (f.kind) {
    case TFF_CMP_LOCALS:
      compare_locals(e, f);
      return;
    case TFF_CMP_CONST:
      compare_interval(e, f, f.value, f.value);
      return;
    case TFF_CMP_TYPE:
      // Code 1 is an int of no narrower type.
      if (f.value == int32_t(TFC_INT)) compare_interval(e, f, TF_MIN, TF_MAX);
      else if (tf_type_range(uint32_t(f.value), &lo, &hi)) compare_interval(e, f, lo, hi);
      return;
    default:
      break;
  }
  if (!e.ok(s)) return;
  TypeflowLocalT &l = e.L[s];
  switch (f.kind) {
    case TFF_FULL:
      l.cur_min = TF_MIN;
      l.cur_max = TF_MAX;
      break;
    case 3: case 4: case 5: case 6: case 7:
      tf_type_range(uint32_t(f.kind), &l.cur_min, &l.cur_max);
      break;
    case 8: case 9: case 10: case 11: case 12:
      tf_type_range(uint32_t(f.kind), &lo, &hi);
      if (l.cur_min <= l.cur_max && (l.cur_min < lo || l.cur_max > hi)) {
        l.cur_min = lo;
        l.cur_max = hi;
      }
      break;
    case TFF_CLIP:
      // max(x, K) and min(x, K) are monotone in x: each bound is clamped into [value, second], so
      // a max against a constant above the range gives [K, K], never an empty range.
      if (l.cur_min <= l.cur_max) {
        l.cur_min = std::clamp(l.cur_min, f.value, std::max(f.value, f.second));
        l.cur_max = std::clamp(l.cur_max, f.value, std::max(f.value, f.second));
      }
      break;
    case TFF_RANGE:
      l.cur_min = f.value;
      l.cur_max = f.second;
      break;
    case TFF_SET_MIN:
      if (f.second < 0 && int64_t(l.cur_min) + f.second < TF_MIN) {
        l.cur_min = TF_MIN;
        l.cur_max = TF_MAX;
      } else {
        l.cur_min = f.value;
      }
      break;
    case TFF_SET_MAX:
      if (f.second > 0 && int64_t(l.cur_max) + f.second > TF_MAX) {
        l.cur_min = TF_MIN;
        l.cur_max = TF_MAX;
      } else {
        l.cur_max = f.value;
      }
      break;
    case TFF_CONST:
      l.cur_min = l.cur_max = f.value;
      break;
    case TFF_ADD:
      tf_move_range(&l.cur_min, &l.cur_max, f.value);
      break;
    case TFF_COPY:
      if (e.ok(f.value)) {
        l.cur_min = e.L[f.value].cur_min;
        l.cur_max = e.L[f.value].cur_max;
      }
      break;
    default:
      break;  // 0, 2 and anything outside 1..22
  }
}

}  // namespace

uint32_t ExecuteFlowfunc(minfo *mi, TypeflowBBT *bb) {
  if (!bb || !bb->locals) return 0;
  Exec e{bb->locals, int32_t(mi->nlocals)};
  for (int32_t s = 0; s < e.n; s++) {
    TypeflowLocalT &l = e.L[s];
    l.prev_cur_min = l.cur_min;
    l.prev_cur_max = l.cur_max;
    l.prev_taken_min = l.taken_min;
    l.prev_taken_max = l.taken_max;
    l.cur_min = l.in_min;
    l.cur_max = l.in_max;
  }
  for (uint32_t k = 0; k < bb->n_flowfuncs; k++) run(e, bb->flowfuncs[k]);
  uint32_t changed = 0;
  for (int32_t s = 0; s < e.n && changed != 3; s++) {
    const TypeflowLocalT &l = e.L[s];
    if (l.cur_min != l.prev_cur_min || l.cur_max != l.prev_cur_max) changed |= 1;
    if (l.taken_target > 0 &&
        (l.taken_min != l.prev_taken_min || l.taken_max != l.prev_taken_max))
      changed |= 2;
  }
  return changed;
}
