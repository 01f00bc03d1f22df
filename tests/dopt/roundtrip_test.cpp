// The round trip through the DAG optimiser (quadruples, graph, SSA form, locals, quadruples)
// against our quadruple evaluator: random executable methods (nested loops, diamonds, calls,
// runtime calls, monitors, static stores) and hand-written ones with handlers and arrays compute
// the same results, observations and exceptions before and after the driver, whose block graph
// is valid afterwards; golden dumps of written-back methods (checked by hand once); and the random
// methods' facts hold on their runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "dopt/dopt.h"
#include "dopt/dopt_clone.h"
#include "dopt/dopt_value.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/qopt_driver.h"
#include "support/block_graph.h"
#include "support/dopt_terms.h"
#include "support/dataflow_ref.h"
#include "support/quad_sim.h"
#include "support/quad_text.h"
#include "support/sim_programs.h"

namespace {

std::string observed(const QsResult &r) {
  std::string s = r.ok ? "" : "failed: " + r.error + "\n";
  for (const std::string &t : r.trace) s += t + "\n";
  for (const auto &m : r.memory) s += "memory " + std::to_string(m.first) + " " + std::to_string(m.second) + "\n";
  return s + (r.exception.empty() ? "return " + std::to_string(int64_t(r.ret)) : "");
}

// The driver on a quadruple method as the quadruple phase calls it (a full compilation), rare-path
// marking switched off.
int run_driver(minfo *mi) {
  ref_new_dfinfo(mi, 0);
  crinfo request{};
  request.optlevel = CR_LEVEL_FULL;
  mi->crinfo = &request;
  jit_quad_passes.propagate_non_rare_path_with_dfs_search = [](minfo *) { return 0; };
  const int r = dag_optimization_driver(mi);
  jit_reset_quad_passes();
  mi->crinfo = nullptr;
  return r;
}

// Before and after: the same observations on every input; the graph valid afterwards.
void round_trip(const std::string &text, const std::vector<std::vector<uint64_t>> &inputs, bool *rewritten = nullptr) {
  bg_test_environment();
  jit_quadruple_initialize();
  minfo *mi = qt_build(text);
  // Objects are named by the records that make them, which write-back keeps.
  qs_objects_by_record = true;
  std::vector<std::string> before;
  for (const auto &in : inputs) before.push_back(observed(qs_eval(mi, in)));
  const std::string old_text = qt_dump(mi);
  ASSERT_EQ(run_driver(mi), 1);
  if (rewritten) *rewritten = (mi->flags & MI_UD_STALE) != 0;
  EXPECT_EQ(check_block_graph(mi), "") << qt_dump(mi);
  for (size_t k = 0; k < inputs.size(); k++)
    EXPECT_EQ(observed(qs_eval(mi, inputs[k])), before[k]) << "input " << k << "\n" << old_text << "----\n" << qt_dump(mi);
  qs_objects_by_record = false;
  qt_free(mi);
}

TEST(RoundTrip, RandomMethodsComputeTheSame) {
  int rewritten = 0;
  for (uint64_t seed = 1; seed <= 200; seed++) {
    SimProgramOptions opt;
    opt.statements = 40 + int(seed % 5) * 20;
    opt.vars = 20 + int(seed % 3) * 15;
    const SimProgram p = sp_generate(seed, opt);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<std::vector<uint64_t>> inputs = {p.args};
    std::vector<uint64_t> zeros(p.args.size(), 0), ones(p.args.size(), 1);
    inputs.push_back(zeros);
    inputs.push_back(ones);
    bool w = false;
    round_trip(p.text, inputs, &w);
    rewritten += w;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(rewritten, 180);
}

// The same after regenerations: two phases that report a changed graph make the sequence
// regenerate the whole graph twice, and one more the control level alone; the written-back
// methods compute the same.
int reports_a_change(DoptT *d) {
  d->flags |= DOPT_GRAPH_CHANGED;
  return 1;
}

TEST(RoundTrip, RandomMethodsComputeTheSameAfterRegenerations) {
  jit_dopt_phases.dopt_reform_nested_do_loop = reports_a_change;
  jit_dopt_phases.dopt_eliminate_array_access = reports_a_change;
  jit_dopt_phases.dopt_remove_induction = reports_a_change;
  int rewritten = 0;
  for (uint64_t seed = 1; seed <= 200; seed++) {
    SimProgramOptions opt;
    opt.statements = 40 + int(seed % 5) * 20;
    opt.vars = 20 + int(seed % 3) * 15;
    const SimProgram p = sp_generate(seed, opt);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<uint64_t> zeros(p.args.size(), 0);
    bool w = false;
    round_trip(p.text, {p.args, zeros}, &w);
    rewritten += w;
    if (::testing::Test::HasFailure()) break;
  }
  jit_reset_dopt_phases();
  EXPECT_GT(rewritten, 180);
}

// The facts of random methods' graphs hold on the evaluator's runs wherever they are claimed
// (tests/support/dopt_terms.h): the runs of the method's own inputs, of zeros and ones, and of
// every argument word near the int limits.
std::vector<std::vector<uint64_t>> g_fact_inputs;
DtFactRuns g_fact_runs;
int (*g_real_loop_variables)(DoptT *) = nullptr;
int checked_loop_variables(DoptT *d) {
  const int r = g_real_loop_variables(d);
  if (r == 1) dt_check_facts_in_runs(d, g_fact_inputs, 20000, &g_fact_runs);
  return r;
}

TEST(RoundTrip, RandomMethodsFactsHoldInTheRuns) {
  bg_test_environment();
  jit_quadruple_initialize();
  g_fact_runs = DtFactRuns{};
  g_real_loop_variables = jit_dopt_phases.dopt_analyze_loop_variable;
  jit_dopt_phases.dopt_analyze_loop_variable = checked_loop_variables;
  for (uint64_t seed = 1; seed <= 200; seed++) {
    SimProgramOptions opt;
    opt.statements = 40 + int(seed % 5) * 20;
    opt.vars = 20 + int(seed % 3) * 15;
    const SimProgram p = sp_generate(seed, opt);
    g_fact_inputs = {p.args};
    for (uint64_t v : {uint64_t(0), uint64_t(1), uint64_t(0x7fffffff), uint64_t(0x7ffffffe), uint64_t(0x80000000)})
      g_fact_inputs.push_back(std::vector<uint64_t>(p.args.size(), v));
    minfo *mi = qt_build(p.text);
    const size_t at = g_fact_runs.faults.size();
    ASSERT_EQ(run_driver(mi), 1);
    EXPECT_EQ(g_fact_runs.faults.substr(at), "") << "seed " << seed << "\n" << p.text;
    qt_free(mi);
    if (::testing::Test::HasFailure()) break;
  }
  jit_reset_dopt_phases();
  const DtFactRuns &f = g_fact_runs;
  printf("runs %llu; true where claimed: branch %llu, dereference %llu, assignment %llu, loop %llu, records %llu; "
         "no-wrap condition failing %llu, values not shown %llu\n",
         (unsigned long long)f.runs, (unsigned long long)f.checked[DT_FACT_BRANCH],
         (unsigned long long)f.checked[DT_FACT_NODE], (unsigned long long)f.checked[DT_FACT_DEFINITION],
         (unsigned long long)f.checked[DT_FACT_LOOP], (unsigned long long)f.checked[DT_FACT_RECORD],
         (unsigned long long)f.guarded, (unsigned long long)f.unknown);
  EXPECT_GT(f.runs, 600u);
  EXPECT_GT(f.checked[DT_FACT_BRANCH] + f.checked[DT_FACT_LOOP] + f.checked[DT_FACT_RECORD], 1000u);
}

// Hand-written methods for what the random ones lack: handlers reading values around exception
// points, arrays with null and short arrays, the swap and rotation in loops, the lost copy.
struct Case {
  const char *name;
  const char *text;
  std::vector<std::vector<uint64_t>> inputs;
};

const Case kCases[] = {
    {"swap_loop",
     // a = x, b = y; repeat n times { t = a; a = b; b = t }; return a * 10 + b
     "method Test.m(III)I static args=3\nregisters 8\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  ILOCALCOPY i:r1 i:arg(0,1)\n  ILOCALCOPY i:r2 i:arg(0,2)\n"
     "  IMOVE i:r3 i:r0\n  IMOVE i:r4 i:r1\n  IMOVE i:r5 i:#0\n"
     "B2: if B4\n  ICMP2 sub=7 - i:r5 i:r2 ->B4\n"
     "B3: goto B2\n  IMOVE i:r6 i:r3\n  IMOVE i:r3 i:r4\n  IMOVE i:r4 i:r6\n  IOP2 sub=OPB_ADD i:r5 i:r5 i:#1\n"
     "  GOTO ->B2\n"
     "B4: return\n  IOP2 sub=OPB_MUL i:r3 i:r3 i:#10\n  IOP2 sub=OPB_ADD i:r3 i:r3 i:r4\n  IRETURN ret i:r3\n",
     {{1, 2, 0}, {1, 2, 1}, {1, 2, 2}, {3, 4, 7}}},
    {"rotate_three_loop",
     // (a, b, c) = (b, c, a) n times without a temporary of its own: t = a; a = b; b = c; c = t
     "method Test.m(I)I static\nregisters 8\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  IMOVE i:r1 i:#1\n  IMOVE i:r2 i:#2\n  IMOVE i:r3 i:#3\n"
     "  IMOVE i:r4 i:#0\n"
     "B2: if B4\n  ICMP2 sub=7 - i:r4 i:r0 ->B4\n"
     "B3: goto B2\n  IMOVE i:r5 i:r1\n  IMOVE i:r1 i:r2\n  IMOVE i:r2 i:r3\n  IMOVE i:r3 i:r5\n"
     "  IOP2 sub=OPB_ADD i:r4 i:r4 i:#1\n  GOTO ->B2\n"
     "B4: return\n  IOP2 sub=OPB_MUL i:r1 i:r1 i:#100\n  IOP2 sub=OPB_MUL i:r2 i:r2 i:#10\n"
     "  IOP2 sub=OPB_ADD i:r1 i:r1 i:r2\n  IOP2 sub=OPB_ADD i:r1 i:r1 i:r3\n  IRETURN ret i:r1\n",
     {{0}, {1}, {2}, {5}}},
    {"lost_copy",
     // i = 0; do { old = i; i = i + 1 } while (i < n); return old * 100 + i, with old the header
     // value read after the loop that redefines it.
     "method Test.m(I)I static\nregisters 6\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  IMOVE i:r1 i:#0\n"
     "B2: if B2\n  IMOVE i:r2 i:r1\n  IOP2 sub=OPB_ADD i:r1 i:r1 i:#1\n  ICMP2 sub=4 - i:r1 i:r0 ->B2\n"
     "B3: return\n  IOP2 sub=OPB_MUL i:r2 i:r2 i:#100\n  IOP2 sub=OPB_ADD i:r2 i:r2 i:r1\n  IRETURN ret i:r2\n",
     {{0}, {1}, {4}}},
    {"handler_reads_a_local",
     // x = 1; try { q = a / b; x = 2; } catch { return x } return q + x
     "method Test.m(II)I static args=2\nregisters 6\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  ILOCALCOPY i:r1 i:arg(0,1)\n  IMOVE i:r2 i:#1\n"
     "B2: fall\n  IOP2 sub=OPB_DIV o3 i:r3 i:r0 i:r1\n  IMOVE i:r2 i:#2\n"
     "B3: return\n  IOP2 sub=OPB_ADD i:r3 i:r3 i:r2\n  IRETURN ret i:r3\n"
     "B4: return\n  OBJECTLINK o0 cf=8 a:r4\n  IRETURN ret i:r2\n"
     "eh B2 B3 -> B4 type 0\n",
     {{7, 2}, {7, 0}, {uint64_t(-8), 3}}},
    {"array_check_in_try_loop",
     // a = new int[len]; s = 0; for (i = 0; i < n; i++) { try { check i < a.length; s += i }
     // catch { s += 100 } } return s
     "method Test.m(II)I static args=2\nregisters 8\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  ILOCALCOPY i:r6 i:arg(0,1)\n  NEWARRAY/0 sub=10 o3 a:r1 i:r6\n"
     "  IMOVE i:r2 i:#0\n  IMOVE i:r3 i:#0\n"
     "B2: if B6\n  ICMP2 sub=7 - i:r3 i:r0 ->B6\n"
     "B3: fall\n  NULLCHECK - a:r1\n  ARRAYLENGTH i:r4 a:r1\n  SIZECHECK o2 a:none i:r3 i:r4\n"
     "  IOP2 sub=OPB_ADD i:r2 i:r2 i:r3\n"
     "B4: goto B5\n  GOTO ->B5\n"
     "B5: goto B2\n  IOP2 sub=OPB_ADD i:r3 i:r3 i:#1\n  GOTO ->B2\n"
     "B6: return\n  IRETURN ret i:r2\n"
     "B7: goto B5\n  OBJECTLINK o0 cf=8 a:r5\n  IOP2 sub=OPB_ADD i:r2 i:r2 i:#100\n  GOTO ->B5\n"
     "eh B3 B4 -> B7 type 0\n",
     {{0, 0}, {5, 3}, {3, 5}, {2, 0}}},
};

TEST(RoundTrip, HandWrittenMethods) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    bool w = false;
    round_trip(c.text, c.inputs, &w);
    EXPECT_TRUE(w) << "the method was not written back";
  }
}

TEST(RoundTrip, HandWrittenMethodsAfterRegenerations) {
  jit_dopt_phases.dopt_reform_nested_do_loop = reports_a_change;
  jit_dopt_phases.dopt_eliminate_array_access = reports_a_change;
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    bool w = false;
    round_trip(c.text, c.inputs, &w);
    EXPECT_TRUE(w) << "the method was not written back";
  }
  jit_reset_dopt_phases();
}

// Loops copied behind guards, on the evaluator. A phase that, for every outermost loop that can be
// guarded, tests the method's first int argument copy against 1 before the loop (an exact guard on
// a value from outside it) sends the runs with a smaller argument through the rare copy, the others
// through the loop itself; another puts placeholder tests in front of the loops' copies, which the
// sequence removes again. Both write back methods that compute what they did.
darg *first_int_argument(DoptT *d) {
  for (uint64_t r = 0; r < d->n_rpo; r++)
    for (uint64_t i = 0; i < d->rpo[r]->n_dagn; i++) {
      dagn *x = d->rpo[r]->dagn[i];
      if (x->kind == DAGN_K_QUAD && cattr_opcode(*x->quad) == OPC_ILOCALCOPY && x->n_dst &&
          darg_form(&x->dst[0]) == DARG_F_REG)
        return &x->dst[0];
    }
  return nullptr;
}

int g_guarded_loops = 0;
// The evaluator names an object by the record that made it, and a copied allocation is another
// record: loops that allocate are left alone.
bool allocates(const itvl *v) {
  for (uint64_t m = 0; m < v->n_members; m++)
    for (uint64_t i = 0; i < v->members[m]->n_dagn; i++) {
      const dagn *x = v->members[m]->dagn[i];
      if (x->kind != DAGN_K_QUAD) continue;
      const unsigned op = cattr_opcode(*x->quad);
      if (op == OPC_NEW || op == OPC_NEWARRAY || op == OPC_ANEWARRAY || op == OPC_MULTIANEWARRAY) return true;
    }
  return false;
}
int guard_outer_loops(DoptT *d) {
  darg *arg = first_int_argument(d);
  if (!arg) return 1;
  DoptExp *v, *one, *c;
  if (!dopt_intern_variable(arg, 1, d)) return 0;
  v = dopt_pop_term(d);
  if (!dopt_integer_exp(1, &one, 1, d) || !dopt_calc_exp(DOPT_GE, v, one, &c, 1, d)) return 0;
  std::vector<itvl *> outer;
  for (uint64_t i = 0; i < d->n_itvl; i++)
    if (!d->itvls[i]->parent && dopt_itvl_can_be_guarded(d->itvls[i]) && !allocates(d->itvls[i]) &&
        dopt_is_invariant_exp(v, d->itvls[i], d))
      outer.push_back(d->itvls[i]);
  for (itvl *v2 : outer) {
    if (!dopt_guard_fast_itvl(c, v2, d)) return 0;
    g_guarded_loops++;
  }
  if (!outer.empty()) d->flags |= DOPT_GRAPH_CHANGED;
  return 1;
}

int dummy_guard_outer_loops(DoptT *d) {
  std::vector<itvl *> outer;
  for (uint64_t i = 0; i < d->n_itvl; i++)
    if (!d->itvls[i]->parent && dopt_itvl_can_be_guarded(d->itvls[i]) && !allocates(d->itvls[i]))
      outer.push_back(d->itvls[i]);
  for (itvl *v : outer) {
    if (!dopt_clone_itvl(v, 1, d) || !dopt_guard_itvl_by_dummy_test(v, d)) return 0;
    g_guarded_loops++;
  }
  if (!outer.empty()) d->flags |= DOPT_GRAPH_CHANGED;
  return 1;
}

TEST(RoundTrip, RandomMethodsThroughGuardedCopies) {
  for (auto phase : {guard_outer_loops, dummy_guard_outer_loops}) {
    jit_dopt_phases.dopt_reform_nested_do_loop = phase;
    g_guarded_loops = 0;
    for (uint64_t seed = 1; seed <= 120; seed++) {
      SimProgramOptions opt;
      opt.statements = 40 + int(seed % 5) * 20;
      opt.vars = 20 + int(seed % 3) * 15;
      const SimProgram p = sp_generate(seed, opt);
      SCOPED_TRACE("seed " + std::to_string(seed));
      std::vector<uint64_t> zeros(p.args.size(), 0), ones(p.args.size(), 1), twos(p.args.size(), 2);
      round_trip(p.text, {p.args, zeros, ones, twos});
      if (::testing::Test::HasFailure()) break;
    }
    jit_reset_dopt_phases();
    EXPECT_GT(g_guarded_loops, 1);
  }
}

// The largest method within the optimiser's limits (1000 blocks, 2000 code attributes): 166
// loop nests three deep, each with counters of its own. It is written back, computes the same,
// and the register count, which only grows while the optimiser runs, stays a 16-bit number.
TEST(RoundTrip, LargestMethodWithinTheLimits) {
  std::string t = "method Test.m(I)I static args=1\nregisters 502\n";
  t += "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  IMOVE i:r1 i:#0\n";
  int b = 2;
  auto r = [](int n) { return "i:r" + std::to_string(n); };
  for (int unit = 0; unit < 166; unit++) {
    const int c1 = 2 + 3 * unit, c2 = c1 + 1, c3 = c1 + 2;
    const int pre = b, h1 = b + 1, h2 = b + 2, h3 = b + 3, l2 = b + 4, l1 = b + 5;
    t += "B" + std::to_string(pre) + ": fall\n  IMOVE " + r(c1) + " i:#0\n";
    t += "B" + std::to_string(h1) + ": fall\n  IMOVE " + r(c2) + " i:#0\n";
    t += "B" + std::to_string(h2) + ": fall\n  IMOVE " + r(c3) + " i:#0\n";
    t += "B" + std::to_string(h3) + ": if B" + std::to_string(h3) + "\n  IOP2 sub=OPB_ADD i:r1 i:r1 " + r(c3) +
         "\n  IOP2 sub=OPB_ADD " + r(c3) + " " + r(c3) + " i:#1\n  ICMP2 sub=4 - " + r(c3) + " i:#2 ->B" +
         std::to_string(h3) + "\n";
    t += "B" + std::to_string(l2) + ": if B" + std::to_string(h2) + "\n  IOP2 sub=OPB_ADD " + r(c2) + " " + r(c2) +
         " i:#1\n  ICMP2 sub=4 - " + r(c2) + " i:#2 ->B" + std::to_string(h2) + "\n";
    t += "B" + std::to_string(l1) + ": if B" + std::to_string(h1) + "\n  IOP2 sub=OPB_ADD " + r(c1) + " " + r(c1) +
         " i:#1\n  ICMP2 sub=4 - " + r(c1) + " i:r0 ->B" + std::to_string(h1) + "\n";
    b += 6;
  }
  t += "B" + std::to_string(b) + ": return\n  IRETURN ret i:r1\n";
  bg_test_environment();
  jit_quadruple_initialize();
  minfo *mi = qt_build(t);
  ASSERT_EQ(mi->n_bb, 1000u);
  ASSERT_LE(mi->n_code, 2000u);
  const std::string before = observed(qs_eval(mi, {2}));
  EXPECT_EQ(before.find("failed"), std::string::npos) << before;
  EXPECT_NE(before.find("return 664"), std::string::npos) << before << " (166 nests of 2 x 2 x (0 + 1))";
  ASSERT_EQ(run_driver(mi), 1);
  EXPECT_TRUE(mi->flags & MI_UD_STALE) << "not written back";
  EXPECT_EQ(check_block_graph(mi), "");
  EXPECT_EQ(observed(qs_eval(mi, {2})), before);
  EXPECT_LT(mi->nlocals, 0xfffe);
  printf("register count after the optimiser: %u (before: 502)\n", mi->nlocals);
  qt_free(mi);
}

}  // namespace
