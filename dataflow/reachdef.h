// Reaching definitions over the quadruples and the use-def / def-use chains they leave
// (DUCHAIN, dataflow/quad_edit.h).
//
// dataflow_Q_reachdef (declared with the other passes in quadgen/qopt_driver.h) runs late in the
// full pipeline. Its variables are W = minfo.nlocals + minfo.n_outargs: a register operand names
// its register, an argument-slot operand (form 2) minfo.nlocals + the low byte of its register
// halfword (destinations and operand nodes only). It clears every chain of the method and leaves
// on each source operand its UD chain (empty, one position inline, else a list from the chain
// arena) and on each destination its DU chain (Set_DUCHAIN). Pseudo-definitions in block 0:
// 0xFFFF the method's argument words at block 1, 0xFFFE every variable at the transfer block of
// a transfer-entry compile, 0xFFFD at handler entries the variables some quadruple defines (local
// copies aside), 0xFFFC after an OPC_JSR.
//
// Uses that no operand shows are registered too, so that the DU chain of a definition names every
// quadruple that may read it:
//   - a subroutine return (OPC_OTHERS kind 2) uses every variable below W (the code after each
//     return point reads what the subroutine left, reached only by 0xFFFC);
//   - an OPC_JSR uses the variables of dfinfo.jsruse, and a quadruple that may raise inside a try
//     range those of dfinfo.ehuse, when dead-store elimination left both for the present
//     numbering (DF_EUSE_VALID with dfinfo.euse_width = minfo.nlocals); otherwise, in a method
//     with handlers or subroutines, every variable below W.
//
// Results: 0 when done (MI_UD_STALE cleared) and when it declines (MI_UD_STALE set: no operand
// stack, more than 65,535 blocks, more than 10,000 quadruples counted four times with handlers or
// subroutines, more than 42 of more than 500 blocks with more than 42 successors); 1 when the
// block records or the lists cannot be had (MI_UD_STALE set). Under the saved option NQREACHDEF,
// or without quadruples, it does nothing at all.
#pragma once

#include <cstdint>

#include "dataflow.h"

struct minfo;
struct dfinfo;

// The argument words of the method: the method block's argument-slot count when it is not 0,
// else its descriptor's (longs and doubles two words) plus the receiver of an instance method.
uint32_t Get_NArgs(minfo *mi);

// The problem's callbacks (width W, one array of VARREF heads per set and block; Iter is
// DFS_Iter_DataFlow_R). Final answers 0 (chain nodes come from the chain arena, which unwinds the
// compilation when the pool is exhausted).
uint64_t ReachDef_Q_Init_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                    DataFlowProblemT *p);
uint64_t ReachDef_Q_Fwd_Visit_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b,
                                         DataFlowProblemT *p);
uint64_t ReachDef_Q_Final_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                     DataFlowProblemT *p);
