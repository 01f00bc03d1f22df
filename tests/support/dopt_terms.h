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
