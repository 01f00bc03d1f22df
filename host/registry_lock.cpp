// The registry's read/write lock: a spin word (cc_lockf) guarding a small state record
// (cc_locks). Readers are counted; a writer may re-enter, and may read while it writes without
// being counted. No operation sleeps in the kernel: every retry yields the processor.
//
// The owning writer changes write_depth, state and owner without the spin word when the word is
// busy (the collector may hold it through cc_acquire_mutex_md and wait for that writer). Every
// other change is made under the spin word.
#include <sched.h>

#include <cstdint>

#include "host/atomic_lock.h"
#include "host/registry.h"
#include "host/vamo.h"

cc_lock_state cc_locks;

namespace {

// Read holds of this thread (counted or not).
thread_local int read_hold_depth;

inline uint32_t load_state() { return __atomic_load_n(&cc_locks.state, __ATOMIC_ACQUIRE); }
inline uint64_t load_owner() { return __atomic_load_n(&cc_locks.owner, __ATOMIC_ACQUIRE); }
inline bool is_writer(void *ee) {
  return (load_state() & CC_STATE_WRITER) && load_owner() == reinterpret_cast<uint64_t>(ee);
}
inline bool try_spin() { return _check_lock(&cc_lockf, 0, 1) == 0; }
inline void release_spin() { _clear_lock(&cc_lockf, 0); }

void count_reader() {
  cc_locks.readers += 1;
  cc_locks.state |= CC_STATE_READERS;
}

}  // namespace

int jit_cc_read_hold_depth() { return read_hold_depth; }

void cc_read_lock_md(void *ee) {
  for (;;) {
    if (try_spin()) {
      if (!(cc_locks.state & CC_STATE_WRITER)) {
        count_reader();
        release_spin();
        break;
      }
      bool mine = cc_locks.owner == reinterpret_cast<uint64_t>(ee);
      release_spin();
      if (mine) break;  // the writer reads without being counted
    } else if (is_writer(ee)) {
      break;
    }
    sched_yield();
  }
  read_hold_depth += 1;
}

void cc_read_unlock_md(void *ee) {
  bool held = false;
  for (;;) {
    if (try_spin()) {
      held = true;
      break;
    }
    if (is_writer(ee)) break;
    sched_yield();
  }
  if (held) {
    if (!((cc_locks.state & CC_STATE_WRITER) && cc_locks.owner == reinterpret_cast<uint64_t>(ee))) {
      if (cc_locks.readers > 0) cc_locks.readers -= 1;
      if (cc_locks.readers == 0) cc_locks.state &= ~CC_STATE_READERS;
    }
    release_spin();
  }
  if (read_hold_depth > 0) read_hold_depth -= 1;
}

int cc_try_read_lock_md(void *ee) {
  if (!try_spin()) {
    sched_yield();
    if (!try_spin()) return 0;
  }
  if (cc_locks.state & CC_STATE_WRITER) {
    bool mine = cc_locks.owner == reinterpret_cast<uint64_t>(ee);
    release_spin();
    if (!mine) return 0;
  } else {
    count_reader();
    release_spin();
  }
  read_hold_depth += 1;
  return 1;
}

void cc_write_lock_md(void *ee) {
  for (;;) {
    if (try_spin()) {
      uint32_t s = cc_locks.state;
      if ((s & CC_STATE_READERS) ||
          ((s & CC_STATE_WRITER) && cc_locks.owner != reinterpret_cast<uint64_t>(ee))) {
        release_spin();
      } else {
        cc_locks.state = s | CC_STATE_WRITER;
        cc_locks.write_depth += 1;
        cc_locks.owner = reinterpret_cast<uint64_t>(ee);
        release_spin();
        return;
      }
    } else if (is_writer(ee)) {
      cc_locks.write_depth += 1;  // nested: the owner needs no spin word
      return;
    }
    sched_yield();
  }
}

void cc_write_unlock_md(void *ee) {
  bool held = false;
  for (;;) {
    if (try_spin()) {
      held = true;
      break;
    }
    if (is_writer(ee)) break;
    sched_yield();
  }
  // Only the owner releases; an unlock by any other thread changes nothing.
  if ((cc_locks.state & CC_STATE_WRITER) && cc_locks.owner == reinterpret_cast<uint64_t>(ee) &&
      cc_locks.write_depth > 0) {
    cc_locks.write_depth -= 1;
    if (cc_locks.write_depth == 0) {
      // The owner goes before the state: once the state is 0 another writer may take the lock
      // (through the spin word that this thread may not hold) and store its own owner, which a
      // late clear of the owner would wipe out.
      __atomic_store_n(&cc_locks.owner, 0, __ATOMIC_RELEASE);
      __atomic_store_n(&cc_locks.state, 0, __ATOMIC_RELEASE);
    }
  }
  if (held) release_spin();
}

void cc_acquire_mutex_md() {
  while (!try_spin()) sched_yield();
}

void cc_release_mutex_md() { release_spin(); }

void jit_cc_read_lock() { cc_read_lock_md(vamo_EE()); }
void jit_cc_read_unlock() { cc_read_unlock_md(vamo_EE()); }
void jit_cc_write_lock() { cc_write_lock_md(vamo_EE()); }
void jit_cc_write_unlock() { cc_write_unlock_md(vamo_EE()); }

int init_register_committed_code_md() {
  cc_locks.state = 0;
  cc_locks.readers = 0;
  cc_locks.write_depth = 0;
  cc_locks.owner = 0;
  release_spin();
  return 0;
}

int jit_init_register_committed_code() { return init_register_committed_code_md(); }

void jit_init_memory_locks_md() {
  _clear_lock(&mblock_lockf, 0);
  _clear_lock(&wpool_lockf, 0);
}

void jit_init_class_unloading_locks_md() {}
