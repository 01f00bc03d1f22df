// Rare-path marks: a table of block graphs with the blocks each must leave rare (the start block's
// own mark, guards of both directions, branch sides marked rare, the search order, handler code,
// a second start block, loops), the pad flag of reached blocks, the successor choice of the
// search, the off switch, pool failures, and the forward propagation that no driver runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bbattr.h"
#include "minfo.h"
#include "qopt/rare_paths.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/fail_alloc.h"

namespace {

// The rare blocks, "B2 B5", or "-" for none; the pads included.
std::string rare_blocks(const minfo *mi) {
  std::string s;
  for (uint32_t b = 0; b < mi->n_bb; b++)
    if (mi->bbattr[b]->flags2 & BB2_RARE) s += (s.empty() ? "B" : " B") + std::to_string(b);
  return s.empty() ? "-" : s;
}

void guard_direction(minfo *mi, uint32_t block, unsigned direction) {
  bbattr *b = mi->bbattr[block];
  cattr *g = b->cattr[b->n_cattr - 1];
  g->subop_h0 = uint16_t((g->subop_h0 & ~0xf) | direction);
}

struct RareCase {
  const char *name;
  const char *graph;
  std::function<void(minfo *)> setup;
  const char *rare;  // after the search
};

const RareCase kCases[] = {
    {"single successor keeps its frequent mark", "B1: fall\nB2: return\n", nullptr, "-"},
    {"single successor keeps its rare mark, which stops the search", "B1: rare fall\nB2: return\n",
     nullptr, "B1 B2"},
    {"old marks are recomputed", "B1: fall\nB2: rare if B4\nB3: rare goto B4\nB4: rare return\n",
     nullptr, "-"},
    {"unreachable blocks end rare", "B1: return\nB2: goto B3\nB3: return\n", nullptr, "B2 B3"},
    // Guards: the slow side is rare, the fast side frequent.
    {"guard of direction 1", "B1: cha B3\nB2: goto B4\nB3: fall\nB4: return\n", nullptr, "B3"},
    {"guard of direction 2", "B1: cha B3\nB2: goto B4\nB3: fall\nB4: return\n",
     [](minfo *mi) { guard_direction(mi, 1, 2); }, "B2"},
    {"guard of direction 3 names no slow side", "B1: cha B3\nB2: goto B4\nB3: fall\nB4: return\n",
     [](minfo *mi) { guard_direction(mi, 1, 3); }, "-"},
    {"slow block reached frequently first (fast side searched first)",
     "B1: taken cha B3\nB2: fall\nB3: return\n", nullptr, "-"},
    {"slow block reached first through the slow edge stays rare",
     "B1: cha B3\nB2: fall\nB3: return\n", nullptr, "B3"},
    // Branch sides marked rare.
    {"successor 0 marked rare", "B1: flags2=0x80000 if B3\nB2: goto B4\nB3: fall\nB4: return\n",
     nullptr, "B2"},
    {"successor 1 marked rare", "B1: flags2=0x40000 if B3\nB2: goto B4\nB3: fall\nB4: return\n",
     nullptr, "B3"},
    {"rare side reached frequently first",
     "B1: flags2=0x80000 if B3\nB2: goto B4\nB3: goto B2\nB4: return\n", nullptr, "-"},
    {"rare side reached first stays rare", "B1: flags2=0x40000 if B3\nB2: fall\nB3: return\n",
     nullptr, "B3"},
    {"branch marks of a guard block are not read", "B1: flags2=0xc0000 cha B3\nB2: goto B4\nB3: fall\nB4: return\n",
     nullptr, "B3"},
    // Handler code: no path goes from it into other code; a handler entry is a second start
    // block, searched with a fresh visited set.
    {"handler code into other code stops",
     "B1: return\nB2: flags=0x10000 goto B3\nB3: return\neh B1 B2 -> B2\n", nullptr, "B3"},
    {"handler code within handler code goes on",
     "B1: return\nB2: flags=0x10000 goto B3\nB3: flags=0x10000 return\neh B1 B2 -> B2\n", nullptr, "-"},
    {"second start block clears what the first left rare",
     "B1: flags2=0x80000 if B3\nB2: return\nB3: return\nB4: goto B2\neh B1 B2 -> B4\n", nullptr, "-"},
    {"rare handler entry keeps its code rare",
     "B1: return\nB2: rare goto B3\nB3: return\neh B1 B2 -> B2\n", nullptr, "B2 B3"},
    // Loops: an edge that leaves the loop is searched first, so here the rare side of B2 is
    // reached first through its stopping edge; without the loop the search takes B4 first and
    // reaches B3 frequently through B5.
    {"edge leaving the loop searched first",
     "B1: fall\nB2: flags2=0x80000 if B4\nB3: goto B6\nB4: if B2\nB5: goto B3\nB6: return\n"
     "loop\nlevel B2 B4 header=B2\n",
     nullptr, "B3 B6"},
    {"without the loop the other order",
     "B1: fall\nB2: flags2=0x80000 if B4\nB3: goto B6\nB4: if B2\nB5: goto B3\nB6: return\n", nullptr,
     "-"},
};

TEST(RarePaths, Table) {
  for (const RareCase &c : kCases) {
    minfo *mi = bg_build(c.graph);
    if (c.setup) c.setup(mi);
    EXPECT_EQ(propagate_non_rare_path_with_dfs_search(mi), 0) << c.name;
    EXPECT_EQ(rare_blocks(mi), c.rare) << c.name;
    // The pass writes marks only: the graph stays as it was.
    EXPECT_EQ(check_block_graph(mi), "") << c.name;
    EXPECT_EQ(check_pred_counts(mi), "") << c.name;
    bg_free(mi);
  }
}

TEST(RarePaths, ExitPadIsNeverMarkedAndEntryPadKeepsItsMark) {
  minfo *mi = bg_build("B1: rare return\n");
  mi->bbattr[0]->flags2 |= BB2_RARE;
  EXPECT_EQ(propagate_non_rare_path_with_dfs_search(mi), 0);
  EXPECT_EQ(rare_blocks(mi), "B0 B1");
  bg_free(mi);
}

// A pad reached through a stopping edge loses its pad flag; one only beyond it keeps it.
TEST(RarePaths, PadFlagOfReachedBlocks) {
  minfo *mi = bg_build("B1: flags2=0x40000 if B3\nB2: return\nB3: goto B4\nB4: return\n");
  mi->bbattr[3]->flags |= BB_DELETED;
  mi->bbattr[4]->flags |= BB_DELETED;
  EXPECT_EQ(propagate_non_rare_path_with_dfs_search(mi), 0);
  EXPECT_FALSE(mi->bbattr[3]->flags & BB_DELETED);
  EXPECT_TRUE(mi->bbattr[4]->flags & BB_DELETED);
  EXPECT_EQ(rare_blocks(mi), "B3 B4");
  bg_free(mi);
}

// A long chain needs no native stack: the search keeps its own.
TEST(RarePaths, DeepGraph) {
  std::string g;
  const int n = 20000;
  for (int b = 1; b < n; b++) g += "B" + std::to_string(b) + (b == n / 2 ? ": nop fall\n" : ": fall\n");
  g += "B" + std::to_string(n) + ": return\n";
  minfo *mi = bg_build(g);
  mi->bbattr[n / 2]->flags2 |= BB2_SUCC0_RARE;
  EXPECT_EQ(propagate_non_rare_path_with_dfs_search(mi), 0);
  EXPECT_FALSE(mi->bbattr[n / 2]->flags2 & BB2_RARE);
  EXPECT_TRUE(mi->bbattr[n / 2 + 1]->flags2 & BB2_RARE);
  EXPECT_TRUE(mi->bbattr[n]->flags2 & BB2_RARE);
  bg_free(mi);
}

TEST(RarePaths, OffSwitchChangesNothing) {
  minfo *mi = bg_build("B1: cha B3\nB2: rare goto B4\nB3: fall\nB4: return\n");
  bg_set_option("NSEPARATE_RARE_PATH", true);
  EXPECT_EQ(propagate_non_rare_path_with_dfs_search(mi), 0);
  bg_set_option("NSEPARATE_RARE_PATH", false);
  EXPECT_EQ(rare_blocks(mi), "B2");
  EXPECT_EQ(propagate_non_rare_path_with_dfs_search(mi), 0);
  EXPECT_EQ(rare_blocks(mi), "B3");
  bg_free(mi);
}

TEST(RarePaths, PoolFailuresAnswerOne) {
  minfo *mi = bg_build("B1: cha B3\nB2: rare goto B4\nB3: fall\nB4: return\n");
  fa_fail_init(1);
  EXPECT_EQ(propagate_non_rare_path_with_dfs_search(mi), 1);
  EXPECT_EQ(rare_blocks(mi), "B2");
  for (int k = 0; k < 3; k++) {
    fa_reset();
    fa_fail_alloc(nullptr, k);  // the saved marks, the stack, the visited set
    EXPECT_EQ(propagate_non_rare_path_with_dfs_search(mi), 1) << k;
    EXPECT_EQ(rare_blocks(mi), "B2") << k;
  }
  fa_reset();
  EXPECT_EQ(propagate_non_rare_path_with_dfs_search(mi), 0);
  bg_free(mi);
}

// The successor choice: scans from the last index down, takes the preferred successor first in
// mode 1, and goes on over all successors in mode 2.
TEST(RarePaths, NextSuccessor) {
  minfo *mi = bg_build("B1: switch B2 B3 B4\nB2: goto B5\nB3: return\nB4: goto B5\nB5: end\n");
  uint64_t seen[1] = {0};
  int64_t next, index, mode;
  // B3's successor 0 is the exit pad: preferred.
  ASSERT_EQ(dfs_search_next_path(mi, seen, 1, 3, 1, &next, &index, &mode), 1);
  EXPECT_EQ(next, 3);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(mode, 1);
  // Backtracking below index 1 finds no other preferred one and restarts in mode 2 over all
  // successors: the last unvisited first.
  seen[0] |= 1u << 3;
  ASSERT_EQ(dfs_search_next_path(mi, seen, 1, 1, 1, &next, &index, &mode), 1);
  EXPECT_EQ(next, 4);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(mode, 2);
  ASSERT_EQ(dfs_search_next_path(mi, seen, 1, 2, 2, &next, &index, &mode), 1);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(index, 0);
  seen[0] |= (1u << 2) | (1u << 4);
  EXPECT_EQ(dfs_search_next_path(mi, seen, 1, 3, 1, &next, &index, &mode), 0);
  // B5, without successors, is not preferred for leading to the exit pad.
  seen[0] = 0;
  ASSERT_EQ(dfs_search_next_path(mi, seen, 2, 1, 1, &next, &index, &mode), 1);
  EXPECT_EQ(next, 5);
  EXPECT_EQ(mode, 2);
  // A block marked BB_TAKEN prefers its successor 0.
  mi->bbattr[1]->flags |= BB_TAKEN;
  seen[0] = 0;
  ASSERT_EQ(dfs_search_next_path(mi, seen, 1, 3, 1, &next, &index, &mode), 1);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(mode, 1);
  bg_free(mi);
}

// The forward propagation: a frequent block with code hands its mark on; a block with a single
// rare predecessor ends rare; branches and guards do not take part.
TEST(RarePaths, ForwardPropagation) {
  minfo *mi = bg_build("B1: nop fall\nB2: rare goto B4\nB3: goto B4\nB4: nop fall\nB5: goto B6\nB6: return\n"
                       "dfs B0 B1 B2 B4 B5 B6 B3 B7\n");
  mi->bbattr[4]->flags2 |= BB2_RARE;
  propagate_rare_path_fwd(mi);
  // B1 hands its frequent mark to B2, B2 to B4, and on to the end.
  EXPECT_EQ(rare_blocks(mi), "-");
  minfo *r = bg_build("B1: rare nop fall\nB2: if B4\nB3: goto B4\nB4: return\ndfs B0 B1 B2 B3 B4 B5\n");
  propagate_rare_path_fwd(r);
  // B2 takes B1's mark; B2 ends in a branch and passes nothing on, but B3 has B2 alone.
  EXPECT_EQ(rare_blocks(r), "B1 B2 B3");
  bg_set_option("NSEPARATE_RARE_PATH", true);
  minfo *off = bg_build("B1: rare fall\nB2: return\ndfs B0 B1 B2 B3\n");
  propagate_rare_path_fwd(off);
  bg_set_option("NSEPARATE_RARE_PATH", false);
  EXPECT_EQ(rare_blocks(off), "B1");
  bg_free(off);
  bg_free(r);
  bg_free(mi);
}

}  // namespace
