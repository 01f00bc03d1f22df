// Work pools over chunks of work memory.
#include "host/work_pool.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "host/memory.h"
#include "host/options.h"

// The compile history stream (start-up opens it; null when no history is written).
extern FILE *hist_fp;

namespace {

// The 16 is the size of the link and size fields. w_pool_ctrl_increase adds the same 16 to its
// request, so the two must change together.
inline char *chunk_data(w_pool_chunk *c) { return reinterpret_cast<char *>(c) + 16; }
inline char *chunk_end(w_pool_chunk *c) { return chunk_data(c) + c->size; }

w_pool_ctrl **pool_list() { return reinterpret_cast<w_pool_ctrl **>(jit_current_pool_list()); }

// Leaves the compilation through its recovery point; answers null when there is none.
void *fail_compilation() {
  jmp_buf *recovery = jit_current_recovery_point();
  if (recovery) longjmp(*recovery, -1);
  return nullptr;
}

}  // namespace

w_pool_ctrl *w_pool_ctrl_reserve() {
  auto *pool = static_cast<w_pool_ctrl *>(jit_mem_alloc(sizeof(w_pool_ctrl), JIT_MEM_COMPILE));
  if (!pool) return nullptr;
  // Zeroing matters: a null `current` is how w_pool_ctrl_link_another recognises a pool's first
  // chunk.
  memset(pool, 0, sizeof *pool);
  // Without a list the pool still works, but jit_wmem_free_all cannot find it, so its owner must
  // free it.
  if (w_pool_ctrl **list = pool_list()) {
    pool->older = *list;
    if (*list) (*list)->newer = pool;
    *list = pool;
  }
  return pool;
}

void w_pool_ctrl_link_another(w_pool_ctrl *pool, w_pool_chunk *chunk) {
  jit_mem_lock();
  if (pool->current) {
    // Linking behind the current chunk keeps later ones reachable: with A current in A->B, adding
    // C gives A->C->B.
    chunk->next = pool->current->next;
    pool->current->next = chunk;
  } else {
    chunk->next = nullptr;
    pool->first = chunk;
  }
  pool->current = chunk;
  pool->bump = chunk_data(chunk);
  pool->chunk_count++;
  jit_mem_unlock();
}

w_pool_chunk *w_pool_ctrl_increase(w_pool_ctrl *pool, uint64_t size) {
  auto *chunk = static_cast<w_pool_chunk *>(jit_mem_alloc(size + 16, JIT_MEM_WORK));
  if (!chunk) return nullptr;
  chunk->size = size;
  w_pool_ctrl_link_another(pool, chunk);
  return chunk;
}

void w_pool_ctrl_free(w_pool_ctrl *pool) {
  w_pool_ctrl **list = pool_list();
  // A pool with no newer neighbour moves the head only if it is the head, so an unlisted pool
  // leaves the list alone. Chunks are not freed here.
  if (pool->newer) pool->newer->older = pool->older;
  else if (list && *list == pool) *list = pool->older;
  if (pool->older) pool->older->newer = pool->newer;
  jit_mem_free(pool);
}

w_pool_ctrl *jit_wmem_init(uint64_t size) {
  w_pool_ctrl *pool = w_pool_ctrl_reserve();
  if (!pool) return nullptr;
  // Allocation, clear and reset use the first or current chunk untested, so a pool that gets no
  // chunk is unlinked and freed here.
  if (!w_pool_ctrl_increase(pool, size ? size : kDefaultChunkSize)) {
    w_pool_ctrl_free(pool);
    return nullptr;
  }
  return pool;
}

void *jit_wmem_alloc(int fail_mode, w_pool_ctrl *pool, uint64_t size) {
  // Rounds up to a multiple of 8: 13 becomes 20, then 16.
  uint64_t r = (size + 7) & ~uint64_t(7);
  if (!pool) {
    jit_mem_trace_point(38, 0x3812000, fail_mode, int(size));
    if (optionsSet[0] && queryOption("COMPILING") && hist_fp) {
      fprintf(hist_fp, "JIT ERROR: Out of memory in jit_wmem_alloc (%d)\n", int(size));
      fflush(hist_fp);
    }
    // `fail_mode` matters only for a null pool; exhaustion below takes the recovery point whatever
    // its value.
    return fail_mode ? fail_compilation() : nullptr;
  }
  w_pool_chunk *cur = pool->current;
  if (uint64_t(chunk_end(cur) - pool->bump) < r) {
    // Chunks kept by a clear come first; one too small for the request is freed.
    bool placed = false;
    while (cur->next) {
      w_pool_chunk *next = cur->next;
      if (next->size >= r) {
        pool->current = next;
        pool->bump = chunk_data(next);
        placed = true;
        break;
      }
      cur->next = next->next;
      pool->chunk_count--;
      jit_mem_free(next);
    }
    if (!placed) {
      // A request above the default gets at least the current chunk's size: 40000 after a
      // 100000-byte chunk asks for 100000. If that fails, exactly `r` bytes are tried.
      uint64_t want = r <= kDefaultChunkSize ? kDefaultChunkSize : (cur->size > r ? cur->size : r);
      if (!w_pool_ctrl_increase(pool, want) && !w_pool_ctrl_increase(pool, r)) {
        jit_mem_trace_point(41, 0x3812500, int(r), 0);
        return fail_compilation();
      }
    }
  }
  char *p = pool->bump;
  pool->bump += r;
  // Pool memory is not zeroed, so callers must initialise it; the fill makes reads of unwritten
  // bytes recognisable.
  if (globalAnchor.fill_flag) memset(p, 0xee, r);
  return p;
}

void jit_wmem_clear(w_pool_ctrl *pool) {
  if (!pool) return;
  // Later chunks stay linked for reuse, and data handed out earlier will be overwritten.
  pool->current = pool->first;
  pool->bump = chunk_data(pool->first);
}

void jit_wmem_reset(w_pool_ctrl *pool) {
  if (!pool) return;
  w_pool_chunk *c = pool->first->next;
  while (c) {
    w_pool_chunk *next = c->next;
    jit_mem_free(c);
    c = next;
  }
  // Cut the link, or the next allocation that overflows the first chunk would walk into freed
  // ones.
  pool->first->next = nullptr;
  pool->chunk_count = 1;
  jit_wmem_clear(pool);
}

void jit_wmem_free(w_pool_ctrl *pool) {
  if (!pool) return;
  w_pool_chunk *c = pool->first;
  while (c) {
    w_pool_chunk *next = c->next;
    jit_mem_free(c);
    c = next;
  }
  w_pool_ctrl_free(pool);
}

void jit_wmem_free_all(void *) {
  jit_wmem_check_and_dump();
  w_pool_ctrl **list = pool_list();
  // Each jit_wmem_free moves the head to the next older pool, which ends the loop.
  if (!list) return;
  while (*list) jit_wmem_free(*list);
}

void jit_wmem_clean_after_compilation(void *x) { jit_wmem_free_all(x); }

uint64_t jit_wmem_only_dump(w_pool_ctrl *pool) {
  uint64_t total = 0;
  // Adds up the allocator's block sizes, not the `size` fields; a null pool gives 0.
  for (w_pool_chunk *c = pool ? pool->first : nullptr; c; c = c->next) total += jit_mem_block_size(c);
  return total;
}

void jit_wmem_check_and_dump() {
  w_pool_ctrl **list = pool_list();
  for (w_pool_ctrl *p = list ? *list : nullptr; p; p = p->older) {
  }
}

void jit_wmem_init_pool() {}
