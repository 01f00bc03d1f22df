// Test tools for the DAG optimiser's terms and facts: a printer of terms (GE(ADD(v12, NEG(3)), 0)),
// an exact-integer evaluator, and stable dumps of the assertion table and of every interval's
// loop-variable records.
//
// Variables print as v<dag node id> for a node's first destination, v<id>.<k> for its k-th, and
// v<id>s<k> for a source darg standing for itself; a darg without a node as v?.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dopt/dopt_assert.h"

std::string dt_term(const DoptExp *t);
std::string dt_var_name(const darg *a);

// The exact value of a term: variables and array lengths through the callbacks (false: unknown);
// false for an opaque or uninterpreted operation, a division by zero or an unknown value.
using DtVarValue = std::function<bool(const darg *, int64_t *)>;
using DtLengthValue = std::function<bool(const DoptExp *array, int64_t *)>;
bool dt_eval(const DoptExp *t, const DtVarValue &var, const DtLengthValue &len, int64_t *out);

// One line per assertion, sorted:
//   v12: GE(ADD(v12, NEG(3)), 0) [cdg N3->N4 label 1] [node N5] [nowrap ...] [loop]
std::string dt_dump_assertions(const DoptT *d);
// Per interval with records, its records in order:
//   I0 header N2
//     lv0 flags=0xf merge D7 var v7 init 0 step 1 bound ADD(v3, NEG(1)) cmp LT test D12
//       members v9 v7 count ADD(v3, ...) [update_nowrap ...] [initial_nowrap ...] [test_nowrap ...]
std::string dt_dump_lvinfo(DoptT *d);

// The facts of a graph checked on the plain runs of its method (support/quad_sim.h), made while
// the graph still stands over the method's quadruples (any time before write-back). A dag node's
// value is observed where the run computes it: a quadruple's first destination after the
// quadruple, a merge's on entering its block (the register it joins), an external definition's on
// entering the first block; a term whose values were not observed is not evaluated. Each fact is
// evaluated where it is recorded to hold, once its no-wrap condition holds there:
// - a branch fact when its branch leaves with the fact's outcome (values of the branch);
// - a dereference fact when its node completes;
// - a fact of an assignment after the assignment;
// - a loop fact on every entry of its loop's header, while its no-wrap condition (of the entry
//   values and of the updates) has held at every entry since the loop was entered, this one
//   included;
// - a loop variable's record: on entering the header from outside, variable = initial value (under
//   its condition); from inside, variable = value at the last entry + step (under the update
//   condition at the last entry); leaving its exit test, the loop goes on exactly when
//   `variable comparison bound` (under the test's condition).
enum { DT_FACT_BRANCH, DT_FACT_NODE, DT_FACT_DEFINITION, DT_FACT_LOOP, DT_FACT_RECORD, DT_FACT_KINDS };
struct DtFactRuns {
  uint64_t runs = 0;                      // runs that completed
  uint64_t checked[DT_FACT_KINDS] = {};   // facts evaluated where they are claimed and true, by kind
  uint64_t false_facts[DT_FACT_KINDS] = {};
  uint64_t guarded = 0;   // not evaluated: the no-wrap condition failed there
  uint64_t unknown = 0;   // not evaluated: a value the run did not show
  std::string faults;     // the first false facts, a line each, with the values
  uint64_t n_checked() const;
  uint64_t n_false() const;
  void add(const DtFactRuns &o);
};
void dt_check_facts_in_runs(DoptT *d, const std::vector<std::vector<uint64_t>> &inputs, uint64_t max_steps,
                            DtFactRuns *out);
