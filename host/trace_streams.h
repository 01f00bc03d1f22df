// The process-wide diagnostic streams that the debug options open (trace, runtime trace, map and
// profile), their per-method selection, the profile writers, the quadruple report and a few text
// routines of the same module.
#pragma once
#include <cstdint>
#include <cstdio>

#include "host/ras.h"    // jit_pid_fopen, jit_pid_fname
#include "host/trace.h"  // trace_fp

struct minfo;
struct EmitContextT;

// Streams: the *_bak ones are opened at start-up; trace_fp, rt_fp and map_fp are what writers
// use, chosen per method by jit_debug_control_fp. Null while closed.
extern FILE *trace_fp_bak, *rt_fp, *rt_fp_bak, *map_fp, *map_fp_bak, *prof_fp;
extern char *trace_fp_name, *rt_fp_name, *map_fp_name;
extern int is_default_tracefile_used;
extern FILE *default_tracefile_fp;
extern int stickyOption, sticky;
// The program the rt(-N:file) filter runs; tests point it elsewhere.
extern const char *jit_tail_program;
// The process id of the runtime trace's tail child, 0 when there is none.
extern int jit_tail_pid;

// Opens the streams the debug options name (trace, rt, map, sticky, startup).
void jit_trace_initialize();
// Per-method selection after the method's options were activated.
void jit_debug_control_fp();

// printf-style writes to prof_fp, flushed; nothing while it is closed. _PROFOUT_INST writes
// nothing while the emit context's per-instruction profile switch is 1.
extern "C" {
void _PROFOUT(const char *format, ...) __attribute__((format(printf, 1, 2)));
void _PROFOUT_MINFO(minfo *mi, const char *format, ...) __attribute__((format(printf, 2, 3)));
void _PROFOUT_INST(EmitContextT *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));
}

// ---- Quadruple report ----
struct quad_report_counter;
extern quad_report_counter *quadReportTable[212];
// Counts the quadruples of one compiled method; the first call allocates the table.
void jit_debug_update_quad_report_table(minfo *mi);
// Writes the report to trace_fp, or standard error without a trace stream.
void makeReport();
int is_unused_opc(int opcode);
int is_unused_sub_opc(int opcode, int sub);
// (The sub-operation names are OPBU_names, OP_OTHERS_names and OPINV_names of include/.)

// ---- Texts ----
// The low bytes of a Java String's characters: at most len - 1 of them, then a zero byte.
char *get_string_const(void *string, char *buffer, int32_t len);
// strcmp of the String's text (at most 100 bytes) with `text`.
int checkthread_strcmp_Object2CString(void *string, const char *text);
// A small regular-expression matcher: '^' (leading), '.', 'x*', [classes] with ranges and '^',
// backslash escapes, '$' at the very end; without '$' a matching prefix suffices.
int regexpmatch(const char *pattern, const char *text);
int matchhere(const char *pattern, const char *text);
int matchstar(const char *c, int cl, const char *pattern, const char *text);
int matchclass(const char *c, int cl, int ch);
// strcmp, or a prefix comparison when the pattern ends in '%' (0 when equal or matching).
int strmatch(const char *text, const char *pattern);

// ---- Helpers kept for the older interfaces (no caller in this program) ----
extern FILE *jit_methodtrace_fp, *jit_methodtrace2_fp, *jit_methodtrace_idx_fp;
extern int jit_use_trace_method_call;
extern char *jit_thread_name_filter;
void jit_methodtrace_initialize(const char *name, const char *second_name);
void jit_debug_initialize_control_fp();
void jit_debug_initialize2();
void jit_debug_initialize_from_properties();
