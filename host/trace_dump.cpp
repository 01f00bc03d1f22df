// Dumps of the method being compiled to its trace stream.
#include "host/trace.h"

#include "frontend/bb_dump.h"
#include "minfo.h"
#include "quadgen/quad_dump.h"
#include "vmrecords.h"

namespace {

// Returns false when the trace is off, which makes both callers skip their dump. A missing method
// block, class, name or signature prints as "?" instead of being dereferenced.
bool header(minfo *mi, const char *what, const char *stage) {
  if (!trace_fp) return false;
  const MethodBlock *mb = mi->mb;
  const char *cls = mb && mb->clazz && mb->clazz->name ? mb->clazz->name : "?";
  fprintf(trace_fp, "=== {%s}{%s}{%s} %s %s\n", cls, mb && mb->name ? mb->name : "?",
          mb && mb->signature ? mb->signature : "?", what, stage);
  return true;
}

}  // namespace

void jit_trace_blocks(minfo *mi, const char *stage) {
  if (!header(mi, "blocks", stage)) return;
  dump_block_graph(trace_fp, mi);
  // Flushing after each dump hands its text to the system even if the process dies later.
  fflush(trace_fp);
}

void jit_trace_quadruples(minfo *mi, const char *stage) {
  if (!header(mi, "quadruples", stage)) return;
  quad_dump_method(trace_fp, mi);
  fflush(trace_fp);
}
