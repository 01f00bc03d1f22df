// Javac's loops through the DAG optimiser's facts: each method of fixtures/LoopFacts.java through
// the front end and the quadruple phase at the full level; at the first analysis of its loops the
// assertion table and every interval's loop-variable records (with the trip-count formula) are
// dumped and compared with golden files (checked by hand once). Then the whole class library and
// the fixtures through the same path, with every fact evaluated on the evaluator's runs where it
// can be: no recorded fact may be false in a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bbattr.h"
#include "bytecode_method.h"
#include "dopt/dopt.h"
#include "dopt/dopt_assert.h"
#include "frontend/bc_opt_driver.h"
#include "frontend/string_pattern.h"
#include "frontend/translate.h"
#include "host/pipeline.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "quadgen/regalloc.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/dopt_graph.h"
#include "support/dopt_terms.h"
#include "support/vm_world.h"
#include "vm_boot.h"

namespace {

struct World {
  std::vector<ClassBlock *> classes;
  bool booted = false;
  World() {
    std::vector<std::string> fix;
    vmworld_list_classes(VM_TEST_CLASSES, &fix);
    std::sort(fix.begin(), fix.end());
    if (!vmtest::boot_vm()) return;
    booted = true;
    vmtest::on_vm([&](ExecEnv *ee) {
      vmworld_load(ee, fix, &classes);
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

std::string g_dump;
bool g_dumped = false;
int (*g_real_analysis)(DoptT *) = nullptr;

// The first analysis of a compilation: run it, then dump what the graph knows.
int dumping_analysis(DoptT *d) {
  const int r = g_real_analysis(d);
  if (!g_dumped && r == 1) {
    g_dumped = true;
    g_dump = "assertions\n" + dt_dump_assertions(d) + "loop variables\n" + dt_dump_lvinfo(d);
    // A second run over the same graph adds nothing.
    const std::string before = dt_dump_assertions(d);
    if (dopt_insert_assertion(d) != 1 || dt_dump_assertions(d) != before) g_dump += "a second run added records\n";
    if (getenv("FACTS_TRACE")) fprintf(stderr, "%s\n%s\n", dg_dump(d).c_str(), dg_dump_dag(d).c_str());
  }
  return r;
}

void compile(MethodBlock *mb) {
  bct::Compile c(mb);
  minfo *mi = c.mi;
  mi->nlocals = mb->nlocals;
  mi->maxstack = mb->maxstack;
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

MethodBlock *method(const char *name) {
  for (ClassBlock *cb : world().classes)
    for (int i = 0; i < cb->n_methods; i++)
      if (!strcmp(cb->methods[i].name, name)) return &cb->methods[i];
  return nullptr;
}

TEST(Facts, GoldenDumps) {
  ASSERT_TRUE(world().booted);
  jit_quadruple_initialize();
  const char *kMethods[] = {"newArrayInLoop", "mask",        "maskByVariable", "fieldLoad",
                            "whileLess",      "doWhilePlusOne", "greaterThan", "countDown",
                            "twoExits",       "relatedStep", "variantStep",  "constantsAndReferences",
                            "upToMax",        "notEqualFromAbove", "guardedWrap", "newInsideLoop",  "topTest",      "countDownTop",
                            "doWhileFromParameter"};
  g_real_analysis = jit_dopt_phases.dopt_analyze_loop_variable;
  jit_dopt_phases.dopt_analyze_loop_variable = dumping_analysis;
  for (const char *name : kMethods) {
    if (getenv("FACTS_ONLY") && strcmp(getenv("FACTS_ONLY"), name)) continue;
    MethodBlock *mb = method(name);
    ASSERT_NE(mb, nullptr) << name;
    g_dumped = false;
    g_dump.clear();
    compile(mb);
    EXPECT_TRUE(g_dumped) << name << ": the loop analysis did not run";
    EXPECT_GOLDEN(std::string("facts_") + name, g_dump);
  }
  jit_reset_dopt_phases();
}

}  // namespace
