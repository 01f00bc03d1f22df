// Live variables over the quadruples, the last dataflow pass before code generation.
//
// dataflow_Q_livevar leaves, for the register allocator and the code generator:
//   - bbattr.live_in / live_out of every block 1 .. n_bb-2 (the u64 set up to 64 variables, else
//     the address of a vector from dfinfo.chain_arena; bit v from the most significant end) and
//     bbattr.live_peak, the most variables live at once in the block; a block without quadruples
//     (or a pad) gets its out-set as both sets;
//   - OPND_LAST_USE on every register operand: on a source, the variable is not live after the
//     quadruple; on a destination, the value defined is never read;
//   - BB2_CALLS on blocks with a quadruple whose code calls (NeedCall), minfo.n_invoke (the
//     invocations that are not removed), and one more in minfo.n_jvmpi_hooks (the count of runtime
//     and C calls, never reset here) for every quadruple NeedCCall reports;
//   - MBJ_MAY_RAISE in the method block's compiler flags when some quadruple may raise;
//   - minfo.ehuse_all, jsruse_all and (under DF_REGION_HANDLER_SETS) ehuse_by_region: the
//     variables live at handler entries, subroutine entries and the handlers of each try region.
// The variables are 0 .. minfo.nlocals-1; a register operand names the variable of its register
// halfword. A quadruple that may raise inside a try range uses every variable its handlers need;
// an OPC_JSR uses every variable live at a subroutine entry; a subroutine return uses every
// variable.
#pragma once

#include <cstdint>

#include "dataflow.h"

struct minfo;
struct dfinfo;
struct cattr;

// 0 when done; 1 when the block records cannot be had (nothing changed) or when the pass gives up
// (the sets would exceed the framework's bound, or memory for the handler sets failed: then
// MI_LIVEVAR_GAVE_UP is set). DF_IN_PROGRESS is set while it runs.
uint64_t dataflow_Q_livevar(minfo *mi, dfinfo *df);

// The problem's callbacks (framework signature). Final answers 1 when memory for the sets it
// keeps failed.
uint64_t LiveVar_Q_Init_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                   DataFlowProblemT *p);
uint64_t LiveVar_Q_Init_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                   DataFlowProblemT *p);
uint64_t LiveVar_Q_Final_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                    DataFlowProblemT *p);
uint64_t LiveVar_Q_Final_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                    DataFlowProblemT *p);

// The exceptional-use sets, from a first solution in which every variable counts as live at
// subroutine entries: dfinfo.ehuse and jsruse, the per-region sets, minfo.ehuse_all and
// jsruse_all; the records are zeroed again for the main solution. 1 when built, 0 when memory
// failed.
uint64_t CreateExceptionalUSEInfo(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                  DataFlowProblemT *p);

// Withdraws the last-use marks from the uses of objects whose class has a finalizer, following
// the allocations' DU chains; stops at the first such allocation while the chains are stale.
void ComputeFinalizeInfo(minfo *mi);
// Clears the last-use flag of every source of *use that names the destination of *alloc.
void analyzeCattr(cattr **use, cattr **alloc);
