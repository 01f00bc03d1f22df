// Deleting unreachable blocks and repairing every table that named them.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "bbattr.h"
#include "frontend/blockgraph.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"

namespace {

enum Build { PRECISE, WITHOUT_CARE };

struct RepairCase {
  const char *name;
  const char *graph;
  Build build;
  bool renumber = true;  // renumber afterwards and check again
};

// h0 covers B1 (reached); h1 covers B2..B3, which nothing reaches. Record 1 of the catch
// control-flow table is the method that owns h1.
const char *kDeadTryRange =
    "B1: goto B4\n"
    "B2: fall\n"
    "B3: goto B4\n"
    "B4: return\n"
    "B5: goto B4\n"
    "B6: goto B4\n"
    "eh B1 B2 -> B6 type 1\n"
    "eh B2 B4 -> B5 type 2\n"
    "ccf 0 0\n"
    "ccf 1 1 mb=Callee.f()V try=0 enc=0\n";

const RepairCase kRepairs[] = {
    {"dead_try_range_precise", kDeadTryRange, PRECISE},
    {"dead_try_range_without_care", kDeadTryRange, WITHOUT_CARE},
    // Loop 0 (B2, B3) is unreachable; loop 1 moves into its slot.
    {"empty_loop_leaves_the_table",
     "B1: goto B4\n"
     "B2: if B2\n"
     "B3: goto B2\n"
     "B4: if B4\n"
     "B5: return\n"
     "loop\nlevel B2 B3 header=B2\n"
     "loop\nlevel B4 header=B4 exits=B4\n",
     PRECISE},
    // B3's only successor is the loop's own header: it is no exit.
    {"exit_into_the_loop_pruned",
     "B1: fall\n"
     "B2: if B4\n"
     "B3: goto B2\n"
     "B4: return\n"
     "loop\nlevel B2 B3 header=B2 exits=B2,B3\n",
     PRECISE},
    // S1 (B5) is called only from the unreachable B4; S3 (B9) takes its table slot and its call
    // is re-pointed.
    {"jsr_without_call_sites",
     "B1: jsr B7\n"
     "B2: jsr B9\n"
     "B3: return\n"
     "B4: jsr B5\n"
     "B5: fall\n"
     "B6: ret\n"
     "B7: fall\n"
     "B8: ret\n"
     "B9: fall\n"
     "B10: ret\n"
     "jsr-entry B5\njsr-entry B7\njsr-entry B9\n",
     PRECISE},
    // B2 is unreachable but its exit-link word keeps it on the exit pad's list.
    {"exit_link_keeps_the_predecessor",
     "B1: return\n"
     "B2: return exitlink\n"
     "B3: return\n",
     PRECISE, false},
    // A deleted loop member of an inner level: the level goes and the loop keeps one level.
    {"unreachable_inner_level",
     "B1: fall\n"
     "B2: goto B4\n"
     "B3: if B3\n"
     "B4: if B2\n"
     "B5: return\n"
     "loop\nlevel B3 header=B3 exits=B3\nlevel B2 B3 B4 header=B2 exits=B4\n",
     PRECISE},
};

void PrintTo(const RepairCase &c, std::ostream *os) { *os << c.name; }

class Repairs : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Repairs, GoldenDump) {
  const RepairCase &c = GetParam();
  minfo *mi = bg_build(c.graph);
  int r = c.build == PRECISE ? generate_dfs_list(mi) : generate_dfs_list_without_care_of_exception(mi);
  ASSERT_EQ(r, 1);
  std::string dump = dump_block_graph(mi);
  EXPECT_EQ(check_block_graph(mi), "") << dump;
  EXPECT_GOLDEN(std::string("repair_") + c.name, dump);
  if (!c.renumber) {
    bg_free(mi);
    return;
  }
  // Renumbering afterwards keeps every invariant: nothing live names a deleted block.
  ASSERT_EQ(bb_renumbering(mi, 1), 1);
  std::string after = dump_block_graph(mi);
  EXPECT_EQ(check_block_graph(mi), "") << after;
  EXPECT_GOLDEN(std::string("repair_") + c.name + "_renumbered", after);
  bg_free(mi);
}

INSTANTIATE_TEST_SUITE_P(Cases, Repairs, ::testing::ValuesIn(kRepairs),
                         [](const ::testing::TestParamInfo<RepairCase> &i) { return i.param.name; });

TEST(Repairs, DeadTryRangeTablesAfterThePreciseBuild) {
  minfo *mi = bg_build(kDeadTryRange);
  uint64_t frames = mi->ehandler[0].pointer;
  ASSERT_EQ(generate_dfs_list(mi), 1);
  EXPECT_EQ(mi->n_ehandler, 1u);
  EXPECT_EQ(mi->n_catchframe, 1u);
  EXPECT_EQ(mi->ehandler[0].handler, 6);
  EXPECT_EQ(mi->ehandler[0].pointer, frames);
  EXPECT_EQ(mi->inlined_methods[1].first, -1);
  EXPECT_EQ(mi->inlined_methods[1].last, -1);
  for (int id : {2, 3, 5}) EXPECT_NE(mi->bbattr[id]->flags & BB_DELETED, 0u) << id;
  EXPECT_EQ(mi->bbattr[0]->n_succ, 2u);
  bg_free(mi);
}

TEST(Repairs, LastHandlerGoneLeavesNoTable) {
  minfo *mi = bg_build(
      "B1: return\n"
      "B2: goto B1\n"
      "B3: goto B1\n"
      "eh B2 B3 -> B3 type 0\n");
  ASSERT_EQ(generate_dfs_list(mi), 1);
  EXPECT_EQ(mi->n_ehandler, 0u);
  EXPECT_EQ(mi->ehandler, nullptr);
  EXPECT_EQ(mi->n_catchframe, 0u);
  EXPECT_EQ(mi->bbattr[0]->n_succ, 1u);
  EXPECT_EQ(check_block_graph(mi), "");
  bg_free(mi);
}

// B2 was reached, but its only predecessor B4 was not: removing B4 leaves B2 without predecessor,
// so a second sweep removes it although its id is lower.
TEST(Repairs, LowerOrphanRemovedInASecondSweep) {
  minfo *mi = bg_build(
      "B1: goto B3\n"
      "B2: goto B3\n"
      "B3: return flags2=0x800\n"
      "B4: goto B2\n");
  uint64_t visited[1] = {0};
  for (int id : {0, 1, 2, 3, 5}) dfs_mark(visited, id);
  ASSERT_EQ(mi->bbattr[2]->n_pred, 1u);
  ASSERT_EQ(mi->bbattr[3]->n_pred, 2u);
  EXPECT_EQ(remove_unreachable_from_dfs(mi, visited, 0), 2);
  EXPECT_NE(mi->bbattr[2]->flags & BB_DELETED, 0u);
  EXPECT_NE(mi->bbattr[4]->flags & BB_DELETED, 0u);
  EXPECT_EQ(mi->bbattr[3]->n_pred, 1u);
  EXPECT_EQ(mi->bbattr[3]->flags2 & BB2_JOIN, 0u);  // one predecessor left
  std::string dump = dump_block_graph(mi);
  EXPECT_EQ(check_block_graph(mi), "") << dump;
  EXPECT_GOLDEN("repair_second_sweep", dump);
  bg_free(mi);
}

// ---------------------------------------------------------------------------------------------
// eliminate_unreachable_bb_from_loop_table

TEST(LoopTableRepair, LevelsEntriesAndExitsAfterDeletion) {
  minfo *mi = bg_build(
      "B1: fall\n"
      "B2: goto B4\n"
      "B3: deleted end\n"
      "B4: if B2\n"
      "B5: goto B7\n"
      "B6: deleted end\n"
      "B7: if B7\n"
      "B8: goto B10\n"
      "B9: deleted end\n"
      "B10: return\n"
      "loop\nlevel B3 header=B3\nlevel B2 B3 B4 header=B2 exits=B4\n"
      "loop\nlevel B6 B7 header=B7 entry=B6\n"
      "loop flat\nlevel B8 B9\n");
  ASSERT_EQ(eliminate_unreachable_bb_from_loop_table(mi), 1);
  std::string dump = dump_block_graph(mi);
  EXPECT_EQ(check_block_graph(mi), "") << dump;
  EXPECT_GOLDEN("loop_table_repair", dump);
  // Treated members are marked and not treated again.
  EXPECT_NE(mi->bbattr[3]->flags & BB_LOOP_REMOVED, 0u);
  EXPECT_EQ(eliminate_unreachable_bb_from_loop_table(mi), 1);
  EXPECT_EQ(dump_block_graph(mi), dump);
  bg_free(mi);
}

TEST(LoopTableRepair, ThreeHundredLoops) {
  // Loop i: D (deleted), H (falls into L), L (switch to the next loop's H and back to H).
  const int n = 300;
  std::string g = "B1: goto B3\n";
  for (int i = 0; i < n; i++) {
    int d = 3 * i + 2, h = d + 1, l = d + 2;
    int next = i + 1 < n ? l + 2 : 3 * n + 2;
    g += "B" + std::to_string(d) + ": deleted end\n";
    g += "B" + std::to_string(h) + ": fall\n";
    g += "B" + std::to_string(l) + ": switch B" + std::to_string(next) + " B" + std::to_string(h) + "\n";
  }
  g += "B" + std::to_string(3 * n + 2) + ": return\n";
  for (int i = 0; i < n; i++) {
    int d = 3 * i + 2, h = d + 1, l = d + 2;
    g += "loop\nlevel B" + std::to_string(d) + " B" + std::to_string(h) + " B" + std::to_string(l) +
         " header=B" + std::to_string(h) + " exits=B" + std::to_string(l) + "\n";
  }
  minfo *mi = bg_build(g);
  ASSERT_EQ(mi->n_loop, 300u);
  ASSERT_EQ(eliminate_unreachable_bb_from_loop_table(mi), 1);
  for (int i = 0; i < n; i++) {
    SCOPED_TRACE(i);
    lattr *o = mi->linfo[i]->outermost;
    uint32_t h = 3 * i + 3, l = h + 1;
    ASSERT_EQ(o->n_member, 2u);
    EXPECT_EQ(o->top, (int32_t)h);
    EXPECT_EQ(o->bottom, (int32_t)l);
    ASSERT_EQ(o->n_exit, 1);
    EXPECT_EQ(o->exit[0], l);
    EXPECT_NE(mi->bbattr[h - 1]->flags & BB_LOOP_REMOVED, 0u);
  }
  EXPECT_EQ(check_block_graph(mi), "");
  // The treated-loop set of more than 255 loops comes from the per-stage pool: without it the
  // repair reports exhausted memory.
  minfo *again = bg_build(g);
  w_pool_ctrl *pool = again->wmem_pass;
  again->wmem_pass = nullptr;
  EXPECT_EQ(eliminate_unreachable_bb_from_loop_table(again), 0);
  again->wmem_pass = pool;
  bg_free(again);
  bg_free(mi);
}

}  // namespace
