// Re-entrant monitors keyed by a non-zero 64-bit integer (for example the address of a code word
// being rewritten). Keys are created on first use and forgotten when released; all live in one
// table guarded by one VM system monitor, whose condition wakes every waiter on each release.
#pragma once
#include <cstdint>

struct IntegerLockEntry {
  uint64_t key;    // 0: free entry
  void *owner;     // the owning thread's execution environment
  uint32_t count;  // recursion count
};

struct IntegerLockTable {
  int64_t capacity;
  int64_t used;
  IntegerLockEntry *entries;
};

extern void *_il_lock;        // the table's access lock
extern IntegerLockTable ilcb;

extern "C" {
// The runtime calls the enter and exit routines through these words.
extern void (*vamo_monitorEnterNonObject)(uint64_t key, void *ee);
extern void (*vamo_monitorExitNonObject)(uint64_t key, void *ee);
}

void MonitorIntegerLockInit();
void MonitorIntegerLockEnter(uint64_t key, void *ee);
void MonitorIntegerLockExit(uint64_t key, void *ee);
IntegerLockEntry *MonitorIntegerLockLookup(void *thread, uint64_t key);
IntegerLockEntry *MonitorIntegerLockAlloc(void *thread, uint64_t key);
void MonitorIntegerLockFree(void *thread, IntegerLockEntry *entry);
