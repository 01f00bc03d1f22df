// The pipeline driver: dataflow arenas, the failure reports, the retry marks, emission under the
// class-hierarchy hold, a set-up that loses its pools; the block-layout passes, loop facts,
// monitor depths and the USEREXIT hook on block graphs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "host/compile_entry.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/memory.h"
#include "host/options.h"
#include "host/pipeline.h"
#include "host/placeholders.h"
#include "host/recovery.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/compile_support.h"
#include "support/fake_vm.h"
#include "support/memory_support.h"
#include "vmrecords.h"

// jit_wmem_init is wrapped in this test program (tests/host/CMakeLists.txt): after
// `g_init_skip` more calls the next one answers null.
static int g_init_skip = -1;
// The linker's wrap option sends calls of jit_wmem_init to the __wrap_ symbol and keeps the real
// function reachable under __real_. Both carry the mangled C++ name, hence extern "C".
extern "C" w_pool_ctrl *__real__Z13jit_wmem_initm(uint64_t size);
// With g_init_skip at 1 the first call passes and lowers it to 0, and the second answers null and
// resets it to -1. Later calls pass again, so each arming causes a single failure.
extern "C" w_pool_ctrl *__wrap__Z13jit_wmem_initm(uint64_t size) {
  if (g_init_skip == 0) {
    g_init_skip = -1;
    return nullptr;
  }
  if (g_init_skip > 0) g_init_skip--;
  return __real__Z13jit_wmem_initm(size);
}

namespace {

// ---------------------------------------------------------------------------------------------
// The driver.

uint32_t g_n_bb, g_n_invoke, g_bcopt_n_bb;
// Arena sizes seen by the bytecode optimiser stage and, later in the same attempt, by register
// assignment.
uint32_t g_arena1, g_arena2;
dfinfo *g_df1, *g_df2;
// g_preexistence_failures is the number of failures still to be delivered; g_unregistered counts
// calls of the unregister stage.
int g_unregistered, g_preexistence_failures;

// Stands in for the front end by setting just the two counts from which the driver sizes the first
// dataflow arena.
int sized_front_end(minfo *mi, ExecEnv *) {
  mi->n_bb = g_n_bb;
  mi->n_invoke = g_n_invoke;
  return 0;
}
// Runs between the two sizings. An unused arena has top equal to size. A nonzero g_bcopt_n_bb then
// raises the block count, as if the optimiser had added blocks, so the second sizing sees the new
// number.
int measuring_bcopt(minfo *mi) {
  g_arena1 = mi->dfinfo->arena.size;
  g_df1 = mi->dfinfo;
  EXPECT_EQ(mi->dfinfo->arena.top, mi->dfinfo->arena.size);
  EXPECT_EQ(mi->dfinfo->arena.unit, DF_ARENA_UNIT);
  EXPECT_NE(mi->dfinfo->arena.base, nullptr);
  if (g_bcopt_n_bb) mi->n_bb = g_bcopt_n_bb;
  return 0;
}
// Answers 1 to end the attempt once the second size is recorded; no later stage needs to work.
uint32_t measuring_regalloc(minfo *mi) {
  g_arena2 = mi->dfinfo->arena.size;
  g_df2 = mi->dfinfo;
  return 1;
}
// Fails while the counter is positive. With 1, the first call fails and the next one succeeds.
int failing_preexistence(minfo *) { return g_preexistence_failures-- > 0 ? 1 : 0; }
int counting_unregister(minfo *mi) {
  g_unregistered++;
  mi->cha_patches = nullptr;
  return 0;
}
// Leaves emission through jit_raise, to exercise the recovery point that covers registration.
int raising_emission(minfo *) {
  jit_raise(JIT_FAIL_CHA_OVERRIDE);
  return 0;
}

// Runs single attempts on a hand-made context. The fixture owns mi, but the driver receives its
// address and may set it to null, so TearDown checks it. The chain record must be on the thread's
// chain during an attempt, and the cases that start a whole request take it off and put it back.
class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    cc_test_setup();
    cc_stages_succeed();
    ee = fake_vm_ee();
    mb = cc_method("C", "m", "(I)I");
    g_n_bb = 10;
    g_n_invoke = 3;
    g_bcopt_n_bb = 0;
    g_unregistered = 0;
    g_preexistence_failures = 0;
    memset(&rec, 0, sizeof rec);
    jit_push_chain_record(ee, &rec);
    mi = static_cast<minfo *>(calloc(1, sizeof(minfo)));
    mi->mb = mb;
    mi->crinfo = &cr;
    memset(&cr, 0, sizeof cr);
    cr.mb = mb;
    cr.optlevel = 4;
  }
  void TearDown() override {
    if (mi) {
      jit_fast_compile_free_workspace(mi);
      free(mi);
    }
    jit_wmem_clean_after_compilation(ee);
    jit_pop_chain_record(ee, &rec);
    // An unused countdown must not make a pool fail in the next case.
    g_init_skip = -1;
  }
  // The level is passed by pointer because a failed attempt writes back the level for the next
  // one.
  int run(int *level) { return JITGenNativeCode(mb, &mi, level, nullptr); }
  ExecEnv *ee = nullptr;
  MethodBlock *mb = nullptr;
  minfo *mi = nullptr;
  crinfo cr;
  CompiledCodeInfoT rec;
};

// The arguments are invokes, blocks and optimisation level. Large methods stop at 0x80000 bytes in
// both formulas. The rows then check that the driver uses these sizes and that the second sizing
// can enlarge the arena but not shrink it.
TEST_F(Driver, ArenaSizes) {
  EXPECT_EQ(jit_df_arena_size_bcopt(3, 10, 4), 90112u);
  EXPECT_EQ(jit_df_arena_size_bcopt(3, 10, 2), 65536u);
  EXPECT_EQ(jit_df_arena_size_bcopt(0, 0, 2), 32768u);
  EXPECT_EQ(jit_df_arena_size_bcopt(100, 1000, 4), 0x80000u);
  EXPECT_EQ(jit_df_arena_size_qopt(10), 45056u);
  EXPECT_EQ(jit_df_arena_size_qopt(100000), 0x80000u);

  jit_compile_stages.JITTraverseByteCode = sized_front_end;
  jit_compile_stages.bytecode_optimization = measuring_bcopt;
  jit_compile_stages.method_regalloc = measuring_regalloc;
  struct Row {
    uint32_t level, n_bb, n_invoke, bcopt_n_bb, first, second;
  } rows[] = {
      {4, 10, 3, 0, 90112, 90112},     // the second sizing (45056) never shrinks it
      {2, 10, 3, 0, 65536, 65536},
      {4, 10, 0, 100, 53248, 159744},  // blocks added by the optimiser: a larger arena
      {4, 1000, 50, 0, 0x80000, 0x80000},
  };
  // All rows reuse one context, which works because a failed attempt leaves its pool pointers
  // null.
  for (const Row &r : rows) {
    cr.optlevel = r.level;
    g_n_bb = r.n_bb;
    g_n_invoke = r.n_invoke;
    g_bcopt_n_bb = r.bcopt_n_bb;
    // Set anew for each row, since the failing register assignment lowers it to 1. The arena size
    // follows cr.optlevel, not this value.
    int level = 2;
    EXPECT_EQ(run(&level), 1);
    EXPECT_EQ(g_arena1, r.first);
    EXPECT_EQ(g_arena2, r.second);
    // Whether or not it grew, the arena reaches register assignment empty: top is back at the full
    // size and count is 0.
    EXPECT_EQ(g_df2->arena.top, r.second);
    EXPECT_EQ(g_df2->arena.count, 0u);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(mi->wmem_pass, nullptr);
    EXPECT_EQ(mi->wmem, nullptr);
    EXPECT_EQ(mi->wmem_aux, nullptr);
  }
}

TEST_F(Driver, RegisterAssignmentFailureReport) {
  cc_set_options("VERBOSE");
  // The return type is spelled out because a plain 1 would make the lambda return int, which does
  // not convert to the stage's function pointer type.
  jit_compile_stages.method_regalloc = [](minfo *) -> uint32_t { return 1; };
  int level = 2;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(&level), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(level, 1);
  EXPECT_EQ(err, "Failed to compile {C}{m}{(I)I} in pass 3 sub-code {method_regalloc}\n");
}

// The quadruple phase's reason 53 lies past the table of names; other values past it print none.
TEST_F(Driver, ReasonsPastTheTable) {
  cc_set_options("VERBOSE");
  // Static, so that the lambda can read it without a capture; a capturing lambda cannot become a
  // function pointer.
  static int reason;
  jit_compile_stages.quadruple_optimization = [](minfo *, int *sub_code) {
    *sub_code = reason;
    return 1;
  };
  // 52 and 60 lie on either side of the special value, so a range check in place of an exact match
  // would show up here.
  for (int r : {53, 52, 60}) {
    reason = r;
    int level = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(&level), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, r == 53 ? "Failed to compile {C}{m}{(I)I} in pass 3 sub-code {mark_sync_depths}\n"
                           : "Failed to compile {C}{m}{(I)I} in pass 3\n");
  }
}

TEST_F(Driver, MarksOfTheLevel) {
  static uint32_t seen;
  // Records the flags on entry to the first stage and fails, which ends the attempt before other
  // stages can change them.
  jit_compile_stages.JITTraverseByteCode = [](minfo *m, ExecEnv *) {
    seen = m->flags;
    return 1;
  };
  // Level 2 carries no mark, level 1 the reduced one, and level 0 adds the last-chance mark.
  // NBCOPT gives the reduced mark even at level 2.
  struct Row {
    int level;
    const char *options;
    uint32_t marks;
  } rows[] = {
      {2, nullptr, 0}, {1, nullptr, MI_REDUCED_OPT}, {0, nullptr, MI_REDUCED_OPT | MI_LAST_CHANCE},
      {2, "NBCOPT", MI_REDUCED_OPT},
  };
  for (const Row &r : rows) {
    cc_set_options(r.options);
    // Plants marks left over from an earlier attempt. The driver has to clear them, or level 2
    // would run as a last chance.
    mi->flags |= MI_QUADS | MI_LAST_CHANCE;
    int level = r.level;
    EXPECT_EQ(run(&level), 1);
    EXPECT_EQ(seen & (MI_REDUCED_OPT | MI_LAST_CHANCE), r.marks) << r.level;
    EXPECT_EQ(seen & MI_QUADS, 0u);
    EXPECT_EQ(seen & (MI_ATTEMPT_40000 | MI_ATTEMPT_200000 | MI_SYNC_SINGLE),
              MI_ATTEMPT_40000 | MI_ATTEMPT_200000 | MI_SYNC_SINGLE);
    // Failing at level 0 gives -1, which tells the caller that no level is left.
    EXPECT_EQ(level, r.level - 1);
  }
}

TEST_F(Driver, FrontEndFailureReportsThroughTheRequest) {
  // All the stand-ins: the front end fails at every level.
  jit_reset_compile_stages();
  jit_compile_stages.resolve_method_call_graph = [](MethodBlock *, unresolved_info_t *, crinfo *,
                                                    ExecEnv *) {};
  // The request runs without the fixture's record on the chain; it goes back at the end because
  // TearDown pops it.
  jit_pop_chain_record(ee, &rec);
  cc_set_options("VERBOSE");
  cc_new_method_state(mb);
  testing::internal::CaptureStderr();
  EXPECT_EQ(_jit_fast_compile(mb, ee, nullptr, 0, 0, nullptr), 1);
  std::string err = testing::internal::GetCapturedStderr();
  std::string line = "Failed to compile {C}{m}{(I)I} in pass 1 sub-code {JITTraverseByteCode}\n";
  // One identical report for each of the three attempts.
  EXPECT_EQ(err, line + line + line);
  jit_push_chain_record(ee, &rec);
}

// A broken preexistence assumption is no fault of the optimisation level, so the level stays at 2.
// The counter of 1 makes only the first attempt fail.
TEST_F(Driver, BrokenPreexistenceRetriesAtTheSameLevel) {
  cc_set_options("VERBOSE");
  jit_compile_stages.regist_preexistence_cha = failing_preexistence;
  g_preexistence_failures = 1;
  int level = 2;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(&level), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(level, 2);
  EXPECT_EQ(err, "Failed to compile {C}{m}{(I)I} in pass 4 sub-code {before qopt}\n"
                 "Retry compilation at opt=2\n");
  // The attempt gave up under the class-hierarchy hold, so both the count and the monitor must be
  // released before the retry.
  EXPECT_EQ(jitChaLockCount, 0u);
  EXPECT_FALSE(jit_monitor_entered(ee, vamo_cha_lock));
  // The next attempt emits.
  EXPECT_EQ(run(&level), 0);
  EXPECT_NE(rec.code_start, nullptr);
  EXPECT_EQ(rec.reg_recovery, nullptr);
  // Success frees the per-pass pool, while the failure paths drop wmem as well.
  EXPECT_EQ(mi->wmem_pass, nullptr);
  EXPECT_NE(mi->wmem, nullptr);  // kept for installation
}

TEST_F(Driver, RegistrationFailureDuringEmission) {
  cc_set_options("VERBOSE");
  jit_compile_stages.emitCodeDriver = raising_emission;
  jit_compile_stages.UnRegistCodeInfo = counting_unregister;
  jmp_buf general;
  // A general recovery point is planted so that a raise sent to the wrong place lands in the else
  // branch and is reported as a test failure.
  rec.recovery = &general;
  int level = 2;
  testing::internal::CaptureStderr();
  int r = 0;
  if (setjmp(general) == 0) r = run(&level);
  else ADD_FAILURE() << "the registration code reached the general recovery point";
  std::string err = testing::internal::GetCapturedStderr();
  // The jump buffer is a local of this test, so the record must not keep pointing at it.
  rec.recovery = nullptr;
  EXPECT_EQ(r, 1);
  // Unlike the preexistence failure, this one lowers the level, and the registered code
  // information is withdrawn exactly once.
  EXPECT_EQ(level, 1);
  EXPECT_EQ(g_unregistered, 1);
  EXPECT_EQ(err, "Failed to compile {C}{m}{(I)I} in pass 4 sub-code {JITGenNativeCode_state}\n");
  EXPECT_EQ(jitChaLockCount, 0u);
  EXPECT_FALSE(jit_monitor_entered(ee, vamo_cha_lock));
  EXPECT_EQ(rec.reg_recovery, nullptr);
}

TEST_F(Driver, ASetUpWithoutPoolsGivesTheContextUp) {
  g_init_skip = 1;  // the second pool of the set-up
  int level = 2;
  // Keeps the address, because the driver sets mi to null.
  minfo *own = mi;
  EXPECT_EQ(run(&level), 1);
  EXPECT_EQ(mi, nullptr);
  EXPECT_EQ(level, 2);  // not lowered: the caller gives the request up
  mi = own;
  // The context goes back to the fixture for freeing, without pool pointers that the failed set-up
  // may have left in it.
  mi->wmem = mi->wmem_aux = nullptr;
}

TEST_F(Driver, ALostContextEndsTheRequest) {
  jit_pop_chain_record(ee, &rec);
  cc_new_method_state(mb);
  // Taken after the method state is made, so that only blocks left behind by the request itself
  // count as a difference.
  MmStats before = mm_stats();
  g_init_skip = 1;  // the first attempt's set-up loses its second pool
  EXPECT_EQ(_jit_fast_compile(mb, ee, nullptr, 0, 0, nullptr), 1);
  EXPECT_EQ(cc_trace_count(TP_GEN_FAILED), 2);
  // Without a context there is no retry at a lower level; the method is marked as refused.
  EXPECT_TRUE(mb->jit_flags & MBJ_REFUSED);
  EXPECT_EQ(mm_stats().used_blocks, before.used_blocks);
  jit_push_chain_record(ee, &rec);
}

// Entries at the start and far into the tables are checked, because a name added or dropped in
// between would shift those after it.
TEST_F(Driver, TablesOfNames) {
  EXPECT_STREQ(sub_code_name[0], "dataflow_livevar");
  EXPECT_STREQ(sub_code_name[43], "hyperblock_generate");
  EXPECT_STREQ(sub_code_name[SUB_TRAVERSE], "JITTraverseByteCode");
  EXPECT_STREQ(sub_code_name[SUB_BEFORE_QOPT], "before qopt");
  EXPECT_STREQ(sub_code_name[SUB_STATE], "JITGenNativeCode_state");
  EXPECT_STREQ(jit_opt_level_names[0], "Opt level not set");
  EXPECT_STREQ(jit_opt_level_names[4], "Full-compile");
}

TEST_F(Driver, QuadReportTable) {
  quad_report_counter *table[kQuadReportEntries];
  // Static for the capture-free lambda below, and cleared by hand because it outlives one run of
  // the test.
  static int registered;
  registered = 0;
  vamo_AtExit = [](void (*)()) { registered++; };
  allocate_quad_report_table(table);
  vamo_AtExit = nullptr;
  EXPECT_EQ(registered, 1);
  int with_sub = 0;
  for (int op = 0; op < kQuadReportEntries; op++) {
    ASSERT_NE(table[op], nullptr);
    if (table[op]->has_sub) {
      // Reads the last sub-counter of the row, which shows that the row was allocated and zeroed
      // over its full length.
      with_sub++;
      EXPECT_EQ(table[op]->sub[jit_quad_report_subs(op) - 1].count, 0u);
    } else {
      EXPECT_EQ(table[op]->count, 0u);
    }
    EXPECT_EQ(table[op]->first, nullptr);
  }
  EXPECT_EQ(with_sub, 14);
  EXPECT_EQ(jit_quad_report_subs(OPC_OTHERS), 9);
  EXPECT_EQ(jit_quad_report_subs(OPC_LOP15), 56);
  EXPECT_EQ(jit_quad_report_subs(OPC_DINVOKE), 13);
}

// ---------------------------------------------------------------------------------------------
// Block layout on block graphs.

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    bg_test_environment();
    cc_test_setup();
  }
  void TearDown() override {
    bg_free(mi);
    mi = nullptr;
  }
  // Leaves the graph in mi, so a caller that builds another must free this one first. The order is
  // returned as a copy and outlives the graph.
  std::vector<uint32_t> reordered(const std::string &text) {
    mi = bg_build(text);
    reorder_cold_code(mi);
    return std::vector<uint32_t>(mi->dfs, mi->dfs + mi->n_dfs);
  }
  minfo *mi = nullptr;
};

using Ids = std::vector<uint32_t>;

TEST_F(Layout, ExpectedTakenRareAndNotTaken) {
  // Without a hint the fall-through block B2 comes next. A taken hint or a rare B2 brings B3
  // forward, but an explicit nottaken hint outweighs the rare mark. The cha branch keeps B2 next
  // even when marked taken.
  struct Row {
    const char *text;
    Ids order;
  } rows[] = {
      {"B1: if B3\nB2: return\nB3: return\ndfs B0 B1 B2 B3 B4\n", {0, 1, 2, 3, 4}},
      {"B1: if B3 taken\nB2: return\nB3: return\ndfs B0 B1 B2 B3 B4\n", {0, 1, 3, 2, 4}},
      {"B1: if B3\nB2: rare return\nB3: return\ndfs B0 B1 B2 B3 B4\n", {0, 1, 3, 2, 4}},
      {"B1: if B3 nottaken\nB2: rare return\nB3: return\ndfs B0 B1 B2 B3 B4\n", {0, 1, 2, 3, 4}},
      {"B1: if B3\nB2: return\nB3: rare return\ndfs B0 B1 B2 B3 B4\n", {0, 1, 2, 3, 4}},
      {"B1: cha B3 taken\nB2: return\nB3: return\ndfs B0 B1 B2 B3 B4\n", {0, 1, 2, 3, 4}},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(reordered(r.text), r.order) << r.text;
    bg_free(mi);
    mi = nullptr;
  }
}

// Without loop information B3 follows B2 as its fall-through. Once B2 and B4 are recorded as a
// loop, B4 moves up beside B2 and the exit B3 comes after them.
TEST_F(Layout, LoopMembersStayTogether) {
  const char *body =
      "B1: fall\n"
      "B2: if B4\n"
      "B3: return\n"
      "B4: goto B2\n"
      "dfs B0 B1 B2 B3 B4 B5\n";
  EXPECT_EQ(reordered(body), (Ids{0, 1, 2, 3, 4, 5}));
  bg_free(mi);
  EXPECT_EQ(reordered(std::string(body) + "loop\nlevel B2 B4\n"), (Ids{0, 1, 2, 4, 3, 5}));
}

// B2 is rare, so B3 is placed first and B4 next, with B2 left until just before the exit block B5.
TEST_F(Layout, SwitchPrefersTheFirstSuccessorThatIsNotRare) {
  EXPECT_EQ(reordered("B1: switch B2 B3 B4\nB2: rare return\nB3: return\nB4: return\n"
                      "dfs B0 B1 B2 B3 B4 B5\n"),
            (Ids{0, 1, 3, 4, 2, 5}));
}

// B1 prefers B4, whose target is B3. B3 is also where the jsr in B2 returns, so it cannot be
// placed after B4 and has to wait for B2, giving 1 4 2 3. The subroutine body B5 stays out of the
// order and in the jsr record.
TEST_F(Layout, AJsrReturnPointFollowsItsJsr) {
  const char *text =
      "B1: if B4 taken\n"
      "B2: jsr B5\n"
      "B3: return\n"
      "B4: goto B3\n"
      "B5: ret\n"
      "jsr-entry B5 body=B5\n"
      "dfs B0 B1 B2 B3 B4 B6\n";
  mi = bg_build(text);
  // Sets the bit on the last instruction of B1 to B4 beforehand, so that the checks below show
  // which ones the layout clears.
  for (uint32_t i = 1; i <= 4; i++) {
    bbattr *b = mi->bbattr[i];
    b->cattr[b->n_cattr - 1]->word0 |= 0x80000000u;
  }
  reorder_cold_code(mi);
  EXPECT_EQ(Ids(mi->dfs, mi->dfs + mi->n_dfs), (Ids{0, 1, 4, 2, 3, 6}));
  EXPECT_EQ(mi->jsr[0].block[0], 5u);
  // Laid-out compares and branches lose bit 0x80000000 of their word; B4, which reaches a jsr
  // return point, keeps it, as does the jsr itself.
  auto last = [this](int id) { return mi->bbattr[id]->cattr[mi->bbattr[id]->n_cattr - 1]->word0; };
  EXPECT_EQ(last(1) & 0x80000000u, 0u);
  EXPECT_NE(last(4) & 0x80000000u, 0u);
  EXPECT_NE(last(2) & 0x80000000u, 0u);
}

// B1 is first in flow order but rare, so it moves behind B2 and B3, still ahead of the exit block
// B4.
TEST_F(Layout, RarePathsGoLast) {
  mi = bg_build("B1: rare fall\nB2: fall\nB3: return\ndfs B0 B1 B2 B3 B4\n");
  path_reordering(mi);
  EXPECT_EQ(Ids(mi->dfs, mi->dfs + mi->n_dfs), (Ids{0, 2, 3, 1, 4}));
}

TEST_F(Layout, LoopFactsReachTheLoopRecord) {
  mi = bg_build(
      "B1: fall\n"
      "B2: flags=0x20000 if B4\n"
      "B3: return\n"
      "B4: flags2=0x20 goto B2\n"
      "loop\nlevel B2 B4\n");
  // The facts are spread over two members, B2 and B4, and must all arrive in the one loop record,
  // including the depth of 3.
  mi->bbattr[4]->forest_depth = 3;
  mi->bbattr[2]->flags |= BB_LAYOUT_MARK;
  jit_propagate_block_facts(mi);
  EXPECT_EQ(mi->linfo[0]->flags & 0x80000u, 0x80000u);
  EXPECT_EQ(mi->linfo[0]->flags & 0x8000u, 0x8000u);
  EXPECT_EQ(mi->linfo[0]->h14, 3);
  EXPECT_TRUE(mi->flags & MI_LOOP_REGION);
  // The block's mark is used up: it ends as MI_LOOP_REGION on the method and is cleared from the
  // block.
  EXPECT_FALSE(mi->bbattr[2]->flags & BB_LAYOUT_MARK);
}

TEST_F(Layout, MonitorDepthChains) {
  mi = bg_build("B1: return\n");
  MethodBlock *sync = cc_method("S", "s", "()V", ACC_STATIC | ACC_SYNCHRONIZED);
  // Each entry points to its caller's entry, and its depth is the caller's depth plus one if it is
  // synchronized itself. Entry 3 is synchronized under entry 1, giving 2; entry 4 hangs directly
  // off the root and stays at 0.
  sfs_entry table[5] = {};
  table[0].method = mi->mb;
  table[1] = {sync, &table[0], 7, SFS_SYNCHRONIZED, 0};
  table[2] = {mi->mb, &table[1], 7, 0, 0};
  table[3] = {sync, &table[1], 7, SFS_SYNCHRONIZED, 0};
  table[4] = {mi->mb, &table[0], 7, 0, 0};
  mi->sfs = table;
  mi->n_sfs = 5;
  jit_compute_monitor_depths(mi);
  uint16_t want[5] = {0, 1, 1, 2, 0};
  for (int i = 0; i < 5; i++) EXPECT_EQ(table[i].monitors, want[i]) << i;
  EXPECT_EQ(mi->max_monitor_depth, 2);
  // A synchronized root method holds one more monitor around everything, so the maximum goes from
  // 2 to 3, and is 1 even when the table is empty.
  mi->mb->access |= ACC_SYNCHRONIZED;
  jit_compute_monitor_depths(mi);
  EXPECT_EQ(mi->max_monitor_depth, 3);
  mi->n_sfs = 0;
  jit_compute_monitor_depths(mi);
  EXPECT_EQ(mi->max_monitor_depth, 1);
  mi->mb->access &= ~ACC_SYNCHRONIZED;
  // The table is a local array, so the context must let go of it before TearDown frees the graph.
  mi->sfs = nullptr;
}

TEST_F(Layout, UserExit) {
  const char *text = "B1: fall\nB2: nop*2 fall\nB3: nop*3 return\n";
  // A spec reads name, function, block.position. An empty one takes the defaults at 1.0, and so
  // does an unreadable range, though with a warning. A block or position out of range inserts
  // nothing, shown here as block -1.
  struct Row {
    const char *spec;
    const char *warning;
    int block, position;
  } rows[] = {
      {"", "", 1, 0},
      {"ux,fn,2.1", "", 2, 1},
      {"ux,fn,3.4", "", 3, 4},
      {"ux,fn,3.9",
       "WARNING. USEREXIT Quad Range was less than zero or too large (9). USEREXIT ignored\n", -1, 0},
      {"ux,fn,9.0",
       "WARNING. USEREXIT Block Range was less than zero or too large (9). USEREXIT ignored\n", -1, 0},
      {"ux,fn,abc",
       "WARNING. USEREXIT Range Invalid. Range specified was abc but should be of the form N.N\n", 1,
       0},
  };
  for (const Row &r : rows) {
    mi = bg_build(text);
    // Counts from before the call, so that the loop below can prove that just the chosen block
    // grew, by one instruction.
    std::vector<uint32_t> before;
    for (uint32_t i = 0; i < mi->n_bb; i++) before.push_back(mi->bbattr[i]->n_cattr);
    testing::internal::CaptureStderr();
    processUserExit(mi, r.spec);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.warning) << r.spec;
    for (uint32_t i = 0; i < mi->n_bb; i++) {
      uint32_t want = before[i] + (int(i) == r.block ? 1 : 0);
      EXPECT_EQ(mi->bbattr[i]->n_cattr, want) << r.spec << " block " << i;
    }
    if (r.block >= 0) {
      bbattr *b = mi->bbattr[r.block];
      // The instruction array has no spare room after the insertion.
      EXPECT_EQ(b->cattr_capacity, b->n_cattr);
      cattr *c = b->cattr[r.position];
      EXPECT_EQ(cattr_opcode(c), unsigned(OPC_OTHERS));
      EXPECT_EQ(cattr_kind(c), OTHERS_USEREXIT);
      EXPECT_EQ(c->pc, -1);
      // The instruction's ref field carries the address of the exit's record.
      auto *u = reinterpret_cast<user_exit_record *>(c->ref);
      EXPECT_STREQ(u->name, *r.spec ? "ux" : "userexit");
      EXPECT_STREQ(u->function, *r.spec ? "fn" : "fnTrace");
      EXPECT_EQ(u->block, uint32_t(r.block));
      EXPECT_EQ(u->position, uint32_t(r.position));
      // No slot may name a register, so the inserted instruction has no register operands.
      for (const opnd &s : c->slot) EXPECT_EQ(s.reg, OPND_REG_NONE);
    }
    bg_free(mi);
    mi = nullptr;
  }
}

}  // namespace
