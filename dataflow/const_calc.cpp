// The arithmetic core of constant folding: the long, float and double calculators with Java's
// rules, the foldable-value rule, strength reduction of float and double multiplications and
// divisions, the int identities of one known operand, and the process-wide switches.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "dataflow/const_fold.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/const_table.h"
#include "quadgen/literal_range.h"
#include "quadgen/lowering.h"
#include "quadgen/quad_form.h"
#include "strictmath/strict_math.h"

// ---------------------------------------------------------------------------------------------
// Process-wide switches: -1 until read; two threads that read them at once store the same values.

namespace {

std::atomic<int32_t> g_switch[3] = {{-1}, {-1}, {-1}};
const char *const kSwitchName[3] = {"DISABLE_CALC_CONST", "DISABLE_PROPAGATE_BETWEEN_BB",
                                    "DISABLE_COPYPROPA_FINAL"};

int32_t read_switch(int k) {
  int32_t v = g_switch[k].load(std::memory_order_relaxed);
  if (v >= 0) return v;
  const char *text = getenv(kSwitchName[k]);
  v = text ? (int32_t)strtol(text, nullptr, 10) : 0;
  if (v < 0) v = 1;  // a negative number is non-zero too: the feature is off
  g_switch[k].store(v, std::memory_order_relaxed);
  return v;
}

}  // namespace

int df_disable_calc_const() { return read_switch(0); }
int df_disable_propagate_between_bb() { return read_switch(1); }
int df_disable_copypropa_final() { return read_switch(2); }

// ---------------------------------------------------------------------------------------------
// Values.

uint32_t F2HEX(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

namespace {

uint64_t D2HEX(double d) {
  uint64_t u;
  memcpy(&u, &d, sizeof u);
  return u;
}
float hex2f(uint32_t u) {
  float f;
  memcpy(&f, &u, sizeof f);
  return f;
}
double hex2d(uint64_t u) {
  double d;
  memcpy(&d, &u, sizeof d);
  return d;
}
uint32_t load32(uint64_t address) {
  uint32_t v;
  memcpy(&v, reinterpret_cast<const void *>(address), sizeof v);
  return v;
}
uint64_t load64(uint64_t address) {
  uint64_t v;
  memcpy(&v, reinterpret_cast<const void *>(address), sizeof v);
  return v;
}

uint8_t slot_type(const cattr *q, int index) { return quad_kind_type(q->slot[index].kind); }

}  // namespace

bool df_float_foldable(float f) {
  const uint32_t u = F2HEX(f);
  const uint32_t e = (u >> 23) & 0xff;
  if (e == 0xff) return false;
  return e != 0 || u == 0;
}

bool df_double_foldable(double d) {
  const uint64_t u = D2HEX(d);
  const uint64_t e = (u >> 52) & 0x7ff;
  if (e == 0x7ff) return false;
  return e != 0 || u == 0;
}

bool df_desc_long(const cattr *q, int index, int kind, uint64_t value, int64_t *out) {
  if (kind == CK_INT) {
    *out = (int64_t)value;
    return true;
  }
  if (kind != CK_PTR5 && kind != CK_PTR6) return false;
  const uint8_t t = slot_type(q, index);
  if (t == QT_INT || t == QT_EINT) {
    // An int constant by pointer (the second constant table): the int, sign-extended.
    *out = (int32_t)load32(value);
    return true;
  }
  // A long: 0 and 1 (also all ones) may stand in the constant word itself, as the bytecode form
  // writes them; otherwise it points to the value.
  if (value == 0) *out = 0;
  else if (value == 1 || value == ~uint64_t(0)) *out = 1;
  else *out = (int64_t)load64(value);
  return true;
}

namespace {

// A float or double source: kind 2 converted from its integer value (correctly rounded), kinds 3
// and 4 loaded.
bool desc_float(int kind, uint64_t value, float *out) {
  if (kind == CK_INT) *out = ll2float2((int64_t)value);
  else if (kind == CK_PTR5 || kind == CK_PTR6) *out = hex2f(load32(value));
  else return false;
  return true;
}
bool desc_double(int kind, uint64_t value, double *out) {
  if (kind == CK_INT) *out = (double)(int64_t)value;
  else if (kind == CK_PTR5 || kind == CK_PTR6) *out = hex2d(load64(value));
  else return false;
  return true;
}

constexpr int64_t kMinLong = INT64_MIN;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Long calculators.

int df_calc_lop2(minfo *, cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, int64_t *r) {
  const cattr *q = *slot;
  int64_t a, b;
  if (!df_desc_long(q, 1, k1, v1, &a) || !df_desc_long(q, 2, k2, v2, &b)) return 0;
  const uint64_t ua = (uint64_t)a, ub = (uint64_t)b;
  switch (q->subop_h0) {
    case OPB_ADD: *r = (int64_t)(ua + ub); return 1;
    case OPB_SUB: *r = (int64_t)(ua - ub); return 1;
    case OPB_MUL: *r = (int64_t)(ua * ub); return 1;
    case OPB_AND: *r = a & b; return 1;
    case OPB_OR: *r = a | b; return 1;
    case OPB_XOR: *r = a ^ b; return 1;
    case OPB_MAX: *r = a > b ? a : b; return 1;
    case OPB_MIN: *r = a < b ? a : b; return 1;
    case OPB_DIV: case OPB_REM:
      if (b == 0 || a == kMinLong || b == kMinLong) return 0;
      *r = q->subop_h0 == OPB_DIV ? a / b : a - (a / b) * b;
      return 1;
    case OPB_SHL: {
      // The machine shift: the count's low seven bits, 64 to 127 shifting everything out.
      const uint64_t n = ub & 127;
      *r = n >= 64 ? 0 : (int64_t)(ua << n);
      return 1;
    }
    default:
      return 0;
  }
}

int df_calc_lop15(minfo *, cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, int64_t *r) {
  const cattr *q = *slot;
  int64_t a;
  if (k2 != CK_INT || !df_desc_long(q, 1, k1, v1, &a)) return 0;
  const unsigned n = (unsigned)(v2 & 63);  // Java's long shifts take the count modulo 64
  switch (q->subop_h0) {
    case OPB_SHL: case OPB_USHL: *r = (int64_t)((uint64_t)a << n); return 1;
    case OPB_SHR: *r = a >> n; return 1;
    case OPB_USHR: *r = (int64_t)((uint64_t)a >> n); return 1;
    default: return 0;
  }
}

int df_calc_lop1(minfo *, cattr **slot, int k1, uint64_t v1, int64_t *r) {
  const cattr *q = *slot;
  int64_t a;
  if (!df_desc_long(q, 1, k1, v1, &a)) return 0;
  switch (q->subop_h0) {
    case OPU_NEG: *r = (int64_t)(0 - (uint64_t)a); return 1;
    case OPU_ABS: *r = a < 0 ? (int64_t)(0 - (uint64_t)a) : a; return 1;  // MIN_VALUE stays
    default: return 0;
  }
}

int df_calc_lcmp2(minfo *, cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, int32_t *r) {
  const cattr *q = *slot;
  int64_t a, b;
  if (!df_desc_long(q, 1, k1, v1, &a) || !df_desc_long(q, 2, k2, v2, &b)) return 0;
  *r = a < b ? -1 : a == b ? 0 : 1;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Strength reduction of float and double multiplications and divisions by a known constant.

namespace {

struct FpForm {
  bool dbl;
  uint8_t type;      // QT_FLOAT or QT_DOUBLE
  uint8_t move;      // FMOVE / DMOVE
  uint8_t one_op;    // FOP1 / DOP1
  uint32_t tag;      // constant-table tag
};
constexpr FpForm kFloat{false, QT_FLOAT, OPC_FMOVE, OPC_FOP1, CT_FLOAT};
constexpr FpForm kDouble{true, QT_DOUBLE, OPC_DMOVE, OPC_DOP1, CT_DOUBLE};

void clear_source(opnd &o) {
  o.kind = 0;
  o.reg = OPND_REG_NONE;
  o.value = 0;
}
void set_nsrc(cattr *q, unsigned n) { q->oflags = (uint16_t)((q->oflags & ~OF_NSRC_MASK) | n); }
bool const_form(const opnd &o) {
  const uint8_t f = quad_kind_form(o.kind);
  return f == QF_CONST || f == QF_CONST2;
}
// Once no source refers to the constant word any more, it is free again.
void release_constant_word(cattr *q) {
  if (const_form(q->slot[1]) || ((q->oflags & OF_NSRC_MASK) == 2 && const_form(q->slot[2]))) return;
  q->constant = 0;
  q->cflags &= (uint16_t)~CF_CONST_OPERAND;
}

// The quadruple becomes a move (or a negation) of the operand in slot `keep`.
void reduce_to_unary(cattr *q, const FpForm &f, int keep, bool negate) {
  if (keep == 2) q->slot[1] = q->slot[2];
  clear_source(q->slot[2]);
  set_nsrc(q, 1);
  if (negate) {
    q->word0 = (q->word0 & ~CA_OPCODE_MASK) | f.one_op;
    q->subop_h0 = OPU_NEG;
  } else {
    q->word0 = (q->word0 & ~CA_OPCODE_MASK) | f.move;
    q->subop_h0 = 0;
  }
  release_constant_word(q);
}

// x * c and c * x for c = 1.0, -1.0, 2.0; `reg` is the register operand's slot.
void reduce_multiply(cattr *q, const FpForm &f, int reg, double c) {
  if (c == 1.0) {
    reduce_to_unary(q, f, reg, false);
  } else if (c == -1.0) {
    reduce_to_unary(q, f, reg, true);
  } else if (c == 2.0) {
    // x + x
    q->slot[reg == 1 ? 2 : 1] = q->slot[reg];
    q->subop_h0 = OPB_ADD;
    release_constant_word(q);
  }
}

// A power of two whose reciprocal is foldable: x / c becomes x * (1 / c), which rounds alike.
// Answers whether the quadruple was rewritten; *c becomes 1 / c.
bool reduce_division(minfo *mi, cattr *q, const FpForm &f, double *c) {
  const uint8_t form2 = quad_kind_form(q->slot[2].kind);
  if (!IsLiteralRangeArchitecture(q, 2)) return false;
  if ((q->cflags & CF_CONST_OPERAND) && form2 != QF_CONST && form2 != QF_CONST2) return false;
  if (*c == 0.0) return false;
  uint32_t words[2];
  double inv;
  if (f.dbl) {
    if (D2HEX(*c) & 0xfffffffffffffull) return false;
    inv = 1.0 / *c;
    if (!df_double_foldable(inv)) return false;
    const uint64_t u = D2HEX(inv);
    words[0] = (uint32_t)(u >> 32);
    words[1] = (uint32_t)u;
  } else {
    const float cf = (float)*c;
    if (F2HEX(cf) & 0x7fffff) return false;
    const float invf = 1.0f / cf;
    if (!df_float_foldable(invf)) return false;
    inv = invf;
    words[0] = F2HEX(invf);
    words[1] = 0;
  }
  uint8_t form = QF_CONST;
  uint32_t *entry = SearchConstTable(mi, &mi->consttab.pool, f.tag, words);
  if (!entry) {
    form = QF_CONST2;
    entry = AddConstTable(mi, &mi->consttab.own, f.tag, words);
    if (!entry) return false;
  }
  q->subop_h0 = OPB_MUL;
  q->constant = reinterpret_cast<uint64_t>(entry);
  q->cflags |= CF_CONST_OPERAND;
  q->slot[2].kind = (uint16_t)((q->slot[2].kind & 0xff00) | quad_kind(f.type, form));
  q->slot[2].reg = OPND_REG_NONE;
  *c = inv;
  return true;
}

// The strength reductions of one FOP2/DOP2 with one register and one known foldable constant.
void strength_reduce(minfo *mi, cattr *q, const FpForm &f, int k1, double c, bool second_known) {
  const unsigned sub = q->subop_h0;
  if (second_known && k1 == CK_REG) {
    if (sub == OPB_DIV && !reduce_division(mi, q, f, &c)) return;
    if (q->subop_h0 == OPB_MUL) reduce_multiply(q, f, 1, c);
  } else if (!second_known && sub == OPB_MUL) {
    reduce_multiply(q, f, 2, c);
  }
}

// The two-operand float or double arithmetic (T float or double).
template <typename T>
bool fp_binary(unsigned sub, T a, T b, T *r) {
  switch (sub) {
    case OPB_ADD: *r = a + b; return true;
    case OPB_SUB: *r = a - b; return true;
    case OPB_MUL: *r = a * b; return true;
    case OPB_MAX: *r = a > b ? a : b; return true;
    case OPB_MIN: *r = a >= b ? b : a; return true;
    case OPB_DIV: *r = a / b; return true;
    default: return false;
  }
}

// The Math functions of a double: sine and cosine as the compiled code's run-time calls compute
// them, the others as the VM's Math computes them (the strict algorithms), square root, ceiling and
// floor exactly. False for another operation.
bool math_function(unsigned sub, double a, double *x) {
  switch (sub) {
    case OPU_SIN: *x = strict_sin(a); return true;
    case OPU_COS: *x = strict_cos(a); return true;
    case OPU_TAN: *x = strict_tan(a); return true;
    case OPU_ASIN: *x = strict_asin(a); return true;
    case OPU_ACOS: *x = strict_acos(a); return true;
    case OPU_ATAN: *x = strict_atan(a); return true;
    case OPU_EXP: *x = strict_exp(a); return true;
    case OPU_LOG: *x = strict_log(a); return true;
    case OPU_SQRT: *x = std::sqrt(a); return true;
    case OPU_CEIL: *x = std::ceil(a); return true;
    case OPU_FLOOR: *x = std::floor(a); return true;
    default: return false;
  }
}

// What the calculators of one floating type use.
template <typename T>
struct FpType;
template <>
struct FpType<float> {
  static constexpr uint8_t type = QT_FLOAT;
  static constexpr const FpForm &form = kFloat;
  static constexpr bool abs_of_negative_zero = false;  // -0.0 is not foldable, for the absolute value too
  static constexpr bool math = false;                  // no Math functions on floats
  static bool foldable(float f) { return df_float_foldable(f); }
  static bool desc(int kind, uint64_t value, float *out) { return desc_float(kind, value, out); }
};
template <>
struct FpType<double> {
  static constexpr uint8_t type = QT_DOUBLE;
  static constexpr const FpForm &form = kDouble;
  static constexpr bool abs_of_negative_zero = true;  // the absolute value also takes -0.0 (and gives +0.0)
  static constexpr bool math = true;
  static bool foldable(double d) { return df_double_foldable(d); }
  static bool desc(int kind, uint64_t value, double *out) { return desc_double(kind, value, out); }
};

bool both_typed(const cattr *q, uint8_t type) {
  return slot_type(q, 1) == type && slot_type(q, 2) == type;
}

template <typename T>
int calc_op2(minfo *mi, cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, T *r) {
  using F = FpType<T>;
  cattr *q = *slot;
  if (!both_typed(q, F::type)) return 0;
  T a, b;
  const bool ka = F::desc(k1, v1, &a), kb = F::desc(k2, v2, &b);
  if (ka && kb) {
    if (!F::foldable(a) || !F::foldable(b)) return 0;
    T x;
    if (!fp_binary<T>(q->subop_h0, a, b, &x) || !F::foldable(x)) return 0;
    *r = x;
    return 1;
  }
  if (kb && k1 == CK_REG && F::foldable(b)) strength_reduce(mi, q, F::form, k1, b, true);
  else if (ka && k2 == CK_REG && F::foldable(a)) strength_reduce(mi, q, F::form, k1, a, false);
  return 0;
}

template <typename T>
int calc_op1(cattr **slot, int k1, uint64_t v1, T *r) {
  using F = FpType<T>;
  const cattr *q = *slot;
  if (slot_type(q, 1) != F::type) return 0;
  T a;
  if (!F::desc(k1, v1, &a)) return 0;
  const unsigned sub = q->subop_h0;
  if (!F::foldable(a) && !(F::abs_of_negative_zero && sub == OPU_ABS && a == 0.0)) return 0;
  T x;
  switch (sub) {
    case OPU_NEG: x = -a; break;
    case OPU_ABS: x = std::fabs(a); break;
    default:
      if constexpr (F::math) {
        if (!math_function(sub, a, &x)) return 0;
      } else {
        return 0;
      }
  }
  if (!F::foldable(x)) return 0;
  *r = x;
  return 1;
}

template <typename T>
int calc_cmp2(cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, int32_t *r) {
  using F = FpType<T>;
  const cattr *q = *slot;
  if (!both_typed(q, F::type)) return 0;
  T a, b;
  if (!F::desc(k1, v1, &a) || !F::desc(k2, v2, &b)) return 0;
  if (!F::foldable(a) || !F::foldable(b)) return 0;
  *r = a < b ? -1 : a == b ? 0 : 1;
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Float and double calculators.

int df_calc_fop2(minfo *mi, cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, float *r) {
  return calc_op2(mi, slot, k1, v1, k2, v2, r);
}
int df_calc_fop1(minfo *, cattr **slot, int k1, uint64_t v1, float *r) { return calc_op1(slot, k1, v1, r); }
int df_calc_fcmp2(minfo *, cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, int32_t *r) {
  return calc_cmp2<float>(slot, k1, v1, k2, v2, r);
}

int df_calc_dop2(minfo *mi, cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, double *r) {
  return calc_op2(mi, slot, k1, v1, k2, v2, r);
}
int df_calc_dop1(minfo *, cattr **slot, int k1, uint64_t v1, double *r) { return calc_op1(slot, k1, v1, r); }
int df_calc_dcmp2(minfo *, cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, int32_t *r) {
  return calc_cmp2<double>(slot, k1, v1, k2, v2, r);
}

// ---------------------------------------------------------------------------------------------
// One known int operand.

int df_calc_op2_const1(minfo *, unsigned op, int32_t *copy, const int32_t *a, const int32_t *b,
                       int32_t *result) {
  *copy = 0;
  if ((a == nullptr) == (b == nullptr)) return 0;
  const bool first = a != nullptr;
  const int32_t c = first ? *a : *b;
  auto constant = [&](int32_t v) {
    *result = v;
    return 1;
  };
  auto same = [&]() {
    *copy = 1;
    return 0;
  };
  switch (op) {
    case OPB_ADD:
      return c == 0 ? same() : 0;
    case OPB_SUB:
      return !first && c == 0 ? same() : 0;
    case OPB_MUL: case OPB_UMUL:
      if (c == 0) return constant(0);
      return c == 1 ? same() : 0;
    case OPB_AND:
      if (c == 0) return constant(0);
      return c == -1 ? same() : 0;
    case OPB_OR:
      if (c == -1) return constant(-1);
      return c == 0 ? same() : 0;
    case OPB_DIV:
      return !first && c == 1 ? same() : 0;
    case OPB_REM:
      return !first && c == 1 ? constant(0) : 0;
    case OPB_SHL: case OPB_SHR: case OPB_USHL: case OPB_USHR: case OPB_SCALE:
      return !first && (c & 31) == 0 ? same() : 0;
    default:
      return 0;
  }
}

int IsIncludeQuadrupleConst(const cattr *q, int32_t value, int index) {
  return value >= -65535 && value <= 65535 && IsLiteralRangeArchitecture(q, index);
}
