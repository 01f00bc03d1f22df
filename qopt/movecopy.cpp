// The move-copy stage: an empty pass slot of the quadruple phase.
#include "quadgen/qopt_driver.h"

int dataflow_Q_movecopy(minfo *, dfinfo *) { return 0; }
