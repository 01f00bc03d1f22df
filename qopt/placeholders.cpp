// Stand-ins for the entries of the quadruple optimiser II that compile control and the quadruple
// phase call. Each quadruple pass behaves as its pass switched off by its own option: it changes
// nothing and reports success. Each is removed by the change that lands the real one.
#include <cstdio>
#include <cstdlib>

#include "bbattr.h"
#include "host/compile_stages.h"
#include "minfo.h"
#include "quadgen/qopt_driver.h"

// Escape summaries are never made, so no record of the kind this frees can exist.
void fsea_pdata_free(void *) {
  fprintf(stderr, "escape summaries not built\n");
  abort();
}

int dataflow_Q_classflow(minfo *, dfinfo *) { return 0; }
int dataflow_Q_fsescape(minfo *, dfinfo *) { return 0; }
