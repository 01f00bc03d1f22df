// Lock coarsening through the lock optimisation's driver: which regions on one object merge, the
// edge blocks and the absorbed enters and exits it leaves, and that the result keeps its monitor
// balance and depths.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "bbattr.h"
#include "dataflow.h"
#include "host/work_pool.h"
#include "host/options.h"
#include "minfo.h"
#include "qopt/lock_opt.h"
#include "quadgen/qopt_driver.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/fail_alloc.h"
#include "support/lock_programs.h"
#include "support/quad_text.h"
#include "vmrecords.h"

namespace {

// The live monitor operations block by block: "B2:e0@12 xc0@12" (enter or exit, c when marked
// coarsened, the sync id, the local holding the object).
std::string shape(const minfo *mi) {
  std::string out;
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    std::string ops;
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      const cattr *q = mi->bbattr[b]->cattr[i];
      const unsigned op = cattr_opcode(q);
      if ((q->oflags & OF_REMOVED) || (op != OPC_SYNCENTER && op != OPC_SYNCEXIT)) continue;
      const bool enter = op == OPC_SYNCENTER;
      ops += std::string(ops.empty() ? "" : " ") + (enter ? "e" : "x") +
             ((q->cflags & CF_SYNC_COARSENED) ? "c" : "") + std::to_string(q->subop_h0) + "@" +
             std::to_string(enter ? q->slot[0].reg : q->slot[1].reg);
    }
    if (!ops.empty()) out += (out.empty() ? "B" : " B") + std::to_string(b) + ":" + ops;
  }
  return out;
}

FieldBlock plain_field{}, volatile_field{nullptr, "I", "v", ACC_VOLATILE, 0, 0, 0};

void field_at(minfo *mi, uint32_t b, uint32_t i, FieldBlock *f) { qt_at(mi, b, i)->ref = reinterpret_cast<uint64_t>(f); }

// Two regions on the parameter r1, something between them in B3.
std::string two_regions(const std::string &between, const std::string &end = "fall") {
  return "method Test.m(Ljava/lang/Object;Ljava/lang/Object;)I\n"
         "B1: fall\n  IMOVE i:r3 i:#1\n"
         "B2: fall\n  SYNCENTER/1 sub=0,10 n1 o0 i:r10 a:r1 -\n  IOP2 sub=OPB_ADD i:r3 i:r3 i:#1\n"
         "  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n"
         "B3: " + end + "\n" + between +
         "B4: return\n  SYNCENTER/1 sub=1,11 n1 o0 i:r11 a:r1 -\n  IOP2 sub=OPB_ADD i:r3 i:r3 i:#2\n"
         "  SYNCEXIT/1 sub=1,11 n1 o0 - i:r11 -\n  IRETURN ret i:r3\n";
}

// try { v = p.x; synchronized (l) {} synchronized (l) {} } catch (NullPointerException e) { x = 7; }
// synchronized (l) {}
const char *kHandlerProgram =
    "method Test.m(Ljava/lang/Object;Ljava/lang/Object;)I\n"
    "B1: fall\n  NULLCHECK - a:r2 -\n  IGETFIELD o0 i:r4 a:r2 -\n"
    "B2: fall\n  SYNCENTER/1 sub=0,10 n1 o0 i:r10 a:r1 -\n  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n"
    "B3: goto B5\n  SYNCENTER/1 sub=1,11 n1 o0 i:r11 a:r1 -\n  SYNCEXIT/1 sub=1,11 n1 o0 - i:r11 -\n  GOTO ->B5\n"
    "B4: fall\n  IMOVE i:r3 i:#7\n"
    "B5: return\n  SYNCENTER/1 sub=2,11 n1 o0 i:r11 a:r1 -\n  SYNCEXIT/1 sub=2,11 n1 o0 - i:r11 -\n"
    "  IRETURN ret i:r3\n"
    "eh B1 B3 -> B4\n";

const char *kMerged = "B2:e0@12 xc0@12 B4:ec0@12 x0@12";
const char *kApart = "B2:e0@10 x0@10 B4:e1@11 x1@11";

struct Case {
  const char *name;
  std::string text;
  uint32_t n_sync;
  const char *want;
  std::function<void(minfo *)> setup = nullptr;
  const char *option = nullptr;  // a compile option given for the case
};

// Switches a compile option off again (the store has no call for it).
void option_off(const char *name) {
  for (OptionRecord *bucket : hashTbl)
    for (OptionRecord *r = bucket; r; r = r->next)
      if (strcmp(r->name, name) == 0) r->active = 0;
}

int run_pass(minfo *mi, const char *option) {
  optionsSet[0] = option ? 1 : 0;
  if (option) addOption(option, int(strlen(option)));
  dfinfo *df = ref_new_pass_dfinfo(mi);
  int r = -1;
  EXPECT_EQ(bg_guarded([&] { r = dataflow_Q_syncopt(mi, df); }), 0);
  if (option) option_off(option);
  optionsSet[0] = 0;
  return r;
}

TEST(CoarsenRegions, Cases) {
  minfo *probe = qt_build("B1: return\n  OTHERS/1\n");
  qt_free(probe);
  const Case cases[] = {
      {"arithmetic between merges", two_regions("  IOP2 sub=OPB_ADD i:r3 i:r3 i:#5\n"), 2, kMerged},
      {"a resolved plain field load between merges", two_regions("  IGETFIELD o0 i:r4 a:r2 -\n"), 2, kMerged,
       [](minfo *mi) { field_at(mi, 3, 0, &plain_field); }},
      {"a call keeps them apart", two_regions("  VINVOKE/1 sub=8,0 n3 - []\n"), 2, kApart},
      {"a volatile field load keeps them apart", two_regions("  IGETFIELD o0 i:r4 a:r2 -\n"), 2, kApart,
       [](minfo *mi) { field_at(mi, 3, 0, &volatile_field); }},
      {"an unresolved field load keeps them apart", two_regions("  IGETFIELD o0 i:r4 a:r2 - w0=0x80000000\n"), 2,
       kApart},
      {"a monitor call keeps them apart", two_regions("  MONITOR o0 - a:r2 -\n"), 2, kApart},
      {"a null test of the object keeps them apart",
       two_regions("  ACMP1 sub=0 - a:r1 - ->B4\n", "if B4"), 2, kApart},
      // Resolving the class runs its initializer while the lock is held.
      {"an unresolved new keeps them apart", two_regions("  NEW a:r4 - - w0=0x80000000\n"), 2, kApart},
      {"a resolved new merges", two_regions("  NEW a:r4 - -\n"), 2, kMerged},
      {"a reassignment of the object keeps them apart", two_regions("  AMOVE a:r1 a:r2\n"), 2, kApart},
      {"with NLCMEMSYNC the absorbed ones go", two_regions("  IOP2 sub=OPB_ADD i:r3 i:r3 i:#5\n"), 2,
       "B2:e0@12 B4:x0@12", nullptr, "NLCMEMSYNC"},
      {"stale chains match the object by register", two_regions("  IOP2 sub=OPB_ADD i:r3 i:r3 i:#5\n"), 2, kMerged,
       [](minfo *mi) { mi->flags |= MI_UD_STALE; }},
      // The region after the join is entered on the edge from the path that held nothing: only
      // when the object need not be shown non-null on that path.
      {"a join where one path never entered: null tracking keeps them apart",
       "method Test.m(Ljava/lang/Object;Ljava/lang/Object;)I\n"
       "B1: if B3\n  ICMP2 sub=4 i:r3 i:#0 ->B3\n"
       "B2: fall\n  SYNCENTER/1 sub=0,10 n1 o0 i:r10 a:r1 -\n  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n"
       "B3: return\n  SYNCENTER/1 sub=1,11 n1 o0 i:r11 a:r1 -\n  SYNCEXIT/1 sub=1,11 n1 o0 - i:r11 -\n"
       "  IRETURN ret i:r3\n",
       2, "B2:e0@10 x0@10 B3:e1@11 x1@11"},
      {"the same join under NCHECKLCNULLNESS gets an enter block on the branch's edge",
       "method Test.m(Ljava/lang/Object;Ljava/lang/Object;)I\n"
       "B1: if B3\n  ICMP2 sub=4 i:r3 i:#0 ->B3\n"
       "B2: fall\n  SYNCENTER/1 sub=0,10 n1 o0 i:r10 a:r1 -\n  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n"
       "B3: return\n  SYNCENTER/1 sub=1,11 n1 o0 i:r11 a:r1 -\n  SYNCEXIT/1 sub=1,11 n1 o0 - i:r11 -\n"
       "  IRETURN ret i:r3\n",
       2, "B2:e0@12 xc0@12 B3:ec0@12 x0@12 B4:e0@12", nullptr, "NCHECKLCNULLNESS"},
      {"two objects, one locked twice: a new local per object",
       "method Test.m(Ljava/lang/Object;Ljava/lang/Object;)I\n"
       "B1: fall\n  SYNCENTER/1 sub=0,10 n1 o0 i:r10 a:r2 -\n  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n"
       "B2: fall\n  SYNCENTER/1 sub=1,11 n1 o0 i:r11 a:r1 -\n  SYNCEXIT/1 sub=1,11 n1 o0 - i:r11 -\n"
       "B3: return\n  SYNCENTER/1 sub=2,12 n1 o0 i:r12 a:r1 -\n  SYNCEXIT/1 sub=2,12 n1 o0 - i:r12 -\n"
       "  IRETURN ret i:r3\n",
       3, "B1:e0@10 x0@10 B2:e1@14 xc1@14 B3:ec1@14 x1@14",
       // The parameters' empty chains would read as one definition: match by register.
       [](minfo *mi) { mi->flags |= MI_UD_STALE; }},
      // The null check of p may raise into the handler before any monitor is held: the handler
      // is not covered, whatever the check's exception kind says.
      {"a handler reached before the region is not covered", std::string(kHandlerProgram), 3,
       "B2:e0@12 xc0@12 B3:ec0@12 x0@12 B5:e0@12 x0@12",
       [](minfo *mi) { field_at(mi, 1, 1, &plain_field); }},
      {"the same under NCHECKLCNULLNESS: the region after the handler joins on the handler's edge",
       std::string(kHandlerProgram), 3, "B2:e0@12 xc0@12 B3:ec0@12 xc0@12 B5:ec0@12 x0@12 B6:e0@12",
       [](minfo *mi) { field_at(mi, 1, 1, &plain_field); }, "NCHECKLCNULLNESS"},
      // An endless loop: the pass changes nothing.
      {"a block that cannot reach the exit",
       "method Test.m(Ljava/lang/Object;Ljava/lang/Object;)I\n"
       "B1: if B4\n  ICMP2 sub=4 i:r3 i:#0 ->B4\n"
       "B2: fall\n  SYNCENTER/1 sub=0,10 n1 o0 i:r10 a:r1 -\n  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n"
       "  SYNCENTER/1 sub=1,11 n1 o0 i:r11 a:r1 -\n  SYNCEXIT/1 sub=1,11 n1 o0 - i:r11 -\n"
       "B3: goto B3\n  GOTO ->B3\n"
       "B4: return\n  IRETURN ret i:r3\n",
       2, "B2:e0@10 x0@10 e1@11 x1@11"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    minfo *mi = qt_build(c.text);
    mi->n_sync = mi->next_monitor = c.n_sync;
    mi->flags &= ~MI_SYNC_SINGLE;
    if (c.setup) c.setup(mi);
    const uint32_t nlocals = mi->nlocals;
    EXPECT_EQ(run_pass(mi, c.option), 0);
    EXPECT_EQ(shape(mi), c.want);
    // The coarsened object's local is nlocals + its index; nlocals grows by the objects only when
    // something was coarsened.
    const bool coarsened = std::string(c.want).find('c') != std::string::npos ||
                           (c.option && std::string(c.option) == "NLCMEMSYNC");
    EXPECT_EQ(mi->nlocals, coarsened ? nlocals + (std::string(c.name).find("two objects") != std::string::npos ? 2 : 1)
                                     : nlocals);
    int d = -1;
    ASSERT_EQ(bg_guarded([&] { d = mark_sync_depths(mi); }), 0);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(check_lock_balance(mi), "");
    qt_free(mi);
  }
}

// The new locals must stay register numbers below 0xffff: at most 0xfffe.
TEST(CoarsenRegions, NewLocalsStayRegisterNumbers) {
  struct Row {
    uint32_t nlocals;
    const char *want;
  };
  const Row rows[] = {
      {65530, "B2:e0@65530 xc0@65530 B4:ec0@65530 x0@65530"},
      {65533, "B2:e0@65533 xc0@65533 B4:ec0@65533 x0@65533"},
      {65534, kApart},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.nlocals);
    minfo *mi = qt_build(two_regions("  IOP2 sub=OPB_ADD i:r3 i:r3 i:#5\n"));
    mi->n_sync = mi->next_monitor = 2;
    mi->flags &= ~MI_SYNC_SINGLE;
    mi->nlocals = uint16_t(row.nlocals);
    EXPECT_EQ(run_pass(mi, nullptr), 0);
    EXPECT_EQ(shape(mi), row.want);
    EXPECT_EQ(mi->nlocals, row.nlocals == 65534 ? 65534u : row.nlocals + 1);
    qt_free(mi);
  }
}

// A region that ends at a method's return for two objects at once (object 0 a synchronized
// method's own monitor): the exit blocks are chained on the edge into the exit pad, object 0's
// last, and only the last holds the return and stands in the exit pad's predecessors. The sets
// are given by hand: the extension passes end regions at their last exit.
TEST(CoarsenRegions, ExitBlocksIntoTheExitPadAreChained) {
  minfo *mi = qt_build(
      "method Test.m(Ljava/lang/Object;I)I synchronized\n"
      "B1: fall\n  SYNCENTER/1 sub=0,10 n1 o0 i:r10 a:r0 -\n"
      "B2: fall\n  SYNCENTER/1 sub=1,11 n1 o0 i:r11 a:r1 -\n  SYNCEXIT/1 sub=1,11 n1 o0 - i:r11 -\n"
      "B3: return\n  SYNCENTER/1 sub=2,12 n1 o0 i:r12 a:r1 -\n  IOP2 sub=OPB_ADD i:r2 i:r2 i:#1\n  IRETURN ret i:r2\n");
  mi->n_sync = mi->next_monitor = 3;
  mi->flags &= ~MI_SYNC_SINGLE;
  mi->flags |= MI_UD_STALE;  // objects by register
  dfinfo *df = ref_new_pass_dfinfo(mi);
  ASSERT_EQ(bg_guarded([&] {
              auto *info = static_cast<sync_global_info *>(jit_wmem_alloc(0, mi->wmem, sizeof(sync_global_info)));
              ASSERT_EQ(init_sync_global_info(mi, info, df, nullptr, 0), 0);
              create_sync_table(mi, info);
              ASSERT_EQ(identify_synchronized_objects(mi, info), 0);
              ASSERT_EQ(info->n_obj, 2);
              lock_graph g;
              build_lock_graph(mi, &g);
              info->succ = g.succ;
              info->n_succ = g.n_succ;
              info->pred = g.pred;
              info->n_pred = g.n_pred;
              info->n_bb = g.n_bb;
              const uint64_t both = sync_bit(0) | sync_bit(1);
              auto sets = [&](uint64_t v) {
                auto *p = static_cast<uint64_t *>(jit_wmem_alloc(0, mi->wmem, sizeof(uint64_t) * g.n_bb));
                for (uint32_t b = 0; b < g.n_bb; b++) p[b] = v;
                p[0] = p[g.n_bb - 1] = 0;
                return p;
              };
              info->fwd_in = sets(both);
              info->fwd_out = sets(both);
              info->bwd_in = sets(both);
              info->bwd_out = sets(both);
              info->fwd_in[1] = 0;
              // The enters and exits inside stay real operations of the coarsened regions.
              const uint32_t objects[][3] = {{1, 0, 0}, {2, 0, 1}, {2, 1, 1}, {3, 0, 1}};
              for (const auto &o : objects) {
                auto *m = static_cast<sync_met *>(jit_wmem_alloc(0, mi->wmem, sizeof(sync_met)));
                m->slot = &mi->bbattr[o[0]]->cattr[o[1]];
                m->object = int32_t(o[2]);
                m->block = o[0];
                m->next = info->other;
                info->other = m;
              }
              ASSERT_EQ(compute_new_sync_regions(mi, info), 0);
            }),
            0);
  // B4 and B5 on the edge B3 -> exit: object 1's exit, then object 0's with the return; B3's
  // return became a goto to the chain.
  EXPECT_EQ(qt_blocks(mi),
            "B0: succ 1\n"
            "B1: succ 2\n  0 pc=-1 SYNCENTER/1 sub=0,13 n1 o0 cf=0  i:r13 a:r0 -\n"
            "B2: succ 3\n  0 pc=-1 SYNCENTER/1 sub=1,14 n1 o0 cf=0  i:r14 a:r1 -\n"
            "  1 pc=-1 SYNCEXIT/1 sub=1,14 n1 o0 cf=0  - i:r14 -\n"
            "B3: succ 4\n  0 pc=-1 SYNCENTER/1 sub=1,14 n1 o0 cf=0  i:r14 a:r1 -\n"
            "  1 pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r2 i:r2 i:#1\n"
            "  2 pc=-1 GOTO/0 sub=0,0 n0 of cf=0  - - - ->B4\n"
            "B4: succ 5\n  0 pc=-1 SYNCEXIT/1 sub=1,14 n1 o0 cf=8  - i:r14 -\n"
            "B5: succ 6\n  0 pc=-1 SYNCEXIT/1 sub=0,13 n1 o0 cf=8  - i:r13 -\n"
            "  1 pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r2 -\n"
            "B6: succ\n");
  const bbattr *pad = mi->bbattr[mi->n_bb - 1];
  ASSERT_EQ(pad->n_pred, 1u);
  EXPECT_EQ(uint32_t(pad->succ[0]), 5u);
  int d = -1;
  ASSERT_EQ(bg_guarded([&] { d = mark_sync_depths(mi); }), 0);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(check_lock_balance(mi), "");
  qt_free(mi);
}

// A failure once the method changed leaves through the recovery point (retried lower) with a
// VERBOSE line; one before leaves the method as it was.
int failing_regenerate(minfo *) { return 0; }

TEST(CoarsenRegions, FailuresAfterAChangeLeaveThroughTheRecoveryPoint) {
  minfo *probe = qt_build("B1: return\n  OTHERS/1\n");
  qt_free(probe);
  addOption("VERBOSE", 7);
  {
    minfo *mi = qt_build(two_regions("  IOP2 sub=OPB_ADD i:r3 i:r3 i:#5\n"));
    mi->n_sync = mi->next_monitor = 2;
    mi->flags &= ~MI_SYNC_SINGLE;
    jit_quad_passes.regenerate_dfs_list = failing_regenerate;
    dfinfo *df = ref_new_pass_dfinfo(mi);
    optionsSet[0] = 1;
    testing::internal::CaptureStderr();
    const int code = bg_guarded([&] { dataflow_Q_syncopt(mi, df); });
    const std::string err = testing::internal::GetCapturedStderr();
    optionsSet[0] = 0;
    jit_reset_quad_passes();
    EXPECT_EQ(code, -1);
    EXPECT_NE(err.find("Lock optimisation of {"), std::string::npos) << err;
    EXPECT_NE(err.find("failed after changing the method: retry"), std::string::npos) << err;
    EXPECT_EQ(df->flags & DF_IN_PROGRESS, 0u);
    qt_free(mi);
  }
  int unchanged = 0, retried = 0, done = 0;
  for (int n = 0; n < 80; n++) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    minfo *mi = qt_build(kHandlerProgram);
    mi->n_sync = mi->next_monitor = 3;
    mi->flags &= ~MI_SYNC_SINGLE;
    field_at(mi, 1, 1, &plain_field);
    const std::string before = shape(mi);
    dfinfo *df = ref_new_pass_dfinfo(mi);
    fa_fail_alloc(nullptr, n);
    int r = -1;
    const int code = bg_guarded([&] { r = dataflow_Q_syncopt(mi, df); });
    fa_reset();
    EXPECT_EQ(df->flags & DF_IN_PROGRESS, 0u);
    if (code != 0) {
      EXPECT_EQ(code, -1);
      retried++;
    } else if (r == 1) {
      EXPECT_EQ(shape(mi), before);
      unchanged++;
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(shape(mi), "B2:e0@12 xc0@12 B3:ec0@12 x0@12 B5:e0@12 x0@12");
      done++;
    }
    qt_free(mi);
  }
  EXPECT_GT(unchanged, 0);
  EXPECT_GT(retried, 0);
  EXPECT_GT(done, 0);
}

// "Coarsened locks" once per compilation that coarsened something, under COMPILING's
// lockcoarsening.
TEST(CoarsenRegions, MessageOnce) {
  minfo *probe = qt_build("B1: return\n  OTHERS/1\n");  // the test environment, for the options
  qt_free(probe);
  setCompileOptions("COMPILING(lockcoarsening)");
  for (const std::string &text : {two_regions("  IOP2 sub=OPB_ADD i:r3 i:r3 i:#5\n"), two_regions("  VINVOKE/1 sub=8,0 n3 - []\n")}) {
    minfo *mi = qt_build(text);
    mi->n_sync = mi->next_monitor = 2;
    mi->flags &= ~MI_SYNC_SINGLE;
    dfinfo *df = ref_new_pass_dfinfo(mi);
    optionsSet[0] = 1;
    testing::internal::CaptureStderr();
    ASSERT_EQ(bg_guarded([&] { dataflow_Q_syncopt(mi, df); }), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const bool merged = shape(mi) == kMerged;
    EXPECT_EQ(err, merged ? "Coarsened locks\n" : "");
    qt_free(mi);
  }
  option_off("COMPILING");
  optionsSet[0] = 0;
}

}  // namespace
