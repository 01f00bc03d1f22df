// One-word and multiword set operations against a model of the items (std::vector<bool>), with
// garbage in the bits past the last item: SAME_BITVEC ignores them, every other operation counts
// them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataflow.h"
#include "support/dataflow_ref.h"

namespace {

const int kSizes[] = {0, 1, 63, 64, 65, 127, 128, 130};

// A vector of n items from a model, with random bits past the last item.
std::vector<uint64_t> vec_of(const RefSet &s, uint64_t &seed) {
  std::vector<uint64_t> v(s.size() / 64 + 2);
  for (auto &w : v) w = ref_rand(seed);
  ref_to_vector(s, v.data());
  return v;
}

// The words the operations look at: (n + 63) / 64, tail bits included.
bool words_zero(const std::vector<uint64_t> &v, int n) {
  for (int k = 0; k < (n + 63) / 64; k++)
    if (v[k]) return false;
  return true;
}

TEST(BitVector, SameBitvecComparesItemsOnly) {
  uint64_t seed = 0x1234567;
  for (int n : kSizes) {
    for (int round = 0; round < 40; round++) {
      RefSet a = ref_random_set(n, seed, 50);
      RefSet b = round % 3 ? a : ref_random_set(n, seed, 50);
      if (round % 5 == 1 && n > 0) {
        size_t i = ref_rand(seed) % n;
        b[i] = !b[i];
      }
      std::vector<uint64_t> va = vec_of(a, seed), vb = vec_of(b, seed);
      EXPECT_EQ(SAME_BITVEC(va.data(), vb.data(), n), a == b ? 1u : 0u) << "n=" << n;
    }
  }
}

TEST(BitVector, ZeroTestsCountTheTailBits) {
  uint64_t seed = 0xabcdef;
  for (int n : kSizes) {
    for (int round = 0; round < 40; round++) {
      int density = round % 4 == 0 ? 0 : (round % 4 == 1 ? 2 : 40);
      RefSet a = ref_random_set(n, seed, density), b = ref_random_set(n, seed, 60),
             c = ref_random_set(n, seed, 60);
      std::vector<uint64_t> va = vec_of(a, seed), vb = vec_of(b, seed), vc = vec_of(c, seed);
      if (round % 2) {
        // No tail garbage in a: the results then follow the items alone.
        va.assign(va.size(), 0);
        ref_to_vector(a, va.data());
      }
      auto combine = [&](auto f) {
        std::vector<uint64_t> r(va.size());
        for (size_t k = 0; k < r.size(); k++) r[k] = f(va[k], vb[k], vc[k]);
        return r;
      };
      EXPECT_EQ(IS_ZERO_BITVEC(va.data(), n), words_zero(va, n) ? 1u : 0u);
      EXPECT_EQ(IS_ZERO_AND_BITVEC(va.data(), vb.data(), n),
                words_zero(combine([](uint64_t x, uint64_t y, uint64_t) { return x & y; }), n));
      EXPECT_EQ(IS_ZERO_NAND_BITVEC(va.data(), vb.data(), n),
                words_zero(combine([](uint64_t x, uint64_t y, uint64_t) { return x & ~y; }), n));
      EXPECT_EQ(IS_ZERO_MASK_AND_BITVEC(va.data(), vb.data(), vc.data(), n),
                words_zero(combine([](uint64_t x, uint64_t y, uint64_t z) { return x & y & z; }), n));
      EXPECT_EQ(IS_ZERO_MASK_NAND_BITVEC(va.data(), vb.data(), vc.data(), n),
                words_zero(combine([](uint64_t x, uint64_t y, uint64_t z) { return x & y & ~z; }), n));
      if (round % 2) {
        bool empty = true;
        for (bool x : a) empty = empty && !x;
        EXPECT_EQ(IS_ZERO_BITVEC(va.data(), n), empty ? 1u : 0u);
      }
    }
  }
}

TEST(BitVector, NsetsCountsItemsFromTheTop) {
  const uint64_t patterns[] = {~uint64_t(0), 0, 0x8000000000000001ull, 0xf0f0f0f0f0f0f0f0ull,
                               0x0123456789abcdefull};
  for (uint64_t w : patterns) {
    for (int n = 0; n <= 64; n++) {
      uint64_t expect = 0;
      for (int i = 0; i < n; i++) expect += (w >> (63 - i)) & 1;
      EXPECT_EQ(NSETS_BASE(w, n), expect) << std::hex << w << std::dec << " n=" << n;
    }
    EXPECT_EQ(NSETS_BASE(w, -1), 0u);
  }
  uint64_t seed = 77;
  for (int n : kSizes) {
    RefSet a = ref_random_set(n, seed, 50);
    std::vector<uint64_t> va = vec_of(a, seed);
    uint64_t expect = 0;
    for (bool x : a) expect += x;
    EXPECT_EQ(NSETS_BITVEC(va.data(), n), expect) << "n=" << n;
  }
}

TEST(BitVector, EdgeRows) {
  uint64_t a[3] = {~uint64_t(0), ~uint64_t(0), ~uint64_t(0)}, b[3] = {0, 0, 0};
  // n = 0: everything is the same and empty.
  EXPECT_EQ(SAME_BITVEC(a, b, 0), 1u);
  EXPECT_EQ(IS_ZERO_BITVEC(a, 0), 1u);
  EXPECT_EQ(IS_ZERO_AND_BITVEC(a, a, 0), 1u);
  EXPECT_EQ(IS_ZERO_NAND_BITVEC(a, b, 0), 1u);
  EXPECT_EQ(IS_ZERO_MASK_AND_BITVEC(a, a, a, 0), 1u);
  EXPECT_EQ(IS_ZERO_MASK_NAND_BITVEC(a, a, b, 0), 1u);
  EXPECT_EQ(NSETS_BITVEC(a, 0), 0u);
  EXPECT_EQ(Isnot_same_bitvector(a, b, 0), 0u);
  EXPECT_EQ(SAME_BITVEC(a, b, -5), 1u);
  // n = 65: word 0 whole and the most significant bit of word 1.
  uint64_t x[2] = {5, 0x8000000000000000ull}, y[2] = {5, 0xffffffffffffffffull};
  EXPECT_EQ(SAME_BITVEC(x, y, 65), 1u);
  y[1] = 0x7fffffffffffffffull;
  EXPECT_EQ(SAME_BITVEC(x, y, 65), 0u);
  // n = 130 counts 64 + 64 + the two most significant bits of the third word.
  uint64_t z[3] = {~uint64_t(0), ~uint64_t(0), 0xe000000000000000ull};
  EXPECT_EQ(NSETS_BITVEC(z, 130), 130u);
  EXPECT_EQ(NSETS_BASE(~uint64_t(0), 64), 64u);
  // The two layouts: item 64 is bit 63 of word 1 in a set, bit 0 of word 1 in a row.
  uint64_t s[2] = {0, 0}, row[2] = {0, 0};
  dataflow_bv_set(s, 64);
  dominator_bv_set(row, 64);
  EXPECT_EQ(s[1], 0x8000000000000000ull);
  EXPECT_EQ(row[1], 1u);
}

TEST(BitVector, IsnotSameComparesWholeWords) {
  uint64_t a[3] = {1, 2, 3}, b[3] = {1, 2, 3};
  EXPECT_EQ(Isnot_same_bitvector(a, b, 130), 0u);
  b[2] = 0x8000000000000003ull;  // past item 129, still compared
  EXPECT_EQ(Isnot_same_bitvector(a, b, 130), 1u);
  EXPECT_EQ(Isnot_same_bitvector(a, b, 128), 0u);
  b[0] = 0;
  EXPECT_EQ(Isnot_same_bitvector(a, b, 1), 1u);
}

TEST(BitVector, ShowFormatsFromTheLeastSignificantBit) {
  char buf[96];
  EXPECT_EQ(jit_format_BitvectorT_word(buf, 0x13, 6), 7u);
  EXPECT_STREQ(buf, "1100 10");
  jit_format_BitvectorT_word(buf, 0x8000000000000001ull, 64);
  EXPECT_EQ(std::string(buf),
            "1000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0001 ");
  jit_format_BitvectorT_word(buf, ~uint64_t(0), 0);
  EXPECT_STREQ(buf, "");
  uint64_t v[3] = {1, 2, 3};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  jit_show_BitvectorT(v, 130);
  jit_show_BitvectorT(v, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
