// Integer-keyed monitors.
#include "host/int_monitor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/vamo.h"
#include "vmrecords.h"

// Implements re-entrant locks named by an integer, with a table of entries searched linearly under
// the single system monitor _il_lock. Enter and Exit take that monitor, find or change the entry
// for the key, and let go of it again, so it guards table work and is not held while a caller owns
// a key. A thread that finds its key owned elsewhere waits on the same monitor until an Exit frees
// an entry. MonitorIntegerLockInit must run before either.
void *_il_lock;
IntegerLockTable ilcb;

extern "C" {
void (*vamo_monitorEnterNonObject)(uint64_t, void *) = MonitorIntegerLockEnter;
void (*vamo_monitorExitNonObject)(uint64_t, void *) = MonitorIntegerLockExit;
}

namespace {

void *sys_of(void *ee) { return ee_sys(static_cast<ExecEnv *>(ee)); }

[[noreturn]] void out_of_memory(const char *what) {
  fprintf(stderr, "JIT: out of memory for the integer lock %s\n", what);
  abort();
}

}  // namespace

void MonitorIntegerLockInit() {
  long size = vamo_sysMonitorSizeof();
  _il_lock = vamo_malloc(size_t(size));
  if (!_il_lock) out_of_memory("access-lock");
  memset(_il_lock, 0, size_t(size));
  vamo_monitorInit(vamo_EE(), _il_lock, "Integer lock access-lock");
  ilcb = {0, 0, nullptr};
}

IntegerLockEntry *MonitorIntegerLockLookup(void *, uint64_t key) {
  if (ilcb.used == 0) return nullptr;
  for (int64_t i = 0; i < ilcb.capacity; i++)
    if (ilcb.entries[i].key == key) return &ilcb.entries[i];
  return nullptr;
}

IntegerLockEntry *MonitorIntegerLockAlloc(void *, uint64_t key) {
  for (;;) {
    for (int64_t i = 0; i < ilcb.capacity; i++) {
      if (ilcb.entries[i].key == 0) {
        ilcb.entries[i].key = key;
        ilcb.used++;
        return &ilcb.entries[i];
      }
    }
    // Full: double the table. When memory is short the old table stays as it is.
    int64_t capacity = ilcb.capacity ? 2 * ilcb.capacity : 2;
    size_t bytes = size_t(capacity) * sizeof(IntegerLockEntry);
    void *grown = ilcb.entries ? vamo_realloc(ilcb.entries, bytes) : vamo_malloc(bytes);
    if (!grown) out_of_memory("table");
    ilcb.entries = static_cast<IntegerLockEntry *>(grown);
    // Zeroes just the added part, since key 0 marks a free entry: growing from 2 to 4 clears
    // entries 2 and 3, and the next pass takes entry 2.
    memset(ilcb.entries + ilcb.capacity, 0,
           size_t(capacity - ilcb.capacity) * sizeof(IntegerLockEntry));
    ilcb.capacity = capacity;
  }
}

void MonitorIntegerLockFree(void *, IntegerLockEntry *entry) {
  entry->key = 0;
  ilcb.used--;
}

void MonitorIntegerLockEnter(uint64_t key, void *ee) {
  void *sys = sys_of(ee);
  vamo_sysMonitorEnter(sys, _il_lock);
  for (;;) {
    IntegerLockEntry *e = MonitorIntegerLockLookup(ee, key);
    if (!e) {
      e = MonitorIntegerLockAlloc(ee, key);
      e->owner = ee;
      e->count = 1;
      break;
    }
    if (e->owner == ee) {
      e->count++;
      break;
    }
    // While this thread waits, others can free or reuse the entry, or move the table by growing
    // it, so the loop looks the key up again instead of keeping e.
    vamo_sysMonitorWait(sys, _il_lock, -1);
  }
  vamo_sysMonitorExit(sys, _il_lock);
}

void MonitorIntegerLockExit(uint64_t key, void *ee) {
  void *sys = sys_of(ee);
  vamo_sysMonitorEnter(sys, _il_lock);
  IntegerLockEntry *e = MonitorIntegerLockLookup(ee, key);
  // Two enters need two exits: count goes 2, 1, 0. A key without an entry is ignored.
  if (e && --e->count == 0) {
    e->owner = nullptr;
    MonitorIntegerLockFree(ee, e);
    vamo_sysMonitorNotifyAll(sys, _il_lock);
  }
  vamo_sysMonitorExit(sys, _il_lock);
}
