// Orders and measures of the dag nodes inside a pdg node: the reorder that puts a node's table
// back into an order respecting every link inside it, the check of that order, the latency of a
// dag node, and the path phase that measures each pdg node (heights, earliest starts, levels,
// critical path, parallelism, and the int and floating-point locals its block-local values need).
//
// The links considered: those without the loop-carried flag whose other end lies in the same pdg
// node. A link leaving a darg of node N towards node M says that N comes before M.
#pragma once

#include <cstdint>

#include "dopt/dopt.h"

struct cattr;

// A control transfer: opcode at most 211 with the transfer property, or 213 and 214; an
// OPC_OTHERS only of kind 1 or 2 (return, ret).
bool dopt_is_control_transfer(const cattr *c);

// Puts the table into an order that respects every considered link, when it does not already:
// head side-effect merges, merges, the other nodes in a depth-first order, control transfers,
// array merges, side-effect end nodes. `position` (one entry per dag-node id) and `visited` (one
// bit per dag-node id) may be 0: they then come from the temp area. 1, 0 when it is exhausted.
int dopt_reorder_rpo_pdgn(pdgn *p, uint64_t *position, uint32_t *visited, DoptT *d);
// The walk of the reorder: emits into out[base + *n] every unvisited node reached from `node`
// before `node` itself (iterative).
void traverse_postorder_dagn(dagn *node, uint64_t *n, uint64_t base, dagn **out, uint32_t *visited, pdgn *p,
                             DoptT *d);
// 1 when a considered link of the darg runs against the table order.
int check_reverse_post_order_darg(const darg *a, uint64_t position, const dagn *node, const char *label,
                                  DoptT *d);
// The number of dargs of the node's table whose links run against the order (0: the order holds).
int check_reverse_post_order_pdgn(pdgn *p, DoptT *d);

// 0 for a node that is no quadruple, 3 for loads, 1 otherwise.
uint64_t dopt_get_opc_latency(const dagn *node);

int dopt_calc_path_dag(DoptT *d);
void dopt_calc_height_pdgn(pdgn *p, DoptT *d);
struct dopt_local;
int dopt_calc_width_pdgn(pdgn *p, dopt_local **locals, uint32_t *scratch, DoptT *d);
