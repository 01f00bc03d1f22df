// Integer constants in registers and the TOC immediate pool: every value over a table of edge,
// power-of-two and random values, loaded with the pool available, with pooling off and with the
// pool's lock held by another party, then executed; the pool's reach from r2, sharing of equal
// values and appends from several threads at once.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <thread>

#include "exec_util.h"
#include "oracle.h"
#include "ppc/encoders.h"

namespace {

uint32_t blr() { return oracle_words(oracle, oracle_count, "blr").at(0); }

// The fixed seed gives the same list on each call, so all three modes test the same values.
std::vector<int64_t> constant_values() {
  std::vector<int64_t> v = {0, 1, -1, 32767, -32768, 32768, -32769, 0xffff, 0x10000, 0x12340000,
                            0x12345678, 2147483647, -2147483647, -2147483648ll, 0x80000000ll,
                            0xffffffffll, 0x7fff000000000000ll, static_cast<int64_t>(0xffffff0000000000ull),
                            0x123456789abcdef0ll, INT64_MIN, INT64_MAX, 0x100000000ll,
                            static_cast<int64_t>(0xfffffffd00000001ull)};
  for (int k = 0; k < 64; k++) {
    uint64_t p = uint64_t(1) << k;
    // Computed unsigned so that the edges wrap instead of overflowing: for k = 63 both p and -p
    // are INT64_MIN. Repeated values are harmless.
    for (uint64_t x : {p, -p, p - 1, p + 1, -(p + 1)}) v.push_back(static_cast<int64_t>(x));
  }
  std::mt19937_64 rng(0x5eed);
  for (int i = 0; i < 64; i++) v.push_back(static_cast<int64_t>(rng()));
  return v;
}

// With the lock held a new value cannot be appended, so the loader has to manage without a new
// pool entry.
enum Mode { POOL_ON, POOL_OFF, LOCK_HELD };

TEST(IntConstants, EveryValueLandsInTheRegister) {
  ASSERT_EQ(toc_pool_initialize(), 0);
  for (Mode mode : {POOL_ON, POOL_OFF, LOCK_HELD}) {
    uint32_t flags = mode == POOL_OFF ? uint32_t(EMIT_NO_TOC_POOL) : 0u;
    // The test plays the other party itself by setting the lock word; it is released after the
    // last value of the mode.
    if (mode == LOCK_HELD) toc_lock = 1;
    for (int64_t v : constant_values()) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " value 0x" << std::hex << v);
      // 64-bit loader.
      Built b8 = build_code([v](EmitContextT *c) { emit_move_gr_i8(c, 3, v); }, blr(), flags);
      EXPECT_EQ(static_cast<int64_t>(call_built(b8)), v);
      EXPECT_LE(b8.nwords, 5u);
      EXPECT_EQ(b8.error, 0u);
      // The sizing pass counts the shift form whatever the pool state, so its count is an upper
      // bound for the real emission, which may shrink to a pool load.
      uint32_t sized = size_words([v](EmitContextT *c) { emit_move_gr_i8(c, 3, v); }, flags).nwords;
      uint32_t shift_form =
          emit_words([v](EmitContextT *c) { emit_move_gr_i8(c, 3, v); }, EMIT_NO_TOC_POOL).nwords;
      EXPECT_EQ(sized, shift_form);
      EXPECT_GE(sized, b8.nwords);
      if (mode == POOL_OFF) {
        EXPECT_EQ(b8.nwords, shift_form);
      }
      // 32-bit loader: the low word sign-extended.
      Built b4 = build_code([v](EmitContextT *c) { emit_move_gr_i4(c, 31, v); emit_move_gr_gr(c, 3, 31); },
                            blr(), flags);
      // Only the low word counts: 0x80000000 must arrive as -2147483648 and 0xffffffff as -1.
      EXPECT_EQ(static_cast<int64_t>(call_built(b4)), static_cast<int64_t>(static_cast<int32_t>(v)));
      EXPECT_LE(b4.nwords, 3u);
      // The extra word is the move from r31 to r3, which the executed code has and the sized code
      // does not.
      EXPECT_EQ(size_words([v](EmitContextT *c) { emit_move_gr_i4(c, 31, v); }, flags).nwords + 1,
                b4.nwords);
    }
    toc_lock = 0;
  }
}

// A value new to the pool is built by the shift form while another party holds the lock.
TEST(IntConstants, BusyPoolLockGivesTheShiftForm) {
  ASSERT_EQ(toc_pool_initialize(), 0);
  toc_lock = 1;
  // This value must not be in the pool yet, since the test depends on its needing an append.
  const int64_t v = 0x0badc0ffee000001ll;
  // -1 cannot be mistaken for an offset, because real offsets are multiples of 8.
  EXPECT_EQ(defineImmedInToc(v), -1);
  Emitted e = emit_words([v](EmitContextT *c) { emit_move_gr_i8(c, 3, v); });
  EXPECT_EQ(e.nwords, emit_words([v](EmitContextT *c) { emit_move_gr_i8(c, 3, v); }, EMIT_NO_TOC_POOL).nwords);
  // Makes the last check meaningful: the shift form takes several words, the pool load just one.
  EXPECT_GT(e.nwords, 1u);
  toc_lock = 0;
  EXPECT_NE(defineImmedInToc(v), -1);
  EXPECT_EQ(emit_words([v](EmitContextT *c) { emit_move_gr_i8(c, 3, v); }).nwords, 1u);
}

// The pool must lie within one signed 16-bit displacement of r2, entries 8-byte aligned.
TEST(TocPool, EveryEntryIsWithinReachOfR2) {
  ASSERT_EQ(toc_pool_initialize(), 0);
  int64_t first = toc_pool_first_offset();
  RecordProperty("first_entry_offset", static_cast<int>(first));
  printf("TOC pool: first entry at r2%+lld, last at r2%+lld\n", static_cast<long long>(first),
         static_cast<long long>(first + TOC_POOL_BYTES - 8));
  EXPECT_GE(first, -32768);
  // The last entry starts 8 bytes before the pool's end. 32760 is the largest multiple of 8 that a
  // signed 16-bit displacement can hold.
  EXPECT_LE(first + TOC_POOL_BYTES - 8, 32760);
  EXPECT_EQ(first % 8, 0);
  EXPECT_EQ(reinterpret_cast<uint64_t>(tocStart), reinterpret_cast<uint64_t>(TOCspace));
  // The pointer difference counts 8-byte entries, hence the division.
  EXPECT_EQ(tocEnd - tocStart, TOC_POOL_BYTES / 8);
}

TEST(TocPool, EqualValuesShareOneEntry) {
  ASSERT_EQ(toc_pool_initialize(), 0);
  const uint64_t v = 0x1357924680acebdfull;
  int32_t a = defineImmedInToc(v);
  // An unchanged free pointer after the second call proves that the value was found and not
  // appended again.
  uint64_t *after_first = tocFree;
  int32_t b = defineImmedInToc(v);
  EXPECT_NE(a, -1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(tocFree, after_first);
  EXPECT_EQ(a % 8, 0);
  EXPECT_GE(a, -32768);
  EXPECT_LE(a, 32760);
  // Offsets are in bytes from `trueToc`, not entry indexes from `tocStart`.
  EXPECT_EQ(*reinterpret_cast<uint64_t *>(trueToc + a), v);
}

TEST(TocPool, ConcurrentAppendsStoreEachValueOnce) {
  ASSERT_EQ(toc_pool_initialize(), 0);
  const int threads = 8, per_thread = 200;
  // Sized up front, and each thread writes only its own row, so the results need no lock.
  std::vector<std::vector<int32_t>> offsets(threads, std::vector<int32_t>(per_thread));
  // Ranges overlap on purpose: 0x7e57000000000000 + 200 is asked for by thread 1 (j = 150), 2
  // (100), 3 (50) and 4 (0). The 1600 requests cover 550 distinct values.
  auto value = [](int i, int j) { return 0x7e57000000000000ull + uint64_t(i * 50 + j); };
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; i++)
    pool.emplace_back([&, i] {
      for (int j = 0; j < per_thread; j++) {
        int32_t off;
        while ((off = defineImmedInToc(value(i, j))) == -1) std::this_thread::yield();  // busy lock
        offsets[i][j] = off;
      }
    });
  // All threads must be done before the offsets and the pool are read without the lock.
  for (auto &t : pool) t.join();
  std::map<uint64_t, int32_t> agreed;
  for (int i = 0; i < threads; i++)
    for (int j = 0; j < per_thread; j++) {
      // `emplace` keeps the first offset stored for a value, so every later request for it is
      // compared with that one.
      auto [it, fresh] = agreed.emplace(value(i, j), offsets[i][j]);
      if (!fresh) {
        EXPECT_EQ(it->second, offsets[i][j]) << "threads disagree on an offset";
      }
      EXPECT_EQ(*reinterpret_cast<uint64_t *>(trueToc + offsets[i][j]), value(i, j));
    }
  std::set<uint64_t> seen;
  // Scans every used entry, since two threads could each append the same value and one copy would
  // go unnoticed in the offsets alone.
  for (uint64_t *p = tocStart; p < tocFree; p++) EXPECT_TRUE(seen.insert(*p).second) << "duplicate entry";
}

}  // namespace
