// Test tools for the DAG optimiser's dependence graph: a context over a compile context with its
// areas made as the driver makes them, the control level built through the phase table, a stable
// text dump of the control level, and a checker of the invariants every graph keeps.
//
// Dump format (nodes by id "N<id>", their blocks "B<id>", intervals "I<id>"):
//   nodes 6 entry N0 exit N5
//   N2 B2 flags=HEADER|ENTRY|LATCH opt=0 itvl=I0      one line per node, ids ascending
//     succ #4 ->N3 k1 s0 p0 back                         control-flow records: id, other end, kind,
//     succ #9 ->N5 k2 s1 p0 ext=B4                       succ_index, pred_index, marks, far end
//     pred #3 <-N1 k1 s0 p0
//     subr/excp/tp #id ->N / <-N                         the other link lists, when not empty
//     idom N1 ipdom N5
//     cdg #12 ->N3 label 1 carried                       control-dependence records (succ side)
//     handler 0 / jsr 1 / tp 0                           entry records of handler, subroutine and
//                                                        transfer blocks
//   rpo N0 N1 ...   rrpo N5 ...   back edges 1
//   dom N0(N1(N2 N3))   pdom N5(...)                     the dominator and post-dominator trees
//   I0 header N2 level 0 flags=0x1 parent I1             one line per interval, then its arrays:
//     members N2 N3 entries N2 latches N3 exits N3 inners -
//     dom_anchor N2 df N2 N3 pdom_anchor N3 pdf N2 N3
//   fwd_itvl I1 I0   bwd_itvl I1 I0
// The nodes are those that dg_build_control's first step made, and those reachable from the entry
// node, the exit node, rpo, rrpo and the intervals' members through any link list in either
// direction.
#pragma once

#include <string>
#include <vector>

#include "dopt/dopt.h"

struct minfo;

// The context as the driver makes it (dopt_open_context, clear_dopt, the region). False when an
// area cannot be made.
bool dg_init(DoptT *d, minfo *mi);
void dg_free(DoptT *d);

// Steps 1 to 11 of the graph build (the control level), each through jit_dopt_phases: 1, or 0
// at the first failing step.
int dg_build_control(DoptT *d);

// Every node the dump shows, by id.
std::vector<pdgn *> dg_nodes(const DoptT *d);
pdgn *dg_node_of_block(const DoptT *d, uint32_t block_id);  // null when the block has none

std::string dg_dump(const DoptT *d);

// Invariants: the empty string when all hold, else one line per violation.
//   - every record's self is the node whose list holds it, and its pair's twin is on the other end's
//     opposite list with the same id, kind, indices, flags and far end;
//   - a control-flow record between two nodes of blocks names, by its succ_index, the successor
//     that is its target (an external one its far-end block; the entry node's j-th link the j-th
//     entry successor that has a node), and the pred_index values of a node are distinct (of the exit
//     node: for each far-end block);
//   - dominator and post-dominator children name their parent as idom and ipdom;
//   - every block record the optimiser made (a node of kind 0, a copy) has inline_index -1,
//     frame_supplement -2 and the method block of the block it came from: a copy its original's,
//     a pad (one predecessor, one successor, no dag nodes) its predecessor's, others the
//     compiled method's.
std::string dg_check(const DoptT *d);

// The value level (after dopt_generate_dag_nodes_from_cattr and dopt_generate_dag), block by
// block along rpo; dag nodes are renumbered "D<k>" in order of appearance, so that the dump does
// not depend on how many nodes were made and dropped:
//   B2 (N3)
//     D4 quad OPC_IOP2 dst i:r3 src i:r3 i:#1 se=0x40
//       s0 <- D1.d0 value                    the incoming links of each darg: the darg at the
//       se <- D2.se se carried                 other end (d destination, s source, se), kind, marks
//     D5 merge dst i:r3 src i:r3 i:r3
// Operands: type letter (i a l d f e m w, ? none) and the form: rN register, arg(P,I) argument
// slot, spN special slot, pairN a form-13 half, #N immediate, fN(R) another form; a second word
// ends in "'".
std::string dg_dump_dag(const DoptT *d);

// Invariants of the value level: every dag-link record has its twin with the same id and kind on
// the other end's opposite list; every darg names its owner and its position; every node of a
// table names the pdg node that holds it. The empty string when all hold.
std::string dg_check_dag(const DoptT *d);
