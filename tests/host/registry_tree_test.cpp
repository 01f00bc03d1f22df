// The registry's AVL tree against a reference model: random inserts (some with equal starts) and
// deletes (of nodes and of chained records), with every invariant checked after each operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/registry.h"

namespace {

// The model: per start, the records in the order the tree keeps them (node first, then the
// chain; a new record goes directly behind the node).
using Model = std::map<uint64_t, std::vector<cc_info *>>;

// In-order check of one subtree against the model (iterator `it` advances over the model's
// starts): order, balance = height(right) - height(left) in {-1, 0, 1}, count = 1 + chain length,
// chain contents. Answers the height, or -1 with a message in *why.
int check_subtree(cc_info *n, Model::const_iterator &it, Model::const_iterator end,
                  std::string *why) {
  // An empty subtree has height 0 and leaves the iterator where it is. Failure is -1, which no
  // real height can be.
  if (!n) return 0;
  int hl = check_subtree(n->left, it, end, why);
  if (hl < 0) return -1;
  // The left subtree has moved the iterator past all smaller starts, so it must now stand at this
  // node's start. The node must also be the first record the model holds there.
  if (it == end || it->first != n->start || it->second[0] != n) {
    *why = "node order or identity differs at start " + std::to_string(n->start);
    return -1;
  }
  const auto &recs = it->second;
  size_t i = 0;
  for (cc_info *c = n; c; c = c->same_start_next, i++)
    if (i >= recs.size() || c != recs[i]) {
      *why = "chain differs at start " + std::to_string(n->start);
      return -1;
    }
  // The loop above catches a chain that is too long or in the wrong order. This catches one that
  // ends early, and a stored count that disagrees.
  if (i != recs.size() || n->count != i) {
    *why = "count differs at start " + std::to_string(n->start);
    return -1;
  }
  ++it;
  int hr = check_subtree(n->right, it, end, why);
  if (hr < 0) return -1;
  // The stored balance is compared with heights measured by the recursion, so an error in the
  // tree's own bookkeeping cannot hide itself.
  if (n->balance != hr - hl || n->balance < -1 || n->balance > 1) {
    *why = "balance " + std::to_string(n->balance) + " at start " + std::to_string(n->start);
    return -1;
  }
  return 1 + std::max(hl, hr);
}

// Returns an empty string when everything agrees, otherwise a description of the first difference.
// It checks the whole structure and then tries four random addresses below span.
std::string check_against(cc_info *root, const Model &model, std::mt19937 &rng, uint64_t span) {
  std::string why;
  auto it = model.cbegin();
  if (check_subtree(root, it, model.cend(), &why) < 0) return why;
  // The walk used up the nodes but not the model, so a start is missing from the tree.
  if (it != model.cend()) return "tree lacks start " + std::to_string(it->first);
  for (int k = 0; k < 4; k++) {
    uint64_t pc = rng() % span;
    cc_info *expect = nullptr;
    // upper_bound gives the first start above pc, so one step back is the greatest start not above
    // it. With starts 16, 32 and 48 and pc 37 it finds 48 and steps back to 32, a hit if that
    // node's end is at least 37.
    auto m = model.upper_bound(pc);
    if (m != model.begin()) {
      --m;
      // Only the node's end decides. A chained record with a larger end does not extend the range.
      if (pc <= m->second[0]->end) expect = m->second[0];
    }
    if (avl_tree_search(root, pc) != expect) return "lookup of pc " + std::to_string(pc);
  }
  return "";
}

TEST(RegistryTree, RandomOperationsMatchReference) {
  // 300 records share 128 possible starts, so chains form often.
  constexpr int kStarts = 128, kRecords = 300, kOps = 100000;
  constexpr uint64_t kGrid = 16;
  std::vector<cc_info> pool(kRecords);
  std::vector<cc_info *> free_recs, used;
  for (auto &r : pool) free_recs.push_back(&r);
  // The fixed seed repeats the same sequence in each run, so the operation number in a failure
  // message can be reproduced.
  std::mt19937 rng(12345);
  Model model;
  cc_info *root = nullptr;
  int chained_deletes = 0, node_deletes = 0, equal_inserts = 0;
  for (int op = 0; op < kOps; op++) {
    // Inserts when nothing is in the tree, deletes when no record is free, and otherwise inserts
    // 55 times in 100, so the tree tends to fill up.
    bool insert = !free_recs.empty() && (used.empty() || rng() % 100 < 55);
    if (insert) {
      size_t fi = rng() % free_recs.size();
      cc_info *r = free_recs[fi];
      // Moves the last element into the gap, which removes the chosen one without shifting the
      // rest.
      free_recs[fi] = free_recs.back();
      free_recs.pop_back();
      *r = cc_info{};
      r->start = (rng() % kStarts) * kGrid;
      // Start 32 gives an end from 32 to 47, which stays below the next possible start, 48.
      r->end = r->start + rng() % kGrid;  // disjoint from every other start
      auto &recs = model[r->start];
      if (!recs.empty()) equal_inserts++;
      int grew = avl_tree_add(r, &root);
      if (grew && !recs.empty()) FAIL() << "a chained insert grew the tree";
      // The first record of a start becomes the node. A later one goes to index 1, directly behind
      // the node, as the tree does it.
      recs.insert(recs.empty() ? recs.end() : recs.begin() + 1, r);
      used.push_back(r);
    } else {
      size_t ui = rng() % used.size();
      cc_info *r = used[ui];
      used[ui] = used.back();
      used.pop_back();
      auto &recs = model[r->start];
      if (recs[0] == r) node_deletes++; else chained_deletes++;
      // Saved first, so that erasing the model entry does not depend on what deletion leaves in
      // the record.
      uint64_t start = r->start;
      avl_tree_delete(r, &root);
      recs.erase(std::find(recs.begin(), recs.end(), r));
      // An entry without records must go, because the checks read its first element. The reference
      // recs is dead after this.
      if (recs.empty()) model.erase(start);
      free_recs.push_back(r);
    }
    // The span is 128 * 16 + 16 = 2064, while the highest possible end is 127 * 16 + 15 = 2047, so
    // some lookups fall past every record.
    std::string why = check_against(root, model, rng, kStarts * kGrid + kGrid);
    if (!why.empty()) FAIL() << why << " after operation " << op;
  }
  // Guards the test itself: without enough of each kind of operation a pass would say little.
  EXPECT_GT(equal_inserts, 1000);
  EXPECT_GT(chained_deletes, 1000);
  EXPECT_GT(node_deletes, 1000);
}

TEST(RegistryTree, DeletingARecordNotInTheTreeChangesNothing) {
  cc_info a{}, b{}, stray{};
  a.start = 10, a.end = 20;
  b.start = 30, b.end = 40;
  // Has the same start and end as a but was never added. Deletion must therefore match the
  // record's identity, not its address range.
  stray.start = 10, stray.end = 20;
  cc_info *root = nullptr;
  avl_tree_add(&a, &root);
  avl_tree_add(&b, &root);
  EXPECT_EQ(avl_tree_delete(&stray, &root), 0);
  EXPECT_EQ(avl_tree_search(root, 15), &a);
  EXPECT_EQ(a.count, 1u);
}

TEST(RegistryTree, InsertingOneTwoThreeRotatesToTwo) {
  cc_info r[3]{};
  cc_info *root = nullptr;
  for (int i = 0; i < 3; i++) {
    r[i].start = i + 1;
    r[i].end = i + 1;
    avl_tree_add(&r[i], &root);
  }
  // Ascending inserts lean the tree to the right, and the third one forces a single left rotation.
  // A fatal assertion is used because the next lines dereference the root.
  ASSERT_EQ(root, &r[1]);
  EXPECT_EQ(root->balance, 0);
  EXPECT_EQ(root->left, &r[0]);
  EXPECT_EQ(root->right, &r[2]);
  for (cc_info *leaf : {&r[0], &r[2]}) {
    EXPECT_EQ(leaf->left, nullptr);
    EXPECT_EQ(leaf->right, nullptr);
    EXPECT_EQ(leaf->balance, 0);
  }
}

TEST(RegistryTree, SecondOfAChainTakesOverTheNode) {
  // Starts 20 (the chain), 10 and 30 as children, 40 below 30: the node has balance +1.
  cc_info first{}, second{}, l{}, r{}, rr{};
  first.start = second.start = 20;
  // The ends differ, so address 27 tells which of the two records is the node: first covers it and
  // second does not.
  first.end = 29, second.end = 25;
  l.start = 10, l.end = 19;
  r.start = 30, r.end = 39;
  rr.start = 40, rr.end = 49;
  cc_info *root = nullptr;
  // second arrives after first with the same start, so it is chained and adds no level.
  for (cc_info *c : {&first, &l, &r, &second, &rr}) avl_tree_add(c, &root);
  ASSERT_EQ(root, &first);
  EXPECT_EQ(first.count, 2u);
  EXPECT_EQ(first.same_start_next, &second);
  EXPECT_EQ(avl_tree_search(root, 27), &first);  // lookups return the node
  // The answer is 0 because the height stays the same: another record steps into the node's place.
  EXPECT_EQ(avl_tree_delete(&first, &root), 0);
  ASSERT_EQ(root, &second);
  // The successor takes over both children and the balance, while its count drops to 1 because
  // nothing is chained behind it.
  EXPECT_EQ(second.left, &l);
  EXPECT_EQ(second.right, &r);
  EXPECT_EQ(second.balance, 1);
  EXPECT_EQ(second.count, 1u);
  EXPECT_EQ(avl_tree_search(root, 25), &second);
  // 27 was covered while first was the node, but second ends at 25.
  EXPECT_EQ(avl_tree_search(root, 27), nullptr);
}

TEST(RegistryTree, EndIsInclusive) {
  cc_info a{};
  a.start = 0x1000, a.end = 0x10ff;
  cc_info *root = nullptr;
  avl_tree_add(&a, &root);
  EXPECT_EQ(avl_tree_search(root, 0xfff), nullptr);
  EXPECT_EQ(avl_tree_search(root, 0x1000), &a);
  EXPECT_EQ(avl_tree_search(root, 0x10ff), &a);
  EXPECT_EQ(avl_tree_search(root, 0x1100), nullptr);
}

int collect(cc_info *r, int depth, void *arg) {
  // Stores the depth with each record, so the test can check the level as well as the order.
  static_cast<std::vector<std::pair<cc_info *, int>> *>(arg)->push_back({r, depth});
  return 0;
}

TEST(RegistryTree, WalkVisitsNodesInOrderAndSkipsEmptyAndChained) {
  cc_info a{}, b{}, c{}, chained{}, empty{};
  a.start = 10, a.end = 19;
  b.start = 20, b.end = 29;
  c.start = 30, c.end = 39;
  chained.start = 20, chained.end = 22;
  // Start equals end, so the walk does not report this record although it is a node of the tree.
  empty.start = 40, empty.end = 40;
  cc_info *root = nullptr;
  for (cc_info *x : {&a, &b, &c, &chained, &empty}) avl_tree_add(x, &root);
  std::vector<std::pair<cc_info *, int>> seen;
  int height = avl_tree_walk(root, 0, collect, &seen, nullptr);
  // b is the root, c is below it and the empty record below c. The height counts that third level
  // even though its node is not reported.
  EXPECT_EQ(height, 3);
  // Five records were added but three are seen: the chained one is behind b and the empty one is
  // skipped.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, &a);
  EXPECT_EQ(seen[1].first, &b);
  EXPECT_EQ(seen[1].second, 0);  // the root
  EXPECT_EQ(seen[2].first, &c);
  EXPECT_EQ(seen[2].second, 1);
  EXPECT_EQ(avl_tree_walk(nullptr, 0, collect, &seen, nullptr), 0);
}

}  // namespace
