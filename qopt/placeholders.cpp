// Stand-ins for the entries of the quadruple optimiser II that compile control and the quadruple
// phase call. Each quadruple pass behaves as its pass switched off by its own option: it changes
// nothing and reports success. Each is removed by the change that lands the real one.
#include <cstdio>
#include <cstdlib>

#include "bbattr.h"
#include "host/compile_stages.h"
#include "minfo.h"
#include "qopt/escape.h"
#include "quadgen/qopt_driver.h"

int dataflow_Q_classflow(minfo *, dfinfo *) { return 0; }

// Summaries of callees from their bytecode: none computed (as without QFSEA_IPA).
int dataflow_bc_fsescape(w_pool_ctrl *, minfo *, MethodBlock *, void *, int) { return 0; }
