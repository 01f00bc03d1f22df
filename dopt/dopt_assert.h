// Facts of the DAG optimiser's graph: assertions (what holds of a variable where: an allocation is
// not null, a masked value lies within its mask, a dereferenced reference is not null below the
// dereference, a branch condition holds on one outcome and fails on the other) and loop-variable
// records (a value merged at a loop header from an initial value and its own update: its step, its
// exit test, bound and comparison), with the range and relation facts they prove and the trip-count
// formula.
//
// Both run after the graph is built and again after every phase that changed it; neither changes
// code. They only fill the assertion table, the intervals' records and the dag-node flag 0x80.
//
// Wrap-around: a fact's terms denote exact integers (dopt/dopt_value.h). A fact whose terms look
// through int operations carries their no-wrap condition and holds only where that is proven:
// - a plain fact (kind DOPT_ASSERT_PLAIN) needs its condition proven where it is used;
// - a loop fact (DOPT_ASSERT_LOOP: a loop variable's range, or the relation of two loop variables)
//   needs it proven for every pass of the loop: the updates of the variables must not wrap, so the
//   condition speaks of the header values at each update (for a variable counting up by c, it says
//   the value stays <= MAX_VALUE - c, which an exit test `< bound` with an invariant bound and
//   step 1 proves).
// An unsigned branch gives a fact only where the signed reading follows from it: a <u b or
// a <=u b with b an array length or a non-negative constant (then a < b, a <= b); never the
// outcome a >=u b or a >u b.
//
// Results: 1 on success, 0 when an area is exhausted.
#pragma once

#include <cstdint>

#include "dopt/dopt_value.h"

constexpr uint64_t DOPT_MAX_FACT_VARS = 64;

enum : uint16_t {
  DOPT_ASSERT_PLAIN = 0,
  DOPT_ASSERT_LOOP = 1,
};

struct DoptAssertion {
  DoptExp *variable;   // the variable the fact is about
  DoptExp *assertion;  // the condition, in normal form
  pdgl *control;       // branch facts: the control-dependence link at the controlled node
  pdgn *node;          // dereference facts: the node holding the dereference
  DoptExp *nowrap;     // the no-wrap condition the fact needs (null: none)
  uint16_t kind;       // DOPT_ASSERT_PLAIN or DOPT_ASSERT_LOOP
};

enum : uint16_t {
  LV_INITIAL = 0x1,  // initial value and step known (always with LV_STEP)
  LV_STEP = 0x2,
  LV_TEST = 0x4,     // the only exit test reading this variable: bound and comparison valid
  LV_COUNTS = 0x8,   // LV_TEST, and the loop has one exit node: this variable counts the passes
};

// One loop variable of an interval.
struct lvinfo {
  uint64_t id;
  uint16_t flags;       // LV_*
  uint16_t comparison;  // the condition under which the loop goes on: variable comparison bound
  dagn *merge;          // the header's merge node defining the variable
  itvl *interval;
  DoptExp *step;        // per-pass increment, invariant in the interval
  DoptExp *initial;     // value on entry
  DoptExp *bound;
  DoptExp *variable;    // the merge's result (only when it has one)
  dagn *exit_test;      // the compare-and-branch testing the variable
  darg **members;       // the dargs carrying values of this variable
  uint64_t n_members;
  // No-wrap conditions (null: none): of the updates (to be proven for every pass), of the initial
  // value (on entry), and of the exit test's operands (bound and comparison hold under it).
  DoptExp *update_nowrap;
  DoptExp *initial_nowrap;
  DoptExp *test_nowrap;
};

// ---------------------------------------------------------------------------------------------
// Assertions.

int dopt_insert_assertion(DoptT *d);
// Adds a record unless an equal one exists (same variable, condition, no-wrap condition and kind;
// a new control link or node must be matched by the existing record's).
int dopt_assoc_assertion_to_def(DoptExp *variable, DoptExp *assertion, pdgl *control, pdgn *node,
                                DoptExp *nowrap, uint16_t kind, DoptT *d);
// An assignment implying a fact: 1 with the variable appended and the fact; 0 otherwise.
int is_interesting_assignment_dagn(dagn *node, DoptExp **vars, uint64_t *count, DoptExp **fact, DoptT *d);
// A compare-and-branch whose condition can be expressed: 1 with the variables of the tested
// operand appended (at most DOPT_MAX_FACT_VARS; a larger operand gives no fact), the fact on the taken outcome and the one on the fall-through outcome (either
// null where no sound fact exists) and their no-wrap condition (null: none); 0 otherwise.
int is_interesting_conditional_dagn(dagn *node, DoptExp **vars, uint64_t *count, DoptExp **taken,
                                    DoptExp **fall, DoptExp **nowrap, DoptT *d);
// Appends every variable in the term, left to right, duplicates included (vars may be null).
void enum_interesting_dest_trav(const DoptExp *t, DoptExp **vars, uint64_t *count);
// Conjoins the assertion with the one the control-flow record holds, in the record and in the
// record of the same id on its node's successor list. No phase calls it.
int dopt_add_assertion_to_succ(DoptExp *assertion, pdgl *record, DoptT *d);
// The records about a variable, newest first: the first, then dopt_next_assertion.
dopt_hash_node *dopt_first_assertion(const DoptExp *variable, const DoptT *d);
dopt_hash_node *dopt_next_assertion(dopt_hash_node *n, const DoptExp *variable);

// ---------------------------------------------------------------------------------------------
// Loop variables.

int dopt_analyze_loop_variable(DoptT *d);
int dopt_detect_loop_variable_itvl(itvl *i, DoptT *d);
int dopt_analyze_loop_variable_itvl(itvl *i, DoptT *d);
// The number of passes by the formula of the counting variable's record: (bound - initial) + 1,
// + 2 for LE / GE, for steps 1 and -1; *count null when no record gives one. A formula, not a
// proof: it can be <= 0 (a bottom test entered past its bound) or wrong where the variable wraps
// (LE against MAX_VALUE never ends); a user must prove it exact before acting on it.
int dopt_count_number_of_iteration(itvl *i, DoptExp **count, DoptT *d);
