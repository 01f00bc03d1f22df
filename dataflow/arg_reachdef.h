// Reaching definitions of the outgoing-argument slots: the chains that link each argument copy
// (OPC_IARGCOPY, OPC_FARGCOPY, OPC_LARGCOPY, OPC_DARGCOPY, OPC_AARGCOPY) to the calls that pass
// the slot it fills, which the code generator follows (eval_args) to place the arguments that
// travel in memory.
//
// dataflow_Q_arg_reachdef (declared with the other passes in quadgen/qopt_driver.h) runs when the
// chains are stale and a call passes more than eight argument words. The variables are the slots
// 0 .. minfo.n_outargs-1; an argument-slot operand (form 2) names the slot in the low byte of its
// register halfword. It clears every chain of the method and leaves:
//   - on each argument-slot node of a call OPC_IINVOKE .. OPC_VINVOKE, the UD chain, always a list
//     (inline flag clear) of the copies that reach it; in a handler entry kept by the depth-first
//     order (BB_FROM_HANDLER) a slot no copy reaches gets the pseudo-definition (block 0, 0xFFFE);
//   - on each copy's destination, the DU chain of the calls it reaches (Set_DUCHAIN);
//   - every other chain word 0; MI_UD_STALE stays as it was (set: no local has chains).
// It answers 1, changing nothing, when it cannot serve: no operand stack (minfo.maxstack 0), more
// than 65,535 blocks or quadruples (positions would not fit), or a slot byte at or above
// n_outargs; and 1 with MI_UD_STALE set when memory failed. The driver then gives the attempt up
// with reason 33, to be retried lower.
//
// The positions name quadruples as they stand when the pass runs: a later pass that inserts or
// deletes quadruples must run it again.
#pragma once

#include <cstdint>

#include "dataflow.h"
#include "opcodes.h"

struct minfo;
struct dfinfo;
struct cattr;

int dataflow_Q_arg_reachdef(minfo *mi, dfinfo *df);

// The argument copies: OPC_IARGCOPY .. OPC_DARGCOPY and OPC_AARGCOPY.
inline bool is_argument_copy(unsigned op) {
  return (op >= OPC_IARGCOPY && op <= OPC_DARGCOPY) || op == OPC_AARGCOPY;
}

// The problem's callbacks (width minfo.n_outargs, one array of VARREF heads per set and block;
// the visit is reaching definitions' forward merge, ReachDef_Q_Fwd_Visit_DataFlow_R).
uint64_t Arg_ReachDef_Q_Init_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                        DataFlowProblemT *p);
// 0, or 1 when a chain node could not be had.
uint64_t Arg_ReachDef_Q_Final_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                         DataFlowProblemT *p);

// The check of one call's argument chains against the quadruples, for the code generator's
// debug builds: every position of an argument-slot node's chain is a pseudo-definition of block 0
// or names an argument copy, not removed, whose destination is that node's slot
// (ARGCHAIN_NOT_A_COPY); and when a call OPC_IINVOKE .. OPC_VINVOKE passes more than eight
// arguments (a virtual call's dispatch target not counted), every argument that travels in memory
// (register ordinal above 7, a long's from 7) has a chain (ARGCHAIN_MISSING), without which
// eval_args would place nothing. 0 when both hold.
enum : uint32_t { ARGCHAIN_NOT_A_COPY = 0x1, ARGCHAIN_MISSING = 0x2 };
uint32_t arg_chain_faults(minfo *mi, cattr *call);
