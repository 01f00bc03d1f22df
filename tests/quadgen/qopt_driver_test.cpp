// The quadruple phase's driver: golden traces of recording fakes (every pass's name, argument and
// the flag words it sees) for both pipelines and the shapes and options that choose the road;
// every reason code; the register-numbering failure; what success leaves; and the chains made
// stale by the constant regeneration after the last lowering stage.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "bbattr.h"
#include "host/compile_entry.h"
#include "host/compile_stages.h"
#include "host/options.h"
#include "host/pipeline.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/literal_range.h"
#include "quadgen/lowering.h"
#include "quadgen/qopt_driver.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/quad_phase.h"
#include "support/quad_text.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Recording fakes with scripted results and side effects.

struct Script {
  std::map<std::string, int> result;  // what the named pass answers (defaults in answer())
  std::string fail_on;                // this pass answers its failure value
  int fail_at_call = 1;               // ... on its n-th call
  int commoning_copies = 0;           // commoning runs that leave copy propagation wanted
  int commoning_deadstores = 0;       // commoning runs that leave dead-store elimination wanted
  std::string changes_graph;          // this pass sets dfinfo 0x20 (once)
  bool reachdef_builds_chains = false;
  bool straightening_changes = true;
};
Script g;
std::string g_trace;
std::map<std::string, int> g_calls;

int failure_value(const std::string &name) {
  if (name == "regenerate_dfs_list" || name == "eliminate_unreachable_bb_from_loop_table" ||
      name == "dag_optimization_driver")
    return 0;
  return 1;
}
int answer(const std::string &name) {
  const int n = ++g_calls[name];
  if (name == g.fail_on && n == g.fail_at_call) return failure_value(name);
  auto it = g.result.find(name);
  if (it != g.result.end()) return it->second;
  return failure_value(name) ? 0 : 1;
}
// The late copy propagation leaves a cached analysis behind, to show where the caches are dropped.
DfsCacheT g_cache;
void log(const std::string &name, minfo *mi, const std::string &arg = "") {
  char buf[160];
  snprintf(buf, sizeof buf, "%s%s mi=%08x df=%08x%s\n", name.c_str(), arg.c_str(), mi->flags,
           mi->dfinfo ? mi->dfinfo->flags : 0u, mi->dfinfo && mi->dfinfo->dfs_cache ? " cached" : "");
  g_trace += buf;
  if (name == "dataflow_Q_bwd_copypropa") mi->dfinfo->dfs_cache = &g_cache;
  if (name == g.changes_graph) {
    mi->dfinfo->flags |= DF_GRAPH_CHANGED;
    g.changes_graph.clear();
  }
}
std::string arg(int v) { return "(" + std::to_string(v) + ")"; }

minfo *f_const_table(minfo *mi) {
  log("Initialize_const_table", mi);
  return mi;
}
int f_generate(minfo *mi) {
  log("generate_quadruple", mi);
  const int r = answer("generate_quadruple");
  if (!r) mi->flags |= MI_QUADS;
  return r;
}
int f_straighten(minfo *mi, int mode, int *changed) {
  log("bb_straightening", mi, arg(mode));
  *changed = g.straightening_changes;
  return answer("bb_straightening");
}
int f_dfs(minfo *mi) {
  log("regenerate_dfs_list", mi);
  return answer("regenerate_dfs_list");
}
int f_loop_table(minfo *mi) {
  log("eliminate_unreachable_bb_from_loop_table", mi);
  return answer("eliminate_unreachable_bb_from_loop_table");
}
int f_renumber(minfo *mi, int with_dfs) {
  log("bb_renumbering", mi, arg(with_dfs));
  return answer("bb_renumbering");
}
void f_remove_nop(minfo *mi) { log("remove_nop", mi); }
int f_goto(minfo *mi) {
  log("bb_goto_elimination", mi);
  return answer("bb_goto_elimination");
}
void f_lvar(minfo *mi, dfinfo *) { log("Initialize_lvar_characteristics", mi); }
int f_rename(minfo *mi, dfinfo *) {
  log("rename_local_variables", mi);
  return answer("rename_local_variables");
}
int f_copypropa(minfo *mi, dfinfo *df, int first) {
  log("dataflow_Q_copypropa", mi, arg(first));
  df->flags &= ~DF_WANT_COPYPROPA;
  return answer("dataflow_Q_copypropa");
}
int f_deadstore(minfo *mi, dfinfo *df, int shrink) {
  log("dataflow_Q_deadstore", mi, arg(shrink));
  df->flags &= ~DF_WANT_DEADSTORE;
  return answer("dataflow_Q_deadstore");
}
int f_reachdef(minfo *mi, dfinfo *) {
  log("dataflow_Q_reachdef", mi);
  if (g.reachdef_builds_chains) mi->flags &= ~MI_UD_STALE;
  return answer("dataflow_Q_reachdef");
}
int f_commoning(minfo *mi, dfinfo *df) {
  log("dataflow_Q_commoning", mi);
  if (g.commoning_copies > 0) {
    g.commoning_copies--;
    df->flags |= DF_WANT_COPYPROPA;
  }
  if (g.commoning_deadstores > 0) {
    g.commoning_deadstores--;
    df->flags |= DF_WANT_DEADSTORE;
  }
  return answer("dataflow_Q_commoning");
}
#define FAKE_DF(name)                  \
  int f_##name(minfo *mi, dfinfo *) {  \
    log(#name, mi);                    \
    return answer(#name);              \
  }
#define FAKE_MI(name)       \
  int f_##name(minfo *mi) { \
    log(#name, mi);         \
    return answer(#name);   \
  }
FAKE_DF(dataflow_Q_eliminate_explicit_nullcheck)
FAKE_DF(dataflow_Q_nullcheck)
FAKE_DF(dataflow_Q_arraycheck)
FAKE_DF(dataflow_Q_bwd_copypropa)
FAKE_DF(dataflow_Q_explicit_nullcheck)
FAKE_DF(dataflow_Q_UD_DU)
FAKE_DF(dataflow_Q_nullexception_propa)
FAKE_DF(dataflow_Q_arg_reachdef)
FAKE_DF(dataflow_athrow)
FAKE_DF(dataflow_Q_clsinitialize)
FAKE_DF(dataflow_Q_classflow)
FAKE_DF(dataflow_Q_fsescape)
FAKE_DF(dataflow_Q_movecopy)
FAKE_DF(dataflow_Q_syncopt)
FAKE_DF(TransformForArchitecture_first)
FAKE_DF(TransformForArchitecture_last)
FAKE_MI(cha_opt)
FAKE_MI(propagate_non_rare_path_with_dfs_search)
FAKE_MI(mark_sync_depths)
FAKE_MI(dag_optimization_driver)
FAKE_MI(rnn)
uint64_t f_livevar(minfo *mi, dfinfo *) {
  log("dataflow_Q_livevar", mi);
  return (uint64_t)answer("dataflow_Q_livevar");
}
void f_regen(minfo *mi) { log("regen_xconst", mi); }

void install_fakes() {
  QuadPasses &p = jit_quad_passes;
  p.Initialize_const_table = f_const_table;
  p.generate_quadruple = f_generate;
  p.bb_straightening = f_straighten;
  p.regenerate_dfs_list = f_dfs;
  p.eliminate_unreachable_bb_from_loop_table = f_loop_table;
  p.bb_renumbering = f_renumber;
  p.remove_nop = f_remove_nop;
  p.bb_goto_elimination = f_goto;
  p.Initialize_lvar_characteristics = f_lvar;
  p.rename_local_variables = f_rename;
  p.dataflow_Q_copypropa = f_copypropa;
  p.dataflow_Q_deadstore = f_deadstore;
  p.dataflow_Q_eliminate_explicit_nullcheck = f_dataflow_Q_eliminate_explicit_nullcheck;
  p.dataflow_Q_nullcheck = f_dataflow_Q_nullcheck;
  p.dataflow_Q_arraycheck = f_dataflow_Q_arraycheck;
  p.dataflow_Q_bwd_copypropa = f_dataflow_Q_bwd_copypropa;
  p.dataflow_Q_explicit_nullcheck = f_dataflow_Q_explicit_nullcheck;
  p.dataflow_Q_reachdef = f_reachdef;
  p.dataflow_Q_UD_DU = f_dataflow_Q_UD_DU;
  p.dataflow_Q_nullexception_propa = f_dataflow_Q_nullexception_propa;
  p.dataflow_Q_arg_reachdef = f_dataflow_Q_arg_reachdef;
  p.dataflow_Q_livevar = f_livevar;
  p.dataflow_athrow = f_dataflow_athrow;
  p.dataflow_Q_clsinitialize = f_dataflow_Q_clsinitialize;
  p.dataflow_Q_classflow = f_dataflow_Q_classflow;
  p.cha_opt = f_cha_opt;
  p.dataflow_Q_fsescape = f_dataflow_Q_fsescape;
  p.dataflow_Q_commoning = f_commoning;
  p.dataflow_Q_movecopy = f_dataflow_Q_movecopy;
  p.dataflow_Q_syncopt = f_dataflow_Q_syncopt;
  p.propagate_non_rare_path_with_dfs_search = f_propagate_non_rare_path_with_dfs_search;
  p.mark_sync_depths = f_mark_sync_depths;
  p.dag_optimization_driver = f_dag_optimization_driver;
  p.TransformForArchitecture_first = f_TransformForArchitecture_first;
  p.TransformForArchitecture_last = f_TransformForArchitecture_last;
  p.regen_xconst = f_regen;
  p.rnn = f_rnn;
}

const char *kMethod = "registers 3\nB1: succ 2\n  IOP2 sub=1 i:r2 i:r1 i:#1\nB2: succ 3\n  IRETURN ret i:r2\n";

// Option bits of the second saved word.
constexpr uint32_t NSHRINKLVAR = 1u << 5, NDOPT = 1u << 8, NINLINE_ATHROW = 1u << 14, NDATAFLOW = 1u << 15;

struct Row {
  const char *name;
  bool reduced = false;
  int optlevel = 2;
  uint32_t n_loop = 0, n_ehandler = 0, n_jsr = 0, n_outargs = 0;
  uint32_t saved = 0;  // crinfo.options[1]
  int copies = 0, deadstores = 0;
  const char *changes_graph = "";
  bool chains = false;
};

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    g = Script();
    g_trace.clear();
    g_calls.clear();
    install_fakes();
  }
  void TearDown() override { jit_reset_quad_passes(); }

  minfo *build(const Row &r) {
    minfo *mi = qp_build(kMethod, r.optlevel);
    mi->flags = MI_UD_STALE | MI_NULLCHECK_RAN | MI_ARRAYCHECK_IDLE | MI_QCLASSFLOW_DONE |
                (r.reduced ? (uint32_t)MI_REDUCED_OPT : 0u);
    mi->flags &= ~MI_QUADS;
    mi->dfinfo->flags = 0;
    mi->n_loop = r.n_loop;
    mi->n_ehandler = r.n_ehandler;
    mi->n_jsr = r.n_jsr;
    mi->n_outargs = (uint16_t)r.n_outargs;
    mi->crinfo->options[1] = r.saved;
    g.commoning_copies = r.copies;
    g.commoning_deadstores = r.deadstores;
    g.changes_graph = r.changes_graph;
    g.reachdef_builds_chains = r.chains;
    return mi;
  }
  std::string run(const Row &r, int *result_out = nullptr) {
    minfo *mi = build(r);
    int sub = 47;
    const int result = quadruple_optimization(mi, &sub);
    if (result_out) *result_out = result;
    char tail[120];
    snprintf(tail, sizeof tail, "=> %d sub-code %d mi=%08x df=%08x nlocals %u map %u\n", result, sub, mi->flags,
             mi->dfinfo->flags, mi->nlocals, mi->lvar_map_count);
    qp_free(mi);
    return std::string("== ") + r.name + "\n" + g_trace + tail;
  }
};

TEST_F(Driver, GoldenTraces) {
  Row rows[] = {
      {"reduced pipeline"},
      {"full, no loops: at most four commoning iterations"},
      {"full, with loops: five"},
      {"full, level 4: copy propagation before the iterations unasked"},
      {"handlers: dead stores wanted from the start, no shrinking late"},
      {"a subroutine and copies from commoning: the null check runs after the iterations"},
      {"copies from commoning without dead stores wanted: the null check after the iterations is skipped"},
      {"NDOPT: no DAG optimiser, caches kept"},
      {"NSHRINKLVAR"},
      {"NDATAFLOW with nine argument words"},
      {"NINLINE_ATHROW"},
      {"graph changes at the check points"},
      {"chains built by reaching definitions"},
  };
  rows[0].reduced = true;
  rows[1].copies = 9;
  rows[2].copies = 9;
  rows[2].n_loop = 1;
  rows[3].optlevel = 4;
  rows[4].n_ehandler = 1;
  rows[5].n_jsr = 1;
  rows[5].copies = 1;
  rows[6].copies = 1;
  rows[7].saved = NDOPT;
  rows[8].saved = NSHRINKLVAR;
  rows[9].saved = NDATAFLOW;
  rows[9].n_outargs = 9;
  rows[10].saved = NINLINE_ATHROW;
  rows[11].changes_graph = "dataflow_Q_eliminate_explicit_nullcheck";
  rows[12].chains = true;
  rows[12].n_outargs = 9;
  std::string all;
  for (const Row &r : rows) {
    SetUp();
    all += run(r);
  }
  // A graph change left for the commoning iterations and one for the late clean-ups.
  SetUp();
  Row commoning{"a graph change inside the iterations"};
  commoning.copies = 2;
  commoning.changes_graph = "dataflow_Q_copypropa";
  all += run(commoning);
  SetUp();
  Row late{"a graph change by the late clean-ups"};
  late.changes_graph = "dataflow_Q_UD_DU";
  all += run(late);
  EXPECT_GOLDEN("lowering/qopt_traces", all);
}

// Commoning iterations: 4 without loops, 5 with; an iteration whose commoning leaves no copies
// ends before copy propagation.
TEST_F(Driver, CommoningIterations) {
  for (uint32_t loops : {0u, 1u}) {
    for (int copies : {0, 1, 3, 9}) {
      SetUp();
      Row r{"iterations"};
      r.n_loop = loops;
      r.copies = copies;
      run(r);
      const int limit = loops ? 5 : 4;
      const int expected_commoning = std::min(copies + 1, limit) + 1;  // + the run after the DAG optimiser
      EXPECT_EQ(g_calls["dataflow_Q_commoning"], expected_commoning) << loops << " " << copies;
      EXPECT_EQ(g_calls["dataflow_Q_arraycheck"], std::min(copies + 1, limit));
      // Copy propagation: the first run, each iteration that left copies, the run after the
      // iterations when any did ...
      // ... and the one after the DAG optimiser when commoning still leaves copies there.
      EXPECT_EQ(g_calls["dataflow_Q_copypropa"],
                1 + std::min(copies, limit) + (copies ? 1 : 0) + (copies > limit ? 1 : 0));
    }
  }
}

// NCOARSENLOCKS is asked only while options are set.
TEST_F(Driver, CoarsenLocksOption) {
  qp_set_option("NCOARSENLOCKS", true);
  Row r{"NCOARSENLOCKS"};
  run(r);
  EXPECT_EQ(g_calls["mark_sync_depths"], 0);
  SetUp();
  const uint8_t saved = optionsSet[0];
  optionsSet[0] = 0;
  run(r);
  EXPECT_EQ(g_calls["mark_sync_depths"], 1);
  optionsSet[0] = saved;
  qp_set_option("NCOARSENLOCKS", false);
  SetUp();
  run(r);
  EXPECT_EQ(g_calls["mark_sync_depths"], 1);
}

// Every reason: its code in the slot, quadruples no longer present, nothing after the failing pass.
TEST_F(Driver, EveryReason) {
  struct Reason {
    int code;
    const char *pass;
    int at_call = 1;
    Row row{"reason"};
  };
  std::vector<Reason> reasons = {
      {1, "dataflow_athrow"},
      {5, "generate_quadruple"},
      {7, "bb_straightening"},
      {8, "regenerate_dfs_list"},
      {9, "eliminate_unreachable_bb_from_loop_table"},
      {10, "dataflow_Q_copypropa"},
      {10, "dataflow_Q_copypropa", 2},
      {11, "dataflow_Q_deadstore"},
      {15, "dataflow_Q_classflow"},
      {15, "dataflow_Q_classflow", 2},
      {16, "cha_opt"},
      {17, "dataflow_Q_eliminate_explicit_nullcheck"},
      {18, "dataflow_Q_fsescape"},
      {20, "dataflow_Q_nullcheck"},
      {21, "dataflow_Q_arraycheck"},
      {22, "dataflow_Q_commoning"},
      {22, "dataflow_Q_commoning", 2},
      {23, "dataflow_Q_movecopy"},
      {24, "dataflow_Q_bwd_copypropa"},
      {25, "dag_optimization_driver"},
      {31, "TransformForArchitecture_first"},
      {32, "TransformForArchitecture_last"},
      {33, "dataflow_Q_arg_reachdef"},
      {35, "dataflow_Q_livevar"},
      {40, "propagate_non_rare_path_with_dfs_search"},
      {42, "dataflow_Q_clsinitialize"},
      {53, "mark_sync_depths"},
  };
  for (Reason &r : reasons) {
    SCOPED_TRACE(r.pass);
    SetUp();
    g.fail_on = r.pass;
    g.fail_at_call = r.at_call;
    r.row.n_loop = 1;
    r.row.n_outargs = 9;
    r.row.optlevel = 4;
    minfo *mi = build(r.row);
    int sub = 47;
    EXPECT_EQ(quadruple_optimization(mi, &sub), 1);
    EXPECT_EQ(sub, r.code);
    EXPECT_FALSE(mi->flags & MI_QUADS);
    const size_t last = g_trace.rfind('\n', g_trace.size() - 2);
    const std::string line = g_trace.substr(last + 1);
    EXPECT_EQ(line.substr(0, strlen(r.pass)), r.pass) << g_trace;
    EXPECT_TRUE(line[strlen(r.pass)] == ' ' || line[strlen(r.pass)] == '(') << g_trace;
    qp_free(mi);
  }
  // Passes whose results are not examined cannot fail the phase; the DAG optimiser's 1 continues.
  for (const char *pass : {"dataflow_Q_reachdef", "dataflow_Q_UD_DU", "dataflow_Q_syncopt", "rename_local_variables",
                           "dataflow_Q_explicit_nullcheck", "dataflow_Q_nullexception_propa"}) {
    SetUp();
    g.fail_on = pass;
    Row r{"ignored"};
    int result = -1;
    run(r, &result);
    EXPECT_EQ(result, 0) << pass;
  }
  // The dead-store pass after the last lowering is not examined either.
  SetUp();
  g.fail_on = "dataflow_Q_deadstore";
  g.fail_at_call = 2;  // steps 10 and 38 (no other is wanted)
  Row r{"late deadstore"};
  int result = -1;
  run(r, &result);
  EXPECT_EQ(g_calls["dataflow_Q_deadstore"], 2);
  EXPECT_EQ(result, 0);
}

// Register numbering fails: 1, the caller's preset stays, the quadruples stay present.
TEST_F(Driver, NumberingFailure) {
  g.fail_on = "rnn";
  minfo *mi = build(Row{"rnn"});
  int sub = 47;
  EXPECT_EQ(quadruple_optimization(mi, &sub), 1);
  EXPECT_EQ(sub, 47);
  EXPECT_TRUE(mi->flags & MI_QUADS);
  EXPECT_EQ(g_calls["dataflow_Q_livevar"], 0);
  qp_free(mi);
}

// Success: the per-stage pool rewound, every block's lock-coarsening adjustment zero (pads too),
// registers numbered, throw analysis done; the identity map of the locals.
TEST_F(Driver, WhatSuccessLeaves) {
  minfo *mi = build(Row{"success"});
  for (uint32_t b = 0; b < mi->n_bb; b++) mi->bbattr[b]->sync_depth[1] = 7;
  void *mark = jit_wmem_alloc(1, mi->wmem_pass, 64);
  jit_wmem_alloc(1, mi->wmem_pass, 64);
  int sub = 47;
  ASSERT_EQ(quadruple_optimization(mi, &sub), 0);
  EXPECT_EQ(sub, 47);
  for (uint32_t b = 0; b < mi->n_bb; b++) EXPECT_EQ(mi->bbattr[b]->sync_depth[1], 0) << b;
  EXPECT_EQ(jit_wmem_alloc(1, mi->wmem_pass, 64), mark);
  EXPECT_EQ(mi->flags & 0x80004000u, 0x80004000u);
  EXPECT_EQ(mi->flags & 0x200000u, 0x200000u);
  EXPECT_EQ(mi->flags & 0x40000u, 0u);
  EXPECT_TRUE(mi->flags & MI_QUADS);
  EXPECT_EQ(mi->dfinfo->flags & DF_REGION_HANDLER_SETS, 0u);
  ASSERT_EQ(mi->lvar_map_count, 3);
  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(mi->lvar_map[i], i);
  qp_free(mi);

  // No locals: an empty map, nothing taken from the main pool.
  SetUp();
  mi = build(Row{"no locals"});
  mi->nlocals = 0;
  void *before = jit_wmem_alloc(1, mi->wmem, 0);
  ASSERT_EQ(quadruple_optimization(mi, &sub), 0);
  EXPECT_EQ(mi->lvar_map_count, 0);
  EXPECT_EQ(jit_wmem_alloc(1, mi->wmem, 0), before);
  qp_free(mi);

  // A map made by the shrinking dead-store pass is kept.
  SetUp();
  mi = build(Row{"map kept"});
  static uint32_t made[2] = {1, 0};
  jit_quad_passes.dataflow_Q_deadstore = [](minfo *m, dfinfo *df, int) {
    df->flags &= ~DF_WANT_DEADSTORE;
    m->lvar_map = made;
    m->lvar_map_count = 2;
    return 0;
  };
  ASSERT_EQ(quadruple_optimization(mi, &sub), 0);
  EXPECT_EQ(mi->lvar_map, made);
  EXPECT_EQ(mi->lvar_map_count, 2);
  qp_free(mi);
}

// A failed numbering leaves the quadruples-present mark set; the retry of the pipeline starts its
// attempt without it.
TEST_F(Driver, TheRetryStartsWithoutQuadruples) {
  g.fail_on = "rnn";
  static std::vector<uint32_t> seen;
  seen.clear();
  jit_compile_stages.JITTraverseByteCode = [](minfo *m, ExecEnv *) {
    seen.push_back(m->flags);
    return seen.size() == 1 ? 0 : 1;  // the retry stops in the front end
  };
  jit_compile_stages.bytecode_optimization = [](minfo *) { return 0; };
  jit_compile_stages.set_unsimulated_stack_tops = [](minfo *) {};
  jit_compile_stages.method_regalloc = [](minfo *) -> uint32_t { return 0; };
  jit_compile_stages.set_stack_register_totals = [](minfo *) {};
  jit_compile_stages.free_BB_stack_regalloc = [](minfo *, uint32_t, bbattr **) {};
  bg_test_environment();
  MethodBlock *mb = bg_method("Test.retry()V");
  crinfo request{};
  request.mb = mb;
  request.optlevel = 2;
  auto *mi = static_cast<minfo *>(calloc(1, sizeof(minfo)));
  mi->mb = mb;
  mi->crinfo = &request;
  int level = 2, first = -1, second = -1;
  uint32_t after_first = 0;
  ASSERT_EQ(bg_guarded([&] {
              first = JITGenNativeCode(mb, &mi, &level, nullptr);
              after_first = mi->flags;
              second = JITGenNativeCode(mb, &mi, &level, nullptr);
            }),
            0);
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(after_first & MI_QUADS);
  EXPECT_EQ(second, 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1] & MI_QUADS, 0u);
  jit_fast_compile_free_workspace(mi);
  free(mi);
  jit_reset_compile_stages();
}

// ---------------------------------------------------------------------------------------------
// Chains valid at the regeneration after the last lowering: a large constant is loaded before a
// call of nine argument words, the chains go stale, and the argument chains are rebuilt.

TEST_F(Driver, RegenerationMakesTheChainsStale) {
  jit_quad_passes.TransformForArchitecture_last = TransformForArchitecture_last;
  // The middle regeneration is left out, so the constant is still there after the lowering.
  jit_quad_passes.regen_xconst = [](minfo *mi) {
    log("regen_xconst", mi);
    if (++g_calls["regen_xconst"] == 2) regen_xconst(mi);
  };
  g.reachdef_builds_chains = true;
  std::string text = "registers 12\nB1: succ 2\n  IOP2 sub=3 cf=8 i:r2 i:r1 i:=100000\n";
  for (int k = 0; k < 9; k++) text += "  IARGCOPY i:arg(0," + std::to_string(k) + ") i:r" + std::to_string(k) + "\n";
  text += "  VINVOKE/1 - [i:arg(0,0) i:arg(0,1) i:arg(0,2) i:arg(0,3) i:arg(0,4) i:arg(0,5) i:arg(0,6) "
          "i:arg(0,7) i:arg(0,8)]\nB2: succ 3\n  IRETURN ret i:r2\n";
  minfo *mi = qp_build(text, 2);
  ASSERT_EQ(mi->n_outargs, 9);
  mi->flags &= ~MI_QUADS;
  int sub = 47;
  ASSERT_EQ(quadruple_optimization(mi, &sub), 0);
  EXPECT_EQ(g_calls["dataflow_Q_arg_reachdef"], 1) << g_trace;
  EXPECT_EQ(cattr_opcode(qt_at(mi, 1, 0)), unsigned(OPC_IMOVE));  // the loaded constant
  qp_free(mi);
}

}  // namespace
