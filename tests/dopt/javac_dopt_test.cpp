// Real class files through the front end, the quadruple phase and the DAG optimiser: every method
// of the class library and of the quadruple-generation fixtures, loaded and resolved by our VM
// in-process. Where the quadruple phase calls the optimiser, its graph's control level must pass
// the checker, the value level must keep its invariants with every register use linked to a
// definition (unless the linking gave up), the driver must answer 1, and the blocks and quadruples
// must come out byte for byte as they went in (SSA entry's stand-in declines every method).
// Every graph's facts are evaluated on the evaluator's runs of its method where they are claimed
// (tests/support/dopt_terms.h): none may be false.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bbattr.h"
#include "bytecode_method.h"
#include "dopt/dopt.h"
#include "dopt/dopt_assert.h"
#include "dopt/dopt_dag.h"
#include "dopt/dopt_schedule.h"
#include "frontend/bc_opt_driver.h"
#include "frontend/string_pattern.h"
#include "frontend/translate.h"
#include "host/pipeline.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "quadgen/regalloc.h"
#include "support/dataflow_ref.h"
#include "support/block_graph.h"
#include "support/dopt_graph.h"
#include "support/dopt_terms.h"
#include "support/quad_sim.h"
#include "support/vm_compile.h"
#include "vm_boot.h"

namespace {

struct World {
  std::vector<ClassBlock *> classes;
  std::vector<ClassBlock *> fixture_classes;
  bool booted = false;
  World() {
    booted = vmworld_boot_and_load({VM_TEST_CLASSES}, "", &classes, &fixture_classes);
    if (!booted) return;
    classes.insert(classes.end(), fixture_classes.begin(), fixture_classes.end());
    jit_quadruple_initialize();  // the opcode properties, as the compiler's start-up makes them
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
  uint32_t written_back = 0, max_locals = 0, evaluated = 0;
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

// The arguments of a run of the evaluator: every parameter (the receiver first) set to `v`; 0
// for references, whatever v is.
std::vector<uint64_t> arguments(const MethodBlock *mb, uint64_t v) {
  std::vector<uint64_t> a;
  if (!(mb->access & ACC_STATIC)) a.push_back(0);
  for (const char *s = mb->signature && *mb->signature == '(' ? mb->signature + 1 : ""; *s && *s != ')'; s++) {
    const bool ref = *s == '[' || *s == 'L';
    while (*s == '[') s++;
    if (*s == 'L')
      while (*s && *s != ';') s++;
    a.push_back(ref ? 0 : v);
  }
  return a;
}

std::string observed(const QsResult &r) {
  std::string s = r.ok ? "" : "failed: " + r.error + "\n";
  for (const std::string &t : r.trace) s += t + "\n";
  for (const auto &m : r.memory) s += "memory " + std::to_string(m.first) + " " + std::to_string(m.second) + "\n";
  return s + (r.exception.empty() ? "return " + std::to_string(int64_t(r.ret)) : "");
}

// Write-back: first every table in an order that respects its links.
int (*g_real_write_back)(DoptT *) = nullptr;
int checked_write_back(DoptT *d) {
  for (uint64_t r = 0; r < d->n_rpo; r++)
    if (check_reverse_post_order_pdgn(d->rpo[r], d) != 0) {
      g_stats.faults += g_stats.current + ": a table runs against its links at write-back\n";
      break;
    }
  return g_real_write_back(d);
}

// The inputs of the evaluator's runs: every int parameter set to one of these.
const uint64_t kInputs[] = {0, 1, 3, uint64_t(-1), 0x7fffffff, 0x80000000};
DtFactRuns g_fact_runs;
constexpr uint64_t kReceiver = 0x40;  // a reference no allocation of a run is named by

// The loop facts of every graph: counted, and every interval's records consistent with it.
int (*g_real_loop_variables)(DoptT *) = nullptr;
uint32_t g_assertions = 0, g_loop_records = 0, g_counted = 0;
int counted_loop_variables(DoptT *d) {
  const int r = g_real_loop_variables(d);
  if (r != 1) {
    g_stats.faults += g_stats.current + ": the loop-variable analysis answered " + std::to_string(r) + "\n";
    return r;
  }
  for (uint64_t b = 0; d->assert_table.buckets && b < d->assert_table.n_buckets; b++)
    for (const dopt_hash_node *n = d->assert_table.buckets[b]; n; n = n->next) g_assertions++;
  for (uint64_t k = 0; k < d->n_itvl; k++) {
    itvl *iv = d->itvls[k];
    for (uint64_t j = 0; j < iv->n_lvinfo; j++) {
      const lvinfo *l = iv->lvinfos[j];
      g_loop_records++;
      if (l->interval != iv || !(l->merge->flags & DAGN_LV_CYCLE))
        g_stats.faults += g_stats.current + ": a loop record names another interval or an unmarked merge\n";
      if ((l->flags & LV_TEST) && (!l->bound || !l->exit_test || !dopt_exp_exact(l->bound)))
        g_stats.faults += g_stats.current + ": a tested loop record without its bound\n";
    }
    DoptExp *count = nullptr;
    if (!dopt_count_number_of_iteration(iv, &count, d)) g_stats.faults += g_stats.current + ": no trip count\n";
    g_counted += count != nullptr;
  }
  // Every fact true on the method's runs wherever it is claimed (the quadruples are still the
  // method's own until write-back). The receiver is an object here: Java never runs a method
  // on null, and the evaluator does not raise on every dereference of null (monitors).
  std::vector<std::vector<uint64_t>> inputs;
  for (uint64_t v : kInputs) {
    inputs.push_back(arguments(d->minfo->mb, v));
    if (!(d->minfo->mb->access & ACC_STATIC)) inputs.back()[0] = kReceiver;
  }
  if (getenv("JAVAC_DOPT_FACTS") && g_stats.current.find(getenv("JAVAC_DOPT_FACTS")) != std::string::npos)
    fprintf(stderr, "%s\n%s%s%s\n", g_stats.current.c_str(), dt_dump_assertions(d).c_str(), dt_dump_lvinfo(d).c_str(),
            dg_dump_dag(d).c_str());
  DtFactRuns f;
  dt_check_facts_in_runs(d, inputs, 20000, &f);
  if (f.n_false()) g_stats.faults += g_stats.current + ": a recorded fact is false in a run:\n" + f.faults;
  g_fact_runs.add(f);
  return r;
}

int watched_driver(minfo *mi) {
  g_stats.reached++;
  const std::string before = snapshot(mi);
  // The method's runs on the evaluator before the optimiser, where the evaluator models it.
  std::vector<std::pair<std::vector<uint64_t>, std::string>> runs;
  for (uint64_t v : kInputs) {
    const std::vector<uint64_t> args = arguments(mi->mb, v);
    const QsResult q = qs_eval(mi, args, 20000);
    if (q.ok) runs.emplace_back(args, observed(q));
    else if (getenv("JAVAC_DOPT_TRACE")) fprintf(stderr, "  %s\n", q.error.substr(0, 200).c_str());
  }
  w_pool_ctrl *stage = mi->wmem_pass;
  const uint32_t graphs = g_stats.graphs;
  const int r = dag_optimization_driver(mi);
  if (g_stats.graphs == graphs) g_stats.declined_for_size++;
  if (r != 1) g_stats.faults += g_stats.current + ": the driver answered " + std::to_string(r) + "\n";
  if (mi->wmem_pass != stage) g_stats.faults += g_stats.current + ": the stage pool was not put back\n";
  if (!(mi->flags & MI_UD_STALE) || r != 1) {
    if (snapshot(mi) != before) g_stats.faults += g_stats.current + ": blocks or quadruples changed\n";
    return r;
  }
  g_stats.written_back++;
  // Written back: a valid block graph whose depth-first list the straightening rebuilt, every
  // register below the register count, no code attribute in two blocks.
  const std::string graph = check_block_graph(mi);
  if (!graph.empty()) g_stats.faults += g_stats.current + ": " + graph.substr(0, 400);
  if (mi->n_dfs == 0) g_stats.faults += g_stats.current + ": no depth-first list\n";
  std::set<const cattr *> seen;
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    for (uint32_t i = 0; bb && i < bb->n_cattr; i++) {
      const cattr *c = bb->cattr[i];
      if (!seen.insert(c).second) g_stats.faults += g_stats.current + ": a code attribute in two blocks\n";
      for (int k = 0; k < 3; k++) {
        if (k > 0 && (c->oflags & OF_NSRC_MASK) == 3) break;
        if ((c->slot[k].kind & OPND_FORM_MASK) == OPND_F_REG && c->slot[k].reg >= mi->nlocals)
          g_stats.faults += g_stats.current + ": register " + std::to_string(c->slot[k].reg) + " past the count\n";
      }
    }
  }
  if (mi->nlocals > g_stats.max_locals) g_stats.max_locals = mi->nlocals;
  // The same runs after it: the same observations, results and exceptions.
  if (!runs.empty()) g_stats.evaluated++;
  for (const auto &run : runs) {
    const std::string after = observed(qs_eval(mi, run.first, 20000));
    if (after != run.second) {
      g_stats.faults += g_stats.current + ": the evaluator differs:\n" + run.second.substr(0, 300) + "\n----\n" +
                        after.substr(0, 300) + "\n";
      break;
    }
  }
  return r;
}

// The method through the front end and the whole quadruple phase at the full level.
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

TEST(JavacDopt, EveryMethodThroughTheOptimiser) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  g_stats = Stats{};
  g_fact_runs = DtFactRuns{};
  g_real_value_level = jit_dopt_phases.dopt_generate_dag_nodes_from_cattr;
  jit_dopt_phases.dopt_generate_dag_nodes_from_cattr = checked_value_level;
  g_real_linking = jit_dopt_phases.dopt_generate_dag;
  jit_dopt_phases.dopt_generate_dag = checked_linking;
  g_real_loop_variables = jit_dopt_phases.dopt_analyze_loop_variable;
  jit_dopt_phases.dopt_analyze_loop_variable = counted_loop_variables;
  g_real_write_back = jit_dopt_phases.dopt_dag_to_quad;
  jit_dopt_phases.dopt_dag_to_quad = checked_write_back;
  jit_quad_passes.dag_optimization_driver = watched_driver;
  qs_objects_by_record = true;
  for (ClassBlock *cb : w.classes)
    for (int i = 0; i < cb->n_methods; i++) {
      MethodBlock *mb = &cb->methods[i];
      if (mb->code_length == 0 || (mb->access & (ACC_NATIVE | ACC_ABSTRACT))) continue;
      g_stats.methods++;
      g_stats.current = std::string(cb->name) + "." + mb->name + mb->signature;
      if (getenv("JAVAC_DOPT_TRACE")) fprintf(stderr, "%s\n", g_stats.current.c_str());
      compile(mb);
    }
  jit_reset_quad_passes();
  jit_reset_dopt_phases();
  qs_objects_by_record = false;
  printf("methods: %u; reaching the optimiser: %u; graphs built: %u (loops %u, irreducible %u); "
         "over the size limits: %u\n",
         g_stats.methods, g_stats.reached, g_stats.graphs, g_stats.loops, g_stats.irreducible,
         g_stats.declined_for_size);
  printf("value levels linked: %u (%u dag nodes); gave up: subroutine %u, undefined use %u, two-word %u\n",
         g_stats.linked, g_stats.dag_nodes, g_stats.gave_up_jsr, g_stats.gave_up_undef,
         g_stats.gave_up_two_word);
  printf("written back: %u; largest register count: %u; run on the evaluator before and after: %u\n",
         g_stats.written_back, g_stats.max_locals, g_stats.evaluated);
  printf("facts: %u assertions, %u loop-variable records, %u loops with a trip-count formula\n", g_assertions,
         g_loop_records, g_counted);
  const DtFactRuns &fr = g_fact_runs;
  printf("facts on the runs: %llu runs; true where claimed: %llu branch, %llu dereference, %llu assignment, %llu "
         "loop, %llu of loop records; %llu under a failing no-wrap condition, %llu with a value not shown\n",
         (unsigned long long)fr.runs, (unsigned long long)fr.checked[DT_FACT_BRANCH],
         (unsigned long long)fr.checked[DT_FACT_NODE], (unsigned long long)fr.checked[DT_FACT_DEFINITION],
         (unsigned long long)fr.checked[DT_FACT_LOOP], (unsigned long long)fr.checked[DT_FACT_RECORD],
         (unsigned long long)fr.guarded, (unsigned long long)fr.unknown);
  for (int k = 0; k < DT_FACT_KINDS; k++) EXPECT_GT(fr.checked[k], 100u) << "kind " << k;
  EXPECT_EQ(g_stats.faults.substr(0, 4000), "");
  EXPECT_GT(g_assertions, 500u);
  EXPECT_GT(g_loop_records, 200u);
  EXPECT_GT(g_counted, 20u);
  EXPECT_GT(g_stats.reached, g_stats.methods / 2);
  EXPECT_GT(g_stats.loops, 100u);
  EXPECT_GT(g_stats.linked, g_stats.graphs * 9 / 10);
  EXPECT_GT(g_stats.written_back, g_stats.graphs * 9 / 10);
  EXPECT_GT(g_stats.evaluated, 200u);
}

}  // namespace
