// The compiler library of the memory-copy runs: the production library whose chain-driven
// clean-up (dataflow_Q_UD_DU, the pass that rewrites System.arraycopy calls into memory copies)
// also reports which methods had a call rewritten, so that the group can check them.
//
// With MEMCOPY_LOG=<file> in the environment, each compilation in which the clean-up made memory
// copies appends a line "{Class}{method}" per copy made.
#include <cstdio>
#include <cstdlib>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/qopt_driver.h"
#include "vmrecords.h"

namespace {

bool analysed(const bbattr *bb) { return bb && bb->n_cattr > 0 && !(bb->flags & BB_DELETED); }

int count_memory_copies(const minfo *mi) {
  int n = 0;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++)
      if (!(bb->cattr[i]->oflags & OF_REMOVED) && cattr_opcode(bb->cattr[i]) == OPC_MEMCOPY) n++;
  }
  return n;
}

void log_rewrites(const minfo *mi, int n) {
  const char *path = getenv("MEMCOPY_LOG");
  if (!path || !mi->mb) return;
  FILE *f = fopen(path, "a");
  if (!f) return;
  for (int k = 0; k < n; k++)
    fprintf(f, "{%s}{%s}\n", mi->mb->clazz ? mi->mb->clazz->name : "?", mi->mb->name ? mi->mb->name : "?");
  fclose(f);
}

int logging_UD_DU(minfo *mi, dfinfo *df) {
  const int before = count_memory_copies(mi);
  const int result = dataflow_Q_UD_DU(mi, df);
  const int made = count_memory_copies(mi) - before;
  if (made > 0) log_rewrites(mi, made);
  return result;
}

__attribute__((constructor)) void swap_pass() { jit_quad_passes.dataflow_Q_UD_DU = logging_UD_DU; }

}  // namespace
