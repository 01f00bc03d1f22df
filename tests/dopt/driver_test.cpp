// The DAG optimiser's driver and phase sequence with recording fakes in the phase table: golden
// traces of the default road, each switch, the first and transfer-entry compilations, the
// regenerations after changing phases, and the block repairs after write-back; a failing fake at
// every step; the size limits, the two-block method, the give-ups and the rare-path marking; and
// the stage pool put back on every return.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dopt/dopt.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/qopt_driver.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/fail_alloc.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The fakes and their script.

struct Script {
  std::string fail_on;            // this entry answers its failure value ...
  int fail_at_call = 1;           // ... on its n-th call
  std::map<std::string, uint32_t> sets;  // flag bits an entry ors into DoptT.flags when called
  std::set<std::string> changes;  // entries that set 0x4 (the graph changed)
  int simplify_changes = 0;       // simplification passes that report a change
  int rare_path_result = 0;
};
Script g;
std::string g_trace;
std::map<std::string, int> g_calls;
minfo *g_mi = nullptr;
w_pool_ctrl *g_original_stage = nullptr;

const std::set<std::string> kFailsWithOne = {"bb_straightening_basedon_scc"};

// Logs the call; answers 1, or the failure value when scripted.
int step(const std::string &name, DoptT *d, const std::string &args = "") {
  const int n = ++g_calls[name];
  g_trace += name + args;
  if (d && d->flags) {
    char b[32];
    snprintf(b, sizeof b, " flags=0x%x", d->flags);
    g_trace += b;
  }
  if (g_mi && g_mi->wmem_pass == g_original_stage) g_trace += " (context's stage pool)";
  g_trace += "\n";
  if (d) {
    auto s = g.sets.find(name);
    if (s != g.sets.end()) d->flags |= s->second;
    if (g.changes.count(name)) d->flags |= DOPT_GRAPH_CHANGED;
    if (name == "dopt_regenerate_pdg") d->flags &= ~DOPT_GRAPH_CHANGED;
  }
  const bool fail = name == g.fail_on && n == g.fail_at_call;
  if (kFailsWithOne.count(name)) return fail ? 1 : 0;
  return fail ? 0 : 1;
}

#define FAKE(name) \
  int f_##name(DoptT *d) { return step(#name, d); }
FAKE(dopt_generate_cfg)
FAKE(dopt_generate_cfgn_rpo)
FAKE(dopt_generate_rcfgn_rpo)
FAKE(dopt_generate_fwd_reach_table)
FAKE(dopt_generate_bwd_reach_table)
FAKE(dopt_generate_dom_table)
FAKE(dopt_generate_pdom_table)
FAKE(dopt_generate_cdg)
FAKE(dopt_generate_interval)
FAKE(dopt_check_special_loop)
FAKE(dopt_sort_pdgn_in_itvl)
FAKE(dopt_generate_fwd_itvl_list)
FAKE(dopt_generate_bwd_itvl_list)
FAKE(dopt_generate_df_domain)
FAKE(dopt_generate_pdf_domain)
FAKE(dopt_generate_dag_nodes_from_cattr)
FAKE(dopt_generate_dag)
FAKE(dopt_enssa_dag)
FAKE(set_opt_dopt)
FAKE(dopt_move_transfer_point)
FAKE(dopt_reform_nested_do_loop)
FAKE(dopt_insert_assertion)
FAKE(dopt_analyze_loop_variable)
FAKE(dopt_validate_outer)
FAKE(dopt_eliminate_array_access)
FAKE(dopt_remove_dummy_guard)
FAKE(dopt_do_striding)
FAKE(dopt_do_count_down_loops)
FAKE(dopt_eliminate_deadstore)
FAKE(dopt_remove_induction)
FAKE(dopt_ban_juggling)
FAKE(dopt_relax_ordering_constraint)
FAKE(dopt_calc_path_dag)
FAKE(dopt_dessa_dag)
FAKE(dopt_schedule_dag)
FAKE(dopt_regenerate_pdg)
FAKE(dopt_regenerate_cfg)
FAKE(dopt_dag_to_quad)
#undef FAKE
int f_dopt_do_simplification(int *changed, DoptT *d) {
  const int r = step("dopt_do_simplification", d);
  *changed = g_calls["dopt_do_simplification"] <= g.simplify_changes;
  g_trace.insert(g_trace.size() - 1, *changed ? " -> changed" : " -> unchanged");
  return r;
}
int f_dopt_eliminate_check(int mode, DoptT *d) { return step("dopt_eliminate_check", d, "(" + std::to_string(mode) + ")"); }
int f_dopt_shrink_dag(DoptT *d, int pack, int shrink) {
  return step("dopt_shrink_dag", d, "(" + std::to_string(pack) + "," + std::to_string(shrink) + ")");
}
int f_dopt_branch_optimization(DoptT *d, int mode) {
  return step("dopt_branch_optimization", d, "(" + std::to_string(mode) + ")");
}
int f_bb_straightening_basedon_scc(minfo *) { return step("bb_straightening_basedon_scc", nullptr); }
int f_construct_loop_structure(minfo *) { return step("construct_loop_structure", nullptr); }
void f_setBBSetTryRegionNo(minfo *, bbattr **, uint32_t n_bb, uint32_t n_handler, uint32_t n_jsr) {
  step("setBBSetTryRegionNo", nullptr,
       "(" + std::to_string(n_bb) + "," + std::to_string(n_handler) + "," + std::to_string(n_jsr) + ")");
}
int f_rare_path(minfo *mi) {
  step("propagate_non_rare_path_with_dfs_search", nullptr);
  EXPECT_EQ(mi->wmem_pass, g_original_stage) << "the stage pool is back before rare-path marking";
  return g.rare_path_result;
}

// Every step's name as the table calls it, in table order.
const std::vector<std::string> kSteps = {
    "dopt_generate_cfg", "dopt_generate_cfgn_rpo", "dopt_generate_rcfgn_rpo", "dopt_generate_fwd_reach_table",
    "dopt_generate_bwd_reach_table", "dopt_generate_dom_table", "dopt_generate_pdom_table", "dopt_generate_cdg",
    "dopt_generate_interval", "dopt_check_special_loop", "dopt_sort_pdgn_in_itvl", "dopt_generate_fwd_itvl_list",
    "dopt_generate_bwd_itvl_list", "dopt_generate_df_domain", "dopt_generate_pdf_domain",
    "dopt_generate_dag_nodes_from_cattr", "dopt_generate_dag", "dopt_enssa_dag", "set_opt_dopt",
    "dopt_move_transfer_point", "dopt_reform_nested_do_loop", "dopt_insert_assertion",
    "dopt_analyze_loop_variable", "dopt_do_simplification", "dopt_eliminate_check", "dopt_validate_outer",
    "dopt_eliminate_array_access", "dopt_remove_dummy_guard", "dopt_do_striding", "dopt_do_count_down_loops",
    "dopt_eliminate_deadstore", "dopt_remove_induction", "dopt_ban_juggling", "dopt_relax_ordering_constraint",
    "dopt_calc_path_dag", "dopt_dessa_dag", "dopt_schedule_dag", "dopt_shrink_dag", "dopt_branch_optimization",
    "dopt_regenerate_pdg", "dopt_regenerate_cfg", "dopt_dag_to_quad", "bb_straightening_basedon_scc",
    "construct_loop_structure", "setBBSetTryRegionNo"};

void install_fakes() {
  DoptPhases &p = jit_dopt_phases;
#define SET(name) p.name = f_##name;
  SET(dopt_generate_cfg) SET(dopt_generate_cfgn_rpo) SET(dopt_generate_rcfgn_rpo)
  SET(dopt_generate_fwd_reach_table) SET(dopt_generate_bwd_reach_table) SET(dopt_generate_dom_table)
  SET(dopt_generate_pdom_table) SET(dopt_generate_cdg) SET(dopt_generate_interval) SET(dopt_check_special_loop)
  SET(dopt_sort_pdgn_in_itvl) SET(dopt_generate_fwd_itvl_list) SET(dopt_generate_bwd_itvl_list)
  SET(dopt_generate_df_domain) SET(dopt_generate_pdf_domain) SET(dopt_generate_dag_nodes_from_cattr)
  SET(dopt_generate_dag) SET(dopt_enssa_dag) SET(set_opt_dopt) SET(dopt_move_transfer_point)
  SET(dopt_reform_nested_do_loop) SET(dopt_insert_assertion) SET(dopt_analyze_loop_variable)
  SET(dopt_do_simplification) SET(dopt_eliminate_check) SET(dopt_validate_outer) SET(dopt_eliminate_array_access)
  SET(dopt_remove_dummy_guard) SET(dopt_do_striding) SET(dopt_do_count_down_loops) SET(dopt_eliminate_deadstore)
  SET(dopt_remove_induction) SET(dopt_ban_juggling) SET(dopt_relax_ordering_constraint) SET(dopt_calc_path_dag)
  SET(dopt_dessa_dag) SET(dopt_schedule_dag) SET(dopt_shrink_dag) SET(dopt_branch_optimization)
  SET(dopt_regenerate_pdg) SET(dopt_regenerate_cfg) SET(dopt_dag_to_quad) SET(bb_straightening_basedon_scc)
  SET(construct_loop_structure) SET(setBBSetTryRegionNo)
#undef SET
  jit_quad_passes.propagate_non_rare_path_with_dfs_search = f_rare_path;
}

// Options: on for one run, off afterwards.
struct Options {
  std::vector<std::string> names;
  uint8_t saved = optionsSet[0];
  explicit Options(const std::vector<std::string> &items) {
    for (const std::string &o : items) {
      // The store keeps a record switched off by an earlier run: its sub-options are replaced,
      // and it is switched on again.
      setCompileOptions(o.c_str());
      names.push_back(o.substr(0, o.find('(')));
      addOption(names.back().c_str(), int(names.back().size()));
    }
  }
  ~Options() {
    for (OptionRecord *bucket : hashTbl)
      for (OptionRecord *r = bucket; r; r = r->next)
        for (const std::string &n : names)
          if (n == r->name) r->active = 0;
    optionsSet[0] = saved;
  }
};

// ---------------------------------------------------------------------------------------------
// One run of the driver over a method of `blocks` code blocks (a straight line).

struct DriverRun {
  uint32_t request_options = 0;  // crinfo.options[1]
  uint32_t request_flags = 0;
  uint32_t mi_flags = 0;
  std::vector<std::string> options;
  int code_blocks = 3;
  int n_bb = -1;      // set after the build (a smaller table for the two-block case)
  int n_code = -1;    // set after the build
  int fail_pool_creation = -1;  // the driver's pool creation of that number fails
};

struct Outcome {
  int result;
  std::string trace;
  bool stage_restored;
  uint32_t mi_flags, df_flags;
};

Outcome run(const DriverRun &r) {
  std::string text;
  for (int b = 1; b <= r.code_blocks; b++) text += "B" + std::to_string(b) + (b == r.code_blocks ? ": return\n" : ": fall\n");
  minfo *mi = bg_build(text);
  ref_new_dfinfo(mi, 0);
  crinfo request{};
  request.optlevel = CR_LEVEL_FULL;
  request.options[1] = r.request_options;
  request.flags = r.request_flags;
  mi->crinfo = &request;
  mi->flags |= r.mi_flags;
  if (r.n_bb >= 0) mi->n_bb = uint32_t(r.n_bb);
  if (r.n_code >= 0) mi->n_code = uint32_t(r.n_code);
  g_mi = mi;
  g_original_stage = mi->wmem_pass;
  g_trace.clear();
  g_calls.clear();
  install_fakes();
  Outcome o;
  {
    Options on(r.options);
    if (r.fail_pool_creation >= 0) fa_fail_init_at(r.fail_pool_creation);
    o.result = dag_optimization_driver(mi);
    fa_reset();
  }
  jit_reset_dopt_phases();
  jit_reset_quad_passes();
  o.stage_restored = mi->wmem_pass == g_original_stage;
  o.mi_flags = mi->flags;
  o.df_flags = mi->dfinfo->flags;
  char b[96];
  snprintf(b, sizeof b, "=> %d%s%s\n", o.result, (mi->flags & MI_DOPT_DONE) ? " completed" : "",
           (mi->dfinfo->flags & DF_WANT_COPYPROPA) ? " copy-propagation wanted" : "");
  o.trace = g_trace + b;
  mi->crinfo = nullptr;
  g_mi = nullptr;
  bg_free(mi);
  return o;
}

struct Driver : ::testing::Test {
  void SetUp() override {
    bg_test_environment();
    g = Script{};
  }
  void TearDown() override {
    g = Script{};
    fa_reset();
  }
};

// ---------------------------------------------------------------------------------------------
// Golden traces.

struct Row {
  const char *name;
  std::function<void(DriverRun &)> setup;
};

TEST_F(Driver, Traces) {
  const uint32_t kNCommon = DOPT_OPT_NCOMMON, kNVersion = DOPT_OPT_NVERSION, kNReform = DOPT_OPT_NREFORM,
                 kNTpRemove = DOPT_OPT_NTPREMOVE;
  const Row kRows[] = {
      {"default", [](DriverRun &) {}},
      {"ndopt_common", [=](DriverRun &r) { r.request_options = kNCommon; }},
      {"ndopt_version", [=](DriverRun &r) { r.request_options = kNVersion; }},
      {"ndopt_reform", [=](DriverRun &r) { r.request_options = kNReform; }},
      {"ndopt_tpremove", [=](DriverRun &r) { r.request_options = kNTpRemove; }},
      {"ndopt_simplify", [](DriverRun &r) { r.options = {"NDOPT_SIMPLIFY"}; }},
      {"ndopt_stride", [](DriverRun &r) { r.options = {"NDOPT_STRIDE"}; }},
      {"ndopt_countdown", [](DriverRun &r) { r.options = {"NDOPT_COUNTDOWN"}; }},
      {"ndopt_deadstore", [](DriverRun &r) { r.options = {"NDOPT_DEADSTORE"}; }},
      {"ndopt_induction", [](DriverRun &r) { r.options = {"NDOPT_INDUCTION"}; }},
      {"ndopt_juggle", [](DriverRun &r) { r.options = {"NDOPT_JUGGLE"}; }},
      {"ndopt_schedule", [](DriverRun &r) { r.options = {"NDOPT_SCHEDULE"}; }},
      {"ndopt_shrink_dag", [](DriverRun &r) { r.options = {"NDOPT_SHRINK_DAG()"}; }},
      {"ndopt_shrink_dag_npack", [](DriverRun &r) { r.options = {"NDOPT_SHRINK_DAG(NPACK)"}; }},
      {"ndopt_shrink_dag_nshrink", [](DriverRun &r) { r.options = {"NDOPT_SHRINK_DAG(NSHRINK)"}; }},
      {"ndopt_shrink_dag_both", [](DriverRun &r) { r.options = {"NDOPT_SHRINK_DAG(NPACK:NSHRINK)"}; }},
      {"ndopt_branch_opt", [](DriverRun &r) { r.options = {"NDOPT_BRANCH_OPT"}; }},
      {"first_compilation", [](DriverRun &r) { r.request_flags = CR_FLAG_FIRST; }},
      {"transfer_entry", [](DriverRun &r) { r.mi_flags = MI_XFER; }},
      {"simplification_changes_twice", [](DriverRun &) {
         g.simplify_changes = 2;
         g.changes = {"dopt_do_simplification"};
       }},
      {"every_phase_changes", [](DriverRun &) {
         g.simplify_changes = 1;
         g.changes = {"dopt_move_transfer_point", "dopt_reform_nested_do_loop", "dopt_do_simplification",
                      "dopt_eliminate_check", "dopt_eliminate_array_access", "dopt_remove_dummy_guard",
                      "dopt_do_striding", "dopt_do_count_down_loops", "dopt_eliminate_deadstore",
                      "dopt_remove_induction", "dopt_ban_juggling", "dopt_relax_ordering_constraint",
                      "dopt_schedule_dag", "dopt_shrink_dag", "dopt_branch_optimization"};
       }},
      {"blocks_rewritten", [](DriverRun &) { g.sets["dopt_dag_to_quad"] = DOPT_BLOCKS_REWRITTEN; }},
      {"blocks_rewritten_copy_propagation", [](DriverRun &) {
         g.sets["dopt_dag_to_quad"] = DOPT_BLOCKS_REWRITTEN;
         g.sets["dopt_do_simplification"] = DOPT_WANT_COPYPROPA;
       }},
      {"subroutine_call", [](DriverRun &) { g.sets["dopt_generate_dag_nodes_from_cattr"] = DOPT_GIVEUP_JSR; }},
      {"undefined_use", [](DriverRun &) { g.sets["dopt_generate_dag"] = DOPT_GIVEUP_UNDEF; }},
      {"two_word_mismatch", [](DriverRun &) { g.sets["dopt_generate_dag"] = DOPT_GIVEUP_TWO_WORD; }},
      {"no_ssa", [](DriverRun &) { g.sets["dopt_enssa_dag"] = DOPT_GIVEUP_SSA; }},
      {"too_many_blocks", [](DriverRun &r) { r.n_code = 10; r.code_blocks = 999; }},
      {"too_many_attributes", [](DriverRun &r) { r.n_code = 2001; }},
      {"largest_method", [](DriverRun &r) { r.n_code = 2000; r.code_blocks = 998; }},
      {"two_blocks", [](DriverRun &r) { r.n_bb = 2; }},
  };
  for (const Row &row : kRows) {
    SCOPED_TRACE(row.name);
    g = Script{};
    DriverRun r;
    row.setup(r);
    Outcome o = run(r);
    EXPECT_TRUE(o.stage_restored);
    EXPECT_GOLDEN(std::string("driver_") + row.name, o.trace);
  }
}

// The stage pool is never swapped for a method over the size limits.
TEST_F(Driver, SizeLimitsNeverTouchThePools) {
  for (int which = 0; which < 2; which++) {
    DriverRun r;
    if (which == 0) r.code_blocks = 999;  // 1001 blocks
    else r.n_code = 2001;
    r.fail_pool_creation = 0;  // a pool creation would fail the run
    Outcome o = run(r);
    EXPECT_EQ(o.result, 1);
    EXPECT_TRUE(o.stage_restored);
    EXPECT_EQ(o.trace, "propagate_non_rare_path_with_dfs_search (context's stage pool)\n=> 1\n");
  }
}

// A failing fake at any step fails the run: result 0, the stage pool back, nothing after it.
TEST_F(Driver, FailureAtEveryStep) {
  for (const std::string &s : kSteps) {
    SCOPED_TRACE(s);
    g = Script{};
    g.fail_on = s;
    g.sets["dopt_dag_to_quad"] = DOPT_BLOCKS_REWRITTEN;  // so that the repairs run
    g.changes = {"dopt_do_simplification", "dopt_eliminate_check", "dopt_remove_induction"};
    g.simplify_changes = 1;
    if (s == "dopt_validate_outer") g.fail_at_call = 1;
    Outcome o = run(DriverRun{});
    if (s == "setBBSetTryRegionNo") {
      EXPECT_EQ(o.result, 1) << "it has no result";
      continue;
    }
    EXPECT_EQ(o.result, 0) << o.trace;
    EXPECT_TRUE(o.stage_restored);
    EXPECT_EQ(o.trace.find("propagate_non_rare_path"), std::string::npos);
    // The failing step is the last one called.
    const size_t last = o.trace.rfind('\n', o.trace.size() - 2);
    const std::string before = o.trace.substr(0, last);
    const size_t line = before.rfind('\n');
    EXPECT_EQ(before.substr(line + 1, s.size()), s) << o.trace;
  }
  // A pool that cannot be made: the stage pool (nothing is swapped), then each private one.
  for (int k = 0; k < 4; k++) {
    SCOPED_TRACE(k);
    g = Script{};
    DriverRun r;
    r.fail_pool_creation = k;
    Outcome o = run(r);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.trace, "=> 0\n");
    EXPECT_TRUE(o.stage_restored);
  }
}

// The fallback's result is the rare-path marking's: its failure fails the driver.
TEST_F(Driver, RarePathMarkingFailure) {
  g.sets["dopt_generate_dag_nodes_from_cattr"] = DOPT_GIVEUP_UNDEF;
  g.rare_path_result = 1;
  Outcome o = run(DriverRun{});
  EXPECT_EQ(o.result, 0);
  EXPECT_TRUE(o.stage_restored);
  EXPECT_FALSE(o.mi_flags & MI_DOPT_DONE);
  g = Script{};
  g.rare_path_result = 1;
  DriverRun big;
  big.n_code = 2001;
  EXPECT_EQ(run(big).result, 0);
}

// With the real phases, on real block graphs. The stand-in of the value level gives up after the
// control level, so a method compiles from its quadruples as they were, after rare-path marking.
// The loop shape the later phases cannot handle fails the graph build and so the driver (the
// quadruple phase's failure reason 25, after which the attempt is retried at a lower level),
// without rare-path marking. Either way the stage pool is back and the blocks are as they were.
TEST_F(Driver, RealPhases) {
  // With the real phases a loop method makes the round trip (its blocks rewritten in rpo, the
  // graph valid); the rejected shape fails with the stage pool back and no fallback.
  const struct {
    const char *name, *text;
    int result, marked;
    bool done;
  } kCases[] = {
      {"loops", "B1: fall\nB2: nop if B2\nB3: if B5\nB4: goto B2\nB5: return", 1, 0, true},
      {"the rejected loop shape",
       "B1: if B5\nB2: switch B1 B6\nB3: if B7\nB4: goto B3\nB5: switch B1 B4\nB6: goto B3\nB7: return", 0, 0,
       false},
  };
  for (auto &c : kCases) {
    SCOPED_TRACE(c.name);
    minfo *mi = bg_build(c.text);
    ref_new_dfinfo(mi, 0);
    crinfo request{};
    request.optlevel = CR_LEVEL_FULL;
    mi->crinfo = &request;
    w_pool_ctrl *stage = mi->wmem_pass;
    static int marked;
    marked = 0;
    jit_quad_passes.propagate_non_rare_path_with_dfs_search = [](minfo *) {
      marked++;
      return 0;
    };
    std::vector<std::vector<int32_t>> succ_before;
    for (uint32_t b = 0; b < mi->n_bb; b++)
      succ_before.emplace_back(mi->bbattr[b]->succ, mi->bbattr[b]->succ + mi->bbattr[b]->n_succ);
    const uint32_t n_bb = mi->n_bb;
    EXPECT_EQ(dag_optimization_driver(mi), c.result);
    jit_reset_quad_passes();
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(mi->wmem_pass, stage);
    EXPECT_EQ((mi->flags & MI_DOPT_DONE) != 0, c.done);
    ASSERT_EQ(mi->n_bb, n_bb);
    if (c.done) {
      EXPECT_EQ(check_block_graph(mi), "");
      EXPECT_NE(mi->n_dfs, 0u);
    } else {
      for (uint32_t b = 0; b + 1 < mi->n_bb; b++)
        EXPECT_EQ(std::vector<int32_t>(mi->bbattr[b]->succ, mi->bbattr[b]->succ + mi->bbattr[b]->n_succ),
                  succ_before[b]);
    }
    mi->crinfo = nullptr;
    bg_free(mi);
  }
}

}  // namespace
