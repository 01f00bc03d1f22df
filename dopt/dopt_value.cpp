// Terms, their normal form, the terms of graph values and the reasoning on them.
#include "dopt/dopt_value.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "bbattr.h"
#include "dopt/dopt_dag.h"
#include "dopt/dopt_assert.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "dopt/dopt_schedule.h"

namespace {

constexpr int64_t kMin = INT32_MIN;
constexpr int64_t kMax = INT32_MAX;
// The largest magnitude a constant term can stand for. It does not fit an int32, but NEG over the
// constant INT32_MIN expresses it, so exact constants span -2^31 to +2^31 inclusive.
constexpr int64_t kTwo31 = int64_t(1) << 31;

using Terms = std::vector<DoptExp *>;

// Table 1 is the first slot; any other number selects the second. Pointer equality of terms means
// structural equality only within one table, so the terms of one computation must come from the
// same one.
dopt_hash_table *table_of(int table, DoptT *d) { return &d->term_table[table == 1 ? 0 : 1]; }
DoptExp **stack_base(DoptT *d) { return static_cast<DoptExp **>(d->terms.base); }

bool is_const(const DoptExp *t) { return dopt_exp_kind(t) == DOPT_EXP_CONST; }
bool is_var(const DoptExp *t) { return dopt_exp_kind(t) == DOPT_EXP_VAR; }
bool is_op(const DoptExp *t) { return dopt_exp_kind(t) == DOPT_EXP_OP; }

// A term from the table: the existing record or a new one. Operands in order, operand 0 first.
DoptExp *intern(uint16_t op, const Terms &ops, int table, DoptT *d) {
  // Room for the operands and the result is reserved up front, so the pushes below need no check.
  // Pushing last to first leaves operand 0 on top, as dopt_intern_operation expects. On success
  // the stack is back at its old depth; when interning fails the operands stay on it, and
  // dopt_normalize_exp cuts them off.
  if (!dopt_require_term_stack(d->terms.top + ops.size() + 1, d)) return nullptr;
  for (size_t i = ops.size(); i-- > 0;) dopt_push_term(ops[i], d);
  if (!dopt_intern_operation(op, ops.size(), table, d)) return nullptr;
  return dopt_pop_term(d);
}
DoptExp *intern1(uint16_t op, DoptExp *a, int table, DoptT *d) { return intern(op, Terms{a}, table, d); }
DoptExp *constant(int32_t v, int table, DoptT *d) {
  if (!dopt_require_term_stack(d->terms.top + 1, d) || !dopt_intern_constant(v, table, d)) return nullptr;
  return dopt_pop_term(d);
}

// Exact constants and the opaque form of a fold that left their range.
bool exact_of(const DoptExp *t, int64_t *v) { return dopt_exact_constant(t, v) != 0; }

// The opaque term of an operation whose constants could not be folded: 0 on exhaustion.
int inexact(uint16_t op, const Terms &ops, DoptExp **out, int table, DoptT *d) {
  // The operator code is stored as operand 0, so failed folds of different operators over the same
  // operands stay different terms. Interning under DOPT_INEXACT also sets the header flag that
  // terms built on top of this one inherit.
  DoptExp *c = constant(op, table, d);
  if (!c) return 0;
  Terms all{c};
  all.insert(all.end(), ops.begin(), ops.end());
  *out = intern(DOPT_INEXACT, all, table, d);
  return *out != nullptr;
}

// -t of a normal-form addend: constants exactly, NEG(x) gives x, else NEG(t).
int negate(DoptExp *t, DoptExp **out, int table, DoptT *d) {
  int64_t v;
  // An exact constant and its negative both lie within -2^31 .. 2^31, so a term always exists
  // here: INT32_MIN becomes NEG(INT32_MIN), which stands for 2^31, and negating that gives
  // INT32_MIN back.
  if (exact_of(t, &v)) return dopt_exact_integer_exp(-v, out, table, d);
  if (dopt_exp_is_op(t, OPU_NEG)) {
    *out = t->operands[0];
    return 1;
  }
  *out = intern1(OPU_NEG, t, table, d);
  return *out != nullptr;
}

// The stack's top n entries as a list, operand 0 (the top) first, popped.
Terms pop_run(uint64_t n, DoptT *d) {
  // The stack must hold at least n entries; the pops do not check for underflow.
  Terms r(n);
  for (uint64_t i = 0; i < n; i++) r[i] = dopt_pop_term(d);
  return r;
}
// Pushes a list so that its first element ends on top.
int push_run(const Terms &r, DoptT *d) {
  if (!dopt_require_term_stack(d->terms.top + r.size(), d)) return 0;
  for (size_t i = r.size(); i-- > 0;) dopt_push_term(r[i], d);
  return 1;
}

// Declared early because the folds below call back into it: a distributed product or a quotient
// with one factor removed is a new raw term that needs its own normal form.
int normalize(DoptExp *t, DoptExp **out, int table, DoptT *d);

// Sum of normal-form addends (already flattened): exact constant folding, x against NEG(x)
// cancellation, canonical order.
int fold_add(Terms addends, uint16_t op_for_inexact, DoptExp **out, int table, DoptT *d) {
  // The unfolded list is kept because an opaque result has to record the addends as they came in,
  // not what is left after cancellation.
  const Terms original = addends;
  int64_t sum = 0;
  std::vector<bool> gone(addends.size(), false);
  Terms rest;
  for (size_t i = 0; i < addends.size(); i++) {
    if (gone[i]) continue;
    DoptExp *a = addends[i];
    int64_t v;
    if (exact_of(a, &v)) {
      sum += v;
      continue;
    }
    bool cancelled = false;
    // Interned terms can be compared by pointer. Each addend cancels against at most one later
    // partner, which is then marked gone: for x, x, NEG(x) the first x takes the NEG and the
    // second x survives. Equal addends are not merged, so x + x stays a sum of two operands.
    for (size_t j = i + 1; j < addends.size() && !cancelled; j++) {
      if (gone[j]) continue;
      DoptExp *b = addends[j];
      if ((dopt_exp_is_op(b, OPU_NEG) && b->operands[0] == a) ||
          (dopt_exp_is_op(a, OPU_NEG) && a->operands[0] == b)) {
        gone[j] = true;
        cancelled = true;
      }
    }
    if (!cancelled) rest.push_back(a);
  }
  // A zero total adds no operand. For 2147483647 + 1 the total 2^31 is written NEG(INT32_MIN); for
  // 2147483647 + 2 dopt_exact_integer_exp succeeds with a null term, and the whole sum becomes
  // opaque.
  if (sum != 0) {
    DoptExp *c = nullptr;
    if (!dopt_exact_integer_exp(sum, &c, table, d)) return 0;
    if (!c) return inexact(op_for_inexact, original, out, table, d);
    rest.push_back(c);
  }
  if (rest.empty()) return dopt_zero_exp(out, table, d);
  if (rest.size() == 1) {
    *out = rest[0];
    return 1;
  }
  // The sort yields the constant first and then falling serials, so the reversal gives rising
  // serials with the constant last: x (serial 3), y (serial 7) and 5 end as x, y, 5. The factor
  // test in normalize_compare and the product case of dopt_exp_bounds look for the constant at the
  // end.
  dopt_qsort_terms(rest.data(), rest.size());
  std::reverse(rest.begin(), rest.end());  // the stack run's top (earliest term) is operand 0
  *out = intern(OPB_ADD, rest, table, d);
  return *out != nullptr;
}

// Adds the addends of normal form t (negated when neg) to the list.
int add_addends(DoptExp *t, bool neg, Terms *list, int table, DoptT *d) {
  // One level of flattening is enough, since a sum in normal form has no sum among its operands. A
  // minus is distributed over the addends: -(a + NEG(b)) contributes NEG(a) and b, which lets
  // fold_add cancel them against other addends.
  if (dopt_exp_is_op(t, OPB_ADD)) {
    for (uint16_t i = 0; i < t->count; i++) {
      DoptExp *a = t->operands[i];
      if (neg && !negate(a, &a, table, d)) return 0;
      list->push_back(a);
    }
    return 1;
  }
  if (neg && !negate(t, &t, table, d)) return 0;
  list->push_back(t);
  return 1;
}

// Product of normal-form operands with operator op (OPB_MUL or OPB_UMUL).
int fold_mul(uint16_t op, const Terms &operands, DoptExp **out, int table, DoptT *d) {
  Terms factors;
  const uint16_t other = op == OPB_MUL ? OPB_UMUL : OPB_MUL;
  for (size_t i = 0; i < operands.size(); i++) {
    DoptExp *f = operands[i];
    int64_t c;
    // A product of the other multiply operator is opened only when it is a two-factor product
    // ending in a constant and is itself multiplied by a constant. UMUL(MUL(x, 4), 2) thus yields
    // the factors x, 4, 2 and becomes UMUL(x, 8).
    const bool cross = operands.size() == 2 && i == 0 && exact_of(operands[1], &c) && dopt_exp_is_op(f, other) &&
                       f->count == 2 && exact_of(f->operands[1], &c);
    if (dopt_exp_is_op(f, op) || cross) {
      for (uint16_t k = 0; k < f->count; k++) factors.push_back(f->operands[k]);
    } else {
      factors.push_back(f);
    }
  }
  int sign = 1;
  // A factor has magnitude at most 2^31 and the running product is clamped to 2^40, so 128 bits
  // cannot overflow. Once clamped, a further non-zero factor keeps the product beyond 2^31, so an
  // overflow in the middle is still seen at the end; a zero factor brings it back to 0.
  __int128 prod = 1;
  Terms rest;
  for (DoptExp *f : factors) {
    int64_t v;
    if (exact_of(f, &v)) {
      prod *= v;
      if (prod > (__int128(1) << 40) || prod < -(__int128(1) << 40)) {
        prod = prod > 0 ? (__int128(1) << 40) : -(__int128(1) << 40);  // stays out of range
      }
      if (v == 0) prod = 0;
      continue;
    }
    // Constants were consumed above, so this NEG covers a non-constant term. Its sign is collected
    // separately and applied to the finished product, which makes NEG(x) * y and x * NEG(y) the
    // same term.
    if (dopt_exp_is_op(f, OPU_NEG)) {
      sign = -sign;
      f = f->operands[0];
    }
    rest.push_back(f);
  }
  if (prod != 1) {
    DoptExp *c = nullptr;
    if (!dopt_exact_integer_exp(int64_t(prod), &c, table, d)) return 0;
    // A clamped or otherwise too large product has no exact term. The opaque form takes the
    // original operands, not the flattened factors.
    if (prod > kTwo31 || prod < -kTwo31 || !c) return inexact(op, operands, out, table, d);
    rest.push_back(c);
  }
  DoptExp *r = nullptr;
  // Nothing is left when all factors were constants with product 1, and the empty product is 1.
  if (rest.empty()) {
    if (!dopt_integer_exp(1, &r, table, d)) return 0;
  } else if (rest.size() == 2 && (dopt_exp_is_op(rest[0], OPB_ADD) || dopt_exp_is_op(rest[1], OPB_ADD)) &&
             (exact_of(rest[0], nullptr) || exact_of(rest[1], nullptr))) {
    // A sum times a constant: distributed over the addends.
    DoptExp *sum = dopt_exp_is_op(rest[0], OPB_ADD) ? rest[0] : rest[1];
    DoptExp *c = sum == rest[0] ? rest[1] : rest[0];
    // With (x + 3) * 4 the addends become x * 4 and 12, and the result is the sum of the two. Each
    // partial product is normalized again because an addend may itself be a product whose constant
    // has to merge with c. The collected sign is applied per addend, so the return here skips the
    // negation at the end.
    Terms addends;
    for (uint16_t k = 0; k < sum->count; k++) {
      DoptExp *u = intern(op, Terms{sum->operands[k], c}, table, d), *nu = nullptr;
      if (!u || !normalize(u, &nu, table, d)) return 0;
      if (!add_addends(nu, sign < 0, &addends, table, d)) return 0;
    }
    return fold_add(addends, OPB_ADD, out, table, d);
  } else if (rest.size() == 1) {
    r = rest[0];
  } else {
    dopt_qsort_terms(rest.data(), rest.size());
    std::reverse(rest.begin(), rest.end());
    if (!(r = intern(op, rest, table, d))) return 0;
  }
  if (sign < 0) return negate(r, out, table, d);
  *out = r;
  return 1;
}

// Quotient of normal forms.
int fold_div(DoptExp *a, DoptExp *b, DoptExp **out, int table, DoptT *d) {
  int sign = 1;
  // The divisor as it was passed in, before its NEG is stripped; a constant factor inside a
  // product may carry that same NEG and is then found only in this form.
  DoptExp *const divisor = b;
  if (dopt_exp_is_op(a, OPU_NEG)) a = a->operands[0], sign = -sign;
  if (dopt_exp_is_op(b, OPU_NEG)) b = b->operands[0], sign = -sign;
  int64_t va, vb;
  const bool ca = exact_of(a, &va), cb = exact_of(b, &vb);
  DoptExp *r = nullptr;
  bool first = false;
  if (ca && va == 0) {
    if (!dopt_zero_exp(&r, table, d)) return 0;
  } else if (cb && vb == 1) {
    // INT32_MIN / -1 arrives here too: the divisor NEG(1) was stripped to 1, so r is INT32_MIN and
    // the negation at the end gives the exact 2^31 rather than a wrapped value.
    r = a;
  } else if (ca && cb && vb != 0) {
    // Signs held in a NEG are already off and C++ division truncates toward zero, so -7 / 2 is
    // computed as 7 / 2 = 3 and then negated to -3.
    const int64_t q = va / vb;
    if (!dopt_exact_integer_exp(q, &r, table, d)) return 0;
    if (!r && !inexact(OPB_DIV, Terms{a, b}, &r, table, d)) return 0;
  } else if (cb && vb != 0 && (dopt_exp_is_op(a, OPB_MUL) || dopt_exp_is_op(a, OPB_UMUL)) &&
             (dopt_contains_exp_as_operand(a, b) || dopt_contains_exp_as_operand(a, divisor))) {
    // A product with the (non-zero constant) divisor among its factors, as it was written or
    // stripped of its NEG (a factor NEG(c) divided by c leaves the sign).
    DoptExp *factor = dopt_contains_exp_as_operand(a, divisor) ? divisor : b;
    // For (x * NEG(4)) / NEG(4), stripping the divisor made the sign negative, but the factor
    // found is NEG(4) itself, so the sign flips back and the result is x. For (x * 4) / NEG(4) the
    // factor is the stripped 4 and the result stays NEG(x).
    if (factor != b) sign = -sign;
    Terms others;
    bool removed = false;
    for (uint16_t k = 0; k < a->count; k++) {
      if (!removed && a->operands[k] == factor) {
        removed = true;
        continue;
      }
      others.push_back(a->operands[k]);
    }
    DoptExp *p = others.size() == 1 ? others[0] : intern(a->op, others, table, d);
    if (!p || !normalize(p, &r, table, d)) return 0;
  } else {
    // Division by zero, or nothing to fold: an uninterpreted quotient.
    if (!(r = intern(OPB_DIV, Terms{a, b}, table, d))) return 0;
    first = true;
  }
  if (sign < 0) {
    if (!negate(r, &r, table, d)) return 0;
    // The quotient may be a sum, and NEG around a sum is not a normal form, so the minus has to be
    // distributed. An uninterpreted DIV under a NEG has nothing to distribute and skips this.
    if (!first && !normalize(r, &r, table, d)) return 0;
  }
  *out = r;
  return 1;
}

// Conjuncts: 0 decides, other constants drop, duplicates drop; in order of first occurrence.
int unify_and(const Terms &in, Terms *out, int table, DoptT *d) {
  out->clear();
  for (DoptExp *c : in) {
    int64_t v;
    if (exact_of(c, &v)) {
      if (v == 0) {
        DoptExp *z;
        if (!dopt_zero_exp(&z, table, d)) return 0;
        // A false conjunct replaces everything collected so far, and the rest of the input is not
        // looked at.
        out->assign(1, z);
        return 1;
      }
      continue;
    }
    if (std::find(out->begin(), out->end(), c) == out->end()) out->push_back(c);
  }
  // An empty conjunction, or one made only of non-zero constants, is true, so callers always
  // receive at least one term.
  if (out->empty()) {
    DoptExp *one;
    if (!dopt_integer_exp(1, &one, table, d)) return 0;
    out->push_back(one);
  }
  return 1;
}

// op(a, b) for a comparison, both normal forms.
int normalize_compare(uint16_t op, DoptExp *a, DoptExp *b, DoptExp **out, int table, DoptT *d) {
  // Equality is symmetric, so the operands are put in term order first. Without this x == y and y
  // == x would give the differences x - y and y - x and intern as two terms.
  if (op == DOPT_EQ || op == DOPT_NE) {
    DoptExp *pair[2] = {a, b};
    if (dopt_term_compare(0, 1, pair)) std::swap(a, b);
  }
  // Only the greater-than forms continue below: a < b is rewritten as b > a, the operands changing
  // sides together with the operator.
  if (op == DOPT_LT || op == DOPT_LE || op == DOPT_ULE || op == DOPT_ULT) {
    op = dopt_exchange_cmp_op(op);
    std::swap(a, b);
  }
  // These two keep their operands as they are; no difference is formed for them.
  if (op == DOPT_SYM || op == DOPT_NSYM) {
    *out = intern(op, Terms{a, b}, table, d);
    return *out != nullptr;
  }
  DoptExp *diff = nullptr;
  // From here on the comparison is read as a - b against 0, so equal conditions written in
  // different ways meet in one term.
  if (!dopt_calc_exp(OPB_SUB, a, b, &diff, table, d)) return 0;
  // A common constant factor is divided out (exact: every addend is a multiple of it).
  auto last_factor = [](const DoptExp *p, int64_t *c) {
    return (dopt_exp_is_op(p, OPB_MUL) || dopt_exp_is_op(p, OPB_UMUL)) && exact_of(p->operands[p->count - 1], c) &&
           *c != 0;
  };
  int64_t c = 0;
  if (last_factor(diff, &c)) {
    if (!fold_div(diff, diff->operands[diff->count - 1], &diff, table, d)) return 0;
    // The division above was by c itself, but a comparison keeps its direction only under a
    // positive divisor. Negating afterwards makes it a division by |c|: x * NEG(4) >= 0 gives x,
    // then NEG(x) >= 0.
    if (c < 0 && !negate(diff, &diff, table, d)) return 0;
  } else if (dopt_exp_is_op(diff, OPB_ADD)) {
    DoptExp *f = nullptr;
    bool all = true;
    // The division needs the same interned constant at the end of each addend: x * 4 + y * 4
    // becomes x + y, while x * 4 + 8 stays as it is, because a bare constant is not a product.
    for (uint16_t k = 0; k < diff->count && all; k++) {
      int64_t ck;
      DoptExp *a_k = diff->operands[k];
      if (!last_factor(a_k, &ck)) all = false;
      else if (!f) f = a_k->operands[a_k->count - 1], c = ck;
      else if (a_k->operands[a_k->count - 1] != f) all = false;
    }
    if (all && f) {
      Terms parts;
      for (uint16_t k = 0; k < diff->count; k++) {
        DoptExp *q;
        if (!fold_div(diff->operands[k], f, &q, table, d)) return 0;
        if (!add_addends(q, c < 0, &parts, table, d)) return 0;
      }
      if (!fold_add(parts, OPB_ADD, &diff, table, d)) return 0;
    }
  }
  // Over the integers d > 0 is the same as d - 1 >= 0. The condition i < n first becomes n > i,
  // then n - i > 0, and is stored as n - i - 1 >= 0, so strict and non-strict spellings of one
  // bound share a term.
  if (op == DOPT_GT || op == DOPT_UGT) {
    DoptExp *one;
    if (!dopt_integer_exp(1, &one, table, d) || !dopt_calc_exp(OPB_SUB, diff, one, &diff, table, d)) return 0;
    op = op == DOPT_GT ? DOPT_GE : DOPT_UGE;
  }
  int64_t v;
  // Only EQ, NE, GE and UGE can reach this point, and a constant difference decides them at once.
  // The result is then the constant 1 or 0, not a comparison, which callers have to expect.
  if (exact_of(diff, &v)) {
    const bool truth = op == DOPT_EQ ? v == 0 : op == DOPT_NE ? v != 0 : v >= 0;
    return dopt_integer_exp(truth ? 1 : 0, out, table, d);
  }
  DoptExp *zero;
  if (!dopt_zero_exp(&zero, table, d)) return 0;
  *out = intern(op, Terms{diff, zero}, table, d);
  return *out != nullptr;
}

// Works bottom up: the operands are normalized first and the fold for the operator then relies on
// that. Variables and constants are already normal. Nothing is memoized, so a subterm reached
// along two paths is processed twice, though interning returns the same record for both. A return
// of 0 means that memory ran out.
int normalize(DoptExp *t, DoptExp **out, int table, DoptT *d) {
  if (!is_op(t)) {
    *out = t;
    return 1;
  }
  Terms ns(t->count);
  for (size_t i = t->count; i-- > 0;)
    if (!normalize(t->operands[i], &ns[i], table, d)) return 0;
  switch (t->op) {
    case OPB_ADD:
    case OPB_SUB:
    case OPU_NEG: {
      Terms addends;
      for (size_t i = 0; i < ns.size(); i++) {
        // NEG and SUB are folded as sums: NEG negates its operand and SUB negates every operand
        // after the first. Neither SUB nor a NEG over a sum therefore remains in the result of
        // these cases.
        const bool neg = t->op == OPU_NEG || (t->op == OPB_SUB && i > 0);
        if (!add_addends(ns[i], neg, &addends, table, d)) return 0;
      }
      return fold_add(addends, t->op, out, table, d);
    }
    case OPB_MUL:
    case OPB_UMUL:
      return fold_mul(t->op, ns, out, table, d);
    case OPB_DIV:
      if (ns.size() != 2) break;
      return fold_div(ns[0], ns[1], out, table, d);
    case DOPT_AND:
    case DOPT_GUARD_AND: {
      Terms flat, kept;
      // Nested conjunctions of the same operator are spliced in. AND and GUARD_AND are not mixed:
      // one inside the other stays a single conjunct.
      for (DoptExp *c : ns) {
        if (dopt_exp_is_op(c, t->op)) flat.insert(flat.end(), c->operands, c->operands + c->count);
        else flat.push_back(c);
      }
      if (!unify_and(flat, &kept, table, d)) return 0;
      if (kept.size() == 1) {
        *out = kept[0];
        return 1;
      }
      // AND is sorted so that the order of writing does not matter. A GUARD_AND keeps its order of
      // first occurrence, and that is the order in which Gen::branch emits the tests.
      if (t->op == DOPT_AND) {
        dopt_qsort_terms(kept.data(), kept.size());
        std::reverse(kept.begin(), kept.end());
      }
      *out = intern(t->op, kept, table, d);
      return *out != nullptr;
    }
    case DOPT_NOT: {
      DoptExp *x = ns[0];
      int64_t v;
      if (exact_of(x, &v)) return dopt_integer_exp(v == 0 ? 1 : 0, out, table, d);
      if (dopt_exp_is_op(x, DOPT_NOT)) {
        *out = x->operands[0];
        return 1;
      }
      // The negation moves into the comparison, which is then normalized again: NOT(d >= 0)
      // becomes d < 0, then 0 > d, and ends as -d - 1 >= 0. SYM and NSYM lie outside this range
      // and stay under an explicit NOT.
      if (is_op(x) && x->op >= DOPT_EQ && x->op <= DOPT_ULT)
        return dopt_calc_exp(dopt_reverse_cmp_op(x->op), x->operands[0], x->operands[1], out, table, d);
      *out = intern1(DOPT_NOT, x, table, d);
      return *out != nullptr;
    }
    default:
      if (t->op >= DOPT_EQ && t->op <= DOPT_NSYM && ns.size() == 2)
        return normalize_compare(t->op, ns[0], ns[1], out, table, d);
      break;
  }
  *out = intern(t->op, ns, table, d);
  return *out != nullptr;
}

// The type bits were copied from the darg's kind when the variable was interned.
bool is_int_var(const DoptExp *t) { return is_var(t) && ((t->header & DOPT_EXP_TYPE_MASK) >> 4) == 1; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The term stack and the tables.

int dopt_require_term_stack(uint64_t n, DoptT *d) {
  // n is the total number of entries needed, not the number to add. Growth copies the live entries
  // into a new array, so a pointer into the old stack must not be used to read the stack after a
  // call that can grow it.
  dopt_term_stack &s = d->terms;
  if (s.capacity >= n) return 1;
  const uint64_t grow = s.grow ? s.grow : DOPT_TERM_GROW;
  const uint64_t cap = std::max(n, s.capacity + grow);
  auto *a = static_cast<DoptExp **>(dopt_alloc_perm(d, cap * sizeof(DoptExp *)));
  if (!a) return 0;
  if (s.top) memcpy(a, s.base, s.top * sizeof(DoptExp *));
  s.base = a;
  s.capacity = cap;
  return 1;
}

int dopt_push_term(DoptExp *t, DoptT *d) {
  if (!dopt_require_term_stack(d->terms.top + 1, d)) return 0;
  stack_base(d)[d->terms.top++] = t;
  return 1;
}

// There must be an entry to pop; the depth is not checked.
DoptExp *dopt_pop_term(DoptT *d) { return stack_base(d)[--d->terms.top]; }

// A sum of addresses does not depend on operand order, and the operator is not part of it, so a +
// b, b + a and a * b all fall into one bucket. The match in dopt_intern_operation tells them apart
// by operator, count and operand order.
uint64_t get_operation_hash_key(DoptExp *const *operands, uint64_t n) {
  uint64_t k = 0;
  for (uint64_t i = 0; i < n; i++) k += reinterpret_cast<uintptr_t>(operands[i]);
  return k;
}

namespace {

// Finds or makes a term; `match` tests a candidate, `fill` fills a new record.
template <typename Match, typename Fill>
DoptExp *find_or_make(uint64_t key, int table, DoptT *d, Match match, Fill fill) {
  // This is what makes pointer comparison valid elsewhere: a term equal to an existing one is
  // never created again in the same table. The table itself is created on first use.
  dopt_hash_table *h = table_of(table, d);
  if (!h->buckets && !dopt_create_hash_table(d->next_dagn_id, h, d)) return nullptr;
  dopt_hash_node **chain = &h->buckets[key % h->n_buckets];
  for (dopt_hash_node *n = *chain; n; n = n->next) {
    auto *t = static_cast<DoptExp *>(n->item);
    if (match(t)) return t;
  }
  auto *t = static_cast<DoptExp *>(dopt_alloc_perm(d, sizeof(DoptExp)));
  auto *node = static_cast<dopt_hash_node *>(dopt_alloc_perm(d, sizeof(dopt_hash_node)));
  // The record is linked into its bucket only after it has been filled, so a failed allocation
  // leaves no half-built term for a later search to find.
  if (!t || !node || !fill(t)) return nullptr;
  // Serials rise in order of creation and are what dopt_term_compare sorts by, so they must not
  // change once a term has been used in a sorted operand list.
  t->serial = d->next_exp_serial++;
  node->item = t;
  node->next = *chain;
  *chain = node;
  return t;
}

}  // namespace

int dopt_intern_constant(int32_t value, int table, DoptT *d) {
  DoptExp *t = find_or_make(
      uint64_t(int64_t(value)), table, d, [&](const DoptExp *c) { return is_const(c) && c->value == value; },
      [&](DoptExp *c) {
        c->header = DOPT_EXP_CONST;
        c->value = value;
        return true;
      });
  return t && dopt_push_term(t, d);
}

// The darg's address is the identity of the variable: two dargs holding the same value are two
// different variables. The type bits go into the header so that later checks need not visit the
// graph.
int dopt_intern_variable(darg *a, int table, DoptT *d) {
  DoptExp *t = find_or_make(
      reinterpret_cast<uintptr_t>(a), table, d, [&](const DoptExp *c) { return is_var(c) && c->var == a; },
      [&](DoptExp *c) {
        c->header = uint16_t(DOPT_EXP_VAR | (a->kind & DARG_TYPE_MASK));
        c->var = a;
        return true;
      });
  return t && dopt_push_term(t, d);
}

// Expects the n operands on top of the stack with operand 0 topmost. On success they are replaced
// by the one result; on failure they are left in place.
int dopt_intern_operation(uint16_t op, uint64_t n, int table, DoptT *d) {
  DoptExp **top = stack_base(d) + d->terms.top;  // operand i is top[-1 - i]
  // The operands are copied off the stack first, because the comparison and the new record both
  // use them in operand order, the reverse of their order in memory.
  Terms ops(n);
  for (uint64_t i = 0; i < n; i++) ops[i] = top[-1 - int64_t(i)];
  DoptExp *t = find_or_make(
      get_operation_hash_key(ops.data(), n), table, d,
      [&](const DoptExp *c) {
        if (!is_op(c) || c->op != op || c->count != n) return false;
        for (uint64_t i = 0; i < n; i++)
          if (c->operands[i] != ops[i]) return false;
        return true;
      },
      [&](DoptExp *c) {
        c->header = DOPT_EXP_OP;
        c->op = op;
        c->count = uint16_t(n);
        if (n) {
          c->operands = static_cast<DoptExp **>(dopt_alloc_perm(d, n * sizeof(DoptExp *)));
          if (!c->operands) return false;
        }
        for (uint64_t i = 0; i < n; i++) {
          c->operands[i] = ops[i];
          // The flag spreads upward, so the header of the outermost term alone tells whether a
          // fold that lost its value is hidden anywhere below.
          if (ops[i]->header & DOPT_EXP_HAS_INEXACT) c->header |= DOPT_EXP_HAS_INEXACT;
        }
        if (op == DOPT_INEXACT) c->header |= DOPT_EXP_HAS_INEXACT;
        return true;
      });
  if (!t) return 0;
  d->terms.top -= n;
  return dopt_push_term(t, d);
}

int dopt_zero_exp(DoptExp **out, int table, DoptT *d) { return dopt_integer_exp(0, out, table, d); }

int dopt_integer_exp(int32_t value, DoptExp **out, int table, DoptT *d) {
  *out = constant(value, table, d);
  return *out != nullptr;
}

int dopt_signed_integer_exp(int32_t value, DoptExp **out, int table, DoptT *d) {
  return dopt_exact_integer_exp(value, out, table, d);
}

// Two outcomes must be told apart by the caller: a return of 0 is exhausted memory, while a return
// of 1 with a null *out means that the value lies outside -2^31 .. 2^31 and has no exact term.
int dopt_exact_integer_exp(int64_t value, DoptExp **out, int table, DoptT *d) {
  *out = nullptr;
  if (value > kTwo31 || value < kMin) return 1;
  if (value >= 0 && value <= kMax) return dopt_integer_exp(int32_t(value), out, table, d);
  // INT32_MIN is stored plainly because its positive counterpart does not fit an int32. Other
  // negative values use NEG, so -5 is NEG(5), and each number has just one spelling.
  if (value == kMin) return dopt_integer_exp(INT32_MIN, out, table, d);
  // -MAX_VALUE .. -1 as NEG(-value); +2^31 as NEG(MIN_VALUE).
  DoptExp *c = constant(value == kTwo31 ? INT32_MIN : int32_t(-value), table, d);
  if (!c) return 0;
  *out = intern1(OPU_NEG, c, table, d);
  return *out != nullptr;
}

// The inverse of dopt_exact_integer_exp: accepts a constant or NEG of a constant, computed in 64
// bits so that NEG(INT32_MIN) reads as +2^31. When the term is neither, *v is left untouched; v
// may be null if only the test is wanted.
int dopt_exact_constant(const DoptExp *t, int64_t *v) {
  int64_t x;
  if (is_const(t)) x = t->value;
  else if (dopt_exp_is_op(t, OPU_NEG) && is_const(t->operands[0])) x = -int64_t(t->operands[0]->value);
  else return 0;
  if (v) *v = x;
  return 1;
}

// Gives 0 for a term that is not a constant, which looks the same as a real 0; test with
// dopt_exact_constant where the difference matters.
int64_t get_constant_exp_value(const DoptExp *t) {
  int64_t v = 0;
  dopt_exact_constant(t, &v);
  return v;
}

// Looks only at the direct operands, by pointer, not at deeper levels.
int dopt_contains_exp_as_operand(const DoptExp *op, const DoptExp *t) {
  if (!is_op(op)) return 0;
  for (uint16_t i = 0; i < op->count; i++)
    if (op->operands[i] == t) return 1;
  return 0;
}

// The operands are pushed first to last, so the last one ends on top, the opposite of the order
// push_run leaves. A term that is not a sum counts as a single addend.
int dopt_expand_terms_on_stack(DoptExp *t, DoptT *d) {
  if (!dopt_exp_is_op(t, OPB_ADD)) return dopt_push_term(t, d);
  for (uint16_t i = 0; i < t->count; i++)
    if (!dopt_push_term(t->operands[i], d)) return 0;
  return 1;
}

// Returns 1 when terms[i] belongs after terms[j]. Constants come after everything else, and within
// each group the later created term comes last; a term compared with itself gives 0.
int dopt_term_compare(uint64_t i, uint64_t j, DoptExp *const *terms) {
  const DoptExp *a = terms[i], *b = terms[j];
  // Negated constants count as constants, so that a folded constant always ends a sum.
  const bool ca = exact_of(a, nullptr), cb = exact_of(b, nullptr);
  if (ca != cb) return ca ? 1 : 0;
  return a->serial > b->serial ? 1 : 0;
}

// Leaves the terms in the reverse of operand order, so the folds reverse the list once more before
// they intern it.
void dopt_qsort_terms(DoptExp **terms, uint64_t n) {
  // Descending: the term ordering after the others first. The order is total, so the result
  // does not depend on the algorithm.
  std::stable_sort(terms, terms + n, [](DoptExp *a, DoptExp *b) {
    DoptExp *pair[2] = {a, b};
    return dopt_term_compare(0, 1, pair) == 1;
  });
}

// ---------------------------------------------------------------------------------------------
// Comparison maps: one row per code 60..71 {negation, exchanged, condition code}.

namespace {
// For a row's operator: reverse is its logical negation (LT to GE), exchange the operator that
// holds with the operands swapped (LT to GT), and cc the condition code for a branch, 0 when there
// is none. Mixing up the first two changes the meaning of a condition.
struct CmpRow {
  uint16_t reverse, exchange, cc;
};
constexpr CmpRow kCmp[12] = {
    {DOPT_NE, DOPT_EQ, 2},    {DOPT_EQ, DOPT_NE, 3},    {DOPT_GE, DOPT_GT, 4},    {DOPT_GT, DOPT_GE, 5},
    {DOPT_LE, DOPT_LT, 6},    {DOPT_LT, DOPT_LE, 7},    {DOPT_ULE, DOPT_ULT, 11}, {DOPT_UGT, DOPT_UGE, 10},
    {DOPT_ULT, DOPT_ULE, 12}, {DOPT_UGE, DOPT_UGT, 9},  {DOPT_NSYM, DOPT_SYM, 0}, {DOPT_SYM, DOPT_NSYM, 0},
};
}  // namespace

uint16_t dopt_reverse_cmp_op(uint16_t op) { return dopt_is_cmp_op(op) ? kCmp[op - DOPT_EQ].reverse : 0; }
uint16_t dopt_exchange_cmp_op(uint16_t op) {
  if (!dopt_is_cmp_op(op)) return 0;
  return op == DOPT_SYM || op == DOPT_NSYM ? op : kCmp[op - DOPT_EQ].exchange;
}
uint16_t get_dopt_jmp_op_from_cmp_op(uint16_t op) { return dopt_is_cmp_op(op) ? kCmp[op - DOPT_EQ].cc : 0; }
// Searches the cc column backwards. SYM and NSYM have no code and are left out of the search; an
// unknown code gives 0.
uint16_t get_dopt_cmp_op_from_jmp_op(uint16_t cc) {
  for (uint16_t op = DOPT_EQ; op <= DOPT_ULT; op++)
    if (cc != 0 && kCmp[op - DOPT_EQ].cc == cc) return op;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Normal forms.

int dopt_normalize_exp(DoptExp *t, DoptExp **out, int table, DoptT *d) {
  const uint64_t depth = d->terms.top;
  const int r = normalize(t, out, table, d);
  // A failure deep in the recursion can leave pushed operands behind. The minimum cuts these off
  // but never raises the top above where it already is.
  d->terms.top = std::min(d->terms.top, depth);
  return r;
}

// A null b makes the operation unary, as used for NEG.
int dopt_calc_exp(uint16_t op, DoptExp *a, DoptExp *b, DoptExp **out, int table, DoptT *d) {
  DoptExp *ops[2] = {a, b};
  return dopt_calc_exp_n(op, ops, b ? 2 : 1, out, table, d);
}

// Interns the raw operation and then normalizes it, so the operands need not be in normal form.
// The raw term stays in the table beside the result.
int dopt_calc_exp_n(uint16_t op, DoptExp *const *operands, uint64_t n, DoptExp **out, int table, DoptT *d) {
  DoptExp *t = intern(op, Terms(operands, operands + n), table, d);
  return t && dopt_normalize_exp(t, out, table, d);
}

// Replaces the run of *n addends on top of the stack by the folded run and updates *n. Operand 0
// is on top both before and after. The run is popped first, so on failure it is gone from the
// stack.
int dopt_fold_and_sort_add_terms(uint64_t *n, int table, DoptT *d) {
  Terms run = pop_run(*n, d);
  DoptExp *r;
  if (!fold_add(run, OPB_ADD, &r, table, d)) return 0;
  Terms res;
  if (dopt_exp_is_op(r, OPB_ADD)) res.assign(r->operands, r->operands + r->count);
  else res.push_back(r);
  *n = res.size();
  return push_run(res, d);
}

int dopt_fold_and_sort_multiply_terms(uint64_t *n, int *sign, int table, DoptT *d) {
  Terms run = pop_run(*n, d);
  DoptExp *r;
  if (!fold_mul(OPB_MUL, run, &r, table, d)) return 0;
  // The sign of a product is reported through *sign and not pushed, whereas a negative constant
  // keeps its own NEG. For NEG(x * y) the factors x and y are pushed and *sign flips.
  if (dopt_exp_is_op(r, OPU_NEG) && !exact_of(r, nullptr)) {
    *sign = -*sign;
    r = r->operands[0];
  }
  Terms res;
  if (dopt_exp_is_op(r, OPB_MUL)) res.assign(r->operands, r->operands + r->count);
  else res.push_back(r);
  *n = res.size();
  return push_run(res, d);
}

int dopt_unify_and_terms(uint64_t *n, int table, DoptT *d) {
  Terms run = pop_run(*n, d), kept;
  if (!unify_and(run, &kept, table, d)) return 0;
  *n = kept.size();
  return push_run(kept, d);
}

// Leaves two entries, the difference and zero, when a comparison remains, or a single 0 or 1 when
// it was decided. The two operands belong to the normalized operator, which can differ from op: GT
// comes back with the operands of a GE.
int dopt_normalize_compare_terms(uint16_t op, uint64_t *n, int table, DoptT *d) {
  Terms run = pop_run(*n, d);
  DoptExp *r;
  if (run.size() != 2 || !normalize_compare(op, run[0], run[1], &r, table, d)) return 0;
  Terms res;
  if (is_op(r) && dopt_is_cmp_op(r->op)) res = {r->operands[0], r->operands[1]};
  else res = {r};
  *n = res.size();
  return push_run(res, d);
}

int dopt_fold_divide_terms_and_intern(uint64_t *n, int table, DoptT *d) {
  Terms run = pop_run(*n, d);
  DoptExp *r;
  if (run.size() != 2 || !fold_div(run[0], run[1], &r, table, d)) return 0;
  *n = 1;
  return dopt_push_term(r, d);
}

// ---------------------------------------------------------------------------------------------
// Built-in ranges and no-wrap conditions.

int dopt_exp_bounds(const DoptExp *t, int64_t *lo, int64_t *hi) {
  // Computes an interval in 64-bit arithmetic, without regard to int wraparound, so the bounds may
  // well exceed the int range; that is how dopt_int_range_condition sees a possible overflow. A
  // return of 0 means that nothing is known, and *lo and *hi must not be used then.
  int64_t v;
  if (exact_of(t, &v)) {
    *lo = *hi = v;
    return 1;
  }
  if (is_var(t)) {
    // Only int variables have a known range; references, longs and other types give none.
    if (!is_int_var(t)) return 0;
    *lo = kMin, *hi = kMax;
    return 1;
  }
  if (!is_op(t)) return 0;
  if (t->op == DOPT_ARRAYLENGTH) {
    *lo = 0, *hi = kMax;
    return 1;
  }
  if (dopt_is_cmp_op(t->op) || t->op == DOPT_AND || t->op == DOPT_NOT || t->op == DOPT_GUARD_AND) {
    *lo = 0, *hi = 1;
    return 1;
  }
  constexpr int64_t kHuge = int64_t(1) << 60;
  if (t->op == OPU_NEG) {
    int64_t l, h;
    // Negation swaps the ends: INT32_MIN .. INT32_MAX becomes -2147483647 .. 2147483648.
    if (!dopt_exp_bounds(t->operands[0], &l, &h)) return 0;
    *lo = -h, *hi = -l;
    return 1;
  }
  if (t->op == OPB_ADD) {
    // The ends are added up as if the addends were independent, which can only widen the interval.
    // Sums past 2^60 are given up as unknown.
    int64_t l = 0, h = 0;
    for (uint16_t i = 0; i < t->count; i++) {
      int64_t a, b;
      if (!dopt_exp_bounds(t->operands[i], &a, &b)) return 0;
      l += a, h += b;
      if (l < -kHuge || h > kHuge) return 0;
    }
    *lo = l, *hi = h;
    return 1;
  }
  if (t->op == OPB_MUL && t->count == 2 && exact_of(t->operands[1], &v)) {
    int64_t a, b;
    if (!dopt_exp_bounds(t->operands[0], &a, &b)) return 0;
    if (v > (int64_t(1) << 29) || v < -(int64_t(1) << 29) || a < -kHuge / 4 || b > kHuge / 4) return 0;
    // A negative factor reverses the ends: bounds 0 .. 1 times -4 give 0 and -4, and min and max
    // restore the order.
    const int64_t x = a * v, y = b * v;
    *lo = std::min(x, y), *hi = std::max(x, y);
    return 1;
  }
  return 0;
}

// Builds the condition under which the exact value of t fits an int. Only the side that the bounds
// leave open is tested: for int i, i + 1 can pass only the upper end, so the result is 2147483646
// - i >= 0. The constant 1 means that it always fits. A return of 1 with a null *out means that
// the condition itself could not be written exactly.
int dopt_int_range_condition(DoptExp *t, DoptExp **out, int table, DoptT *d) {
  *out = nullptr;
  int64_t lo = 0, hi = 0;
  const bool bounded = dopt_exp_bounds(t, &lo, &hi);
  Terms parts;
  DoptExp *zero;
  if (!dopt_zero_exp(&zero, table, d)) return 0;
  if (!bounded || hi > kMax) {  // MAX_VALUE - t >= 0
    DoptExp *m, *diff, *c;
    if (!dopt_integer_exp(INT32_MAX, &m, table, d) || !dopt_calc_exp(OPB_SUB, m, t, &diff, table, d)) return 0;
    if (!dopt_exp_exact(diff)) return 1;
    if (!dopt_calc_exp(DOPT_GE, diff, zero, &c, table, d)) return 0;
    parts.push_back(c);
  }
  if (!bounded || lo < kMin) {  // t - MIN_VALUE >= 0
    DoptExp *m, *diff, *c;
    if (!dopt_integer_exp(INT32_MIN, &m, table, d) || !dopt_calc_exp(OPB_SUB, t, m, &diff, table, d)) return 0;
    if (!dopt_exp_exact(diff)) return 1;
    if (!dopt_calc_exp(DOPT_GE, diff, zero, &c, table, d)) return 0;
    parts.push_back(c);
  }
  if (parts.empty()) return dopt_integer_exp(1, out, table, d);
  return dopt_calc_exp_n(DOPT_AND, parts.data(), parts.size(), out, table, d);
}

// ---------------------------------------------------------------------------------------------
// Terms of graph values.

namespace {

// Appends a condition to the open list. A true constant adds nothing and is dropped, while a
// constant 0 is kept and makes the whole conjunction false.
int add_nowrap(DoptExp *c, DoptT *d) {
  int64_t v;
  if (exact_of(c, &v) && v != 0) return 1;  // true
  if (d->n_nowrap == d->nowrap_cap) {
    const uint64_t cap = d->nowrap_cap ? d->nowrap_cap * 2 : 32;
    auto *a = static_cast<DoptExp **>(dopt_alloc_perm(d, cap * sizeof(DoptExp *)));
    if (!a) return 0;
    if (d->n_nowrap) memcpy(a, d->nowrap, d->n_nowrap * sizeof(DoptExp *));
    d->nowrap = a;
    d->nowrap_cap = cap;
  }
  d->nowrap[d->n_nowrap++] = c;
  return 1;
}

// The conjunction of the open list from `mark`, which is then closed.
int close_nowrap(uint64_t mark, DoptExp **out, int table, DoptT *d) {
  // The parts are copied before the list is cut back to the mark, since normalizing them must not
  // depend on entries that are no longer open. Conditions below the mark belong to an enclosing
  // call and stay open.
  Terms parts(d->nowrap + mark, d->nowrap + d->n_nowrap);
  d->n_nowrap = mark;
  if (parts.empty()) return dopt_integer_exp(1, out, table, d);
  return dopt_calc_exp_n(DOPT_AND, parts.data(), parts.size(), out, table, d);
}

int push_variable(darg *a, int table, DoptT *d) {
  return dopt_require_term_stack(d->terms.top + 1, d) && dopt_intern_variable(a, table, d);
}

// The expansion rule of the loop levels: a value defined in an inner loop stays a variable.
bool may_expand(const darg *use, const darg *def) {
  // Levels matter only when both ends have an interval and the intervals differ. A missing pdgn or
  // interval does not stop the expansion.
  const pdgn *pu = use->dagn ? use->dagn->pdgn : nullptr, *pd = def->dagn ? def->dagn->pdgn : nullptr;
  if (!pu || !pd || !pu->itvl || !pd->itvl) return true;
  if (pu->itvl == pd->itvl) return true;
  return pu->itvl->level < pd->itvl->level;
}

// The term of a destination darg whose definition may be looked through. Every look-through
// spends one unit of the call's budget; with none left, values stay variables (a value shared
// by both operands of a chain of additions would otherwise be visited exponentially often).
int dest_term(darg *dst, int table, DoptT *d) {
  dagn *node = dst->dagn;
  const cattr *c = node && node->kind == DAGN_K_QUAD && node->quad ? *node->quad : nullptr;
  // The definition is not looked through when there is no live quadruple behind it, when the darg
  // is not its first destination, or when the budget is spent. The value is then represented by
  // its own darg.
  if (!c || (c->oflags & OF_REMOVED) || dst->index != 0 || d->exp_budget == 0) return push_variable(dst, table, d);
  d->exp_budget--;
  const unsigned opc = c->word0 & CA_OPCODE_MASK, sub = c->subop_h0;
  auto src = [&](uint64_t i) -> darg * { return i < node->n_src ? &node->src[i] : nullptr; };
  auto src_term = [&](uint64_t i, DoptExp **t) {
    darg *s = src(i);
    if (!s || !dopt_darg_to_exp_trav(s, table, d)) return false;
    *t = dopt_pop_term(d);
    return true;
  };
  // A constant shift amount 0..limit, or -1.
  auto shift_amount = [&](uint64_t i, int limit) -> int {
    const darg *s = src(i);
    if (!s || darg_form(s) != OPND_F_IMM || s->number > unsigned(limit)) return -1;
    return int(s->number);
  };
  DoptExp *a = nullptr, *b = nullptr, *t = nullptr, *nw = nullptr;
  // The conditions the operands add are dropped again when the operation is not looked through.
  const uint64_t mark = d->n_nowrap;
  switch (opc) {
    case OPC_ILOAD:
    case OPC_ICONST:
    case OPC_ISTORE:
    case OPC_IMOVE:
    case OPC_AMOVE:
      if (!src(0)) break;
      // Moves and loads of a value have the term of their source, so copies of one value share a
      // term.
      return dopt_darg_to_exp_trav(src(0), table, d);
    case OPC_IOP2: {
      uint16_t op = 0;
      int k = -1;
      if (sub == OPB_ADD || sub == OPB_SUB || sub == OPB_MUL) op = sub;
      // A shift by 31 yields the factor INT32_MIN, which equals 2^31 modulo 2^32. A shift amount
      // that is not an immediate within 0 .. 31 leaves op at 0 and the value stays a variable.
      if ((sub == OPB_SHL || sub == OPB_SCALE) && (k = shift_amount(1, 31)) >= 0) op = OPB_MUL;
      if (!op || node->n_src < 2) break;
      if (!src_term(0, &a)) return 0;
      if (sub == OPB_SHL || sub == OPB_SCALE) {
        // a << k is a times (1 << k) modulo 2^32: exact when that product lies in the int range.
        if (!dopt_integer_exp(int32_t(uint32_t(1) << k), &b, table, d)) return 0;
      } else if (!src_term(1, &b)) {
        return 0;
      }
      // Subtraction is handed on as the addition of -b, formed exactly, so that only the final
      // result needs a range condition.
      if (op == OPB_SUB && !dopt_calc_exp(OPU_NEG, b, nullptr, &b, table, d)) return 0;
      if (!dopt_expand_int_operation(op == OPB_SUB ? uint16_t(OPB_ADD) : op, a, b, dst, &t, &nw, table, d)) return 0;
      // When no exact form was accepted, t is the destination itself, which is right whatever the
      // operands did. Keeping the operands' conditions would restrict a term that no longer
      // mentions them.
      if (t->var == dst && dopt_exp_kind(t) == DOPT_EXP_VAR) d->n_nowrap = mark;
      return add_nowrap(nw, d) && dopt_push_term(t, d);
    }
    case OPC_IOP1:
      if (sub != OPU_NEG || !src(0)) break;
      // Negation leaves the int range for one input only: for int x the condition becomes x +
      // 2147483647 >= 0, which excludes INT32_MIN.
      if (!src_term(0, &a) || !dopt_expand_int_operation(OPU_NEG, a, nullptr, dst, &t, &nw, table, d)) return 0;
      if (t->var == dst && dopt_exp_kind(t) == DOPT_EXP_VAR) d->n_nowrap = mark;
      return add_nowrap(nw, d) && dopt_push_term(t, d);
    case OPC_LOP15: {
      // A long shifted left by k: exact for an operand within the int range and k <= 30.
      int k;
      if (sub != OPB_USHL || (k = shift_amount(1, 30)) < 0 || !src(0)) break;
      if (!src_term(0, &a)) return 0;
      int64_t lo, hi;
      // An int-range operand times at most 2^30 has a magnitude of at most 2^61, so the long shift
      // loses no bits and no extra condition is added.
      if (!dopt_exp_bounds(a, &lo, &hi) || lo < kMin || hi > kMax) break;
      if (!dopt_integer_exp(int32_t(1) << k, &b, table, d) || !dopt_calc_exp(OPB_UMUL, a, b, &t, table, d)) return 0;
      return dopt_push_term(t, d);
    }
    case OPC_EOP2: {
      // Address arithmetic in 64 bits: an address plus an offset does not wrap.
      if (node->n_src < 2 || (sub != OPB_ADD && sub != OPB_SHLADD)) break;
      const unsigned dst_type = darg_type(dst);
      if (dst_type != 2 && dst_type != 6) break;
      if (!src_term(0, &a) || !src_term(1, &b)) return 0;
      if (sub == OPB_SHLADD) {
        int64_t lo, hi;
        const uint32_t s = c->word52;
        // The index must be known to lie in the int range before scaling, which keeps index times
        // 2^s far inside 64 bits. Otherwise the address stays a variable.
        if (s > 30 || !dopt_exp_bounds(a, &lo, &hi) || lo < kMin || hi > kMax) break;
        DoptExp *m;
        if (!dopt_integer_exp(int32_t(1) << s, &m, table, d) || !dopt_calc_exp(OPB_MUL, a, m, &a, table, d))
          return 0;
      }
      if (!dopt_calc_exp(OPB_ADD, a, b, &t, table, d)) return 0;
      return dopt_push_term(t, d);
    }
    case OPC_ARRAYLENGTH: {
      if (!src(0) || !src_term(0, &a)) return src(0) ? 0 : push_variable(dst, table, d);
      // The length of an array whose allocation is visible is the term of the allocation's count
      // operand. A bound written with n and one written with the length of an array created with n
      // elements can then cancel.
      if (is_newarray_var_exp(a)) {
        dagn *alloc = a->var->dagn;
        if (alloc->n_src > 0) return dopt_darg_to_exp_trav(&alloc->src[0], table, d);
      }
      if (!(t = intern1(DOPT_ARRAYLENGTH, a, table, d))) return 0;
      return dopt_push_term(t, d);
    }
    default:
      break;
  }
  d->n_nowrap = mark;
  return push_variable(dst, table, d);
}

}  // namespace

// Gives either the exact term with the condition for it to hold, or dst as a variable with the
// condition 1. The second happens when a fold is opaque or the condition is constantly false:
// INT32_MAX + 1 gives the exact 2^31, its condition is -1 >= 0, that is 0, so the wrapped result
// is represented by dst.
int dopt_expand_int_operation(uint16_t op, DoptExp *a, DoptExp *b, darg *dst, DoptExp **out, DoptExp **nowrap,
                              int table, DoptT *d) {
  DoptExp *t = nullptr, *range = nullptr;
  if (!dopt_calc_exp(op, a, b, &t, table, d)) return 0;
  if (dopt_exp_exact(t) && !dopt_int_range_condition(t, &range, table, d)) return 0;
  int64_t v;
  if (!dopt_exp_exact(t) || !range || (exact_of(range, &v) && v == 0)) {
    // The result may not be written exactly: the value stays what the quadruple computed.
    if (!dopt_require_term_stack(d->terms.top + 1, d) || !dopt_intern_variable(dst, table, d)) return 0;
    *out = dopt_pop_term(d);
    return dopt_integer_exp(1, nowrap, table, d);
  }
  *out = t;
  *nowrap = range;
  return 1;
}

// Leaves exactly one term on the stack when it succeeds and may append no-wrap conditions to the
// open list. It calls dest_term for definitions, which in turn calls this for their sources, so
// the two walk the graph together.
int dopt_darg_to_exp_trav(darg *a, int table, DoptT *d) {
  const unsigned form = darg_form(a), role = darg_role(a);
  if (role == 2) return dest_term(a, table, d);
  DoptExp *t = nullptr;
  switch (form) {
    case OPND_F_IMM:
      // The immediate is 16 bits wide and zero-extended; the negated form below turns the same
      // field into NEG of its value.
      return dopt_integer_exp(int32_t(a->number & 0xffff), &t, table, d) && dopt_push_term(t, d);
    case OPND_F_NIMM:
      return dopt_exact_integer_exp(-int64_t(a->number & 0xffff), &t, table, d) && dopt_push_term(t, d);
    case 5:
    case 6: {
      const cattr *c = a->dagn && a->dagn->quad ? *a->dagn->quad : nullptr;
      if (!c) break;
      return dopt_signed_integer_exp(int32_t(uint32_t(c->constant)), &t, table, d) && dopt_push_term(t, d);
    }
    default:
      if (!dopt_register_like(form)) break;
      // The first value link leads to the definition. When that may not be expanded, the
      // definition's darg becomes the variable and not the use's, so all uses of one definition
      // agree on a term.
      for (dagl *l = a->in; l; l = l->next) {
        if (l->kind != DAGL_K_VALUE) continue;
        darg *def = l->other;
        if (darg_role(def) == 2 && may_expand(a, def)) return dest_term(def, table, d);
        return push_variable(def, table, d);
      }
      break;
  }
  return push_variable(a, table, d);
}

// On success *out describes the value of a, provided that *nowrap holds. Callers that rely on the
// term must also establish or test *nowrap, since the term is computed without wraparound.
int dopt_darg_to_exp(darg *a, DoptExp **out, DoptExp **nowrap, int table, DoptT *d) {
  const uint64_t depth = d->terms.top, mark = d->n_nowrap;
  // A call that starts with no open conditions gets a fresh budget; one made while conditions are
  // open goes on spending what is left.
  if (mark == 0) d->exp_budget = DOPT_EXPANSION_BUDGET;
  if (!dopt_darg_to_exp_trav(a, table, d)) return 0;
  DoptExp *t = dopt_pop_term(d);
  d->terms.top = depth;
  if (!dopt_normalize_exp(t, out, table, d)) return 0;
  return close_nowrap(mark, nowrap, table, d);
}

int is_newarray_var_exp(const DoptExp *t) {
  if (!is_var(t) || !t->var->dagn) return 0;
  const dagn *n = t->var->dagn;
  if (n->kind != DAGN_K_QUAD || !n->quad || darg_role(t->var) != 2) return 0;
  const unsigned opc = (*n->quad)->word0 & CA_OPCODE_MASK;
  return opc == OPC_NEWARRAY || opc == OPC_ANEWARRAY;
}

// ---------------------------------------------------------------------------------------------
// Reasoning.

int dopt_substitute_exp_trav(DoptExp *x, DoptExp *r, DoptExp *e, DoptExp **out, int table, int umul_to_mul,
                             DoptT *d) {
  if (e == x) {
    if (r == x) {
      *out = r;
      return 1;
    }
    // The replacement is walked with x and r null, so it is only rebuilt in this table and an x
    // inside it is not replaced again. Replacing x by x + 1 in x * 2 therefore gives (x + 1) * 2
    // and ends.
    return dopt_substitute_exp_trav(nullptr, nullptr, r, out, table, umul_to_mul, d);
  }
  if (!is_op(e)) {
    *out = e;
    return 1;
  }
  Terms ops(e->count);
  for (size_t i = e->count; i-- > 0;)
    if (!dopt_substitute_exp_trav(x, r, e->operands[i], &ops[i], table, umul_to_mul, d)) return 0;
  const uint16_t op = umul_to_mul && e->op == OPB_UMUL ? uint16_t(OPB_MUL) : e->op;
  *out = intern(op, ops, table, d);
  return *out != nullptr;
}

// Substitution alone leaves raw operators around the new operands; the normalization afterwards is
// what lets them fold and cancel.
int dopt_substitute_exp(DoptExp *x, DoptExp *r, DoptExp *e, DoptExp **out, int table, int umul_to_mul,
                        DoptT *d) {
  DoptExp *t;
  return dopt_substitute_exp_trav(x, r, e, &t, table, umul_to_mul, d) && dopt_normalize_exp(t, out, table, d);
}

// Classifies how e moves with v: 0 when v does not occur, 1 increasing, 2 decreasing, 3 when
// neither can be told. Callers must treat 3 as unknown, not as a direction.
int dopt_test_monotone_exp(const DoptExp *v, const DoptExp *e, DoptT *d) {
  if (e == v) return 1;
  if (!is_op(e)) return 0;
  int64_t c;
  switch (e->op) {
    case OPU_NEG: {
      const int m = dopt_test_monotone_exp(v, e->operands[0], d);
      return m == 1 ? 2 : m == 2 ? 1 : m;
    }
    case OPB_ADD: {
      int inc = 0, dec = 0;
      for (uint16_t i = 0; i < e->count; i++) {
        const int m = dopt_test_monotone_exp(v, e->operands[i], d);
        if (m == 3) return 3;
        inc += m == 1, dec += m == 2;
      }
      if (!inc && !dec) return 0;
      // A direction is reported only when exactly one addend depends on v; several of them, even
      // with the same direction, give 3.
      if (inc == 1 && !dec) return 1;
      if (dec == 1 && !inc) return 2;
      return 3;
    }
    case OPB_MUL:
    case OPB_UMUL: {
      int sign = 1, inc = 0, dec = 0;
      for (uint16_t i = 0; i < e->count; i++) {
        const DoptExp *f = e->operands[i];
        if (dopt_exact_constant(f, &c)) {
          if (c < 0) sign = -sign;
          continue;
        }
        const int m = dopt_test_monotone_exp(v, f, d);
        // A non-constant factor without v has an unknown sign, so it could turn the direction
        // around, and the product is 3. With constant factors alone the sign is known: v * NEG(4)
        // has one increasing factor and a negative sign, hence 2.
        if (m == 0 || m == 3) return 3;
        inc += m == 1, dec += m == 2;
      }
      if (sign < 0) std::swap(inc, dec);
      if (!inc && !dec) return 0;
      if (!dec) return 1;
      if (!inc) return 2;
      return 3;
    }
    default:
      for (uint16_t i = 0; i < e->count; i++)
        if (dopt_test_monotone_exp(v, e->operands[i], d) != 0) return 3;
      return 0;
  }
}

// True when v can be isolated by moving the other addends across: it stands alone, possibly
// negated, and is exactly one of the addends. v + y qualifies, while v * 4 and v + v do not.
int dopt_is_explicit_exp(const DoptExp *v, const DoptExp *e, DoptT *d) {
  if (e == v) return 1;
  if (dopt_exp_is_op(e, OPU_NEG)) return dopt_is_explicit_exp(v, e->operands[0], d);
  if (dopt_exp_is_op(e, OPB_ADD)) {
    int n = 0;
    for (uint16_t i = 0; i < e->count; i++) n += dopt_is_explicit_exp(v, e->operands[i], d);
    return n == 1;
  }
  return 0;
}

namespace {
// The operator for a pair of an upper constraint u and a lower constraint l. The result is strict
// if either of them is: GE with GT gives GT, and GE with UGT gives UGT.
uint16_t fm_combined(uint16_t u, uint16_t l) {
  if (u == DOPT_GT) return DOPT_GT;
  if (u == DOPT_UGT) return DOPT_UGT;
  const bool strict = l == DOPT_GT || l == DOPT_UGT;
  const bool uns = u == DOPT_UGE || l == DOPT_UGT || l == DOPT_UGE;
  if (uns) return strict ? DOPT_UGT : DOPT_UGE;
  return strict ? DOPT_GT : DOPT_GE;
}
}  // namespace

// Derives a condition without v that follows from the conjunction c. *out stays null with a return
// of 1 when the method does not apply; a return of 0 means exhausted memory. Upper constraints n -
// v - 1 >= 0 and lower constraints v - 2 >= 0 give e = n - 1, and putting that into the lower one
// gives n - 3 >= 0.
int dopt_fm_eliminate_exp(DoptExp *v, DoptExp *c, DoptExp **out, int table, DoptT *d) {
  *out = nullptr;
  const uint64_t depth = d->terms.top;
  if (!dopt_exp_is_op(c, DOPT_AND)) return 1;
  Terms keep, lower, upper;
  for (uint16_t i = 0; i < c->count; i++) {
    DoptExp *k = c->operands[i];
    if (!is_op(k) || !dopt_is_cmp_op(k->op) || k->count != 2) return 1;
    const int m = dopt_test_monotone_exp(v, k->operands[0], d);
    const bool ineq = k->op == DOPT_GT || k->op == DOPT_GE || k->op == DOPT_UGT || k->op == DOPT_UGE;
    const int m1 = dopt_test_monotone_exp(v, k->operands[1], d);
    if (m1 != 0) return 1;
    // An increasing left side that must be non-negative bounds v from below, a decreasing one
    // bounds it from above. Conjuncts without v are carried over; an equality on v or an unknown
    // direction ends the attempt.
    if (m == 0) keep.push_back(k);
    else if (m == 1 && ineq) lower.push_back(k);
    else if (m == 2 && ineq) upper.push_back(k);
    else return 1;
  }
  // With bounds on one side only there is no pair to combine, and v cannot be eliminated this way.
  if (lower.empty() || upper.empty()) return 1;
  Terms combined;
  for (DoptExp *u : upper)
    for (DoptExp *l : lower) {
      DoptExp *du = u->operands[0], *dl = l->operands[0], *e = nullptr, *comb = nullptr;
      if (dopt_is_explicit_exp(v, du, d)) {
        // du = r - v >= 0: v <= e = du + v; dl increasing in v gives dl(e) >= dl(v).
        if (!dopt_calc_exp(OPB_ADD, du, v, &e, table, d) || !dopt_substitute_exp(v, e, dl, &comb, table, 0, d))
          return 0;
      } else if (dopt_is_explicit_exp(v, dl, d)) {
        // dl = v + s >= 0: v >= e = v - dl; du decreasing in v gives du(e) >= du(v).
        if (!dopt_calc_exp(OPB_SUB, v, dl, &e, table, d) || !dopt_substitute_exp(v, e, du, &comb, table, 0, d))
          return 0;
      } else {
        d->terms.top = depth;
        return 1;
      }
      DoptExp *zero, *k;
      if (!dopt_zero_exp(&zero, table, d) || !dopt_calc_exp(fm_combined(u->op, l->op), comb, zero, &k, table, d))
        return 0;
      combined.push_back(k);
    }
  // The result holds one constraint for each pair of an upper and a lower bound, plus the
  // conjuncts that never mentioned v.
  combined.insert(combined.end(), keep.begin(), keep.end());
  const int r = dopt_calc_exp_n(DOPT_AND, combined.data(), combined.size(), out, table, d);
  d->terms.top = depth;
  return r;
}

int dopt_does_belong_to_itvl(const pdgn *p, const itvl *i) {
  for (uint64_t k = 0; k < i->n_members; k++)
    if (i->members[k] == p) return 1;
  return 0;
}

int dopt_is_invariant_exp(const DoptExp *e, const itvl *i, DoptT *d) {
  if (is_const(e)) return 1;
  if (is_var(e)) {
    const dagn *n = e->var->dagn;
    // A variable counts as invariant only if its defining node has a pdgn outside the interval;
    // with no node or no pdgn the answer is no.
    return n && n->pdgn && !dopt_does_belong_to_itvl(n->pdgn, i);
  }
  for (uint16_t k = 0; k < e->count; k++)
    if (!dopt_is_invariant_exp(e->operands[k], i, d)) return 0;
  return 1;
}

// Each variable in e must be a member of r. Constants pass, so a term without variables counts as
// derived from any r.
int dopt_is_derived_from_lvinfo_exp(const DoptExp *e, const lvinfo *r, DoptT *d) {
  if (is_const(e)) return 1;
  if (is_var(e)) {
    for (uint64_t k = 0; k < r->n_members; k++)
      if (r->members[k] == e->var) return 1;
    return 0;
  }
  for (uint16_t k = 0; k < e->count; k++)
    if (!dopt_is_derived_from_lvinfo_exp(e->operands[k], r, d)) return 0;
  return 1;
}

int dopt_is_loop_variable_exp(const DoptExp *e, const itvl *i, DoptT *d) {
  for (uint64_t k = 0; k < i->n_lvinfo; k++)
    if (dopt_is_derived_from_lvinfo_exp(e, i->lvinfos[k], d)) return 1;
  return 0;
}

// Tells whether e changes by a loop-invariant amount each time r's merge value advances, and gives
// that amount in *step. With a step of 1, i * 4 + 8 first yields the cofactor 4 and the step 4 for
// the product; the remaining addend 8 is invariant, so the sum has step 4 as well. A return of 0
// covers both a negative answer and exhausted memory.
int dopt_is_inductive_exp(DoptExp *e, const lvinfo *r, const itvl *i, DoptExp **step, DoptT *d) {
  const int table = 1;
  if (is_var(e)) {
    const dagn *m = r->merge;
    if (m && m->n_dst > 0 && e->var == &m->dst[0] && r->step) {
      *step = r->step;
      return 1;
    }
    return 0;
  }
  if (dopt_exp_is_op(e, OPB_ADD)) {
    for (uint16_t k = 0; k < e->count; k++) {
      DoptExp *s, *rest;
      if (!dopt_is_inductive_exp(e->operands[k], r, i, &s, d)) continue;
      // Subtracting the inductive addend cancels it and leaves the others. If these vary within
      // the interval, the sum's step is not the addend's step.
      if (!dopt_calc_exp(OPB_SUB, e, e->operands[k], &rest, table, d)) return 0;
      if (!dopt_is_invariant_exp(rest, i, d)) return 0;
      *step = s;
      return 1;
    }
    return 0;
  }
  if (dopt_exp_is_op(e, OPB_MUL) || dopt_exp_is_op(e, OPB_UMUL)) {
    for (uint16_t k = 0; k < e->count; k++) {
      DoptExp *s, *co;
      if (!dopt_is_inductive_exp(e->operands[k], r, i, &s, d)) continue;
      // The cofactor: the product without this one factor (replacing every occurrence of it by 1
      // would call x * x inductive).
      Terms others(e->operands, e->operands + e->count);
      others.erase(others.begin() + k);
      if (!dopt_calc_exp_n(OPB_MUL, others.data(), others.size(), &co, table, d)) return 0;
      if (!dopt_is_invariant_exp(co, i, d)) return 0;
      return dopt_calc_exp(OPB_MUL, co, s, step, table, d);
    }
    return 0;
  }
  if (dopt_exp_is_op(e, OPU_NEG)) {
    DoptExp *s;
    if (!dopt_is_inductive_exp(e->operands[0], r, i, &s, d)) return 0;
    return dopt_calc_exp(OPU_NEG, s, nullptr, step, table, d);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// From terms back to the graph.

namespace {

bool var_of_type(const DoptExp *t, unsigned type) {
  return is_var(t) && ((t->header & DOPT_EXP_TYPE_MASK) >> 4) == type;
}

void set_reg(darg *a, unsigned type, uint32_t local) {
  a->kind = uint16_t((a->kind & ~(DARG_FORM_MASK | DARG_TYPE_MASK)) | DARG_F_REG | ((type & 0xf) << 4));
  a->number = local;
}

// The generator of one term: nodes in creation order (operands before their users).
struct Gen {
  DoptT *d;
  dagn *head = nullptr, *tail = nullptr;

  // Creates a node, sets its operator and appends it to the list. Sources and destinations are
  // still blank, so the caller must fill them with feed and result. Operands have to be generated
  // before this is called for their user, because the list order is the execution order.
  int quad(unsigned op, uint16_t sub, uint64_t n_dst, uint64_t n_src, bool se, uint32_t se_word, dagn **out) {
    dagn *x;
    if (!dopt_create_quad_dagn(n_dst, n_src, se ? 1 : 0, &x, d)) return 0;
    cattr *c = *x->quad;
    c->word0 = (c->word0 & ~CA_OPCODE_MASK) | op;
    c->subop_h0 = sub;
    if (se) x->se->number = se_word;
    if (tail)
      tail->next = x;
    else
      head = x;
    tail = x;
    *out = x;
    return 1;
  }
  // A source fed by a definition (a destination darg of a generated node or of the graph).
  int feed(darg *def, darg *s) {
    // The source takes over form, type and number from the definition. A value link is added only
    // for a register-like destination.
    s->kind = uint16_t((s->kind & ~(DARG_FORM_MASK | DARG_TYPE_MASK)) | (def->kind & (DARG_FORM_MASK | DARG_TYPE_MASK)));
    s->number = def->number;
    if (darg_role(def) != 2 || !dopt_register_like(darg_form(def))) return 1;
    return dopt_connect_dag_link(def, s, DAGL_K_VALUE, 0, d);
  }
  int result(dagn *x, unsigned type, darg **out) {
    set_reg(&x->dst[0], type, dopt_alloc_local_variable(uint8_t(type << 4), d));
    *out = &x->dst[0];
    return 1;
  }
  // An int constant in a fresh local.
  int int_constant(int64_t v, darg **out) {
    dagn *k;
    if (!quad(OPC_IMOVE, 0, 1, 1, false, 0, &k)) return 0;
    k->src[0].kind = uint16_t(OPND_F_CONST | OPND_T_INT);
    k->src[0].number = 0;
    (*k->quad)->constant = uint64_t(uint32_t(int32_t(v)));
    (*k->quad)->cflags |= 0x8;
    return result(k, OPND_T_INT >> 4, out);
  }
  int widen(darg *v, darg **out) {
    dagn *x;
    return quad(OPC_I2L, 0, 1, 1, false, 0, &x) && feed(v, &x->src[0]) && result(x, OPND_T_LONG >> 4, out);
  }
  int long_op(uint16_t sub, darg *a, darg *b, darg **out) {
    dagn *x;
    return quad(OPC_LOP2, sub, 1, 2, false, 0, &x) && feed(a, &x->src[0]) && feed(b, &x->src[1]) &&
           result(x, OPND_T_LONG >> 4, out);
  }
  int length(DoptExp *array, darg **out) {
    if (!is_var(array) || darg_role(array->var) != 2) return 0;
    dagn *x;
    return quad(OPC_ARRAYLENGTH, 0, 1, 1, true, 0x100, &x) && feed(array->var, &x->src[0]) &&
           result(x, OPND_T_INT >> 4, out);
  }
  // The exact value of a guard term as a long.
  int exact(DoptExp *t, darg **out) {
    int64_t v;
    darg *a, *b;
    if (dopt_exact_constant(t, &v)) {
      // Constants are made as ints and widened, so a direct one has to fit the int range.
      if (v >= INT32_MIN && v <= INT32_MAX) return int_constant(v, &a) && widen(a, out);
      // Past the int range (2^31, or a sum of two such): the sum of two halves.
      const int64_t h = v / 2;
      // For 2^31 the two halves are 2^30 each; both fit an int and the long addition restores the
      // value.
      darg *c;
      return int_constant(h, &a) && widen(a, &a) && int_constant(v - h, &c) && widen(c, &b) &&
             long_op(OPB_ADD, a, b, out);
    }
    // Only an int variable with a defining destination can be widened; for anything else the
    // generation fails and no guard is built.
    if (is_var(t)) return var_of_type(t, OPND_T_INT >> 4) && darg_role(t->var) == 2 && widen(t->var, out);
    if (!is_op(t)) return 0;
    switch (t->op) {
      case DOPT_ARRAYLENGTH:
        return t->count == 1 && length(t->operands[0], &a) && widen(a, out);
      case OPU_NEG:
        return exact_zero(&a) && exact(t->operands[0], &b) && long_op(OPB_SUB, a, b, out);
      case OPB_MUL:
        return t->count == 2 && exact(t->operands[0], &a) && exact(t->operands[1], &b) && long_op(OPB_MUL, a, b, out);
      case OPB_ADD: {
        // The chain starts at the first addend that is not a negation.
        uint16_t first = 0;
        while (first < t->count && dopt_exp_is_op(t->operands[first], OPU_NEG)) first++;
        // With only negated addends the chain has to start from 0. sum_rest is told to skip index
        // 0, but finds a NEG there and so leaves nothing out.
        if (first == t->count) return exact_zero(&a) && sum_rest(t, 0, a, out);
        if (!exact(t->operands[first], &a)) return 0;
        return sum_rest(t, first, a, out);
      }
      default:
        return 0;
    }
  }
  int exact_zero(darg **out) {
    darg *z;
    return int_constant(0, &z) && widen(z, out);
  }
  int sum_rest(DoptExp *t, uint16_t skip, darg *acc, darg **out) {
    // Index skip is already in acc only if it was not a negation. For NEG(a) + b + c the chain
    // starts with b, then subtracts a and adds c, without needing a zero constant.
    const bool started = !dopt_exp_is_op(t->operands[skip], OPU_NEG);
    for (uint16_t k = 0; k < t->count; k++) {
      if (started && k == skip) continue;
      DoptExp *e = t->operands[k];
      const bool neg = dopt_exp_is_op(e, OPU_NEG);
      darg *b;
      if (!exact(neg ? e->operands[0] : e, &b) || !long_op(neg ? OPB_SUB : OPB_ADD, acc, b, &acc)) return 0;
    }
    *out = acc;
    return 1;
  }
  // A branch to the other target when the condition has the outcome `sense` (0: when it fails).
  int branch(DoptExp *c, int sense) {
    if (dopt_exp_is_op(c, DOPT_NOT)) return branch(c->operands[0], !sense);
    if (dopt_exp_is_op(c, DOPT_AND) || dopt_exp_is_op(c, DOPT_GUARD_AND)) {
      // Each conjunct gets a branch of its own. With sense 0 the first one that fails leaves for
      // the other target, so control falls through only when all of them hold.
      for (uint16_t k = 0; k < c->count; k++)
        if (!branch(c->operands[k], sense)) return 0;
      return 1;
    }
    int64_t v;
    dagn *x;
    if (dopt_exact_constant(c, &v)) {
      // A constant condition: ICMP1 of the immediate, eq, which branches when it is 0 (never for
      // the placeholder test's 1).
      if (v < 0 || v > 65535) return 0;
      if (!quad(OPC_ICMP1, sense ? 3 : 2, 0, 1, true, 4, &x)) return 0;
      x->src[0].kind = uint16_t(OPND_F_IMM | OPND_T_INT);
      x->src[0].number = uint32_t(v);
      x->flags |= sense ? 2 : 4;
      return 1;
    }
    if (!is_op(c) || !dopt_is_cmp_op(c->op) || c->count != 2) return 0;
    // The branch is taken on the outcome sense, so for sense 0 the comparison is negated: the test
    // for a >= b branches on a < b.
    const uint16_t op = sense ? c->op : dopt_reverse_cmp_op(c->op);
    DoptExp *l = c->operands[0], *r = c->operands[1];
    // References against null: a one-operand reference compare.
    if (var_of_type(l, OPND_T_REF >> 4) && darg_role(l->var) == 2 && dopt_exact_constant(r, &v) && v == 0 &&
        (op == DOPT_EQ || op == DOPT_NE)) {
      if (!quad(OPC_ACMP1, get_dopt_jmp_op_from_cmp_op(op), 0, 1, true, 4, &x) || !feed(l->var, &x->src[0]))
        return 0;
      x->flags |= sense ? 2 : 4;
      return 1;
    }
    darg *a, *b;
    // Both sides are evaluated as longs, so the additions and subtractions of the guard cannot
    // wrap the way int arithmetic would.
    if (!exact(l, &a) || !exact(r, &b)) return 0;
    if (!quad(OPC_LCMP2_JMP, get_dopt_jmp_op_from_cmp_op(op), 0, 2, true, 4, &x) || !feed(a, &x->src[0]) ||
        !feed(b, &x->src[1]))
      return 0;
    x->flags |= sense ? 2 : 4;
    return 1;
  }
};

}  // namespace

// Splits t into two parts with t = pos - neg, neither of them an addend under a NEG: x + NEG(y) +
// NEG(1) gives pos = x and neg = y + 1. A missing part is the constant 0.
int dopt_classify_additive_exp(DoptExp *t, DoptExp **pos, DoptExp **neg, int table, DoptT *d) {
  DoptExp *zero;
  if (!dopt_zero_exp(&zero, table, d)) return 0;
  if (dopt_exp_is_op(t, OPU_NEG)) {
    *pos = zero;
    *neg = t->operands[0];
    return 1;
  }
  if (!dopt_exp_is_op(t, OPB_ADD)) {
    *pos = t;
    *neg = zero;
    return 1;
  }
  Terms p, n;
  for (uint16_t k = 0; k < t->count; k++) {
    DoptExp *e = t->operands[k];
    if (dopt_exp_is_op(e, OPU_NEG))
      n.push_back(e->operands[0]);
    else
      p.push_back(e);
  }
  auto sum = [&](const Terms &v, DoptExp **out) {
    if (v.empty()) {
      *out = zero;
      return 1;
    }
    if (v.size() == 1) {
      *out = v[0];
      return 1;
    }
    return dopt_calc_exp_n(OPB_ADD, v.data(), v.size(), out, table, d);
  };
  return sum(p, pos) && sum(n, neg);
}

// Turns comparisons back from the difference form to one with fewer negations. With left side pa -
// na and right side pb - nb, pa + nb is compared with pb + na, so n - i - 1 >= 0 becomes n >= i +
// 1.
int dopt_reform_exp(DoptExp *t, DoptExp **out, int table, DoptT *d) {
  if (!is_op(t)) {
    *out = t;
    return 1;
  }
  if (t->op >= DOPT_EQ && t->op <= DOPT_ULT && t->count == 2) {
    DoptExp *pa, *na, *pb, *nb, *l, *r;
    if (!dopt_classify_additive_exp(t->operands[0], &pa, &na, table, d) ||
        !dopt_classify_additive_exp(t->operands[1], &pb, &nb, table, d) ||
        !dopt_calc_exp(OPB_ADD, pa, nb, &l, table, d) || !dopt_calc_exp(OPB_ADD, pb, na, &r, table, d))
      return 0;
    // Interned directly: normalizing the comparison would move everything back to the left side.
    // The result is therefore meant for code generation, not for matching against normal forms.
    if (!dopt_push_term(r, d) || !dopt_push_term(l, d) || !dopt_intern_operation(t->op, 2, table, d)) return 0;
    *out = dopt_pop_term(d);
    return 1;
  }
  Terms ops(t->count);
  for (uint16_t k = 0; k < t->count; k++)
    if (!dopt_reform_exp(t->operands[k], &ops[k], table, d)) return 0;
  for (uint16_t k = t->count; k-- > 0;)
    if (!dopt_push_term(ops[k], d)) return 0;
  if (!dopt_intern_operation(t->op, t->count, table, d)) return 0;
  *out = dopt_pop_term(d);
  return 1;
}

int dopt_remove_constant_term_exp(DoptExp *t, DoptExp **out, int table, DoptT *d) {
  int64_t v;
  if (dopt_exact_constant(t, &v)) return dopt_zero_exp(out, table, d);
  if (!dopt_exp_is_op(t, OPB_ADD)) {
    *out = t;
    return 1;
  }
  Terms keep;
  for (uint16_t k = 0; k < t->count; k++)
    if (!dopt_exact_constant(t->operands[k], &v)) keep.push_back(t->operands[k]);
  // A sum without its constants may be empty, and the empty sum is 0. x + 5 gives x.
  if (keep.empty()) return dopt_zero_exp(out, table, d);
  return dopt_calc_exp_n(OPB_ADD, keep.data(), keep.size(), out, table, d);
}

int dopt_unsigned_sizecheck_exp(DoptExp *g, DoptExp **out, int table, DoptT *d) {
  *out = g;
  if (!dopt_exp_is_op(g, DOPT_GUARD_AND)) {
    if (!dopt_exp_is_op(g, DOPT_UGE) || g->count != 2) return 1;
    if (!dopt_push_term(g->operands[1], d) || !dopt_push_term(g->operands[0], d) ||
        !dopt_intern_operation(DOPT_GE, 2, table, d))
      return 0;
    *out = dopt_pop_term(d);
    return 1;
  }
  // The conjuncts of nested guard conjunctions, in order.
  Terms all;
  std::vector<DoptExp *> work{g};
  std::function<void(DoptExp *)> flat = [&](DoptExp *t) {
    if (dopt_exp_is_op(t, DOPT_GUARD_AND))
      for (uint16_t k = 0; k < t->count; k++) flat(t->operands[k]);
    else
      all.push_back(t);
  };
  flat(g);
  std::vector<bool> dropped(all.size(), false);
  int64_t v;
  for (size_t i = 0; i < all.size(); i++) {
    DoptExp *x = all[i];
    // Looks for a conjunct x >= 0 that can share one test with an upper bound on the same x.
    if (!dopt_exp_is_op(x, DOPT_GE) || !dopt_exact_constant(x->operands[1], &v) || v != 0) continue;
    for (size_t j = 0; j < all.size(); j++) {
      DoptExp *u = all[j];
      if (j == i || dropped[j] || !dopt_exp_is_op(u, DOPT_UGE) || !dopt_exact_constant(u->operands[1], &v) || v) continue;
      DoptExp *sum, *one;
      if (!dopt_integer_exp(1, &one, table, d)) return 0;
      // The partner is len - x - 1 >=u 0. Adding x and 1 to its left side leaves exactly len when
      // both speak of the same x, so a sum that folds to a bare array length proves the match
      // without comparing shapes.
      DoptExp *parts[3] = {u->operands[0], x->operands[0], one};
      if (!dopt_calc_exp_n(OPB_ADD, parts, 3, &sum, table, d)) return 0;
      if (!dopt_exp_is_op(sum, DOPT_ARRAYLENGTH)) continue;
      DoptExp *ult;
      if (!dopt_push_term(sum, d) || !dopt_push_term(x->operands[0], d) ||
          !dopt_intern_operation(DOPT_ULT, 2, table, d))
        return 0;
      // x <u len covers both tests: an array length is never negative, and a negative x read as
      // unsigned is larger than any length.
      ult = dopt_pop_term(d);
      // The combined test takes the place of the upper bound and the lower bound is dropped, so
      // the other conjuncts keep their order. The entry is no longer a UGE and cannot be matched a
      // second time.
      all[j] = ult;
      dropped[i] = true;
      break;
    }
  }
  // A conjunct d >=u 0 left unmerged is tested as d >= 0, the reading the prover proved it in.
  Terms keep;
  for (size_t i = 0; i < all.size(); i++) {
    if (dropped[i]) continue;
    DoptExp *t = all[i];
    if (dopt_exp_is_op(t, DOPT_UGE) && t->count == 2) {
      if (!dopt_push_term(t->operands[1], d) || !dopt_push_term(t->operands[0], d) ||
          !dopt_intern_operation(DOPT_GE, 2, table, d))
        return 0;
      t = dopt_pop_term(d);
    }
    keep.push_back(t);
  }
  if (keep.size() == 1) {
    *out = keep[0];
    return 1;
  }
  for (size_t k = keep.size(); k-- > 0;)
    if (!dopt_push_term(keep[k], d)) return 0;
  // Built without normalizing, which would turn x <u len back into a difference compared with
  // zero.
  if (!dopt_intern_operation(DOPT_GUARD_AND, keep.size(), table, d)) return 0;
  *out = dopt_pop_term(d);
  return 1;
}

int dopt_exp_to_darg_enter_hash(DoptExp *t, darg *a, DoptT *d) {
  dopt_hash_table &m = d->exp_memo;
  // At least 1 is requested as the size, since the bucket is chosen by a remainder.
  if (!m.buckets && !dopt_create_hash_table(d->next_dagn_id ? d->next_dagn_id : 1, &m, d)) return 0;
  const uint64_t b = reinterpret_cast<uintptr_t>(t) % m.n_buckets;
  for (dopt_hash_node *n = m.buckets[b]; n; n = n->next)
    if (n->item == t) {
      // A term already entered gets the new darg; there is never more than one entry for a term.
      n->value = reinterpret_cast<uintptr_t>(a);
      return 1;
    }
  auto *n = static_cast<dopt_hash_node *>(dopt_alloc_perm(d, sizeof(dopt_hash_node)));
  if (!n) return 0;
  n->item = t;
  n->value = reinterpret_cast<uintptr_t>(a);
  n->next = m.buckets[b];
  m.buckets[b] = n;
  return 1;
}

int dopt_exp_to_darg_trav(DoptExp *t, darg *target, dagn **list, int sense, DoptT *d) {
  Gen g{d};
  if (target) return 0;  // the value form is not generated: no phase asks for it
  // The list is extended only after the whole condition could be generated, so a refusal leaves
  // *list as it was.
  if (!g.branch(t, sense)) return 0;
  *list = dopt_concat_dag_node(*list, g.head);
  return 1;
}

int dopt_exp_to_darg(DoptExp *t, darg *target, dagn **list, DoptT *d) {
  DoptExp *r;
  if (!dopt_reform_exp(t, &r, 1, d)) return 0;
  // Sense 0: the generated branches are taken when the condition fails, and control runs on when
  // it holds.
  return dopt_exp_to_darg_trav(r, target, list, 0, d);
}

// Cuts the generated nodes into a chain of blocks, each ending in a branch to target, with the
// next block as its other successor. The last block gets no second successor here, so the caller
// has to connect the path on which the condition holds. A return of 0 also covers conditions that
// cannot be generated.
int dopt_conditional_exp_to_pdgn(DoptExp *c, void *, pdgn *target, pdgn **out, DoptT *d) {
  *out = nullptr;
  dagn *list = nullptr;
  if (!dopt_exp_to_darg(c, nullptr, &list, d) || !list) return 0;
  uint64_t n = 0;
  for (dagn *x = list; x; x = x->next) n++;
  pdgn *cur;
  // Each block's table has room for all n nodes and two more, because the second loop adds a head
  // and an end node without checking the size.
  if (!dopt_create_pdgn(&cur, d) || !dopt_require_dagn_table_pdgn(cur, n + 2, d)) return 0;
  pdgn *first = cur, *last_out = nullptr;
  for (dagn *x = list; x;) {
    // The successor is read first because the node is taken out of the list.
    dagn *next = x->next;
    x->next = nullptr;
    cur->dagn[cur->n_dagn++] = x;
    x->pdgn = cur;
    const cattr *q = *x->quad;
    if (dopt_is_control_transfer(q)) {
      // Counted anew for each branch, since the links made here can lengthen target's predecessor
      // list.
      uint64_t preds = 0;
      for (pdgl *l = target->cfg_pred; l; l = l->next) preds++;
      if (!dopt_connect_cfg_link(cur, target, 1, preds, 0, d)) return 0;
      // This edge is taken only when a guard fails.
      cur->block->flags2 |= BB2_SUCC1_RARE;
      // A block joins the chain only at its branch. That suffices because Gen::branch finishes a
      // condition with a control transfer, so no block is left without one.
      if (last_out) last_out->next = cur;
      last_out = cur;
      if (next) {
        pdgn *nx;
        if (!dopt_create_pdgn(&nx, d) || !dopt_require_dagn_table_pdgn(nx, n + 2, d)) return 0;
        if (!dopt_connect_cfg_link(cur, nx, 0, 0, 0, d)) return 0;
        cur = nx;
      }
    }
    x = next;
  }
  for (pdgn *p = first; p; p = p->next) {
    dagn *h, *e;
    if (!dopt_generate_se_merge_dagn(DAGN_K_SE_HEAD, &h, d) || !dopt_generate_se_merge_dagn(DAGN_K_SE_END, &e, d))
      return 0;
    const uint64_t n_in = p->n_dagn;
    // The nodes move up by one slot to make room for the head; the end node then goes behind them
    // at n_in + 1.
    memmove(&p->dagn[1], &p->dagn[0], n_in * sizeof(dagn *));
    p->dagn[0] = h;
    p->dagn[n_in + 1] = e;
    h->pdgn = e->pdgn = p;
    p->n_dagn = n_in + 2;
  }
  *out = first;
  return 1;
}

// A value also counts as used across blocks when the link is carried, even if both ends lie in the
// same pdgn.
int is_used_across_pdgn_darg(const darg *a, DoptT *) {
  for (const dagl *l = a->out; l; l = l->next)
    if (l->kind == DAGL_K_VALUE && ((l->flags & DAGL_CARRIED) || l->other->dagn->pdgn != a->dagn->pdgn)) return 1;
  return 0;
}
