// Interval cloning, guarded fast loops and placeholder tests. A loop (with the loops inside it) is
// copied with fresh locals and the same connections to the rest of the graph; a chain of tests in
// front of its header sends control to the copy when a condition fails; placeholder tests (a branch
// that is never taken) keep a copy reachable until they are removed. The copies of one dag node
// share a clone group, from which the next regeneration knows them for versions of one value, and
// the copies made for a guard are rare paths. Every operation leaves the graph for the next
// regeneration (DoptT.flags 0x4) to make consistent: merges and predecessor positions are stale.
//
// Results: 1 on success, 0 when an area is exhausted or an edit fails.
#pragma once

#include "dopt/dopt.h"

struct DoptExp;

int dopt_add_clone_dagn(dagn *node, dagn *copy, DoptT *d);
void dopt_remove_clone_dagn(dagn *node);
// The members of the interval copied (rare: the copies are rare paths and minfo gets 0x2000).
int dopt_clone_itvl(itvl *v, int rare, DoptT *d);
// The node has a copy made by the last cloning that is still reachable.
bool dopt_has_live_clone(const pdgn *p, const DoptT *d);
// Whether a guard can be put in front of the loop: a reducible loop outside try regions, entered
// only by control-flow links from blocks.
bool dopt_itvl_can_be_guarded(const itvl *v);
// The loop entered through tests of the condition (evaluated on exact integers), failing to the
// loop's copy (made with the rare mark when the header has none).
int dopt_guard_fast_itvl(DoptExp *condition, itvl *v, DoptT *d);
// Placeholder tests in front of every entry of the loop and of the loops inside it that has a copy.
int dopt_guard_itvl_by_dummy_test(itvl *v, DoptT *d);
// The placeholder tests go (at most one per node a run), with the edges to the copies.
int dopt_remove_dummy_guard(DoptT *d);
