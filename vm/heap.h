// Heap and metadata memory: VM-private details beyond vm/vm.h (figures for Runtime, limits).
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Address range of the heap reservation (objects and arrays).
uint8_t *vm_heap_low();
uint8_t *vm_heap_high();
bool vm_in_heap(const void *p);
// Bytes handed out so far (objects and per-thread caches) and the heap's capacity.
uint64_t vm_heap_used();
uint64_t vm_heap_capacity();
// Size in bytes of the per-thread allocation caches taken from the heap.
constexpr uint64_t VM_TLH_CHUNK = 64 * 1024;
// Default and largest heap sizes (everything must stay below 4 GiB).
constexpr uint64_t VM_HEAP_DEFAULT = 1ull << 30;
constexpr uint64_t VM_HEAP_MAX = 3ull << 30;
