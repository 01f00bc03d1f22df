// Stand-ins for the bytecode-level optimiser's passes. Each is an optimisation whose absence keeps
// every check, so each changes nothing and reports that nothing changed. Each is removed by the
// change that lands the real one.
#include <cstdint>

#include "frontend/bc_opt_driver.h"
#include "quadgen/qopt_driver.h"

int dataflow_classflow(minfo *, dfinfo *, int, int) { return 0; }
