// Per-thread attach and release hooks.
#include "codegen/thread_setup.h"

#include "host/vamo.h"
#include "vmrecords.h"

int jit_CompilerTLSAlloc(void *e) {
  auto *ee = static_cast<ExecEnv *>(e);
  // The system-thread part is what the VM's stack query takes.
  auto low = reinterpret_cast<uint64_t>(vamo_sysThreadStackTop(ee_sys(ee)));
  ee->stack_limit = low + kThreadStackLimitReserve;
  ee->zero_doubleword = 0;
  return 0;
}

int jit_CompilerTLSRelease(void *) { return 0; }

void jit_InitializeThreads() {}
