// The loop forest and the loop table: construct_loop_structure on straightened graphs (golden
// dumps with the loop lines), and construct_loops with its option gates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bbattr.h"
#include "frontend/blockgraph.h"
#include "frontend/loops.h"
#include "host/options.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"

namespace {

struct ForestCase {
  const char *name;
  const char *graph;
};

const ForestCase kForests[] = {
    {"forest_no_back_edge", "B1: if B3\nB2: goto B4\nB3: fall\nB4: return\n"},
    {"forest_self_loop", "B1: fall\nB2: if B2\nB3: return\n"},
    {"forest_nested", "B1: fall\nB2: if B7\nB3: fall\nB4: if B6\nB5: goto B4\nB6: goto B2\nB7: return\n"},
    {"forest_side_by_side",
     "B1: fall\nB2: if B8\nB3: if B5\nB4: goto B3\nB5: if B7\nB6: goto B5\nB7: goto B2\nB8: return\n"},
    {"forest_entered_mid_body", "B1: if B3\nB2: fall\nB3: if B2\nB4: return\n"},
    {"forest_handler_loop",
     "B1: fall\nB2: if B2\nB3: goto B6\nB4: fall\nB5: if B5\nB6: return\neh B2 B3 -> B4\n"},
    {"forest_rare_loop", "B1: fall\nB2: rare if B2\nB3: return\n"},
    // Three levels: one entry whose outermost level holds all of them.
    {"forest_three_levels",
     "B1: fall\nB2: if B9\nB3: if B8\nB4: if B7\nB5: fall\nB6: goto B4\nB7: goto B3\nB8: goto B2\n"
     "B9: return\n"},
    // A loop whose body a handler jumps back into is entered across regions: flat.
    {"forest_entered_across_regions",
     "B1: fall\nB2: if B4\nB3: goto B2\nB4: return\nB5: goto B3\neh B3 B4 -> B5\n"},
    // An inner loop entered mid-body inside a plain outer loop: the outer absorbs it and is flat.
    {"forest_absorbed_side_entry",
     "B1: fall\nB2: if B7\nB3: if B5\nB4: fall\nB5: if B4\nB6: goto B2\nB7: return\n"},
};

std::string build_and_dump(const char *graph, int *result) {
  minfo *mi = bg_build(graph);
  *result = construct_loop_structure(mi);
  std::string s = dump_block_graph(mi) + check_block_graph(mi);
  bg_free(mi);
  return s;
}

TEST(LoopForest, GoldenShapes) {
  for (const ForestCase &c : kForests) {
    SCOPED_TRACE(c.name);
    int r = -1;
    std::string dump = build_and_dump(c.graph, &r);
    EXPECT_EQ(r, 1);
    EXPECT_GOLDEN(c.name, dump);
  }
}

constexpr uint32_t kLoopBits = BB_LOOP | BB_FLAT_LOOP | BB_LOOP_ENTRY | BB_LOOP_EXIT | BB_LOOP_TOP |
                               BB_LOOP_BOTTOM | BB_NEST_ENTRY | BB_NEST_EXIT | BB_NEST_MEMBER |
                               BB_INNER_ENTRY | BB_INNER_EXIT | BB_INNER_MEMBER | BB_ALIGN_HEADER;

TEST(LoopForest, NoBackEdgeNoLoop) {
  minfo *mi = bg_build(kForests[0].graph);
  ASSERT_EQ(construct_loop_structure(mi), 1);
  EXPECT_EQ(mi->n_loop, 0u);
  for (uint32_t i = 0; i < mi->n_bb; i++) EXPECT_EQ(mi->bbattr[i]->flags & kLoopBits, 0u) << i;
  bg_free(mi);
}

TEST(LoopForest, SelfLoopHoldsOnlyItsHeader) {
  minfo *mi = bg_build(kForests[1].graph);
  ASSERT_EQ(construct_loop_structure(mi), 1);
  ASSERT_EQ(mi->n_loop, 1u);
  lattr *la = mi->linfo[0]->outermost;
  ASSERT_EQ(la->n_member, 1u);
  EXPECT_EQ(la->member[0], mi->bbattr[2]);
  EXPECT_EQ(la->header, mi->bbattr[2]);
  EXPECT_EQ(la->top, 2);
  EXPECT_EQ(la->bottom, 2);
  bg_free(mi);
}

TEST(LoopForest, NestedLoopsAreOneEntryWithTwoLevels) {
  minfo *mi = bg_build(kForests[2].graph);
  ASSERT_EQ(construct_loop_structure(mi), 1);
  ASSERT_EQ(mi->n_loop, 1u);
  linfo *li = mi->linfo[0];
  EXPECT_FALSE(li->flags & LI_FLAT);
  ASSERT_EQ(li->n_level, 2);
  EXPECT_EQ(li->outermost, li->level[1]);
  EXPECT_EQ(li->level[0]->n_member, 2u);  // B4, B5
  EXPECT_EQ(li->level[1]->n_member, 5u);  // B2 .. B6: both loops' blocks
  EXPECT_EQ(mi->bbattr[5]->level_index, 0);
  EXPECT_EQ(mi->bbattr[3]->level_index, 1);
  bg_free(mi);
}

TEST(LoopForest, SideBySideInnerLoopsMakeAFlatEntry) {
  minfo *mi = bg_build(kForests[3].graph);
  ASSERT_EQ(construct_loop_structure(mi), 1);
  ASSERT_EQ(mi->n_loop, 3u);
  linfo *flat = mi->linfo[0];
  EXPECT_TRUE(flat->flags & LI_FLAT);
  EXPECT_EQ(flat->level, nullptr);
  for (uint32_t l = 1; l < 3; l++) {
    EXPECT_FALSE(mi->linfo[l]->flags & LI_FLAT);
    EXPECT_EQ(mi->linfo[l]->outer, flat);
  }
  EXPECT_EQ(mi->bbattr[2]->flags & (BB_LOOP | BB_FLAT_LOOP), BB_LOOP | BB_FLAT_LOOP);
  bg_free(mi);
}

TEST(LoopForest, LoopEnteredMidBodyIsFlat) {
  minfo *mi = bg_build(kForests[4].graph);
  ASSERT_EQ(construct_loop_structure(mi), 1);
  ASSERT_EQ(mi->n_loop, 1u);
  EXPECT_TRUE(mi->linfo[0]->flags & LI_FLAT);
  bg_free(mi);
}

TEST(LoopForest, HandlerLoopAfterBodyLoops) {
  minfo *mi = bg_build(kForests[5].graph);
  ASSERT_EQ(construct_loop_structure(mi), 1);
  ASSERT_EQ(mi->n_loop, 2u);
  EXPECT_EQ(mi->linfo[0]->outermost->header, mi->bbattr[2]);
  EXPECT_EQ(mi->linfo[1]->outermost->header, mi->bbattr[5]);
  EXPECT_TRUE(mi->linfo[0]->flags & LI_HAS_TRY);
  EXPECT_FALSE(mi->linfo[1]->flags & LI_HAS_TRY);
  bg_free(mi);
}

TEST(LoopForest, RarePathLoop) {
  minfo *mi = bg_build(kForests[6].graph);
  ASSERT_EQ(construct_loop_structure(mi), 1);
  ASSERT_EQ(mi->n_loop, 1u);
  EXPECT_TRUE(mi->linfo[0]->flags & LI_RARE);
  bg_free(mi);
}

TEST(LoopForest, FailedOrderLeavesTheTableAlone) {
  // A handler entry reached by an ordinary jump: the precise depth-first build fails.
  minfo *mi = bg_build("B1: fall\nB2: goto B3\nB3: if B3\nB4: return\neh B2 B3 -> B3\n");
  EXPECT_EQ(construct_loop_structure(mi), 0);
  EXPECT_EQ(mi->n_loop, 0u);
  bg_free(mi);
}

TEST(LoopForest, RebuildReplacesTheTable) {
  minfo *mi = bg_build(kForests[2].graph);
  ASSERT_EQ(construct_loop_structure(mi), 1);
  linfo *first = mi->linfo[0];
  ASSERT_EQ(construct_loop_structure(mi), 1);
  EXPECT_EQ(mi->n_loop, 1u);
  EXPECT_NE(mi->linfo[0], first);  // a new record in the first slot
  EXPECT_EQ(mi->linfo[0]->index, 0u);
  EXPECT_EQ(mi->linfo[0]->n_level, 2);
  bg_free(mi);
}

// ---------------------------------------------------------------------------------------------
// construct_loops and its option gates. The option store is process-wide: an option switched on
// here is switched off again through its record.

void set_option(const char *name, bool on) {
  if (on) {
    ASSERT_EQ(addOption(name, (int)strlen(name)), 1);
    return;
  }
  for (OptionRecord *bucket : hashTbl)
    for (OptionRecord *r = bucket; r; r = r->next)
      if (strcmp(r->name, name) == 0) r->active = 0;
}

// javac's for (i = 0; i < n; i++) a[i] = 0: a jump to the test, the body with the array store,
// the test at the bottom.
const char *kJavacFor = "B1: goto B3\nB2: op:OPC_IASTORE fall\nB3: if:OPC_ICMP2/4 B2\nB4: return\n";

struct GateCase {
  const char *option;
  bool renumbered, table, transformed;
};

TEST(ConstructLoops, OptionGates) {
  bg_test_environment();
  const GateCase cases[] = {
      {nullptr, true, true, true},
      {"NBBDFSSORT", false, false, false},
      {"NLOOPINFO", true, false, false},
      {"NDUPLPCNTR", true, true, false},
  };
  for (const GateCase &c : cases) {
    SCOPED_TRACE(c.option ? c.option : "none");
    if (c.option) set_option(c.option, true);
    minfo *mi = bg_build(kJavacFor);
    uint32_t n_bb = mi->n_bb;
    int r = -1;
    ASSERT_EQ(bg_guarded([&] { r = construct_loops(mi); }), 0);
    EXPECT_EQ(r, 0);
    // Renumbered: the test block comes right after B1, the body behind it.
    bool renumbered = cattr_opcode(mi->bbattr[2]->cattr[mi->bbattr[2]->n_cattr - 1]) == OPC_ICMP2;
    EXPECT_EQ(renumbered, c.renumbered);
    EXPECT_EQ(mi->n_loop > 0, c.table);
    EXPECT_EQ(mi->n_bb > n_bb, c.transformed);
    EXPECT_EQ(check_block_graph(mi), "");
    if (c.option && strcmp(c.option, "NLOOPINFO") == 0) {
      // Straightened and turned: the test falls through into the body.
      EXPECT_EQ(mi->bbattr[2]->succ[0], 3);
    }
    bg_free(mi);
    if (c.option) set_option(c.option, false);
  }
}

TEST(ConstructLoops, JavacForLoop) {
  minfo *mi = bg_build(kJavacFor);
  int r = -1;
  ASSERT_EQ(bg_guarded([&] { r = construct_loops(mi); }), 0);
  EXPECT_EQ(r, 0);
  std::string dump = dump_block_graph(mi) + check_block_graph(mi);
  EXPECT_GOLDEN("construct_loops_javac_for", dump);
  bg_free(mi);
}

}  // namespace
