// Folding of int operations on constant operands, with Java int semantics, shared by every
// optimiser that folds at compile time.
#pragma once
#include <cstdint>

struct minfo;
struct bbattr;

// result = a code b for a two-operand code; returns 1 after storing the result, 0 (storing
// nothing) when the code is outside the table or the result must be left to run time (division or
// remainder by 0, by MIN_VALUE or of MIN_VALUE). a and b are taken as their low 32 bits.
int df_calc_op2(minfo *ctx, unsigned code, int64_t a, int64_t b, int32_t *result);
// The same for one-operand codes.
int df_calc_op1(minfo *ctx, unsigned code, int64_t a, int32_t *result);
// In the block's code attributes at bytecode level, folds OPC_ICONST, OPC_IOP1 (or OPC_ICONST,
// OPC_ICONST, OPC_IOP2) ending at `index` into one OPC_ICONST at `index`, the consumed constants
// becoming removed no-operations. Returns 1 when it folded.
int calculate_const(minfo *ctx, bbattr *bb, int index);
