// Atomic read-modify-write primitives on 32-bit words (lwarx/stwcx.), and the program's global
// lock words. These are the only atomic memory updates of the compiler; everything else that needs
// mutual exclusion uses the VM's monitors.
#pragma once
#include <cstdint>

#define JIT_EXPORT __attribute__((visibility("default")))

extern "C" {

// Strong 32-bit compare-and-swap without barriers. Returns 1 when *word held *expected and now
// holds new_value; otherwise returns 0, leaves *word alone and stores the value it found into
// *expected. A word address that is not a multiple of 4 traps (SIGTRAP).
JIT_EXPORT int compare_and_swap(uint32_t *word, uint32_t *expected, uint32_t new_value);

// Non-waiting lock acquire: returns 0 when *word held old_value and now holds new_value (an isync
// follows the store, so later accesses happen after the lock is held), 1 when it held something
// else. A lost reservation is retried, never reported. A misaligned word traps.
JIT_EXPORT int _check_lock(uint32_t *word, uint32_t old_value, uint32_t new_value);

// Lock release: a full barrier (sync), then a plain store of value.
JIT_EXPORT void _clear_lock(uint32_t *word, uint32_t value);

// Lock words (0 free, 1 held): the memory manager's lock, an unused pool lock kept for the
// exported interface, and the registry of installed code's state lock.
JIT_EXPORT extern uint32_t mblock_lockf;
JIT_EXPORT extern uint32_t wpool_lockf;
JIT_EXPORT extern uint32_t cc_lockf;

}  // extern "C"
