// Our own interpreter of the quadruples of whole methods: the plain run (qs_eval) over a heap of its
// own, the oracle of passes that rewrite quadruples, and the checker of register allocation, which
// runs a method twice in lock step, once over its variables (the symbolic run) and once over the machine
// registers and the frame memory the allocation chose (the allocated run), and compares every value
// the allocated run reads with the symbolic run's.
//
// The allocated run follows the allocator's point model (a quadruple at point p):
//   p-1  spilled sources (allocator flag 0x01) are reloaded into their machReg from their stack
//        offset entry, or an entry 0xffff0000 | c gives the 16-bit constant c; then the scratch
//        registers of the quadruple's sequence are poisoned;
//   p    sources are read; call points at p poison the volatile registers (kind 1: r0, r3-r12,
//        f0-f13; kind 2, Java calls: also r17 and the outgoing-argument area); registers blocked at
//        p only are poisoned; destinations defined at p are written (a call's result arrives in r3
//        or f1 first), spilled destinations (0x01) are stored; then scratch registers held over p;
//   p+1, p+2 likewise: sources that must outlive the quadruple are read again at p+1, calls at the
//        end of a sequence, delayed destinations.
// Quadruples the allocation removed do not run in the allocated run (their destination must
// already hold the value). Its own tables of call points, scratch registers, delays and extended
// sources restate the code generator's sequences; nothing is taken from the allocator.
//
// Subset: constants, moves, the int/long/float/double one- and two-operand families and
// conversions, compare-and-branch, OPC_GOTO, returns, incoming-argument and outgoing-argument
// copies, subroutine calls (OPC_JSR) and returns; invocations as deterministic functions of their
// arguments; OPC_NEW, OPC_CHECKCAST,
// OPC_INSTANCEOF, pow/rem and sin/cos as runtime calls; monitors, synchronisation and static
// stores append to the observation trace. Anything else fails the run as unsupported.
//
// A run passes when every read equals the symbolic value, the return values agree, every
// callee-saved register outside the save masks (and r13-r16) keeps its entry value, every spill
// slot lies inside [outgoing area, frame size - 24 - 8 * monitor slots) (a parameter's home slot in
// the caller's frame aside), and the frame size is a multiple of 16.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "op_codes.h"

struct minfo;
struct cattr;
struct EmitContextT;
struct QsSnapshot;

// The int and long arithmetic of the quadruples as Java computes it, the one copy every evaluator of
// the tests uses (this run, the model machine of the quadruple-phase tests): a two-operand
// operation on int (T = int32_t) or long (T = int64_t) values with shift counts masked to the width;
// false for an operation not modelled and for a division or remainder by 0.
template <typename T>
bool qs_int_op2(unsigned sub, T a, T b, T *r) {
  using U = std::make_unsigned_t<T>;
  constexpr unsigned mask = sizeof(T) * 8 - 1;
  const U ua = (U)a, ub = (U)b;
  switch (sub) {
    case OPB_ADD: *r = (T)(ua + ub); return true;
    case OPB_SUB: *r = (T)(ua - ub); return true;
    case OPB_MUL: case OPB_UMUL: *r = (T)(ua * ub); return true;
    case OPB_AND: *r = a & b; return true;
    case OPB_OR: *r = a | b; return true;
    case OPB_XOR: *r = a ^ b; return true;
    case OPB_MAX: *r = a > b ? a : b; return true;
    case OPB_MIN: *r = a < b ? a : b; return true;
    case OPB_SHL: case OPB_USHL: case OPB_SCALE: *r = (T)(ua << (ub & mask)); return true;
    case OPB_SHR: *r = a >> (ub & mask); return true;
    case OPB_USHR: *r = (T)(ua >> (ub & mask)); return true;
    case OPB_DIV:
      if (b == 0) return false;
      *r = (a == std::numeric_limits<T>::min() && b == -1) ? a : a / b;
      return true;
    case OPB_REM:
      if (b == 0) return false;
      *r = (a == std::numeric_limits<T>::min() && b == -1) ? 0 : a % b;
      return true;
    default: return false;
  }
}

// A one-operand operation of an int or long value (src_type: the source's type nibble); false for
// one not modelled.
inline bool qs_int_op1(unsigned sub, uint8_t src_type, int64_t a, int64_t *r) {
  switch (sub) {
    case OPU_NEG: *r = (int64_t)(0 - (uint64_t)a); return true;
    case OPU_ABS: *r = a < 0 ? (int64_t)(0 - (uint64_t)a) : a; return true;
    case OPU_NOT: case OPU_BOOLNOT: *r = a == 0 ? 1 : 0; return true;  // 1 when zero
    case OPU_x2I: *r = (int32_t)a; return true;
    case OPU_x2L: *r = src_type == 1 ? (int64_t)(int32_t)a : a; return true;
    case OPU_x2S: *r = (int16_t)a; return true;
    case OPU_x2C: *r = (uint16_t)a; return true;
    case OPU_x2B: *r = (int8_t)a; return true;
    case OPU_x2UB: *r = (uint8_t)a; return true;
    case OPU_x2Z: *r = a != 0 ? 1 : 0; return true;  // 1 when not zero
    default: return false;
  }
}

struct QsResult {
  bool ok = false;
  std::string error;               // the first wrong read or broken rule, with its quadruple
  std::vector<std::string> trace;  // observations: calls, monitors, static stores, the return
  uint64_t ret = 0;                // the returned value (int values sign-extended)
  uint64_t steps = 0;              // quadruples executed
  std::string exception;           // the plain run: the Java exception that ended it, or empty
  std::map<uint64_t, uint64_t> memory;  // the plain run: array elements stored, by byte address
};

// The method as the allocator receives it (after live variables): taken before linearScan, whose
// numbering rewrites operands, so that the symbolic run keeps the original meaning.
QsSnapshot *qs_snapshot(minfo *mi);
void qs_free(QsSnapshot *s);

// Runs the method from its first block with the given arguments (the receiver first, then the
// parameters in descriptor order: int-class values as integers, float and double as their bits).
QsResult qs_run(const QsSnapshot *s, minfo *mi, const EmitContextT *ctx, const std::vector<uint64_t> &args,
                uint64_t max_steps = 2000000);

// The plain run of a method as it stands (no allocation to check), over a heap of its own: besides
// the subset above, new arrays (a negative length raises), their lengths, element addresses
// (OPC_BASELOAD: the reference + 16) and element loads and stores at address + byte offset (the
// IALOAD sub-operations 3 byte, 4 short, 5 char, 6 boolean), memory copies, null and size checks,
// divisions and remainders by 0 (they raise), the int and long narrowings and conditional moves,
// and objects' fields (OPC_xGETFIELD / OPC_xPUTFIELD, a field named by its field block or else by
// the target word; never stored, it reads 0). A field store is an observation ("putfield F obj
// value"). A field access through null raises NullPointerException when its exception kind says it
// may raise, and otherwise fails the run: the explicit null check it relied on is missing.
// OPC_INSTANCEOF of null gives 0.
// A reference names the quadruple (block and index) that made it and how many it made before, so
// that deleting other allocations does not change it. A raised exception ends the run and is its
// last observation ("exception java/lang/NullPointerException"); element stores are not
// observations. Casts and store checks always pass.
// With check_bounds every element load and store must lie in the elements of an array the run
// made, else the run fails ("element access outside every array"): the oracle of passes that
// remove bounds checks. OPC_SIZECHECK_RANGE tests index + low and index + high (32-bit sums).
QsResult qs_eval(minfo *mi, const std::vector<uint64_t> &args, uint64_t max_steps = 200000,
                 bool check_bounds = false);
// A test probe of the runs, for tests that watch values where a pass claims something about them:
// when set, called on entering each block (quad null) and after each quadruple that completed
// (not after one that raised), with the variables by register number as the run holds them (int
// values sign-extended, references as the run names them, null 0) and the lengths of the arrays
// the run made.
struct QsProbePoint {
  uint32_t block;              // the block, as numbered in minfo.bbattr
  const cattr *quad;           // null: the block is being entered
  int dest;                    // the register the quadruple wrote, -1 for none
  bool branched;               // the quadruple transferred control
  const std::vector<uint64_t> *vars;
  const std::vector<bool> *defined;
  const std::map<uint64_t, int64_t> *arrays;  // reference -> length
};
extern std::function<void(const QsProbePoint &)> qs_probe;
// When set, the plain run names an object by the quadruple record that made it (and how many it
// made before) instead of its block and index, so that a pass that renumbers blocks but keeps the
// records (the DAG optimiser's write-back) leaves the names as they were.
extern bool qs_objects_by_record;
