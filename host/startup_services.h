// Services start-up initialises: the class-hierarchy lock, the class-unloading state, the trace
// streams and the polling profiler.
#pragma once

// Creates the class-hierarchy lock "VAMO CHA lock" (vamo_cha_lock).
void jit_init_cha();
// Class unloading keeps no state to set up.
void jit_init_class_unloading();
// The trace streams of the debug options, and the polling profiler thread when configured.
void jit_trace_initialize();
void jit_pprof_initialize();
// Non-zero while the polling profiler thread runs: compiled code then gets polling points.
int jit_pprof_active();
