// The compiler library of the memory-copy runs: the production library with one pass swapped.
// Until reaching definitions and the chain-driven clean-up exist, nothing hands System.arraycopy
// calls to the memory-copy rewrite; here the use-def pass builds chains with the tests' reference
// solver, rewrites every System.arraycopy call it can into a memory copy (rebuilding the chains
// after each rewrite) and runs the two analyses on each memory copy. The chains are left stale afterwards, as the
// production pass leaves them, so every later pass behaves as in the production library.
//
// With MEMCOPY_LOG=<file> in the environment, each rewrite appends a line "{Class}{method}".
#include <cstdio>
#include <cstdlib>

#include "bbattr.h"
#include "dataflow/memcopy.h"
#include "minfo.h"
#include "quadgen/qopt_driver.h"
#include "support/chain_ref.h"
#include "vmrecords.h"

namespace {

bool analysed(const bbattr *bb) { return bb && bb->n_cattr > 0 && !(bb->flags & BB_DELETED); }

void log_rewrite(const minfo *mi) {
  const char *path = getenv("MEMCOPY_LOG");
  if (!path || !mi->mb) return;
  FILE *f = fopen(path, "a");
  if (!f) return;
  fprintf(f, "{%s}{%s}\n", mi->mb->clazz ? mi->mb->clazz->name : "?", mi->mb->name ? mi->mb->name : "?");
  fclose(f);
}

int memcopy_UD_DU(minfo *mi, dfinfo *df) {
  ref_reachdef(mi, df);
  int rewritten = 0;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr **slot = &bb->cattr[i];
      if (cattr_opcode(*slot) != OPC_VINVOKE || !is_System_arraycopy_call(mi, *slot)) continue;
      TransformMEMCOPY(mi, bb, slot);
      if (cattr_opcode(*slot) == OPC_MEMCOPY) {
        rewritten++;
        log_rewrite(mi);
        ref_reachdef(mi, df);  // the rewrite leaves the chains stale
      }
    }
  }
  if (rewritten) {
    for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
      bbattr *bb = mi->bbattr[b];
      if (!analysed(bb)) continue;
      for (uint32_t i = 0; i < bb->n_cattr; i++) {
        if (cattr_opcode(bb->cattr[i]) != OPC_MEMCOPY) continue;
        AnalyzeMEMCOPY_ArgsDifferent(mi, bb, &bb->cattr[i]);
        AnalyzeMEMCOPY_ArgsPositive(mi, bb, &bb->cattr[i]);
      }
    }
  }
  mi->flags |= MI_UD_STALE;
  return 0;
}

__attribute__((constructor)) void swap_pass() { jit_quad_passes.dataflow_Q_UD_DU = memcopy_UD_DU; }

}  // namespace
