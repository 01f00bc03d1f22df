// Loop lock hoisting (NCOARSENLOCKS, one processor) through the lock optimisation's driver: which
// regions leave their counted loop, the rare blocks that release the lock around their harmful
// code, the merge of an exit followed by an enter, and the monitor balance after it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bbattr.h"
#include "dataflow.h"
#include "host/options.h"
#include "host/vamo.h"
#include "minfo.h"
#include "qopt/lock_opt.h"
#include "quadgen/qopt_driver.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/lock_programs.h"
#include "support/quad_text.h"

namespace {

const char *kEnter = "  SYNCENTER/1 sub=0,10 n1 o0 i:r10 a:r0 -\n";
const char *kExit = "  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n";

// for (i = 0; ; ) { <before> synchronized (o) { x++; } <after> if (++i >= n) break; } return x;
std::string loop(const std::string &before, const std::string &after) {
  return std::string("method Test.f(Ljava/lang/Object;I[I)I static\nregisters 12\n") +
         "B1: fall\n  IMOVE i:r2 i:#0\n  IMOVE i:r3 i:#0\n"
         "B2: fall\n" + before + kEnter + "  IOP2 sub=1 i:r3 i:r3 i:#1\n" + kExit +
         "B3: if B2\n" + after + "  IOP2 sub=1 i:r2 i:r2 i:#1\n  ICMP2 sub=4 - i:r2 i:r1 ->B2\n"
         "B4: return\n  IRETURN ret i:r3\n"
         "loop\nlevel B2 B3 header=B2 exits=B3 pre=B1,B3\n";
}

// The same with a rare block B3 between the region and the loop's end.
std::string loop_with_rare(const std::string &rare) {
  return std::string("method Test.f(Ljava/lang/Object;I[I)I static\nregisters 12\n") +
         "B1: fall\n  IMOVE i:r2 i:#0\n  IMOVE i:r3 i:#0\n"
         "B2: if B4\n" + kEnter + "  IOP2 sub=1 i:r3 i:r3 i:#1\n" + kExit + "  ICMP2 sub=4 - i:r3 i:#100 ->B4\n"
         "B3: fall rare\n" + rare +
         "B4: if B2\n  IOP2 sub=1 i:r2 i:r2 i:#1\n  ICMP2 sub=4 - i:r2 i:r1 ->B2\n"
         "B5: return\n  IRETURN ret i:r3\n"
         "loop\nlevel B2 B3 B4 header=B2 exits=B4 pre=B1,B4\n";
}

struct Case {
  const char *name;
  std::string text;
  uint32_t n_sync;
  const char *want;  // lp_monitor_ids after the pass
  int64_t processors = 1;
  bool nocoarsen = true;
};

TEST(LoopSync, Cases) {
  minfo *probe = qt_build("B1: return\n  OTHERS/1\n");
  qt_free(probe);
  addOption("NCOARSENLOCKS", 13);
  const char *kStays = "B2:e0 B2:x0";
  const Case cases[] = {
      {"the region leaves the loop: enter in the pre-entry block, exit on the exit edge", loop("", ""), 1,
       "B1:e0 B4:x0"},
      {"not on a machine with two processors", loop("", ""), 1, kStays, 2},
      {"not in the default mode", loop("", ""), 1, kStays, 1, false},
      {"a call after the region keeps it", loop("", "  VINVOKE/1 sub=8,0 n3 - []\n"), 1, kStays},
      {"a call before the region keeps it", loop("  VINVOKE/1 sub=8,0 n3 - []\n", ""), 1, kStays},
      {"a field load keeps it", loop("  IGETFIELD o0 i:r5 a:r6 -\n", ""), 1, kStays},
      // The hoisted enter would throw for a null object before the store throws for its index.
      {"an array store before the enter keeps it", loop("  IASTORE sub=1 n3 o0 - [a:r4 i:r2 i:r2]\n", ""), 1, kStays},
      {"a quadruple that may raise before the enter keeps it", loop("  NULLCHECK - a:r6 -\n", ""), 1, kStays},
      {"a redefinition of the object keeps it", loop("", "  AMOVE a:r0 a:r6\n"), 1, kStays},
      {"a rare call is bracketed by an exit and an enter", loop_with_rare("  VINVOKE/1 sub=8,0 n3 - []\n"), 1,
       "B1:e0 B3:x0 B3:e0 B5:x0"},
      {"another object's region between keeps both",
       loop("", "  SYNCENTER/1 sub=1,11 n1 o0 i:r11 a:r5 -\n  SYNCEXIT/1 sub=1,11 n1 o0 - i:r11 -\n"), 2,
       "B2:e0 B2:x0 B3:e1 B3:x1"},
      // The merge leaves the chains stale, so the loop is not hoisted in the same run.
      {"an exit followed by an enter on the same object is one region",
       loop("", "  SYNCENTER/1 sub=1,11 n1 o0 i:r11 a:r0 -\n  IOP2 sub=1 i:r3 i:r3 i:#2\n"
                "  SYNCEXIT/1 sub=1,11 n1 o0 - i:r11 -\n"),
       2, "B2:e0 B3:x0"},
  };
  const int64_t processors = vamo_processor_num;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    minfo *mi = qt_build(c.text);
    mi->n_sync = mi->next_monitor = c.n_sync;
    mi->flags &= ~MI_SYNC_SINGLE;
    for (uint32_t l = 0; l < mi->n_loop; l++)
      if (mi->linfo[l]->level) mi->linfo[l]->level[0]->shape = 1;
    dfinfo *df = ref_new_pass_dfinfo(mi);
    ASSERT_EQ(dataflow_Q_reachdef(mi, df), 0);
    vamo_processor_num = c.processors;
    optionsSet[0] = c.nocoarsen ? 1 : 0;
    int r = -1;
    ASSERT_EQ(bg_guarded([&] { r = dataflow_Q_syncopt(mi, df); }), 0);
    optionsSet[0] = 0;
    vamo_processor_num = processors;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(lp_monitor_ids(mi), c.want);
    int d = -1;
    ASSERT_EQ(bg_guarded([&] { d = mark_sync_depths(mi); }), 0);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(check_lock_balance(mi), "");
    qt_free(mi);
  }
}

// The renumbering that places the new block failing after the hoist: the attempt leaves through
// its recovery point (retried lower), never with half a region moved.
int failing_renumbering(minfo *, int) { return 0; }

TEST(LoopSync, RenumberingFailureAfterTheHoistIsRetried) {
  minfo *probe = qt_build("B1: return\n  OTHERS/1\n");
  qt_free(probe);
  addOption("NCOARSENLOCKS", 13);
  minfo *mi = qt_build(loop("", ""));
  mi->n_sync = mi->next_monitor = 1;
  mi->flags &= ~MI_SYNC_SINGLE;
  mi->linfo[0]->level[0]->shape = 1;
  dfinfo *df = ref_new_pass_dfinfo(mi);
  ASSERT_EQ(dataflow_Q_reachdef(mi, df), 0);
  const int64_t processors = vamo_processor_num;
  vamo_processor_num = 1;
  jit_quad_passes.bb_renumbering = failing_renumbering;
  optionsSet[0] = 1;
  const int code = bg_guarded([&] { dataflow_Q_syncopt(mi, df); });
  optionsSet[0] = 0;
  jit_reset_quad_passes();
  vamo_processor_num = processors;
  EXPECT_EQ(code, -1);
  EXPECT_EQ(df->flags & DF_IN_PROGRESS, 0u);
  qt_free(mi);
}

}  // namespace
