// Forward copy and constant propagation: the driver, the set-up and the item sets of Init, the
// available-items iteration in both set forms, and the node allocator of the dependents lists.
#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/const_fold.h"
#include "dataflow/copypropa.h"
#include "frontend/blockgraph.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"

namespace {

// Scratch memory of a run: the scratch arena, else the dataflow pool; never null.
void *scratch(minfo *mi, dfinfo *df, uint64_t size) {
  if (size == 0) return nullptr;
  // The arena takes a 32-bit size, so a larger request goes straight to the pool, as does one the
  // arena turns down. A size of zero has already returned null.
  void *p = size <= UINT32_MAX ? dataflow_arena_alloc(mi, df, (uint32_t)size) : nullptr;
  if (!p) p = jit_wmem_alloc(1, mi->wmem_df, size);
  return p;
}
void *zeroed(minfo *mi, dfinfo *df, uint64_t size) {
  void *p = scratch(mi, df, size);
  if (p) memset(p, 0, size);
  return p;
}

int32_t abs_id(int32_t v) { return v < 0 ? -v : v; }
// Rounds up to whole 64-bit words: 64 members need 1 word, 65 need 2.
uint64_t words_of(uint64_t n) { return (n + 63) / 64; }
// Variable sets count bits from the least significant end, whereas item sets go through
// dataflow_item_bit and count from the most significant. The two kinds of set must not share
// helpers.
bool has_var(const uint64_t *set, uint32_t v) { return (set[v >> 6] >> (v & 63)) & 1; }

// The first capacity of the item array, by method size.
int32_t first_capacity(const minfo *mi, int32_t nvars) {
  // For example, n_code 1000, 200 blocks and 100 variables give (500 + 200 * 8 * 3) / 2048 = 2, so
  // 512 items. It is only a starting size, because the walk doubles the array when it fills up.
  const uint64_t q = (mi->n_code / 2 + (uint64_t)mi->n_bb * 8 * (1 + words_of((uint64_t)nvars))) / 2048;
  return q == 0 ? 256 : q <= 2 ? 512 : 1024;
}

bool same_fact(const CopyItemT &a, const CopyItemT &b) {
  // The block, index and dtype are left out: the same fact recorded in two blocks must compare
  // equal, or it could not be grouped.
  return a.var == b.var && a.value == b.value && a.type == b.type && a.kind == b.kind;
}
bool reversed_copies(const CopyItemT &j, const CopyItemT &i) {
  return j.kind == CV_COPY && i.kind == CV_COPY && j.type == i.type && j.value == i.var && i.value == j.var;
}

// Whether item it dies in a block that defines the variables of `defs`.
bool killed_by(const CopyItemT &it, const uint64_t *defs) {
  // A copy dies when either side is redefined. The value of a constant item is no variable number,
  // so it is looked up for copies only.
  return has_var(defs, it.var) || (it.kind == CV_COPY && has_var(defs, (uint32_t)it.value));
}

// The one-word sets: equal items form groups (reversed copies too in the later runs), and a
// block's gen holds its items and their groups.
void build_sets_B(minfo *mi, CopypropaInfoT *run) {
  const int32_t n = run->nitems;
  CopyItemT *items = run->items;
  uint64_t group[64] = {};
  bool member[64] = {};
  // Each ungrouped item, from the highest down, collects its equals among the lower ones. Item 0
  // needs no turn as leader, since nothing lies below it.
  for (int32_t i = n - 1; i >= 1; i--) {
    if (member[i]) continue;
    uint64_t mask = dataflow_item_bit((uint64_t)i);
    bool joined[64] = {};
    for (int32_t j = 0; j < i; j++) {
      if (member[j]) continue;
      if (same_fact(items[j], items[i])) {
        joined[j] = true;
      } else if (run->mode == 0 && reversed_copies(items[j], items[i])) {
        // The reversed copy is turned round to match item i. The group's bits stand for one fact,
        // so its items must all enter the same table entry when the final walk seeds from them.
        items[j].var = items[i].var;
        items[j].value = items[i].value;
        items[j].dtype = items[i].dtype;
        joined[j] = true;
      } else {
        continue;
      }
      // If items 1 and 4 are equal, both get the mask with bits 1 and 4. Two predecessors that
      // each recorded the fact then generate both bits, and the intersection at their join keeps
      // it.
      mask |= dataflow_item_bit((uint64_t)j);
    }
    if (mask == dataflow_item_bit((uint64_t)i)) continue;
    member[i] = true;
    group[i] = mask;
    for (int32_t j = 0; j < i; j++)
      if (joined[j]) member[j] = true, group[j] = mask;
  }
  // This has to follow the grouping, because the masks are complete only then. An item without a
  // partner has group 0 and adds just its own bit.
  for (int32_t i = n - 1; i >= 0; i--)
    run->blocksets[items[i].block].gen |= dataflow_item_bit((uint64_t)i) | group[i];
  // The first and last block ids keep an empty kill set. The signed 64-bit index makes the loop
  // run zero times when there are fewer than three blocks.
  for (int64_t b = (int64_t)mi->n_bb - 2; b >= 1; b--) {
    const uint64_t *defs = run->defsets[b];
    uint64_t kill = 0;
    for (int32_t i = 0; i < n; i++)
      if (killed_by(items[i], defs)) kill |= dataflow_item_bit((uint64_t)i);
    run->blocksets[b].kill = kill;
  }
}

// The multiword sets: each item in its own block's gen only.
void build_sets_V(minfo *mi, CopypropaInfoT *run) {
  const int32_t n = run->nitems;
  const uint64_t w = words_of((uint64_t)n);
  // One zeroed allocation holds four vectors of w words per block, in the field order gen, kill,
  // in, out. With 100 items w is 2, so a block takes 64 bytes.
  auto *all = static_cast<uint64_t *>(zeroed(mi, run->df, 8 * 4 * w * mi->n_bb));
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    uint64_t *v = all + 4 * w * b;
    run->blocksets[b] = {reinterpret_cast<uint64_t>(v), reinterpret_cast<uint64_t>(v + w),
                         reinterpret_cast<uint64_t>(v + 2 * w), reinterpret_cast<uint64_t>(v + 3 * w)};
  }
  // Equal items are not grouped in this form, so a fact recorded separately in two predecessors
  // has two different bits and does not survive their join.
  for (int32_t i = 0; i < n; i++)
    dataflow_bv_set(reinterpret_cast<uint64_t *>(run->blocksets[run->items[i].block].gen), (uint64_t)i);
  for (int64_t b = (int64_t)mi->n_bb - 2; b >= 1; b--) {
    const uint64_t *defs = run->defsets[b];
    auto *kill = reinterpret_cast<uint64_t *>(run->blocksets[b].kill);
    for (int32_t i = 0; i < n; i++)
      if (killed_by(run->items[i], defs)) dataflow_bv_set(kill, (uint64_t)i);
  }
}

// Second flag word: a transfer-point entry block passes nothing of its own to its successors;
// with the other bit as well at a transfer-point target nothing is available on entry.
constexpr uint32_t BB2_PASS_NOTHING = 0x2000;
constexpr uint32_t BB2_PASS_ANYWAY = 0x100000;
constexpr uint32_t BB2_RESUME = 0x4;

}  // namespace

CopyDestNode *AllocDestList(minfo *mi, CopypropaInfoT *run) {
  if (!run->freelist) {
    // 512 bytes are 32 nodes of 16 bytes. Only next is reset when a node is handed out, so the
    // caller must fill in var.
    auto *block = static_cast<CopyDestNode *>(scratch(mi, run->df, 512));
    for (int k = 0; k < 32; k++) {
      block[k].next = run->freelist;
      run->freelist = &block[k];
    }
  }
  CopyDestNode *n = run->freelist;
  run->freelist = n->next;
  n->next = nullptr;
  return n;
}

void Dump_Init_Dataflow_B(minfo *, CopypropaInfoT *) {}
void Dump_Final_Dataflow_B(minfo *, CopypropaInfoT *) {}
void Dump_Init_Dataflow_V(minfo *, CopypropaInfoT *) {}
void Dump_Final_Dataflow_V(minfo *, CopypropaInfoT *) {}

int Copypropa_Init_Dataflow(minfo *mi, CopypropaInfoT *run) {
  dfinfo *df = run->df;
  const uint64_t w = words_of((uint64_t)run->nvars);
  // Step 1: the definition sets, one per block id, and the item array.
  if (mi->n_bb == 0) return 0;
  run->defsets = static_cast<uint64_t **>(scratch(mi, df, sizeof(uint64_t *) * mi->n_bb));
  auto *defs = static_cast<uint64_t *>(zeroed(mi, df, 8 * w * mi->n_bb));
  if (!run->defsets || !defs) return 0;
  for (uint32_t b = 0; b < mi->n_bb; b++) run->defsets[b] = defs + w * b;
  // The local walk below sets these two flags again from its own counts, so stale values must go
  // first.
  df->flags &= ~(DF_MULTI_FIELD | DF_HAS_NULLCHECK);
  run->capacity = first_capacity(mi, run->nvars);
  run->items = static_cast<CopyItemT *>(scratch(mi, df, sizeof(CopyItemT) * (uint32_t)run->capacity));
  run->nitems = 0;

  // Step 2: the local walk.
  copypropa_walk(mi, run, false);

  // A block that redefines an array variable also redefines the lengths recorded for it later in
  // the walk.
  const uint32_t nlocals = mi->nlocals;
  for (uint32_t b = 0; b < mi->n_bb && run->next_pseudo; b++)
    for (uint32_t p = 0; p < run->next_pseudo; p++)
      if (has_var(run->defsets[b], run->len_owner[p])) {
        // Pseudo-variable p is variable nlocals + p: with 40 locals, p = 2 is variable 42.
        const uint32_t v = nlocals + p;
        run->defsets[b][v >> 6] |= uint64_t(1) << (v & 63);
      }
  // If no block boundary flushed a non-empty table, the chains carried every entry along and the
  // global phase has nothing to bring back.
  if (!run->flushed || run->nitems == 0) return 0;

  // Step 3: the item sets.
  run->blocksets = static_cast<CopyBlockSetsT *>(zeroed(mi, df, sizeof(CopyBlockSetsT) * mi->n_bb));
  if (!run->blocksets) return 0;
  // The limit of 64 also decides the set form in the driver and in the walk's in_set_has; all
  // three tests must agree, or words would be read as pointers.
  if (run->nitems <= 64) build_sets_B(mi, run);
  else build_sets_V(mi, run);
  return 1;
}

int Copypropa_Iter_Dataflow_B(minfo *mi, CopypropaInfoT *run) {
  auto *visit = static_cast<uint64_t *>(jit_wmem_alloc(0, mi->wmem_pass, 8 * words_of(mi->n_bb)));
  if (!visit) return 0;
  memset(visit, 0xff, 8 * words_of(mi->n_bb));
  CopyBlockSetsT *sets = run->blocksets;
  // Every block but the first in the order starts with all items available, and intersections only
  // take items away. Starting from empty would lose facts around loops, where a back edge has not
  // been evaluated yet.
  for (uint32_t k = 1; k < run->ndfs; k++) sets[run->dfs[k]].in = ~uint64_t(0);
  for (uint32_t sweeps = 0;; sweeps++) {
    bool change = false;
    for (uint32_t k = 0; k < run->ndfs; k++) {
      const uint32_t id = run->dfs[k];
      if (!has_var(visit, id)) continue;
      visit[id >> 6] &= ~(uint64_t(1) << (id & 63));
      const bbattr *bb = mi->bbattr[id];
      CopyBlockSetsT &s = sets[id];
      if ((bb->flags2 & BB2_PASS_ANYWAY) && (bb->flags2 & BB2_RESUME)) s.in = 0;
      // The complement of kill takes only the killed items out of a successor's set. In the normal
      // case gen is added last, so an item both killed and generated survives: in {1,3}, kill
      // {1,2}, gen {2} give out {2,3}.
      const uint64_t out = ((bb->flags2 & BB2_PASS_NOTHING) && !(bb->flags2 & BB2_PASS_ANYWAY))
                               ? ~s.kill
                               : s.gen | (s.in & ~s.kill);
      if (out != s.out) change = true;
      s.out = out;
      for (int64_t j = (int64_t)bb_n_succ(mi, bb) - 1; j >= 0; j--) {
        const uint32_t sid = (uint32_t)abs_id(bb->succ[j]);
        if (sid >= mi->n_bb) continue;
        const uint64_t in = sets[sid].in & out;
        if (in != sets[sid].in) change = true;
        sets[sid].in = in;
        // The change mark stays set for the rest of the sweep, so later successors may be queued
        // without need. That costs visits but does not alter the solution.
        if (change) visit[sid >> 6] |= uint64_t(1) << (sid & 63);
      }
    }
    // The in sets can only shrink, so a sweep without change is reached at last.
    if (!change) {
      run->df->sweeps = sweeps + 1;
      return 1;
    }
  }
}

int Copypropa_Iter_Dataflow_V(minfo *mi, CopypropaInfoT *run) {
  auto *visit = static_cast<uint64_t *>(jit_wmem_alloc(0, mi->wmem_pass, 8 * words_of(mi->n_bb)));
  if (!visit) return 0;
  memset(visit, 0xff, 8 * words_of(mi->n_bb));
  const uint64_t w = words_of((uint64_t)run->nitems);
  auto vec = [](uint64_t word) { return reinterpret_cast<uint64_t *>(word); };
  CopyBlockSetsT *sets = run->blocksets;
  for (uint32_t k = 1; k < run->ndfs; k++) dataflow_bv_fill(vec(sets[run->dfs[k]].in), ~uint64_t(0), (int64_t)w);
  for (uint32_t sweeps = 0;; sweeps++) {
    bool change = false;
    for (uint32_t k = 0; k < run->ndfs; k++) {
      const uint32_t id = run->dfs[k];
      if (!has_var(visit, id)) continue;
      visit[id >> 6] &= ~(uint64_t(1) << (id & 63));
      const bbattr *bb = mi->bbattr[id];
      CopyBlockSetsT &s = sets[id];
      uint64_t *in = vec(s.in), *out = vec(s.out), *gen = vec(s.gen), *kill = vec(s.kill);
      if ((bb->flags2 & BB2_PASS_ANYWAY) && (bb->flags2 & BB2_RESUME)) dataflow_bv_fill(in, 0, (int64_t)w);
      const bool pass_nothing = (bb->flags2 & BB2_PASS_NOTHING) && !(bb->flags2 & BB2_PASS_ANYWAY);
      // The same equations as in the one-word form, applied word by word. The out vector is
      // finished before any successor is updated, which matters when a block is its own successor.
      for (uint64_t x = 0; x < w; x++) {
        const uint64_t o = pass_nothing ? ~kill[x] : gen[x] | (in[x] & ~kill[x]);
        if (o != out[x]) change = true;
        out[x] = o;
      }
      for (int64_t j = (int64_t)bb_n_succ(mi, bb) - 1; j >= 0; j--) {
        const uint32_t sid = (uint32_t)abs_id(bb->succ[j]);
        if (sid >= mi->n_bb) continue;
        uint64_t *sin = vec(sets[sid].in);
        for (uint64_t x = 0; x < w; x++) {
          const uint64_t v = sin[x] & out[x];
          if (v != sin[x]) change = true;
          sin[x] = v;
        }
        if (change) visit[sid >> 6] |= uint64_t(1) << (sid & 63);
      }
    }
    if (!change) {
      run->df->sweeps = sweeps + 1;
      return 1;
    }
  }
}

void Copypropa_Final_Dataflow_B(minfo *mi, CopypropaInfoT *run) {
  // With the final walk off, the rewrites already made by the local walk stay in place.
  if (df_disable_copypropa_final()) return;
  copypropa_walk(mi, run, true);
}

void Copypropa_Final_Dataflow_V(minfo *mi, CopypropaInfoT *run) {
  if (df_disable_copypropa_final()) return;
  copypropa_walk(mi, run, true);
}

int dataflow_Q_copypropa(minfo *mi, dfinfo *df, int mode) {
  // The results are ignored; the calls only get the switches read before the work starts.
  df_disable_calc_const();
  df_disable_propagate_between_bb();
  df_disable_copypropa_final();
  if ((optionsSet[0] && queryOption("NQCOPYPROPA")) || mi->nlocals == 0) {
    df->flags &= ~DF_WANT_COPYPROPA;
    return 0;
  }
  CopypropaInfoT run{};
  run.df = df;
  // One pseudo-variable per 32 locals, but at least 4: 100 locals give 4, 320 give 10 and so 330
  // variables in all.
  run.extra = mi->nlocals >> 5 > 4 ? mi->nlocals >> 5 : 4;
  run.nvars = mi->nlocals + run.extra;
  run.swap_enabled = 1;
  run.mode = mode;
  df->flags |= DF_IN_PROGRESS;
  df->arena.top = df->arena.size;
  run.values_size = (int32_t)(sizeof(CopyValueT) * (uint32_t)run.nvars);
  run.deps_size = 8 * run.nvars;
  run.values = static_cast<CopyValueT *>(zeroed(mi, df, (uint32_t)run.values_size));
  run.deps = static_cast<CopyDestNode **>(zeroed(mi, df, (uint32_t)run.deps_size));
  run.len_owner = static_cast<uint32_t *>(zeroed(mi, df, 4 * (uint32_t)run.extra));
  // The order matters: Init walks the blocks through run.dfs, so the visiting order must exist
  // first. Init also does the local rewriting, even when it answers 0 and the global phase is
  // skipped.
  if (CreateDFSforDFQuadruple(mi, df, &run.ndfs, &run.dfs) && run.ndfs > 0 &&
      Copypropa_Init_Dataflow(mi, &run)) {
    mi->flags |= MI_UD_STALE;
    if (run.nitems > 64) {
      Dump_Init_Dataflow_V(mi, &run);
      if (Copypropa_Iter_Dataflow_V(mi, &run)) {
        Dump_Final_Dataflow_V(mi, &run);
        Copypropa_Final_Dataflow_V(mi, &run);
      }
    } else {
      Dump_Init_Dataflow_B(mi, &run);
      if (Copypropa_Iter_Dataflow_B(mi, &run)) {
        Dump_Final_Dataflow_B(mi, &run);
        Copypropa_Final_Dataflow_B(mi, &run);
      }
    }
  }
  if (run.changed) mi->flags |= MI_UD_STALE;
  if (df->flags & DF_GRAPH_CHANGED) {
    // A folded branch or switch left blocks without predecessors: the order is rebuilt.
    df->flags |= DF_ORDER_REBUILT;
    df->flags &= ~DF_GRAPH_CHANGED;
    // The cached order describes the old graph and is dropped before the rebuild. If that fails,
    // the method returns 1 with DF_WANT_COPYPROPA still set, but DF_IN_PROGRESS is cleared on this
    // path too.
    dfinfo_drop_caches(df);
    if (!regenerate_dfs_list(mi)) {
      df->flags &= ~DF_IN_PROGRESS;
      return 1;
    }
  }
  df->flags &= ~(DF_IN_PROGRESS | DF_WANT_COPYPROPA);
  return 0;
}
