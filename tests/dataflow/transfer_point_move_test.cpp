// The transfer point leaves a loop that is about to be deleted: it moves to the first successor of
// the block named first in the loop's outermost exit list, and the loop that then holds it is kept
// (also when the deleted loop carried the before-the-top mark).
#include <gtest/gtest.h>

#include <cstdint>

#include "bbattr.h"
#include "minfo.h"
#include "runtime/xfer.h"
#include "support/block_graph.h"

namespace {

// An outer loop B2..B5 (record 0) around an inner loop B3..B4 (record 1); both bottom-tested, so
// that the first successor of each exit block lies after the loop. Compiled execution resumes at
// B3.
const char *kNest = R"(
B1: fall
B2: nop
B3: nop
B4: nop if B3
B5: nop if B2
B6: return
xfer B3
loop flat
level B2 B3 B4 B5 header=B2 exits=B5
loop flat
level B3 B4 header=B3 exits=B4
)";

TEST(TransferPointMove, ThePointMovesPastTheDeletedLoopAndItsNewLoopIsKept) {
  struct Case {
    const char *what;
    int loop;          // the loop being deleted
    uint32_t flags;    // its flags before
    uint32_t after;    // its flags after
    int to;            // the block that holds the point afterwards
    uint32_t outer;    // the outer loop's flags afterwards
  } cases[] = {
      {"inner loop holding the point", 1, LI_XFER | LI_XFER_MAY_DELETE, 0, 5, LI_XFER},
      {"inner loop, the pc before its top", 1, LI_XFER | LI_XFER_BEFORE_TOP, LI_XFER, 5, LI_XFER},
      {"outer loop: the point leaves every loop", 0, LI_XFER, 0, 6, 0},
  };
  bg_test_environment();
  for (const Case &c : cases) {
    minfo *mi = bg_build(kNest);
    ASSERT_EQ(mi->n_loop, 2u);
    bbattr *resume = mi->bbattr[3];
    ASSERT_TRUE(resume->flags2 & BB2_XFER_RESUME);
    uint64_t tp[7] = {0, 0, 0, 0, reinterpret_cast<uint64_t>(resume), 0, 0};
    linfo *l = mi->linfo[c.loop];
    l->flags = c.flags;
    if (c.loop == 1) mi->linfo[0]->flags = 0;
    move_mmi_tp_to_succeeding_bb(mi, l, tp);
    bbattr *to = mi->bbattr[c.to];
    EXPECT_EQ(tp[kXferDataResumeBlock], reinterpret_cast<uint64_t>(to)) << c.what;
    EXPECT_FALSE(resume->flags2 & BB2_XFER_RESUME) << c.what;
    EXPECT_TRUE(to->flags2 & BB2_XFER_RESUME) << c.what;
    EXPECT_EQ(l->flags, c.after) << c.what;
    if (c.loop == 1) {
      EXPECT_EQ(mi->linfo[0]->flags, c.outer) << c.what;
    }
    bg_free(mi);
  }
}

}  // namespace
