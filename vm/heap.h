// Heap and metadata memory: VM-private details beyond vm/vm.h (allocation for compiled code,
// collection, figures for Runtime, limits).
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Address range of the heap reservation (objects and arrays); everything lies below 4 GiB.
uint8_t *vm_heap_low();
uint8_t *vm_heap_high();
bool vm_in_heap(const void *p);
// Bytes in use (live after the last collection plus what was handed out since; a thread's
// allocation cache counts whole), the bytes the heap currently spans (Runtime.totalMemory) and
// its limit (-Xmx, Runtime.maxMemory).
uint64_t vm_heap_used();
uint64_t vm_heap_committed();
uint64_t vm_heap_capacity();
// Size in bytes of the per-thread allocation caches taken from the heap.
constexpr uint64_t VM_TLH_CHUNK = 64 * 1024;
// Default and largest heap limits (everything must stay below 4 GiB), and the span the heap
// starts with: it grows towards the limit when collections leave too little free.
constexpr uint64_t VM_HEAP_DEFAULT = 1ull << 30;
constexpr uint64_t VM_HEAP_MAX = 3ull << 30;
constexpr uint64_t VM_HEAP_INITIAL = 16ull << 20;

// The allocator behind compiled code's slow path: a zeroed block of `size` bytes (pre-header
// included) with [-8] = size, [0] = first_word (method table or array length), u32 [8] =
// header_flags. It refills the thread's allocation cache (ee+0x14/0x18, blocks taken from the
// top) in VM_TLH_CHUNK pieces; large blocks come from the shared free lists. Collects when the
// heap is exhausted; 0 when even then there is no room (the caller raises OutOfMemoryError).
void *vm_fast_alloc(uint64_t size, uint64_t first_word, uint32_t header_flags, ExecEnv *ee);

// Zeroes 4 KiB of ee's stack just below the caller's frame (when the caller runs on ee's own
// stack). The collector scans stacks conservatively, and the words a frame never writes keep
// whatever earlier, deeper calls left there: called where deep VM work has just ended (a slow
// allocation) or where new frames are about to be built over what it left (an interpreter
// activation), it keeps dead objects' addresses out of the frames that come next.
void vm_clear_stack_below(ExecEnv *ee);

// Empties the allocation cache of ee's thread, which ends (called on that thread before it leaves
// the thread list, so that the blocks it made in its cache stay known to the collector).
void vm_heap_thread_end(ExecEnv *ee);

// A full stop-the-world collection requested by ee's thread (System.gc). False when the world
// could not be stopped (then nothing was freed).
bool vm_gc_collect(ExecEnv *ee);

// System.runFinalization: returns once the finalizer thread has run every finalizer a collection
// has queued (and enqueued the cleared references with a queue), the one it is running included,
// or once that one waits in Object.wait or Thread.sleep, where it may be waiting for the caller.
void vm_run_finalization(ExecEnv *ee);

struct VmGcStats {
  uint64_t collections;
  uint64_t last_pause_ns, max_pause_ns, total_pause_ns;
  uint64_t live_bytes;   // after the last collection
  uint64_t freed_bytes;  // by the last collection
};
VmGcStats vm_gc_stats();

// The object whose block contains address p (its start or any byte inside), or 0: the test the
// collector applies to every word it scans conservatively. Only exact while the world is
// stopped or the caller's thread is the only one allocating (for tests and diagnostics).
void *vm_heap_find_object(const void *p);

// Card table: one byte per 512 heap bytes, indexed by the low 32 bits of an address (the heap lies
// below 4 GiB). The VM marks the card of every heap object it stores a reference into; compiled
// code does the same once card marking is on (-XX:+CardMarking), with ee+0x38 = VM_CARD_MASK and
// ee+0x40 = vm_card_table. In that mode every collection checks that each reference from an
// object that survived the previous collection to a younger object has its card dirty, reports a
// missing mark and aborts; then it cleans the cards.
constexpr uint64_t VM_CARD_MASK = 0xffffffffull;
constexpr int VM_CARD_SHIFT = 9;
extern uint8_t *vm_card_table;
inline void vm_card_mark(const void *obj) {
  vm_card_table[(reinterpret_cast<uint64_t>(obj) & VM_CARD_MASK) >> VM_CARD_SHIFT] = 1;
}
bool vm_gc_card_marking();
void vm_gc_set_card_marking(bool on);  // before any thread other than the first starts
