// Javac's loops through the DAG optimiser's facts: each method of fixtures/LoopFacts.java through
// the front end and the quadruple phase at the full level; at the first analysis of its loops the
// assertion table and every interval's loop-variable records (with the trip-count formula) are
// dumped and compared with golden files (checked by hand once). Then every fixture through the
// same path, each graph's facts evaluated on the evaluator's runs of its method (int arguments
// near the limits) where they are claimed: none may be false, and with every fact made false the
// check finds each evaluation false. (javac_dopt_test does the same for the class library.)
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
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "quadgen/regalloc.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/dopt_graph.h"
#include "support/dopt_terms.h"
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
  vmworld_prepare(c, false);
  minfo *mi = c.mi;
  crinfo request;
  vmworld_full_request(mi, &request);
  bg_guarded([&] {
    if (JITTraverseByteCode(mi, fake_vm_ee()) != 0 || bytecode_optimization(mi) != 0) return;
    if (vmworld_regalloc(mi) == 1) return;
    int sub = 0;
    vmworld_quad_phase(mi, &sub);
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

// ---- Facts on the evaluator's runs.

// Int arguments near the limits and small ones; every int parameter takes each in turn (all
// pairs for two), references are null.
const int64_t kValues[] = {0, 1, 3, 7, -1, -5, 2147483645, 2147483647, -2147483647 - 1, -2147483646};

std::vector<std::vector<uint64_t>> int_inputs(const MethodBlock *mb) {
  std::vector<char> params;
  for (const char *s = mb->signature + 1; *s && *s != ')'; s++) {
    const char c = *s;
    while (*s == '[') s++;
    if (*s == 'L')
      while (*s && *s != ';') s++;
    params.push_back(c == '[' || c == 'L' ? 'L' : c);
  }
  std::vector<std::vector<uint64_t>> inputs(1);
  for (char c : params) {
    std::vector<std::vector<uint64_t>> next;
    for (const auto &in : inputs)
      for (int64_t v : kValues) {
        next.push_back(in);
        next.back().push_back(c == 'I' ? uint64_t(v) : 0);
        if (c != 'I') break;
      }
    inputs = next;
  }
  return inputs;
}

std::vector<std::vector<uint64_t>> g_inputs;
constexpr uint64_t kSteps = 4000;  // a loop from MIN_VALUE to MAX_VALUE is watched that far
DtFactRuns g_runs;
bool g_tamper = false;

// Every fact made false: each assertion negated, each loop record's initial value and step one
// more and its comparison reversed; put back after the runs.
struct Tampered {
  DoptT *d;
  std::vector<std::pair<DoptAssertion *, DoptExp *>> facts;
  std::vector<std::pair<lvinfo *, lvinfo>> records;
  explicit Tampered(DoptT *graph) : d(graph) {
    DoptExp *one = nullptr;
    if (!dopt_integer_exp(1, &one, 1, d)) return;
    for (uint64_t b = 0; d->assert_table.buckets && b < d->assert_table.n_buckets; b++)
      for (dopt_hash_node *n = d->assert_table.buckets[b]; n; n = n->next) {
        auto *a = static_cast<DoptAssertion *>(n->item);
        DoptExp *neg = nullptr;
        if (!dopt_calc_exp(DOPT_NOT, a->assertion, nullptr, &neg, 1, d)) continue;
        facts.push_back({a, a->assertion});
        a->assertion = neg;
      }
    for (uint64_t k = 0; k < d->n_itvl; k++)
      for (uint64_t j = 0; j < d->itvls[k]->n_lvinfo; j++) {
        lvinfo *l = d->itvls[k]->lvinfos[j];
        records.push_back({l, *l});
        if (l->initial) dopt_calc_exp(OPB_ADD, l->initial, one, &l->initial, 1, d);
        if (l->step) dopt_calc_exp(OPB_ADD, l->step, one, &l->step, 1, d);
        l->comparison = dopt_reverse_cmp_op(l->comparison);
      }
  }
  ~Tampered() {
    for (auto &f : facts) f.first->assertion = f.second;
    for (auto &r : records) *r.first = r.second;
  }
};

int checking_analysis(DoptT *d) {
  const int r = g_real_analysis(d);
  if (r != 1) return r;
  if (g_tamper) {
    Tampered t(d);
    dt_check_facts_in_runs(d, g_inputs, kSteps, &g_runs);
  } else {
    dt_check_facts_in_runs(d, g_inputs, kSteps, &g_runs);
  }
  return r;
}

DtFactRuns runs_of_fixtures(bool tamper, std::string *faults) {
  g_runs = DtFactRuns{};
  g_tamper = tamper;
  g_real_analysis = jit_dopt_phases.dopt_analyze_loop_variable;
  jit_dopt_phases.dopt_analyze_loop_variable = checking_analysis;
  for (ClassBlock *cb : world().classes)
    for (int i = 0; i < cb->n_methods; i++) {
      MethodBlock *mb = &cb->methods[i];
      if (strcmp(cb->name, "LoopFacts") || mb->code_length == 0 || !strcmp(mb->name, "upToMax")) continue;
      g_inputs = int_inputs(mb);
      const uint64_t before = g_runs.n_false();
      const size_t at = g_runs.faults.size();
      compile(mb);
      if (g_runs.n_false() != before) *faults += std::string(mb->name) + ":\n" + g_runs.faults.substr(at);
      g_runs.faults.resize(at);
    }
  jit_reset_dopt_phases();
  g_tamper = false;
  return g_runs;
}

// Every fact of the fixtures' graphs holds on the runs wherever it is claimed, its no-wrap
// condition holding; and the check is able to fail: with every fact made false it finds each
// evaluation false.
TEST(Facts, TrueInTheEvaluatorsRuns) {
  ASSERT_TRUE(world().booted);
  jit_quadruple_initialize();
  std::string faults;
  const DtFactRuns honest = runs_of_fixtures(false, &faults);
  EXPECT_EQ(faults, "");
  printf("runs %llu; true where claimed: branch %llu, dereference %llu, assignment %llu, loop %llu, records %llu; "
         "no-wrap condition failing %llu, values not shown %llu\n",
         (unsigned long long)honest.runs, (unsigned long long)honest.checked[DT_FACT_BRANCH],
         (unsigned long long)honest.checked[DT_FACT_NODE], (unsigned long long)honest.checked[DT_FACT_DEFINITION],
         (unsigned long long)honest.checked[DT_FACT_LOOP], (unsigned long long)honest.checked[DT_FACT_RECORD],
         (unsigned long long)honest.guarded, (unsigned long long)honest.unknown);
  EXPECT_GT(honest.runs, 300u);
  EXPECT_GT(honest.guarded, 10u);  // the limits are reached, and the facts that need no wrap skipped there
  std::string ignored;
  const DtFactRuns tampered = runs_of_fixtures(true, &ignored);
  for (int k = 0; k < DT_FACT_KINDS; k++) {
    // Dereference facts need a reference the run has, which these static methods do not take.
    if (k != DT_FACT_NODE) {
      EXPECT_GT(honest.checked[k], 20u) << "kind " << k;
    }
    EXPECT_EQ(tampered.false_facts[k], honest.checked[k]) << "kind " << k;
    EXPECT_EQ(tampered.checked[k], 0u) << "kind " << k;
  }
}

}  // namespace
