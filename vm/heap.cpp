// The heap: one reservation below 4 GiB, handed out by a bump pointer, never moved and (until a
// collector exists) never freed. Every allocation goes through vm_alloc_block so that a collector can
// take over in one place. Small blocks come from a per-thread cache (ee+0x14/0x18, blocks taken from
// its top) refilled in 64 KiB chunks; large ones come straight from the shared bump pointer.
// Fresh anonymous memory reads as zero, so blocks are zeroed without a memset; a collector that
// reuses memory must clear it.
//
// Metadata (class blocks, method blocks, constant pools, method tables, statics) lives in a second
// reservation below 4 GiB with its own bump pointer.
#include "vm/heap.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr uint64_t LOW_4G = 1ull << 32;
constexpr uint64_t META_SIZE = 512ull << 20;

uint8_t *heap_low_ = nullptr, *heap_high_ = nullptr;
std::atomic<uint64_t> heap_top_{0};  // offset of the next free byte

uint8_t *meta_low_ = nullptr, *meta_high_ = nullptr, *meta_top_ = nullptr;
std::mutex meta_lock_;

// Reserves `size` bytes of address space below 4 GiB, trying a few hints.
uint8_t *reserve_low(uint64_t size, uint64_t first_hint) {
  for (uint64_t hint = first_hint; hint + size <= LOW_4G; hint += 0x10000000ull) {
    void *p = mmap(reinterpret_cast<void *>(hint), size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) continue;
    uint64_t a = reinterpret_cast<uint64_t>(p);
    if (a + size <= LOW_4G) return static_cast<uint8_t *>(p);
    munmap(p, size);
  }
  return nullptr;
}

}  // namespace

void vm_heap_init(uint64_t max_bytes) {
  if (heap_low_) return;
  if (max_bytes < (16ull << 20)) max_bytes = 16ull << 20;
  if (max_bytes > VM_HEAP_MAX) max_bytes = VM_HEAP_MAX;
  max_bytes = (max_bytes + 0xffff) & ~0xffffull;
  meta_low_ = reserve_low(META_SIZE, 0x20000000ull);
  if (!meta_low_) {
    fprintf(stderr, "Error: could not reserve metadata memory below 4 GiB\n");
    exit(1);
  }
  meta_high_ = meta_low_ + META_SIZE;
  meta_top_ = meta_low_;
  heap_low_ = reserve_low(max_bytes, 0x40000000ull);
  while (!heap_low_ && max_bytes > (64ull << 20)) {
    max_bytes /= 2;
    heap_low_ = reserve_low(max_bytes, 0x40000000ull);
  }
  if (!heap_low_) {
    fprintf(stderr, "Error: could not reserve the Java heap below 4 GiB\n");
    exit(1);
  }
  heap_high_ = heap_low_ + max_bytes;
}

uint8_t *vm_heap_low() { return heap_low_; }
uint8_t *vm_heap_high() { return heap_high_; }
bool vm_in_heap(const void *p) {
  auto *b = static_cast<const uint8_t *>(p);
  return b >= heap_low_ && b < heap_high_;
}
uint64_t vm_heap_used() { return heap_top_.load(std::memory_order_relaxed); }
uint64_t vm_heap_capacity() { return static_cast<uint64_t>(heap_high_ - heap_low_); }

// Takes `size` bytes (a multiple of 8) from the shared bump pointer; 0 when the heap is full.
static uint8_t *heap_take(uint64_t size) {
  uint64_t cap = vm_heap_capacity();
  uint64_t old = heap_top_.load(std::memory_order_relaxed);
  do {
    if (old + size > cap || old + size < old) return nullptr;
  } while (!heap_top_.compare_exchange_weak(old, old + size, std::memory_order_relaxed));
  return heap_low_ + old;
}

void *vm_alloc_block(ExecEnv *ee, uint64_t size) {
  size = (size + 7) & ~7ull;
  if (size < 24 || size > 0xffffffffull) return nullptr;
  uint8_t *block = nullptr;
  if (ee && size <= VM_TLH_CHUNK / 4) {
    if (ee->tlh_base == nullptr || ee->tlh_free < size) {
      uint8_t *chunk = heap_take(VM_TLH_CHUNK);
      if (chunk) {
        // The rest of the old cache is abandoned (no collector reclaims it yet).
        ee->tlh_base = chunk;
        ee->tlh_free = static_cast<uint32_t>(VM_TLH_CHUNK);
      }
    }
    if (ee->tlh_base && ee->tlh_free >= size) {
      ee->tlh_free -= static_cast<uint32_t>(size);
      block = ee->tlh_base + ee->tlh_free;
    }
  }
  if (!block) block = heap_take(size);
  if (!block) return nullptr;
  *reinterpret_cast<uint64_t *>(block) = size;
  return block + 8;
}

void *vm_alloc_object(ExecEnv *ee, ClassBlock *cb) {
  void *obj = vm_alloc_block(ee, static_cast<uint64_t>(cb->instance_size) + 24);
  if (!obj) return nullptr;
  static_cast<ObjectHeader *>(obj)->methodtable = cb->methodtable;
  return obj;
}

void *vm_alloc_array(ExecEnv *ee, int elem_type, int32_t length, ClassBlock *elem_class) {
  if (length < 0) return nullptr;
  uint64_t bytes = static_cast<uint64_t>(elem_size(elem_type)) * static_cast<uint64_t>(length);
  uint64_t size = bytes + 24 + (elem_type == T_REFERENCE ? 8 : 0);
  void *obj = vm_alloc_block(ee, size);
  if (!obj) return nullptr;
  auto *a = static_cast<ArrayHeader *>(obj);
  a->length = static_cast<uint64_t>(length);
  a->typeword = (static_cast<uint32_t>(elem_type) << 3) | OBJ_FLAG_ARRAY;
  if (elem_type == T_REFERENCE)
    *reinterpret_cast<ClassBlock **>(static_cast<uint8_t *>(obj) + ARRAY_DATA_OFFSET + 8 * static_cast<uint64_t>(length)) = elem_class;
  return obj;
}

void *vm_meta_alloc(uint64_t size, uint64_t align) {
  if (align < 8) align = 8;
  std::lock_guard<std::mutex> g(meta_lock_);
  uint64_t top = reinterpret_cast<uint64_t>(meta_top_);
  top = (top + align - 1) & ~(align - 1);
  if (top + size > reinterpret_cast<uint64_t>(meta_high_) || top + size < top) {
    fprintf(stderr, "Error: VM metadata memory exhausted\n");
    abort();
  }
  meta_top_ = reinterpret_cast<uint8_t *>(top + size);
  return reinterpret_cast<void *>(top);
}
