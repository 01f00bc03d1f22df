// System monitors: re-entrant mutual exclusion with wait/notify for the VM's own locks and the
// compiler's. A system monitor is SYS_MONITOR_SIZE bytes of zeroed memory of any origin (the
// compiler places some in its code memory); vm_sysmon_init fills it in place and nothing else is
// allocated, so there is nothing to free. Even a zeroed monitor that was never initialised works
// (the zero pattern is a valid default mutex and condition variable).
//
// The owner is the system-thread part (ee + 0x368) the caller passes. Recursion is counted here
// rather than in the mutex so that a wait can release every level at once and restore them.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "vm/vm.h"

struct SysMonitor {
  uint32_t magic;        // SYS_MONITOR_MAGIC once initialised
  uint32_t count;        // entries by the owner (0 while free)
  void *owner;           // owner's system-thread part, 0 = free (atomic)
  const char *name;      // for diagnostics, or 0
  pthread_mutex_t mutex;  // held by the owner
  pthread_cond_t cond;    // waiters of vm_sysmon_wait
};
static_assert(sizeof(SysMonitor) <= SYS_MONITOR_SIZE);

constexpr uint32_t SYS_MONITOR_MAGIC = 0x53594d4e;  // "SYMN"

// Returned by vm_sysmon_wait when the caller does not own the monitor.
constexpr int SYSMON_NOT_OWNER = -1;

// Monotonic clock, and the absolute deadline `millis` from now (saturating).
int64_t vm_monotonic_nanos();
struct timespec vm_deadline_after_millis(int64_t millis);
