// Building def-use chains (DUCHAIN, dataflow/quad_edit.h) while a reaching-definition pass
// writes them: the one way a pass registers a use with the definitions that reach it, and the
// node rule of the chain arena. Reaching definitions and the argument-slot pass share them.
//
// Chains built here last the compilation: their nodes come from dfinfo.chain_arena (chunks from
// minfo.wmem). A DU chain names only real quadruples, never a position in block 0; its first use
// is held inline, the second makes it a two-node list in ascending order, later uses are inserted
// in order, and a use already named is not added again.
#pragma once

#include <cstdint>

#include "dataflow.h"

struct minfo;
struct dfinfo;
struct cattr;

// One chain node {position, next} from the chain arena: from the top of its current chunk while a
// node fits, else from a new chunk of minfo.wmem. Null when the pool gives nothing (after the
// recovery point of the compilation, when there is one, has been taken with -1).
VARREF *duchain_node(minfo *mi, dfinfo *df, uint32_t position, VARREF *next);

// Adds the use position `use` to the DU chain of the destination of the quadruple at (def_block,
// def_index). 0 done (also when the use was already there), 1 when no node could be had (the
// chain is then as it was).
uint64_t Add_DUCHAIN(minfo *mi, dfinfo *df, uint16_t def_block, uint16_t def_index, uint32_t use);

// Registers the position (block, index) as a use of every real definition of `list` (positions in
// block 0, the pseudo-definitions, are passed over). 0 done, 1 when a node could not be had.
uint64_t Set_DUCHAIN(minfo *mi, dfinfo *df, const VARREF *list, uint16_t block, uint16_t index);

// A copy of `list` in list form whatever its length (nodes from the chain arena, the same order),
// for a use-def chain that outlives the pass: 0 for an empty list; *failed is set when a node
// could not be had (the copy then ends early).
uint64_t duchain_copy_list(minfo *mi, dfinfo *df, const VARREF *list, bool *failed);

// Every chain of a quadruple becomes empty: the sources' and the operand nodes' (with their
// inline flags) by its source count, and the destination's chain word.
void duchain_clear_quad(cattr *q);

// One position (block, index) as the whole scratch list of variable v (a node of the scratch
// arena, ADD_VARREF).
void duchain_set_single(minfo *mi, dfinfo *df, VARREF **heads, int64_t v, uint32_t block,
                        uint32_t index);
