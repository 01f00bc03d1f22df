// The heap: one reservation below 4 GiB holding blocks that never move, managed by a stop-the-world
// mark-sweep collector with conservative roots.
//
// Blocks. Every block is 8-aligned, at least 24 bytes, and starts with its size word (the object's
// pre-header at obj-8; the contention bit lives in the upper half, so sizes are read masked). The
// allocation bitmap has one bit per 8-byte granule, set where a block starts. Space not covered by
// a block is free: after a sweep it lies in free runs {size, next} kept in power-of-two bins.
// Memory is zeroed when it is handed out.
//
// Thread caches. A thread allocates small blocks from its cache [ee+0x18, ee+0x18 + ee+0x14),
// taking them from the top, exactly as compiled code's fast allocators do; the cache's end is in
// the VM-private ee word 0x20. Blocks in a cache are not entered in the bitmap when they are made
// (compiled code cannot do it); a collection first walks each cache's used part [base + free, end)
// block by block (each begins with its size) and enters them, then empties the cache.
// The VM's own cache allocation sets the VM-private ee word 0x28 while it changes the cache, as
// compiled code sets ee+0x10; a collection never proceeds while either is set on a stopped thread.
//
// Collection. The collecting thread takes the compiler's lock hooks (vm_collection_lock_compiler),
// the thread-queue lock, the intern-table and JNI global-reference locks and the heap lock, then
// stops every other thread with SIGUSR2 (their registers are saved in their system-thread parts;
// a thread stopped while it changes its cache or looks up the monitor table runs on a little).
// Roots, all scanned conservatively (a word
// counts when it points at or into an allocated block) unless noted:
//   - every stopped thread's native stack from its stopped r1 (less the 288-byte protected zone)
//     to the stack's top and its saved registers; the collecting thread's native stack from the
//     collector's entry up, with the registers it saved there (the collector's own frames, and
//     the words they leave unwritten, which keep what earlier deeper calls left, are no roots);
//     every thread's ee (current Thread, pending exception), its Java stack from the base to the
//     current frame's operand area, and its Thread object;
//   - class statics and constant-pool String slots (through the field and tag tables);
//   - interned strings, JNI global references, the objects of side-table monitors in use (owned,
//     waited on or being looked at by a thread); the idle monitors of objects found dead are
//     unlinked while the world is stopped and freed afterwards;
//   - the VM executable's data and bss (the preallocated exceptions and any other VM global), less
//     the collector's own bounds (the heap's start is its first block's address).
// Objects are then traced precisely: reference fields by the class's reference map (built once per
// class in collector memory, reached from the VM-private class word 0xe0), reference-array
// elements; a block whose header is not (yet) a valid object is scanned conservatively. The sweep
// keeps marked blocks and rebuilds the free runs from the gaps between them.
//
// Weak references do not keep their referent: once marking is done, a referent that is not marked
// is cleared. Soft references are strong, except in the collection an allocation makes when one
// collection and widening the heap could not satisfy it: that one treats them as weak before
// OutOfMemoryError is given. Unreachable objects whose class overrides finalize() are then kept
// (with what they reach) and handed, once per object, to the finalizer thread, a daemon system
// thread made at the first need, which also enqueues the cleared references that have a queue.
// Phantom references are cleared last, so that an object awaiting finalization (or resurrected by
// its finalizer) keeps its phantom references until a later collection finds it dead again.
//
// Growth. The heap spans VM_HEAP_INITIAL bytes at first; a collection that leaves less than 40%
// of the span free widens it (up to the -Xmx limit), as does an allocation that still fails after
// a collection. OutOfMemoryError is the callers' business when even that fails.
//
// Metadata (class blocks, method blocks, constant pools, method tables, statics) lives in a second
// reservation below 2 GiB with its own bump pointer and is never collected.
#include "vm/heap.h"

#include <semaphore.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "code_window.h"
#include "vm/exceptions.h"
#include "vm/frame_monitors.h"
#include "vm/invoke.h"
#include "vm/jni.h"
#include "vm/monitor.h"
#include "vm/strings.h"
#include "vm/sys_monitor.h"
#include "vm/thread.h"
#include "vm/vamo_callbacks.h"

// Ends of the executable's data (linker and C runtime symbols).
extern "C" char __data_start[] __attribute__((weak));
extern "C" char _end[] __attribute__((weak));

namespace {

constexpr uint64_t LOW_4G = 1ull << 32;
constexpr uint64_t LOW_2G = 1ull << 31;
constexpr uint64_t META_SIZE = 512ull << 20;
constexpr uint64_t MIN_BLOCK = 24;
constexpr uint64_t SMALL_LIMIT = VM_TLH_CHUNK / 4;  // larger blocks bypass the caches
constexpr uint64_t GROW_STEP = 4ull << 20;
constexpr int NBINS = 33;                           // bin k: runs of [2^k, 2^(k+1)) bytes
constexpr uint64_t PROTECTED_ZONE = 288;            // below r1, usable by leaf code (ELFv1)
constexpr uint64_t FRAME_BOTTOM = 48 + 64;          // a frame's header and parameter save area (ELFv1)
constexpr uint64_t REF_ARENA_SIZE = 16ull << 20;

// ---------------------------------------------------------------------------------------------
// State. Everything below is guarded by heap_lock_ except the figures read by Runtime.

uint8_t *heap_low_ = nullptr, *heap_high_ = nullptr;
uint8_t *heap_top_ = nullptr;          // the heap spans [heap_low_, heap_top_)
uint64_t *alloc_bits_ = nullptr, *mark_bits_ = nullptr;
uint64_t used_ = 0;                    // bytes in blocks and caches
uint64_t max_block_ = 0;               // largest block ever made (bounds the interior search)
std::mutex heap_lock_;

struct FreeRun {
  uint64_t size;
  FreeRun *next;
};
FreeRun *bins_[NBINS];

// Marking.
uint8_t **mark_stack_ = nullptr;
uint64_t mark_cap_ = 0, mark_sp_ = 0;
bool mark_overflow_ = false;

// Reference maps, in collector memory.
uint8_t *ref_arena_ = nullptr;
uint64_t ref_arena_used_ = 0;
enum RefKind : int32_t { REF_NONE, REF_SOFT, REF_WEAK, REF_PHANTOM };
struct RefMap {
  int32_t kind;     // RefKind of a reference class
  int32_t weak;     // references: byte offset of the referent (not traced), or -1
  int32_t queue;    // references: byte offset of the reference queue, or -1
  uint32_t n;
  uint32_t off[1];  // byte offsets from the object
};

// References met while marking whose referents are not traced (weak and phantom ones, soft ones
// in a collection that clears them): their referents are cleared when nothing else keeps them.
// The finalizer thread's work: objects to finalize and cleared references to enqueue (low bit
// set), roots until the thread takes them. Both under heap_lock_. Each entry is a distinct object
// (a reference is discovered once per marking, an object queued once), so room for as many
// entries as the heap can hold blocks means they never run out; should they, an object stays
// marked for a later collection rather than be lost.
uint64_t refs_cap_ = 0;  // entries of discovered_ and of pending_
uint8_t **discovered_ = nullptr;
uint64_t n_discovered_ = 0;
uint64_t *pending_ = nullptr;
uint64_t n_pending_ = 0;
bool clear_soft_ = false;  // this collection clears softly reachable referents
uint64_t *final_bits_ = nullptr;  // blocks whose finalizer has been queued once
bool any_finalizer_ = false;      // some loaded class overrides Object.finalize
ExecEnv *finalizer_ee_ = nullptr;
sem_t finalizer_sem_;
bool finalizer_busy_ = false;            // the finalizer thread works on a piece it took (heap_lock_)
std::condition_variable finalizer_idle_;  // notified (under heap_lock_) when a piece is done

// The threads a collection stopped; sized from the thread list before the world stops.
VmThread **stopped_ = nullptr;
uint64_t stopped_cap_ = 0;
VmGcStats stats_;
uint64_t gc_count_ = 0;
bool verbose_ = false;
// Stress mode (VAMOVM_GC_STRESS=1): a collection at every cache refill and large allocation, and
// free memory filled with a pattern, so that a missed root shows up at once.
bool stress_ = false;

uint8_t *meta_low_ = nullptr, *meta_high_ = nullptr, *meta_top_ = nullptr;
std::mutex meta_lock_;

// Card-marking mode: the blocks that survived the previous collection.
bool card_marking_ = false;
uint64_t *old_bits_ = nullptr;
constexpr uint64_t CARD_TABLE_SIZE = (VM_CARD_MASK + 1) >> VM_CARD_SHIFT;

// VM-private ee words of the heap: the cache's end, and "the VM is changing the cache".
inline uint8_t *tlh_end(ExecEnv *ee) { return reinterpret_cast<uint8_t *>(ee->vm_020[0]); }
inline void set_tlh_end(ExecEnv *ee, uint8_t *end) { ee->vm_020[0] = reinterpret_cast<uint64_t>(end); }
inline uint64_t &vm_busy(ExecEnv *ee) { return ee->vm_020[1]; }

inline uint64_t now_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Reserves `size` bytes of address space below `limit`, trying a few hints; with `keep_clear`,
// none that would cover [clear_low, clear_high).
uint8_t *reserve_below(uint64_t limit, uint64_t size, uint64_t first_hint, bool keep_clear = false,
                       uint64_t clear_low = 0, uint64_t clear_high = 0) {
  auto covers = [&](uint64_t a) { return keep_clear && a < clear_high && a + size > clear_low; };
  for (uint64_t hint = first_hint; hint + size <= limit; hint += 0x10000000ull) {
    if (covers(hint)) continue;
    void *p = mmap(reinterpret_cast<void *>(hint), size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) continue;
    uint64_t a = reinterpret_cast<uint64_t>(p);
    if (a + size <= limit && !covers(a)) return static_cast<uint8_t *>(p);
    munmap(p, size);
  }
  return nullptr;
}

uint8_t *reserve_low(uint64_t size, uint64_t first_hint, bool keep_clear = false,
                     uint64_t clear_low = 0, uint64_t clear_high = 0) {
  return reserve_below(LOW_4G, size, first_hint, keep_clear, clear_low, clear_high);
}

// The Java heap below 4 GiB, leaving the compiler's code window free when the heap's size allows
// (include/code_window.h), so that compiled code lands where the compiler asks for it.
uint8_t *reserve_heap(uint64_t size) {
  uint8_t *p = reserve_low(size, 0x40000000ull, true, kCodeBufferHint,
                           kCodeBufferHint + kCodeWindowBytes);
  return p ? p : reserve_low(size, 0x40000000ull);
}

void *reserve_any(uint64_t size) {
  void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// ---------------------------------------------------------------------------------------------
// Bitmaps.

inline uint64_t granule(const uint8_t *p) { return static_cast<uint64_t>(p - heap_low_) >> 3; }
inline bool test_bit(const uint64_t *bits, uint64_t g) { return (bits[g >> 6] >> (g & 63)) & 1; }
inline void set_bit(uint64_t *bits, uint64_t g) { bits[g >> 6] |= 1ull << (g & 63); }
inline uint64_t block_size(const uint8_t *block) {
  return *reinterpret_cast<const uint64_t *>(block) & PREHEADER_SIZE_MASK;
}

// The first block start at or above p (below end), or end.
uint8_t *next_block(uint8_t *p, uint8_t *end) {
  if (p >= end) return end;
  uint64_t g = granule(p), gend = granule(end);
  uint64_t w = g >> 6;
  uint64_t bits = alloc_bits_[w] & (~0ull << (g & 63));
  uint64_t wend = (gend + 63) >> 6;
  while (!bits) {
    if (++w >= wend) return end;
    bits = alloc_bits_[w];
  }
  uint64_t found = (w << 6) + static_cast<uint64_t>(__builtin_ctzll(bits));
  return found >= gend ? end : heap_low_ + (found << 3);
}

// The block containing address a (its start or inside), or 0.
uint8_t *find_block(uint64_t a) {
  uint64_t lo = reinterpret_cast<uint64_t>(heap_low_);
  if (a < lo || a >= reinterpret_cast<uint64_t>(heap_top_)) return nullptr;
  uint64_t g = (a - lo) >> 3;
  // The usual case: an object pointer, 8 bytes past its block's start.
  if (g >= 1 && test_bit(alloc_bits_, g - 1) && !test_bit(alloc_bits_, g)) {
    uint8_t *b = heap_low_ + ((g - 1) << 3);
    return a < reinterpret_cast<uint64_t>(b) + block_size(b) ? b : nullptr;
  }
  uint64_t w = g >> 6;
  uint64_t bits = alloc_bits_[w] & (~0ull >> (63 - (g & 63)));
  uint64_t limit = (max_block_ >> 9) + 2;  // no block spans more bitmap words than this
  while (!bits) {
    if (w == 0 || limit-- == 0) return nullptr;
    bits = alloc_bits_[--w];
  }
  uint8_t *b = heap_low_ + (((w << 6) + 63 - static_cast<uint64_t>(__builtin_clzll(bits))) << 3);
  return a < reinterpret_cast<uint64_t>(b) + block_size(b) ? b : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Free runs.

inline int bin_of(uint64_t size) { return 63 - __builtin_clzll(size); }

void add_run(uint8_t *p, uint64_t size) {
  if (stress_) std::memset(p, 0xa5, size);
  if (size < MIN_BLOCK) return;  // too small for any block: found again by the next sweep
  auto *r = reinterpret_cast<FreeRun *>(p);
  int k = bin_of(size);
  r->size = size;
  r->next = bins_[k];
  bins_[k] = r;
}

// Takes a run of at least `need` bytes; prefers one of `want` bytes or more. Returns the run's
// start and its whole size in *got (the caller gives back what it does not use).
uint8_t *take_run(uint64_t need, uint64_t want, uint64_t *got) {
  auto pop_head = [&](int k) -> uint8_t * {
    FreeRun *r = bins_[k];
    bins_[k] = r->next;
    *got = r->size;
    return reinterpret_cast<uint8_t *>(r);
  };
  // First fit in the bin of `size` (its runs may be smaller), then any run of a higher bin.
  auto fit = [&](uint64_t size) -> uint8_t * {
    int k0 = bin_of(size);
    for (FreeRun **pp = &bins_[k0]; *pp; pp = &(*pp)->next) {
      if ((*pp)->size >= size) {
        FreeRun *r = *pp;
        *pp = r->next;
        *got = r->size;
        return reinterpret_cast<uint8_t *>(r);
      }
    }
    for (int k = k0 + 1; k < NBINS; k++)
      if (bins_[k]) return pop_head(k);
    return nullptr;
  };
  if (want > need)
    if (uint8_t *r = fit(want)) return r;
  if (uint8_t *r = fit(need)) return r;
  return nullptr;
}

// Widens the heap by at least `bytes` (within the limit); false when it is already at the limit.
bool grow(uint64_t bytes) {
  uint64_t room = static_cast<uint64_t>(heap_high_ - heap_top_);
  if (room < MIN_BLOCK) return false;
  bytes = (bytes + GROW_STEP - 1) / GROW_STEP * GROW_STEP;
  if (bytes > room) bytes = room;
  add_run(heap_top_, bytes);
  heap_top_ += bytes;
  return true;
}

// A zeroed block of `size` bytes from the free runs (caller holds heap_lock_), entered in the
// bitmap; 0 when no run is large enough.
uint8_t *take_block(uint64_t size) {
  uint64_t got;
  uint8_t *b = take_run(size, 0, &got);
  if (!b) return nullptr;
  uint64_t rest = got - size;
  if (rest < MIN_BLOCK) {  // a remainder that cannot hold a block stays with this one
    size = got;
    rest = 0;
  }
  if (rest) add_run(b + size, rest);
  std::memset(b, 0, size);
  *reinterpret_cast<uint64_t *>(b) = size;
  set_bit(alloc_bits_, granule(b));
  used_ += size;
  if (size > max_block_) max_block_ = size;
  return b;
}

// Empties ee's cache (caller holds heap_lock_; the thread is ee's own or stopped): the blocks made
// in its used part [base + free, end) go into the bitmap (each begins with its size), the unused
// part goes back to the free runs.
void retire_cache(ExecEnv *ee) {
  uint8_t *base = ee->tlh_base, *end = tlh_end(ee);
  if (!base) return;
  uint64_t free = ee->tlh_free;
  if (end) {
    for (uint8_t *p = base + free; p + MIN_BLOCK <= end;) {
      uint64_t size = block_size(p);
      if (size < MIN_BLOCK || size > static_cast<uint64_t>(end - p) || (size & 7)) break;  // damaged
      set_bit(alloc_bits_, granule(p));
      if (size > max_block_) max_block_ = size;
      p += size;
    }
  }
  if (free) {
    add_run(base, free);
    used_ -= free;
  }
  ee->tlh_free = 0;
  ee->tlh_base = nullptr;
  set_tlh_end(ee, nullptr);
}

// Gives ee a new cache with room for `need` bytes (caller holds heap_lock_).
bool refill_cache(ExecEnv *ee, uint64_t need) {
  uint64_t got;
  uint8_t *c = take_run(need, VM_TLH_CHUNK, &got);
  if (!c) return false;
  uint64_t size = got > VM_TLH_CHUNK ? VM_TLH_CHUNK : got;
  if (got - size < MIN_BLOCK) size = got;
  if (got > size) add_run(c + size, got - size);
  std::memset(c, 0, size);
  retire_cache(ee);
  vm_busy(ee) = 1;
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  ee->tlh_base = c;
  ee->tlh_free = static_cast<uint32_t>(size);
  set_tlh_end(ee, c + size);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  vm_busy(ee) = 0;
  used_ += size;
  return true;
}

// Takes a block from ee's cache: its size word written, the rest zero. 0 when it does not fit.
inline uint8_t *cache_take(ExecEnv *ee, uint64_t size) {
  vm_busy(ee) = 1;
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  uint8_t *b = nullptr;
  uint32_t free = ee->tlh_free;
  if (ee->tlh_base && free >= size) {
    free -= static_cast<uint32_t>(size);
    b = ee->tlh_base + free;
    *reinterpret_cast<uint64_t *>(b) = size;
    ee->tlh_free = free;
  }
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  vm_busy(ee) = 0;
  return b;
}

// ---------------------------------------------------------------------------------------------
// Marking.

inline void push(uint8_t *block) {
  if (mark_sp_ < mark_cap_)
    mark_stack_[mark_sp_++] = block;
  else
    mark_overflow_ = true;  // the block is marked; a rescan of marked blocks finds it
}

inline void mark_block(uint8_t *b) {
  uint64_t g = granule(b);
  uint64_t &w = mark_bits_[g >> 6];
  uint64_t bit = 1ull << (g & 63);
  if (w & bit) return;
  w |= bit;
  push(b);
}

inline void mark_word(uint64_t v) {
  if (uint8_t *b = find_block(v)) mark_block(b);
}

void mark_range(const void *lo, const void *hi) {
  auto a = (reinterpret_cast<uint64_t>(lo) + 7) & ~7ull;
  auto e = reinterpret_cast<uint64_t>(hi) & ~7ull;
  for (; a < e; a += 8) mark_word(*reinterpret_cast<const uint64_t *>(a));
}

inline bool in_meta(const void *p) {
  auto *b = static_cast<const uint8_t *>(p);
  return b >= meta_low_ && b < meta_top_ && (reinterpret_cast<uint64_t>(p) & 7) == 0;
}

bool named(const ClassBlock *c, const char *name) { return c->name && std::strcmp(c->name, name) == 0; }

// The kind of reference cb's instances are (REF_NONE for other classes).
RefKind reference_kind(ClassBlock *cb) {
  for (ClassBlock *c = cb; c; c = c->superclass) {
    if (named(c, "java/lang/ref/SoftReference")) return REF_SOFT;
    if (named(c, "java/lang/ref/WeakReference")) return REF_WEAK;
    if (named(c, "java/lang/ref/PhantomReference")) return REF_PHANTOM;
  }
  return REF_NONE;
}

// The reference map of an instance of cb (0 when there is no room for it).
RefMap *ref_map(ClassBlock *cb) {
  if (cb->vm_e0) return reinterpret_cast<RefMap *>(cb->vm_e0);
  RefKind kind = reference_kind(cb);
  bool weak = kind != REF_NONE;
  auto is_ref = [](const FieldBlock *fb) {
    return !(fb->access & ACC_STATIC) && (fb->signature[0] == 'L' || fb->signature[0] == '[');
  };
  auto is_weak = [&](const ClassBlock *c, const FieldBlock *fb) {
    return weak && named(c, "java/lang/ref/Reference") && std::strcmp(fb->name, "referent") == 0;
  };
  uint32_t n = 0;
  for (ClassBlock *c = cb; c; c = c->superclass)
    for (int i = 0; i < c->n_fields; i++)
      if (is_ref(&c->fields[i])) n++;
  uint64_t bytes = (offsetof(RefMap, off) + 4ull * n + 7) & ~7ull;
  if (ref_arena_used_ + bytes > REF_ARENA_SIZE) return nullptr;
  auto *m = reinterpret_cast<RefMap *>(ref_arena_ + ref_arena_used_);
  ref_arena_used_ += bytes;
  m->kind = kind;
  m->weak = m->queue = -1;
  m->n = 0;
  for (ClassBlock *c = cb; c; c = c->superclass)
    for (int i = 0; i < c->n_fields; i++) {
      FieldBlock *fb = &c->fields[i];
      if (!is_ref(fb)) continue;
      uint32_t off = OBJ_FIELDS_OFFSET + static_cast<uint32_t>(fb->offset);
      if (weak && named(c, "java/lang/ref/Reference") && std::strcmp(fb->name, "queue") == 0)
        m->queue = static_cast<int32_t>(off);
      if (is_weak(c, fb))
        m->weak = static_cast<int32_t>(off);
      else
        m->off[m->n++] = off;
    }
  cb->vm_e0 = reinterpret_cast<uint64_t>(m);
  return m;
}

// True when cb or a superclass below Object declares finalize()V (cached in the VM-private class
// word 0xf0: 1 no, 2 yes).
bool has_finalizer(ClassBlock *cb) {
  if (cb->vm_f0[0]) return cb->vm_f0[0] == 2;
  bool yes = false;
  for (ClassBlock *c = cb; c && c->superclass && !yes; c = c->superclass)
    for (int i = 0; i < c->n_methods && !yes; i++) {
      MethodBlock *mb = &c->methods[i];
      yes = !(mb->access & (ACC_STATIC | ACC_ABSTRACT)) && std::strcmp(mb->name, "finalize") == 0 &&
            std::strcmp(mb->signature, "()V") == 0;
    }
  cb->vm_f0[0] = yes ? 2 : 1;
  return yes;
}

int note_finalizer_class(ClassBlock *cb, void *) {
  if (cb->methodtable && has_finalizer(cb)) any_finalizer_ = true;
  return 0;
}

// The class of a block's object, or 0 when its header is not a valid object's.
ClassBlock *class_of_block(uint8_t *b) {
  uint8_t *obj = b + 8;
  if (*reinterpret_cast<uint32_t *>(obj + 8) & OBJ_FLAG_ARRAY) return nullptr;
  auto *mt = *reinterpret_cast<MethodTable **>(obj);
  if (!mt || !in_meta(mt) || !in_meta(mt->clazz) || mt->clazz->methodtable != mt) return nullptr;
  return mt->clazz;
}

// Traces the references of one marked block.
void scan_block(uint8_t *b) {
  uint64_t size = block_size(b);
  uint8_t *obj = b + 8;
  uint8_t *end = b + size;
  uint32_t word8 = *reinterpret_cast<uint32_t *>(obj + 8);
  if (word8 & OBJ_FLAG_ARRAY) {
    if (((word8 & 0xff) >> 3) != T_REFERENCE) return;
    uint64_t len = *reinterpret_cast<uint32_t *>(obj + 4);
    uint64_t room = (size - 8 - ARRAY_DATA_OFFSET) / 8;
    if (len > room) len = room;
    auto *e = reinterpret_cast<uint64_t *>(obj + ARRAY_DATA_OFFSET);
    for (uint64_t i = 0; i < len; i++)
      if (e[i]) mark_word(e[i]);
    return;
  }
  auto *mt = *reinterpret_cast<MethodTable **>(obj);
  if (!mt) return;  // header not yet written: the block is still zero
  if (in_meta(mt) && in_meta(mt->clazz) && mt->clazz->methodtable == mt) {
    if (RefMap *m = ref_map(mt->clazz)) {
      if (m->weak >= 0 && obj + m->weak + 8 <= end) {
        // Soft referents are strong unless this collection clears them; a reference found again
        // by a rescan after a mark-stack overflow may find the list full: then it is kept.
        if ((m->kind != REF_SOFT || clear_soft_) && n_discovered_ < refs_cap_)
          discovered_[n_discovered_++] = obj;
        else
          mark_word(*reinterpret_cast<uint64_t *>(obj + m->weak));
      }
      for (uint32_t i = 0; i < m->n; i++) {
        if (obj + m->off[i] + 8 > end) break;
        uint64_t v = *reinterpret_cast<uint64_t *>(obj + m->off[i]);
        if (v) mark_word(v);
      }
      return;
    }
  }
  mark_range(obj, end);  // not a recognisable object: every word may be a reference
}

void drain() {
  for (;;) {
    while (mark_sp_) scan_block(mark_stack_[--mark_sp_]);
    if (!mark_overflow_) return;
    // The mark stack overflowed: rescan every marked block (marking is idempotent).
    mark_overflow_ = false;
    for (uint8_t *p = next_block(heap_low_, heap_top_); p < heap_top_;
         p = next_block(p + block_size(p), heap_top_)) {
      if (test_bit(mark_bits_, granule(p))) {
        scan_block(p);
        while (mark_sp_) scan_block(mark_stack_[--mark_sp_]);
      }
    }
  }
}

int mark_class(ClassBlock *cb, void *) {
  for (int i = 0; i < cb->n_fields; i++) {
    FieldBlock *fb = &cb->fields[i];
    if ((fb->access & ACC_STATIC) && (fb->signature[0] == 'L' || fb->signature[0] == '[') && fb->offset)
      mark_word(*reinterpret_cast<uint64_t *>(fb->offset));
  }
  uint64_t *cp = cb->constantpool;
  if (cp && cp[0]) {
    auto *tags = reinterpret_cast<const uint8_t *>(cp[0]);
    for (int i = 1; i < cb->cp_count; i++)
      if ((tags[i] & 0x7f) == CONSTANT_String) mark_word(cp[i]);
  }
  return 0;
}

int mark_monitor_object(void *obj, void *) {
  mark_word(reinterpret_cast<uint64_t>(obj));
  return 0;
}

bool object_marked(void *obj, void *) {
  uint8_t *b = find_block(reinterpret_cast<uint64_t>(obj));
  return !b || test_bit(mark_bits_, granule(b));
}

void mark_object_root(void *obj, void *) { mark_word(reinterpret_cast<uint64_t>(obj)); }

// True when every frame from ee's current one down to its root lies in ee's Java stack, each
// below the one it called, with its slot pointers inside the stack: then the frames can be read
// one by one.
bool frames_walkable(ExecEnv *ee) {
  EeJava *j = ee_java(ee);
  auto inside = [&](const void *p) {
    return p >= static_cast<const void *>(j->stack_base) && p <= static_cast<const void *>(j->stack_end);
  };
  uint64_t n = 0;
  const JavaFrame *above = nullptr;
  for (const JavaFrame *f = ee->current_frame; f; above = f, f = f->prev) {
    if (!inside(f) || !inside(f + 1) || (above && f >= above) || ++n > VM_JAVA_STACK_SIZE / sizeof *f) return false;
    if (!inside(f->locals) || !inside(f->stack_base) || !inside(f->top) || !inside(f->stack_limit)) return false;
    if (f->top < f->stack_base || (above && f->top > reinterpret_cast<const uint64_t *>(above))) return false;
    if (!f->prev && f != reinterpret_cast<const JavaFrame *>(j->stack_base)) return false;
  }
  return true;
}

// The Java stack of one thread, frame by frame from the current one down to the root: each
// frame's locals (those of an interpreted or native method lie just below its header, those of a
// compiled activation's frame just above it), its lock and its operand stack up to its top. The
// slots above a frame's top are dead: they hold what the calls it made left there (their
// arguments, their frames), which names objects nothing uses any more.
//
// A thread this collection stopped (`stopped`) may be anywhere. Its current frame counts up to
// its operand stack's limit, where the interpreter's top is still in a register and compiled code
// writes the arguments of its calls; above the top of a frame without a method, up to the end of
// the arguments a C caller is writing there (EeJava::call_args_end); and the arguments its newest
// frame was pushed above, which the invoker of a compiled method has still to read. A stack whose
// frames cannot be read counts whole.
void mark_java_stack(ExecEnv *ee, bool stopped) {
  EeJava *j = ee_java(ee);
  if (!j->stack_base || !ee->current_frame) return;
  if (!frames_walkable(ee)) {
    mark_range(j->stack_base, j->stack_end);
    return;
  }
  JavaFrame *current = ee->current_frame;
  for (JavaFrame *f = current; f; f = f->prev) {
    auto *header = reinterpret_cast<uint64_t *>(f);
    if (f->locals < header) mark_range(f->locals, header);
    else mark_range(f->locals, f->stack_base);
    mark_word(reinterpret_cast<uint64_t>(f->lock));
    uint64_t *hi = f->top;
    if (stopped && f == current) {
      if (f->vm_kind == FRAME_JAVA || f->vm_kind == FRAME_CALL) hi = f->stack_limit > hi ? f->stack_limit : hi;
      if (j->call_args_end > hi && j->call_args_end <= j->stack_end) hi = j->call_args_end;
    }
    mark_range(f->stack_base, hi);
    if (stopped && f == current && f->prev && f->prev->top < header) mark_range(f->prev->top, header);
  }
}

// The roots of one thread: ee, Java stack, native stack from `low` (0: none), Thread object. The
// machine context saved in the ee's sys part counts only for a thread this collection stopped
// (`stopped`): the collecting thread's or a starting thread's is what it held when it was last
// stopped, long dead.
void mark_thread(VmThread *t, const uint8_t *low, bool stopped) {
  ExecEnv *ee = t->ee;
  SysThread *s = ee_sys_thread(ee);
  if (stopped) {
    mark_range(ee, reinterpret_cast<uint8_t *>(ee) + EE_SIZE);
  } else {
    mark_range(ee, s->gpr);
    mark_range(&s->xer + 1, reinterpret_cast<uint8_t *>(ee) + EE_SIZE);
  }
  mark_word(reinterpret_cast<uint64_t>(t->thread_object));
  mark_java_stack(ee, stopped);
  // The monitors its interpreted frames hold: an object entered and then dropped from every
  // slot is still to be released by its frame.
  if (FrameMonitors *m = vm_frame_monitors(ee))
    for (uint32_t i = 0; i < m->n; i++) mark_word(reinterpret_cast<uint64_t>(m->e[i].obj));
  if (low) {
    if (low < s->stack_base || low > s->stack_high) low = s->stack_base;  // not on its stack: all of it
    mark_range(low, s->stack_high);
  }
}

// The VM executable's data and bss, except the collector's own bounds: the heap's start is the
// address of its first block, and the metadata's end can be that address too; as roots they would
// keep the object in that block alive for good.
void mark_vm_data() {
  if (!__data_start || !_end) return;
  const void *own[] = {&heap_low_, &heap_high_, &heap_top_, &meta_low_, &meta_high_, &meta_top_};
  auto *a = reinterpret_cast<const uint64_t *>((reinterpret_cast<uint64_t>(__data_start) + 7) & ~7ull);
  auto *e = reinterpret_cast<const uint64_t *>(reinterpret_cast<uint64_t>(_end) & ~7ull);
  for (; a < e; a++) {
    bool skip = false;
    for (const void *o : own) skip |= a == o;
    if (!skip) mark_word(*a);
  }
}

inline bool marked(uint64_t v) {
  uint8_t *b = find_block(v);
  return !b || test_bit(mark_bits_, granule(b));  // outside the heap counts as kept
}

// Clears the referents that nothing else keeps of the references met so far, soft and weak ones
// or (`phantom`) phantom ones, and drops those from the list; the cleared references with a
// queue go to the finalizer thread, which enqueues them. Phantom references are cleared last,
// once the objects to finalize have been kept: a phantom reference is enqueued only when its
// referent is unreachable and its finalizer has run.
void clear_references(bool phantom) {
  uint64_t kept = 0;
  bool remarked = false;
  for (uint64_t i = 0; i < n_discovered_; i++) {
    uint8_t *ref = discovered_[i];
    RefMap *m = ref_map(class_of_block(ref - 8));
    if ((m->kind == REF_PHANTOM) != phantom) {
      discovered_[kept++] = ref;
      continue;
    }
    auto *slot = reinterpret_cast<uint64_t *>(ref + m->weak);
    if (!*slot || marked(*slot)) continue;
    uint64_t queue = m->queue >= 0 ? *reinterpret_cast<uint64_t *>(ref + m->queue) : 0;
    if (queue && n_pending_ >= refs_cap_) {  // no room to enqueue: cleared by a later collection
      mark_word(*slot);
      remarked = true;
      continue;
    }
    *slot = 0;
    if (queue) pending_[n_pending_++] = reinterpret_cast<uint64_t>(ref) | 1;
  }
  n_discovered_ = kept;
  if (remarked) drain();
}

// Unreachable objects whose class has a finalizer and whose finalizer was never queued are kept,
// with everything they reach, and queued for the finalizer thread.
void queue_finalizable() {
  any_finalizer_ = false;
  vm_for_each_class(note_finalizer_class, nullptr);
  if (!any_finalizer_) return;
  uint64_t nwords = (granule(heap_top_) + 63) >> 6;
  for (uint64_t w = 0; w < nwords; w++) {
    uint64_t dead = alloc_bits_[w] & ~mark_bits_[w] & ~final_bits_[w];
    while (dead) {
      uint64_t bit = static_cast<uint64_t>(__builtin_ctzll(dead));
      dead &= dead - 1;
      uint8_t *b = heap_low_ + (((w << 6) + bit) << 3);
      ClassBlock *cb = class_of_block(b);
      if (!cb || !has_finalizer(cb)) continue;
      if (n_pending_ < refs_cap_) {
        final_bits_[w] |= 1ull << bit;
        pending_[n_pending_++] = reinterpret_cast<uint64_t>(b + 8);
      }  // else kept unqueued: a later collection queues it
      mark_block(b);
    }
  }
  drain();
}

// Card-marking mode: every reference from a marked block that survived the previous collection to
// a block made since must have dirtied the card of its object; a missing mark is reported and the
// VM aborts. Runs after marking, before the sweep.
void check_cards() {
  uint64_t nwords = (granule(heap_top_) + 63) >> 6;
  for (uint64_t w = 0; w < nwords; w++) {
    uint64_t old_live = mark_bits_[w] & old_bits_[w];
    while (old_live) {
      uint64_t bit = static_cast<uint64_t>(__builtin_ctzll(old_live));
      old_live &= old_live - 1;
      uint8_t *b = heap_low_ + (((w << 6) + bit) << 3);
      uint8_t *obj = b + 8;
      uint64_t size = block_size(b);
      // Compiled code marks the card of the object's start, the VM's JNI functions that of the
      // field: any card the block covers counts.
      uint64_t c0 = (reinterpret_cast<uint64_t>(obj) & VM_CARD_MASK) >> VM_CARD_SHIFT;
      uint64_t c1 = ((reinterpret_cast<uint64_t>(b) + size - 1) & VM_CARD_MASK) >> VM_CARD_SHIFT;
      bool dirty = false;
      for (uint64_t c = c0; c <= c1 && !dirty; c++) dirty = vm_card_table[c] != 0;
      if (dirty) continue;
      auto young = [&](uint64_t v) {
        uint8_t *t = v ? find_block(v) : nullptr;
        return t && !test_bit(old_bits_, granule(t));
      };
      uint64_t bad_off = 0;
      uint32_t word8 = *reinterpret_cast<uint32_t *>(obj + 8);
      if (word8 & OBJ_FLAG_ARRAY) {
        if (((word8 & 0xff) >> 3) != T_REFERENCE) continue;
        uint64_t len = *reinterpret_cast<uint32_t *>(obj + 4);
        auto *e = reinterpret_cast<uint64_t *>(obj + ARRAY_DATA_OFFSET);
        for (uint64_t i = 0; i < len && 16 + 8 * i + 8 <= size - 8 && !bad_off; i++)
          if (young(e[i])) bad_off = ARRAY_DATA_OFFSET + 8 * i;
      } else if (ClassBlock *cb = class_of_block(b)) {
        RefMap *m = ref_map(cb);
        for (uint32_t i = 0; m && i < m->n && !bad_off; i++)
          if (young(*reinterpret_cast<uint64_t *>(obj + m->off[i]))) bad_off = m->off[i];
      }
      if (!bad_off) continue;
      ClassBlock *cb = class_of_block(b);
      char line[256];
      int n = snprintf(line, sizeof line,
                       "vamovm: card-marking check: a reference to a new object was stored at "
                       "+0x%llx of %s %p without marking its card\n",
                       static_cast<unsigned long long>(bad_off), cb ? cb->name : "array", obj);
      if (write(2, line, static_cast<size_t>(n)) < 0) {
      }
      abort();
    }
  }
}

// Card-marking mode, after the sweep: the survivors become old and every card is clean.
void age_and_clean_cards() {
  uint64_t nwords = (granule(heap_top_) + 63) >> 6;
  std::memcpy(old_bits_, alloc_bits_, nwords * 8);
  uint64_t lo = (reinterpret_cast<uint64_t>(heap_low_) & VM_CARD_MASK) >> VM_CARD_SHIFT;
  uint64_t hi = ((reinterpret_cast<uint64_t>(heap_top_) - 1) & VM_CARD_MASK) >> VM_CARD_SHIFT;
  std::memset(vm_card_table + lo, 0, hi - lo + 1);
}

// Keeps marked blocks, and rebuilds the free runs from the gaps between them.
void sweep() {
  uint64_t nwords = (granule(heap_top_) + 63) >> 6;
  for (uint64_t i = 0; i < nwords; i++) {
    alloc_bits_[i] &= mark_bits_[i];
    final_bits_[i] &= alloc_bits_[i];
    mark_bits_[i] = 0;
  }
  for (auto &b : bins_) b = nullptr;
  uint64_t live = 0;
  uint8_t *p = heap_low_;
  while (p < heap_top_) {
    uint8_t *q = next_block(p, heap_top_);
    if (q > p) add_run(p, static_cast<uint64_t>(q - p));
    if (q >= heap_top_) break;
    uint64_t size = block_size(q);
    live += size;
    p = q + size;
  }
  stats_.freed_bytes = used_ > live ? used_ - live : 0;
  used_ = live;
  stats_.live_bytes = live;
}

// Stops every other listed thread; false (with all resumed) when one cannot be stopped at a
// point where its cache is consistent.
int stop_count_ = 0;

bool unsafe_point(ExecEnv *ee) {
  return __atomic_load_n(&ee->alloc_in_progress, __ATOMIC_ACQUIRE) != 0 ||
         __atomic_load_n(&vm_busy(ee), __ATOMIC_ACQUIRE) != 0 || vm_monitor_table_busy(ee);
}

void resume_all() {
  for (int i = 0; i < stop_count_; i++) vm_thread_resume(stopped_[i]->ee);
  stop_count_ = 0;
}

bool stop_world(VmThread *self) {
  stop_count_ = 0;
  // Room for every listed thread (the list cannot change: the caller holds the queue lock).
  uint64_t n = 0;
  for (VmThread *t = vm_thread_list(); t; t = t->next) n++;
  if (n > stopped_cap_) {
    uint64_t cap = n + n / 2 + 16;
    auto *grown = static_cast<VmThread **>(std::realloc(stopped_, cap * sizeof(VmThread *)));
    if (!grown) return false;
    stopped_ = grown;
    stopped_cap_ = cap;
  }
  for (VmThread *t = vm_thread_list(); t; t = t->next) {
    if (t == self || __atomic_load_n(&t->state, __ATOMIC_ACQUIRE) == THREAD_STARTING) continue;
    if (!vm_thread_suspend(t->ee)) {
      resume_all();
      return false;
    }
    stopped_[stop_count_++] = t;
    // A thread stopped while it changes its cache runs on a little and is stopped again.
    for (int tries = 0; unsafe_point(t->ee); tries++) {
      vm_thread_resume(t->ee);
      if (tries > 100000) {
        stop_count_--;
        resume_all();
        return false;
      }
      usleep(tries < 10 ? 0 : 50);
      if (!vm_thread_suspend(t->ee)) {
        stop_count_--;
        resume_all();
        return false;
      }
    }
  }
  return true;
}

// The collection itself; the caller holds the queue lock, the root-table locks and heap_lock_.
// The collecting thread's native stack counts from `self_low` up. The monitors of objects found
// dead go to *dead_monitors, for the caller to free once the world runs again and every lock is
// released.
bool collect_locked(ExecEnv *ee, const uint8_t *self_low, void **dead_monitors) {
  uint64_t t0 = now_ns();
  VmThread *self = ee_thread(ee);
  if (!stop_world(self)) return false;

  // Every cache's blocks into the bitmap; the caches are emptied.
  for (VmThread *t = vm_thread_list(); t; t = t->next) retire_cache(t->ee);

  // Roots. A stopped thread's stack counts from its stopped r1, less the zone below it that leaf
  // code may use.
  for (VmThread *t = vm_thread_list(); t; t = t->next) {
    if (t == self) {
      mark_thread(t, self_low, false);
    } else if (__atomic_load_n(&t->state, __ATOMIC_ACQUIRE) == THREAD_STARTING) {
      mark_thread(t, nullptr, false);
    } else {
      auto *sp = reinterpret_cast<const uint8_t *>(ee_sys_thread(t->ee)->gpr[1]);
      mark_thread(t, sp - PROTECTED_ZONE, true);
    }
  }
  vm_for_each_class(mark_class, nullptr);
  vm_for_each_interned(mark_object_root, nullptr);
  vm_for_each_jni_global(mark_object_root, nullptr);
  vm_for_each_busy_monitor(mark_monitor_object, nullptr);
  for (int i = 1; i <= 3; i++) mark_word(reinterpret_cast<uint64_t>(vm_exception_internal_object(i)));
  mark_vm_data();
  for (uint64_t i = 0; i < n_pending_; i++) mark_word(pending_[i] & ~1ull);
  drain();
  clear_references(false);
  queue_finalizable();
  clear_references(false);  // those reached only from objects being finalized
  clear_references(true);
  *dead_monitors = vm_unlink_dead_monitors(object_marked, nullptr);
  if (card_marking_) check_cards();
  sweep();
  if (card_marking_) age_and_clean_cards();

  // Widen the heap when less than 40% of it is free.
  uint64_t span = static_cast<uint64_t>(heap_top_ - heap_low_);
  if (used_ * 10 > span * 6) {
    uint64_t target = used_ * 5 / 2;
    if (target < span * 2) target = span * 2;
    if (target > span) grow(target - span);
  }
  resume_all();

  uint64_t pause = now_ns() - t0;
  gc_count_++;
  stats_.collections = gc_count_;
  stats_.last_pause_ns = pause;
  stats_.total_pause_ns += pause;
  if (pause > stats_.max_pause_ns) stats_.max_pause_ns = pause;
  return true;
}

void wake_finalizer();

// Takes the locks a collection needs, in their order (the compiler's first, see
// vm_collection_lock_compiler), and collects, clearing softly reachable referents when
// `clear_soft`. When `only_if` is not ~0 the collection is skipped if another one has happened
// since that count was read.
//
// The collecting thread's roots on its native stack are its callers' frames and their registers,
// which this function saves in its own frame; the stack below, where the collector itself runs,
// is not scanned, nor the header and parameter save area at the bottom of this frame (words its
// callees may store into but never do here, which keep whatever deeper calls left there).
__attribute__((noinline)) bool collect(ExecEnv *ee, uint64_t only_if, bool clear_soft = false) {
  __builtin_unwind_init();  // every callee-saved register of the callers into this frame
  const uint8_t *self_low = static_cast<const uint8_t *>(__builtin_frame_address(0)) + FRAME_BOTTOM;
  if (!ee || !ee_thread(ee) || !heap_low_) return false;
  bool compiler_locked = vm_collection_lock_compiler(ee);
  void *sys = ee_sys(ee);
  vm_sysmon_enter(sys, vm_queue_lock);
  vm_intern_table_lock();
  vm_jni_globals_lock();
  bool ok = true;
  void *dead_monitors = nullptr;
  {
    std::lock_guard<std::mutex> g(heap_lock_);
    if (only_if == ~0ull || only_if == gc_count_) {
      clear_soft_ = clear_soft;
      ok = collect_locked(ee, self_low, &dead_monitors);
      clear_soft_ = false;
    }
  }
  vm_jni_globals_unlock();
  vm_intern_table_unlock();
  vm_sysmon_exit(sys, vm_queue_lock);
  if (compiler_locked) vm_collection_unlock_compiler(ee);
  vm_free_monitors(dead_monitors);
  if (ok) wake_finalizer();
  if (verbose_ && ok)
    fprintf(stderr, "[GC #%llu: live %llu KiB, freed %llu KiB, heap %llu KiB, pause %.3f ms]\n",
            static_cast<unsigned long long>(stats_.collections),
            static_cast<unsigned long long>(stats_.live_bytes >> 10),
            static_cast<unsigned long long>(stats_.freed_bytes >> 10),
            static_cast<unsigned long long>((heap_top_ - heap_low_) >> 10),
            static_cast<double>(stats_.last_pause_ns) / 1e6);
  return ok;
}

// One piece of the finalizer thread's work: runs the finalizer of an object a collection queued,
// or enqueues a cleared reference that has a queue. False when nothing is pending. What it has
// taken stays reachable from its frames while it works on it.
__attribute__((noinline)) bool finalizer_step(ExecEnv *ee) {
  uint64_t work;
  {
    std::lock_guard<std::mutex> g(heap_lock_);
    if (!n_pending_) return false;
    work = pending_[--n_pending_];
    finalizer_busy_ = true;
  }
  void *obj = reinterpret_cast<void *>(work & ~1ull);
  if (work & 1)
    vm_call_virtual(ee, obj, "enqueue", "()Z", nullptr, 0);
  else
    vm_call_virtual(ee, obj, "finalize", "()V", nullptr, 0);
  if (vm_exception_pending(ee)) vm_take_exception(ee);  // uncaught exceptions are ignored
  return true;
}

// Zeroes the registers that calls may leave as they like (r0, r3-r12) once no value in them is
// wanted any more.
inline void clear_volatile_registers() {
  asm volatile("li 0,0\n\tli 3,0\n\tli 4,0\n\tli 5,0\n\tli 6,0\n\tli 7,0\n\tli 8,0\n\t"
               "li 9,0\n\tli 10,0\n\tli 11,0\n\tli 12,0"
               ::: "r0", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "memory");
}

// The finalizer thread. After each piece of work it keeps nothing it was given: the object lived
// only in the frames of finalizer_step and of the calls below it, which are over, and in
// registers; the stack memory below this frame and the registers calls leave behind are cleared
// before the piece counts as done (for runFinalization) and before the thread waits again, so
// that a finalized object is unreachable (and its phantom references can be enqueued) from then.
void finalizer_main(void *) {
  ExecEnv *ee = vm_current_ee();
  for (;;) {
    while (sem_wait(&finalizer_sem_) != 0 && errno == EINTR) {
    }
    for (;;) {
      bool worked = finalizer_step(ee);
      vm_clear_stack_below(ee);
      clear_volatile_registers();
      {
        std::lock_guard<std::mutex> g(heap_lock_);
        finalizer_busy_ = false;
        finalizer_idle_.notify_all();
      }
      if (!worked) break;
    }
  }
}

// After a collection: wakes the finalizer thread (made the first time) when work is pending.
void wake_finalizer() {
  {
    std::lock_guard<std::mutex> g(heap_lock_);
    if (!n_pending_) return;
  }
  static std::mutex create_lock;
  {
    std::lock_guard<std::mutex> g(create_lock);
    if (!finalizer_ee_) {
      sem_init(&finalizer_sem_, 0, 0);
      finalizer_ee_ = vm_system_thread_create("Finalizer", finalizer_main, nullptr);
      if (!finalizer_ee_) return;
    }
  }
  sem_post(&finalizer_sem_);
}

// The slow path of every allocation: a zeroed block with its size word, or 0 when the heap is
// exhausted even after a collection and widening.
uint8_t *alloc_slow(ExecEnv *ee, uint64_t size) {
  if (stress_ && ee && ee_thread(ee)) collect(ee, ~0ull);
  for (int attempt = 0;; attempt++) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> g(heap_lock_);
      if (ee && size <= SMALL_LIMIT) {
        if (refill_cache(ee, size) || (attempt >= 1 && grow(VM_TLH_CHUNK) && refill_cache(ee, size))) {
          uint8_t *b = cache_take(ee, size);
          if (b) return b;
        }
      } else {
        uint8_t *b = take_block(size);
        if (!b && attempt >= 1 && grow(size)) b = take_block(size);
        if (b) return b;
      }
      seen = gc_count_;
    }
    if (attempt >= 2) return nullptr;
    // A collection (unless another thread's collection just happened meanwhile); then widening;
    // then a collection that clears softly reachable referents, and widening again.
    if (attempt == 0) collect(ee, seen);
    else collect(ee, ~0ull, true);
  }
}

uint8_t *alloc_zeroed(ExecEnv *ee, uint64_t size) {
  size = (size + 7) & ~7ull;
  if (size < MIN_BLOCK) size = MIN_BLOCK;
  if (size > 0xffffffffull || !heap_low_) return nullptr;
  if (ee && size <= SMALL_LIMIT) {
    if (uint8_t *b = cache_take(ee, size)) return b;
  }
  // The slow path's frames saved the callers' registers and handled the new block's address; what
  // they leave below must not outlive the objects it names.
  uint8_t *b = alloc_slow(ee, size);
  vm_clear_stack_below(ee);
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void vm_heap_init(uint64_t max_bytes) {
  if (heap_low_) return;
  if (max_bytes < (16ull << 20)) max_bytes = 16ull << 20;
  if (max_bytes > VM_HEAP_MAX) max_bytes = VM_HEAP_MAX;
  max_bytes = (max_bytes + 0xffff) & ~0xffffull;
  // Class blocks, constant pools, static areas and method blocks lie below 2 GiB: compiled code
  // loads their addresses as sign-extended 32-bit values.
  meta_low_ = reserve_below(LOW_2G, META_SIZE, 0x20000000ull);
  if (!meta_low_) {
    fprintf(stderr, "Error: could not reserve metadata memory below 2 GiB\n");
    exit(1);
  }
  meta_high_ = meta_low_ + META_SIZE;
  meta_top_ = meta_low_;
  heap_low_ = reserve_heap(max_bytes);
  while (!heap_low_ && max_bytes > (64ull << 20)) {
    max_bytes /= 2;
    heap_low_ = reserve_heap(max_bytes);
  }
  if (!heap_low_) {
    fprintf(stderr, "Error: could not reserve the Java heap below 4 GiB\n");
    exit(1);
  }
  heap_high_ = heap_low_ + max_bytes;
  uint64_t bitmap_bytes = max_bytes / 64 + 8;
  alloc_bits_ = static_cast<uint64_t *>(reserve_any(bitmap_bytes));
  mark_bits_ = static_cast<uint64_t *>(reserve_any(bitmap_bytes));
  mark_cap_ = max_bytes / MIN_BLOCK / 4 + 4096;
  mark_stack_ = static_cast<uint8_t **>(reserve_any(mark_cap_ * sizeof(uint8_t *)));
  ref_arena_ = static_cast<uint8_t *>(reserve_any(REF_ARENA_SIZE));
  final_bits_ = static_cast<uint64_t *>(reserve_any(bitmap_bytes));
  old_bits_ = static_cast<uint64_t *>(reserve_any(bitmap_bytes));
  vm_card_table = static_cast<uint8_t *>(reserve_any(CARD_TABLE_SIZE));
  refs_cap_ = max_bytes / MIN_BLOCK + 1;
  discovered_ = static_cast<uint8_t **>(reserve_any(refs_cap_ * sizeof(uint8_t *)));
  pending_ = static_cast<uint64_t *>(reserve_any(refs_cap_ * sizeof(uint64_t)));
  if (!alloc_bits_ || !mark_bits_ || !mark_stack_ || !ref_arena_ || !final_bits_ || !discovered_ || !pending_ ||
      !old_bits_ || !vm_card_table) {
    fprintf(stderr, "Error: could not reserve the collector's tables\n");
    exit(1);
  }
  heap_top_ = heap_low_;
  grow(VM_HEAP_INITIAL < max_bytes ? VM_HEAP_INITIAL : max_bytes);
  const char *v = getenv("VAMOVM_VERBOSE_GC");
  verbose_ = v && *v && *v != '0';
  const char *st = getenv("VAMOVM_GC_STRESS");
  stress_ = st && *st && *st != '0';
}

uint8_t *vm_card_table = nullptr;
bool vm_gc_card_marking() { return card_marking_; }
void vm_gc_set_card_marking(bool on) { card_marking_ = on; }

uint8_t *vm_heap_low() { return heap_low_; }
uint8_t *vm_heap_high() { return heap_high_; }
bool vm_in_heap(const void *p) {
  auto *b = static_cast<const uint8_t *>(p);
  return b >= heap_low_ && b < heap_high_;
}
uint64_t vm_heap_used() { return __atomic_load_n(&used_, __ATOMIC_RELAXED); }
uint64_t vm_heap_committed() {
  return static_cast<uint64_t>(__atomic_load_n(&heap_top_, __ATOMIC_RELAXED) - heap_low_);
}
uint64_t vm_heap_capacity() { return static_cast<uint64_t>(heap_high_ - heap_low_); }

void *vm_alloc_block(ExecEnv *ee, uint64_t size) {
  uint8_t *b = alloc_zeroed(ee, size);
  return b ? b + 8 : nullptr;
}

void *vm_fast_alloc(uint64_t size, uint64_t first_word, uint32_t header_flags, ExecEnv *ee) {
  uint8_t *b = alloc_zeroed(ee, size);
  if (!b) return nullptr;
  *reinterpret_cast<uint64_t *>(b + 8) = first_word;
  *reinterpret_cast<uint32_t *>(b + 16) = header_flags;
  return b + 8;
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

bool vm_gc_collect(ExecEnv *ee) { return collect(ee, ~0ull); }

void vm_run_finalization(ExecEnv *) {
  std::unique_lock<std::mutex> g(heap_lock_);
  while ((n_pending_ || finalizer_busy_) && finalizer_ee_) {
    // A finalizer waiting in Object.wait or Thread.sleep may wait for the caller: stop there.
    VmThread *t = ee_thread(finalizer_ee_);
    if (t && __atomic_load_n(&t->wait_mutex, __ATOMIC_ACQUIRE)) break;
    finalizer_idle_.wait_for(g, std::chrono::milliseconds(10));
  }
}

__attribute__((noinline)) void vm_clear_stack_below(ExecEnv *ee) {
  volatile uint64_t words[512];  // in this function's frame, just below the caller's
  if (!ee) return;
  SysThread *s = ee_sys_thread(ee);
  auto *sp = static_cast<const uint8_t *>(__builtin_frame_address(0));
  if (sp < s->stack_low || sp >= s->stack_high) return;  // not on its own stack
  for (auto &w : words) w = 0;
}

void vm_heap_thread_end(ExecEnv *ee) {
  std::lock_guard<std::mutex> g(heap_lock_);
  retire_cache(ee);
}

VmGcStats vm_gc_stats() {
  std::lock_guard<std::mutex> g(heap_lock_);
  return stats_;
}

void *vm_heap_find_object(const void *p) {
  std::lock_guard<std::mutex> g(heap_lock_);
  uint8_t *b = find_block(reinterpret_cast<uint64_t>(p));
  return b ? b + 8 : nullptr;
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
  __atomic_store_n(&meta_top_, reinterpret_cast<uint8_t *>(top + size), __ATOMIC_RELEASE);
  return reinterpret_cast<void *>(top);
}
