// The block-edge, rare-path and reference-chain routines: predecessor counts on deleted edges,
// the rare-path clearing (a 200,000-block chain and a cycle included), the list operation of the
// reference chains, the bytecode-level deletions of loads and increments with inline and list
// chains, and each routine that no stage calls once.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/block_edge.h"
#include "support/block_graph.h"

namespace {

// ---------------------------------------------------------------------------------------------
// DecrementBackward

TEST(DecrementBackward, CountsAndPads) {
  minfo *mi = bg_build("B1: if B3\nB2: fall\nB3: return\n");
  bbattr *b3 = mi->bbattr[3];
  ASSERT_EQ(b3->n_pred, 2u);
  DecrementBackward(mi, 1, 3);
  EXPECT_EQ(b3->n_pred, 1u);
  DecrementBackward(mi, 2, 3);
  EXPECT_EQ(b3->n_pred, 0u);
  DecrementBackward(mi, 2, 3);  // already 0: stays
  EXPECT_EQ(b3->n_pred, 0u);
  bbattr *b2 = mi->bbattr[2];
  b2->flags |= BB_DELETED;  // a pad block: never counted
  b2->n_pred = 3;
  DecrementBackward(mi, 1, 2);
  EXPECT_EQ(b2->n_pred, 3u);
  bg_free(mi);
}

// ---------------------------------------------------------------------------------------------
// ClearRarePath

std::string rare_set(minfo *mi) {
  std::string s;
  for (uint32_t i = 0; i < mi->n_bb; i++)
    if (mi->bbattr[i]->flags2 & BB2_RARE) s += "B" + std::to_string(i) + " ";
  return s;
}

TEST(ClearRarePath, UnmarkedBlockDoesNothing) {
  minfo *mi = bg_build("B1: if B3\nB2: rare fall\nB3: rare return\n");
  ClearRarePath(mi, 1);
  EXPECT_EQ(rare_set(mi), "B2 B3 ");
  bg_free(mi);
}

TEST(ClearRarePath, StopsAtTheFirstUnmarkedBlockOnEachPath) {
  // B1 -> B2, B4; B2 -> B3; B3 unmarked stops the path before B5; B4 -> B5.
  minfo *mi = bg_build(
      "B1: rare if B4\nB2: rare fall\nB3: goto B5\nB4: rare fall\nB5: rare fall\nB6: rare return\n"
      "B7: rare return\n");
  ClearRarePath(mi, 1);
  EXPECT_EQ(rare_set(mi), "B7 ");
  bg_free(mi);
}

TEST(ClearRarePath, CycleTerminates) {
  minfo *mi = bg_build("B1: rare fall\nB2: rare fall\nB3: rare if B1\nB4: return\n");
  ClearRarePath(mi, 2);
  EXPECT_EQ(rare_set(mi), "");
  bg_free(mi);
}

// A chain of 200,000 rare blocks, each also naming itself and its predecessor: no recursion depth.
TEST(ClearRarePath, LongChainWithoutRecursion) {
  const uint32_t n = 200000;
  std::vector<bbattr> blocks(n);
  std::vector<bbattr *> table(n);
  std::vector<int32_t> succ(3 * n);
  for (uint32_t i = 0; i < n; i++) {
    bbattr &b = blocks[i];
    memset(static_cast<void *>(&b), 0, sizeof b);
    b.id = i;
    b.flags2 = BB2_RARE;
    b.succ = &succ[3 * i];
    b.n_succ = i + 1 < n ? 3 : 0;
    succ[3 * i] = (int32_t)(i ? i - 1 : 0);
    succ[3 * i + 1] = (int32_t)i;
    succ[3 * i + 2] = (int32_t)(i + 1);
    table[i] = &b;
  }
  minfo mi{};
  mi.bbattr = table.data();
  mi.n_bb = n;
  blocks[n - 1].flags2 = 0;  // the chain ends at an unmarked block
  blocks[n - 1].n_succ = 0;
  ClearRarePath(&mi, 0);
  uint32_t left = 0;
  for (const bbattr &b : blocks) left += (b.flags2 & BB2_RARE) != 0;
  EXPECT_EQ(left, 0u);
}

// ---------------------------------------------------------------------------------------------
// Reference chains

struct Chains {
  std::vector<refchain_node *> nodes;
  uint64_t list(std::initializer_list<uint32_t> positions) {
    refchain_node *head = nullptr, **tail = &head;
    for (uint32_t p : positions) {
      refchain_node *n = new refchain_node{p, nullptr};
      nodes.push_back(n);
      *tail = n;
      tail = &n->next;
    }
    return reinterpret_cast<uint64_t>(head);
  }
  ~Chains() {
    for (refchain_node *n : nodes) delete n;
  }
};

std::vector<uint32_t> positions(uint64_t field) {
  std::vector<uint32_t> v;
  for (auto *n = reinterpret_cast<refchain_node *>(field); n; n = n->next) v.push_back(n->position);
  return v;
}

TEST(DeleteRefFromRefchain, TheCasesOfTheList) {
  Chains c;
  uint64_t f = 0;
  EXPECT_EQ(delete_ref_from_refchain(&f, 0x10002), 0);  // empty
  EXPECT_EQ(f, 0u);

  f = c.list({0x10002, 0x20003});  // two nodes, one matches: one left, written inline
  EXPECT_EQ(delete_ref_from_refchain(&f, 0x10002), 1);
  EXPECT_EQ(refchain_inline(&f), 0x20003u);

  f = c.list({0x30001});  // one node that does not match: written inline too
  EXPECT_EQ(delete_ref_from_refchain(&f, 0x10002), 1);
  EXPECT_EQ(refchain_inline(&f), 0x30001u);

  f = c.list({0x30001});  // one matching node: the list becomes empty
  EXPECT_EQ(delete_ref_from_refchain(&f, 0x30001), 0);
  EXPECT_EQ(f, 0u);

  f = c.list({0x10001, 0x20002, 0x10001});  // only the first of equal positions goes
  EXPECT_EQ(delete_ref_from_refchain(&f, 0x10001), 0);
  EXPECT_EQ(positions(f), (std::vector<uint32_t>{0x20002, 0x10001}));

  f = c.list({0x10001, 0x20002, 0x30003});  // three nodes, none matches
  EXPECT_EQ(delete_ref_from_refchain(&f, 0x40004), 0);
  EXPECT_EQ(positions(f).size(), 3u);
}

// A method with local accesses at bytecode level: B1 has five attributes, B2 four.
class RefChains : public ::testing::Test {
 protected:
  void SetUp() override { mi = bg_build("B1: nop*5\nB2: nop*4 return\n"); }
  void TearDown() override { bg_free(mi); }
  cattr *at(uint32_t b, uint32_t i) { return mi->bbattr[b]->cattr[i]; }
  cattr *access(uint32_t b, uint32_t i, unsigned opcode) {
    cattr *c = at(b, i);
    memset(static_cast<void *>(c), 0, sizeof *c);
    c->word0 = opcode;
    c->pc = 10 * b + i;
    c->slot[0].kind = 0x11;
    c->slot[0].reg = 3;
    c->slot[1].kind = 0x11;
    c->slot[1].reg = 3;
    c->oflags = 1;
    return c;
  }
  void set_inline_a(cattr *c, uint32_t p) {
    c->word0 |= RC_INLINE_A;
    refchain_set_inline(&c->slot[0].value, p);
  }
  void set_inline_b(cattr *c, uint32_t p) {
    cattr_set_kind(c, 1);
    refchain_set_inline(&c->slot[1].value, p);
  }
  // The hazard of the routines: an inline chain of a definition is emptied without comparing, so
  // every fixture's inline definition chain holds exactly the access deleted.
  void expect_inline_names(cattr *d, uint32_t p, bool chain_b) {
    EXPECT_EQ(refchain_inline(&d->slot[chain_b ? 1 : 0].value), p);
  }
  minfo *mi = nullptr;
  Chains c;
};

TEST_F(RefChains, DeleteLoadInlineAndListDefinitions) {
  const uint32_t load = refchain_position(2, 1);
  cattr *store = access(1, 0, OPC_ISTORE);  // reaches the load and B2#3: list
  store->slot[0].value = c.list({load, refchain_position(2, 3)});
  cattr *store2 = access(1, 1, OPC_ISTORE);  // reaches only the load: inline
  set_inline_a(store2, load);
  cattr *inc = access(1, 2, OPC_IINC);  // its new value reaches the load and B1#4: list chain B
  inc->slot[1].value = c.list({refchain_position(1, 4), load});
  cattr *inc2 = access(1, 3, OPC_IINC);  // reaches only the load: chain B inline
  set_inline_b(inc2, load);
  cattr *l = access(2, 1, OPC_ILOAD);
  // Reaching definitions: the four above and a parameter (block 0, never looked up).
  l->slot[0].value = c.list({refchain_position(0, 7), refchain_position(1, 0), refchain_position(1, 1),
                             refchain_position(1, 2), refchain_position(1, 3)});
  expect_inline_names(store2, load, false);
  expect_inline_names(inc2, load, true);
  cattr before = *l;
  Delete_Load(mi, 2, 1, 0);
  EXPECT_EQ(memcmp(&before, l, sizeof before), 0);  // make-empty 0: the load itself unchanged
  EXPECT_TRUE(store->word0 & RC_INLINE_A);  // one use left, now inline
  EXPECT_EQ(refchain_inline(&store->slot[0].value), refchain_position(2, 3));
  EXPECT_TRUE(store2->word0 & RC_INLINE_A);
  EXPECT_EQ(refchain_inline(&store2->slot[0].value), 0u);
  EXPECT_EQ(cattr_kind(inc), 1u);
  EXPECT_EQ(refchain_inline(&inc->slot[1].value), refchain_position(1, 4));
  EXPECT_EQ(refchain_inline(&inc2->slot[1].value), 0u);
  EXPECT_FALSE(inc->word0 & RC_INLINE_A);  // an increment's chain A is not touched
}

TEST_F(RefChains, DeleteLoadInlineDefinitionAndMakeEmpty) {
  const uint32_t load = refchain_position(2, 0);
  cattr *store = access(1, 0, OPC_ISTORE);
  store->slot[0].value = c.list({load, refchain_position(2, 2), refchain_position(2, 3)});
  cattr *l = access(2, 0, OPC_ILOAD);
  set_inline_a(l, refchain_position(1, 0));
  l->word0 |= TM_ARRAY_BASE_TESTED;
  l->constant = 99;
  l->mb = reinterpret_cast<MethodBlock *>(0x1234);
  l->slot[2].value = 77;
  l->oflags |= 0xf000;
  const uint64_t chain_a = l->slot[0].value, chain_b = l->slot[1].value;
  Delete_Load(mi, 2, 0, 1);
  EXPECT_FALSE(store->word0 & RC_INLINE_A);  // two uses left: still a list
  EXPECT_EQ(positions(store->slot[0].value), (std::vector<uint32_t>{refchain_position(2, 2), refchain_position(2, 3)}));
  // The empty no-operation: only OPC_OTHERS and kind 5 in word0; pc and chains kept.
  EXPECT_EQ(l->word0, 0x50000u);
  EXPECT_EQ(l->constant, 0u);
  EXPECT_EQ(l->mb, nullptr);
  EXPECT_EQ(l->slot[2].value, 0u);
  EXPECT_EQ(l->oflags, 0xf000 | OF_REMOVED);
  EXPECT_TRUE(l->cflags & CF_CONST_OPERAND);
  EXPECT_EQ(l->pc, 20);
  EXPECT_EQ(l->slot[0].value, chain_a);
  EXPECT_EQ(l->slot[1].value, chain_b);
  for (const opnd &o : l->slot) {
    EXPECT_EQ(o.kind & 0xff, 0);
    EXPECT_EQ(o.reg, OPND_REG_NONE);
  }
}

TEST_F(RefChains, DeleteIincBothChains) {
  const uint32_t inc_p = refchain_position(1, 2);
  cattr *store = access(1, 0, OPC_ISTORE);  // reaches the increment only: inline
  set_inline_a(store, inc_p);
  cattr *inc = access(1, 2, OPC_IINC);
  set_inline_a(inc, refchain_position(1, 0));
  // The increment's value reaches B2#0 (list of two definitions) and B2#2 (inline) and a block-0
  // entry that is skipped.
  inc->slot[1].value = c.list({refchain_position(2, 0), refchain_position(0, 3), refchain_position(2, 2)});
  cattr *u1 = access(2, 0, OPC_ILOAD);
  u1->slot[0].value = c.list({refchain_position(1, 4), inc_p});
  cattr *u2 = access(2, 2, OPC_ILOAD);
  set_inline_a(u2, inc_p);
  expect_inline_names(store, inc_p, false);
  expect_inline_names(u2, inc_p, false);
  Delete_IINC(mi, 1, 2, 1);
  EXPECT_EQ(refchain_inline(&store->slot[0].value), 0u);
  EXPECT_TRUE(u1->word0 & RC_INLINE_A);
  EXPECT_EQ(refchain_inline(&u1->slot[0].value), refchain_position(1, 4));
  EXPECT_EQ(refchain_inline(&u2->slot[0].value), 0u);
  EXPECT_EQ(inc->word0, 0x50000u);
}

TEST_F(RefChains, IncrementAsTheDefinitionOfAnIncrement) {
  // An increment reached by another increment: the first one's uses are in its chain B.
  const uint32_t second = refchain_position(2, 1);
  cattr *first = access(1, 0, OPC_IINC);
  first->slot[1].value = c.list({second, refchain_position(2, 3)});
  cattr *inc = access(2, 1, OPC_IINC);
  set_inline_a(inc, refchain_position(1, 0));
  Delete_IINC(mi, 2, 1, 0);
  EXPECT_EQ(cattr_kind(first), 1u);
  EXPECT_EQ(refchain_inline(&first->slot[1].value), refchain_position(2, 3));
}

TEST_F(RefChains, NoChainsWhileTheBytecodeOptimiserRuns) {
  mi->flags |= MI_BCOPT_DF;
  cattr *store = access(1, 0, OPC_ISTORE);
  store->slot[0].value = c.list({refchain_position(2, 0), refchain_position(2, 1)});
  cattr *l = access(2, 0, OPC_ILOAD);
  set_inline_a(l, refchain_position(1, 0));
  cattr *inc = access(2, 1, OPC_IINC);
  set_inline_a(inc, refchain_position(1, 0));
  set_inline_b(inc, refchain_position(2, 3));
  std::vector<cattr> before;
  for (uint32_t b = 1; b <= 2; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) before.push_back(*at(b, i));
  Delete_Load(mi, 2, 0, 0);
  Delete_IINC(mi, 2, 1, 0);
  size_t k = 0;
  for (uint32_t b = 1; b <= 2; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++, k++)
      EXPECT_EQ(memcmp(&before[k], at(b, i), sizeof(cattr)), 0) << b << "#" << i;
  EXPECT_EQ(positions(store->slot[0].value).size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// The routines no stage calls, once each.

TEST(BlockEdgeUninvoked, DecrementAllForward) {
  minfo *mi = bg_build("B1: if B3\nB2: return\nB3: return\n");
  bbattr *x = mi->bbattr[4];
  ASSERT_EQ(x->n_pred, 2u);
  // B2 loses its edge to the exit pad; B1 its two edges.
  DecrementAllForward(mi, 2);
  EXPECT_EQ(x->n_pred, 1u);
  EXPECT_EQ(x->succ[0], 3);
  DecrementAllForward(mi, 1);
  EXPECT_EQ(mi->bbattr[2]->n_pred, 0u);
  EXPECT_EQ(mi->bbattr[3]->n_pred, 0u);
  bg_free(mi);
}

TEST_F(RefChains, DeleteStoreAndMoveStore) {
  const uint32_t st = refchain_position(1, 0);
  cattr *store = access(1, 0, OPC_ISTORE);
  store->slot[0].value = c.list({refchain_position(2, 0), refchain_position(2, 1)});
  cattr *u1 = access(2, 0, OPC_ILOAD);
  u1->slot[0].value = c.list({st, refchain_position(1, 1)});
  cattr *u2 = access(2, 1, OPC_ILOAD);
  set_inline_a(u2, st);
  // Moved to B1#3: the uses name the new place.
  MoveStore(mi, 1, 0, 1, 3);
  const uint32_t moved = refchain_position(1, 3);
  EXPECT_EQ(positions(u1->slot[0].value), (std::vector<uint32_t>{moved, refchain_position(1, 1)}));
  EXPECT_EQ(refchain_inline(&u2->slot[0].value), moved);
  EXPECT_EQ(cattr_opcode(at(1, 3)), (unsigned)OPC_ISTORE);
  EXPECT_EQ(at(1, 0)->word0, 0x50000u);
  // Deleted: its position leaves both uses' chains.
  Delete_Store(mi, 1, 3, 1);
  EXPECT_TRUE(u1->word0 & RC_INLINE_A);
  EXPECT_EQ(refchain_inline(&u1->slot[0].value), refchain_position(1, 1));
  EXPECT_EQ(refchain_inline(&u2->slot[0].value), 0u);
  EXPECT_EQ(at(1, 3)->word0, 0x50000u);

  uint64_t f = c.list({1, 2, 1});
  EXPECT_EQ(replace_ref_in_refchain(&f, 1, 5), 1);
  EXPECT_EQ(positions(f), (std::vector<uint32_t>{5, 2, 1}));
  EXPECT_EQ(replace_ref_in_refchain(&f, 9, 5), 0);
}

TEST_F(RefChains, CopyPropagation) {
  const uint32_t st = refchain_position(1, 1);
  cattr *k = access(1, 0, OPC_ICONST);
  k->constant = 42;
  cattr *store = access(1, 1, OPC_ISTORE);
  store->slot[0].value = c.list({refchain_position(2, 0), refchain_position(2, 2)});
  cattr *u1 = access(2, 0, OPC_ILOAD);
  set_inline_a(u1, st);
  cattr *u2 = access(2, 2, OPC_ILOAD);  // also reached by another store: kept
  u2->slot[0].value = c.list({st, refchain_position(1, 3)});
  EXPECT_EQ(copy_propagation_check_ud(u1, st), 1);
  EXPECT_EQ(copy_propagation_check_ud(u2, st), 0);
  EXPECT_EQ(copy_propagation(mi, st, store, k, 0), 1);
  EXPECT_EQ(cattr_opcode(u1), (unsigned)OPC_ICONST);
  EXPECT_EQ(u1->constant, 42u);
  EXPECT_EQ(u1->pc, 20);
  EXPECT_EQ(cattr_opcode(store), (unsigned)OPC_ISTORE);  // a use is left: the store stays
  EXPECT_EQ(refchain_inline(&store->slot[0].value), refchain_position(2, 2));

  // Every use replaced: the store and its source become no-operations.
  cattr *store2 = access(1, 3, OPC_ISTORE);
  set_inline_a(store2, refchain_position(2, 3));
  cattr *k2 = access(1, 2, OPC_ICONST);
  cattr *u3 = access(2, 3, OPC_ILOAD);
  set_inline_a(u3, refchain_position(1, 3));
  EXPECT_EQ(copy_propagation(mi, refchain_position(1, 3), store2, k2, 0), 1);
  EXPECT_EQ(store2->word0, 0x50000u);
  EXPECT_EQ(k2->word0, 0x50000u);
}

}  // namespace
