// Loop transformations: controller copies for loops tested at the top, entry and exit pads, and
// the shape every transformed level has afterwards. The graphs are javac's layouts, run through
// the whole loop construction.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbattr.h"
#include "frontend/blockgraph.h"
#include "frontend/loops.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"

namespace {

minfo *construct(const char *text) {
  minfo *mi = bg_build(text);
  int r = -1;
  EXPECT_EQ(bg_guarded([&] { r = construct_loops(mi); }), 0);
  EXPECT_EQ(r, 0);
  return mi;
}

bool is_pad(const bbattr *b) {
  return b->n_cattr == 1 && cattr_is_nop(b->cattr[0]) && b->n_succ == 1 && b->frame_supplement == -2;
}

bool is_member(const lattr *la, const bbattr *b) {
  for (uint32_t i = 0; i < la->n_member; i++)
    if (la->member[i] == b) return true;
  return false;
}

// The shape of a transformed level: an entry pad that every outside predecessor of the loop
// enters through, members standing together between top and bottom, and an exit pad as bottom
// when the bottom leaves the loop.
std::string check_transformed_level(minfo *mi, const linfo *li, const lattr *la) {
  std::string err;
  if (!la->entry_pad) return "no entry pad\n";
  if (la->entry != (int32_t)la->entry_pad->id) err += "the entry is not the pad\n";
  if (!is_pad(la->entry_pad)) err += "the entry pad is no pad\n";
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < la->n_member; i++) ids.push_back(la->member[i]->id);
  std::sort(ids.begin(), ids.end());
  for (size_t i = 0; i < ids.size(); i++)
    if (ids[i] != (uint32_t)la->top + i) {
      err += "members do not stand together\n";
      break;
    }
  if (!ids.empty() && (ids.front() != (uint32_t)la->top || ids.back() != (uint32_t)la->bottom))
    err += "top and bottom do not bound the members\n";
  // Nothing outside jumps into the loop but into the pad.
  for (uint32_t id = 0; id + 1 < mi->n_bb; id++) {
    const bbattr *b = mi->bbattr[id];
    if ((b->flags & BB_DELETED) || is_member(la, b)) continue;
    for (uint32_t k = 0; k < b->n_succ; k++) {
      int32_t s = b->succ[k];
      if (s <= 0 || (uint32_t)s >= mi->n_bb) continue;
      if (is_member(la, mi->bbattr[s]) && mi->bbattr[s] != la->entry_pad)
        err += "B" + std::to_string(id) + " enters at B" + std::to_string(s) + "\n";
    }
  }
  // A bottom that leaves the loop is an exit pad.
  const bbattr *bot = mi->bbattr[la->bottom];
  bool leaves = false;
  for (uint32_t k = 0; k < bot->n_succ; k++)
    leaves |= bot->succ[k] >= 0 && !is_member(la, mi->bbattr[bot->succ[k]]);
  if (leaves && !is_pad(bot)) err += "the bottom leaves the loop but is no exit pad\n";
  (void)li;
  return err;
}

std::string check_all(minfo *mi) {
  std::string err = check_block_graph(mi);
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    const linfo *li = mi->linfo[l];
    if (li->flags & (LI_FLAT | LI_HAS_TRY)) continue;
    for (int k = 0; k < li->n_level; k++) err += check_transformed_level(mi, li, li->level[k]);
  }
  return err;
}

// for (i = 0; i < n; i++) a[i] = 0;
const char *kFor = "B1: goto B3\nB2: op:OPC_IASTORE fall\nB3: if:OPC_ICMP2/4 B2\nB4: return\n";

TEST(LoopTransform, WhileLoopGetsItsTestCopiedBehindTheBody) {
  minfo *mi = construct(kFor);
  EXPECT_EQ(check_all(mi), "");
  ASSERT_EQ(mi->n_loop, 1u);
  linfo *li = mi->linfo[0];
  lattr *la = li->outermost;
  EXPECT_TRUE(li->flags & 0x800);
  // B2: the first test, now the guard in front of the loop; B3 entry pad; B4 the body (header);
  // B5 the copied test; B6 exit pad; B7 return.
  ASSERT_EQ(mi->n_bb, 9u);
  bbattr *guard = mi->bbattr[2];
  EXPECT_FALSE(guard->flags & BB_LOOP);
  EXPECT_EQ(guard->loop_index, -1);
  EXPECT_EQ(guard->succ[0], 3);
  EXPECT_EQ(la->header, mi->bbattr[4]);
  bbattr *copy = mi->bbattr[5];
  EXPECT_EQ(cattr_opcode(copy->cattr[0]), OPC_ICMP2);
  EXPECT_EQ(copy->cattr[0]->subop_h0, 4);  // the copy tests for staying in the loop
  EXPECT_EQ(copy->cattr[0]->target, 4u);
  EXPECT_EQ(copy->succ[1], 4);
  EXPECT_TRUE(is_member(la, copy));
  EXPECT_NE(copy->cattr[0], guard->cattr[0]);  // its own record
  EXPECT_EQ(la->top, 3);
  EXPECT_EQ(la->bottom, 6);
  std::string dump = dump_block_graph(mi);
  EXPECT_GOLDEN("transform_for_array_store", dump);
  bg_free(mi);
}

TEST(LoopTransform, ArrayReadInASecondTestStopsTheCopying) {
  // for (i = 0; i < n && a[i] != 0; i++) ...: the second test reads the array; only the first
  // test is copied.
  minfo *mi = construct(
      "B1: goto B3\nB2: fall\nB3: if:OPC_ICMP2/7 B5\nB4: op:OPC_IALOAD if:OPC_ICMP1/3 B2\n"
      "B5: return\n");
  EXPECT_EQ(check_all(mi), "");
  ASSERT_EQ(mi->n_loop, 1u);
  int copies = 0, array_copies = 0;
  lattr *la = mi->linfo[0]->outermost;
  for (uint32_t i = 0; i < la->n_member; i++) {
    bbattr *b = la->member[i];
    if (b->n_cattr && cattr_opcode(b->cattr[b->n_cattr - 1]) == OPC_ICMP2) copies++;
    for (uint32_t k = 0; k < b->n_cattr; k++) array_copies += cattr_opcode(b->cattr[k]) == OPC_IALOAD;
  }
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(array_copies, 1);  // the original second test only
  std::string dump = dump_block_graph(mi);
  EXPECT_GOLDEN("transform_second_test_reads_array", dump);
  bg_free(mi);
}

TEST(LoopTransform, EntryWithArrayAccessGetsPadsOnly) {
  // while (a[i] != 0) i++;
  minfo *mi = construct("B1: goto B3\nB2: fall\nB3: op:OPC_IALOAD if:OPC_ICMP1/3 B2\nB4: return\n");
  EXPECT_EQ(check_all(mi), "");
  ASSERT_EQ(mi->n_loop, 1u);
  EXPECT_FALSE(mi->linfo[0]->flags & 0x800);
  EXPECT_EQ(mi->n_bb, 7u);  // the entry pad; the bottom (the body) does not leave the loop
  bg_free(mi);
}

TEST(LoopTransform, DoWhileGetsPadsOnly) {
  // do { i++; } while (i < n);
  minfo *mi = construct("B1: fall\nB2: if:OPC_ICMP2/4 B2\nB3: return\n");
  EXPECT_EQ(check_all(mi), "");
  ASSERT_EQ(mi->n_loop, 1u);
  EXPECT_FALSE(mi->linfo[0]->flags & 0x800);
  EXPECT_EQ(mi->n_bb, 7u);
  lattr *la = mi->linfo[0]->outermost;
  EXPECT_EQ(la->n_member, 3u);
  std::string dump = dump_block_graph(mi);
  EXPECT_GOLDEN("transform_do_while", dump);
  bg_free(mi);
}

TEST(LoopTransform, FlatAndTryLoopsAreLeftAsBuilt) {
  struct Case {
    const char *name, *graph;
    uint32_t flag;
  };
  const Case cases[] = {
      {"entered mid-body", "B1: if B3\nB2: fall\nB3: if B2\nB4: return\n", LI_FLAT},
      {"try range", "B1: fall\nB2: if B2\nB3: return\nB4: goto B3\neh B2 B3 -> B4\n", LI_HAS_TRY},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    minfo *before = bg_build(c.graph);
    uint32_t n_bb = before->n_bb;
    bg_free(before);
    minfo *mi = construct(c.graph);
    ASSERT_EQ(mi->n_loop, 1u);
    EXPECT_TRUE(mi->linfo[0]->flags & c.flag);
    EXPECT_EQ(mi->n_bb, n_bb);
    EXPECT_EQ(mi->linfo[0]->outermost->entry_pad, nullptr);
    EXPECT_EQ(check_block_graph(mi), "");
    bg_free(mi);
  }
}

TEST(LoopTransform, NestedForLoops) {
  // for (i = 0; i < n; i++) for (j = 0; j < m; j++) a[j] = i;
  minfo *mi = construct(
      "B1: goto B6\nB2: goto B4\nB3: op:OPC_IASTORE fall\nB4: if:OPC_ICMP2/4 B3\nB5: fall\n"
      "B6: if:OPC_ICMP2/4 B2\nB7: return\n");
  EXPECT_EQ(check_all(mi), "");
  ASSERT_EQ(mi->n_loop, 1u);
  EXPECT_EQ(mi->linfo[0]->n_level, 2);
  std::string dump = dump_block_graph(mi);
  EXPECT_GOLDEN("transform_nested_for", dump);
  bg_free(mi);
}

TEST(LoopTransform, InnerLoopEndingTheOuterBody) {
  // while (i < n) { while (j < m) a[j++] = 0; }: both levels end with the inner body.
  minfo *mi = construct(
      "B1: goto B5\nB2: goto B4\nB3: op:OPC_IASTORE fall\nB4: if:OPC_ICMP2/4 B3\n"
      "B5: if:OPC_ICMP2/4 B2\nB6: return\n");
  EXPECT_EQ(check_all(mi), "");
  ASSERT_EQ(mi->n_loop, 1u);
  std::string dump = dump_block_graph(mi);
  EXPECT_GOLDEN("transform_shared_bottom", dump);
  bg_free(mi);
}

TEST(LoopTransform, TwoLoopsOneAfterTheOther) {
  minfo *mi = construct(
      "B1: goto B3\nB2: op:OPC_IASTORE fall\nB3: if:OPC_ICMP2/4 B2\nB4: goto B6\n"
      "B5: op:OPC_IASTORE fall\nB6: if:OPC_ICMP2/4 B5\nB7: return\n");
  EXPECT_EQ(check_all(mi), "");
  EXPECT_EQ(mi->n_loop, 2u);
  bg_free(mi);
}

TEST(LoopTransform, JumpTargetsFollowTheRepointing) {
  // The body ends in a goto back to the test: after the copy it jumps to the copy.
  minfo *mi = construct("B1: goto B3\nB2: op:OPC_IASTORE goto B3\nB3: if:OPC_ICMP2/4 B2\nB4: return\n");
  EXPECT_EQ(check_all(mi), "");
  lattr *la = mi->linfo[0]->outermost;
  bbattr *body = la->header;
  ASSERT_EQ(body->n_succ, 1u);
  EXPECT_EQ(cattr_opcode(body->cattr[body->n_cattr - 1]), OPC_GOTO);
  EXPECT_EQ(body->cattr[body->n_cattr - 1]->target, (uint64_t)body->succ[0]);
  bg_free(mi);
}

}  // namespace
