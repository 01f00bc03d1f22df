// The debugger hook of break_before and break_after.
#include "host/debugger_hook.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/recovery.h"
#include "minfo.h"

uint32_t started = 0;

namespace {

// The child: writes the command file and becomes the debugger. It never returns into the VM's
// code: any failure ends the child.
[[noreturn]] void run_debugger(int before, const char *parent) {
  CompiledCodeInfoT *rec = jit_current_chain_record();
  void *start = rec ? rec->code_start : nullptr;
  void *end = rec ? rec->code_end : nullptr;
  // The command file is created exclusively with a name nobody can predict, readable by its
  // owner only (mkstemp), so no other user can plant commands for the debugger to run.
  char name[64];
  snprintf(name, sizeof name, "/tmp/__VAMO_%d_XXXXXX", static_cast<int>(getpid()));
  int fd = mkstemp(name);
  FILE *f = fd >= 0 ? fdopen(fd, "wb+") : nullptr;
  if (!f) {
    printf("ERROR: Couldn't open file %s", name);
    fflush(stdout);
    if (fd >= 0) {
      close(fd);
      unlink(name);
    }
    _exit(1);
  }
  const char *program = getenv("VAMO_DEBUGGER");
  if (!program) program = "/usr/bin/gdb";
  if (const char *exe = getenv("VAMO_JAVA_EXE")) fprintf(f, "file %s\n", exe);
  else fprintf(f, "file /proc/%s/exe\n", parent);
  fprintf(f, "attach %s\n", parent);
  fprintf(f, "i sh\n");
  if (before) {
    fprintf(f, "break jit_before_compile\n");
  } else {
    printf("\n GET_CODE_START_FROM_JIT_EE(ee) = %p", start);
    printf("\n GET_CODE_END_FROM_JIT_EE(ee) = %p\n", end);
    fflush(stdout);
    fprintf(f, "break jit_after_compile\n");
    fprintf(f, "break *%p\n", start);
    fprintf(f, "disassemble %p %p\n", start, end);
  }
  fprintf(f, "finish\n");
  fprintf(f, "shell rm %s\n", name);
  fclose(f);
  char dash_x[] = "-x";
  char *argv[] = {const_cast<char *>(program), dash_x, name, nullptr};
  execv(program, argv);
  _exit(1);
}

}  // namespace

void setup_debugger(MethodBlock *, int before) {
  if (getenv("DEBUG_PROG")) {
    printf("Copy and paste following commands to your gdb session :\n");
    printf("i sh\n");
    if (!before) {
      CompiledCodeInfoT *rec = jit_current_chain_record();
      void *start = rec ? rec->code_start : nullptr;
      void *end = rec ? rec->code_end : nullptr;
      printf("break *%p\n", start);
      printf("disassemble %p %p\n", start, end);
    }
    printf("finish\n");
    fflush(stdout);
    started = 1;
    return;
  }
  if (started) return;
  char parent[24];
  snprintf(parent, sizeof parent, "%d", static_cast<int>(getpid()));
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child == 0) run_debugger(before, parent);
  sleep(2);
  started = 1;
}
