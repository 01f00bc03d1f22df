// The end of the process: at-exit functions, then _exit.
#include "vm/lifecycle.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace {
std::mutex at_exit_lock;
void (*at_exit_fns[64])();
int n_at_exit;
}  // namespace

void vm_at_exit(void (*fn)()) {
  std::lock_guard<std::mutex> g(at_exit_lock);
  if (n_at_exit < 64) at_exit_fns[n_at_exit++] = fn;
}

void vm_exit(int status) {
  // The count is taken and zeroed under the lock, but the functions run after unlocking, so one
  // that calls vm_at_exit does not block on this non-recursive mutex.
  at_exit_lock.lock();
  int n = n_at_exit;
  n_at_exit = 0;
  at_exit_lock.unlock();
  for (int i = n; i-- > 0;) at_exit_fns[i]();
  fflush(stdout);
  fflush(stderr);
  _exit(status);
}
