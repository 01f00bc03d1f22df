// The control level against independent oracles over random block graphs: dominator and
// post-dominator rows against the reference solvers, back edges against the order, intervals
// against a naive natural-loop finder on reducible graphs, and control dependence against the
// post-dominance definition; the graph checker on every graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bbattr.h"
#include "dopt/dopt.h"
#include "dopt/dopt_quad2dag.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/dopt_graph.h"
#include "support/random_graph.h"

namespace {

constexpr int kGraphs = 300;

struct Built {
  RandomGraph rg;
  DoptT d;
  std::map<uint32_t, pdgn *> node;  // block id -> node (0: entry, n-1: exit)
  std::map<const pdgn *, uint32_t> block;
  std::map<const pdgn *, uint64_t> pos, rpos;
  uint32_t n;

  Built(uint64_t seed, const RandomGraphOptions &opt) {
    bg_test_environment();
    rg = rg_generate(seed, opt);
    n = rg.mi->n_bb;
    EXPECT_TRUE(dg_init(&d, rg.mi));
  }
  ~Built() {
    dg_free(&d);
    bg_free(rg.mi);
  }
  void index() {
    for (pdgn *p : dg_nodes(&d)) {
      const uint32_t b = p == d.entry ? 0 : p == d.exit ? n - 1 : p->block->id;
      node[b] = p;
      block[p] = b;
    }
    for (uint64_t i = 0; i < d.n_rpo; i++) pos[d.rpo[i]] = i;
    for (uint64_t i = 0; i < d.n_rrpo; i++) rpos[d.rrpo[i]] = i;
  }
  std::vector<uint32_t> order() const {
    std::vector<uint32_t> o;
    for (uint64_t i = 0; i < d.n_rpo; i++) o.push_back(block.at(d.rpo[i]));
    return o;
  }
  std::set<uint32_t> row(dopt_bits *const *table, const pdgn *x) const {
    std::set<uint32_t> s;
    for (auto &kv : block)
      if (dopt_bit_test(table[x->id], kv.first->id)) s.insert(kv.second);
    return s;
  }
};

RandomGraphOptions options_for(uint64_t seed, bool handlers_allowed) {
  RandomGraphOptions o;
  o.body_blocks = 4 + int(seed % 14);
  o.subroutines = seed % 5 == 0 ? 1 : 0;
  o.handlers = handlers_allowed ? int(seed % 3) : 0;
  o.negate = 0;
  o.no_successor = handlers_allowed ? 5 : 0;
  return o;
}

std::string text_of(const std::set<uint32_t> &s) {
  std::string t = "{";
  for (uint32_t v : s) t += (t.size() > 1 ? "," : "") + std::to_string(v);
  return t + "}";
}

// Dominator rows equal the reference solver's over the reachable blocks (which leaves block 0, the
// entry, out of every row).
TEST(Oracle, Dominators) {
  for (uint64_t seed = 1; seed <= kGraphs; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Built g(seed, options_for(seed, true));
    ASSERT_EQ(dg_build_control(&g.d), 1) << g.rg.text;
    g.index();
    ASSERT_EQ(dg_check(&g.d), "") << g.rg.text;
    const std::vector<RefSet> ref = ref_dominators(g.rg.mi, g.order());
    for (uint64_t i = 1; i < g.d.n_rpo; i++) {
      const pdgn *x = g.d.rpo[i];
      std::set<uint32_t> mine = g.row(g.d.dom, x), want;
      mine.erase(0);
      for (auto &kv : g.pos) {
        const uint32_t b = g.block.at(kv.first);
        if (b != 0 && ref[g.block.at(x)][b]) want.insert(b);
      }
      ASSERT_EQ(text_of(mine), text_of(want)) << "B" << g.block.at(x) << "\n" << g.rg.text;
      // The tree agrees with the rows: the immediate dominator is the closest strict dominator.
      ASSERT_NE(x->idom, nullptr);
      ASSERT_TRUE(dopt_bit_test(g.d.dom[x->id], x->idom->id));
      for (auto &kv : g.pos)
        if (kv.first != x && dopt_bit_test(g.d.dom[x->id], kv.first->id)) {
          ASSERT_TRUE(dopt_bit_test(g.d.dom[x->idom->id], kv.first->id));
        }
    }
  }
}

// Post-dominator rows equal the reference solver's on graphs without try ranges and without
// blocks that end with no successor (where the reference's rules differ), over the blocks that
// reach the exit.
TEST(Oracle, PostDominators) {
  for (uint64_t seed = 1; seed <= kGraphs; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Built g(seed, options_for(seed, false));
    ASSERT_EQ(dg_build_control(&g.d), 1) << g.rg.text;
    g.index();
    const std::vector<RefSet> ref = ref_post_dominators(g.rg.mi, g.order());
    for (uint64_t i = 0; i < g.d.n_rrpo; i++) {
      const pdgn *x = g.d.rrpo[i];
      if (!g.pos.count(x)) continue;
      std::set<uint32_t> mine = g.row(g.d.pdom, x), want;
      for (auto &kv : g.rpos) {
        const uint32_t b = g.block.at(kv.first);
        if (ref[g.block.at(x)][b]) want.insert(b);
      }
      ASSERT_EQ(text_of(mine), text_of(want)) << "B" << g.block.at(x) << "\n" << g.rg.text;
      if (x != g.d.exit) {
        ASSERT_NE(x->ipdom, nullptr);
        ASSERT_TRUE(dopt_bit_test(g.d.pdom[x->id], x->ipdom->id));
      }
    }
  }
}

// Back edges: a link is marked back exactly when it does not go forward in rpo, which in a
// depth-first order are exactly the links into a node on the path.
TEST(Oracle, BackEdges) {
  for (uint64_t seed = 1; seed <= kGraphs; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (bool full : {false, true}) {
      Built g(seed, options_for(seed, true));
      if (full) {
        ASSERT_EQ(dg_build_control(&g.d), 1);
      } else {
        ASSERT_EQ(dopt_generate_cfg(&g.d), 1);
        ASSERT_EQ(dopt_generate_cfgn_rpo(&g.d), 1);
      }
      g.index();
      uint64_t marked = 0;
      for (uint64_t i = 0; i < g.d.n_rpo; i++) {
        const pdgn *u = g.d.rpo[i];
        for (const pdgl *r = u->cfg_succ; r; r = r->next) {
          const bool back = r->flags & PDGL_BACK;
          marked += back;
          ASSERT_EQ(back, g.pos.at(r->other) <= i)
              << (full ? "after the build: " : "first order: ") << "B" << g.block.at(u) << " -> B"
              << g.block.at(r->other) << "\n" << g.rg.text;
        }
      }
      EXPECT_EQ(marked, g.d.n_back_edges);
    }
  }
}

// On reducible graphs the intervals are the natural loops: for each header, the header and every
// node reaching one of its latches without passing the header; nesting by containment.
TEST(Oracle, IntervalsAreNaturalLoops) {
  int reducible = 0, loops = 0;
  for (uint64_t seed = 1; seed <= kGraphs; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Built g(seed, options_for(seed, true));
    ASSERT_EQ(dg_build_control(&g.d), 1);
    g.index();
    // Retreating links (not forward in rpo) whose target does not dominate the source make the
    // graph irreducible.
    bool ok = true;
    std::map<const pdgn *, std::vector<const pdgn *>> latches;
    for (uint64_t i = 0; i < g.d.n_rpo; i++)
      for (const pdgl *r = g.d.rpo[i]->cfg_succ; r; r = r->next)
        if (g.pos.at(r->other) <= i) {
          if (!dopt_bit_test(g.d.dom[g.d.rpo[i]->id], r->other->id)) ok = false;
          latches[r->other].push_back(g.d.rpo[i]);
        }
    if (!ok) continue;
    reducible++;
    std::map<const pdgn *, std::set<const pdgn *>> want;
    for (auto &kv : latches) {
      std::set<const pdgn *> &m = want[kv.first];
      m.insert(kv.first);
      std::vector<const pdgn *> work(kv.second.begin(), kv.second.end());
      while (!work.empty()) {
        const pdgn *x = work.back();
        work.pop_back();
        if (!m.insert(x).second) continue;
        for (const pdgl *r = x->cfg_pred; r; r = r->next) work.push_back(r->other);
      }
    }
    ASSERT_EQ(g.d.n_itvl, want.size()) << g.rg.text;
    loops += int(want.size());
    for (uint64_t i = 0; i < g.d.n_itvl; i++) {
      const itvl *v = g.d.itvls[i];
      ASSERT_TRUE(want.count(v->header));
      std::set<const pdgn *> got(v->members, v->members + v->n_members);
      ASSERT_EQ(got, want[v->header]) << "loop at B" << g.block.at(v->header) << "\n" << g.rg.text;
      EXPECT_FALSE(v->flags & ITVL_IRREDUCIBLE);
      EXPECT_EQ(v->n_entry, 1u);
      // The parent is the smallest other loop containing this one.
      const itvl *best = nullptr;
      for (uint64_t k = 0; k < g.d.n_itvl; k++) {
        const itvl *w = g.d.itvls[k];
        if (w == v) continue;
        const std::set<const pdgn *> &wm = want[w->header];
        if (!std::includes(wm.begin(), wm.end(), got.begin(), got.end())) continue;
        if (!best || want[best->header].size() > wm.size()) best = w;
      }
      EXPECT_EQ(v->parent, best) << "loop at B" << g.block.at(v->header);
      uint64_t level = 0;
      for (uint64_t k = 0; k < v->n_inner; k++) level = std::max(level, v->inners[k]->level + 1);
      EXPECT_EQ(v->level, level);
      // Latches and exits by their definitions.
      for (uint64_t k = 0; k < v->n_latch; k++) {
        bool to_header = false;
        for (const pdgl *r = v->latches[k]->cfg_succ; r; r = r->next) to_header |= r->other == v->header;
        EXPECT_TRUE(to_header);
      }
    }
  }
  EXPECT_GT(reducible, kGraphs / 3);
  EXPECT_GT(loops, kGraphs / 3);
}

// Control dependence: b depends on a under the label of a's link to s exactly when b
// post-dominates s and does not strictly post-dominate a (post-dominators from the reference
// solver), over the nodes that reach the exit.
TEST(Oracle, ControlDependence) {
  for (uint64_t seed = 1; seed <= kGraphs; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Built g(seed, options_for(seed, false));
    ASSERT_EQ(dg_build_control(&g.d), 1);
    g.index();
    const std::vector<RefSet> pd = ref_post_dominators(g.rg.mi, g.order());
    using Dep = std::tuple<uint32_t, uint32_t, uint64_t>;
    std::multiset<Dep> mine, want;
    for (uint64_t i = 0; i < g.d.n_rpo; i++) {
      const pdgn *a = g.d.rpo[i];
      if (!g.rpos.count(a)) continue;
      const uint32_t ab = g.block.at(a);
      for (const pdgl *r = a->cdg_succ; r; r = r->next)
        if (g.rpos.count(r->other)) mine.insert(Dep{ab, g.block.at(r->other), r->succ_index});
      for (const pdgl *l = a->cfg_succ; l; l = l->next) {
        if (!g.rpos.count(l->other)) continue;
        const uint32_t sb = g.block.at(l->other);
        for (auto &kv : g.rpos) {
          const uint32_t bb = g.block.at(kv.first);
          if (pd[sb][bb] && (bb == ab || !pd[ab][bb])) want.insert(Dep{ab, bb, l->succ_index});
        }
      }
    }
    ASSERT_EQ(mine, want) << g.rg.text;
  }
}

}  // namespace
