// The committed-code search cache over the real registry: misses, hits, evictions, invalidation,
// lookups racing with deregistration on many threads, and the race of a fill with the
// invalidation of the record it found (forced through the hook between search and fill).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "host/registry.h"
#include "host/vamo.h"
#include "runtime/committed_code_cache.h"

namespace {

// The registry's lock needs a thread identity: a fake execution environment per thread.
void *thread_ee() {
  alignas(16) thread_local uint8_t ee[0x600];
  return ee;
}

constexpr uint64_t kBase = 0x10000000;
constexpr uint64_t kRange = 0x400;  // bytes of each fake body
uint64_t range_start(int i) { return kBase + uint64_t(i) * 0x1000; }

void add(cc_info *r, int i) {
  memset(r, 0, sizeof *r);
  register_committed_code0(r, nullptr, reinterpret_cast<void *>(range_start(i)),
                           reinterpret_cast<void *>(range_start(i) + kRange - 1),
                           reinterpret_cast<void *>(range_start(i)), nullptr, nullptr, nullptr,
                           nullptr);
}
void remove(cc_info *r) { deregister_committed_code(&r, 1); }
cc_info *lookup(uint64_t pc) { return search_cached_committed_code0(reinterpret_cast<void *>(pc)); }

int searches;  // registry searches of misses, counted through the hook

class SearchCache : public ::testing::Test {
 protected:
  void SetUp() override {
    vamo_EE = thread_ee;
    avl_tree_root = nullptr;
    init_register_committed_code_md();
    memset(_scc_cache, 0, sizeof _scc_cache);
    searches = 0;
    scc_after_search_hook = [](void *, cc_info *) { searches++; };
  }
  void TearDown() override {
    scc_after_search_hook = nullptr;
    avl_tree_root = nullptr;
  }
};

TEST_F(SearchCache, AMissAnswersNullAndLeavesTheCacheUnchanged) {
  cc_info r;
  add(&r, 0);
  scc_entry before[SCC_ENTRIES];
  memcpy(before, _scc_cache, sizeof before);
  EXPECT_EQ(lookup(range_start(0) + kRange), nullptr);
  EXPECT_EQ(lookup(range_start(5)), nullptr);
  EXPECT_EQ(memcmp(before, _scc_cache, sizeof before), 0);
  remove(&r);
}

TEST_F(SearchCache, AHitAfterTheFillNeedsNoSearch) {
  cc_info r;
  add(&r, 1);
  uint64_t pc = range_start(1) + 0x48;
  EXPECT_EQ(lookup(pc), &r);
  EXPECT_EQ(searches, 1);
  scc_entry &e = _scc_cache[scc_index(pc)];
  EXPECT_EQ(e.key, pc);
  EXPECT_EQ(e.value, reinterpret_cast<uint64_t>(&r));
  EXPECT_EQ(lookup(pc), &r);
  EXPECT_EQ(searches, 1) << "the second lookup hit";
  EXPECT_EQ(search_cached_committed_code(reinterpret_cast<void *>(pc)), r.mb);
  remove(&r);
}

TEST_F(SearchCache, PcsOfOneEntryEvictEachOtherAndStayRight) {
  cc_info a, b;
  add(&a, 2);
  add(&b, 3);
  uint64_t pa = range_start(2) + 0x10, pb = range_start(3) + 0x10;  // 0x1000 apart: one entry
  ASSERT_EQ(scc_index(pa), scc_index(pb));
  for (int round = 0; round < 3; round++) {
    EXPECT_EQ(lookup(pa), &a) << round;
    EXPECT_EQ(lookup(pb), &b) << round;
  }
  EXPECT_EQ(searches, 6) << "each lookup evicted the other pc";
  EXPECT_EQ(_scc_cache[scc_index(pb)].key, pb);
  remove(&a);
  remove(&b);
}

TEST_F(SearchCache, DeregistrationForgetsEveryEntryOfTheRecord) {
  cc_info r, other;
  add(&r, 4);
  add(&other, 6);
  for (uint64_t off = 0; off < kRange; off += 0x40) lookup(range_start(4) + off);
  lookup(range_start(6));
  remove(&r);
  for (const scc_entry &e : _scc_cache) {
    if (e.value == reinterpret_cast<uint64_t>(&r)) {
      EXPECT_EQ(e.key, 0u);
    }
  }
  EXPECT_EQ(_scc_cache[scc_index(range_start(6))].key, range_start(6)) << "others stay";
  for (uint64_t off = 0; off < kRange; off += 0x40) EXPECT_EQ(lookup(range_start(4) + off), nullptr);
  remove(&other);
}

TEST_F(SearchCache, AFillThatRacesTheInvalidationOfItsRecordWithdrawsIt) {
  // Between the search and the fill, the record found is deregistered: the invalidation's scan
  // passes the entry before the fill claims it.
  static cc_info r;
  add(&r, 7);
  uint64_t pc = range_start(7) + 0x20;
  scc_after_search_hook = [](void *, cc_info *found) {
    scc_after_search_hook = nullptr;
    remove(found);
  };
  EXPECT_EQ(lookup(pc), &r) << "found before it was removed";
  EXPECT_EQ(_scc_cache[scc_index(pc)].key, 0u) << "the entry was withdrawn";
  EXPECT_EQ(lookup(pc), nullptr) << "the removed record is not returned";
}

TEST_F(SearchCache, NoLookupReturnsARecordAfterItsInvalidationReturned) {
  // 20 ranges; a writer replaces their records (deregistration, then a new record for the same
  // range), stamping each removed record with the sequence number of its removal; eight readers
  // look up a few hundred pcs. A lookup may return a record removed while it ran, never one removed
  // before it began.
  constexpr int kRanges = 20, kReplacements = 1500, kReaders = 8;
  static cc_info pool[kRanges + kReplacements];
  static std::atomic<uint64_t> removed_at[kRanges + kReplacements];
  std::atomic<uint64_t> sequence{1};
  std::atomic<bool> done{false};
  std::atomic<int> failures{0}, hits{0};
  scc_after_search_hook = nullptr;
  cc_info *current[kRanges];
  for (int i = 0; i < kRanges; i++) {
    removed_at[i] = 0;
    add(&pool[i], i);
    current[i] = &pool[i];
  }
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; t++)
    readers.emplace_back([&, t] {
      uint32_t x = 12345u + t;
      while (!done.load()) {
        x = x * 1103515245u + 12345u;
        int range = (x >> 8) % kRanges;
        uint64_t pc = range_start(range) + ((x >> 16) % 16) * 0x40;
        uint64_t began = sequence.load();
        cc_info *r = lookup(pc);
        if (!r) continue;  // between a removal and the new record
        hits++;
        uint64_t at = removed_at[r - pool].load();
        if ((at != 0 && at <= began) || pc < r->start || pc > r->end) failures++;
      }
    });
  for (int k = 0; k < kReplacements; k++) {
    int range = k % kRanges;
    cc_info *old = current[range];
    remove(old);
    uint64_t stamp = sequence.load() + 1;  // stamped before readers can see the new number
    removed_at[old - pool] = stamp;
    sequence.store(stamp);
    cc_info *fresh = &pool[kRanges + k];
    removed_at[kRanges + k] = 0;
    add(fresh, range);
    current[range] = fresh;
    if (k % 64 == 0) sched_yield();
  }
  done = true;
  for (auto &t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(hits.load(), 0);
  for (int i = 0; i < kRanges; i++) remove(current[i]);
}

}  // namespace
