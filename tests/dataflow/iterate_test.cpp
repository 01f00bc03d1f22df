// The iterators and the standard visits against the reference solver on random block graphs, in
// the one-word and the multiword form, and the edge cases of the sweeps and visits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/random_graph.h"

namespace {

const RefFlow kFlows[] = {RefFlow::BwdUnion,     RefFlow::BwdUnionException,
                          RefFlow::BwdUnionJsr,  RefFlow::BwdUnionJsrException,
                          RefFlow::BwdIntersect, RefFlow::FwdIntersect};

const char *flow_name(RefFlow f) {
  switch (f) {
    case RefFlow::BwdUnion: return "Bwd_Visit";
    case RefFlow::BwdUnionException: return "Bwd_Visit_Exception";
    case RefFlow::BwdUnionJsr: return "JSR_Bwd_Visit";
    case RefFlow::BwdUnionJsrException: return "JSR_Bwd_Visit_Exception";
    case RefFlow::BwdIntersect: return "Dom_Visit";
    case RefFlow::FwdIntersect: return "Fwd_Visit";
  }
  return "?";
}

DataFlowVisitF visit_of(RefFlow f, bool multi) {
  switch (f) {
    case RefFlow::BwdUnion: return multi ? Bwd_Visit_DataFlow_V : Bwd_Visit_DataFlow_B;
    case RefFlow::BwdUnionException:
      return multi ? Bwd_Visit_DataFlow_Exception_V : Bwd_Visit_DataFlow_Exception_B;
    case RefFlow::BwdUnionJsr: return multi ? JSR_Bwd_Visit_DataFlow_V : JSR_Bwd_Visit_DataFlow_B;
    case RefFlow::BwdUnionJsrException:
      return multi ? JSR_Bwd_Visit_DataFlow_Exception_V : JSR_Bwd_Visit_DataFlow_Exception_B;
    case RefFlow::BwdIntersect: return multi ? Dom_Visit_DataFlow_V : Dom_Visit_DataFlow_B;
    case RefFlow::FwdIntersect: return multi ? Fwd_Visit_DataFlow_V : Fwd_Visit_DataFlow_B;
  }
  return nullptr;
}

struct Solution {
  std::vector<RefSet> in, out;
  uint32_t sweeps;
};

// Visits per sweep: depth-first entries 1 .. n_dfs-2 and the jsr block lists.
int64_t visits_per_sweep(const minfo *mi) {
  int64_t n = int64_t(mi->n_dfs) > 2 ? int64_t(mi->n_dfs) - 2 : 0;
  for (uint32_t j = 0; j < mi->n_jsr; j++) n += mi->jsr[j].n_block;
  return n;
}

// Solves `prob` with the framework: Alloc, the records filled as an Init step would fill them,
// Iter through the dispatcher; the multiword sets get random bits past their last item.
Solution framework(minfo *mi, dfinfo *df, const RefProblem &prob, RefFlow flow, uint64_t &seed) {
  const int64_t n = mi->n_bb;
  const bool multi = prob.width > 64;
  const bool fwd = flow == RefFlow::FwdIntersect;
  std::vector<DataFlowBBT> r(n, DataFlowBBT{});
  DataFlowProblemT p;
  memset(&p, 0, sizeof p);
  p.width = prob.width;
  p.Iter_B = fwd ? DFS_Iter_DataFlow_B : RDFS_Iter_DataFlow_B;
  p.Iter_V = fwd ? DFS_Iter_DataFlow_V : RDFS_Iter_DataFlow_V;
  p.Visit_B = visit_of(flow, false);
  p.Visit_V = visit_of(flow, true);
  df->flags |= DF_IN_PROGRESS;
  df->arena.top = df->arena.size;
  EXPECT_EQ(Alloc_DataFlow(mi, df, r.data(), n, &p), 1u);
  const int64_t words = dataflow_bv_words(prob.width);
  auto put = [&](uint64_t &slot, const RefSet &s) {
    if (!multi) {
      slot = ref_to_word(s);
      return;
    }
    BitvectorT *v = dataflow_vec(slot);
    for (int64_t k = 0; k < words; k++) v[k] = ref_rand(seed);
    ref_to_vector(s, v);
  };
  for (int64_t b = 0; b < n; b++) {
    put(r[b].in, prob.in0[b]);
    put(r[b].out, prob.out0[b]);
    put(r[b].gen, prob.gen[b]);
    put(r[b].kill, prob.kill[b]);
  }
  if (multi) df->jsruse = reinterpret_cast<uint64_t>(dataflow_arena_alloc(mi, df, uint32_t(8 * words)));
  put(df->jsruse, prob.jsr_set);
  df->sweeps = 0;
  Iter_DataFlow(mi, df, r.data(), n, &p);
  df->flags &= ~DF_IN_PROGRESS;
  Solution s{std::vector<RefSet>(n), std::vector<RefSet>(n), df->sweeps};
  for (int64_t b = 0; b < n; b++) {
    s.in[b] = multi ? ref_from_vector(dataflow_vec(r[b].in), prob.width)
                    : ref_from_word(r[b].in, prob.width);
    s.out[b] = multi ? ref_from_vector(dataflow_vec(r[b].out), prob.width)
                     : ref_from_word(r[b].out, prob.width);
  }
  return s;
}

// Blocks that some visited block passes its out-set to in a forward visit.
std::vector<bool> fed_blocks(const minfo *mi) {
  std::vector<bool> visited = ref_visited(mi), fed(mi->n_bb);
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    if (!visited[b] || ((bb->flags2 & 0x2000) && !(bb->flags2 & 0x100000))) continue;
    for (uint32_t k = 0; k < bb->n_succ; k++) fed[bb->succ[k] < 0 ? -bb->succ[k] : bb->succ[k]] = true;
  }
  return fed;
}

// Init's sets for a flow: random gen and kill; the visited in-sets start empty for the unions and
// full for the intersections; blocks that are not visited hold random sets that no backward visit
// may change. In a forward problem block 1, the blocks nothing is passed to and the blocks that are
// not visited start with random in-sets (the first set passed to a block replaces its own), the
// others full.
RefProblem random_problem(const minfo *mi, RefFlow flow, int width, uint64_t &seed) {
  const int n = int(mi->n_bb);
  std::vector<bool> visited = ref_visited(mi), fed = fed_blocks(mi);
  RefProblem p;
  p.width = width;
  p.jsr_set = ref_random_set(width, seed, 40);
  const bool intersect = flow == RefFlow::BwdIntersect || flow == RefFlow::FwdIntersect;
  for (int b = 0; b < n; b++) {
    p.gen.push_back(ref_random_set(width, seed, 15));
    p.kill.push_back(ref_random_set(width, seed, 25));
    p.out0.push_back(ref_random_set(width, seed, 50));
    RefSet in = ref_random_set(width, seed, 50);
    if (flow == RefFlow::FwdIntersect) {
      if (b != 1 && visited[b] && fed[b]) in = ref_all(width);
    } else if (visited[b]) {
      in = intersect ? ref_all(width) : RefSet(width);
    }
    p.in0.push_back(in);
  }
  return p;
}

// The same problem over `extra` more items that nothing generates, kills or starts with.
RefProblem widen(const RefProblem &p, int extra, RefFlow flow, const minfo *mi) {
  RefProblem w = p;
  w.width = p.width + extra;
  std::vector<bool> visited = ref_visited(mi), fed = fed_blocks(mi);
  const bool intersect = flow == RefFlow::BwdIntersect || flow == RefFlow::FwdIntersect;
  auto grow = [&](RefSet &s, bool value) { s.resize(w.width, value); };
  grow(w.jsr_set, false);
  for (size_t b = 0; b < w.gen.size(); b++) {
    grow(w.gen[b], false);
    grow(w.kill[b], false);
    grow(w.out0[b], false);
    bool top = flow == RefFlow::FwdIntersect ? b != 1 && visited[b] && fed[b]
                                             : intersect && visited[b];
    grow(w.in0[b], top);
  }
  return w;
}

// Compares the framework with the solver over every block but the scratch record 0.
void expect_same(const Solution &got, const RefResult &want, int items, const std::string &what) {
  for (size_t b = 1; b < got.in.size(); b++) {
    RefSet gi(got.in[b].begin(), got.in[b].begin() + items), wi(want.in[b].begin(), want.in[b].begin() + items);
    RefSet go(got.out[b].begin(), got.out[b].begin() + items), wo(want.out[b].begin(), want.out[b].begin() + items);
    EXPECT_EQ(ref_text(gi), ref_text(wi)) << what << " in(" << b << ")";
    EXPECT_EQ(ref_text(go), ref_text(wo)) << what << " out(" << b << ")";
  }
}

class Iterate : public ::testing::Test {
 protected:
  void TearDown() override {
    if (mi) bg_free(mi);
  }
  void use(minfo *m) {
    if (mi) bg_free(mi);
    mi = m;
    df = ref_new_dfinfo(mi, 0x10000);
  }
  minfo *mi = nullptr;
  dfinfo *df = nullptr;
};

TEST_F(Iterate, RandomGraphsMatchTheSolver) {
  uint32_t max_sweeps_seen = 0;
  for (uint64_t seed = 1; seed <= 60; seed++) {
    RandomGraphOptions opt;
    opt.body_blocks = 4 + int(seed % 17);
    opt.subroutines = int(seed % 3);
    opt.handlers = int(seed % 4);
    opt.pass_nothing = 12;
    opt.negate = 15;
    opt.no_successor = 6;
    opt.bad_region = seed % 5 == 0;
    RandomGraph g = rg_generate(seed, opt);
    use(g.mi);
    uint64_t rs = seed * 7919 + 3;
    for (RefFlow flow : kFlows) {
      const int w = 1 + int(ref_rand(rs) % 64);
      std::string what = std::string(flow_name(flow)) + " seed " + std::to_string(seed) +
                         " width " + std::to_string(w) + "\n" + g.text;
      RefProblem p = random_problem(mi, flow, w, rs);
      RefResult want = ref_solve(mi, p, flow);
      Solution one = framework(mi, df, p, flow, rs);
      expect_same(one, want, w, what + "(one word)");
      // The multiword form over 65 more unused items: the first w items are the same.
      RefProblem wide = widen(p, 65, flow, mi);
      RefResult want_wide = ref_solve(mi, wide, flow);
      Solution multi = framework(mi, df, wide, flow, rs);
      expect_same(multi, want_wide, wide.width, what + "(multiword)");
      expect_same(multi, want, w, what + "(multiword against one word)");
      for (uint32_t s : {one.sweeps, multi.sweeps}) {
        const int64_t bound = (int64_t(wide.width) + 1) * visits_per_sweep(mi) + 2;
        EXPECT_LE(int64_t(s), bound) << what;
        if (s > max_sweeps_seen) max_sweeps_seen = s;
      }
      if (HasFailure()) return;
    }
  }
  RecordProperty("max_sweeps", int(max_sweeps_seen));
  printf("most sweeps of one iteration: %u\n", max_sweeps_seen);
}

// The visiting order of one sweep, recorded by a visit that reports no change.
std::vector<int64_t> g_visits;
uint64_t g_answer = 0;
int g_changes_left = 0;
uint64_t record_visit(minfo *, dfinfo *, DataFlowBBT *, int64_t b, DataFlowProblemT *) {
  g_visits.push_back(b);
  if (g_changes_left > 0) {
    g_changes_left--;
    return 1;
  }
  return g_answer;
}

const char *kSubroutineText =
    "B1: fall\n"
    "B2: jsr B5\n"
    "B3: if B1\n"
    "B4: return\n"
    "B5: fall\n"
    "B6: ret\n"
    "B7: ret\n"
    "jsr-entry B5 body=B5,B6\n"
    "jsr-entry B7 body=B7\n";

TEST_F(Iterate, SweepOrders) {
  use(bg_build(kSubroutineText));
  rg_set_dfs(mi);
  ASSERT_EQ(std::vector<uint32_t>(mi->dfs, mi->dfs + mi->n_dfs),
            (std::vector<uint32_t>{0, 1, 2, 3, 4, 8}));
  std::vector<DataFlowBBT> r(mi->n_bb, DataFlowBBT{});
  DataFlowProblemT p;
  memset(&p, 0, sizeof p);
  p.Visit_B = record_visit;
  p.Visit_V = record_visit;
  struct Case {
    DataFlowStepF iter;
    std::vector<int64_t> order;
  } cases[] = {
      {DFS_Iter_DataFlow_B, {1, 2, 3, 4, 5, 6, 7}},  {DFS_Iter_DataFlow_V, {1, 2, 3, 4, 5, 6, 7}},
      {DFS_Iter_DataFlow_R, {1, 2, 3, 4, 5, 6, 7}},  {RDFS_Iter_DataFlow_B, {4, 3, 2, 1, 6, 5, 7}},
      {RDFS_Iter_DataFlow_V, {4, 3, 2, 1, 6, 5, 7}}, {RDFS_Iter_DataFlow_R, {4, 3, 2, 1, 6, 5, 7}},
  };
  for (const Case &c : cases) {
    g_visits.clear();
    g_answer = 0;
    r[1].initialised = 0;
    c.iter(mi, df, r.data(), mi->n_bb, &p);
    EXPECT_EQ(g_visits, c.order);
    EXPECT_EQ(df->sweeps, 1u);
    bool forward = c.order[0] == 1;
    EXPECT_EQ(r[1].initialised, forward ? 1u : 0u);
  }
  // Only an answer of exactly 1 keeps the iteration going.
  for (uint64_t answer : {uint64_t(2), uint64_t(0xffffffff00000001ull), ~uint64_t(0)}) {
    g_visits.clear();
    g_answer = answer;
    DFS_Iter_DataFlow_B(mi, df, r.data(), mi->n_bb, &p);
    EXPECT_EQ(g_visits.size(), 7u);
  }
  g_answer = 0;
  g_changes_left = 9;
  g_visits.clear();
  RDFS_Iter_DataFlow_B(mi, df, r.data(), mi->n_bb, &p);
  EXPECT_EQ(df->sweeps, 3u);  // 7 + 2 changes, then a quiet sweep
  EXPECT_EQ(g_visits.size(), 21u);
  // The value-array form: exactly the problem's number of sweeps, results ignored.
  for (uint16_t n : {0, 1, 3}) {
    p.sweeps_I = n;
    g_visits.clear();
    g_changes_left = 100;
    RDFS_Iter_DataFlow_I(mi, df, r.data(), mi->n_bb, &p, 0, 0);
    EXPECT_EQ(g_visits.size(), 7u * n);
    g_changes_left = 0;
  }
  g_visits.clear();
  DFS_Iter_DataFlow_I(mi, df, r.data(), mi->n_bb, &p, 0, 0);
  EXPECT_EQ(g_visits, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7}));
  // With two depth-first entries or fewer only the jsr lists are visited.
  for (uint32_t n_dfs : {2u, 1u, 0u}) {
    mi->n_dfs = n_dfs;
    g_visits.clear();
    RDFS_Iter_DataFlow_B(mi, df, r.data(), mi->n_bb, &p);
    EXPECT_EQ(g_visits, (std::vector<int64_t>{6, 5, 7}));
  }
}

TEST_F(Iterate, PlaceholderVisitsAndReceiverFact) {
  use(bg_build("B1: fall\nB2: return\n"));
  DataFlowBBT r[4] = {};
  for (auto v : {Fwd_Visit_DataFlow_R, Fwd_Visit_DataFlow_I, Bwd_Visit_DataFlow_R, Bwd_Visit_DataFlow_I})
    EXPECT_EQ(v(mi, df, r, 1, nullptr), 0u);
  r[1] = DataFlowBBT{0x0000000000000010ull, 0, 0x0100000000000000ull, 0xc000000000000010ull, 0};
  Recv_Init_DataFlow_B(mi, df, r, 4, nullptr);
  EXPECT_EQ(r[1].in, 0x8000000000000010ull);
  EXPECT_EQ(r[1].out, 0x0100000000000000ull);  // item 0 is killed, item 7 generated
  r[1].kill = 0;
  Recv_Init_DataFlow_B(mi, df, r, 4, nullptr);
  EXPECT_EQ(r[1].out, 0x8100000000000010ull);
  DataFlowBBT saved = r[1];
  Recv_Init_DataFlow_R(mi, df, r, 4, nullptr);
  Recv_Init_DataFlow_I(mi, df, r, 4, nullptr);
  EXPECT_EQ(memcmp(&saved, &r[1], sizeof saved), 0);

  DataFlowProblemT p;
  memset(&p, 0, sizeof p);
  p.width = 130;
  DataFlowBBT v[4] = {};
  df->flags |= DF_IN_PROGRESS;
  ASSERT_EQ(Alloc_DataFlow(mi, df, v, 4, &p), 1u);
  dataflow_vec(v[1].gen)[2] = 0x4000000000000000ull;  // item 129
  dataflow_vec(v[1].in)[1] = 1;                        // item 127
  Recv_Init_DataFlow_V(mi, df, v, 4, &p);
  EXPECT_EQ(ref_text(ref_from_vector(dataflow_vec(v[1].in), 130)), "{0,127}");
  EXPECT_EQ(ref_text(ref_from_vector(dataflow_vec(v[1].out), 130)), "{0,127,129}");
}

// Two handlers: B6 for B2 only (try region 0, whose frame also lists the enclosing handler) and
// B5 for B2 .. B5 (region 1).
const char *kHandlerText =
    "B1: fall\n"
    "B2: nop if B4\n"
    "B3: jsr B7\n"
    "B4: nop return\n"
    "B5: nop goto B4\n"
    "B6: return\n"
    "B7: ret\n"
    "eh B2 B3 -> B6\n"
    "eh B2 B6 -> B5\n"
    "jsr-entry B7 body=B7\n";

TEST_F(Iterate, HandlerAdditionsNeedBothMarks) {
  use(bg_build(kHandlerText));
  rg_set_dfs(mi);
  DataFlowBBT r[9] = {};
  r[5].in = 0x1;  // handler B5
  r[6].in = 0x2;  // handler B6
  // B4 is in region 1 (handler B5 only).
  bbattr *b4 = mi->bbattr[4];
  ASSERT_TRUE(b4->flags & BB_IN_TRY);
  ASSERT_EQ(b4->try_region, 1);
  EXPECT_EQ(Bwd_Visit_DataFlow_Exception_B(mi, df, r, 4, nullptr), 0u);  // no 0x40000: nothing
  EXPECT_EQ(r[4].in, 0u);
  b4->flags |= BB_TRY_CHANGE;
  EXPECT_EQ(Bwd_Visit_DataFlow_Exception_B(mi, df, r, 4, nullptr), 1u);
  EXPECT_EQ(r[4].in, 0x1u);
  // B2 lies in region 0: its frame lists both handlers.
  bbattr *b2 = mi->bbattr[2];
  ASSERT_EQ(b2->try_region, 0);
  b2->flags |= BB_TRY_CHANGE;
  r[3].in = r[4].in = 0;
  EXPECT_EQ(JSR_Bwd_Visit_DataFlow_Exception_B(mi, df, r, 2, nullptr), 1u);
  EXPECT_EQ(r[2].in, 0x3u);
  // A region number past the catch-frame table takes every handler's in-set.
  r[2].in = 0;
  for (int32_t bad : {2, 99, -2}) {
    b2->try_region = bad;
    r[2].in = 0;
    Bwd_Visit_DataFlow_Exception_B(mi, df, r, 2, nullptr);
    EXPECT_EQ(r[2].in, 0x3u) << bad;
  }
  // The plain visit adds nothing.
  r[2].in = 0;
  EXPECT_EQ(Bwd_Visit_DataFlow_B(mi, df, r, 2, nullptr), 0u);
  EXPECT_EQ(r[2].in, 0u);
}

TEST_F(Iterate, SubroutineSetsInBothWidths) {
  // B5 is a handler entry inside a try range of a method with subroutines: the exception-aware
  // visit takes dfinfo.jsruse into its out-set in either form.
  use(bg_build(kHandlerText));
  rg_set_dfs(mi);
  mi->bbattr[5]->flags |= BB_IN_TRY;
  ASSERT_TRUE(mi->bbattr[5]->flags & BB_HANDLER_ENTRY);
  DataFlowBBT r[9] = {};
  df->jsruse = 0x4000000000000000ull;  // item 1
  EXPECT_EQ(Bwd_Visit_DataFlow_Exception_B(mi, df, r, 5, nullptr), 1u);
  EXPECT_EQ(r[5].in, 0x4000000000000000ull);
  r[3].out = 0x77;
  EXPECT_EQ(Bwd_Visit_DataFlow_B(mi, df, r, 3, nullptr), 1u);  // ends in OPC_JSR
  EXPECT_EQ(r[3].out, 0x4000000000000000ull);
  EXPECT_EQ(Bwd_Visit_DataFlow_B(mi, df, r, 5, nullptr), 1u);  // the plain visit does not
  EXPECT_EQ(r[5].in, 0u);

  DataFlowProblemT p;
  memset(&p, 0, sizeof p);
  p.width = 70;
  DataFlowBBT v[9] = {};
  df->flags |= DF_IN_PROGRESS;
  ASSERT_EQ(Alloc_DataFlow(mi, df, v, 9, &p), 1u);
  auto *jsr = static_cast<BitvectorT *>(dataflow_arena_alloc(mi, df, 16));
  jsr[0] = 0x4000000000000000ull;
  jsr[1] = 0x0400000000000000ull;  // item 69
  df->jsruse = reinterpret_cast<uint64_t>(jsr);
  EXPECT_EQ(Bwd_Visit_DataFlow_Exception_V(mi, df, v, 5, &p), 1u);
  EXPECT_EQ(ref_text(ref_from_vector(dataflow_vec(v[5].in), 70)), "{1,69}");
}

TEST_F(Iterate, ForwardEdgeCases) {
  // B2 passes nothing on, so B3, fed only by B2, keeps Init's in-set; B4 has 0x2000 with
  // 0x100000 and passes its out-set on.
  use(bg_build("B1: if B4\n"
               "B2: flags2=0x2000 goto B3\n"
               "B3: goto B5\n"
               "B4: flags2=0x102000 fall\n"
               "B5: return\n"));
  rg_set_dfs(mi);
  DataFlowProblemT p;
  memset(&p, 0, sizeof p);
  p.width = 8;
  p.Visit_B = Fwd_Visit_DataFlow_B;
  DataFlowBBT r[7] = {};
  for (auto &rec : r) rec.in = 0xff00000000000000ull;
  r[1].in = 0xf000000000000000ull;
  r[3].in = 0x1100000000000000ull;  // Init's in-set of the block fed only by B2
  r[2].gen = 0x0f00000000000000ull;
  DFS_Iter_DataFlow_B(mi, df, r, 7, &p);
  EXPECT_EQ(r[1].initialised, 1u);
  EXPECT_EQ(r[3].initialised, 0u);
  EXPECT_EQ(r[3].in, 0x1100000000000000ull);
  EXPECT_EQ(r[3].out, 0x1100000000000000ull);
  EXPECT_EQ(r[2].out, 0xff00000000000000ull);  // recomputed all the same
  EXPECT_EQ(r[4].initialised, 1u);              // 0x100000 passes anyway
  EXPECT_EQ(r[4].in, 0xf000000000000000ull);
  EXPECT_EQ(r[5].in, 0x1000000000000000ull);   // B3 ∩ B4
}

TEST_F(Iterate, BackwardEdgeCases) {
  // A block without successors keeps its out-set; a subroutine return goes back to the return
  // points of the call blocks that its jsr entry lists; without any, to its successors.
  use(bg_build("B1: jsr B4\n"
               "B2: end\n"
               "B3: return\n"
               "B4: ret\n"));
  rg_set_dfs(mi);
  DataFlowBBT r[6] = {};
  r[2].out = 0x5;
  r[2].gen = 0x8;
  EXPECT_EQ(Bwd_Visit_DataFlow_B(mi, df, r, 2, nullptr), 1u);
  EXPECT_EQ(r[2].out, 0x5u);
  EXPECT_EQ(r[2].in, 0xdu);
  EXPECT_EQ(Dom_Visit_DataFlow_B(mi, df, r, 2, nullptr), 0u);
  EXPECT_EQ(r[2].out, 0x5u);
  r[5].in = 0x40;  // the exit pad, successor of the return
  r[4].in = 0x100;
  EXPECT_EQ(JSR_Bwd_Visit_DataFlow_B(mi, df, r, 4, nullptr), 1u);  // no call blocks listed
  EXPECT_EQ(r[4].out, 0x40u);
  EXPECT_EQ(r[4].in, 0x40u);
  int32_t callers[1] = {1};
  mi->jsr[0].x[1] = reinterpret_cast<uint64_t>(callers);
  mi->jsr[0].w48 = 1;
  EXPECT_EQ(JSR_Bwd_Visit_DataFlow_B(mi, df, r, 4, nullptr), 1u);
  EXPECT_EQ(r[4].out, 0xdu);  // in(B2), B1's return point
  EXPECT_EQ(JSR_Bwd_Visit_DataFlow_B(mi, df, r, 1, nullptr), 1u);
  EXPECT_EQ(r[1].out, 0xdu);  // in(B4), the subroutine entry
}

}  // namespace
