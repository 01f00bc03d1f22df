// Option NNEWDFS selects the traditional depth-first build for both entry points. This program
// sets the option once for all its tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbattr.h"
#include "frontend/blockgraph.h"
#include "host/options.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"

namespace {

// The try range B2..B3 is never reached: the precise build would delete its handler B5 and remove
// the handler entry; the traditional build keeps the handler (it is a root) and removes nothing.
const char *kGraph =
    "B1: goto B4\n"
    "B2: fall\n"
    "B3: goto B4\n"
    "B4: return\n"
    "B5: goto B4\n"
    "B6: deleted end\n"
    "eh B2 B4 -> B5 type 2\n";

class Traditional : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bg_test_environment();
    setCompileOptions("NNEWDFS");
  }
};

TEST_F(Traditional, BothEntryPointsUseIt) {
  ASSERT_TRUE(queryOption("NNEWDFS"));
  for (int regenerate = 0; regenerate < 2; regenerate++) {
    minfo *mi = bg_build(kGraph);
    ASSERT_EQ(regenerate ? regenerate_dfs_list(mi) : generate_dfs_list(mi), 1);
    EXPECT_EQ(std::vector<uint32_t>(mi->dfs, mi->dfs + mi->n_dfs),
              (std::vector<uint32_t>{0, 1, 4, 5, 7}));
    EXPECT_EQ(mi->n_ehandler, 1u);
    EXPECT_EQ(mi->bbattr[0]->n_pred, 0u);
    EXPECT_EQ(mi->bbattr[2]->n_succ, 0u);  // unreachable blocks lose their successors
    std::string dump = dump_block_graph(mi);
    EXPECT_GOLDEN("traditional", dump);
    bg_free(mi);
  }
}

TEST_F(Traditional, SubroutinesOnCopiesOfTheVisitedSet) {
  minfo *mi = bg_build(
      "B1: jsr B4\n"
      "B2: jsr B6\n"
      "B3: if B6\n"
      "B4: fall\n"
      "B5: ret\n"
      "B6: ret\n"
      "B7: return\n");
  // B3 falls into the body of the first subroutine: it is reached by the main search.
  ASSERT_EQ(generate_dfs_list(mi), 1);
  EXPECT_EQ(mi->jsr[0].flags, JSR_ELSEWHERE);
  EXPECT_EQ(mi->jsr[1].flags, JSR_ELSEWHERE);
  EXPECT_GOLDEN("traditional_subroutines", dump_block_graph(mi));
  bg_free(mi);
}

}  // namespace
