// A checker of register allocation: our own interpreter of a subset of the quadruples, which runs
// a method twice in lock step, once over its variables (the symbolic run) and once over the machine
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
#include <string>
#include <vector>

struct minfo;
struct EmitContextT;
struct QsSnapshot;

struct QsResult {
  bool ok = false;
  std::string error;               // the first wrong read or broken rule, with its quadruple
  std::vector<std::string> trace;  // observations: calls, monitors, static stores, the return
  uint64_t ret = 0;                // the returned value (int values sign-extended)
  uint64_t steps = 0;              // quadruples executed
};

// The method as the allocator receives it (after live variables): taken before linearScan, whose
// numbering rewrites operands, so that the symbolic run keeps the original meaning.
QsSnapshot *qs_snapshot(minfo *mi);
void qs_free(QsSnapshot *s);

// Runs the method from its first block with the given arguments (the receiver first, then the
// parameters in descriptor order: int-class values as integers, float and double as their bits).
QsResult qs_run(const QsSnapshot *s, minfo *mi, const EmitContextT *ctx, const std::vector<uint64_t> &args,
                uint64_t max_steps = 2000000);
