// An evaluator of quadruple methods with Java's semantics, for the property tests of the passes
// that rewrite quadruples: a method runs before and after a pass with the same arguments, and
// what a caller could see of each run (its trace) must be the same.
//
// Values. A variable holds an integral value (int, long, reference: 64 bits, an int sign-extended)
// or a floating value (a double; a float variable holds a value a float can represent). An operand
// reads the variable by the operand's type: so an int copied through OPC_I2L reads the same as
// long, and a float through OPC_F2D the same as double, as they do in registers.
//
// Operations: moves, local and argument copies, the conversions, OPC_IOP1/IOP2, OPC_LOP1/LOP2/
// LOP15, OPC_FOP1/FOP2/DOP1/DOP2 (the arithmetic ones), OPC_LCMP2/FCMP2/DCMP2, the
// compare-and-branch quadruples ICMP1, ICMP2, ACMP1, ACMP2 and LCMP2_JMP, OPC_GOTO, OPC_SWITCH,
// the returns, OPC_ATHROW, OPC_NEW, OPC_NULLCHECK, OPC_SIZECHECK, invocations (a deterministic
// function of their arguments) and static stores. Anything else ends the run with an error. The int
// and long arithmetic is quad_sim.h's one copy (qs_int_op2, qs_int_op1).
//
// Trace: one line per invocation (arguments and result), static store (field number and value),
// object allocation, caught exception (handler block), return (value) and exception leaving the
// method. An exception (ArithmeticException from an int or long division or remainder by 0,
// NullPointerException from a null check of null, the index exception of a failed size check, a
// throw) goes to the first handler of the block's try region, else leaves the method.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct minfo;

struct QeValue {
  bool defined = false;
  bool fp = false;     // a floating value
  int64_t i = 0;       // integral value
  double d = 0;        // floating value
};

struct QeResult {
  bool ok = true;                  // false: something not modelled, or a variable read unwritten
  std::string error;               // the reason, with the quadruple
  std::vector<std::string> trace;  // the observations
  bool finished = false;           // returned or raised out of the method
  uint64_t steps = 0;
};

// Where a run starts: block 1 with every variable unwritten, or the given block and variables.
struct QeStart {
  uint32_t block = 1;
  std::vector<QeValue> vars;
};

// Runs the method until it finishes, `max_trace` observations are made, or `max_steps` quadruples
// ran. args: the incoming arguments by index (an int-class argument as a 64-bit integer, a float
// or double one as the bits of a double). A non-null `at_block` is told the variables at every
// block the run enters (for a transfer entry's start, say).
QeResult qe_run(minfo *mi, const std::vector<QeValue> &args, size_t max_trace, const QeStart *start = nullptr,
                uint64_t max_steps = 200000,
                void (*at_block)(void *ctx, uint32_t block, const std::vector<QeValue> &vars) = nullptr,
                void *ctx = nullptr);

// Java's conversions, computed without the compiler's own routines.
float qe_long_to_float(int64_t v);
int32_t qe_fp_to_int(double d);
int64_t qe_fp_to_long(double d);
