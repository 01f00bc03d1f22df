// Symbolic integer terms of the DAG optimiser: hash-consed records built on a term stack, their
// normal form, the terms of graph values, and the reasoning on them (substitution, monotonicity,
// Fourier-Motzkin elimination, invariance and induction in a loop).
//
// Meaning. A term denotes an exact integer, not a 32-bit one: a constant its value, a variable the
// value its darg holds (an int variable lies in [MIN_VALUE, MAX_VALUE], an array length in
// [0, MAX_VALUE]), ADD, MUL and NEG the exact sum, product and negation, DIV the truncating exact
// quotient, a comparison 1 or 0. Every rewrite of the normaliser holds over the integers.
//
// Java's int arithmetic wraps, so the term of a graph value (dopt_darg_to_exp) equals the value
// only when none of the operations it looks through wrapped: with the term comes its no-wrap
// condition, the conjunction of "the exact result lies within the int range" of every expanded
// operation, written over the operand terms (the constant 1 when nothing can wrap). A fact built
// from such a term holds only where its condition is proven.
//
// Constants hold 32 bits; the normal form writes an exact value s as the constant s when
// 0 <= s <= MAX_VALUE, NEG(-s) when -MAX_VALUE <= s < 0, the constant MIN_VALUE for -2^31 and
// NEG(MIN_VALUE) for +2^31. Constant folding is exact; a sum, product or quotient of constants
// outside [-2^31, 2^31] makes the operation opaque: DOPT_INEXACT(operator, operands), an operation
// nothing interprets, marked DOPT_EXP_HAS_INEXACT together with every term containing it. Such a
// term proves nothing and yields no fact.
//
// Results: 1 on success, 0 when the perm area is exhausted (the caller's phase fails), unless the
// comment says otherwise.
#pragma once

#include <cstdint>

#include "dopt/dopt.h"

// Operator codes beyond the arithmetic sub-operations (OPB_*, OPU_*).
enum : uint16_t {
  DOPT_ARRAYLENGTH = 56,  // length of the array operand 0 designates
  DOPT_AND = 57,          // conjunction, operands in canonical order
  DOPT_NOT = 59,
  DOPT_EQ = 60,
  DOPT_NE = 61,
  DOPT_LT = 62,
  DOPT_LE = 63,
  DOPT_GT = 64,
  DOPT_GE = 65,
  DOPT_UGT = 66,
  DOPT_ULE = 67,
  DOPT_UGE = 68,
  DOPT_ULT = 69,
  DOPT_SYM = 70,          // a symmetric relation no phase makes
  DOPT_NSYM = 71,         // its negation
  DOPT_GUARD_AND = 72,    // conjunction of guards in the order found, never re-sorted
  DOPT_INEXACT = 73,      // operand 0 the constant operator, then its operands: a value folding
                          // could not hold; uninterpreted
};

enum : uint16_t {
  DOPT_EXP_CONST = 1,
  DOPT_EXP_VAR = 2,
  DOPT_EXP_OP = 3,
  DOPT_EXP_KIND_MASK = 0xf,
  DOPT_EXP_TYPE_MASK = 0xf0,        // variables: their darg's type nibble
  DOPT_EXP_HAS_INEXACT = 0x100,     // the term is or contains a DOPT_INEXACT operation
};

// A term, from the perm area, never changed after interning.
struct DoptExp {
  uint16_t header;     // kind, type nibble and DOPT_EXP_HAS_INEXACT
  uint16_t op;         // operations: operator code
  uint16_t count;      // operations: number of operands
  int32_t value;       // constants
  darg *var;           // variables: the darg whose value the variable stands for
  DoptExp **operands;  // operations: operand 0 first
  uint64_t serial;     // creation number in the run: the canonical order of terms
};

inline unsigned dopt_exp_kind(const DoptExp *t) { return t->header & DOPT_EXP_KIND_MASK; }
inline bool dopt_exp_is_op(const DoptExp *t, uint16_t op) {
  return dopt_exp_kind(t) == DOPT_EXP_OP && t->op == op;
}
inline bool dopt_exp_exact(const DoptExp *t) { return !(t->header & DOPT_EXP_HAS_INEXACT); }
inline bool dopt_is_cmp_op(unsigned op) { return op >= DOPT_EQ && op <= DOPT_NSYM; }

// ---------------------------------------------------------------------------------------------
// The term stack and the tables. The table argument selects term_table[0] when 1, [1] otherwise.

int dopt_require_term_stack(uint64_t n, DoptT *d);
int dopt_push_term(DoptExp *t, DoptT *d);
DoptExp *dopt_pop_term(DoptT *d);  // the top entry, removed (the stack must not be empty)

uint64_t get_operation_hash_key(DoptExp *const *operands, uint64_t n);
int dopt_intern_constant(int32_t value, int table, DoptT *d);   // pushes the constant
int dopt_intern_variable(darg *a, int table, DoptT *d);         // pushes the darg's variable
// Pops n terms (the top becomes operand 0) and pushes the operation over them.
int dopt_intern_operation(uint16_t op, uint64_t n, int table, DoptT *d);

int dopt_zero_exp(DoptExp **out, int table, DoptT *d);
int dopt_integer_exp(int32_t value, DoptExp **out, int table, DoptT *d);
// The normal form of a value: the constant, NEG of the constant -value, or MIN_VALUE itself.
int dopt_signed_integer_exp(int32_t value, DoptExp **out, int table, DoptT *d);
// The normal form of an exact value in [-2^31, 2^31]; out null for any other value.
int dopt_exact_integer_exp(int64_t value, DoptExp **out, int table, DoptT *d);
// The exact value of a constant or of NEG of a constant (callers pass only these shapes).
int64_t get_constant_exp_value(const DoptExp *t);
// 1 when t is a constant or NEG of a constant, its exact value in *v.
int dopt_exact_constant(const DoptExp *t, int64_t *v);

int dopt_contains_exp_as_operand(const DoptExp *op, const DoptExp *t);
// Pushes the addends of a sum (operand 0 first) or else the term itself.
int dopt_expand_terms_on_stack(DoptExp *t, DoptT *d);
// 1 when element i orders after element j: constants after non-constants, otherwise by serial.
int dopt_term_compare(uint64_t i, uint64_t j, DoptExp *const *terms);
// Sorts into descending canonical order: constants first, the earliest-made term last.
void dopt_qsort_terms(DoptExp **terms, uint64_t n);

// Comparison maps (0 for codes outside their domain).
uint16_t dopt_reverse_cmp_op(uint16_t op);
uint16_t dopt_exchange_cmp_op(uint16_t op);
uint16_t get_dopt_jmp_op_from_cmp_op(uint16_t op);
uint16_t get_dopt_cmp_op_from_jmp_op(uint16_t cc);

// ---------------------------------------------------------------------------------------------
// Normal forms.

int dopt_normalize_exp(DoptExp *t, DoptExp **out, int table, DoptT *d);
// The normal form of op(a, b), or op(a) when b is null.
int dopt_calc_exp(uint16_t op, DoptExp *a, DoptExp *b, DoptExp **out, int table, DoptT *d);
// The normal form of the operation over n terms (operand 0 first).
int dopt_calc_exp_n(uint16_t op, DoptExp *const *operands, uint64_t n, DoptExp **out, int table,
                    DoptT *d);

// Folding steps on the top n stack entries (n updated); the normaliser's building blocks.
int dopt_fold_and_sort_add_terms(uint64_t *n, int table, DoptT *d);
int dopt_fold_and_sort_multiply_terms(uint64_t *n, int *sign, int table, DoptT *d);
int dopt_unify_and_terms(uint64_t *n, int table, DoptT *d);
int dopt_normalize_compare_terms(uint16_t op, uint64_t *n, int table, DoptT *d);
int dopt_fold_divide_terms_and_intern(uint64_t *n, int table, DoptT *d);

// Bounds of a normal-form term from the built-in ranges (int variables, array lengths,
// constants, sums, constant multiples, comparisons): 1 with [lo, hi], 0 when unbounded.
int dopt_exp_bounds(const DoptExp *t, int64_t *lo, int64_t *hi);
// The no-wrap condition of a program operation whose exact result is t: t within the int range,
// each side left out when the built-in ranges already give it (the constant 1 when both are).
// Out null when a side cannot be written with the constants terms hold.
int dopt_int_range_condition(DoptExp *t, DoptExp **out, int table, DoptT *d);

// ---------------------------------------------------------------------------------------------
// Terms of graph values.

// Definitions one call of dopt_darg_to_exp looks through at most.
constexpr uint64_t DOPT_EXPANSION_BUDGET = 256;
// The normal form of the darg's value and its no-wrap condition (the constant 1 when nothing it
// looks through can wrap; both required). An operation that cannot be looked through, or whose
// condition cannot be written, gives the variable term of its destination.
int dopt_darg_to_exp(darg *a, DoptExp **out, DoptExp **nowrap, int table, DoptT *d);
// Pushes the normal form of the darg's value, adding the no-wrap conditions to the open list.
int dopt_darg_to_exp_trav(darg *a, int table, DoptT *d);
// The term of a 32-bit program operation (OPB_ADD, OPB_MUL, OPU_NEG with b null) over the terms
// of its operands: the exact term and its own no-wrap condition (the operands' conditions are the
// caller's), or the variable term of `dst` with condition 1 when the exact result cannot be
// written or certainly leaves the int range.
int dopt_expand_int_operation(uint16_t op, DoptExp *a, DoptExp *b, darg *dst, DoptExp **out,
                              DoptExp **nowrap, int table, DoptT *d);
int is_newarray_var_exp(const DoptExp *t);

// ---------------------------------------------------------------------------------------------
// Reasoning.

int dopt_substitute_exp(DoptExp *x, DoptExp *r, DoptExp *e, DoptExp **out, int table, int umul_to_mul,
                        DoptT *d);
int dopt_substitute_exp_trav(DoptExp *x, DoptExp *r, DoptExp *e, DoptExp **out, int table,
                             int umul_to_mul, DoptT *d);
// 0 independent of v, 1 non-decreasing, 2 non-increasing, 3 neither.
int dopt_test_monotone_exp(const DoptExp *v, const DoptExp *e, DoptT *d);
int dopt_is_explicit_exp(const DoptExp *v, const DoptExp *e, DoptT *d);
// The conjunction left after eliminating v from the conjunction c; null when not possible.
int dopt_fm_eliminate_exp(DoptExp *v, DoptExp *c, DoptExp **out, int table, DoptT *d);
int dopt_does_belong_to_itvl(const pdgn *p, const itvl *i);
int dopt_is_invariant_exp(const DoptExp *e, const itvl *i, DoptT *d);
struct lvinfo;
int dopt_is_derived_from_lvinfo_exp(const DoptExp *e, const lvinfo *r, DoptT *d);
int dopt_is_loop_variable_exp(const DoptExp *e, const itvl *i, DoptT *d);
// 1 when e is an induction expression of the loop variable r in i; its step in *step.
int dopt_is_inductive_exp(DoptExp *e, const lvinfo *r, const itvl *i, DoptExp **step, DoptT *d);

// ---------------------------------------------------------------------------------------------
// From terms back to the graph.
//
// A guard's condition becomes a chain of compare-and-branch nodes that branch when it fails. The
// chain computes each comparison on exact integers, as the term means it: int values are
// sign-extended to 64 bits, lengths and constants likewise, sums, differences and constant multiples
// are long operations, and the comparison a long compare (x <u L on the 64-bit x and the length);
// a reference compares with null by itself. A guard term holds nothing else (the prover makes no
// other). The value form (a term's value into a darg) is not built: no phase asks for it, and a
// request fails.

// Reform (table 1) and generation: with target null, branches that jump when the condition fails,
// appended to *list in execution order (not placed).
int dopt_exp_to_darg(DoptExp *t, darg *target, dagn **list, DoptT *d);
// sense 0 branches when the condition is false, 1 when it is true.
int dopt_exp_to_darg_trav(DoptExp *t, darg *target, dagn **list, int sense, DoptT *d);
int dopt_exp_to_darg_enter_hash(DoptExp *t, darg *a, DoptT *d);
// The condition's branches packed into new pdg nodes, each ending with its branch to `target`
// (successor 1, the block's successor 1 marked rare) and falling through to the next; the first
// node in *out, the chain linked through `next`. Each node opens and closes with a side-effect node.
int dopt_conditional_exp_to_pdgn(DoptExp *c, void *unused, pdgn *target, pdgn **out, DoptT *d);
// Comparisons without negated addends: a op b becomes (pa + nb) op (pb + na), the comparison
// interned as it stands; other operations rebuilt from reformed operands.
int dopt_reform_exp(DoptExp *t, DoptExp **out, int table, DoptT *d);
int dopt_classify_additive_exp(DoptExp *t, DoptExp **positive, DoptExp **negated, int table, DoptT *d);
// In a guard conjunction, x >= 0 and d >=u 0 with d + x + 1 an array length L become x <u L; every
// other d >=u 0 becomes d >= 0 (the reading in which the prover proved it).
int dopt_unsigned_sizecheck_exp(DoptExp *guard, DoptExp **out, int table, DoptT *d);
int dopt_remove_constant_term_exp(DoptExp *t, DoptExp **out, int table, DoptT *d);
// 1 when a value link of the darg is carried or leads to a node of another pdg node.
int is_used_across_pdgn_darg(const darg *a, DoptT *d);
