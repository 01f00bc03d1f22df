// Stand-ins for the entries of the quadruple optimiser II that compile control calls.
#include <cstdio>
#include <cstdlib>

#include "host/compile_stages.h"

// Escape summaries are never made, so no record of the kind this frees can exist.
void fsea_pdata_free(void *) {
  fprintf(stderr, "escape summaries not built\n");
  abort();
}
