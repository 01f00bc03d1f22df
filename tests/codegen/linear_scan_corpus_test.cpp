// The allocator over a seeded corpus of random executable methods, each checked by the symbolic
// and allocated runs of quad_sim. ALLOC_CORPUS=k (environment) runs k times as many seeds per case
// for soak runs; ALLOC_TEXT=1 prints each method's text and run.
#include <cstdlib>

#include "alloc_fixture.h"
#include "support/sim_programs.h"

namespace {

struct CorpusCase {
  const char *name;
  SimProgramOptions opt;
  int seeds;
  uint64_t first_seed;
};

SimProgramOptions options(int vars, int fp, int statements, int depth, int calls, int rt) {
  SimProgramOptions o;
  o.vars = vars;
  o.fp_percent = fp;
  o.statements = statements;
  o.max_depth = depth;
  o.call_percent = calls;
  o.rt_call_percent = rt;
  return o;
}

const CorpusCase kCases[] = {
    {"small_int", options(20, 0, 30, 2, 5, 5), 40, 1000},
    {"int_pressure", options(150, 0, 220, 3, 4, 4), 30, 2000},
    {"mixed", options(100, 35, 180, 3, 6, 6), 30, 3000},
    {"fp_only", options(120, 100, 200, 3, 3, 8), 20, 4000},
    {"call_heavy", options(80, 30, 150, 2, 25, 20), 25, 5000},
    {"straight_line", options(150, 20, 250, 0, 2, 2), 20, 6000},
    {"many_params", options(90, 30, 120, 2, 5, 5), 20, 7000},
};

int corpus_scale() {
  const char *e = getenv("ALLOC_CORPUS");
  return e && atoi(e) > 0 ? atoi(e) : 1;
}

// What a corpus case exercised, so that a case that stops producing pressure is noticed.
struct Coverage {
  int peak = 0;          // most variables live at once in a block
  int spill_ops = 0;     // operands with a reload or a store
  int removed = 0;       // quadruples the numbering removed
  int constants = 0;     // spilled-constant stack entries
  int steps = 0;
  int memory_params = 0;  // incoming arguments beyond the eighth of their class
  // Copies whose source variable is spilled: served from the register that already holds it (an
  // ordinary source), or reloaded straight into the copy's destination.
  int copies_served = 0, copies_reloaded = 0;
};

void tally(const Allocation &a, Coverage *cov) {
  minfo *mi = a.mi;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    if (bb->live_peak > cov->peak) cov->peak = bb->live_peak;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *c = bb->cattr[i];
      if ((c->oflags & OF_REMOVED) && !(cattr_opcode(c) == OPC_OTHERS)) cov->removed++;
      for (int k = 0; k < 3; k++)
        if ((c->slot[k].kind & 0xf) == 1 && (c->slot[k].flag0 & 1)) cov->spill_ops++;
    }
  }
  for (int v = 0; v < mi->nlocals; v++)
    if (a.ctx.spill_slot && uint32_t(a.ctx.spill_slot[v]) >> 16 == 0xffff) cov->constants++;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *c = bb->cattr[i];
      const unsigned op = cattr_opcode(c);
      if (op != OPC_IMOVE && op != OPC_LMOVE && op != OPC_AMOVE && op != OPC_FMOVE && op != OPC_DMOVE) continue;
      const opnd &s = c->slot[1], &d = c->slot[0];
      if ((s.kind & 0xf) != 1 || !a.ctx.spill_slot || a.ctx.spill_slot[s.reg] == 0) continue;
      if (s.flag0 & OPND_SPILLED) {
        cov->copies_reloaded++;
        EXPECT_EQ(s.flag1, d.flag1) << "reloaded straight into the destination";
      } else {
        cov->copies_served++;
      }
    }
  }
}

void run_case(const CorpusCase &c, uint64_t seed, Coverage *cov) {
  SimProgramOptions opt = c.opt;
  if (std::string(c.name) == "many_params") opt.args = 9 + int(seed % 6);
  SimProgram p = sp_generate(seed, opt);
  Allocation a;
  a.run(p.text);
  ASSERT_EQ(a.guarded, 0) << c.name << " seed " << seed;
  ASSERT_EQ(a.result, 0) << c.name << " seed " << seed << "\n" << p.text;
  if (getenv("ALLOC_TEXT")) printf("%s\n", p.text.c_str());
  QsResult r = a.check(p.args);
  ASSERT_TRUE(r.ok) << c.name << " seed " << seed << ": " << r.error << "\n" << a.dump();
  tally(a, cov);
  for (size_t at = p.text.find("LOCALCOPY"); at != std::string::npos; at = p.text.find("LOCALCOPY", at + 1)) {
    const size_t arg = p.text.find(":arg(", at);
    if (arg != std::string::npos && atoi(p.text.c_str() + arg + 5) >= 8) cov->memory_params++;
  }
  if (getenv("ALLOC_TEXT")) printf("seed %llu: %llu steps, %zu observations, n_code %u\n", (unsigned long long)seed,
                                   (unsigned long long)r.steps, r.trace.size(), a.mi->n_code);
  cov->steps += int(r.steps);
}

class Corpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(Corpus, SymbolicAndAllocatedRunsAgree) {
  const CorpusCase &c = GetParam();
  const int n = c.seeds * corpus_scale();
  Coverage cov;
  const LinearScanStats before = linear_scan_stats;
  for (int s = 0; s < n; s++) {
    run_case(c, c.first_seed + uint64_t(s), &cov);
    if (HasFatalFailure()) return;
  }
  printf("%s: peak %d live, %d spill accesses, %d removed, %d constants, %d parameters in memory, spilled copy "
         "sources %d served / %d reloaded, %d steps\n",
         c.name, cov.peak, cov.spill_ops, cov.removed, cov.constants, cov.memory_params, cov.copies_served,
         cov.copies_reloaded, cov.steps);
  // Span lists stay in start order; save masks that are not contiguous below r31 or f31 are
  // counted (the save area covers them whatever their shape).
  EXPECT_EQ(linear_scan_stats.order_violations, before.order_violations);
  printf("%s: %u save masks not contiguous from the top\n", c.name,
         linear_scan_stats.noncontiguous_masks - before.noncontiguous_masks);
}

INSTANTIATE_TEST_SUITE_P(LinearScan, Corpus, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CorpusCase> &i) { return std::string(i.param.name); });



}  // namespace
