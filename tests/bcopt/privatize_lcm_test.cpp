// The load placement of field privatisation on random block graphs: blocks with random access and
// invalidation facts, tail records after the blocks that invalidate, loops without exits, pad
// blocks left in the depth-first list. The placement is compared with a reference lazy code motion
// that builds its graph from the generator's own edges and solves every problem by full sweeps,
// and its results are checked for what the rewrite relies on: a load is only placed where the
// field is accessed on every path before an invalidation, a local counted valid on entry holds the
// field on every path from the method entry (a load at a block's start is undone by an invalidation
// later in the block), and a load at a boundary has its base proven there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bbattr.h"
#include "bcopt/pass_frame.h"
#include "bcopt/privatize.h"
#include "minfo.h"
#include "support/bc_graph.h"

namespace {

constexpr uint64_t kAll = ~uint64_t(0);

struct Rng {
  uint64_t s;
  uint64_t next() {
    s += 0x9e3779b97f4a7c15ull;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  int below(int n) { return int(next() % uint64_t(n)); }
  bool chance(int percent) { return below(100) < percent; }
};

// A random method body B1..Bn: branches anywhere, returns, at most one loop without exits (a run
// of blocks whose edges stay inside it, entered at its first block) and up to two blocks nothing
// reaches, which become pads.
struct GenGraph {
  std::string text;
  int n = 0;                           // body blocks; the exit pad is n + 1
  std::vector<std::vector<int>> succ;  // by block id, 0 .. n + 1
  std::vector<bool> pad;
  int loop_first = 0, loop_last = -1;  // the loop without exits, if any
};

GenGraph generate(uint64_t seed) {
  for (uint64_t attempt = 0;; attempt++) {
    Rng r{seed * 7919 + attempt};
    GenGraph g;
    g.n = 4 + r.below(18);
    const int n = g.n, exit = n + 1;
    if (n >= 5 && r.chance(40)) {
      g.loop_first = 2 + r.below(n - 1);
      g.loop_last = std::min(n, g.loop_first + r.below(3));
    }
    auto in_loop = [&](int b) { return b >= g.loop_first && b <= g.loop_last; };
    g.pad.assign(size_t(n + 2), false);
    for (int k = r.below(3); k > 0; k--) {
      const int p = 2 + r.below(n - 1);
      if (!in_loop(p) && p != g.loop_last + 1) g.pad[size_t(p)] = true;
    }
    auto target = [&]() {
      for (;;) {
        const int t = 1 + r.below(n);
        if (!g.pad[size_t(t)] && (!in_loop(t) || t == g.loop_first)) return t;
      }
    };
    g.succ.assign(size_t(n + 2), {});
    g.succ[0] = {1};
    for (int b = 1; b <= n; b++) {
      std::string line = "B" + std::to_string(b) + ": nop ";
      auto &s = g.succ[size_t(b)];
      if (g.pad[size_t(b)]) {
        line += "return";
        s = {exit};
      } else if (in_loop(b)) {
        const int t = g.loop_first + r.below(g.loop_last - g.loop_first + 1);
        if (b == g.loop_last) {
          line += "goto B" + std::to_string(t);
          s = {t};
        } else if (r.chance(50)) {
          line += "if B" + std::to_string(t);
          s = {b + 1, t};
        } else {
          line += "fall";
          s = {b + 1};
        }
      } else {
        // Falling through is possible into a block that is neither a pad nor inside the loop
        // past its first block.
        const bool can_fall = b < n && !g.pad[size_t(b + 1)] && (!in_loop(b + 1) || b + 1 == g.loop_first);
        const int pick = r.below(can_fall ? 4 : 2);
        if (pick == 0) {
          line += "return";
          s = {exit};
        } else if (pick == 1) {
          const int t = target();
          line += "goto B" + std::to_string(t);
          s = {t};
        } else if (pick == 2) {
          const int t = target();
          line += "if B" + std::to_string(t);
          s = {b + 1, t};
        } else {
          line += "fall";
          s = {b + 1};
        }
      }
      g.text += line + "\n";
    }
    if (g.loop_last >= g.loop_first) {
      g.text += "loop\nlevel";
      for (int b = g.loop_first; b <= g.loop_last; b++) g.text += " B" + std::to_string(b);
      g.text += " header=B" + std::to_string(g.loop_first) + " entry=B" + std::to_string(g.loop_first) + "\n";
    }
    // Every block but the pads is reached from the entry, the loop too.
    std::vector<bool> seen(size_t(n + 2), false);
    std::vector<int> work{0};
    seen[0] = true;
    while (!work.empty()) {
      const int b = work.back();
      work.pop_back();
      for (int s : g.succ[size_t(b)])
        if (!seen[size_t(s)]) seen[size_t(s)] = true, work.push_back(s);
    }
    bool ok = true;
    for (int b = 1; b <= n; b++) ok = ok && seen[size_t(b)] != g.pad[size_t(b)];
    if (ok) return g;
  }
}

// The fields of the cycle: the receiver's, three through locals 1 to 3, a static and a store
// through a base that is not a local.
const uint16_t kBases[] = {0, 1, 2, 3, PRIV_BASE_STATIC, PRIV_BASE_OTHER};
constexpr int kFields = 6;
constexpr uint64_t kMask = ~uint64_t(0) << (64 - kFields);

uint64_t random_fields(Rng &r, int percent) {
  uint64_t s = 0;
  for (int f = 0; f < kFields; f++)
    if (r.chance(percent)) s |= priv_bit(f);
  return s;
}

// The reference: records are the blocks and the tails, with the generator's edges.
struct Reference {
  int nrec = 0;
  std::vector<std::vector<int>> succ, pred;
  std::vector<int> visit;
  std::vector<uint64_t> use, kill, ant_in, ant_out, covered_in, covered_out, earliest, delay_in, delay_out,
      latest, isol_in, isol_out, insert, avail_in, avail_out;
};

// Sweeps `step` over the visit list (backward: from its end) until no record changes.
template <class Step>
void sweep(const Reference &ref, bool forward, Step step) {
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t v = 0; v < ref.visit.size(); v++)
      if (step(ref.visit[forward ? v : ref.visit.size() - 1 - v])) changed = true;
  }
}

uint64_t all_of(const std::vector<int> &list, const std::vector<uint64_t> &set, uint64_t none) {
  if (list.empty()) return none;
  uint64_t v = kAll;
  for (int x : list) v &= set[size_t(x)];
  return v;
}

void solve_reference(Reference &ref, const GenGraph &g, const std::vector<uint64_t> &exits) {
  const int E = g.n + 1;
  auto init = [&](std::vector<uint64_t> &s, uint64_t v) { s.assign(size_t(ref.nrec), v); };
  std::vector<bool> exitless(size_t(ref.nrec), false);
  for (int b = g.loop_first; b <= g.loop_last; b++) exitless[size_t(b)] = true;
  // Anticipation, from "everything" (nothing inside the loop without exits).
  init(ref.ant_in, kAll);
  init(ref.ant_out, kAll);
  for (int r = 0; r < ref.nrec; r++)
    if (exitless[size_t(r)]) ref.ant_in[size_t(r)] = 0;
  ref.ant_out[size_t(E)] = 0;
  sweep(ref, false, [&](int r) {
    if (!ref.succ[size_t(r)].empty()) ref.ant_out[size_t(r)] = all_of(ref.succ[size_t(r)], ref.ant_in, 0);
    const uint64_t in = ref.use[size_t(r)] | (ref.ant_out[size_t(r)] & ~ref.kill[size_t(r)]);
    const bool ch = in != ref.ant_in[size_t(r)];
    ref.ant_in[size_t(r)] = in;
    return ch;
  });
  // Up-safety: the field is anticipated on every path from the entry since its last invalidation
  // (the complement of the uncovered paths).
  init(ref.covered_in, kAll);
  init(ref.covered_out, kAll);
  ref.covered_in[0] = 0;
  sweep(ref, true, [&](int r) {
    if (r != 0) ref.covered_in[size_t(r)] = all_of(ref.pred[size_t(r)], ref.covered_out, ref.covered_in[size_t(r)]);
    const uint64_t out = ~ref.kill[size_t(r)] & (ref.covered_in[size_t(r)] | ref.ant_in[size_t(r)]);
    const bool ch = out != ref.covered_out[size_t(r)];
    ref.covered_out[size_t(r)] = out;
    return ch;
  });
  init(ref.earliest, 0);
  for (int r : ref.visit) ref.earliest[size_t(r)] = ref.ant_in[size_t(r)] & ~ref.covered_in[size_t(r)];
  // Delay.
  init(ref.delay_in, 0);
  init(ref.delay_out, kAll);
  ref.delay_in[0] = ref.earliest[0];
  sweep(ref, true, [&](int r) {
    if (!ref.pred[size_t(r)].empty()) ref.delay_in[size_t(r)] = all_of(ref.pred[size_t(r)], ref.delay_out, 0);
    ref.delay_in[size_t(r)] |= ref.earliest[size_t(r)];
    const uint64_t out = ref.delay_in[size_t(r)] & ~ref.use[size_t(r)];
    const bool ch = out != ref.delay_out[size_t(r)];
    ref.delay_out[size_t(r)] = out;
    return ch;
  });
  // The last point: where the record uses the field or a successor cannot delay it further; a
  // record with no successor (the exit pad) cannot delay at all.
  init(ref.latest, 0);
  for (int r : ref.visit)
    ref.latest[size_t(r)] =
        ref.delay_in[size_t(r)] & (ref.use[size_t(r)] | ~all_of(ref.succ[size_t(r)], ref.delay_in, 0));
  // Isolation.
  init(ref.isol_in, kAll);
  init(ref.isol_out, kAll);
  for (int r = 0; r < ref.nrec; r++)
    if (exitless[size_t(r)]) ref.isol_in[size_t(r)] = 0;
  sweep(ref, false, [&](int r) {
    if (!ref.succ[size_t(r)].empty()) ref.isol_out[size_t(r)] = all_of(ref.succ[size_t(r)], ref.isol_in, 0);
    const uint64_t in = ref.latest[size_t(r)] | (ref.isol_out[size_t(r)] & ~ref.use[size_t(r)]);
    const bool ch = in != ref.isol_in[size_t(r)];
    ref.isol_in[size_t(r)] = in;
    return ch;
  });
  init(ref.insert, 0);
  // Not in a record that invalidates the field: the load would not outlive the record.
  for (int r : ref.visit)
    ref.insert[size_t(r)] = r == 0 ? 0 : ref.latest[size_t(r)] & ~ref.isol_out[size_t(r)] & ~ref.kill[size_t(r)];
  // A boundary load of a field through local 1 to 3 needs the local in the exit set of the block
  // (a tail: of its own block) and, for a block's own record, of every predecessor's block.
  const int nbb = g.n + 2;
  auto block_of = [&](int r) { return r < nbb ? r : ref.pred[size_t(r)][0]; };
  for (int r : ref.visit)
    for (int f = 0; f < kFields; f++) {
      const uint64_t bit = priv_bit(f);
      if (!(ref.insert[size_t(r)] & bit) || (ref.use[size_t(r)] & bit)) continue;
      bool proven = kBases[f] == 0 || kBases[f] == PRIV_BASE_STATIC;
      if (kBases[f] >= 1 && kBases[f] <= 3) {
        const uint64_t slot = priv_bit(kBases[f]);
        proven = (exits[size_t(block_of(r))] & slot) != 0;
        if (r < nbb) {
          proven = proven && !ref.pred[size_t(r)].empty();
          for (int p : ref.pred[size_t(r)]) proven = proven && (exits[size_t(block_of(p))] & slot);
        }
      }
      if (!proven) ref.insert[size_t(r)] &= ~bit;
    }
  // Availability.
  init(ref.avail_in, 0);
  init(ref.avail_out, kAll);
  sweep(ref, true, [&](int r) {
    if (r != 0 && !ref.pred[size_t(r)].empty()) ref.avail_in[size_t(r)] = all_of(ref.pred[size_t(r)], ref.avail_out, 0);
    const uint64_t out = ref.insert[size_t(r)] | (ref.avail_in[size_t(r)] & ~ref.kill[size_t(r)]);
    const bool ch = out != ref.avail_out[size_t(r)];
    ref.avail_out[size_t(r)] = out;
    return ch;
  });
  for (int r : ref.visit) ref.insert[size_t(r)] &= ref.kill[size_t(r)] | ~ref.avail_in[size_t(r)];
}

std::string dump(const Reference &ref, const std::vector<PrivatizeBlockSets> &sets) {
  std::string s;
  char buf[400];
  for (int x : ref.visit) {
    const PrivatizeBlockSets &S = sets[size_t(x)];
    auto h = [](uint64_t v) { return unsigned(v >> 58); };
    std::string su;
    for (int y : ref.succ[size_t(x)]) su += " " + std::to_string(y);
    snprintf(buf, sizeof buf, "r%d ->%s use %02x kill %02x ant %02x open %02x earl %02x delay %02x latest %02x isolout %02x ins %02x avin %02x avout %02x\n",
             x, su.c_str(), h(S.use), h(S.kill), h(S.ant_in), h(S.open_in), h(S.earliest), h(S.delay_in), h(S.latest), h(S.isol_out), h(S.insert), h(S.avail_in), h(S.avail_out));
    s += buf;
  }
  return s;
}

TEST(PrivatizeDataflow, RandomGraphsAgainstAReference) {
  bg_test_environment();
  int with_tails = 0, with_loop = 0, with_pads = 0, placed = 0, boundary = 0;
  for (uint64_t seed = 1; seed <= 300; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const GenGraph gen = generate(seed);
    BcGraph g(gen.text, 4, 8);
    minfo *mi = g.mi;
    const int nbb = gen.n + 2;
    ASSERT_EQ(int(mi->n_bb), nbb) << gen.text;
    Rng r{seed ^ 0x5eed};
    // The pads go back into the depth-first list, as blocks deleted after it was made.
    std::vector<uint32_t> dfs(mi->dfs, mi->dfs + mi->n_dfs);
    for (int b = 1; b <= gen.n; b++)
      if (gen.pad[size_t(b)]) {
        ASSERT_TRUE(mi->bbattr[b]->flags & BB_DELETED);
        dfs.insert(dfs.begin() + 1 + r.below(int(dfs.size()) - 1), uint32_t(b));
      }
    ASSERT_LE(dfs.size(), size_t(nbb));
    std::copy(dfs.begin(), dfs.end(), mi->dfs);
    mi->n_dfs = uint32_t(dfs.size());
    // Facts: uses and invalidations of the body blocks (all fields sometimes), a tail after each
    // block that invalidates, numbered in list order; the null check's exit sets over locals 1-3.
    Reference ref;
    privatize_info ctx{};
    ctx.df = g.df;
    ctx.nbb = nbb;
    bc_pass_begin(g.df);
    std::vector<PrivatizeBlockSets> sets(size_t(2 * nbb));
    std::vector<PrivatizeNode> nodes(size_t(2 * nbb));
    std::vector<uint64_t> exits(size_t(nbb), 0);
    std::vector<field_info> fields(kFields);
    for (int f = 0; f < kFields; f++) {
      fields[size_t(f)] = field_info{};
      fields[size_t(f)].base = kBases[f];
    }
    uint32_t next = uint32_t(nbb);
    ref.succ.assign(size_t(2 * nbb), {});
    ref.use.assign(size_t(2 * nbb), 0);
    ref.kill.assign(size_t(2 * nbb), 0);
    for (int b = 0; b < nbb; b++) {
      for (int s = 1; s <= 3; s++)
        if (r.chance(60)) exits[size_t(b)] |= priv_bit(s);
      mi->bbattr[b]->nullcheck_exit = exits[size_t(b)];
    }
    for (uint32_t d : dfs) {
      const int b = int(d);
      ref.succ[size_t(b)] = gen.succ[size_t(b)];
      if (b == 0 || b > gen.n || gen.pad[size_t(b)]) continue;
      PrivatizeBlockSets &R = sets[size_t(b)];
      R.use = random_fields(r, 30);
      if (r.chance(35)) R.kill = r.chance(30) ? kAll : random_fields(r, 40);
      if (!R.kill) continue;
      const uint32_t t = next++;
      nodes[size_t(b)].link = t;
      nodes[t].link = uint32_t(b);
      sets[t].use = random_fields(r, 50) & R.kill;
      ref.succ[t] = gen.succ[size_t(b)];
      ref.succ[size_t(b)] = {int(t)};
    }
    ref.nrec = int(next);
    ref.succ.resize(size_t(ref.nrec));
    ref.pred.assign(size_t(ref.nrec), {});
    for (int x = ref.nrec - 1; x >= 0; x--)
      if (x >= nbb || !gen.pad[size_t(x)])
        for (int s : ref.succ[size_t(x)]) ref.pred[size_t(s)].push_back(x);
    for (uint32_t d : dfs) {
      if (gen.pad[d]) continue;
      ref.visit.push_back(int(d));
      if (nodes[d].link) ref.visit.push_back(int(nodes[d].link));
    }
    for (int x = 0; x < ref.nrec; x++) {
      ref.use[size_t(x)] = sets[size_t(x)].use;
      ref.kill[size_t(x)] = sets[size_t(x)].kill;
    }
    const bool tails = ref.nrec > nbb;
    with_tails += tails;
    with_loop += gen.loop_last >= gen.loop_first;
    with_pads += std::count(gen.pad.begin(), gen.pad.end(), true) > 0;

    ctx.fields = fields.data();
    ctx.nfields = kFields;
    ctx.sets = sets.data();
    ctx.nodes = nodes.data();
    ctx.next_record = next;
    ctx.nrecords = int32_t(next);
    std::vector<uint64_t> worklist((next + 63) / 64, 0);
    ctx.worklist = worklist.data();
    const int result = g.run([&] { return int(Privatize_Iterate_Dataflow_B(mi, &ctx)); });
    ASSERT_EQ(result, ctx.anyinsert != 0 ? 1 : 0);
    solve_reference(ref, gen, exits);

    // The lists: predecessors (pads name none), the visit order, the depth-first list without its
    // pads once tails exist and untouched otherwise.
    for (int x = 0; x < ref.nrec; x++) {
      if (x < nbb && gen.pad[size_t(x)]) continue;
      std::vector<int> preds(nodes[size_t(x)].preds, nodes[size_t(x)].preds + nodes[size_t(x)].npred);
      EXPECT_EQ(preds, ref.pred[size_t(x)]) << "record " << x;
    }
    std::vector<int> visit(ctx.visit, ctx.visit + ctx.nvisit);
    std::vector<uint32_t> after(mi->dfs, mi->dfs + mi->n_dfs);
    if (tails) {
      EXPECT_EQ(visit, ref.visit);
      std::vector<uint32_t> kept;
      for (uint32_t d : dfs)
        if (!gen.pad[d]) kept.push_back(d);
      EXPECT_EQ(after, kept);
    } else {
      EXPECT_EQ(ctx.visit, mi->dfs);
      EXPECT_EQ(after, dfs);
    }
    // Every set of every record the placement visits, on the fields of the cycle.
    uint64_t anyinsert = 0;
    for (int x : ref.visit) {
      SCOPED_TRACE("record " + std::to_string(x) + "\n" + gen.text);
      const PrivatizeBlockSets &S = sets[size_t(x)];
      const size_t i = size_t(x);
      EXPECT_EQ(S.ant_in & kMask, ref.ant_in[i] & kMask);
      EXPECT_EQ(S.open_in & kMask, ~ref.covered_in[i] & kMask);
      EXPECT_EQ(S.earliest & kMask, ref.earliest[i] & kMask);
      EXPECT_EQ(S.delay_in & kMask, ref.delay_in[i] & kMask);
      EXPECT_EQ(S.latest & kMask, ref.latest[i] & kMask);
      EXPECT_EQ(S.isol_out & kMask, ref.isol_out[i] & kMask);
      EXPECT_EQ(S.insert & kMask, ref.insert[i] & kMask);
      EXPECT_EQ(S.avail_in & kMask, ref.avail_in[i] & kMask);
      anyinsert |= S.insert;
      // A load goes only where the field is accessed on every path before an invalidation.
      EXPECT_EQ(S.insert & ~S.ant_in & kMask, 0u);
      placed += (S.insert & kMask) != 0;
      boundary += (S.insert & ~S.use & kMask) != 0;
    }
    EXPECT_EQ(ctx.anyinsert, anyinsert);
    // A local counted valid on entry holds the field on every path from the entry: a search over
    // (record, valid) states, where a block's load at its start is undone by an invalidation later
    // in the block, never reaches a record with the field invalid where avail_in says valid.
    for (int f = 0; f < kFields; f++) {
      const uint64_t bit = priv_bit(f);
      std::vector<bool> invalid_at(size_t(ref.nrec), false);
      std::vector<int> work{0};
      invalid_at[0] = true;
      while (!work.empty()) {
        const int x = work.back();
        work.pop_back();
        const PrivatizeBlockSets &S = sets[size_t(x)];
        const bool valid_out = !(S.kill & bit) && (S.insert & bit);
        if (valid_out) continue;
        for (int s : ref.succ[size_t(x)])
          if (!invalid_at[size_t(s)]) invalid_at[size_t(s)] = true, work.push_back(s);
      }
      for (int x : ref.visit)
        EXPECT_FALSE(invalid_at[size_t(x)] && (sets[size_t(x)].avail_in & bit))
            << "field " << f << " record " << x << "\n" << gen.text << dump(ref, sets);
    }
  }
  // The generator reaches the cases that matter.
  EXPECT_GT(with_tails, 150);
  EXPECT_GT(with_loop, 40);
  EXPECT_GT(with_pads, 60);
  EXPECT_GT(placed, 300);
  EXPECT_GT(boundary, 100);
}

}  // namespace
