// Use-def and def-use chains for the tests: an independent reaching-definition solver that leaves
// the chains (DUCHAIN, dataflow/quad_edit.h) the way reaching definitions does, the invariants of
// valid chains, and a text form of every chain for comparisons.
#pragma once

#include <string>

struct minfo;
struct dfinfo;

// Reaching definitions by a plain fixed point over sets of positions, per variable, over the
// blocks the dataflow iterators visit (depth-first entries and subroutine block lists). Variables:
// a register operand names its register, an argument-slot operand minfo.nlocals + its argument
// index (destinations and operand nodes only). Pseudo-definitions in block 0: 0xFFFF the
// method's arguments at block 1, 0xFFFE every variable at a transfer-entry block, 0xFFFD the
// variables some quadruple defines (local copies aside) at handler entries, 0xFFFC every variable
// after an OPC_JSR with a register destination (across blocks only those quadruples define).
// Each block gets the union of its visited predecessors' out-sets and its own pseudo-definitions.
// Chains written on every quadruple that is not removed: each source's UD chain (empty, inline
// with one position, else an ascending list), each destination's DU chain (every use it reaches,
// inline when one). A subroutine return (OPC_OTHERS kind 2) uses every variable. With `df` the
// exceptional uses count too: an OPC_JSR uses the variables of dfinfo.jsruse, a quadruple that
// may raise inside a try range of a method with handlers those of dfinfo.ehuse (both over
// dfinfo.euse_width variables) while DF_EUSE_VALID says they hold for minfo.nlocals variables,
// else every variable; all without UD chains. Nodes come from minfo.wmem. Clears MI_UD_STALE.
void ref_reachdef(minfo *mi, const dfinfo *df = nullptr);

// The invariants of valid chains over the quadruples that are not removed (blocks 1 .. n_bb-2
// with quadruples, pads left out), for the operands that name a variable: positions ascending and
// unique; an inline chain holds one position and a list at least two; every position names an
// existing quadruple that is not removed, outside pads, or (UD chains only) a pseudo-definition
// 0xFFFC-0xFFFF of block 0; a UD chain names definitions of its own variable; u is in DU(d)
// exactly when d is in the UD chain of one of u's sources, except that an OPC_JSR, a subroutine
// return and a quadruple that may raise inside a try range may stand in DU chains without such a
// source.
// "" when all hold, else one line per violation.
std::string check_chains(minfo *mi);

// Every chain of the quadruples that are not removed, one line per operand that names a variable
// ("B2.1 s1 B1.0 B2.1", "B2.1 d -" for an empty chain; pseudo-definitions as "entry.fffd").
std::string chains_text(minfo *mi);
