// The debugger's code-map stream: one line per code range the compiler makes, written to the file
// the environment variable DBG_STREAM_JIT names.
#pragma once
#include <cstdio>

extern FILE *DebugStream;  // null until opened
extern int DbgInitDone;    // the open was attempted (once)

// Writes the record of kind `kind` for the code range [start, end) when the stream is open:
// 0-3 methods (class name, method name, signature), 4-21 the glues, fast paths and support code,
// 22 a routine of the runtime library (its name as the method name). Answers 0 when written, -1
// when no stream is open; a kind above 22 aborts.
int dbg_code_record(int kind, const char *class_name, const char *method_name,
                    const char *signature, void *start, void *end);
// Opens the stream on the first call only.
void dbg_init();
// One record per named bytecode of each of the n handler tables (256 handlers of `size` bytes).
int dbg_handler_records(void **tables, int n, int size);

// Called with every record before it is written (whether a stream is open or not); tests install
// one to see the records. Null: none.
typedef void (*dbg_code_record_hook_fn)(int kind, const char *class_name, const char *method_name,
                                        const char *signature, void *start, void *end);
extern dbg_code_record_hook_fn dbg_code_record_hook;
