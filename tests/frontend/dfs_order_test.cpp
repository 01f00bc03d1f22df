// Depth-first orders: the search and its successor rule, the precise build with its region tree,
// the build without care of exceptions, subroutine bodies and transfer-entry compiles.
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

// jit_wmem_init is wrapped at link time for this test program (see CMakeLists.txt): while
// wmem_init_failures is positive the next calls answer null, as when memory is short.
static int wmem_init_failures = 0;
extern "C" w_pool_ctrl *__real__Z13jit_wmem_initm(uint64_t size);
extern "C" w_pool_ctrl *__wrap__Z13jit_wmem_initm(uint64_t size) {
  if (wmem_init_failures > 0) {
    wmem_init_failures--;
    return nullptr;
  }
  return __real__Z13jit_wmem_initm(size);
}

namespace {

std::vector<uint32_t> dfs_of(minfo *mi) { return std::vector<uint32_t>(mi->dfs, mi->dfs + mi->n_dfs); }

// ---------------------------------------------------------------------------------------------
// new_dfs_search

struct SearchCase {
  const char *name;
  int64_t start;
  int order;
  int backwards;
  std::vector<uint32_t> expected;
};

// B1 branches to B2 and B3, both go to B4, B4 falls into B5, B5 returns: B3 is searched first (the
// last successor), B5 is searched from B4 first (its first successor is the exit pad).
const char *kFiveBlocks =
    "B1: if B3\n"
    "B2: goto B4\n"
    "B3: goto B4\n"
    "B4: fall\n"
    "B5: return\n";

const SearchCase kSearch[] = {
    {"preorder", 1, DFS_PREORDER, 0, {1, 3, 4, 5, 2}},
    {"postorder", 1, DFS_POSTORDER, 0, {5, 4, 3, 2, 1}},
    {"reverse_postorder", 1, DFS_RPO, 0, {1, 2, 3, 4, 5}},
    {"preorder_backwards", 1, DFS_PREORDER, 1, {1, 3, 4, 5, 2}},
    {"postorder_backwards", 1, DFS_POSTORDER, 1, {5, 4, 3, 2, 1}},
    {"reverse_postorder_backwards", 1, DFS_RPO, 1, {1, 2, 3, 4, 5}},
    {"negated_start", -3, DFS_PREORDER, 0, {3, 4, 5}},
    {"start_is_stop", 6, DFS_PREORDER, 0, {}},
};

TEST(NewDfsSearch, OrdersForwardsAndBackwards) {
  for (const SearchCase &c : kSearch) {
    SCOPED_TRACE(c.name);
    minfo *mi = bg_build(kFiveBlocks);
    uint64_t visited[1] = {0};
    uint32_t buf[16];
    for (uint32_t &v : buf) v = 0xdead;
    uint32_t *out = c.backwards ? buf + 12 : buf + 2;
    uint32_t count = 99;
    new_dfs_search(mi, c.start, mi->n_bb - 1, visited, mi->n_bb, out, &count, nullptr, c.order, c.backwards);
    ASSERT_EQ(count, c.expected.size());
    uint32_t *low = c.backwards ? out - (count ? count - 1 : 0) : out;
    EXPECT_EQ(std::vector<uint32_t>(low, low + count), c.expected);
    // Nothing outside the run is written.
    for (uint32_t *p = buf; p < buf + 16; p++) {
      if (p < low || p >= low + count) {
        EXPECT_EQ(*p, 0xdeadu);
      }
    }
    EXPECT_FALSE(dfs_visited(visited, mi->n_bb - 1));  // stop is never marked
    bg_free(mi);
  }
}

TEST(NewDfsSearch, VisitedStartWritesNothingAndSearchUndeletes) {
  minfo *mi = bg_build(kFiveBlocks);
  uint64_t visited[1] = {0};
  uint32_t buf[8], count = 7;
  dfs_mark(visited, 1);
  new_dfs_search(mi, 1, mi->n_bb - 1, visited, mi->n_bb, buf, &count, nullptr, DFS_RPO, 0);
  EXPECT_EQ(count, 0u);
  visited[0] = 0;
  mi->bbattr[4]->flags |= BB_DELETED;
  new_dfs_search(mi, 2, mi->n_bb - 1, visited, mi->n_bb, buf, &count, nullptr, DFS_RPO, 0);
  EXPECT_EQ(std::vector<uint32_t>(buf, buf + count), (std::vector<uint32_t>{2, 4, 5}));
  EXPECT_EQ(mi->bbattr[4]->flags & BB_DELETED, 0u);
  bg_free(mi);
}

// ---------------------------------------------------------------------------------------------
// The successor rule, through the precise build.

struct OrderCase {
  const char *name;
  const char *graph;
};

const OrderCase kOrders[] = {
    // B2 is a loop header with one successor outside the loop (B3) and one inside (B4).
    {"loop_plain",
     "B1: fall\nB2: if B4\nB3: goto B5\nB4: goto B2\nB5: return\n"},
    {"loop_body_before_exit",
     "B1: fall\nB2: if B4\nB3: goto B5\nB4: goto B2\nB5: return\n"
     "loop\nlevel B2 B4 header=B2 exits=B2\n"},
    {"flat_loop_has_no_preference",
     "B1: fall\nB2: if B4\nB3: goto B5\nB4: goto B2\nB5: return\n"
     "loop flat\nlevel B2 B4 header=B2 exits=B2\n"},
    // B1 branches to B2 and B3; both lead to B4.
    {"branch_plain", "B1: if B3\nB2: goto B4\nB3: goto B4\nB4: return\n"},
    {"branch_taken", "B1: if B3 taken\nB2: goto B4\nB3: goto B4\nB4: return\n"},
    // B2 returns at once: a path straight to the exit goes last, unless a mark decides.
    {"exit_path_last", "B1: if B3\nB2: return\nB3: goto B4\nB4: return\n"},
    {"exit_path_not_taken", "B1: if B3 nottaken\nB2: return\nB3: goto B4\nB4: return\n"},
    {"exit_path_taken", "B1: if B3 taken\nB2: return\nB3: goto B4\nB4: return\n"},
};

void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.name; }

class Orders : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Orders, GoldenDump) {
  minfo *mi = bg_build(GetParam().graph);
  ASSERT_EQ(generate_dfs_list(mi), 1);
  std::string dump = dump_block_graph(mi);
  EXPECT_EQ(check_block_graph(mi), "") << dump;
  EXPECT_GOLDEN(std::string("order_") + GetParam().name, dump);
  bg_free(mi);
}

INSTANTIATE_TEST_SUITE_P(Cases, Orders, ::testing::ValuesIn(kOrders),
                         [](const ::testing::TestParamInfo<OrderCase> &i) { return i.param.name; });

TEST(Orders, LoopBodyBeforeItsExit) {
  minfo *mi = bg_build(kOrders[1].graph);
  ASSERT_EQ(generate_dfs_list(mi), 1);
  EXPECT_EQ(dfs_of(mi), (std::vector<uint32_t>{0, 1, 2, 4, 3, 5, 6}));
  bg_free(mi);
}

// ---------------------------------------------------------------------------------------------
// Regions

// Handlers: h0 (B5) and h1 (B3) both cover B2; h2 (B8) covers B5, the code of h0. The region order
// is h0, then h2 (found inside h0), then h1 — not the order of the handler table.
const char *kNestedRegions =
    "B1: fall\n"
    "B2: goto B7\n"
    "B3: fall\n"
    "B4: goto B7\n"
    "B5: fall\n"
    "B6: goto B7\n"
    "B7: return\n"
    "B8: goto B7\n"
    "eh B2 B3 -> B5 type 1\n"
    "eh B2 B3 -> B3 type 2\n"
    "eh B5 B6 -> B8 type 3\n";

TEST(Regions, NestedTryRegionsInRegionOrder) {
  minfo *mi = bg_build(kNestedRegions);
  ASSERT_EQ(generate_dfs_list(mi), 1);
  EXPECT_EQ(dfs_of(mi), (std::vector<uint32_t>{0, 1, 2, 7, 5, 6, 8, 3, 4, 9}));
  std::string dump = dump_block_graph(mi);
  EXPECT_EQ(check_block_graph(mi), "") << dump;
  EXPECT_GOLDEN("regions_nested_precise", dump);
  bg_free(mi);
}

TEST(Regions, WithoutCareTakesTheEntryPadOrder) {
  minfo *mi = bg_build(kNestedRegions);
  ASSERT_EQ(generate_dfs_list_without_care_of_exception(mi), 1);
  EXPECT_EQ(dfs_of(mi), (std::vector<uint32_t>{0, 1, 2, 7, 5, 6, 3, 4, 8, 9}));
  EXPECT_GOLDEN("regions_nested_without_care", dump_block_graph(mi));
  bg_free(mi);
}

// The handler B3 is also the target of B1's branch.
const char *kHandlerJumpedTo =
    "B1: if B3\n"
    "B2: return\n"
    "B3: return\n"
    "eh B1 B2 -> B3 type 0\n";

TEST(Regions, HandlerReachedByAJumpFailsThePreciseBuild) {
  minfo *mi = bg_build(kHandlerJumpedTo);
  EXPECT_EQ(generate_dfs_list(mi), 0);
  bg_free(mi);
  mi = bg_build(kHandlerJumpedTo);
  ASSERT_EQ(generate_dfs_list_without_care_of_exception(mi), 1);
  std::string dump = dump_block_graph(mi);
  EXPECT_EQ(check_block_graph(mi), "") << dump;
  EXPECT_GOLDEN("regions_handler_jumped_to_without_care", dump);
  bg_free(mi);
}

TEST(Regions, GraphChangedMarkOnlyWhenTheBuildFails) {
  minfo *mi = bg_build(kHandlerJumpedTo);
  dfinfo df;
  memset(&df, 0, sizeof df);
  mi->dfinfo = &df;
  EXPECT_EQ(eliminate_unreachable_bb_by_dfs_search(mi), 1);
  EXPECT_EQ(df.flags & DF_GRAPH_CHANGED, 0u);
  w_pool_ctrl *pool = mi->wmem_pass;
  mi->wmem_pass = nullptr;  // no visited set can be had
  EXPECT_EQ(eliminate_unreachable_bb_by_dfs_search(mi), 0);
  EXPECT_EQ(df.flags & DF_GRAPH_CHANGED, DF_GRAPH_CHANGED);
  mi->wmem_pass = pool;
  bg_free(mi);
}

// ---------------------------------------------------------------------------------------------
// Subroutines

// S1 (B5) is only called; S2 (B7) is also reached by B3's branch before its region is searched.
const char *kSubroutines =
    "B1: jsr B5\n"
    "B2: jsr B7\n"
    "B3: if B7\n"
    "B4: return\n"
    "B5: fall\n"
    "B6: ret\n"
    "B7: goto B8\n"
    "B8: ret\n";

TEST(Subroutines, BodiesListedInTheirEntriesAndReachedEntriesMarked) {
  minfo *mi = bg_build(kSubroutines);
  ASSERT_EQ(generate_dfs_list(mi), 1);
  EXPECT_EQ(dfs_of(mi), (std::vector<uint32_t>{0, 1, 2, 3, 7, 8, 4, 9}));
  EXPECT_EQ(mi->jsr[0].n_block, 2u);
  EXPECT_EQ(mi->jsr[0].flags, 0);
  EXPECT_EQ(mi->jsr[1].flags, JSR_ELSEWHERE);
  EXPECT_EQ(mi->jsr[1].n_block, 0u);
  EXPECT_NE(mi->bbattr[5]->flags & BB_JSR_BODY, 0u);
  EXPECT_NE(mi->bbattr[6]->flags & BB_JSR_BODY, 0u);
  EXPECT_EQ(mi->bbattr[7]->flags & BB_JSR_BODY, 0u);
  std::string dump = dump_block_graph(mi);
  EXPECT_EQ(check_block_graph(mi), "") << dump;
  EXPECT_GOLDEN("subroutines_precise", dump);
  bg_free(mi);
}

// ---------------------------------------------------------------------------------------------
// Transfer-entry compiles

TEST(Transfer, RegionOfTheTransferBlockComesLast) {
  minfo *mi = bg_build(
      "B1: fall\n"
      "B2: if B2\n"
      "B3: return\n"
      "xfer B2\n");
  ASSERT_EQ(generate_dfs_list(mi), 1);
  std::string dump = dump_block_graph(mi);
  EXPECT_EQ(check_block_graph(mi), "") << dump;
  EXPECT_GOLDEN("transfer_precise", dump);
  bg_free(mi);
}

TEST(Transfer, ResumePointInsideAHandlerRegionFails) {
  minfo *mi = bg_build(
      "B1: goto B3\n"
      "B2: goto B3\n"
      "B3: return\n"
      "eh B1 B2 -> B2 type 0\n"
      "xfer B2\n");
  EXPECT_EQ(generate_dfs_list(mi), 0);
  bg_free(mi);
}

TEST(Transfer, TransferTargetInsideASubroutineBodyFails) {
  minfo *mi = bg_build(
      "B1: jsr B3\n"
      "B2: return\n"
      "B3: fall\n"
      "B4: ret\n"
      "xfer B4\n");
  EXPECT_EQ(generate_dfs_list(mi), 0);
  bg_free(mi);
}

// ---------------------------------------------------------------------------------------------
// A fresh pool that cannot be made: the order is not built, and the caller is told so.

TEST(PreciseBuild, NoFreshPoolMeansNoOrder) {
  minfo *mi = bg_build(kNestedRegions);
  w_pool_ctrl *pass = mi->wmem_pass;
  std::string before = dump_block_graph(mi);
  wmem_init_failures = 1;
  EXPECT_EQ(generate_dfs_list(mi), 0);
  EXPECT_EQ(wmem_init_failures, 0);
  EXPECT_EQ(mi->wmem_pass, pass);
  EXPECT_EQ(dump_block_graph(mi), before);
  // With memory back the same graph builds.
  EXPECT_EQ(regenerate_dfs_list(mi), 1);
  EXPECT_EQ(mi->n_dfs, 10u);
  bg_free(mi);
}

}  // namespace
