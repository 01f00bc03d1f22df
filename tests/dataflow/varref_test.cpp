// VARREF lists against std::set<uint32_t>, the list comparisons and SAME_CHAIN, and where the
// nodes come from: the scratch arena while its top has room, then the dataflow pool.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/fail_alloc.h"
#include "dataflow_fixture.h"

namespace {

// Checks the ordered position lists by building them beside a std::set model or against literal
// positions, then reading them back as plain vectors. A position packs a block id in the high 16
// bits and an index in the low 16, so numeric order is block first, then index. The random tests
// run from fixed seeds; the others spell out contents, node identity and return values. The last
// two set the arena's top themselves to steer where nodes come from, and the final one makes the
// pool fail.
class Varref : public DataflowTest {
 protected:
  // Keeps list order and repeats, so a comparison with the model also catches misplaced or
  // duplicate nodes.
  std::vector<uint32_t> positions(const VARREF *l) {
    std::vector<uint32_t> v;
    for (; l; l = l->next) v.push_back(l->position);
    return v;
  }
  std::vector<uint32_t> positions(const std::set<uint32_t> &s) { return {s.begin(), s.end()}; }
  // A position: block ids spread over the whole 16-bit range so that ids of 0x8000 and more occur.
  uint32_t random_position(uint64_t &seed) {
    // Block ids run from 0 to 0xf002. With five indexes there are only 90 possible positions, so
    // repeats turn up among the 40 draws of a round.
    uint32_t block = uint32_t(ref_rand(seed) % 6) * 0x3000 + uint32_t(ref_rand(seed) % 3);
    return varref_position(block & 0xffff, uint32_t(ref_rand(seed) % 5));
  }
};

TEST_F(Varref, AddKeepsAscendingUnsignedOrderWithoutDuplicates) {
  uint64_t seed = 99;
  for (int round = 0; round < 30; round++) {
    // Only the middle head is used; its neighbours must still be null at the end of the round.
    VARREF *heads[3] = {nullptr, nullptr, nullptr};
    std::set<uint32_t> model;
    for (int k = 0; k < 40; k++) {
      uint32_t p = random_position(seed);
      ADD_VARREF(mi, df, heads, 1, p >> 16, p & 0xffff);
      model.insert(p);
      ASSERT_EQ(positions(heads[1]), positions(model));
    }
    EXPECT_EQ(heads[0], nullptr);
    EXPECT_EQ(heads[2], nullptr);
  }
  VARREF *h[1] = {nullptr};
  // These go in as first, new head, new tail and duplicate. A signed comparison would sort
  // 0x80000000 ahead of 0x7fff0009.
  ADD_VARREF(mi, df, h, 0, 0x8000, 0);
  ADD_VARREF(mi, df, h, 0, 0x7fff, 9);
  ADD_VARREF(mi, df, h, 0, 0xffff, 1);
  ADD_VARREF(mi, df, h, 0, 0x7fff, 9);
  EXPECT_EQ(positions(h[0]), (std::vector<uint32_t>{0x7fff0009, 0x80000000, 0xffff0001}));
}

TEST_F(Varref, MergeReportsExactlyTheAdditions) {
  uint64_t seed = 5;
  const int n = 6;
  for (int round = 0; round < 40; round++) {
    VARREF *d[n] = {}, *s[n] = {};
    std::set<uint32_t> md[n], ms[n];
    for (int i = 0; i < n; i++) {
      // List 2 always gets an empty source, which the head comparison at the end of the round
      // relies on.
      int nd = int(ref_rand(seed) % 5), ns = i == 2 ? 0 : int(ref_rand(seed) % 5);
      for (int k = 0; k < nd; k++) {
        uint32_t p = random_position(seed);
        ADD_VARREF(mi, df, d, i, p >> 16, p & 0xffff);
        md[i].insert(p);
      }
      for (int k = 0; k < ns; k++) {
        // In every fourth round a source repeats the smallest position of a non-empty destination,
        // so that merging such a pair adds nothing.
        uint32_t p = round % 4 == 0 && !md[i].empty() ? *md[i].begin() : random_position(seed);
        ADD_VARREF(mi, df, s, i, p >> 16, p & 0xffff);
        ms[i].insert(p);
      }
    }
    // Heads are saved before the merge because equal contents alone would not show that a list was
    // left in place.
    std::vector<const VARREF *> before(d, d + n);
    // Becomes true if at least one set gains a position, which is what the merge's return value
    // must report for the whole array.
    bool grows = false;
    for (int i = 0; i < n; i++)
      for (uint32_t p : ms[i]) grows |= md[i].insert(p).second;
    std::vector<std::vector<uint32_t>> src;
    for (int i = 0; i < n; i++) src.push_back(positions(s[i]));
    EXPECT_EQ(MERGE_VARREF(mi, df, d, s, n), grows ? 1u : 0u);
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(positions(d[i]), positions(md[i]));
      EXPECT_EQ(positions(s[i]), src[i]);  // the source is never changed
    }
    EXPECT_EQ(d[2], before[2]);  // an empty source leaves the destination untouched
  }
}

TEST_F(Varref, MergeIntoEmptyCopiesAndEqualListsAddNothing) {
  VARREF *s[1] = {nullptr}, *d[1] = {nullptr};
  ADD_VARREF(mi, df, s, 0, 3, 1);
  ADD_VARREF(mi, df, s, 0, 4, 0);
  EXPECT_EQ(MERGE_VARREF(mi, df, d, s, 1), 1u);
  EXPECT_EQ(positions(d[0]), positions(s[0]));
  // The nodes must be copies, or a later insertion into one list could show up in the other.
  EXPECT_NE(d[0], s[0]);
  EXPECT_NE(d[0]->next, s[0]->next);
  EXPECT_EQ(MERGE_VARREF(mi, df, d, s, 1), 0u);
  EXPECT_EQ(positions(d[0]), (std::vector<uint32_t>{0x30001, 0x40000}));
  EXPECT_EQ(MERGE_VARREF(mi, df, d, s, 0), 0u);
}

TEST_F(Varref, DuplicatesAreIndependent) {
  VARREF *s[3] = {nullptr, nullptr, nullptr}, *d[3] = {nullptr, nullptr, nullptr};
  ADD_VARREF(mi, df, s, 0, 1, 1);
  ADD_VARREF(mi, df, s, 2, 2, 2);
  ADD_VARREF(mi, df, s, 2, 2, 3);
  VARREF *old = nullptr;
  // List 1 has an entry while its source is empty, so duplication must replace the old head with
  // null rather than merge.
  ADD_VARREF(mi, df, d, 1, 9, 9);
  old = d[1];
  DUP_VARREF(mi, df, d, s, 3);
  EXPECT_EQ(SAME_VARREF(d, s, 3), 1u);
  EXPECT_EQ(d[1], nullptr);  // the nodes held before are dropped
  EXPECT_EQ(old->position, 0x90009u);
  // One addition goes before the copied nodes and one after. If the nodes were shared, the 3.0
  // linked at the tail would appear in the source too.
  ADD_VARREF(mi, df, d, 2, 2, 0);
  ADD_VARREF(mi, df, d, 2, 3, 0);
  EXPECT_EQ(positions(s[2]), (std::vector<uint32_t>{0x20002, 0x20003}));
  EXPECT_EQ(positions(d[2]), (std::vector<uint32_t>{0x20000, 0x20002, 0x20003, 0x30000}));
  // Works on the single list at index 2: its four nodes give way to a fresh copy of the source's
  // two.
  DUP_VARREF0(mi, df, d, s, 2);
  EXPECT_EQ(positions(d[2]), positions(s[2]));
  EXPECT_NE(d[2], s[2]);
}

TEST_F(Varref, ListComparisons) {
  VARREF *l[4] = {nullptr, nullptr, nullptr, nullptr};
  ADD_VARREF(mi, df, l, 0, 0, 1);
  ADD_VARREF(mi, df, l, 0, 0, 2);
  ADD_VARREF(mi, df, l, 1, 0, 1);
  ADD_VARREF(mi, df, l, 1, 0, 2);
  ADD_VARREF(mi, df, l, 1, 0, 3);
  ADD_VARREF(mi, df, l, 2, 0, 1);
  EXPECT_EQ(SAME_VARREF0(l[0], l[1]), 0u);  // (1, 2) against (1, 2, 3)
  EXPECT_EQ(SAME_VARREF0(l[1], l[0]), 0u);
  EXPECT_EQ(SAME_VARREF0(nullptr, nullptr), 1u);
  EXPECT_EQ(SAME_VARREF0(nullptr, l[2]), 0u);
  EXPECT_EQ(SAME_VARREF0(l[2], nullptr), 0u);
  // The arrays agree at index 0 and differ at index 1 (empty against one node), so the count
  // decides the result; zero or a negative count compares nothing and yields 1.
  VARREF *a[2] = {l[0], l[3]}, *b[2] = {l[0], l[2]};
  EXPECT_EQ(SAME_VARREF(a, b, 1), 1u);
  EXPECT_EQ(SAME_VARREF(a, b, 2), 0u);
  EXPECT_EQ(SAME_VARREF(a, b, 0), 1u);
  EXPECT_EQ(SAME_VARREF(a, b, -3), 1u);

  // Two separate nodes with the same position: equality must come from contents, not from
  // addresses.
  VARREF *one[1] = {nullptr}, *other[1] = {nullptr};
  ADD_VARREF(mi, df, one, 0, 4, 7);
  ADD_VARREF(mi, df, other, 0, 4, 7);
  const uint64_t list_a = reinterpret_cast<uint64_t>(one[0]);
  const uint64_t list_b = reinterpret_cast<uint64_t>(other[0]);
  const uint64_t list_c = reinterpret_cast<uint64_t>(l[0]);
  const uint32_t I = OPND_INLINE_CHAIN;
  struct Row {
    uint64_t a, b;
    uint32_t fa, fb;
    uint64_t same;
  } rows[] = {
      {0x40007, 0x40007, I, I, 1},            // inline / inline, equal
      {0x40007, 0x40008, I, I, 0},            // inline / inline, different
      {0xdead00040007ull, 0x40007, I, I, 1},  // only the low word holds the position
      {list_a, list_b, 0, 0, 1},              // list / list, equal contents
      {list_a, list_c, 0, 0, 0},              // list / list, different
      {0, 0, 0, 0, 1},                        // two empty lists
      {0x40007, list_a, I, 0, 0},             // inline against a one-node list of it
      {list_a, 0x40007, 0, I, 0},
      {0x40007, 0x40007, I, 1, 0},            // flags compared as values
  };
  for (const Row &r : rows)
    EXPECT_EQ(SAME_CHAIN(r.a, r.b, r.fa, r.fb), r.same) << std::hex << r.a << " " << r.b;
}

TEST_F(Varref, NodesComeFromTheArenaThenFromThePool) {
  // Room for three nodes and a half.
  df->arena.top = 3 * sizeof(VARREF) + 8;
  VARREF *h[1] = {nullptr};
  // Ascending insertion makes list order equal allocation order, so the flags below read as the
  // order in which nodes were obtained.
  for (uint32_t k = 0; k < 6; k++) ADD_VARREF(mi, df, h, 0, 1, k);
  std::vector<bool> arena;
  for (VARREF *n = h[0]; n; n = n->next) arena.push_back(in_arena(n));
  EXPECT_EQ(arena, (std::vector<bool>{true, true, true, false, false, false}));
  EXPECT_EQ(df->arena.top, 8u);
  EXPECT_EQ(positions(h[0]), (std::vector<uint32_t>{0x10000, 0x10001, 0x10002, 0x10003, 0x10004,
                                                    0x10005}));
}

TEST_F(Varref, AShortPoolLeavesThroughTheRecoveryPoint) {
  // With no arena room, every node has to come from the pool, where failures can be injected.
  df->arena.top = 0;
  VARREF *h[1] = {nullptr};
  ADD_VARREF(mi, df, h, 0, 1, 1);
  // With a recovery point the attempt leaves with -1.
  int code = bg_guarded([&] {
    fa_fail_alloc(mi->wmem_df, 0);
    // Position 1.0 would become the new head, so the check below shows that the failed attempt
    // left the old head in place.
    ADD_VARREF(mi, df, h, 0, 1, 0);
  });
  EXPECT_EQ(code, -1);
  EXPECT_EQ(positions(h[0]), (std::vector<uint32_t>{0x10001}));
  // Without one the position is not added and nothing null is stored.
  VARREF *d[1] = {nullptr};
  fa_fail_alloc(mi->wmem_df, 0);
  ADD_VARREF(mi, df, h, 0, 1, 0);
  EXPECT_EQ(positions(h[0]), (std::vector<uint32_t>{0x10001}));
  fa_fail_alloc(mi->wmem_df, 0);
  EXPECT_EQ(MERGE_VARREF(mi, df, d, h, 1), 0u);
  EXPECT_EQ(d[0], nullptr);
  // The argument is how many allocations succeed first: 1.2 is stored, then 1.3 fails and the list
  // keeps its two nodes.
  fa_fail_alloc(mi->wmem_df, 1);
  ADD_VARREF(mi, df, h, 0, 1, 2);
  ADD_VARREF(mi, df, h, 0, 1, 3);
  EXPECT_EQ(positions(h[0]), (std::vector<uint32_t>{0x10001, 0x10002}));
}

}  // namespace
