// The run time's lookup of committed code by pc, for frame walks and exception dispatch: a
// lock-free cache of 128 entries in front of the registry (host/registry.h). Lookups that hit take
// no lock, so the trap handler and the exception dispatcher may use it.
#pragma once
#include <cstdint>

struct cc_info;
struct MethodBlock;

// The committed-code record whose code contains pc, or null.
cc_info *search_cached_committed_code0(void *pc);
// Its method block, or null.
MethodBlock *search_cached_committed_code(void *pc);
// Forgets every entry whose record is `record`; called by the registry when it removes the record.
// A lookup that starts after this returns no longer returns the record.
void invalidate_scc_cache(cc_info *record);

// ---- The cache itself, for tests ------------------------------------------------------------------
// Entry (pc >> 2) & 127 holds {pc, record}: key 0 is empty, SCC_BUSY an entry being written.
struct scc_entry {
  uint64_t key;
  uint64_t value;
};
constexpr int SCC_ENTRIES = 128;
constexpr uint64_t SCC_BUSY = 0xa1;
inline int scc_index(uint64_t pc) { return static_cast<int>((pc >> 2) & (SCC_ENTRIES - 1)); }
extern "C" scc_entry _scc_cache[SCC_ENTRIES];
// Raised by every invalidation before it scans; a fill that sees it change withdraws its entry.
extern uint64_t scc_generation;
// Called, when set, between a miss's registry search and its fill (tests force races with it).
extern void (*scc_after_search_hook)(void *pc, cc_info *found);
