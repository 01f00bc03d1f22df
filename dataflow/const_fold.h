// Constant folding of quadruple operations with Java's rules, and the folding of compares and
// switches on constants into gotos. Copy and constant propagation (dataflow/copypropa.h) hands an
// expression quadruple here whenever it made one of its sources known; folding rewrites the
// quadruple in place into a move of the constant, applies algebraic identities when only one
// source is known, deletes checks that the constants prove, and puts commutative operations into
// a canonical operand order.
//
// Operand descriptors. Each source comes as a (kind, value) pair:
//   CK_REG  (1) a register, no constant known; the value is the register number;
//   CK_INT  (2) an integer constant by value, sign-extended to 64 bits (an int, a null reference,
//               or a long that fits a small immediate);
//   CK_PTR5 (3) a constant by pointer from a form-5 operand: the constant word (a 64-bit long, a
//               64-bit double or a 32-bit float, by the operand's type);
//   CK_PTR6 (4) the same from a form-6 operand;
//   CK_NONE (0) nothing known.
//
// A float or double is foldable when it is finite, not subnormal and not -0.0: folding never
// consumes or produces NaN, an infinity, a subnormal or a negative zero, so that no folded value
// can depend on how the run-time code treats them. Every folded value equals what the JVM and the
// compiled code compute, bit for bit.
#pragma once

#include <cstdint>

struct minfo;
struct dfinfo;
struct bbattr;
struct cattr;

enum : int { CK_NONE = 0, CK_REG = 1, CK_INT = 2, CK_PTR5 = 3, CK_PTR6 = 4 };

// The process-wide switches of the copy-propagation passes, read from the environment on first use
// (decimal; absent or not a number: 0); non-zero switches the feature off.
int df_disable_calc_const();          // DISABLE_CALC_CONST: no folding
int df_disable_propagate_between_bb();  // DISABLE_PROPAGATE_BETWEEN_BB: no chaining of blocks
int df_disable_copypropa_final();     // DISABLE_COPYPROPA_FINAL: no final (global) walk

// Folds the expression quadruple at *slot of block bb whose sources the descriptors describe.
// Returns 1 when it inserted a quadruple into the block (the division-with-remainder split): the
// caller re-reads the block's table and continues at its current index plus *shift; else 0.
// Branches and switches decided by constants become gotos (dfinfo.flags then has
// DF_GRAPH_CHANGED and the cached block order is dropped).
int CalculateConst(minfo *mi, dfinfo *df, bbattr *bb, cattr **slot, int kind1, uint64_t value1,
                   int kind2, uint64_t value2, uint32_t *shift);
// Folds a conditional move (source count 3) whose compared operands are constants, or whose two
// values are the same operand, into a move.
void CalculateConstOplist(minfo *mi, dfinfo *df, bbattr *bb, cattr **slot);

// The calculators: 1 with the result stored, 0 when they refuse. The operand types come from the
// quadruple's source slots. df_calc_fop2 and df_calc_dop2 may also rewrite the quadruple by
// strength reduction while answering 0.
int df_calc_lop2(minfo *mi, cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, int64_t *r);
int df_calc_lop15(minfo *mi, cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, int64_t *r);
int df_calc_lop1(minfo *mi, cattr **slot, int k1, uint64_t v1, int64_t *r);
int df_calc_lcmp2(minfo *mi, cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, int32_t *r);
int df_calc_fop2(minfo *mi, cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, float *r);
int df_calc_fop1(minfo *mi, cattr **slot, int k1, uint64_t v1, float *r);
int df_calc_fcmp2(minfo *mi, cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, int32_t *r);
int df_calc_dop2(minfo *mi, cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, double *r);
int df_calc_dop1(minfo *mi, cattr **slot, int k1, uint64_t v1, double *r);
int df_calc_dcmp2(minfo *mi, cattr **slot, int k1, uint64_t v1, int k2, uint64_t v2, int32_t *r);

// An int operation with exactly one known operand (a: the first operand's constant, b: the
// second's; the other pointer null): 1 with *result when the result is a constant whatever the
// other operand is; 0 with *copy set when the result is the other operand itself; else 0 with
// *copy 0. Both pointers null: 0.
int df_calc_op2_const1(minfo *mi, unsigned op, int32_t *copy, const int32_t *a, const int32_t *b,
                       int32_t *result);

// The bit pattern of a float.
uint32_t F2HEX(float f);
bool df_float_foldable(float f);
bool df_double_foldable(double d);

// Whether the 32-bit value may stand as a small immediate (form 3 or 4) in the operand `index`
// (1 first source, 2 second, n the n-th node of an operand list) of q.
int IsIncludeQuadrupleConst(const cattr *q, int32_t value, int index);

// The value of a constant descriptor as the operand's type reads it: a long (kinds 2, 3 and 4), a
// float or a double (kinds 3 and 4; kind 2 converted). False for any other kind.
bool df_desc_long(const cattr *q, int index, int kind, uint64_t value, int64_t *out);

// Compare-and-branch folding. The condition is evaluated as the compiled code would; a branch never
// taken is deleted and its target edge removed, one always taken becomes a goto and the
// fall-through edge is removed; the lost successor's predecessor count drops and the rare-path
// marks are brought up to date. Both answer 1 when they rewrote the block, else 0.
// a and b as 32-bit values; a null b means 0.
int ResolveCompareConst(minfo *mi, bbattr *bb, cattr **slot, const int32_t *a, const int32_t *b);
// OPC_FCMP2_JMP, OPC_DCMP2_JMP and OPC_LCMP2_JMP from operand descriptors.
int ResolveCompareConstAddr(minfo *mi, bbattr *bb, cattr **slot, int k1, uint64_t v1, int k2,
                            uint64_t v2);

// Shared pieces of the rewrites.
// Clears a record for its rewriting into another operation: the first word (sub-kind, marks), the
// auxiliary words with the sub-operation, the word after the pc, the constant word, the second
// source's chain word, the method block and the two trailing halfwords; the flag halfwords and
// the operand slots stay.
void df_clear_record(cattr *q);
// Rewrites a (deleted) record into OPC_GOTO to block `target`: not removed, no sources, raising
// nothing.
void df_make_goto(cattr *q, uint32_t target);
