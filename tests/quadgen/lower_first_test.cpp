// The first lowering stage: canonical order of commutative operands (with their non-negative
// marks), cancelled double boolean negations, and the check points after the walk; and the
// no-operation skipping of the dataflow passes.
#include <gtest/gtest.h>

#include <string>

#include "bbattr.h"
#include "dataflow/quad_edit.h"
#include "minfo.h"
#include "quadgen/lowering.h"
#include "quadgen/qopt_driver.h"
#include "support/quad_phase.h"
#include "support/quad_text.h"

namespace {

// Runs the first lowering stage on small hand-written quadruple texts and compares the blocks it
// leaves with the expected ones. A text becomes a minfo through qp_build, the stage edits it in
// place, and qp_blocks prints the result. Further tests check what the stage does after its walk,
// by putting counting functions into jit_quad_passes and preset values into dfinfo, and call the
// two no-operation skippers directly on a block's slot array. Because jit_quad_passes outlives a
// test, TearDown resets it so that no counting function is left for the next one.
class LowerFirst : public ::testing::Test {
 protected:
  void TearDown() override { jit_reset_quad_passes(); }
};

struct Case {
  const char *name;
  const char *in;
  const char *out;
  // True in the rows where a pair of negations is cancelled; an exchange of operands alone must
  // not ask for it.
  bool copies;  // copy propagation wanted afterwards
};

// One block's code in, the same block's code out.
const Case kCases[] = {
    {"constant first goes last", "IOP2 sub=1 i:r2 i:#5 i:r1", "IOP2 sub=1 i:r2 i:r1 i:#5", false},
    {"two constants are exchanged too", "IOP2 sub=3 i:r2 i:#3 i:#7", "IOP2 sub=3 i:r2 i:#7 i:#3", false},
    {"a large constant first", "IOP2 sub=4 i:r2 i:=0x12345 i:r1", "IOP2 sub=4 i:r2 i:r1 i:=0x12345", false},
    {"higher register first", "IOP2 sub=3 i:r1 i:r9 i:r4", "IOP2 sub=3 i:r1 i:r4 i:r9", false},
    {"lower register first stays", "IOP2 sub=3 i:r1 i:r4 i:r9", "IOP2 sub=3 i:r1 i:r4 i:r9", false},
    {"equal registers stay", "IOP2 sub=1 i:r1 i:r4 i:r4", "IOP2 sub=1 i:r1 i:r4 i:r4", false},
    {"long, float and double too",
     "LOP2 sub=6 l:r1 l:r8 l:r2; FOP2 sub=3 f:r3 f:pool(0x3f800000) f:r4; DOP2 sub=7 d:r5 d:r9 d:r6",
     "LOP2 sub=6 l:r1 l:r2 l:r8; FOP2 sub=3 f:r3 f:r4 f:pool(0x3f800000); DOP2 sub=7 d:r5 d:r6 d:r9", false},
    {"min, max and unsigned multiply",
     "IOP2 sub=8 i:r1 i:#2 i:r3; IOP2 sub=21 i:r1 i:r5 i:r3; IOP2 sub=5 i:r1 i:r9 i:r3",
     "IOP2 sub=8 i:r1 i:r3 i:#2; IOP2 sub=21 i:r1 i:r3 i:r5; IOP2 sub=5 i:r1 i:r3 i:r9", false},
    {"subtraction, division and shifts keep their order",
     "IOP2 sub=2 i:r1 i:#5 i:r3; IOP2 sub=12 i:r1 i:r9 i:r3; IOP2 sub=14 i:r1 i:r9 i:r3",
     "IOP2 sub=2 i:r1 i:#5 i:r3; IOP2 sub=12 i:r1 i:r9 i:r3; IOP2 sub=14 i:r1 i:r9 i:r3", false},
    {"EOP2 is never reordered", "EOP2 sub=1 e:r1 e:r9 e:r3", "EOP2 sub=1 e:r1 e:r9 e:r3", false},
    {"the marks follow their operands", "IOP2 sub=1 [B] i:r1 i:r9 i:r3", "IOP2 sub=1 [b] i:r1 i:r3 i:r9", false},
    {"both marks swap", "IOP2 sub=1 [Bb] i:r1 i:#1 i:r3", "IOP2 sub=1 [Bb] i:r1 i:r3 i:#1", false},
    {"the second mark moves first", "IOP2 sub=1 [b] i:r1 i:r9 i:r3", "IOP2 sub=1 [B] i:r1 i:r3 i:r9", false},
    {"removed quadruples are skipped", "nop; IOP2 sub=1 i:r1 i:r9 i:r3", "nop; IOP2 sub=1 i:r1 i:r3 i:r9", false},
    {"double negation across one of another register cancels",
     "IOP1 sub=40 i:r7 i:r7; IOP1 sub=40 i:r8 i:r8; IOP1 sub=40 i:r7 i:r7",
     "nop; IOP1 sub=40 i:r8 i:r8; nop", true},
    {"a removed quadruple between does not stop the search",
     "IOP1 sub=40 i:r7 i:r7; nop; IOP1 sub=40 i:r7 i:r7", "nop; nop; nop", true},
    {"a move between stops it", "IOP1 sub=40 i:r7 i:r7; IMOVE i:r7 i:r7; IOP1 sub=40 i:r7 i:r7",
     "IOP1 sub=40 i:r7 i:r7; IMOVE i:r7 i:r7; IOP1 sub=40 i:r7 i:r7", false},
    {"a single self-negation stays", "IOP1 sub=40 i:r7 i:r7", "IOP1 sub=40 i:r7 i:r7", false},
    {"a negation into another register does not pair",
     "IOP1 sub=40 i:r7 i:r7; IOP1 sub=40 i:r6 i:r7", "IOP1 sub=40 i:r7 i:r7; IOP1 sub=40 i:r6 i:r7", false},
    {"three negations: the last two cancel",
     "IOP1 sub=40 i:r7 i:r7; IOP1 sub=40 i:r7 i:r7; IOP1 sub=40 i:r7 i:r7",
     "IOP1 sub=40 i:r7 i:r7; nop; nop", true},
    {"other unary operations do not cancel", "IOP1 sub=24 i:r7 i:r7; IOP1 sub=24 i:r7 i:r7",
     "IOP1 sub=24 i:r7 i:r7; IOP1 sub=24 i:r7 i:r7", false},
};


// A mark belongs to an operand position, [B] to the first source and [b] to the second, so an
// exchange has to rewrite it: [B] on r9, r3 becomes [b] on r3, r9. Of three negations of r7 the
// last two pair up and the first stays, as in a search that starts at the block's end.
TEST_F(LowerFirst, EdgeCases) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    minfo *mi = qp_build(qp_method(c.in));
    EXPECT_EQ(TransformForArchitecture_first(mi, mi->dfinfo), 0);
    EXPECT_EQ(qp_blocks(mi), qp_blocks_of(qp_method(c.out)));
    // Comparing with the row's value catches a request that is missing as well as one that is not
    // wanted.
    EXPECT_EQ((mi->dfinfo->flags & DF_WANT_COPYPROPA) != 0, c.copies);
    qp_free(mi);
  }
}

// Blocks are walked from the last; pads and empty blocks are skipped; a second run changes
// nothing more.
TEST_F(LowerFirst, EveryBlockOnceAndIdempotent) {
  // B1 and B4 change while the empty B2 and the deleted B3 lie between them, so the walk has to
  // get past both without stopping. B3 keeps its constant first.
  const char *in =
      "B1: succ 2\n  IOP2 sub=1 i:r1 i:#1 i:r3\n"
      "B2: succ 4\n"
      "B3: deleted succ 4\n  IOP2 sub=1 i:r1 i:#1 i:r3\n"
      "B4: succ 5\n  IOP2 sub=3 i:r1 i:r9 i:r3\n";
  const char *out =
      "B1: succ 2\n  IOP2 sub=1 i:r1 i:r3 i:#1\n"
      "B2: succ 4\n"
      "B3: deleted succ 4\n  IOP2 sub=1 i:r1 i:#1 i:r3\n"
      "B4: succ 5\n  IOP2 sub=3 i:r1 i:r3 i:r9\n";
  minfo *mi = qp_build(in);
  TransformForArchitecture_first(mi, mi->dfinfo);
  EXPECT_EQ(qp_blocks(mi), qp_blocks_of(out));
  // The operands now read r3, #1 and r3, r9; an exchange made without testing the order first
  // would turn them back here.
  TransformForArchitecture_first(mi, mi->dfinfo);
  EXPECT_EQ(qp_blocks(mi), qp_blocks_of(out));
  qp_free(mi);
}

// The counts add up over the three steps of the test below, which zeroes them once at its start.
int g_renumbered, g_rebuilt, g_renumber_arg;
int counting_renumbering(minfo *mi, int with_dfs) {
  g_renumbered++;
  g_renumber_arg = with_dfs;
  // Takes the request off the method, so that mi no longer points at the test's local record.
  mi->cins = nullptr;
  return 1;
}
int counting_rebuild(minfo *) {
  g_rebuilt++;
  return 0;  // its result is not examined
}

// The three steps share one minfo and must stay in this order: each relies on the flags and counts
// the one before it left, so g_rebuilt is expected to be 1 and then 2.
TEST_F(LowerFirst, CheckPointsAfterTheWalk) {
  jit_quad_passes.bb_renumbering = counting_renumbering;
  jit_quad_passes.regenerate_dfs_list = counting_rebuild;
  int cache_word = 0;
  // The test compares this pointer by identity and never reads through it, so the address of an
  // int will do.
  auto *sentinel = reinterpret_cast<DfsCacheT *>(&cache_word);

  // Nothing to renumber and no graph change: dfinfo is not touched.
  g_renumbered = g_rebuilt = 0;
  // The constant is already last, so the walk itself has nothing to exchange.
  minfo *mi = qp_build(qp_method("IOP2 sub=1 i:r1 i:r3 i:#1"));
  // Cleared by hand so that the flag, if found set afterwards, can only come from the stage.
  mi->flags &= ~MI_UD_STALE;
  mi->dfinfo->flags = 0x800;
  mi->dfinfo->dfs_cache = sentinel;
  mi->dfinfo->PossibilityBB = &cache_word;
  EXPECT_EQ(TransformForArchitecture_first(mi, mi->dfinfo), 0);
  EXPECT_EQ(mi->dfinfo->flags, 0x800u);
  EXPECT_EQ(mi->dfinfo->dfs_cache, sentinel);
  EXPECT_EQ(mi->dfinfo->PossibilityBB, &cache_word);
  EXPECT_FALSE(mi->flags & MI_UD_STALE);
  // Neither count can go below zero, so a sum of 0 means that neither function was called.
  EXPECT_EQ(g_renumbered + g_rebuilt, 0);

  // A graph change left by an earlier pass: cleared, caches dropped, order rebuilt.
  mi->dfinfo->flags = DF_GRAPH_CHANGED;
  EXPECT_EQ(TransformForArchitecture_first(mi, mi->dfinfo), 0);
  EXPECT_EQ(mi->dfinfo->flags, 0u);
  EXPECT_EQ(mi->dfinfo->dfs_cache, nullptr);
  EXPECT_EQ(mi->dfinfo->PossibilityBB, nullptr);
  EXPECT_EQ(g_rebuilt, 1);
  EXPECT_EQ(g_renumbered, 0);

  // Pending insertion requests: renumbered without the index rewrite, chains stale, order rebuilt.
  cins_info req{};
  // The record is empty; that cins is set at all is what has to trigger the renumbering.
  mi->cins = &req;
  // The step before left this null, so it is filled again to show that it is dropped a second
  // time.
  mi->dfinfo->dfs_cache = sentinel;
  EXPECT_EQ(TransformForArchitecture_first(mi, mi->dfinfo), 0);
  EXPECT_EQ(g_renumbered, 1);
  EXPECT_EQ(g_renumber_arg, 0);
  EXPECT_TRUE(mi->flags & MI_UD_STALE);
  EXPECT_EQ(mi->dfinfo->flags & DF_GRAPH_CHANGED, 0u);
  EXPECT_EQ(mi->dfinfo->dfs_cache, nullptr);
  EXPECT_EQ(g_rebuilt, 2);
  qp_free(mi);
}

// Slots 1 and 4 hold the moves and 0, 2, 3 and 5 are removed. The second argument is the last slot
// that may be looked at, and the result is the address of the slot found, or null when the range
// is empty or holds only removed quadruples.
TEST_F(LowerFirst, SkipNop) {
  minfo *mi = qp_build(qp_method("nop; IMOVE i:r1 i:r2; nop; nop; IMOVE i:r3 i:r4; nop"));
  cattr **t = mi->bbattr[1]->cattr;
  EXPECT_EQ(SkipNopForward(&t[0], &t[5]), &t[1]);
  EXPECT_EQ(SkipNopForward(&t[2], &t[5]), &t[4]);
  EXPECT_EQ(SkipNopForward(&t[2], &t[3]), nullptr);  // all removed
  // Slot 4 is live, yet the answer is null, because the start already lies beyond the limit.
  EXPECT_EQ(SkipNopForward(&t[5], &t[4]), nullptr);  // slot past last
  EXPECT_EQ(SkipNopForward(&t[4], &t[4]), &t[4]);    // last included
  EXPECT_EQ(SkipNopBackward(&t[5], &t[0]), &t[4]);
  EXPECT_EQ(SkipNopBackward(&t[3], &t[0]), &t[1]);
  EXPECT_EQ(SkipNopBackward(&t[3], &t[2]), nullptr);
  EXPECT_EQ(SkipNopBackward(&t[0], &t[1]), nullptr);  // first past slot
  EXPECT_EQ(SkipNopBackward(&t[1], &t[1]), &t[1]);
  qp_free(mi);
}

}  // namespace
