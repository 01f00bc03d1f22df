// The trace, runtime-trace, map and profile streams: opened at start-up from the debug options,
// selected per method, and the printf-style profile writers.
#include "host/trace_streams.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "host/compile_stages.h"
#include "host/options.h"
#include "host/ras.h"
#include "include/emit_context.h"

FILE *trace_fp, *trace_fp_bak, *rt_fp, *rt_fp_bak, *map_fp, *map_fp_bak, *prof_fp;
char *trace_fp_name, *rt_fp_name, *map_fp_name;
int is_default_tracefile_used;
FILE *default_tracefile_fp;
int stickyOption, sticky;
const char *jit_tail_program = "/usr/bin/tail";

namespace {

constexpr const char kDefaultTraceFile[] = "tracefile";

bool debug_present(const char *name, const char **sub = nullptr) {
  return queryOptionPresent(name, sub) != 0;
}

// The runtime-trace and map streams take the sub-option's name, else the trace stream's, else the
// default file.
const char *companion_name(const char *sub) {
  if (sub) return sub;
  if (trace_fp_bak && trace_fp_name) return trace_fp_name;
  return kDefaultTraceFile;
}

bool same_as_trace(const char *name) {
  return trace_fp_bak && trace_fp_name && strcmp(trace_fp_name, name) == 0;
}

// A pipe into "tail -N" whose output is `file`, so that the file keeps the last N lines. The child
// uses only async-signal-safe calls; a close-on-exec status pipe carries a failed execv's errno
// back, and the parent then gives the stream up, as for a file that cannot be opened.
FILE *open_tail_stream(const char *count, const char *file) {
  int out = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return nullptr;
  int data[2], status[2];
  if (pipe(data) != 0) {
    close(out);
    return nullptr;
  }
  if (pipe2(status, O_CLOEXEC) != 0) {
    close(out);
    close(data[0]);
    close(data[1]);
    return nullptr;
  }
  const char *program = jit_tail_program;
  pid_t pid = fork();
  if (pid == 0) {
    if (dup2(data[0], 0) < 0 || dup2(out, 1) < 0) _exit(1);
    if (data[0] > 1) close(data[0]);
    if (out > 1) close(out);
    close(data[1]);
    close(status[0]);
    char *argv[] = {const_cast<char *>(program), const_cast<char *>(count), nullptr};
    execv(program, argv);
    int error = errno;
    ssize_t ignored = write(status[1], &error, sizeof error);
    (void)ignored;
    _exit(1);
  }
  close(data[0]);
  close(out);
  close(status[1]);
  if (pid < 0) {
    close(data[1]);
    close(status[0]);
    return nullptr;
  }
  int error = 0;
  ssize_t n;
  do n = read(status[0], &error, sizeof error);
  while (n < 0 && errno == EINTR);
  close(status[0]);
  if (n > 0) {
    close(data[1]);
    waitpid(pid, nullptr, 0);
    return nullptr;
  }
  // Later children of the VM must not hold the pipe open, or tail would never see its end.
  fcntl(data[1], F_SETFD, FD_CLOEXEC);
  jit_tail_pid = pid;
  return fdopen(data[1], "w");
}

// rt(-N:file) and rt(-Nfile): N of 1 to 9 first, then up to 17 digits in all.
FILE *open_runtime_trace(const char *name) {
  if (name[0] == '-' && name[1] >= '1' && name[1] <= '9') {
    char count[20];
    size_t k = 0;
    count[k++] = '-';
    const char *p = name + 1;
    while (k < 18 && *p >= '0' && *p <= '9') count[k++] = *p++;
    count[k] = 0;
    if (*p == ':') p++;
    return open_tail_stream(count, p);
  }
  return jit_pid_fopen(name, "w");
}

}  // namespace

int jit_tail_pid;

void jit_trace_initialize() {
  if (!optionsSet[1]) return;
  const char *sub = nullptr;
  // The trace stream.
  if (debug_present("trace", &sub)) {
    const char *name = sub ? sub : kDefaultTraceFile;
    if (!sub) is_default_tracefile_used = 1;
    trace_fp_bak = jit_pid_fopen(name, "w");
    default_tracefile_fp = trace_fp_bak;
    trace_fp_name = strdup(name);
  } else {
    trace_fp_bak = nullptr;
  }
  // The runtime-trace stream.
  sub = nullptr;
  if (debug_present("rt", &sub)) {
    const char *name = companion_name(sub);
    rt_fp_bak = same_as_trace(name) ? trace_fp_bak : open_runtime_trace(name);
    rt_fp_name = strdup(name);
    if (strcmp(name, kDefaultTraceFile) == 0) {
      is_default_tracefile_used = 1;
      default_tracefile_fp = rt_fp_bak;
    }
  } else {
    rt_fp_bak = nullptr;
  }
  // The map stream.
  sub = nullptr;
  if (debug_present("map", &sub)) {
    const char *name = companion_name(sub);
    bool is_default = strcmp(name, kDefaultTraceFile) == 0;
    if (same_as_trace(name)) {
      map_fp_bak = trace_fp_bak;
    } else if (is_default_tracefile_used && is_default) {
      map_fp_bak = default_tracefile_fp;
    } else {
      map_fp_bak = jit_pid_fopen(name, "w");
      if (!is_default_tracefile_used && is_default) {
        is_default_tracefile_used = 1;
        default_tracefile_fp = map_fp_bak;
      }
    }
    map_fp_name = strdup(name);
  } else {
    map_fp_bak = nullptr;
  }
  stickyOption = debug_present("sticky");
  jit_debug_control_fp();
  if (debug_present("startup") || debug_present("CHA")) {
    trace_fp = trace_fp_bak;
    rt_fp = rt_fp_bak;
    map_fp = map_fp_bak;
  }
}

void jit_debug_control_fp() {
  if ((optionsSet[1] && queryOption("trace")) || sticky) {
    sticky |= stickyOption;
    trace_fp = trace_fp_bak;
  } else {
    trace_fp = nullptr;
  }
  rt_fp = nullptr;
  map_fp = nullptr;
}

void jit_before_compile(MethodBlock *) {}
void jit_after_compile(ExecEnv *, MethodBlock *, int) {}

// ---- Profile writers ----

namespace {
void vprof(const char *format, va_list ap) {
  if (!prof_fp) return;
  vfprintf(prof_fp, format, ap);
  fflush(prof_fp);
}
}  // namespace

extern "C" void _PROFOUT(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vprof(format, ap);
  va_end(ap);
}

extern "C" void _PROFOUT_MINFO(minfo *, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vprof(format, ap);
  va_end(ap);
}

extern "C" void _PROFOUT_INST(EmitContextT *ctx, const char *format, ...) {
  if (ctx && ctx->profile_inst == 1) return;
  va_list ap;
  va_start(ap, format);
  vprof(format, ap);
  va_end(ap);
}

// ---- Helpers kept for the older interfaces ----

FILE *jit_methodtrace_fp, *jit_methodtrace2_fp, *jit_methodtrace_idx_fp;
int jit_use_trace_method_call;
char *jit_thread_name_filter;

namespace {
constexpr const char kObsolete[] =
    "WARNING: %s is Obsolete. Use VAMO_DEBUGOPT=trace(filename){..}{..}:rt(filename):map(filename)\n";

void warn_obsolete(const char *variable) {
  if (getenv(variable)) fprintf(stderr, kObsolete, variable);
}
}  // namespace

void jit_methodtrace_initialize(const char *name, const char *second_name) {
  if (name) jit_methodtrace_fp = jit_pid_fopen(name, "w");
  if (second_name) {
    jit_methodtrace2_fp = jit_pid_fopen(second_name, "w");
    size_t n = strlen(second_name);
    char *index_name = static_cast<char *>(malloc(n + 5));
    if (index_name) {
      memcpy(index_name, second_name, n);
      memcpy(index_name + n, ".idx", 5);
      jit_methodtrace_idx_fp = jit_pid_fopen(index_name, "w");
      free(index_name);
    }
  }
  jit_use_trace_method_call = getenv("VAMO_USETRACEMETHODCALL") != nullptr;
}

void jit_debug_initialize_control_fp() {
  if (const char *filter = getenv("VAMO_FILETHNAME")) {
    size_t n = strlen(filter);
    free(jit_thread_name_filter);
    jit_thread_name_filter = static_cast<char *>(malloc(n + 3));
    if (jit_thread_name_filter) {
      jit_thread_name_filter[0] = '"';
      memcpy(jit_thread_name_filter + 1, filter, n);
      jit_thread_name_filter[n + 1] = '"';
      jit_thread_name_filter[n + 2] = 0;
    }
  }
  warn_obsolete("VAMO_FILECBNAME");
  warn_obsolete("VAMO_FILEMBNAME");
}

void jit_debug_initialize2() {
  warn_obsolete("VAMO_DEBUGSTATUS");
  warn_obsolete("VAMO_DEBUGLEVEL");
}

void jit_debug_initialize_from_properties() {
  warn_obsolete("VAMO_DEBUGSTATUS");
  warn_obsolete("VAMO_DEBUGLEVEL");
}
