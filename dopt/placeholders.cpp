// Stand-ins for the DAG optimiser's entries. Each is removed by the change that lands the real one.
#include "quadgen/qopt_driver.h"

// Not built: the quadruples stay as they are, which is what the optimiser switched off leaves;
// 1 is its success.
int dag_optimization_driver(minfo *) { return 1; }
