// The trace stream of the method being compiled, and the dumps of its blocks and quadruples that
// go to it. The stream is selected per method (jit_debug_control_fp, after the method's options
// are activated): on while the debug option trace is active for the method, so trace alone traces
// every method and trace{class}{method} the methods its filter names.
#pragma once
#include <cstdio>

struct minfo;

extern FILE *trace_fp;  // null while tracing is off for the method being compiled

// Writes a header line naming the method and the stage, then the block graph (blocks, code
// attributes, handlers, loops) or the quadruples; nothing while the trace is off.
void jit_trace_blocks(minfo *mi, const char *stage);
void jit_trace_quadruples(minfo *mi, const char *stage);
