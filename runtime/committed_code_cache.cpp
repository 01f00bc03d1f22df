// The committed-code search cache: 128 entries {pc, record} shared by all threads without a lock.
//
// - A reader trusts an entry only when, with the key reserved (ldarx), the key is its pc, the
//   value is loaded dependent on the key, and the key's store-conditional back succeeds; an entry
//   rewritten in between counts as a miss.
// - A filler claims the entry with the busy key, stores the value, lwsync, then the pc as the key;
//   it gives up instead of waiting when another thread holds the entry.
// - Invalidation raises the generation, sync, then clears every entry holding the record, waiting
//   for a busy one to be completed first. A filler reads the generation before its registry search
//   and again after it published (sync between); when it changed, the filler withdraws its entry
//   (only while the key is still its pc). So either the invalidation's scan sees the entry, or the
//   filler sees the new generation: a record found before its removal from the registry cannot be
//   published after the invalidation's scan passed its entry.
#include "runtime/committed_code_cache.h"

#include <sched.h>

#include "host/registry.h"

extern "C" {
alignas(128) scc_entry _scc_cache[SCC_ENTRIES];
}
uint64_t scc_generation;
void (*scc_after_search_hook)(void *pc, cc_info *found);

namespace {

uint64_t addr(const void *p) { return reinterpret_cast<uint64_t>(p); }

// The hit check: true with the value when the entry holds pc and was not changed meanwhile.
bool cached_value(scc_entry *e, uint64_t pc, uint64_t *value) {
  uint64_t key, v, hit;
  asm volatile(
      "li %2,0\n\t"
      "ldarx %0,0,%3\n\t"
      "cmpd %0,%4\n\t"
      "bne- 1f\n\t"
      "xor %1,%0,%0\n\t"  // the value's load depends on the key's
      "ldx %1,%5,%1\n\t"
      "stdcx. %0,0,%3\n\t"
      "bne- 1f\n\t"
      "li %2,1\n"
      "1:"
      : "=&r"(key), "=&r"(v), "=&r"(hit)
      : "r"(&e->key), "r"(pc), "b"(&e->value)
      : "cr0", "memory");
  *value = v;
  return hit;
}

// Claims the entry with the busy key: false when another thread is filling it, or when the
// store-conditional failed.
bool claim(scc_entry *e) {
  uint64_t key, claimed;
  asm volatile(
      "li %1,0\n\t"
      "ldarx %0,0,%2\n\t"
      "cmpdi %0,%3\n\t"
      "beq- 1f\n\t"
      "li %0,%3\n\t"
      "stdcx. %0,0,%2\n\t"
      "bne- 1f\n\t"
      "li %1,1\n"
      "1:"
      : "=&r"(key), "=&r"(claimed)
      : "r"(&e->key), "i"(SCC_BUSY)
      : "cr0", "memory");
  return claimed;
}

// Completes a claimed entry: the value, lwsync, then the key, until the key's store succeeds.
void publish(scc_entry *e, uint64_t pc, uint64_t value) {
  uint64_t key;
  asm volatile(
      "1: ldarx %0,0,%1\n\t"
      "std %3,8(%1)\n\t"
      "lwsync\n\t"
      "stdcx. %2,0,%1\n\t"
      "bne- 1b"
      : "=&r"(key)
      : "b"(&e->key), "r"(pc), "r"(value)
      : "cr0", "memory");
}

// Empties the entry while its key is still pc.
void withdraw(scc_entry *e, uint64_t pc) {
  uint64_t key;
  asm volatile(
      "1: ldarx %0,0,%1\n\t"
      "cmpd %0,%2\n\t"
      "bne- 2f\n\t"
      "stdcx. %3,0,%1\n\t"
      "bne- 1b\n"
      "2:"
      : "=&r"(key)
      : "r"(&e->key), "r"(pc), "r"(uint64_t{0})
      : "cr0", "memory");
}

// Empties the entry unless another thread is filling it (false then).
bool clear_unless_busy(scc_entry *e) {
  uint64_t key, cleared;
  asm volatile(
      "1: li %1,0\n\t"
      "ldarx %0,0,%2\n\t"
      "cmpdi %0,%3\n\t"
      "beq- 2f\n\t"
      "stdcx. %4,0,%2\n\t"
      "bne- 1b\n\t"
      "li %1,1\n"
      "2:"
      : "=&r"(key), "=&r"(cleared)
      : "r"(&e->key), "i"(SCC_BUSY), "r"(uint64_t{0})
      : "cr0", "memory");
  return cleared;
}

}  // namespace

cc_info *search_cached_committed_code0(void *pc) {
  uint64_t p = addr(pc);
  // The two key values that mark empty and busy entries are never cached.
  if (p == 0 || p == SCC_BUSY) return search_committed_code0(pc);
  scc_entry *e = &_scc_cache[scc_index(p)];
  uint64_t value;
  if (cached_value(e, p, &value)) return reinterpret_cast<cc_info *>(value);
  // The generation is read before the registry is searched (acquire: the search cannot be made
  // earlier).
  uint64_t generation = __atomic_load_n(&scc_generation, __ATOMIC_ACQUIRE);
  cc_info *found = search_committed_code0(pc);
  if (!found) return nullptr;
  if (scc_after_search_hook) scc_after_search_hook(pc, found);
  if (!claim(e)) return found;
  publish(e, p, addr(found));
  asm volatile("sync" : : : "memory");
  if (__atomic_load_n(&scc_generation, __ATOMIC_RELAXED) != generation) withdraw(e, p);
  return found;
}

MethodBlock *search_cached_committed_code(void *pc) {
  cc_info *r = search_cached_committed_code0(pc);
  return r ? r->mb : nullptr;
}

void invalidate_scc_cache(cc_info *record) {
  __atomic_fetch_add(&scc_generation, 1, __ATOMIC_RELAXED);
  asm volatile("sync" : : : "memory");
  uint64_t value = addr(record);
  for (scc_entry &e : _scc_cache) {
    if (__atomic_load_n(&e.value, __ATOMIC_RELAXED) != value) continue;
    while (!clear_unless_busy(&e)) sched_yield();
  }
}
