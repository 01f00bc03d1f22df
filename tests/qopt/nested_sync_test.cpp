// Removal of monitor regions nested in a region on the same object (NCOARSENLOCKS), through the
// lock optimisation's driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bbattr.h"
#include "host/options.h"
#include "minfo.h"
#include "qopt/lock_opt.h"
#include "quadgen/qopt_driver.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/fail_alloc.h"
#include "support/lock_fixtures.h"
#include "support/lock_programs.h"
#include "support/quad_text.h"

namespace {

struct Case {
  const char *name;
  const char *text;
  uint32_t n_sync;
  const char *want;
  std::function<void(minfo *)> setup = nullptr;
};

// Region 0: the method's monitor on r0 around everything; the inner regions' object comes from
// the definitions given by each case.
const char *kNested =
    "method Test.m()V synchronized\n"
    "B1: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
    "B2: fall\n  SYNCENTER/1 sub=1,3 n1 o0 i:r3 a:r0 -\n  IMOVE i:r4 i:#1\n  SYNCEXIT/1 sub=1,3 n1 o0 - i:r3 -\n"
    "B3: return\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n";

void same_definition(minfo *mi) {
  define_object(mi, 1, 0, 0x10000);
  define_object(mi, 2, 0, 0x10000);
}

const Case kCases[] = {
    {"the inner region on the same object goes", kNested, 2, "B1:e0 B3:x0", same_definition},
    {"the same register from another definition stays", kNested, 2, "B1:e0 B2:e1 B2:x1 B3:x0",
     [](minfo *mi) {
       define_object(mi, 1, 0, 0x10000);
       define_object(mi, 2, 0, 0x10001);
     }},
    {"stale chains keep it", kNested, 2, "B1:e0 B2:e1 B2:x1 B3:x0",
     [](minfo *mi) {
       same_definition(mi);
       mi->flags |= MI_UD_STALE;
     }},
    {"nothing while set-up's single-monitor mark stands", kNested, 2, "B1:e0 B2:e1 B2:x1 B3:x0",
     [](minfo *mi) {
       same_definition(mi);
       mi->flags |= MI_SYNC_SINGLE;
     }},
    {"another object stays",
     "B1: return\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n  SYNCENTER/1 sub=1,3 n1 o0 i:r3 a:r2 -\n"
     "  SYNCEXIT/1 sub=1,3 n1 o0 - i:r3 -\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n",
     2, "B1:e0 B1:e1 B1:x1 B1:x0"},
    {"the outer region with the higher id keeps its place, ids close up",
     "B1: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n"
     "B2: fall\n  SYNCENTER/1 sub=2,5 n1 o0 i:r5 a:r0 -\n"
     "B3: fall\n  SYNCENTER/1 sub=1,3 n1 o0 i:r3 a:r0 -\n  SYNCEXIT/1 sub=1,3 n1 o0 - i:r3 -\n"
     "B4: return\n  SYNCEXIT/1 sub=2,5 n1 o0 - i:r5 -\n  OTHERS/1\n",
     3, "B1:e0 B1:x0 B2:e1 B4:x1",
     [](minfo *mi) {
       define_object(mi, 1, 0, 0x10000);
       define_object(mi, 2, 0, 0x10000);
       define_object(mi, 3, 0, 0x10000);
     }},
    {"constant objects compare by their key",
     "method Test.s()V static\n"
     "B1: return\n  SYNCENTER/2 sub=0,1 n1 o0 i:r1 m:#7 -\n  SYNCENTER/2 sub=1,3 n1 o0 i:r3 m:#7 -\n"
     "  SYNCEXIT/1 sub=1,3 n1 o0 - i:r3 -\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n",
     2, "B1:e0 B1:x0"},
    // X's enter dominates Y's and X's exit post-dominates Y's through the back edge, but Y runs
    // after X released its monitor.
    {"a region after the other one in a loop stays",
     "B1: fall\n  IMOVE i:r4 i:#0\n"
     "B2: if B4\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n"
     "  ICMP2 sub=4 i:r4 i:#0 ->B4\n"
     "B3: goto B2\n  SYNCENTER/1 sub=1,3 n1 o0 i:r3 a:r0 -\n  SYNCEXIT/1 sub=1,3 n1 o0 - i:r3 -\n  GOTO ->B2\n"
     "B4: return\n  OTHERS/1\n",
     2, "B2:e0 B2:x0 B3:e1 B3:x1",
     [](minfo *mi) {
       define_object(mi, 2, 0, 0x10000);
       define_object(mi, 3, 0, 0x10000);
     }},
    {"a region inside the other one in a loop goes",
     "B1: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
     "B2: if B2\n  SYNCENTER/1 sub=1,3 n1 o0 i:r3 a:r0 -\n  SYNCEXIT/1 sub=1,3 n1 o0 - i:r3 -\n"
     "  ICMP2 sub=4 i:r4 i:#0 ->B2\n"
     "B3: return\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n",
     2, "B1:e0 B3:x0",
     [](minfo *mi) {
       define_object(mi, 1, 0, 0x10000);
       define_object(mi, 2, 0, 0x10000);
     }},
};

TEST(NestedSync, Cases) {
  minfo *probe = qt_build("B1: return\n  OTHERS/1\n");
  qt_free(probe);
  addOption("NCOARSENLOCKS", 13);
  for (const Case &c : kCases) {
    for (int nocoarsen = 0; nocoarsen < 2; nocoarsen++) {
      SCOPED_TRACE(std::string(c.name) + (nocoarsen ? " (NCOARSENLOCKS)" : " (default mode)"));
      minfo *mi = qt_build(c.text);
      mi->n_sync = mi->next_monitor = c.n_sync;
      mi->flags &= ~MI_SYNC_SINGLE;
      if (c.setup) c.setup(mi);
      const std::string before = lp_monitor_ids(mi);
      dfinfo *df = ref_new_dfinfo(mi, 0x10000);
      optionsSet[0] = uint8_t(nocoarsen);
      int r = -1;
      ASSERT_EQ(bg_guarded([&] { r = dataflow_Q_syncopt(mi, df); }), 0);
      optionsSet[0] = 0;
      EXPECT_EQ(r, 0);
      // Only the NCOARSENLOCKS mode removes nested regions; coarsening keeps every enter and
      // exit (an inner region on the same object stays, absorbed) and may add some.
      if (nocoarsen) {
        EXPECT_EQ(lp_monitor_ids(mi), c.want);
      } else {
        auto ops = [](const std::string &ids) { return std::count(ids.begin(), ids.end(), ':'); };
        EXPECT_GE(ops(lp_monitor_ids(mi)), ops(before));
      }
      int d = -1;
      ASSERT_EQ(bg_guarded([&] { d = mark_sync_depths(mi); }), 0);
      EXPECT_EQ(d, 0);
      EXPECT_EQ(check_lock_balance(mi), "");
      qt_free(mi);
    }
  }
}

// A failure before the pass changed anything answers 1 with the method as it was; once a region
// went, a failure leaves the compilation through its recovery point (code -1, so that the attempt
// is retried lower) and never reaches the code generator with half the regions changed.
TEST(NestedSync, FailuresAfterAChangeLeaveThroughTheRecoveryPoint) {
  minfo *probe = qt_build("B1: return\n  OTHERS/1\n");
  qt_free(probe);
  addOption("NCOARSENLOCKS", 13);
  const char *text =
      "method Test.m()V synchronized\n"
      "B1: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
      "B2: fall\n  SYNCENTER/1 sub=1,3 n1 o0 cf=800 i:r3 a:r2 -\n  SYNCEXIT/1 sub=1,3 n1 o0 - i:r3 -\n"
      "  SYNCENTER/1 sub=2,5 n1 o0 i:r5 a:r0 -\n  IMOVE i:r4 i:#1\n  SYNCEXIT/1 sub=2,5 n1 o0 - i:r5 -\n"
      "B3: return\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n";
  int unchanged = 0, retried = 0, done = 0;
  for (int n = 0; n < 60; n++) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    minfo *mi = qt_build(text);
    mi->n_sync = mi->next_monitor = 3;
    mi->flags &= ~MI_SYNC_SINGLE;
    define_object(mi, 1, 0, 0x10000);
    define_object(mi, 2, 2, 0x10000);
    const std::string before = lp_monitor_ids(mi);
    dfinfo *df = ref_new_dfinfo(mi, 0x10000);
    optionsSet[0] = 1;
    fa_fail_alloc(nullptr, n);
    int r = -1;
    const int code = bg_guarded([&] { r = dataflow_Q_syncopt(mi, df); });
    fa_reset();
    optionsSet[0] = 0;
    EXPECT_EQ(df->flags & DF_IN_PROGRESS, 0u);
    if (code != 0) {
      EXPECT_EQ(code, -1);
      EXPECT_NE(lp_monitor_ids(mi), before);
      retried++;
    } else if (r == 1) {
      EXPECT_EQ(lp_monitor_ids(mi), before);
      unchanged++;
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(lp_monitor_ids(mi), "B1:e0 B3:x0");
      done++;
    }
    qt_free(mi);
  }
  EXPECT_GT(unchanged, 0);
  EXPECT_GT(retried, 0);
  EXPECT_GT(done, 0);
}

}  // namespace
