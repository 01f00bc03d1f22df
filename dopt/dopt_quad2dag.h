// The control level of the DAG optimiser's graph, built from the compile context's block table:
// pdg nodes and control-flow, subroutine and exception links; the reverse post-orders from the
// entry (rpo, marking back edges) and from the exit over the reversed graph (rrpo); the forward
// and backward reach tables, the dominator sets (also without the links leaving the transfer
// block) and post-dominator sets with their trees; the intervals (loops, irreducible ones
// included) with their nesting, latches, exits, member order and the two interval lists; the
// control-dependence graph with its loop-carried marks; and each interval's single-entry and
// single-exit domains.
//
// The order of rpo decides the block order after write-back, so the traversals' tie-breaks are
// fixed: successor links are ordered by dopt_pdgl_rpo_compare with a stable merge sort of our
// own (dopt_merge_sort) that takes the left record whenever the comparison is not positive.
// Every traversal and walk is iterative, with an explicit frame stack in the temp area, so no
// graph depth can run the compiler's stack short.
//
// Scratch comes from the temp area, which each operation clears on entry and before it returns;
// results from the perm area. Every operation answers 1, or 0 when an area is exhausted.
#pragma once

#include <cstdint>

#include "dopt/dopt.h"

// Control-flow graph: pdg nodes, entry and exit, every control-flow, subroutine and exception
// link.
int dopt_generate_cfg(DoptT *d);
// rpo, n_rpo, back-edge marks and n_back_edges; the links from unreachable nodes are removed.
int dopt_generate_cfgn_rpo(DoptT *d);
// rrpo and n_rrpo.
int dopt_generate_rcfgn_rpo(DoptT *d);
// The two traversals from `start`: post-order into `post` (count in *n).
int dopt_gen_cfgn_rpo_iter(pdgn *start, dopt_bits *visited, dopt_bits *on_path, uint64_t *n,
                           pdgn **post, DoptT *d);
int dopt_gen_rcfgn_rpo_iter(pdgn *start, dopt_bits *visited, dopt_bits *on_path, uint64_t *n,
                            pdgn **post, DoptT *d);
// Order of two link records for the traversals: negative when a comes first. Transfer-point then
// exception-entry links last, rare targets first, the header of the interval where two targets'
// loops meet first, else the lower target id first.
int dopt_pdgl_rpo_compare(const pdgl *a, const pdgl *b);
// The stable merge sort of the traversals: halves of n/2 and n - n/2 elements, merged taking the
// left element whenever cmp(left, right) is not positive. `tmp` holds n elements.
void dopt_merge_sort(void **array, uint64_t n, int (*cmp)(const void *, const void *), void **tmp);

// Reach tables, dominators and post-dominators.
int dopt_generate_fwd_reach_table(DoptT *d);
int dopt_generate_bwd_reach_table(DoptT *d);
int dopt_generate_dom_table(DoptT *d);   // dom, dom_no_tp, idom, dom_children
int dopt_generate_pdom_table(DoptT *d);  // pdom, ipdom, pdom_children

// Intervals.
int dopt_generate_interval(DoptT *d);
// 0 when an interval of two members has a member, not itself a header, whose first predecessor
// link is a back edge (a loop shape the later phases cannot handle); else 1.
int dopt_check_special_loop(DoptT *d);
int dopt_sort_pdgn_in_itvl(DoptT *d);  // members in rpo order, latches by rpo position
int dopt_sort_latches_in_itvl(itvl *v, const uint64_t *position, DoptT *d);
// In-place quicksort of array[low .. high] by position (partitioned by the element at low).
void dopt_qsort_pdgn(int64_t low, int64_t high, pdgn **array, uint64_t count, const uint64_t *position,
                     DoptT *d);
// True when element i comes before element j (a lower rpo position).
bool dopt_pdgn_compare(uint64_t i, uint64_t j, pdgn *const *array, uint64_t count, const uint64_t *position,
                       DoptT *d);
int dopt_generate_fwd_itvl_list(DoptT *d);
int dopt_generate_bwd_itvl_list(DoptT *d);
// Recomputes the interval's contents flags from its members.
void dopt_set_itvl_contain_info(itvl *v, DoptT *d);

// Control dependence and loop domains.
int dopt_generate_cdg(DoptT *d);
// The walk that marks loop-carried dependences from `node`; `frames` has room for next_pdgn_id
// frames.
int dopt_gen_cdg_rpo_trav(pdgn *node, dopt_bits *visited, dopt_bits *on_path, void *frames, DoptT *d);
void dopt_gen_cdg_rpo_trav_mark_backward(pdgl *record, DoptT *d);
int dopt_generate_df_domain(DoptT *d);
int dopt_generate_pdf_domain(DoptT *d);

// The nearest common ancestor of two nodes in the dominator (post-dominator) tree, found by moving
// the deeper one up to the other's depth and then both in step; 0 when they share no root.
pdgn *dopt_nearest_common_dominator(pdgn *a, pdgn *b);
pdgn *dopt_nearest_common_post_dominator(pdgn *a, pdgn *b);
