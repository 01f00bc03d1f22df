// The empty pass slots of the quadruple phase: passes with a place in its order that do nothing.
#include "quadgen/qopt_driver.h"

int dataflow_Q_eliminate_explicit_nullcheck(minfo *, dfinfo *) { return 0; }
int dataflow_Q_explicit_nullcheck(minfo *, dfinfo *) { return 0; }
int dataflow_Q_nullexception_propa(minfo *, dfinfo *) { return 0; }
