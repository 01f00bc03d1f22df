// Real class files through the front end, the quadruple phase and the DAG optimiser: every method
// of the class library and of the quadruple-generation fixtures, loaded and resolved by our VM
// in-process. Where the quadruple phase calls the optimiser, its graph's control level must pass
// the checker, the value level must keep its invariants with every register use linked to a
// definition (unless the linking gave up), the driver must answer 1, and the blocks and quadruples
// must come out byte for byte as they went in (SSA entry's stand-in declines every method).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bbattr.h"
#include "bytecode_method.h"
#include "dopt/dopt.h"
#include "dopt/dopt_dag.h"
#include "frontend/bc_opt_driver.h"
#include "frontend/string_pattern.h"
#include "frontend/translate.h"
#include "host/pipeline.h"
#include "minfo.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "quadgen/regalloc.h"
#include "support/dataflow_ref.h"
#include "support/dopt_graph.h"
#include "support/vm_world.h"
#include "vm_boot.h"

namespace {

struct World {
  std::vector<ClassBlock *> classes;
  std::vector<ClassBlock *> fixture_classes;
  bool booted = false;
  World() {
    std::vector<std::string> lib, fix;
    vmworld_list_classes(VM_TEST_CLASSLIB, &lib);
    vmworld_list_classes(VM_TEST_CLASSES, &fix);
    std::sort(lib.begin(), lib.end());
    std::sort(fix.begin(), fix.end());
    if (!vmtest::boot_vm()) return;
    booted = true;
    vmtest::on_vm([&](ExecEnv *ee) {
      vmworld_load(ee, lib, &classes);
      vmworld_load(ee, fix, &fixture_classes);
      classes.insert(classes.end(), fixture_classes.begin(), fixture_classes.end());
      vmworld_resolve_pools(ee, classes, VMWORLD_MEMBER_TAGS);
    });
    vmworld_set_compiler_view(bct::is_special_super_call);
    bct::environment();
    psc_initialization();
  }
};

World &world() {
  static World w;
  return w;
}

// The blocks and quadruples of a compile context, byte for byte.
std::string snapshot(const minfo *mi) {
  std::string s;
  auto put = [&s](const void *p, size_t n) { s.append(static_cast<const char *>(p), n); };
  put(&mi->n_bb, sizeof mi->n_bb);
  put(&mi->n_code, sizeof mi->n_code);
  put(&mi->nlocals, sizeof mi->nlocals);
  put(&mi->flags, sizeof mi->flags);
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    put(&bb, sizeof bb);
    if (!bb) continue;
    put(bb, sizeof *bb);
    if (bb->succ && b + 1 < mi->n_bb) put(bb->succ, bb->n_succ * sizeof(int32_t));
    for (uint32_t i = 0; i < bb->n_cattr; i++) put(bb->cattr[i], sizeof(cattr));
  }
  return s;
}

struct Stats {
  uint32_t methods = 0, reached = 0, graphs = 0, loops = 0, irreducible = 0, declined_for_size = 0;
  uint32_t linked = 0, gave_up_jsr = 0, gave_up_undef = 0, gave_up_two_word = 0, dag_nodes = 0;
  std::string faults;
  std::string current;
};
Stats g_stats;
int (*g_real_value_level)(DoptT *) = nullptr;
int (*g_real_linking)(DoptT *) = nullptr;

// The value level's entry: the control level is complete here; check it, then the real stand-in.
int checked_value_level(DoptT *d) {
  g_stats.graphs++;
  g_stats.loops += uint32_t(d->n_itvl);
  for (uint64_t i = 0; i < d->n_itvl; i++) g_stats.irreducible += (d->itvls[i]->flags & ITVL_IRREDUCIBLE) != 0;
  const std::string faults = dg_check(d);
  if (!faults.empty()) g_stats.faults += g_stats.current + ":\n" + faults.substr(0, 400);
  const int r = g_real_value_level(d);
  if (d->flags & DOPT_GIVEUP_JSR) g_stats.gave_up_jsr++;
  return r;
}

// The linking: its invariants, and no register use without a definition unless it gave up.
int checked_linking(DoptT *d) {
  const int r = g_real_linking(d);
  if (r != 1) {
    g_stats.faults += g_stats.current + ": the linking answered " + std::to_string(r) + "\n";
    return r;
  }
  if (d->flags & DOPT_GIVEUP_UNDEF) {
    g_stats.gave_up_undef++;
    return r;
  }
  if (d->flags & DOPT_GIVEUP_TWO_WORD) {
    g_stats.gave_up_two_word++;
    return r;
  }
  g_stats.linked++;
  g_stats.dag_nodes += uint32_t(d->next_dagn_id);
  const std::string faults = dg_check_dag(d);
  if (!faults.empty()) g_stats.faults += g_stats.current + ":\n" + faults.substr(0, 400);
  if (const uint64_t n = dopt_count_unlinked_uses(d))
    g_stats.faults += g_stats.current + ": " + std::to_string(n) + " register uses without a definition\n";
  return r;
}

int watched_driver(minfo *mi) {
  g_stats.reached++;
  const std::string before = snapshot(mi);
  w_pool_ctrl *stage = mi->wmem_pass;
  const uint32_t graphs = g_stats.graphs;
  const int r = dag_optimization_driver(mi);
  if (g_stats.graphs == graphs) g_stats.declined_for_size++;
  if (r != 1) g_stats.faults += g_stats.current + ": the driver answered " + std::to_string(r) + "\n";
  if (mi->wmem_pass != stage) g_stats.faults += g_stats.current + ": the stage pool was not put back\n";
  if (snapshot(mi) != before) g_stats.faults += g_stats.current + ": blocks or quadruples changed\n";
  return r;
}

// The method through the front end and the whole quadruple phase at the full level.
void compile(MethodBlock *mb) {
  bct::Compile c(mb);
  minfo *mi = c.mi;
  mi->nlocals = mb->nlocals;
  mi->maxstack = mb->maxstack;
  mi->n_sync = (mb->access & ACC_SYNCHRONIZED) ? 1 : 0;
  crinfo request{};
  request.mb = mb;
  request.optlevel = CR_LEVEL_FULL;
  mi->crinfo = &request;
  bg_guarded([&] {
    if (JITTraverseByteCode(mi, fake_vm_ee()) != 0 || bytecode_optimization(mi) != 0) return;
    if (mi->maxstack == 0) set_unsimulated_stack_tops(mi);
    if (method_regalloc(mi) == 1) return;
    set_stack_register_totals(mi);
    ref_new_dfinfo(mi, jit_df_arena_size_qopt(mi->n_bb));
    int sub = 0;
    quadruple_optimization(mi, &sub);
  });
  mi->crinfo = nullptr;
}

TEST(JavacDopt, EveryMethodThroughTheOptimiser) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  g_stats = Stats{};
  g_real_value_level = jit_dopt_phases.dopt_generate_dag_nodes_from_cattr;
  jit_dopt_phases.dopt_generate_dag_nodes_from_cattr = checked_value_level;
  g_real_linking = jit_dopt_phases.dopt_generate_dag;
  jit_dopt_phases.dopt_generate_dag = checked_linking;
  jit_quad_passes.dag_optimization_driver = watched_driver;
  for (ClassBlock *cb : w.classes)
    for (int i = 0; i < cb->n_methods; i++) {
      MethodBlock *mb = &cb->methods[i];
      if (mb->code_length == 0 || (mb->access & (ACC_NATIVE | ACC_ABSTRACT))) continue;
      g_stats.methods++;
      g_stats.current = std::string(cb->name) + "." + mb->name + mb->signature;
      compile(mb);
    }
  jit_reset_quad_passes();
  jit_reset_dopt_phases();
  printf("methods: %u; reaching the optimiser: %u; graphs built: %u (loops %u, irreducible %u); "
         "over the size limits: %u\n",
         g_stats.methods, g_stats.reached, g_stats.graphs, g_stats.loops, g_stats.irreducible,
         g_stats.declined_for_size);
  printf("value levels linked: %u (%u dag nodes); gave up: subroutine %u, undefined use %u, two-word %u\n",
         g_stats.linked, g_stats.dag_nodes, g_stats.gave_up_jsr, g_stats.gave_up_undef,
         g_stats.gave_up_two_word);
  EXPECT_EQ(g_stats.faults.substr(0, 4000), "");
  EXPECT_GT(g_stats.reached, g_stats.methods / 2);
  EXPECT_GT(g_stats.loops, 100u);
  EXPECT_GT(g_stats.linked, g_stats.graphs * 9 / 10);
}

}  // namespace
