// Terms and their reasoning: interning and the canonical order, the comparison maps, a table of
// normal forms (expected forms typed by hand, limit rows of the int range included), the terms of
// small hand-made graphs with their no-wrap conditions, monotonicity, explicitness, substitution,
// induction and Fourier-Motzkin elimination; and two property tests against brute force: every
// term of a random int computation equals the 32-bit value wherever its no-wrap condition holds,
// and every elimination result is implied by its input over a box of small values.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dopt/dopt_assert.h"
#include "dopt/dopt_value.h"
#include "op_codes.h"
#include "opcodes.h"
#include "support/dopt_context.h"
#include "support/dopt_terms.h"

namespace {

// Makes terms by hand, lets the optimiser normalise, expand or eliminate them, and compares the
// printed result with typed strings or with brute-force evaluation. The helpers push operands on
// the term stack of the shared context d and pop the result, so a balanced stack is part of what
// is tested. Graph extends the fixture with quadruple nodes linked by their dargs, from which
// dopt_darg_to_exp derives a term and a no-wrap condition. Variables print as v0, v1 and so on in
// the order their nodes were made, so creation order matters to the expected strings. The random
// tests use fixed seeds and evaluate through dt_eval.
struct Terms : DoptContext {
  // A variable standing for the first destination of a new external-definition node.
  DoptExp *var(unsigned type = 1) {
    // The type sits in the kind bits from 4 up, beside the register flag: the tests use 1 for an
    // int and 2 for a reference. The node id doubles as the register number, which keeps two
    // variables distinct.
    dagn *n = nullptr;
    EXPECT_TRUE(dopt_create_dagn(1, 0, 0, &n, &d));
    n->kind = DAGN_K_EXTDEF;
    n->dst[0].kind = uint16_t((type << 4) | DARG_F_REG);
    n->dst[0].number = uint32_t(n->id);
    EXPECT_TRUE(dopt_intern_variable(&n->dst[0], 1, &d));
    return dopt_pop_term(&d);
  }
  DoptExp *c(int32_t v) {
    DoptExp *t = nullptr;
    EXPECT_TRUE(dopt_integer_exp(v, &t, 1, &d));
    return t;
  }
  // An operation as written, not normalised.
  DoptExp *raw(uint16_t op, std::vector<DoptExp *> ops) {
    // Pushes the last operand first, so that ops[0] ends on top of the stack and becomes operand
    // 0. Order matters for SUB, DIV and the comparisons.
    for (size_t i = ops.size(); i-- > 0;) EXPECT_TRUE(dopt_push_term(ops[i], &d));
    EXPECT_TRUE(dopt_intern_operation(op, ops.size(), 1, &d));
    return dopt_pop_term(&d);
  }
  // Takes a term built by raw to its normal form. The result is interned, so equal normal forms
  // can be compared by pointer, as the fixed-point check in NormalForms does.
  DoptExp *norm(DoptExp *t) {
    DoptExp *out = nullptr;
    EXPECT_TRUE(dopt_normalize_exp(t, &out, 1, &d));
    return out;
  }
  // Builds and normalises in one step, unlike raw: adding y and then x to 5 gives one flat, sorted
  // ADD. A unary operation such as NEG leaves b null.
  DoptExp *calc(uint16_t op, DoptExp *a, DoptExp *b = nullptr) {
    DoptExp *out = nullptr;
    EXPECT_TRUE(dopt_calc_exp(op, a, b, &out, 1, &d));
    return out;
  }
};

TEST_F(Terms, InterningSharesRecords) {
  EXPECT_EQ(c(7), c(7));
  DoptExp *x = var(), *y = var();
  // Interning leaves its term on the stack, so the comma expression interns x's darg again and
  // pops the record; it has to be the very same pointer.
  EXPECT_EQ(x, (dopt_intern_variable(x->var, 1, &d), dopt_pop_term(&d)));
  DoptExp *add = raw(OPB_ADD, {x, y}), *mul = raw(OPB_MUL, {x, y});
  EXPECT_NE(add, mul);
  EXPECT_EQ(add, raw(OPB_ADD, {x, y}));
  // The key is computed from the operands alone, so ADD and MUL of the same pair get equal keys. A
  // lookup has to compare the operator as well, or the two would be taken for one record.
  EXPECT_EQ(get_operation_hash_key(add->operands, 2), get_operation_hash_key(mul->operands, 2));
  // Operand 0 is the top of the stack.
  EXPECT_EQ(add->operands[0], x);
  // The tables began with one bucket (no dag nodes when the first term was made): all in one chain.
  EXPECT_EQ(d.term_table[0].n_buckets, 1u);
  EXPECT_EQ(d.terms.top, 0u);
}

TEST_F(Terms, CanonicalOrderIsTheSameForEveryPermutation) {
  DoptExp *x = var(), *y = var(), *five = c(5), *z = var();
  std::vector<DoptExp *> p = {x, five, y, z};
  // next_permutation stops after the last arrangement in ascending order, so the walk must start
  // from the sorted one to visit all 24.
  std::sort(p.begin(), p.end());
  do {
    // The sort works in place, so it gets a copy; sorting p itself would upset the sequence of
    // permutations.
    std::vector<DoptExp *> s = p;
    dopt_qsort_terms(s.data(), s.size());
    EXPECT_EQ(s, (std::vector<DoptExp *>{five, z, y, x}));
  } while (std::next_permutation(p.begin(), p.end()));
  // The printed sum reads the other way round from the sorted array: the array runs from the
  // constant to the oldest variable, the ADD from the oldest variable to the constant.
  EXPECT_EQ(dt_term(calc(OPB_ADD, calc(OPB_ADD, five, y), x)), "ADD(" + dt_term(x) + ", " + dt_term(y) + ", 5)");
}

TEST_F(Terms, ComparisonMaps) {
  struct Row {
    uint16_t op, reverse, exchange, cc;
  };
  // The reverse of a comparison is its negation, the exchange is the same test with its sides
  // swapped. For a < b these are a >= b and b > a. The last column is the branch condition code,
  // with 0 for SYM and NSYM, which have none.
  const Row kRows[] = {
      {DOPT_EQ, DOPT_NE, DOPT_EQ, 2},    {DOPT_NE, DOPT_EQ, DOPT_NE, 3},    {DOPT_LT, DOPT_GE, DOPT_GT, 4},
      {DOPT_LE, DOPT_GT, DOPT_GE, 5},    {DOPT_GT, DOPT_LE, DOPT_LT, 6},    {DOPT_GE, DOPT_LT, DOPT_LE, 7},
      {DOPT_UGT, DOPT_ULE, DOPT_ULT, 11}, {DOPT_ULE, DOPT_UGT, DOPT_UGE, 10}, {DOPT_UGE, DOPT_ULT, DOPT_ULE, 12},
      {DOPT_ULT, DOPT_UGE, DOPT_UGT, 9},  {DOPT_SYM, DOPT_NSYM, DOPT_SYM, 0}, {DOPT_NSYM, DOPT_SYM, DOPT_NSYM, 0},
  };
  for (const Row &r : kRows) {
    EXPECT_EQ(dopt_reverse_cmp_op(r.op), r.reverse) << r.op;
    EXPECT_EQ(dopt_exchange_cmp_op(r.op), r.exchange) << r.op;
    EXPECT_EQ(get_dopt_jmp_op_from_cmp_op(r.op), r.cc) << r.op;
    // A code of 0 is shared by SYM and NSYM and cannot be mapped back to one operator, so the
    // round trip is checked just for real codes.
    if (r.cc) {
      EXPECT_EQ(get_dopt_cmp_op_from_jmp_op(r.cc), r.op) << r.op;
    }
  }
  // Real codes run from 2 to 7 and from 9 to 12; these values lie in the gap or just outside, and
  // map to 0, meaning no operator.
  for (uint16_t cc : {0, 1, 8, 13}) EXPECT_EQ(get_dopt_cmp_op_from_jmp_op(cc), 0) << cc;
  for (uint16_t op : {0, 59, 72}) {
    EXPECT_EQ(dopt_reverse_cmp_op(op), 0);
    EXPECT_EQ(dopt_exchange_cmp_op(op), 0);
    EXPECT_EQ(get_dopt_jmp_op_from_cmp_op(op), 0);
  }
}

TEST_F(Terms, NormalForms) {
  DoptExp *x = var(), *y = var(), *a = var(), *b = var();  // v0 .. v3 in this fixture
  // The expected strings below spell out v0 to v3, so a change in how the fixture numbers its
  // nodes stops the test here instead of failing row after row.
  ASSERT_EQ(dt_term(x), "v0");
  DoptExp *p = calc(DOPT_GE, x, c(0)), *q = calc(DOPT_GE, y, c(0));  // conditions
  const int32_t kMinV = INT32_MIN, kMaxV = INT32_MAX;
  struct Row {
    const char *name;
    DoptExp *input;
    const char *expect;
  };
  // Ordered comparisons of ints become a sum >= 0. So a < b turns into b - a - 1 >= 0. Common
  // factors are divided out with the constant rounded down: 2x + 2y > 0 is 2x + 2y - 1 >= 0, and
  // floor(-1 / 2) = -1 gives x + y - 1 >= 0. Division by x or by 0 is left alone, because x / x is
  // not 1 when x is 0.
  const Row kRows[] = {
      {"x - x", raw(OPB_SUB, {x, x}), "0"},
      {"3 - 5", raw(OPB_SUB, {c(3), c(5)}), "NEG(2)"},
      {"(x + 3) + 4", raw(OPB_ADD, {raw(OPB_ADD, {x, c(3)}), c(4)}), "ADD(v0, 7)"},
      {"2 * (x + 1)", raw(OPB_MUL, {c(2), raw(OPB_ADD, {x, c(1)})}), "ADD(MUL(v0, 2), 2)"},
      {"x * 0 stays", raw(OPB_MUL, {x, c(0)}), "MUL(v0, 0)"},
      {"(2x) / 2", raw(OPB_DIV, {raw(OPB_MUL, {c(2), x}), c(2)}), "v0"},
      {"x / x stays", raw(OPB_DIV, {x, x}), "DIV(v0, v0)"},
      {"x / 0 stays", raw(OPB_DIV, {x, c(0)}), "DIV(v0, 0)"},
      {"a < b", raw(DOPT_LT, {a, b}), "GE(ADD(v3, NEG(v2), NEG(1)), 0)"},
      {"NOT(a < b)", raw(DOPT_NOT, {raw(DOPT_LT, {a, b})}), "GE(ADD(v2, NEG(v3)), 0)"},
      {"5 > 3", raw(DOPT_GT, {c(5), c(3)}), "1"},
      {"2x + 2y > 0", raw(DOPT_GT, {raw(OPB_ADD, {raw(OPB_MUL, {c(2), x}), raw(OPB_MUL, {c(2), y})}), c(0)}),
       "GE(ADD(v0, v1, NEG(1)), 0)"},
      {"x == 5", raw(DOPT_EQ, {x, c(5)}), "EQ(ADD(v0, NEG(5)), 0)"},
      {"5 == x", raw(DOPT_EQ, {c(5), x}), "EQ(ADD(v0, NEG(5)), 0)"},
      {"-3x >= 0 divides by -3", raw(DOPT_GE, {raw(OPB_MUL, {x, raw(OPU_NEG, {c(3)})}), c(0)}),
       "GE(NEG(v0), 0)"},
      {"AND(p, 0)", raw(DOPT_AND, {p, c(0)}), "0"},
      {"AND(p, 1, p)", raw(DOPT_AND, {p, c(1), p}), "GE(v0, 0)"},
      {"AND(q, p) sorted", raw(DOPT_AND, {q, p}), "AND(GE(v0, 0), GE(v1, 0))"},
      {"GUARD_AND(q, p) kept", raw(DOPT_GUARD_AND, {q, p}), "GAND(GE(v1, 0), GE(v0, 0))"},
      {"AND of true constants", raw(DOPT_AND, {c(1), c(3)}), "1"},
      {"NOT(NOT(p))", raw(DOPT_NOT, {raw(DOPT_NOT, {p})}), "GE(v0, 0)"},
      // The limits of the int range: folding is exact; constants outside [-2^31, 2^31] are opaque.
      {"x < MIN_VALUE", raw(DOPT_LT, {x, c(kMinV)}),
       "GE(INEXACT(2, NEG(v0), -2147483648, NEG(1)), 0)"},
      {"x >= MIN_VALUE", raw(DOPT_GE, {x, c(kMinV)}), "GE(ADD(v0, NEG(-2147483648)), 0)"},
      {"x > MAX_VALUE", raw(DOPT_GT, {x, c(kMaxV)}), "GE(ADD(v0, -2147483648), 0)"},
      {"x + MAX_VALUE + 1", raw(OPB_ADD, {x, c(kMaxV), c(1)}), "ADD(v0, NEG(-2147483648))"},
      {"x + MAX_VALUE + MAX_VALUE", raw(OPB_ADD, {x, c(kMaxV), c(kMaxV)}),
       "INEXACT(1, v0, 2147483647, 2147483647)"},
      {"NEG(MIN_VALUE) is +2^31", raw(OPU_NEG, {c(kMinV)}), "NEG(-2147483648)"},
      {"NEG(NEG(MIN_VALUE))", raw(OPU_NEG, {raw(OPU_NEG, {c(kMinV)})}), "-2147483648"},
      {"MIN_VALUE - 1", raw(OPB_SUB, {c(kMinV), c(1)}), "INEXACT(2, -2147483648, NEG(1))"},
      {"MIN_VALUE / -1", raw(OPB_DIV, {c(kMinV), raw(OPU_NEG, {c(1)})}), "NEG(-2147483648)"},
      {"MIN_VALUE * 2", raw(OPB_MUL, {c(kMinV), c(2)}), "INEXACT(3, -2147483648, 2)"},
      {"65536 * 65536 * x", raw(OPB_MUL, {c(65536), c(65536), x}), "INEXACT(3, 65536, 65536, v0)"},
      {"x * 0 * MAX_VALUE * MAX_VALUE", raw(OPB_MUL, {x, c(0), c(kMaxV), c(kMaxV)}), "MUL(v0, 0)"},
  };
  for (const Row &r : kRows) EXPECT_EQ(dt_term(norm(r.input)), r.expect) << r.name;
  // Opaque terms carry their mark to every term containing them.
  EXPECT_FALSE(dopt_exp_exact(norm(raw(DOPT_LT, {x, c(kMinV)}))));
  // The strict comparison needs x - 2147483647 - 1, whose constant is -2^31 and still
  // representable. The row before needs -2^31 - 1, one step too far, and so is opaque.
  EXPECT_TRUE(dopt_exp_exact(norm(raw(DOPT_GT, {x, c(kMaxV)}))));
  // Normal forms are fixed points, and the stack is as it was.
  for (const Row &r : kRows) EXPECT_EQ(norm(norm(r.input)), norm(r.input)) << r.name;
  EXPECT_EQ(d.terms.top, 0u);
}

TEST_F(Terms, SignedConstantsAndValues) {
  struct Row {
    int64_t v;
    const char *expect;
  };
  // Negative values are written as NEG of a positive literal, except INT32_MIN, whose magnitude is
  // no int. It is a literal itself, and its NEG stands for +2^31, the top of the representable
  // range.
  const Row kRows[] = {{0, "0"},           {5, "5"},
                       {-5, "NEG(5)"},     {INT32_MAX, "2147483647"},
                       {-int64_t(INT32_MAX), "NEG(2147483647)"},
                       {INT32_MIN, "-2147483648"}, {int64_t(1) << 31, "NEG(-2147483648)"}};
  for (const Row &r : kRows) {
    DoptExp *t = nullptr;
    ASSERT_TRUE(dopt_exact_integer_exp(r.v, &t, 1, &d));
    EXPECT_EQ(dt_term(t), r.expect);
    EXPECT_EQ(get_constant_exp_value(t), r.v);
  }
  // t starts non-null so that the null seen below must have been written by the call. A value out
  // of range is reported as success with a null term, so callers have to test both the return
  // value and the term.
  DoptExp *t = c(1);
  for (int64_t v : {(int64_t(1) << 31) + 1, int64_t(INT32_MIN) - 1}) {
    ASSERT_TRUE(dopt_exact_integer_exp(v, &t, 1, &d));
    EXPECT_EQ(t, nullptr);
  }
  ASSERT_TRUE(dopt_signed_integer_exp(INT32_MIN, &t, 1, &d));
  EXPECT_EQ(dt_term(t), "-2147483648");
}

// ---------------------------------------------------------------------------------------------
// Terms of hand-made graphs: the expansion of int quadruples and its no-wrap conditions.

struct Graph : Terms {
  // An int value defined outside: an external definition's destination.
  darg *input(unsigned type = 1) { return var(type)->var; }
  // A quad node computing op(sub) of the sources; a source is a darg (linked as a register use)
  // or an immediate (form 3 for k >= 0, form 4 for the negated -k).
  struct Src {
    // When def is set the source is a register use and imm is ignored; a null def selects the
    // immediate.
    darg *def = nullptr;
    int imm = 0;
  };
  // Returns the node's destination, which can be passed as the def of a later quad to build up an
  // expression. Each call creates a node and so uses up an id, even if its term turns out to need
  // no variable.
  darg *quad(unsigned opc, unsigned sub, std::vector<Src> srcs, unsigned type = 1) {
    dagn *n = nullptr;
    EXPECT_TRUE(dopt_create_quad_dagn(1, srcs.size(), 0, &n, &d));
    cattr *ca = *n->quad;
    ca->word0 = opc;
    ca->subop_h0 = uint16_t(sub);
    // Replaces just the source count within oflags and keeps the other bits that node creation
    // set.
    ca->oflags = uint16_t((ca->oflags & ~OF_NSRC_MASK) | srcs.size());
    n->dst[0].kind = uint16_t((type << 4) | DARG_F_REG);
    for (size_t i = 0; i < srcs.size(); i++) {
      darg *s = &n->src[i];
      if (srcs[i].def) {
        // The use copies the kind of its definition, so both ends of the link agree on type and
        // register form.
        s->kind = uint16_t(srcs[i].def->kind);
        EXPECT_TRUE(dopt_connect_dag_link(srcs[i].def, s, DAGL_K_VALUE, 0, &d));
      } else {
        // The number field holds a magnitude and the form holds the sign: -1 is stored as
        // OPND_F_NIMM with number 1. The negation is done in int, so INT_MIN is outside what imm
        // may be.
        s->kind = uint16_t(0x10 | (srcs[i].imm >= 0 ? OPND_F_IMM : OPND_F_NIMM));
        s->number = uint32_t(srcs[i].imm >= 0 ? srcs[i].imm : -srcs[i].imm);
      }
    }
    return &n->dst[0];
  }
  // Returns the printed term and stores its condition in nowrap. A condition of "1" means that the
  // term equals the int value without any further requirement.
  std::string term_of(darg *a, std::string *nowrap) {
    DoptExp *t = nullptr, *nw = nullptr;
    EXPECT_TRUE(dopt_darg_to_exp(a, &t, &nw, 1, &d));
    *nowrap = dt_term(nw);
    return dt_term(t);
  }
};

TEST_F(Graph, ExpansionsCarryTheirNoWrapConditions) {
  darg *x = input(), *y = input(), *r = input(2);  // v0, v1, and a reference v2
  struct Row {
    const char *name;
    darg *value;
    const char *term, *nowrap;
  };
  // A condition keeps the bounds that can fail. For x + 1 that is x + 1 <= 2147483647, or -x +
  // 2147483646 >= 0; for x + y it is both bounds. A shift by 31 multiplies by -2^31: x = 1 gives
  // INT32_MIN exactly, while x = -1 gives +2^31 and fails the condition. The initialisers run in
  // order and each quad takes an id, so inserting a row renames the variables v12 to v16 of the
  // opaque rows after it.
  const Row kRows[] = {
      {"x + 1", quad(OPC_IOP2, OPB_ADD, {{x}, {nullptr, 1}}), "ADD(v0, 1)", "GE(ADD(NEG(v0), 2147483646), 0)"},
      {"x - 1", quad(OPC_IOP2, OPB_SUB, {{x}, {nullptr, 1}}), "ADD(v0, NEG(1))", "GE(ADD(v0, 2147483647), 0)"},
      {"x + -1", quad(OPC_IOP2, OPB_ADD, {{x}, {nullptr, -1}}), "ADD(v0, NEG(1))", "GE(ADD(v0, 2147483647), 0)"},
      {"x + y", quad(OPC_IOP2, OPB_ADD, {{x}, {y}}), "ADD(v0, v1)",
       "AND(GE(ADD(NEG(v0), NEG(v1), 2147483647), 0), GE(ADD(v0, v1, NEG(-2147483648)), 0))"},
      {"x - x needs nothing", quad(OPC_IOP2, OPB_SUB, {{x}, {x}}), "0", "1"},
      {"NEG(x)", quad(OPC_IOP1, OPU_NEG, {{x}}), "NEG(v0)", "GE(ADD(v0, 2147483647), 0)"},
      {"x * 3", quad(OPC_IOP2, OPB_MUL, {{x}, {nullptr, 3}}), "MUL(v0, 3)",
       "AND(GE(ADD(NEG(MUL(v0, 3)), 2147483647), 0), GE(ADD(MUL(v0, 3), NEG(-2147483648)), 0))"},
      {"x << 2", quad(OPC_IOP2, OPB_SHL, {{x}, {nullptr, 2}}), "MUL(v0, 4)",
       "AND(GE(ADD(NEG(MUL(v0, 4)), 2147483647), 0), GE(ADD(MUL(v0, 4), NEG(-2147483648)), 0))"},
      {"x << 31", quad(OPC_IOP2, OPB_SHL, {{x}, {nullptr, 31}}), "MUL(v0, -2147483648)",
       "AND(GE(ADD(NEG(MUL(v0, -2147483648)), 2147483647), 0), GE(ADD(MUL(v0, -2147483648), NEG(-2147483648)), 0))"},
      {"x << 32 is opaque", quad(OPC_IOP2, OPB_SHL, {{x}, {nullptr, 32}}), "v12", "1"},
      {"x << -1 is opaque", quad(OPC_IOP2, OPB_SHL, {{x}, {nullptr, -1}}), "v13", "1"},
      {"x / 2 is opaque", quad(OPC_IOP2, OPB_DIV, {{x}, {nullptr, 2}}), "v14", "1"},
      {"y & 255 is opaque", quad(OPC_IOP2, OPB_AND, {{y}, {nullptr, 255}}), "v15", "1"},
      {"reference plus int is not an int operation", quad(OPC_IOP2, OPB_ADD, {{r}, {nullptr, 1}}, 2), "v16", "1"},
  };
  for (const Row &row : kRows) {
    std::string nw;
    EXPECT_EQ(term_of(row.value, &nw), row.term) << row.name;
    EXPECT_EQ(nw, row.nowrap) << row.name;
  }
  // The length of an array allocated in the method is its size; of any other array, LEN.
  darg *arr = quad(OPC_NEWARRAY, 0, {{x}}, 2);
  std::string nw0;
  EXPECT_EQ(term_of(quad(OPC_ARRAYLENGTH, 0, {{arr}}), &nw0), "v0");
  EXPECT_EQ(term_of(quad(OPC_ARRAYLENGTH, 0, {{r}}), &nw0), "LEN(v2)");
  EXPECT_EQ(nw0, "1");
  // Nested: (x + 1) - 1 is x, exact only when x + 1 did not wrap.
  darg *x1 = quad(OPC_IOP2, OPB_ADD, {{x}, {nullptr, 1}});
  std::string nw;
  // The sum cancels to x, but the condition of the inner addition is kept: the term alone no
  // longer shows that x + 1 was computed.
  EXPECT_EQ(term_of(quad(OPC_IOP2, OPB_SUB, {{x1}, {nullptr, 1}}), &nw), "v0");
  EXPECT_EQ(nw, "GE(ADD(NEG(v0), 2147483646), 0)");
  // A value used by both operands of a chain of additions is looked through a bounded number of times.
  darg *v = x;
  for (int i = 0; i < 40; i++) v = quad(OPC_IOP2, OPB_ADD, {{v}, {v}});
  DoptExp *t = nullptr, *nwt = nullptr;
  ASSERT_TRUE(dopt_darg_to_exp(v, &t, &nwt, 1, &d));
  // Expanded in full, the chain would be 2^40 * x, with a coefficient outside the exact constants.
  // An exact term shows that the expansion stopped early and kept a value on the way as a
  // variable.
  EXPECT_TRUE(dopt_exp_exact(t));
}

// The property of the no-wrap conditions: random int computations over a few inputs; wherever the
// condition of a value's term holds, the term's exact value is the 32-bit value the quadruples
// compute.
TEST_F(Graph, WheneverTheConditionHoldsTheTermIsTheIntValue) {
  std::mt19937 rng(86);
  // Values at and next to the int limits make wrapping frequent. 46341 is the smallest positive
  // int whose square, 2147488281, exceeds INT32_MAX.
  const int32_t kInteresting[] = {0, 1, -1, 2, 3, -7, 100, 65535, INT32_MAX, INT32_MAX - 1, INT32_MIN,
                                  INT32_MIN + 1, 1 << 30, -(1 << 30), 46341};
  int checked = 0, held = 0;
  for (int program = 0; program < 150; program++) {
    std::vector<darg *> inputs = {input(), input(), input()};
    std::vector<darg *> values = inputs;
    struct Op {
      unsigned opc, sub;
      int a, b, imm;  // value indices; b < 0: immediate imm
    };
    std::vector<Op> ops;
    for (int k = 0; k < 6; k++) {
      // Operands are drawn from the inputs and the results so far, so a program never refers to a
      // later value. b = -1 selects the immediate, which stays 0 unless a case sets it.
      Op o{OPC_IOP2, 0, int(rng() % values.size()), -1, 0};
      switch (rng() % 6) {
        case 0: o.sub = OPB_ADD; break;
        case 1: o.sub = OPB_SUB; break;
        case 2: o.sub = OPB_MUL; break;
        // The count runs from 0 to 32. At 32 the expansion is opaque, so that case gets tested
        // too.
        case 3: o.sub = OPB_SHL; o.imm = int(rng() % 33); break;
        case 4: o.opc = OPC_IOP1; o.sub = OPU_NEG; break;
        default: o.sub = rng() % 2 ? OPB_ADD : OPB_SUB; o.imm = int(rng() % 5) - 2; break;
      }
      // A shift keeps its immediate and a negation has one source; the others take a second value
      // half the time. When cases 0 to 2 do not, the immediate is 0, giving x + 0, x - 0 and x *
      // 0.
      if (o.opc == OPC_IOP2 && o.sub != OPB_SHL && rng() % 2) o.b = int(rng() % values.size());
      std::vector<Src> srcs = {{values[o.a]}};
      if (o.opc == OPC_IOP2) srcs.push_back(o.b >= 0 ? Src{values[o.b]} : Src{nullptr, o.imm});
      values.push_back(quad(o.opc, o.sub, srcs));
      ops.push_back(o);
    }
    std::vector<DoptExp *> terms, conds;
    for (darg *v : values) {
      DoptExp *t = nullptr, *nw = nullptr;
      ASSERT_TRUE(dopt_darg_to_exp(v, &t, &nw, 1, &d));
      terms.push_back(t);
      conds.push_back(nw);
    }
    for (int run = 0; run < 40; run++) {
      // Values are held in 64 bits so that terms are evaluated exactly, while val holds the
      // wrapped 32-bit results for comparison.
      std::map<const darg *, int64_t> env;
      std::vector<int32_t> val;
      for (darg *in : inputs) {
        const int32_t v = rng() % 2 ? kInteresting[rng() % std::size(kInteresting)] : int32_t(rng() % 2001) - 1000;
        env[in] = v;
        val.push_back(v);
      }
      for (const Op &o : ops) {
        // Computes in uint32_t, where overflow wraps by definition; in int it would be undefined.
        // INT32_MAX + 1 becomes 0x80000000, which converts back to INT32_MIN. A shift count of 32
        // is masked to 0, so the result is then a itself.
        const uint32_t a = uint32_t(val[o.a]), b = o.b >= 0 ? uint32_t(val[o.b]) : uint32_t(o.imm);
        uint32_t r = 0;
        if (o.opc == OPC_IOP1) r = 0u - a;
        else if (o.sub == OPB_ADD) r = a + b;
        else if (o.sub == OPB_SUB) r = a - b;
        else if (o.sub == OPB_MUL) r = a * b;
        else r = a << (o.imm & 31);
        val.push_back(int32_t(r));
      }
      // Variables the terms keep stand for the values computed.
      for (size_t k = 0; k < values.size(); k++) env[values[k]] = val[k];
      // An unknown darg makes the evaluation fail, and the assertion then reports the term instead
      // of working with an invented value. The same goes for array lengths, which these programs
      // do not contain.
      auto lookup = [&](const darg *a, int64_t *out) {
        auto it = env.find(a);
        if (it == env.end()) return false;
        *out = it->second;
        return true;
      };
      auto nolen = [](const DoptExp *, int64_t *) { return false; };
      for (size_t k = 0; k < values.size(); k++) {
        int64_t ok = 0, exact = 0;
        ASSERT_TRUE(dt_eval(conds[k], lookup, nolen, &ok)) << dt_term(conds[k]);
        checked++;
        // The promise runs one way: a failed condition says nothing about the term, so the case is
        // skipped.
        if (!ok) continue;
        held++;
        ASSERT_TRUE(dt_eval(terms[k], lookup, nolen, &exact)) << dt_term(terms[k]);
        ASSERT_EQ(exact, int64_t(val[k])) << dt_term(terms[k]) << " under " << dt_term(conds[k]);
      }
    }
  }
  // Keeps the property from passing emptily. There are 150 * 40 * 9 = 54000 evaluations; more than
  // half must satisfy their condition, yet some must fail it, or wrapping was not exercised.
  EXPECT_GT(held, checked / 2);
  EXPECT_LT(held, checked);
}

// ---------------------------------------------------------------------------------------------
// Reasoning.

TEST_F(Terms, MonotonicityExplicitnessSubstitution) {
  DoptExp *x = var(), *y = var();
  struct Row {
    const char *name;
    DoptExp *e;
    int monotone, explicit_;
  };
  // The codes are 0 for a term without x, 1 for rising, 2 for falling and 3 for not established.
  // The raw x + x gets 3 although it rises, since x occurs in two operands. A term is explicit in
  // these rows when x stands once with coefficient 1 or -1, so 3x is monotone but not explicit.
  const Row kRows[] = {
      {"x + y", calc(OPB_ADD, x, y), 1, 1},
      {"x + x", raw(OPB_ADD, {x, x}), 3, 0},
      {"-x", calc(OPU_NEG, x), 2, 1},
      {"3x", calc(OPB_MUL, c(3), x), 1, 0},
      {"-3x", calc(OPB_MUL, calc(OPU_NEG, c(3)), x), 2, 0},
      {"MIN_VALUE * x", raw(OPB_MUL, {x, c(INT32_MIN)}), 2, 0},
      {"y * x", calc(OPB_MUL, y, x), 3, 0},
      {"x / 2", calc(OPB_DIV, x, c(2)), 3, 0},
      {"y", y, 0, 0},
      {"2x + y", calc(OPB_ADD, calc(OPB_MUL, c(2), x), y), 1, 0},
  };
  for (const Row &r : kRows) {
    EXPECT_EQ(dopt_test_monotone_exp(x, r.e, &d), r.monotone) << r.name;
    EXPECT_EQ(dopt_is_explicit_exp(x, r.e, &d), r.explicit_) << r.name;
  }
  DoptExp *out = nullptr;
  // The flag before the context asks for normalisation. With 1, UMUL(1, 4) folds to 4 and UMUL(v1,
  // 4) becomes MUL(v1, 4); with 0, as in the last call, the operator stays as written.
  ASSERT_TRUE(dopt_substitute_exp(x, c(1), raw(OPB_UMUL, {x, c(4)}), &out, 1, 1, &d));
  EXPECT_EQ(dt_term(out), "4");
  ASSERT_TRUE(dopt_substitute_exp(x, y, raw(OPB_UMUL, {x, c(4)}), &out, 1, 1, &d));
  EXPECT_EQ(dt_term(out), "MUL(v1, 4)");
  ASSERT_TRUE(dopt_substitute_exp(x, y, raw(OPB_UMUL, {x, c(4)}), &out, 1, 0, &d));
  EXPECT_EQ(dt_term(out), "UMUL(v1, 4)");
}

TEST_F(Terms, ConditionsOnSuccessorRecords) {
  pdgn *a = node(), *b = node();
  ASSERT_TRUE(dopt_connect_cfg_link(a, b, 0, 0, 0, &d));
  DoptExp *x = var(), *p = calc(DOPT_GE, x, c(0)), *q = calc(DOPT_GE, calc(OPB_SUB, c(9), x), c(0));
  ASSERT_TRUE(dopt_add_assertion_to_succ(p, b->cfg_pred, &d));
  // A second assertion is joined to the first by AND and does not replace it.
  ASSERT_TRUE(dopt_add_assertion_to_succ(q, b->cfg_pred, &d));
  EXPECT_EQ(dt_term(b->cfg_pred->assertion), "AND(GE(v0, 0), GE(ADD(NEG(v0), 9), 0))");
  // An edge has a record at each end, and both must hold the same interned assertion, whichever
  // end the call was given.
  EXPECT_EQ(a->cfg_succ->assertion, b->cfg_pred->assertion);
}

TEST_F(Terms, InductionAndInvariance) {
  DoptExp *i = var(), *b = var();
  // The loop, its blocks and the induction record are filled in by hand on the stack; no analysis
  // runs. The loop has a single member block, the header.
  itvl loop{};
  pdgn header{};
  header.id = 99;
  pdgn *members[] = {&header};
  loop.members = members;
  loop.n_members = 1;
  pdgn outside{};
  i->var->dagn->pdgn = &header;  // i belongs to the loop, b does not
  b->var->dagn->pdgn = &outside;
  lvinfo rec{};
  rec.merge = i->var->dagn;
  rec.step = c(1);
  darg *mem[] = {i->var};
  rec.members = mem;
  rec.n_members = 1;
  // The step of 4 * i + b is 4 * 1 = 4, because the invariant b adds nothing to it. The step of i
  // * i would change with i, and b does not contain i, so both are refused.
  DoptExp *e = calc(OPB_ADD, calc(OPB_MUL, c(4), i), b), *step = nullptr;
  ASSERT_TRUE(dopt_is_inductive_exp(e, &rec, &loop, &step, &d));
  EXPECT_EQ(dt_term(step), "4");
  EXPECT_FALSE(dopt_is_inductive_exp(calc(OPB_MUL, i, i), &rec, &loop, &step, &d));
  EXPECT_FALSE(dopt_is_inductive_exp(b, &rec, &loop, &step, &d));
  ASSERT_TRUE(dopt_is_inductive_exp(calc(OPU_NEG, i), &rec, &loop, &step, &d));
  EXPECT_EQ(dt_term(step), "NEG(1)");
  EXPECT_TRUE(dopt_is_invariant_exp(b, &loop, &d));
  EXPECT_FALSE(dopt_is_invariant_exp(e, &loop, &d));
  EXPECT_TRUE(dopt_is_invariant_exp(c(3), &loop, &d));
  // A derived term may use constants and members of the record. So i + 1 qualifies, e does not
  // because of b, and the constant 7 qualifies with no variable at all.
  EXPECT_TRUE(dopt_is_derived_from_lvinfo_exp(calc(OPB_ADD, i, c(1)), &rec, &d));
  EXPECT_FALSE(dopt_is_derived_from_lvinfo_exp(e, &rec, &d));
  EXPECT_TRUE(dopt_is_derived_from_lvinfo_exp(c(7), &rec, &d));
}

TEST_F(Terms, FourierMotzkinRows) {
  DoptExp *i = var(), *n = var(), *k = var();  // v0 v1 v2
  DoptExp *zero = c(0);
  DoptExp *lower = calc(DOPT_GE, i, zero);                                  // i >= 0
  DoptExp *upper = calc(DOPT_GE, calc(OPB_SUB, calc(OPB_SUB, n, i), c(1)), zero);  // n - i - 1 >= 0
  DoptExp *kk = calc(DOPT_GE, k, zero);
  // Success with a null out means that nothing could be concluded, which is distinct from a failed
  // call.
  auto fm = [&](std::vector<DoptExp *> cs) {
    DoptExp *conj = raw(DOPT_AND, cs), *out = nullptr;
    EXPECT_TRUE(dopt_fm_eliminate_exp(i, conj, &out, 1, &d));
    return dt_term(out);
  };
  // Elimination works on the term stack, so the depth is compared at the end, after results and
  // refusals alike.
  const uint64_t depth = d.terms.top;
  // Adding a lower and an upper bound cancels i: (i) + (n - i - 1) >= 0 leaves n - 1 >= 0. A
  // conjunct without i, such as k >= 0, passes through unchanged. An equality on i, or bounds from
  // one side alone, gives null.
  EXPECT_EQ(fm({lower, upper}), "GE(ADD(v1, NEG(1)), 0)");
  EXPECT_EQ(fm({lower, upper, kk}), "AND(GE(v2, 0), GE(ADD(v1, NEG(1)), 0))");
  EXPECT_EQ(fm({lower, upper, calc(DOPT_EQ, i, c(3))}), "null");
  EXPECT_EQ(fm({lower, calc(DOPT_GE, calc(OPB_SUB, i, c(5)), zero)}), "null");
  EXPECT_EQ(fm({lower}), "null");
  DoptExp *out = nullptr;
  // Passes the bare comparison, where fm wraps even a single one in an AND; both shapes must be
  // accepted.
  ASSERT_TRUE(dopt_fm_eliminate_exp(i, lower, &out, 1, &d));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(d.terms.top, depth);
}

// Every elimination result is implied by its input: over a box of small values, every assignment
// satisfying the input satisfies the result.
TEST_F(Terms, FourierMotzkinResultsFollowFromTheirInput) {
  std::mt19937 rng(124);
  std::vector<DoptExp *> vars = {var(), var(), var()};  // v0 is eliminated
  int results = 0;
  for (int trial = 0; trial < 1500; trial++) {
    std::vector<DoptExp *> cs;
    const int n = 2 + int(rng() % 4);
    for (int j = 0; j < n; j++) {
      // a0*v0 + a1*v1 + a2*v2 + c >= 0 (or > 0), coefficients in -2..2.
      DoptExp *sum = c(int32_t(rng() % 9) - 4);
      for (DoptExp *v : vars) {
        // Coefficients 1 and -1 each come up three times in eight, since v0 needs bounds from both
        // sides before it can be eliminated. The entry 2 turns into -2 half the time.
        const int kCoef[8] = {1, 1, 1, -1, -1, -1, 0, 2};
        int a = kCoef[rng() % 8];
        if (a == 2 && rng() % 2) a = -2;
        if (!a) continue;
        DoptExp *term = a == 1    ? v
                        : a == -1 ? calc(OPU_NEG, v)
                                  : calc(OPB_MUL, v, a < 0 ? calc(OPU_NEG, c(-a)) : c(a));
        sum = calc(OPB_ADD, sum, term);
      }
      cs.push_back(calc(rng() % 4 ? DOPT_GE : DOPT_GT, sum, c(0)));
    }
    DoptExp *conj = nullptr;
    ASSERT_TRUE(dopt_calc_exp_n(DOPT_AND, cs.data(), cs.size(), &conj, 1, &d));
    DoptExp *out = nullptr;
    ASSERT_TRUE(dopt_fm_eliminate_exp(vars[0], conj, &out, 1, &d));
    if (!out) continue;
    results++;
    // Walks all 9 * 9 * 9 = 729 points of the box.
    for (int a = -4; a <= 4; a++)
      for (int b = -4; b <= 4; b++)
        for (int e = -4; e <= 4; e++) {
          const int64_t vals[3] = {a, b, e};
          auto lookup = [&](const darg *x, int64_t *o) {
            for (int q = 0; q < 3; q++)
              if (vars[q]->var == x) return *o = vals[q], true;
            return false;
          };
          auto nolen = [](const DoptExp *, int64_t *) { return false; };
          int64_t in = 0, res = 0;
          ASSERT_TRUE(dt_eval(conj, lookup, nolen, &in));
          // Implication is checked in one direction: a point that breaks the input may satisfy the
          // result or not.
          if (!in) continue;
          ASSERT_TRUE(dt_eval(out, lookup, nolen, &res)) << dt_term(out);
          ASSERT_EQ(res, 1) << dt_term(conj) << " => " << dt_term(out) << " at " << a << "," << b << "," << e;
        }
  }
  // A null result skips its trial, so this floor ensures that enough eliminations were really
  // checked.
  EXPECT_GT(results, 40);
}

// ---------------------------------------------------------------------------------------------
// Terms back to the graph: guards become exact branches.

std::vector<unsigned> opcodes(const dagn *list) {
  // Lists the opcodes in execution order. Each node on the list must have a quadruple, since quad
  // is dereferenced without a test.
  std::vector<unsigned> v;
  for (; list; list = list->next) v.push_back(cattr_opcode(*list->quad));
  return v;
}

TEST_F(Terms, GuardsBecomeExactBranches) {
  DoptExp *i = var(), *n = var(), *a = var(2), *zero = c(0), *one = c(1);
  DoptExp *len = raw(DOPT_ARRAYLENGTH, {a});
  // n - i - 1 >= 0 becomes n >= i + 1: no negated addend on either side.
  DoptExp *r = nullptr;
  ASSERT_TRUE(dopt_reform_exp(calc(DOPT_GE, calc(OPB_SUB, calc(OPB_SUB, n, i), one), zero), &r, 1, &d));
  EXPECT_EQ(dt_term(r), "GE(" + dt_term(n) + ", ADD(" + dt_term(i) + ", 1))");
  // i >= 0 and len - i - 1 >=u 0 merge into i <u len, one unsigned branch (uge when it fails) on the
  // 64-bit values.
  DoptExp *g = raw(DOPT_GUARD_AND, {calc(DOPT_GE, i, zero), calc(DOPT_UGE, calc(OPB_SUB, calc(OPB_SUB, len, i), one), zero)});
  DoptExp *m = nullptr;
  // One unsigned comparison can replace both guards because a length is not negative: i = -1
  // widens to 2^64 - 1 as unsigned, above any length, and i = len fails as well.
  ASSERT_TRUE(dopt_unsigned_sizecheck_exp(g, &m, 1, &d));
  EXPECT_EQ(dt_term(m), "ULT(" + dt_term(i) + ", " + dt_term(len) + ")");
  dagn *list = nullptr;
  ASSERT_TRUE(dopt_exp_to_darg(m, nullptr, &list, &d));
  EXPECT_EQ(opcodes(list), (std::vector<unsigned>{OPC_I2L, OPC_ARRAYLENGTH, OPC_I2L, OPC_LCMP2_JMP}));
  const dagn *last = list;
  while (last->next) last = last->next;
  // The branch is taken when the guard fails, so it carries the negated comparison: ULT has code
  // 9, its reverse UGE has 12.
  EXPECT_EQ((*last->quad)->subop_h0, 12u);  // unsigned >=
  EXPECT_EQ(last->flags & 4, 4u);
  // Near the limits the sum is long: i0 + n <= len with both int variables adds in 64 bits.
  list = nullptr;
  // With i and n both 2^31 - 1 the sum is 2^32 - 2, which an int cannot hold. Hence each operand
  // is widened before the addition.
  ASSERT_TRUE(dopt_exp_to_darg(calc(DOPT_GE, calc(OPB_SUB, len, calc(OPB_ADD, i, n)), zero), nullptr, &list, &d));
  EXPECT_EQ(opcodes(list), (std::vector<unsigned>{OPC_ARRAYLENGTH, OPC_I2L, OPC_I2L, OPC_I2L, OPC_LOP2, OPC_LCMP2_JMP}));
  // Two conjuncts: two pdg nodes, each ending with its branch to the target, the first falling
  // through to the second, each opened and closed by a side-effect node.
  pdgn *target = nullptr, *chain = nullptr;
  ASSERT_TRUE(dopt_create_pdgn(&target, &d));
  ASSERT_TRUE(dopt_conditional_exp_to_pdgn(raw(DOPT_GUARD_AND, {calc(DOPT_GE, i, zero), calc(DOPT_GE, calc(OPB_SUB, n, i), zero)}),
                                           nullptr, target, &chain, &d));
  ASSERT_NE(chain, nullptr);
  ASSERT_NE(chain->next, nullptr);
  EXPECT_EQ(chain->next->next, nullptr);
  for (pdgn *p = chain; p; p = p->next) {
    EXPECT_EQ(p->dagn[0]->kind, DAGN_K_SE_HEAD);
    EXPECT_EQ(p->dagn[p->n_dagn - 1]->kind, DAGN_K_SE_END);
    // The branch is the last node but one, just before the closing side-effect node.
    EXPECT_EQ(cattr_opcode(*p->dagn[p->n_dagn - 2]->quad), unsigned(OPC_LCMP2_JMP));
    EXPECT_TRUE(p->block->flags2 & BB2_SUCC1_RARE);
    bool to_target = false, on = false;
    // Successor 1 is the taken branch and must lead to target; successor 0 is the fall-through.
    for (const pdgl *l = p->cfg_succ; l; l = l->next) {
      to_target |= l->other == target && l->succ_index == 1;
      on |= l->succ_index == 0 && l->other == chain->next;
    }
    EXPECT_TRUE(to_target);
    // Just the first node may fall through to chain->next; the second is that node itself.
    EXPECT_EQ(on, p == chain);
  }
  uint64_t preds = 0;
  // The predecessor indices must equal the list positions, 0 and 1, so that each edge into target
  // can be told apart.
  for (const pdgl *l = target->cfg_pred; l; l = l->next) EXPECT_EQ(l->pred_index, preds++);
  EXPECT_EQ(preds, 2u);
  // The placeholder condition is the constant 1: an ICMP1 of it, eq, which never branches.
  list = nullptr;
  // Normalisation folds 0 == 0 to the constant 1, so no comparison operands remain to load or
  // widen.
  ASSERT_TRUE(dopt_exp_to_darg(calc(DOPT_EQ, zero, zero), nullptr, &list, &d));
  ASSERT_EQ(opcodes(list), (std::vector<unsigned>{OPC_ICMP1}));
  EXPECT_EQ((*list->quad)->subop_h0, 2u);
  EXPECT_EQ(list->src[0].number, 1u);
}

}  // namespace
