// Stand-ins for functions of parts not built yet. Each is removed by the change that lands the
// real one. They never pretend to succeed.
#include "quadgen/placeholders.h"

// Quadruple optimiser (its own sub-code; 47 "before qopt" until it sets one): not built.
int quadruple_optimization(minfo *, int *) { return 1; }
