// Invocation argument analysis: for one call site, the bytecode instruction that pushes each
// argument, found by walking backwards over the call's own block and undoing the operand-stack
// effect of each instruction, with the facts the inliner uses to substitute arguments into an
// inlined body (a constant, a caller local not overwritten before the call, the caller's own
// receiver).
#pragma once

#include <cstdint>

#include "inliner.h"

// First flag word of the call-site record: the stack shape could not be matched to the arguments.
constexpr uint32_t MIL_ARGS_UNMATCHED = 0x20000000;

// Fills the parameter list of the record (its parameter record, which the caller provides);
// returns nothing and does not fail.
void analysis_a_invocation_parameter_loader_on_bytecode(milist *site, MIsinfoT *caller,
                                                        MIainfoT *mia);
