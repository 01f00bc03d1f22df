// Object monitors: the thin-lock word at obj+8 shared with compiled code, and the side table of
// inflated monitors keyed by object address (the heap does not move; monitors are never
// deflated; an idle one is freed with its object).
//
// Lock word: bits 31-16 owner (ee->lock_id >> 16; 0xffff = inflated), bits 15-8 recursion count
// beyond the first entry, bits 7-0 object flags that locking never changes. A thread that finds
// the word held by another thread sets the contention bit (0x40000000 of the u32 at obj-8) and
// waits on the object's side-table entry with a timed backoff; the thread that acquires after
// contending inflates the lock, so contended objects move to the blocking monitor for good.
#pragma once

#include <cstdint>

#include "vm/vm.h"

inline uint32_t *obj_lock_word(void *obj) {
  return reinterpret_cast<uint32_t *>(static_cast<char *>(obj) + 8);
}
inline uint32_t *obj_contention_word(void *obj) {
  return reinterpret_cast<uint32_t *>(static_cast<char *>(obj) - 8);
}

// Inspection, for tests and diagnostics.
struct MonitorInfo {
  bool inflated;          // lock word owner field is 0xffff
  bool has_entry;         // a side-table entry exists for the object
  ExecEnv *owner;         // inflated: the owner, or 0
  uint32_t count;         // inflated: entries by the owner
  int waiters;            // threads in the wait set
  int entry_waiters;      // threads blocked entering the inflated monitor
  int flat_waiters;       // threads waiting for a thin lock to be released
};
MonitorInfo vm_monitor_info(void *obj);

// True when ee owns obj's monitor (thin or inflated).
bool vm_monitor_owned_by(ExecEnv *ee, void *obj);

// For the collector, which calls these with every other thread stopped at a point where
// vm_monitor_table_busy is false for it (a thread that is looking up or inserting a side-table
// entry is let run on):
//   - vm_for_each_busy_monitor calls fn for the object of every side-table monitor in use
//     (owned, waited on, locked or pinned by a thread): roots; fn returns nonzero to stop;
//   - vm_unlink_dead_monitors takes the other entries whose object `live` says is dead out of the
//     table and returns them as a list, which vm_free_monitors frees once the world runs again
//     (freeing may need locks a stopped thread holds).
bool vm_monitor_table_busy(ExecEnv *ee);
void vm_for_each_busy_monitor(int (*fn)(void *obj, void *arg), void *arg);
void *vm_unlink_dead_monitors(bool (*live)(void *obj, void *arg), void *arg);
void vm_free_monitors(void *list);
