// Further placements of null checks over the pass record of the quadruple null check
// (nullcheck.h), and the checks of a transfer point. No stage calls them: the quadruple
// optimiser's slots that would (dataflow_Q_nullexception_propa, dataflow_Q_eliminate_explicit_
// nullcheck, dataflow_Q_explicit_nullcheck) do nothing. The caller prepares the record as the
// pass entry does (records, visit list, sets), then calls Init, and Iter and Final when Init
// answers 1.
//
// Each Init computes the variant's block sets, each Iter its fixed point; each Final hands a check
// over only to a later dereference of the same register in the same block with no barrier or
// redefinition between (that dereference gets bit 0x2000 of its exception nibble cleared: it
// raises the null-pointer exception itself); every other check stays. Checks with the explicit
// mark (bit 0 of the second flag half-word) always stay, and so do checks before a field access
// with that mark (it cannot test), OPC_SYNCENTER and OPC_SYNCEXIT.
#pragma once

#include <cstdint>

#include "dataflow/nullcheck.h"

// Forward propagation of checks to the next dereference; a check of the constant null gets the
// explicit mark.
uint32_t Nullcheck_Fwd_Propa_Init_Dataflow_B(minfo *mi, qnullcheck::ginfo *g);
uint32_t Nullcheck_Fwd_Propa_Init_Dataflow_V(minfo *mi, qnullcheck::ginfo *g);
void Nullcheck_Fwd_Propa_Iter_Dataflow_B(minfo *mi, qnullcheck::ginfo *g);
void Nullcheck_Fwd_Propa_Iter_Dataflow_V(minfo *mi, qnullcheck::ginfo *g);
void Nullcheck_Fwd_Propa_Final_Dataflow_B(minfo *mi, qnullcheck::ginfo *g);
void Nullcheck_Fwd_Propa_Final_Dataflow_V(minfo *mi, qnullcheck::ginfo *g);
// Backward removal of explicit checks (athrow, POPN and calls of kinds 3 and 4 take over nothing).
uint32_t Nullcheck_Bwd_Explicit_Init_Dataflow_B(minfo *mi, qnullcheck::ginfo *g);
uint32_t Nullcheck_Bwd_Explicit_Init_Dataflow_V(minfo *mi, qnullcheck::ginfo *g);
void Nullcheck_Bwd_Explicit_Iter_Dataflow_B(minfo *mi, qnullcheck::ginfo *g);
void Nullcheck_Bwd_Explicit_Iter_Dataflow_V(minfo *mi, qnullcheck::ginfo *g);
void Nullcheck_Bwd_Explicit_Final_Dataflow_B(minfo *mi, qnullcheck::ginfo *g);
void Nullcheck_Bwd_Explicit_Final_Dataflow_V(minfo *mi, qnullcheck::ginfo *g);
// Explicit placement.
uint32_t Nullcheck_Explicit_Init_Dataflow_B(minfo *mi, qnullcheck::ginfo *g);
uint32_t Nullcheck_Explicit_Init_Dataflow_V(minfo *mi, qnullcheck::ginfo *g);
void Nullcheck_Explicit_Iter_Dataflow_B(minfo *mi, qnullcheck::ginfo *g);
void Nullcheck_Explicit_Iter_Dataflow_V(minfo *mi, qnullcheck::ginfo *g);
void Nullcheck_Explicit_Final_Dataflow_B(minfo *mi, qnullcheck::ginfo *g);
void Nullcheck_Explicit_Final_Dataflow_V(minfo *mi, qnullcheck::ginfo *g);
// When block b is where compiled execution resumes after a transfer (second flag word 0x4), the
// variables in its anticipated and available sets and in the record's inserted set get explicit
// checks in the transfer block, before its closing goto.
void Nullcheck_AddCodeXferTable_B(minfo *mi, qnullcheck::ginfo *g, uint32_t b);
void Nullcheck_AddCodeXferTable_V(minfo *mi, qnullcheck::ginfo *g, uint32_t b);
