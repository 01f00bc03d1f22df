// The memory manager: buffers, boundary-tagged blocks and the block-ordered free list.
#include "host/memory.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "code_window.h"
#include "codegen/code_placement.h"
#include "host/atomic_lock.h"
#include "host/code_memory.h"
#include "host/options.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "vmrecords.h"

// Hands out 8-byte-aligned blocks carved from large buffers: executable mappings for code and
// records, heap buffers for work data. jit_init_memory_manager sets up the first buffers;
// afterwards jit_mem_alloc searches one free list, adds a buffer when nothing fits and searches
// again, while the freeing calls merge a block with its free neighbours. The buffer chain and the
// free list keep the same order, code buffers before work buffers, and searching, merging and
// buffer removal rely on it. That shared state sits in globalAnchor and, once initialised, changes
// only under the lock of jit_mem_lock.
GlobalAnchor globalAnchor;

// The compile history stream (start-up opens it; null when no history is written).
extern FILE *hist_fp;

namespace {

// The hint is a request, not a demand: without MAP_FIXED the kernel may place the mapping
// elsewhere, so the next hint follows the address really obtained. The static hint has no lock of
// its own; grow calls this under the memory lock.
void *map_code_buffer(size_t bytes) {
  // Code buffers are asked for one after the other from the hint, so that they share one window of
  // branch reach (include/code_window.h).
  static uintptr_t hint = kCodeBufferHint;
  void *p = mmap(reinterpret_cast<void *>(hint), bytes, PROT_READ | PROT_WRITE | PROT_EXEC,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_EXECUTABLE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Rounds the length up to 64 KiB for the next hint: 0x40008 bytes advance it by 0x50000.
  hint = reinterpret_cast<uintptr_t>(p) + ((bytes + 0xffff) & ~uintptr_t(0xffff));
  return p;
}
void *alloc_work_buffer(size_t bytes) { return malloc(bytes); }
void free_work_buffer(void *raw) { free(raw); }

}  // namespace

// All buffers come through this table, so replacing an entry redirects them. Work memory may be
// unaligned, since its users round it up, but map_code must return memory aligned for a JIT_BUF,
// because its result is used as it is.
BufferSource jit_buffer_source = {map_code_buffer, alloc_work_buffer, free_work_buffer};

// ---------------------------------------------------------------------------------------------
// Trace points of the compiler's trace module, emitted when their activity byte is set. The
// module belongs to start-up; until it is linked in, no point is active.
extern "C" {
extern uint8_t JIT_UtActive[] __attribute__((weak, visibility("hidden")));
extern uint8_t JIT_UtModuleInfo[] __attribute__((weak, visibility("hidden")));
}

namespace {

typedef void (*TraceFunction)(void *thread, uint32_t id, const char *spec, ...);

// Returns null when the point is inactive. The weak arrays have a null address when nothing
// defines them, so the addresses are tested before any element is read.
TraceFunction active_trace(int point, uint32_t base, uint32_t *id) {
  if (!JIT_UtActive || !JIT_UtModuleInfo || !JIT_UtActive[point]) return nullptr;
  TraceFunction f;
  memcpy(&f, JIT_UtModuleInfo + 0x20, sizeof f);
  *id = JIT_UtActive[point] | base;
  return f;
}

// The trace arguments are evaluated only when the point is active, so they must not have side
// effects the caller needs.
#define MM_TRACE(point, base, spec, ...)                          \
  do {                                                            \
    uint32_t trace_id_;                                           \
    if (TraceFunction f_ = active_trace(point, base, &trace_id_)) \
      f_(nullptr, trace_id_, spec, ##__VA_ARGS__);                \
  } while (0)

}  // namespace

void jit_mem_trace_point(int point, uint32_t base, int a, int b) {
  MM_TRACE(point, base, "%d %d", a, b);
}

namespace {

constexpr uint32_t kVmBlockStageWord = 5400;

// ---- Blocks ----
inline uint64_t bsize(const m_block *b) { return b->size_word & 0xfffffff8u; }
inline char *user(m_block *b) { return reinterpret_cast<char *>(b) + 16; }
inline m_block *block_of(const void *u) {
  return reinterpret_cast<m_block *>(const_cast<char *>(static_cast<const char *>(u)) - 16);
}
inline uint64_t *owner_word(m_block *b) { return reinterpret_cast<uint64_t *>(user(b) + bsize(b)); }
inline uint64_t *footer(m_block *b) { return reinterpret_cast<uint64_t *>(user(b) + bsize(b) + 8); }
inline bool in_use(const m_block *b) { return b->size_word & MBLOCK_IN_USE; }
inline bool is_work(const m_block *b) { return b->size_word & MBLOCK_WORK; }
inline bool last_in_buffer(m_block *b) { return *footer(b) & MBLOCK_LAST; }
// The list links lie in the first 16 user bytes, so they are valid only while the block is free
// and are overwritten by its user afterwards.
inline m_block *&fprev(m_block *b) { return reinterpret_cast<m_block **>(user(b))[0]; }
inline m_block *&fnext(m_block *b) { return reinterpret_cast<m_block **>(user(b))[1]; }

inline m_block *next_phys(m_block *b) {
  return last_in_buffer(b) ? nullptr : reinterpret_cast<m_block *>(user(b) + bsize(b) + 16);
}
inline m_block *prev_phys(m_block *b) {
  // The word just before a header is the footer of the preceding block. The first block has no
  // such footer, so its flag must be tested before that word is read.
  if (b->size_word & MBLOCK_FIRST) return nullptr;
  uint64_t psize = reinterpret_cast<uint64_t *>(b)[-1] & 0xfffffff8u;
  return reinterpret_cast<m_block *>(reinterpret_cast<char *>(b) - psize - kBlockOverhead);
}

// Writes a block's size word and footer; `flags` are the size word's flags, `last` its footer bit.
void set_block(m_block *b, uint64_t size, uint64_t flags, bool last, JIT_BUF *buf) {
  // The size must be stored before the footer, because footer() finds its place from the size
  // word. The owner word and the list links are left alone.
  b->size_word = size | flags;
  b->buffer = buf;
  *footer(b) = size | (last ? MBLOCK_LAST : 0);
}

inline m_block *buffer_first_block(JIT_BUF *buf) {
  return reinterpret_cast<m_block *>(reinterpret_cast<char *>(buf) + sizeof(JIT_BUF));
}

// ---- Free list ----
void list_insert(m_block *b, m_block *pred) {
  // A null predecessor means the block becomes the head of the list.
  m_block *succ = pred ? fnext(pred) : globalAnchor.free_head;
  fprev(b) = pred;
  fnext(b) = succ;
  if (pred) fnext(pred) = b;
  else globalAnchor.free_head = b;
  if (succ) fprev(succ) = b;
  else globalAnchor.free_tail = b;
}

void list_remove(m_block *b) {
  m_block *p = fprev(b), *n = fnext(b);
  if (p) fnext(p) = n;
  else globalAnchor.free_head = n;
  if (n) fprev(n) = p;
  else globalAnchor.free_tail = p;
}

// Puts `to` where `from` is in the free list and in every anchor and buffer pointer.
void list_replace(m_block *from, m_block *to) {
  // The links are read from the user bytes of `from`, so this must run while they are still
  // intact.
  m_block *p = fprev(from), *n = fnext(from);
  fprev(to) = p;
  fnext(to) = n;
  if (p) fnext(p) = to;
  else globalAnchor.free_head = to;
  if (n) fprev(n) = to;
  else globalAnchor.free_tail = to;
  JIT_BUF *buf = from->buffer;
  if (buf->first_free == from) buf->first_free = to;
  if (buf->last_free == from) buf->last_free = to;
  if (globalAnchor.last_block == from) globalAnchor.last_block = to;
}

// ---- Buffers ----
// Links a new buffer directly after the current code buffer (at the start when there is none).
void chain_insert(JIT_BUF *x) {
  // Walking prev from last_buffer gives the code buffers from oldest to newest, then the work
  // buffers. With C0 and W0 present, adding W1 gives C0, W1, W0, and adding C1 then gives C0, C1,
  // W1, W0. The newest work buffer therefore always directly follows the current code buffer,
  // which remove_new_work_bufs depends on.
  JIT_BUF *a = globalAnchor.current_code_buffer;
  if (a) {
    x->next = a;
    x->prev = a->prev;
    if (a->prev) a->prev->next = x;
    a->prev = x;
  } else {
    x->next = nullptr;
    x->prev = globalAnchor.last_buffer;
    if (globalAnchor.last_buffer) globalAnchor.last_buffer->next = x;
    globalAnchor.last_buffer = x;
  }
}

// Makes a buffer of `total` bytes one free block and links it into the chain and the free list.
void add_buffer_block(JIT_BUF *buf, uint64_t total, bool work) {
  buf->size = total - sizeof(JIT_BUF);
  m_block *b = buffer_first_block(buf);
  set_block(b, buf->size - kBlockOverhead, MBLOCK_FIRST | (work ? MBLOCK_WORK : 0), true, buf);
  buf->first_free = buf->last_free = b;
  chain_insert(buf);
  if (!work) globalAnchor.current_code_buffer = buf;
  m_block *pred = nullptr;
  // The new block goes behind the last free block of the nearest buffer on the next side. Full
  // buffers have a null last_free and are skipped; if none has a free block, the new one becomes
  // the list head.
  for (JIT_BUF *e = buf->next; e && !pred; e = e->next) pred = e->last_free;
  list_insert(b, pred);
  if (!buf->next) globalAnchor.first_block = b;
  if (!buf->prev) globalAnchor.last_block = b;
}

// Event 2023 of the VM's profiler interface: a new code buffer.
void post_code_buffer_event(void *start, uint64_t size) {
  // Posts nothing unless the callback and the information record exist and bit 23 of the record's
  // second word is set.
  if (!vamo_jvmpi_generic_event || !vamo_jvmpi_info) return;
  uint32_t flags;
  memcpy(&flags, static_cast<char *>(vamo_jvmpi_info) + 4, 4);
  if (!(flags & (1u << 23))) return;
  alignas(8) uint8_t record[88] = {};
  uint32_t type = 2023, one = 1;
  void *ee = vamo_EE();
  memcpy(record, &type, 4);
  memcpy(record + 8, &ee, 8);
  memcpy(record + 48, &start, 8);
  memcpy(record + 56, &size, 8);
  memcpy(record + 64, &one, 4);
  memcpy(record + 68, &one, 4);
  vamo_jvmpi_generic_event(record);
}

// Filled by grow under the lock and posted by jit_mem_alloc after the unlock, so that the profiler
// callback does not run with the lock held.
struct PendingEvent {
  void *start;
  uint64_t size;
};

// Adds one buffer able to hold a request of r bytes. Runs under the lock.
bool grow(uint64_t r, int type, PendingEvent *event) {
  if (type == JIT_MEM_WORK) {
    // The 80 extra bytes are the buffer header plus the 32 bytes of block overhead, so an
    // oversized request gets a buffer with exactly one block of r bytes.
    uint64_t size = r + 32 <= kWorkBufferSize - sizeof(JIT_BUF) ? kWorkBufferSize : r + 80;
    // The 8 spare bytes leave room for aligning the start upwards. The raw pointer is kept because
    // free_work needs the address as it was returned.
    void *raw = jit_buffer_source.alloc_work(size + 8);
    if (!raw) {
      MM_TRACE(33, 0x380fe00, "size=%d", int(size));
      return false;
    }
    auto *buf = reinterpret_cast<JIT_BUF *>((reinterpret_cast<uintptr_t>(raw) + 7) & ~uintptr_t(7));
    buf->raw = raw;
    add_buffer_block(buf, size, true);
    globalAnchor.extra_work_buffers++;
    globalAnchor.work_bytes += size;
    return true;
  }
  uint64_t size = kDefaultCodeBufferSize;
  // With D the default size, requests above D - 80 bytes need a larger buffer. Up to D - 32 it is
  // r + 80, an exact fit; beyond that it is 2r + 112 - D, which leaves free space behind the
  // block. For r = 2D the buffer has 3D + 112 bytes and its block 3D + 32.
  if (r + 32 > kDefaultCodeBufferSize - sizeof(JIT_BUF)) {
    size = 2 * r + 112 > kDefaultCodeBufferSize + r + 80 ? 2 * r + 112 - kDefaultCodeBufferSize
                                                         : r + 80;
    // Its block must still be describable by the 32-bit size word.
    constexpr uint64_t kLargest = uint64_t(0xfffffff8u) + 80;
    if (size > kLargest) size = kLargest;
  }
  void *raw = jit_buffer_source.map_code(size + 8);
  if (!raw) {
    MM_TRACE(31, 0x380fb00, "size=%d", int(size));
    return false;
  }
  // A buffer out of the code window turns compilation off; it still holds records.
  code_placement_admit(reinterpret_cast<uint64_t>(raw), size + 8);
  auto *buf = static_cast<JIT_BUF *>(raw);
  buf->raw = raw;
  add_buffer_block(buf, size, false);
  globalAnchor.code_bytes += size;
  if (type == JIT_MEM_CODE) *event = {raw, size};
  return true;
}

m_block *search(uint64_t s, int type) {
  // Work blocks are all at the tail of the list and the others at its head, so each search stops
  // at the first block of the other kind. Both take the first fit: work requests from the list's
  // end, all other types from its start.
  if (type == JIT_MEM_WORK) {
    for (m_block *b = globalAnchor.free_tail; b && is_work(b); b = fprev(b))
      if (bsize(b) >= s) return b;
  } else {
    for (m_block *b = globalAnchor.free_head; b && !is_work(b); b = fnext(b))
      if (bsize(b) >= s) return b;
  }
  return nullptr;
}

// Takes s bytes from the free block b; returns the block reserved.
m_block *reserve(m_block *b, uint64_t s, int type) {
  uint64_t size = bsize(b);
  uint64_t work = b->size_word & MBLOCK_WORK;
  JIT_BUF *buf = b->buffer;
  m_block *taken;
  // A remainder is split off only when it can hold the 32 bytes of overhead and a 32-byte block.
  // Taking 96 from 160 leaves 64, which makes a free block of 32; taking 96 from 152 leaves 56, so
  // the caller gets all 152.
  if (size - s > 63) {
    bool last = last_in_buffer(b);
    if (type != JIT_MEM_WORK) {
      // The front becomes the reserved block, the rest a free block in its place.
      auto *rest = reinterpret_cast<m_block *>(user(b) + s + 16);
      uint64_t first = b->size_word & MBLOCK_FIRST;
      // The order matters: the rest needs its header before it enters the list, and list_replace
      // still needs the buffer pointer and links of b. Only then is b rewritten as the reserved
      // front part.
      set_block(rest, size - s - kBlockOverhead, work, last, buf);
      list_replace(b, rest);
      set_block(b, s, first | work | MBLOCK_IN_USE, false, buf);
      taken = b;
    } else {
      // A new block at the end of the free block is reserved; the free block shrinks.
      uint64_t keep = size - s - kBlockOverhead;
      uint64_t flags = b->size_word & MBLOCK_FLAGS;
      // The free block keeps its address, links and place in the list, so no list update is
      // needed.
      set_block(b, keep, flags, false, buf);
      taken = reinterpret_cast<m_block *>(user(b) + keep + 16);
      set_block(taken, s, work | MBLOCK_IN_USE, last, buf);
      if (globalAnchor.last_block == b) globalAnchor.last_block = taken;
    }
  } else {
    m_block *p = fprev(b), *n = fnext(b);
    list_remove(b);
    // Free blocks of one buffer are adjacent in the list, so the neighbour is the buffer's new end
    // if it belongs to the same buffer; otherwise the buffer has no free block left.
    if (buf->first_free == b) buf->first_free = n && n->buffer == buf ? n : nullptr;
    if (buf->last_free == b) buf->last_free = p && p->buffer == buf ? p : nullptr;
    b->size_word |= MBLOCK_IN_USE;
    taken = b;
  }
  *owner_word(taken) = reinterpret_cast<uint64_t>(vamo_EE());
  return taken;
}

// Gives an in-use block back, merging it with free neighbours in its buffer. Returns the free
// block that now holds it. Runs under the lock.
m_block *release(m_block *b) {
  // The block is first inserted as a free block of its own, then merged with its successor, then
  // into its predecessor. Freeing a 32-byte block between free blocks of 64 and 128 gives 32 + 32
  // + 128 = 192, then 64 + 32 + 192 = 288.
  JIT_BUF *buf = b->buffer;
  m_block *pp = prev_phys(b);
  m_block *pred = nullptr;
  bool pred_adjacent = false;
  if (pp && !in_use(pp)) {
    pred = pp;
    pred_adjacent = true;
  } else {
    // Finds the nearest lower free block in this buffer, which keeps the list in address order
    // within a buffer. If there is none, the predecessor comes from an earlier buffer, as in
    // add_buffer_block.
    for (m_block *f = buf->first_free; f && f->buffer == buf && f < b; f = fnext(f)) pred = f;
    for (JIT_BUF *e = buf->next; e && !pred; e = e->next) pred = e->last_free;
  }
  // This overwrites the first 16 user bytes of b with the list links.
  list_insert(b, pred);
  b->size_word &= ~MBLOCK_IN_USE;
  if (!buf->first_free || b < buf->first_free) buf->first_free = b;
  if (!buf->last_free || b > buf->last_free) buf->last_free = b;
  m_block *np = next_phys(b);
  if (np && !in_use(np)) {
    // b absorbs its successor.
    bool last = last_in_buffer(np);
    list_remove(np);
    if (buf->last_free == np) buf->last_free = b;
    if (globalAnchor.last_block == np) globalAnchor.last_block = b;
    uint64_t merged = bsize(b) + kBlockOverhead + bsize(np);
    set_block(b, merged, b->size_word & MBLOCK_FLAGS, last, buf);
  }
  if (pred_adjacent) {
    // The predecessor absorbs b.
    bool last = last_in_buffer(b);
    list_remove(b);
    if (buf->last_free == b) buf->last_free = pred;
    if (globalAnchor.last_block == b) globalAnchor.last_block = pred;
    uint64_t merged = bsize(pred) + kBlockOverhead + bsize(b);
    set_block(pred, merged, pred->size_word & MBLOCK_FLAGS, last, buf);
    return pred;
  }
  return b;
}

bool buffer_has_in_use_block(JIT_BUF *buf) {
  for (m_block *b = buffer_first_block(buf); b; b = next_phys(b))
    if (in_use(b)) return true;
  return false;
}

// A missing monitor or callback counts as not held.
bool holds_monitor(void *sys, void *monitor) {
  return monitor && vamo_sysMonitorEntered && vamo_sysMonitorEntered(sys, monitor);
}

// A request that found no block: a compiling thread leaves through its recovery point, others
// get null.
void *exhausted(uint64_t r, int type) {
  // Must be called without the memory lock, since the longjmp below would leave it held for good.
  MM_TRACE(34, 0x380ff00, "size=%d", int(r));
  auto *ee = static_cast<ExecEnv *>(vamo_EE());
  void *sys = ee_sys(ee);
  // A class registration is in progress on this thread when it holds both the loaded-class
  // lock and the class-hierarchy lock.
  bool registering = holds_monitor(sys, vamo_binclass_lock) && holds_monitor(sys, vamo_cha_lock);
  if (ee->exec_mode != EXEC_COMPILING) {
    MM_TRACE(36, 0x3810100, "size=%d", int(r));
    return nullptr;
  }
  jmp_buf *recovery = jit_current_recovery_point();
  if (!recovery) return nullptr;
  bool history = optionsSet[0] && queryOption("COMPILING") && hist_fp;
  // The thread's address prints with one "0x" ("%p" writes its own).
  if (registering) {
    if (history) {
      fprintf(hist_fp,
              "Long Jump not taken with caller_doing_addClass=%d jit_mem_alloc execenv - %p "
              "size requested=%d type=%d\n",
              1, static_cast<void *>(ee), int(r), type);
      fflush(hist_fp);
    }
    return nullptr;
  }
  MM_TRACE(35, 0x3810000, "size=%d", int(r));
  if (history) {
    fprintf(hist_fp, "Long Jump jit_mem_alloc execenv - %p size requested=%d type=%d\n",
            static_cast<void *>(ee), int(r), type);
    fflush(hist_fp);
  }
  // The caller never sees this return: control resumes at the setjmp of the current compile record
  // with the value -1.
  longjmp(*recovery, -1);
}

CompiledCodeInfoT *current_chain_record() {
  if (!vamo_EE) return nullptr;
  auto *ee = static_cast<ExecEnv *>(vamo_EE());
  return ee ? static_cast<CompiledCodeInfoT *>(ee->cci_head) : nullptr;
}

}  // namespace

jmp_buf *jit_current_recovery_point() {
  CompiledCodeInfoT *c = current_chain_record();
  return c ? c->recovery : nullptr;
}

// Gives the address of the field, so the caller can change the list head in place; null when the
// thread has no compile record.
void **jit_current_pool_list() {
  CompiledCodeInfoT *c = current_chain_record();
  return c ? &c->pool_list : nullptr;
}

void jit_mem_lock() {
  // Spins until the lock word changes from 0 to 1. The lock is not recursive: a thread that takes
  // it twice waits for itself forever.
  while (_check_lock(&mblock_lockf, 0, 1) != 0) {
  }
}

void jit_mem_unlock() { _clear_lock(&mblock_lockf, 0); }

// Reads a decimal number with an optional k or m suffix: "1.5m" gives 1.5 * 1048576 = 1572864.
// Null, empty text, a sign, a blank or a second point give 0, and values too large for 64 bits
// give UINT64_MAX. The arithmetic is in float, so long digit strings are rounded.
uint64_t jit_atomi(const char *text) {
  if (!text || !*text) return 0;
  float integer = 0, fraction = 0, scale = 0.1f;
  bool point = false;
  uint64_t unit = 1;
  for (const char *p = text; *p; p++) {
    char c = *p;
    if (c >= '0' && c <= '9') {
      if (!point) {
        integer = integer * 10 + float(c - '0');
      } else {
        fraction += float(c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else if (c == 'k' || c == 'K') {
      unit = 1024;
    } else if (c == 'm' || c == 'M') {
      unit = 1048576;
    } else {
      return 0;
    }
  }
  float value = (integer + fraction) * float(unit);
  if (!(value < 1.8e19f)) return UINT64_MAX;
  return uint64_t(value);
}

// Takes effect only before jit_init_memory_manager. A size accepted here also keeps that function
// from reading VAMO_BUFSIZE, which it does only while the size is still 0.
void jit_setup_buf_size(const char *text) {
  uint64_t size = jit_atomi(text);
  // Only a size the manager can use is taken; the default stays otherwise.
  if (size >= kMinCodeBufferSize && size <= kMaxCodeBufferSize) globalAnchor.code_buffer_size = size;
}

int jit_init_memory_manager(long /*page_size*/) {
  auto *ee = static_cast<ExecEnv *>(vamo_EE());
  uint32_t stage = 0;
  if (ee && ee->vm_block) memcpy(&stage, static_cast<char *>(ee->vm_block) + kVmBlockStageWord, 4);
  // A missing environment or VM block counts as stage 0. In other stages the call reports success
  // without setting anything up.
  if (stage != 0 && stage != 1) return 0;

  if (globalAnchor.code_buffer_size == 0) {
    globalAnchor.code_buffer_size = kDefaultCodeBufferSize;
    if (const char *text = getenv("VAMO_BUFSIZE")) {
      uint64_t size = jit_atomi(text);
      if (size >= kMinCodeBufferSize && size <= kMaxCodeBufferSize)
        globalAnchor.code_buffer_size = size;
      else
        fprintf(stderr, "VAMO_BUFSIZE=%s must be 256k to 256m inclusive, using default\n", text);
    }
  }
  globalAnchor.fill_flag = optionsSet[1] && querySubOptionMatch("FIXB", "set") ? 1 : 0;
  // Both locks are reset here, so no other thread may be using the manager during this call.
  _clear_lock(&mblock_lockf, 0);
  _clear_lock(&wpool_lockf, 0);
  jit_wmem_init_pool();

  // The startup work buffer is not counted in extra_work_buffers, which keeps it out of reach of
  // remove_new_work_bufs.
  void *work_raw = jit_buffer_source.alloc_work(kStartupWorkBufferSize + 8);
  uint64_t code_size = (globalAnchor.code_buffer_size + 7) & ~uint64_t(7);
  void *code_raw = jit_buffer_source.map_code(code_size + 8);
  // One of the two buffers is enough to start; a later request of the other kind makes grow try
  // again.
  if (!work_raw && !code_raw) return 1;
  if (work_raw) {
    auto *buf =
        reinterpret_cast<JIT_BUF *>((reinterpret_cast<uintptr_t>(work_raw) + 7) & ~uintptr_t(7));
    buf->raw = work_raw;
    add_buffer_block(buf, kStartupWorkBufferSize, true);
    globalAnchor.work_bytes += kStartupWorkBufferSize;
  }
  if (code_raw) {
    code_placement_admit(reinterpret_cast<uint64_t>(code_raw), code_size + 8);
    auto *buf = static_cast<JIT_BUF *>(code_raw);
    buf->raw = code_raw;
    add_buffer_block(buf, code_size, false);
    globalAnchor.code_bytes += code_size;
    post_code_buffer_event(code_raw, code_size);
  }
  jit_init_delayed_free();
  return 0;
}

void *jit_mem_alloc(uint64_t size, int type) {
  // Runs before the lock is taken, as in the other freeing calls that use it.
  jit_mem_complete_delayed_free();
  if (size == 0) return nullptr;
  if (size >= kMaxRequest) return exhausted(size, type);  // beyond the 32-bit size word
  uint64_t r = (size + 7) & ~uint64_t(7);
  // A block needs at least 32 bytes: a request of 5 is rounded to 8 and then raised to 32, while
  // 33 becomes 40.
  uint64_t s = r < 32 ? 32 : r;
  PendingEvent event = {nullptr, 0};
  jit_mem_lock();
  m_block *b = search(s, type);
  if (!b) {
    MM_TRACE(29, 0x380f800, "attempt=%d size=%d", 1, int(size));
    if (grow(r, type, &event)) b = search(s, type);
  }
  if (b) b = reserve(b, s, type);
  jit_mem_unlock();
  if (event.start) post_code_buffer_event(event.start, event.size);
  if (!b) return exhausted(r, type);
  // Only the requested bytes are filled, without the rounding. The block is already reserved, so
  // this needs no lock.
  if (globalAnchor.fill_flag) memset(user(b), 0xee, size);
  return user(b);
}

void jit_mem_free(void *address) {
  jit_mem_complete_delayed_free();
  if (!address) return;
  jit_mem_lock();
  m_block *b = block_of(address);
  // The sizes are taken before release, which may merge the headers away. A block of 64 with a
  // free neighbour of 96 gives an area of 64 + 32 + 96 = 192, of which 160 bytes are filled from
  // offset 16, leaving the list links intact.
  uint64_t own = bsize(b);
  m_block *np = next_phys(b);
  bool absorbs_next = np && !in_use(np);
  uint64_t area = absorbs_next ? own + kBlockOverhead + bsize(np) : own;
  release(b);
  if (globalAnchor.fill_flag && area > 32)
    memset(static_cast<char *>(address) + 16, 0xed, area - 32);
  jit_mem_unlock();
}

void jit_mem_partial_free(void *address, void *end) {
  jit_mem_complete_delayed_free();
  if (!address) return;
  // `end` is the first byte no longer needed; an end at or before the start still keeps the
  // minimum of 32 bytes.
  int64_t used = static_cast<char *>(end) - static_cast<char *>(address);
  uint64_t n = used <= 0 ? 0 : (uint64_t(used) + 7) & ~uint64_t(7);
  if (n < 32) n = 32;
  jit_mem_lock();
  m_block *b = block_of(address);
  uint64_t size = bsize(b);
  // The tail must hold its own overhead and at least 32 bytes, or the block stays as it is. With
  // 200 bytes and 50 used, n is 56 and the tail has 200 - 56 - 32 = 112.
  if (size >= n + 64) {
    JIT_BUF *buf = b->buffer;
    bool last = last_in_buffer(b);
    uint64_t flags = b->size_word & MBLOCK_FLAGS;
    set_block(b, n, flags, false, buf);
    auto *tail = reinterpret_cast<m_block *>(user(b) + n + 16);
    // The tail is marked in use because release expects such a block; release then frees it and
    // merges it with a free successor.
    set_block(tail, size - n - kBlockOverhead, (flags & MBLOCK_WORK) | MBLOCK_IN_USE, last, buf);
    *owner_word(tail) = *owner_word(b);
    if (globalAnchor.last_block == b) globalAnchor.last_block = tail;
    release(tail);
  }
  jit_mem_unlock();
}

void jit_mem_free_all(void *owner_ee) {
  jit_mem_lock();
  for (JIT_BUF *buf = globalAnchor.last_buffer; buf; buf = buf->prev) {
    for (m_block *b = buffer_first_block(buf); b; b = next_phys(b)) {
      // The walk must go on from the block release returns, since the header of b may now lie
      // inside a merged predecessor. Only work blocks are freed here; code and records of the same
      // owner stay.
      if (is_work(b) && in_use(b) && *owner_word(b) == reinterpret_cast<uint64_t>(owner_ee))
        b = release(b);
    }
  }
  jit_mem_unlock();
}

uint64_t remove_new_work_bufs() {
  uint64_t released = 0;
  int64_t removed = 0;
  jit_mem_lock();
  // The newest work buffer; the extra ones follow it along prev, with the startup buffer behind
  // them.
  JIT_BUF *buf = globalAnchor.current_code_buffer ? globalAnchor.current_code_buffer->prev
                                                   : globalAnchor.last_buffer;
  // The count limits the buffers examined, not those removed, so it is adjusted only after the
  // loop. Buffers that are kept stay counted and are tried again on the next call.
  for (int64_t i = 0; i < globalAnchor.extra_work_buffers; i++) {
    if (!buf) {
      MM_TRACE(27, 0x380f400, "");
      break;
    }
    // Read now because buf may be freed below.
    JIT_BUF *later = buf->prev;
    // A buffer goes back only when it holds no block in use at all: blocks of other threads, and
    // chunks of an outer compilation on this thread, must survive.
    if (!buffer_has_in_use_block(buf)) {
      // The blocks must leave the free list before the memory goes, or the list would point into
      // freed storage.
      for (m_block *b = buffer_first_block(buf); b; b = next_phys(b)) list_remove(b);
      if (buf->next) buf->next->prev = buf->prev;
      else globalAnchor.last_buffer = buf->prev;
      if (buf->prev) buf->prev->next = buf->next;
      uint64_t total = buf->size + sizeof(JIT_BUF);
      if (globalAnchor.first_block && globalAnchor.first_block->buffer == buf)
        globalAnchor.first_block = globalAnchor.last_buffer ? buffer_first_block(globalAnchor.last_buffer) : nullptr;
      // The last block is now the physically last one of the neighbouring buffer on the next side,
      // found by walking that buffer.
      if (globalAnchor.last_block && globalAnchor.last_block->buffer == buf) {
        JIT_BUF *tail = buf->next;
        m_block *lb = nullptr;
        if (tail)
          for (m_block *b = buffer_first_block(tail); b; b = next_phys(b)) lb = b;
        globalAnchor.last_block = lb;
      }
      globalAnchor.work_bytes -= total;
      released += total;
      removed++;
      jit_buffer_source.free_work(buf->raw);
    }
    buf = later;
  }
  globalAnchor.extra_work_buffers -= removed;
  jit_mem_unlock();
  return released;
}

int jit_inside_code_area(void *address) {
  int inside = 0;
  auto *a = static_cast<char *>(address);
  jit_mem_lock();
  for (JIT_BUF *buf = globalAnchor.last_buffer; buf; buf = buf->prev) {
    // A buffer's kind is read from its first block, whose work flag survives splitting and
    // merging.
    if (is_work(buffer_first_block(buf))) continue;
    char *start = reinterpret_cast<char *>(buf);
    // The test covers the whole buffer, including its header after the first byte, free blocks and
    // records, so a 1 does not mean that the address lies in live code.
    if (a > start && a < start + sizeof(JIT_BUF) + buf->size) {
      inside = 1;
      break;
    }
  }
  jit_mem_unlock();
  return inside;
}

uint64_t _jit_get_current_code_memory_size() { return globalAnchor.code_bytes; }
uint64_t _jit_get_current_work_memory_size() { return globalAnchor.work_bytes; }

// Gives the reserved size, which can exceed the request: 5 bytes taken from a free block of 88
// report 88, as the remaining 56 are too few to split off.
uint64_t jit_mem_block_size(const void *address) { return bsize(block_of(address)); }
