// Reference solvers (see dataflow_ref.h). Each flow is written as its equations; the solution is
// found by recomputing every block from the current values, in block-id order, until nothing
// changes.
#include "support/dataflow_ref.h"

#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opc_tables.h"

namespace {

RefSet unite(RefSet a, const RefSet &b) {
  for (size_t i = 0; i < a.size(); i++) a[i] = a[i] || b[i];
  return a;
}
RefSet meet(RefSet a, const RefSet &b) {
  for (size_t i = 0; i < a.size(); i++) a[i] = a[i] && b[i];
  return a;
}
// gen ∪ (x − kill)
RefSet transfer(const RefSet &x, const RefSet &gen, const RefSet &kill) {
  RefSet r(x.size());
  for (size_t i = 0; i < x.size(); i++) r[i] = gen[i] || (x[i] && !kill[i]);
  return r;
}

int block_id(int32_t id) { return id < 0 ? -id : id; }

std::vector<int> successors(const minfo *mi, int b) {
  const bbattr *bb = mi->bbattr[b];
  std::vector<int> s;
  for (int32_t k = 0; k < int32_t(bb->n_succ); k++) s.push_back(block_id(bb->succ[k]));
  return s;
}

const cattr *last_code(const minfo *mi, int b) {
  const bbattr *bb = mi->bbattr[b];
  return bb->n_cattr ? bb->cattr[bb->n_cattr - 1] : nullptr;
}
bool ends_with(const minfo *mi, int b, unsigned opcode) {
  const cattr *c = last_code(mi, b);
  return c && cattr_opcode(c) == opcode;
}

// The handler blocks whose entry sets flow into a block of try region `region`: the handlers the
// region's catch frame lists (a frame with a negative count stands for the frame before it); all
// handler blocks when the region or an item is out of the tables.
std::vector<int> region_handlers(const minfo *mi, int32_t region) {
  std::vector<int> all;
  for (uint32_t i = 0; i < mi->n_ehandler; i++) all.push_back(mi->ehandler[i].handler);
  if (region < 0 || uint32_t(region) >= mi->n_catchframe || !mi->catchframe) return all;
  int32_t r = region;
  while (r > 0 && mi->catchframe[r].count < 0) r--;
  std::vector<int> hs;
  for (int32_t k = 0; k < mi->catchframe[r].count; k++) {
    uint64_t h = mi->catchframe[r].records[k].handler;
    if (h >= mi->n_ehandler) return all;
    hs.push_back(mi->ehandler[h].handler);
  }
  return hs;
}

}  // namespace

uint64_t ref_rand(uint64_t &seed) {
  seed ^= seed << 13;
  seed ^= seed >> 7;
  seed ^= seed << 17;
  return seed;
}

std::vector<bool> ref_visited(const minfo *mi) {
  std::vector<bool> v(mi->n_bb);
  for (int32_t k = 1; k <= int32_t(mi->n_dfs) - 2; k++) v[mi->dfs[k]] = true;
  for (uint32_t j = 0; j < mi->n_jsr; j++)
    for (uint32_t i = 0; i < mi->jsr[j].n_block; i++) v[mi->jsr[j].block[i]] = true;
  return v;
}

RefResult ref_solve(const minfo *mi, const RefProblem &p, RefFlow flow) {
  const int n = int(mi->n_bb);
  const std::vector<bool> visited = ref_visited(mi);
  RefResult r{p.in0, p.out0};
  const bool backward = flow != RefFlow::FwdIntersect;
  const bool exceptions = flow == RefFlow::BwdUnionException || flow == RefFlow::BwdUnionJsrException;
  const bool jsr_edges = flow == RefFlow::BwdUnionJsr || flow == RefFlow::BwdUnionJsrException;

  if (backward) {
    if (flow != RefFlow::BwdIntersect)
      for (int b = 0; b < n; b++)
        if (visited[b]) r.in[b] = RefSet(p.width);
    for (bool changed = true; changed;) {
      changed = false;
      for (int b = 0; b < n; b++) {
        if (!visited[b]) continue;
        const bbattr *bb = mi->bbattr[b];
        std::vector<int> succ = successors(mi, b);
        const cattr *last = last_code(mi, b);
        RefSet out = r.out[b];
        auto combine = [&](const std::vector<int> &from, bool intersect) {
          if (from.empty()) return;
          out = r.in[from[0]];
          for (size_t k = 1; k < from.size(); k++)
            out = intersect ? meet(out, r.in[from[k]]) : unite(out, r.in[from[k]]);
        };
        if (jsr_edges) {
          bool done = false;
          if (last && cattr_opcode(last) == OPC_JSR) {
            out = r.in[block_id(int32_t(last->target))];
            done = true;
          } else if (last && cattr_opcode(last) == OPC_OTHERS && cattr_kind(last) == OTHERS_RET) {
            uint32_t j = uint16_t(last->target);
            if (j < mi->n_jsr && int32_t(mi->jsr[j].w48) > 0) {
              const int32_t *callers = reinterpret_cast<const int32_t *>(mi->jsr[j].x[1]);
              out = RefSet(p.width);
              for (int32_t i = 0; i < int32_t(mi->jsr[j].w48); i++) {
                std::vector<int> cs = successors(mi, block_id(callers[i]));
                if (!cs.empty()) out = unite(out, r.in[cs[0]]);
              }
              done = true;
            }
          }
          if (!done) combine(succ, false);
        } else {
          combine(succ, flow == RefFlow::BwdIntersect);
          if (flow != RefFlow::BwdIntersect && ends_with(mi, b, OPC_JSR)) {
            out = p.jsr_set;
          } else if (flow == RefFlow::BwdUnionException && mi->n_jsr > 0 && last &&
                     (bb->flags & BB_HANDLER_ENTRY) && (bb->flags & BB_IN_TRY)) {
            out = unite(out, p.jsr_set);
          }
        }
        RefSet in = transfer(out, p.gen[b], p.kill[b]);
        if (exceptions && (bb->flags & BB_IN_TRY) && (bb->flags & BB_TRY_CHANGE))
          for (int h : region_handlers(mi, bb->try_region)) in = unite(in, r.in[h]);
        if (in != r.in[b] || out != r.out[b]) changed = true;
        r.in[b] = in;
        r.out[b] = out;
      }
    }
    return r;
  }

  // Forward intersection: the in-set of a block that visited predecessors pass sets to is their
  // out-sets' intersection (with block 1's own starting set for block 1); other blocks keep in0.
  std::vector<std::vector<int>> feeders(n);
  for (int b = 0; b < n; b++) {
    if (!visited[b]) continue;
    uint32_t f2 = mi->bbattr[b]->flags2;
    if ((f2 & 0x2000) && !(f2 & 0x100000)) continue;
    for (int s : successors(mi, b)) feeders[s].push_back(b);
  }
  for (int s = 0; s < n; s++)
    if (!feeders[s].empty() && s != 1) r.in[s] = ref_all(p.width);
  for (int b = 0; b < n; b++)
    if (visited[b]) r.out[b] = transfer(r.in[b], p.gen[b], p.kill[b]);
  for (bool changed = true; changed;) {
    changed = false;
    for (int s = 0; s < n; s++) {
      if (feeders[s].empty()) continue;
      RefSet in = s == 1 ? p.in0[1] : ref_all(p.width);
      for (int b : feeders[s]) in = meet(in, r.out[b]);
      if (in != r.in[s]) changed = true;
      r.in[s] = in;
    }
    for (int b = 0; b < n; b++) {
      if (!visited[b]) continue;
      RefSet out = transfer(r.in[b], p.gen[b], p.kill[b]);
      if (out != r.out[b]) changed = true;
      r.out[b] = out;
    }
  }
  return r;
}

// Dominators: the entry pad's row starts empty, every other row full; a block that a block of the
// order leads to is dominated by itself and by what dominates all such predecessors.
std::vector<RefSet> ref_dominators(const minfo *mi, const std::vector<uint32_t> &order) {
  const int n = int(mi->n_bb);
  std::vector<bool> in_order(n);
  for (uint32_t b : order) in_order[b] = true;
  std::vector<std::vector<int>> preds(n);
  for (int b = 0; b < n; b++) {
    if (!in_order[b] || b == n - 1) continue;
    for (int s : successors(mi, b)) preds[s].push_back(b);
  }
  std::vector<RefSet> dom(n, ref_all(n));
  dom[0] = RefSet(n);
  for (bool changed = true; changed;) {
    changed = false;
    for (int s = 0; s < n; s++) {
      if (preds[s].empty()) continue;
      RefSet d = dom[s];
      for (int p : preds[s]) d = meet(d, dom[p]);
      d[s] = true;
      if (d != dom[s]) changed = true;
      dom[s] = d;
    }
  }
  return dom;
}

// Post-dominators: blocks in a try range post-dominate nothing and are post-dominated by nothing;
// a block without successors (the exit pad among them) only by itself; any other block of the
// order by itself and by what post-dominates all its successors, try-range successors excluded.
// Every row starts full but the exit pad's, which starts as its solution.
std::vector<RefSet> ref_post_dominators(const minfo *mi, const std::vector<uint32_t> &order) {
  const int n = int(mi->n_bb);
  std::vector<bool> in_order(n);
  for (uint32_t b : order) in_order[b] = true;
  std::vector<RefSet> pd(n, ref_all(n));
  pd[n - 1] = RefSet(n);
  pd[n - 1][n - 1] = true;
  auto in_try = [&](int b) { return (mi->bbattr[b]->flags & BB_IN_TRY) != 0; };
  for (bool changed = true; changed;) {
    changed = false;
    for (int b = 0; b < n; b++) {
      if (!in_order[b]) continue;
      std::vector<int> succ = b == n - 1 ? std::vector<int>() : successors(mi, b);
      RefSet d(n);
      if (!in_try(b)) {
        if (!succ.empty()) {
          d = pd[b];
          for (int s : succ) d = meet(d, pd[s]);
          for (int s : succ)
            if (in_try(s)) d[s] = false;
        }
        d[b] = true;
      }
      if (d != pd[b]) changed = true;
      pd[b] = d;
    }
  }
  return pd;
}

uint64_t ref_to_word(const RefSet &s) {
  uint64_t w = 0;
  for (size_t i = 0; i < s.size() && i < 64; i++)
    if (s[i]) w |= uint64_t(1) << (63 - i);
  return w;
}

RefSet ref_from_word(uint64_t w, int width) {
  RefSet s(width);
  for (int i = 0; i < width && i < 64; i++) s[i] = (w >> (63 - i)) & 1;
  return s;
}

void ref_to_vector(const RefSet &s, uint64_t *v) {
  for (size_t i = 0; i < s.size(); i++) {
    uint64_t bit = uint64_t(1) << (63 - (i % 64));
    if (s[i]) v[i / 64] |= bit;
    else v[i / 64] &= ~bit;
  }
}

RefSet ref_from_vector(const uint64_t *v, int width) {
  RefSet s(width);
  for (int i = 0; i < width; i++) s[i] = (v[i / 64] >> (63 - (i % 64))) & 1;
  return s;
}

RefSet ref_from_row(const uint64_t *row, int n) {
  RefSet s(n);
  for (int i = 0; i < n; i++) s[i] = (row[i / 64] >> (i % 64)) & 1;
  return s;
}

RefSet ref_random_set(int width, uint64_t &seed, int percent) {
  RefSet s(width);
  for (int i = 0; i < width; i++) s[i] = int(ref_rand(seed) % 100) < percent;
  return s;
}

RefSet ref_all(int width) { return RefSet(width, true); }

std::string ref_text(const RefSet &s) {
  std::string t = "{";
  for (size_t i = 0; i < s.size(); i++)
    if (s[i]) t += (t.size() > 1 ? "," : "") + std::to_string(i);
  return t + "}";
}

dfinfo *ref_new_dfinfo(minfo *mi, uint32_t arena_size) {
  if (!mi->wmem_df) mi->wmem_df = jit_wmem_init(0);
  if (!mi->wmem_df) abort();
  auto *df = static_cast<dfinfo *>(jit_wmem_alloc(0, mi->wmem_df, sizeof(dfinfo)));
  if (!df) abort();
  memset(df, 0, sizeof *df);
  df->arena.size = arena_size;
  df->arena.top = arena_size;
  df->arena.unit = DF_ARENA_UNIT;
  df->arena.base = arena_size ? static_cast<uint8_t *>(jit_wmem_alloc(0, mi->wmem_df, arena_size))
                              : nullptr;
  mi->dfinfo = df;
  return df;
}

dfinfo *ref_new_pass_dfinfo(minfo *mi) {
  jit_quadruple_initialize();
  return ref_new_dfinfo(mi, 0x10000);
}
