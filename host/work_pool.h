// Work pools: per-compilation bump allocators over chunks of work memory. Passes allocate scratch
// data from a pool and never free single objects; pools are rewound, trimmed or freed whole, and
// every pool of a compilation is freed when it ends. Pools belong to one thread and need no lock.
#pragma once
#include <cstdint>

// A chunk: a work-memory block (type 8) holding a link, its data size, then the data.
struct w_pool_chunk {
  w_pool_chunk *next;
  uint64_t size;  // data bytes
};

// Pool control record (a type-7 block). The pools of a compilation form a list, newest first,
// whose head is in the thread's current compile chain record.
struct w_pool_ctrl {
  w_pool_ctrl *newer;
  w_pool_ctrl *older;
  int64_t chunk_count;
  char *bump;             // next free byte in the current chunk
  w_pool_chunk *first;    // the chunk allocated first
  w_pool_chunk *current;  // the chunk being filled
};

constexpr uint64_t kDefaultChunkSize = 32752;

w_pool_ctrl *jit_wmem_init(uint64_t size);
// `size` bytes (raised to a multiple of 8) from the pool. 0 bytes answer the bump pointer. A
// compilation whose work memory is exhausted leaves through its recovery point with -1; without
// a recovery point the answer is null.
void *jit_wmem_alloc(int fail_mode, w_pool_ctrl *pool, uint64_t size);
void jit_wmem_clear(w_pool_ctrl *pool);
void jit_wmem_reset(w_pool_ctrl *pool);
void jit_wmem_free(w_pool_ctrl *pool);
void jit_wmem_free_all(void *unused);
void jit_wmem_clean_after_compilation(void *unused);

w_pool_ctrl *w_pool_ctrl_reserve();
w_pool_chunk *w_pool_ctrl_increase(w_pool_ctrl *pool, uint64_t size);
void w_pool_ctrl_link_another(w_pool_ctrl *pool, w_pool_chunk *chunk);
void w_pool_ctrl_free(w_pool_ctrl *pool);

uint64_t jit_wmem_only_dump(w_pool_ctrl *pool);
void jit_wmem_check_and_dump();
void jit_wmem_init_pool();
