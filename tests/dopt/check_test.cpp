// Check elimination on javac's loops over arrays (fixtures/CheckKernels.java) through the front end
// and the whole quadruple phase at the full level: the bounds checks left in each kernel, a golden
// dump of the written-back quadruples of the plain counted loop (checked by hand once), and every
// kernel on the evaluator before and after the optimiser with int arguments near the limits: the
// same results, stored elements and exceptions (an index out of range raises where it did).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "quadgen/regalloc.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/dopt_graph.h"
#include "support/dopt_terms.h"
#include "support/quad_sim.h"
#include "support/quad_text.h"
#include "support/vm_compile.h"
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
    vmworld_point_compiler_at_vm();
  }
};

World &world() {
  static World w;
  return w;
}

std::string observed(const QsResult &r) {
  std::string s = r.ok ? "" : "failed: " + r.error + "\n";
  for (const std::string &t : r.trace) s += t + "\n";
  for (const auto &m : r.memory) s += "memory " + std::to_string(m.first) + " " + std::to_string(m.second) + "\n";
  return s + (r.exception.empty() ? "return " + std::to_string(int64_t(r.ret)) : "exception " + r.exception);
}

// Bounds checks in the method's blocks that are not rare paths, or in those that are.
uint32_t size_checks(const minfo *mi, bool rare = false) {
  uint32_t n = 0;
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    if (bb && ((bb->flags2 & BB2_RARE) != 0) != rare) continue;
    for (uint32_t i = 0; bb && i < bb->n_cattr; i++) {
      const cattr *c = bb->cattr[i];
      const unsigned op = cattr_opcode(c);
      n += !(c->oflags & OF_REMOVED) && (op == OPC_SIZECHECK || op == OPC_SIZECHECK_RANGE);
    }
  }
  return n;
}

// What the driver did to one method.
struct Watch {
  std::vector<std::vector<uint64_t>> inputs;
  uint32_t before = 0, after = 0, rare = 0;
  bool rare_mark = false;
  bool reached = false;
  std::string faults;
  std::string dump;
};
Watch g_watch;
const char *g_kernel = "";

int watched_driver(minfo *mi) {
  Watch &w = g_watch;
  w.reached = true;
  std::vector<std::string> runs;
  for (const auto &in : w.inputs) runs.push_back(observed(qs_eval(mi, in, 200000)));
  w.before = size_checks(mi);
  const int r = dag_optimization_driver(mi);
  if (r != 1) w.faults += "the driver answered " + std::to_string(r) + "\n";
  w.after = size_checks(mi);
  w.rare = size_checks(mi, true);
  w.rare_mark = (mi->flags & MI_RARE_REORDER) != 0;
  const std::string graph = check_block_graph(mi);
  if (!graph.empty()) w.faults += graph.substr(0, 400);
  for (size_t k = 0; k < runs.size(); k++) {
    const std::string after = observed(qs_eval(mi, w.inputs[k], 200000));
    if (after != runs[k]) {
      std::string args;
      for (uint64_t v : w.inputs[k]) args += " " + std::to_string(int64_t(v));
      w.faults += "input" + args + ": the evaluator differs:\n" + runs[k].substr(0, 300) + "\n----\n" +
                  after.substr(0, 300) + "\n";
      break;
    }
  }
  w.dump = qt_dump(mi);
  if (getenv("CHECK_DUMP") && !strcmp(getenv("CHECK_DUMP"), g_kernel)) fprintf(stderr, "%s\n", w.dump.c_str());
  return r;
}

// CHECK_TRACE=<kernel> shows the graph and its facts as check elimination receives them.
int (*g_real_elimination)(int, DoptT *) = nullptr;
int traced_elimination(int mode, DoptT *d) {
  if (getenv("CHECK_TRACE") && !strcmp(getenv("CHECK_TRACE"), g_kernel))
    fprintf(stderr, "mode %d\n%s%s%s%s\n", mode, dg_dump(d).c_str(), dg_dump_dag(d).c_str(), dt_dump_assertions(d).c_str(),
            dt_dump_lvinfo(d).c_str());
  return g_real_elimination(mode, d);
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
    if (!strcmp(cb->name, "CheckKernels"))
      for (int i = 0; i < cb->n_methods; i++)
        if (!strcmp(cb->methods[i].name, name)) return &cb->methods[i];
  return nullptr;
}

// Every int parameter takes each value (all pairs for two).
const int64_t kValues[] = {0, 1, 3, 5, 17, 63, 64, -1, 2147483647, -2147483647 - 1};

std::vector<std::vector<uint64_t>> int_inputs(const MethodBlock *mb) {
  std::vector<std::vector<uint64_t>> inputs(1);
  for (const char *s = mb->signature + 1; *s && *s != ')'; s++) {
    std::vector<std::vector<uint64_t>> next;
    for (const auto &in : inputs)
      for (int64_t v : kValues) {
        next.push_back(in);
        next.back().push_back(uint64_t(v));
      }
    inputs = next;
  }
  return inputs;
}

struct Kernel {
  const char *name;
  uint32_t checks_left;  // bounds checks after the optimiser outside rare paths,
  uint32_t rare;         // and in the rare copies of loops behind guards
};

// Before the optimiser every kernel has one check per array access.
const Kernel kKernels[] = {
    {"sumLength", 0, 0},      // both loops count from 0 while i < a.length
    {"sumToN", 0, 1},         // the sum's proof needs n <= a.length: a guarded fast loop
    {"stepTwo", 1, 0},        // the fill loop's goes; i + 2 may wrap past MAX_VALUE
    {"decreasing", 0, 1},     // the count down's proof needs a guard on the start
    {"plusOne", 0, 0},        // a[i + 1] under i + 1 < a.length from i = 0
    {"neighbours", 1, 2},     // the fill loop's goes; one neighbour's proof needs a guard
    {"negativeStart", 1, 0},  // the fill loop's goes; from -1 the sum raises at once
    {"fromParameter", 0, 1},  // the start k >= 0 is left to the guard
    {"nested", 1, 0},         // both fill loops' and the inner loop's go
    {"nullOnOneArm", 0, 0},   // the inner loop's; a[0] of the null array raises through its null check
    {"copyInto", 1, 2},       // b[i] needs a.length <= b.length: a guard
    {"window", 1, 0},         // i runs beside the counter k: no fact ties i to n, the check stays
    {"nestedToN", 0, 1},      // the inner loop's guard, in the outer loop's copy too
};

TEST(CheckElimination, Kernels) {
  ASSERT_TRUE(world().booted);
  jit_quadruple_initialize();
  jit_quad_passes.dag_optimization_driver = watched_driver;
  g_real_elimination = jit_dopt_phases.dopt_eliminate_check;
  jit_dopt_phases.dopt_eliminate_check = traced_elimination;
  qs_objects_by_record = true;
  for (const Kernel &k : kKernels) {
    SCOPED_TRACE(k.name);
    MethodBlock *mb = method(k.name);
    ASSERT_NE(mb, nullptr);
    g_watch = Watch{};
    g_kernel = k.name;
    g_watch.inputs = int_inputs(mb);
    compile(mb);
    ASSERT_TRUE(g_watch.reached) << "the optimiser did not run";
    EXPECT_EQ(g_watch.faults, "");
    printf("%-14s checks %u -> %u, %u in rare copies\n", k.name, g_watch.before, g_watch.after, g_watch.rare);
    EXPECT_EQ(g_watch.after, k.checks_left);
    EXPECT_EQ(g_watch.rare, k.rare);
    EXPECT_EQ(g_watch.rare_mark, k.rare != 0);
    if (!strcmp(k.name, "sumLength")) EXPECT_GOLDEN("check_sumLength", g_watch.dump);
  }
  qs_objects_by_record = false;
  jit_reset_quad_passes();
  jit_reset_dopt_phases();
}

// Marks of the first run are never acted on without a proof of the second: with the facts gone
// after mode 1 (which marks the checks it proves), mode 0 proves nothing and every check stays.
int g_modes_run = 0;
int forgetting_elimination(int mode, DoptT *d) {
  g_modes_run |= 1 << mode;
  if (mode == 0) dopt_clear_hash_table(&d->assert_table);
  return g_real_elimination(mode, d);
}

TEST(CheckElimination, MarksOfTheFirstRunAreNotActedOn) {
  ASSERT_TRUE(world().booted);
  jit_quadruple_initialize();
  jit_quad_passes.dag_optimization_driver = watched_driver;
  g_real_elimination = jit_dopt_phases.dopt_eliminate_check;
  jit_dopt_phases.dopt_eliminate_check = forgetting_elimination;
  qs_objects_by_record = true;
  for (const char *name : {"sumLength", "sumToN", "nestedToN"}) {
    SCOPED_TRACE(name);
    MethodBlock *mb = method(name);
    ASSERT_NE(mb, nullptr);
    g_watch = Watch{};
    g_watch.inputs = int_inputs(mb);
    g_modes_run = 0;
    compile(mb);
    EXPECT_EQ(g_modes_run, 3) << "both runs, the first with the first-compilation flag clear";
    EXPECT_EQ(g_watch.faults, "");
    // (nestedToN's outer loop was copied behind placeholder tests, which are gone again.)
    EXPECT_EQ(g_watch.after + g_watch.rare, g_watch.before) << "a check went without its proof";
  }
  qs_objects_by_record = false;
  jit_reset_quad_passes();
  jit_reset_dopt_phases();
}

}  // namespace
