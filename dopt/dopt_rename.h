// SSA form of the value level: entering it gives every definition that may change its number a
// local of its own (merge and phi nodes stand for phi functions); leaving it folds each connected
// component of definitions (values joined by merge, handler-use and phi nodes, or carried around a
// loop) back onto one local, with a copy into a fresh local wherever sharing the local would
// overwrite a value still needed, and anti and output links that keep the remaining accesses in
// a safe order. Also the reach sets of the dag nodes inside their pdg node, a small allocator of
// locals that reuses a freed local only where that cannot conflict, and the predicates that say
// whether a value leaves its block's simple scope.
//
// The definitions of handler-use and external-definition nodes and of the local copies keep
// their registers through both directions; argument and special slots are never renumbered.
//
// Results: 1 on success (also after a give-up bit), 0 when an area is exhausted or an edit fails.
#pragma once

#include <cstdint>

#include "dopt/dopt.h"

// ---------------------------------------------------------------------------------------------
// Connected components.

// Appends to out[*n] every definition of the component of `def` not visited yet and marks them
// (visited: one byte per dag-node id and destination index, 2 x next_dagn_id entries). `out` holds
// 2 x next_dagn_id entries. Iterative.
void dopt_find_merged_value_trav(darg *def, uint8_t *visited, darg **out, uint64_t *n, DoptT *d);
// 1 when a value link of the definition ends at a tracked use of type long.
int is_used_as_long_operand_darg(const darg *def);

// ---------------------------------------------------------------------------------------------
// SSA entry and exit.

int dopt_enssa_dag(DoptT *d);
int dopt_dessa_dag(DoptT *d);

// The member order of a component: by the rpo rank of the members' pdg nodes, then by their
// nodes' positions in its table (which puts merges and handler uses first and respects every
// dependence inside the node), then by destination index. A stable merge sort: it cannot leave
// the array, and its result is a linear extension of dopt_cc_compare.
void dopt_qsort_cc(darg **members, uint64_t count, const uint64_t *rank, DoptT *d);
// 1 when member a must come before member b (the comparison of the component order: rank, then
// merge and handler uses before quads, then dependence through the reach sets).
int dopt_cc_compare(const darg *a, const darg *b, const uint64_t *rank, DoptT *d);

// ---------------------------------------------------------------------------------------------
// Reach sets.

// Reach sets and positions of every dag node of rpo (temp), and the largest table: 1, 0 when the
// area is exhausted.
int dopt_alloc_reachable(DoptT *d);
// The sets of the node's dag nodes; its reach-update count back to 0.
void dopt_set_dagn_reachability_pdgn(pdgn *p, DoptT *d);
// The repeated update (uses, definitions and side effect; no rule for branches). Nothing calls it.
void dopt_update_dagn_reachability(pdgn *p, DoptT *d);
inline bool dopt_reach_test(const uint32_t *set, uint64_t pos) { return (set[pos / 32] >> (pos % 32)) & 1; }
inline uint64_t dopt_reach_words(const DoptT *d) { return (d->reach_width + 31) / 32; }

// ---------------------------------------------------------------------------------------------
// Local-variable allocation.

struct dopt_local {
  uint64_t local;      // local number
  uint16_t type;       // type nibble 0x10..0x60
  uint64_t uses_left;
  uint64_t hold;       // not 0: never returns to the free list
  uint32_t *access;    // positions of the current pdg node's nodes that define or use the local
  dopt_local *next;    // free list
};

// A record for the local the definition is to use (a compatible freed one where that cannot
// conflict, else a new local): 1, 0 on exhaustion. `scratch` holds reach_width bits.
int dopt_define_local_variable(darg *def, dopt_local **out, uint32_t *scratch, DoptT *d);
// One use of the record's local; at the last one (not an OPC_SYNCEXIT) it returns to the free list.
void dopt_use_local_variable(const darg *use, dopt_local *rec, DoptT *d);

// Predicates on a definition: some value link of it is loop-carried / ends at a merge or phi / at
// a handler use / at a node of another innermost interval.
int is_used_via_backward_darg(const darg *def, DoptT *d);
int is_used_by_merge_darg(const darg *def, DoptT *d);
int is_used_by_ehuse_darg(const darg *def, DoptT *d);
int is_used_across_interval_darg(const darg *def, DoptT *d);
