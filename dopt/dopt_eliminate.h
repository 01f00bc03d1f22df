// Check elimination: bounds checks (OPC_SIZECHECK, OPC_SIZECHECK_RANGE) in innermost loops are
// proven redundant from the recorded facts (dopt/dopt_assert.h) and removed, with the null checks of
// the same array that the proof makes redundant. A condition is proven at a place (a pdg node, or a
// control-dependence link, inside an interval, on a back edge or not) through the variables it
// holds: by the facts recorded without a control link before the loop (by_def), by the branches the
// place depends on (by_control, by_cd), or, for a variable merged at the loop header, by proving it
// for every value the merge receives (by_merge: along a back edge the condition may be assumed of
// the pass that computes the next value, which is induction over the passes). A fact is used only
// where its no-wrap condition is proven too, and the terms of the check's own operands likewise.
//
// Terms denote exact integers (dopt/dopt_value.h); an unsigned comparison x <u n in normal form,
// n - x - 1 >=u 0, is proven as n - x - 1 >= 0, which with x >= 0 (proven first) is exact.
//
// A condition the facts do not prove but that is invariant in the loop may be deferred to a guard:
// a test before the loop, on exact integers, that enters the loop when it holds and a rare copy that
// keeps every check otherwise (dopt/dopt_clone.h); loops that cannot be guarded keep such checks.
// Mode 1 only marks what it proves and flags the loops whose proof needs a guard, which
// dopt_validate_outer answers by copying the outermost loop of their nest behind placeholder tests;
// mode 0 clears every earlier mark before its own proofs, builds the guards and removes what it
// proves.
//
// Results: 1 on success (also when nothing is proven), 0 when an area is exhausted or an edit fails.
#pragma once

#include <cstdint>

#include "dopt/dopt_assert.h"

int dopt_eliminate_check(int mode, DoptT *d);
int dopt_validate_outer(DoptT *d);

// The condition at the place (node, or control-dependence link with node null), inside `iv` (may
// be null), on a back edge when `back`; *proven set when it holds there. `guard` (may be null)
// receives the loop-invariant conditions a proof defers to a test before the loop.
int dopt_confirm_condition(DoptExp *c, int *proven, pdgn *node, pdgl *link, itvl *iv, int back, DoptExp **guard,
                           DoptT *d);
// The conditions the term needs to be defined: a != 0 for every ARRAYLENGTH(a) inside it.
int dopt_confirm_subcondition(DoptExp *t, int *proven, pdgn *node, pdgl *link, itvl *iv, int back,
                              DoptExp **guard, DoptT *d);
// The assertion implies the condition: the same term, or c: dc >= 0 (or its unsigned form
// dc >=u 0) from a: da >= 0 where dc - da >= 0 follows from the built-in ranges.
int dopt_is_condition_implied(const DoptExp *c, const DoptExp *a, DoptT *d);
