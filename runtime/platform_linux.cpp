// The start-up pause, its checkpoint and the call trace print.
#include "runtime/platform_linux.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/vm_entries.h"
#include "vmrecords.h"

void jit_init_linux() {
  // A decimal number of seconds; unset, empty, not a number or below 1: no pause.
  const char *text = getenv("VAMO_INIT_PAUSE");
  int n = text ? static_cast<int>(strtol(text, nullptr, 10)) : 0;
  if (n < 1) return;
  printf("jit_init_linux: VAMO_INIT_PAUSE");
  for (int k = n; k >= 0; k--) {
    printf(" %d", k);
    fflush(stdout);
    sleep(1);
  }
  puts(" GO");
  jit_checkpoint_linux(0);
}

int jit_checkpoint_linux(int n) {
  printf("jit_checkpoint_linux: %d\n", n);
  // Out now, before whatever the program writes next (the VM writes below stdio).
  fflush(stdout);
  return n;
}

void printfsp(MethodBlock *mb, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4) {
  fprintf(stderr, "INVOKE METHOD: %s/%s %s, Arg1=%x, Arg2=%x, Arg3=%x, Arg4=%x\n",
          mb->clazz->name, mb->name, mb->signature, static_cast<uint32_t>(a1),
          static_cast<uint32_t>(a2), static_cast<uint32_t>(a3), static_cast<uint32_t>(a4));
}
