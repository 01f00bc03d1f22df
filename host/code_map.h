// The debugger's code-map stream: one record per code range the compiler makes.
#pragma once

// Writes the record of kind `kind` for the code range [start, end) when the stream is open:
// kind 1 a compiled method (class name, method name, signature), 3 native glue, 4-9 the six pieces
// of the compile glue, 22 a routine of the runtime library (its name as the method name). Answers
// 0 when written, -1 when no stream is open.
int dbg_code_record(int kind, const char *class_name, const char *method_name,
                    const char *signature, void *start, void *end);
