// Write-back: the compile context rebuilt from the graph once the value level is out of SSA form.
// Blocks follow rpo (unreachable blocks disappear), each with successor and predecessor counts
// from the control level and a code-attribute table from its quad nodes in their final order
// (one blank no-operation when it has none); operand slots are filled from the dargs, branch
// targets renumbered, branches whose two successors became one turned into gotos, blocks without
// an exception point inside a try range taken out of it, and the handler and subroutine tables,
// the depth-first list (left empty for the driver's straightening to rebuild) and the loop words
// made consistent with the new numbering. Everything the compilation keeps comes from the
// quadruple area (the compile's main work pool). Write-back marks the use-def chains stale.
//
// Each step answers 1 (also, changing nothing, when there is no pdg node or rpo is empty) and 0
// when the pool is exhausted or the graph names a successor position its block cannot hold.
#pragma once

#include <cstdint>

#include "dopt/dopt.h"

struct opnd;

// Block flag: the block is reached only from one switch.
constexpr uint32_t BB_SWITCH_ONLY = 0x10000000;

int dopt_dag_to_quad(DoptT *d);
int dopt_alloc_new_bbidx(DoptT *d);
int dopt_generate_bbattr(DoptT *d);
int dopt_generate_cattr(DoptT *d);
// One darg into one operand slot (kind halfword, and the register halfword; argument slots as
// their two bytes).
void dopt_generate_quadruple(opnd *slot, const darg *a, DoptT *d);
int dopt_generate_info(DoptT *d);
