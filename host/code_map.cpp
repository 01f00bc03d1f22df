// The code-map stream: a line per piece of generated code, flushed at once so that a debugger or
// profiler can follow the file while the program runs.
#include "host/code_map.h"

#include <cstdlib>

#include "frontend/bytecode_tables.h"

// Turns address ranges of generated code into text records on one shared stream. Both writers
// first call the opening routine, which consults the environment once, so later calls cost little
// when no stream is wanted. Single ranges choose their format by kind, while handler tables have
// each address computed from the bytecode number. No lock is taken here, and the stream is never
// closed.
FILE *DebugStream;
int DbgInitDone;
dbg_code_record_hook_fn dbg_code_record_hook;

namespace {
// Indexed by kind, so the order is fixed. The arguments differ by group: 0-3 take address, size
// and three strings, 4-21 address and size, and 22 a name before both.
constexpr const char *kLines[23] = {
    "add_method: MMI java_mmi_glue %p %d %s %s %s\n",
    "add_method: JIT java %p %d %s %s %s\n",
    "add_method: MMI native_mmi_glue %p %d %s %s %s\n",
    "add_method: JIT native %p %d %s %s %s\n",
    "add_code: JIT jit@java_compile_start_glue %p %d\n",
    "add_code: JIT jit@java_compile_glue %p %d\n",
    "add_code: JIT jit@java_compile_failed_so_call_mmi_glue %p %d\n",
    "add_code: JIT jit@native_compile_start_glue %p %d\n",
    "add_code: JIT jit@native_compile_glue %p %d\n",
    "add_code: JIT jit@native_compile_failed_so_call_mmi_glue %p %d\n",
    "add_code: JIT jit@compile_due_to_mmi_xfer_start_glue %p %d\n",
    "add_code: JIT jit@compile_due_to_mmi_xfer_glue %p %d\n",
    "add_code: JIT jit@fast_cache_alloc %p %d\n",
    "add_code: JIT jit@fast_cache_alloc_with_init %p %d\n",
    "add_code: JIT jit@fast_cache_alloc_final %p %d\n",
    "add_code: JIT jit@fast_array_alloc %p %d\n",
    "add_code: JIT jit@cache_alloc_overflow_code %p %d\n",
    "add_code: JIT jit@entering_jvm_glue %p %d\n",
    "add_code: JIT jit@call_dynolink_glue %p %d\n",
    "add_code: JIT jit@leaving_jvm_glue %p %d\n",
    "add_code: MMI mmi@misc_rte_support_code_1 %p %d\n",
    "add_code: MMI mmi@misc_rte_support_code_2 %p %d\n",
    "add_code: JIT jit@rte@%s %p %d\n",
};

// Passing a null pointer to %s is undefined, so a missing name prints as empty.
const char *text(const char *s) { return s ? s : ""; }
}  // namespace

void dbg_init() {
  if (DbgInitDone) return;
  // Set before the open, so an unset variable or a failed fopen is not tried again.
  DbgInitDone = 1;
  if (const char *name = getenv("DBG_STREAM_JIT")) DebugStream = fopen(name, "w");
}

int dbg_code_record(int kind, const char *class_name, const char *method_name,
                    const char *signature, void *start, void *end) {
  // Checked first because kind indexes kLines.
  if (kind < 0 || kind > 22) abort();
  if (dbg_code_record_hook) dbg_code_record_hook(kind, class_name, method_name, signature, start, end);
  dbg_init();
  if (!DebugStream) return -1;
  // end is exclusive, so the difference is the size in bytes.
  int size = static_cast<int>(static_cast<char *>(end) - static_cast<char *>(start));
  if (kind <= 3) {
    fprintf(DebugStream, kLines[kind], start, size, text(class_name), text(method_name),
            text(signature));
  } else if (kind == 22) {
    fprintf(DebugStream, kLines[kind], text(method_name), start, size);
  } else {
    fprintf(DebugStream, kLines[kind], start, size);
  }
  fflush(DebugStream);
  return 0;
}

int dbg_handler_records(void **tables, int n, int size) {
  dbg_init();
  if (!DebugStream) return -1;
  for (int k = 0; k < n; k++) {
    for (int i = 0; i < 256; i++) {
      // Bytecodes without a name get no record.
      if (!opnames[i]) continue;
      char name[64];
      snprintf(name, sizeof name, "mmi@set%d@%s", k, opnames[i]);
      // Handlers lie size bytes apart: with size 32, bytecode 16 starts at offset 512. The
      // widening to 64 bits keeps the product from overflowing int.
      fprintf(DebugStream, "add_code: MMI %s %p %d\n", name,
              static_cast<void *>(static_cast<char *>(tables[k]) + int64_t(i) * size), size);
    }
  }
  // One flush covers all the tables.
  fflush(DebugStream);
  return 0;
}
