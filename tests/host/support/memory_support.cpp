// Test helpers for the memory manager; see memory_support.h.
#include "support/memory_support.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "host/memory.h"
#include "support/fake_vm.h"

namespace {

// One count for both kinds of buffer: after mm_fail_buffers(2), one failed mapping and one failed
// work allocation use it up.
std::atomic<int> g_fail_buffers{0};
BufferSource g_real_source;
bool g_have_real = false;

void *failing_map(size_t bytes) {
  if (g_fail_buffers.load() > 0) {
    g_fail_buffers--;
    return nullptr;
  }
  return g_real_source.map_code(bytes);
}
void *failing_alloc(size_t bytes) {
  if (g_fail_buffers.load() > 0) {
    g_fail_buffers--;
    return nullptr;
  }
  return g_real_source.alloc_work(bytes);
}

// Independent reading of the block layout.
uint64_t size_of(const m_block *b) { return b->size_word & 0xfffffff8u; }
// The size leaves out 32 bytes of header and footer, so a block of size 64 has its footer word at
// offset 88 and the next block at offset 96.
uint64_t footer_of(const m_block *b) {
  return *reinterpret_cast<const uint64_t *>(reinterpret_cast<const char *>(b) + 24 + size_of(b));
}
// The list links lie at offsets 16 and 24; read them only from blocks on the free list.
m_block *free_prev(m_block *b) { return reinterpret_cast<m_block **>(reinterpret_cast<char *>(b) + 16)[0]; }
m_block *free_next(m_block *b) { return reinterpret_cast<m_block **>(reinterpret_cast<char *>(b) + 16)[1]; }

}  // namespace

void mm_fail_buffers(int n) { g_fail_buffers = n; }

void mm_test_reset() {
  // Saved on the first reset only, because jit_buffer_source holds the failing wrappers from then
  // on; saving those would make them call themselves without end.
  if (!g_have_real) {
    g_real_source = jit_buffer_source;
    g_have_real = true;
  }
  JIT_BUF *buf = globalAnchor.last_buffer;
  while (buf) {
    JIT_BUF *later = buf->prev;
    auto *first = reinterpret_cast<m_block *>(reinterpret_cast<char *>(buf) + sizeof(JIT_BUF));
    if (first->size_word & MBLOCK_WORK) free(buf->raw);
    else munmap(buf->raw, buf->size + sizeof(JIT_BUF) + 8);
    buf = later;
  }
  memset(&globalAnchor, 0, sizeof globalAnchor);
  // Creating a buffer now passes through the failure counter, while release goes straight to the
  // real source.
  jit_buffer_source = {failing_map, failing_alloc, g_real_source.free_work};
  g_fail_buffers = 0;
}

int mm_test_init() {
  fake_vm_install();
  mm_test_reset();
  return jit_init_memory_manager(4096);
}

// Walks the buffers from last_buffer through prev and notes each free block in the order met, then
// follows the free list and expects the same order. The lock is held throughout, and each stage
// runs only if no fault was found before, as later checks rely on sound sizes and links.
std::string mm_check_heap() {
  std::ostringstream err;
  jit_mem_lock();
  std::map<const m_block *, std::pair<int, int>> order;  // free block -> (buffer index, rank)
  std::vector<m_block *> free_in_order;
  int index = 0;
  bool seen_work = false;
  m_block *first_block = nullptr, *last_block = nullptr;
  JIT_BUF *prev_buf = nullptr;
  for (JIT_BUF *buf = globalAnchor.last_buffer; buf && err.str().empty(); buf = buf->prev, index++) {
    if (buf->next != prev_buf) err << "buffer " << index << ": back link wrong";
    prev_buf = buf;
    char *start = reinterpret_cast<char *>(buf) + sizeof(JIT_BUF);
    char *end = start + buf->size;
    auto *b = reinterpret_cast<m_block *>(start);
    bool work = b->size_word & MBLOCK_WORK;
    // Once a work buffer has been met, a code buffer further along is a fault: code buffers must
    // come first in the walk.
    if (work) seen_work = true;
    else if (seen_work) err << "code buffer " << index << " after a work buffer";
    m_block *first_free = nullptr, *last_free = nullptr;
    bool prev_free = false;
    for (int k = 0; err.str().empty(); k++) {
      uint64_t size = size_of(b);
      char *next = reinterpret_cast<char *>(b) + size + 32;
      // The order of these checks matters: the bounds check on next comes before the footer is
      // read, so a damaged size does not lead to a read outside the buffer.
      if (size < 32 || (b->size_word >> 32)) err << "block " << b << " bad size " << size;
      else if (next > end) err << "block " << b << " runs past its buffer";
      else if (b->buffer != buf) err << "block " << b << " names the wrong buffer";
      else if ((footer_of(b) & ~uint64_t(7)) != size) err << "block " << b << " footer mismatch";
      else if (bool(b->size_word & MBLOCK_FIRST) != (k == 0)) err << "block " << b << " first flag";
      else if (bool(footer_of(b) & MBLOCK_LAST) != (next == end)) err << "block " << b << " last flag";
      else if (bool(b->size_word & MBLOCK_WORK) != work) err << "block " << b << " work flag";
      if (!err.str().empty()) break;
      if (!first_block) first_block = b;
      last_block = b;
      bool is_free = !(b->size_word & MBLOCK_IN_USE);
      // Two free neighbours should have been one block. prev_free starts false in each buffer, so
      // blocks in different buffers are not compared.
      if (is_free && prev_free) err << "adjacent free blocks at " << b;
      if (is_free) {
        if (!first_free) first_free = b;
        last_free = b;
        order[b] = {index, int(free_in_order.size())};
        free_in_order.push_back(b);
      }
      prev_free = is_free;
      if (next == end) break;
      b = reinterpret_cast<m_block *>(next);
    }
    if (err.str().empty() && (buf->first_free != first_free || buf->last_free != last_free))
      err << "buffer " << index << ": first/last free block wrong";
  }
  if (err.str().empty()) {
    if (globalAnchor.first_block != first_block) err << "first block wrong";
    else if (globalAnchor.last_block != last_block) err << "last block wrong";
  }
  if (err.str().empty()) {
    m_block *p = nullptr;
    size_t n = 0;
    // Position n in the list must equal the rank noted in the walk. If the walk found free blocks
    // A, B and C, a list of A and C fails at C, whose rank is 2 while n is 1.
    for (m_block *b = globalAnchor.free_head; b && err.str().empty(); p = b, b = free_next(b), n++) {
      if (free_prev(b) != p) err << "free list back link wrong at " << b;
      else if (!order.count(b)) err << "free list holds a block that is not free: " << b;
      else if (order[b].second != int(n)) err << "free list out of block order at " << b;
    }
    if (err.str().empty() && n != free_in_order.size()) err << "free list misses free blocks";
    if (err.str().empty() && globalAnchor.free_tail != p) err << "free tail wrong";
  }
  jit_mem_unlock();
  return err.str();
}

MmStats mm_stats() {
  MmStats s{0, 0, 0, 0};
  jit_mem_lock();
  for (JIT_BUF *buf = globalAnchor.last_buffer; buf; buf = buf->prev) {
    char *start = reinterpret_cast<char *>(buf) + sizeof(JIT_BUF);
    char *end = start + buf->size;
    auto *b = reinterpret_cast<m_block *>(start);
    if (b->size_word & MBLOCK_WORK) s.work_buffers++;
    else s.code_buffers++;
    // Steps by the stored size plus 32 without checking it, so the counts mean something only for
    // a heap that mm_check_heap accepts.
    for (char *p = start; p < end; p += size_of(reinterpret_cast<m_block *>(p)) + 32) {
      if (reinterpret_cast<m_block *>(p)->size_word & MBLOCK_IN_USE) s.used_blocks++;
      else s.free_blocks++;
    }
  }
  jit_mem_unlock();
  return s;
}
