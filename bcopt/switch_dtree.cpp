// Decision trees of profiled switches: which cases, runs of cases and ranges of default values get
// a compare-and-branch test of their own in front of the switch, in which order the tests run,
// and which cases stay in the smaller switch at the end of the chain (the default switch).
//
// Case indices: k = 1 .. n names case k (successor k), 0 the default. A lookup switch also names
// ranges of default values by negative indices: -k (1 <= k < n) the values strictly between key k
// and key k + 1, -n the values above key n; index 0 then stands for the values below key 1. The
// count and element tables of a lookup switch are addressed from their middle.
//
// Tests are ordered by the share of executions they catch per compare; an element gets a test only
// when its count exceeds 4 and the cost model says it gains: a gain compares the expected compares
// with and without the test, with the cost of the default switch before and after the case left
// it (a table switch's cost: 6 above 4 cases; a lookup switch's: a binary search unless dense).
#include <cassert>
#include <cstring>

#include "bcopt/switch_opt.h"
#include "frontend/blockgraph.h"
#include "frontend/mmi_trace.h"
#include "host/work_pool.h"

namespace {

constexpr uint32_t kMinCount = 4;  // a test needs a count above this

template <typename T>
T *pool_array(w_pool_ctrl *pool, uint64_t n) {
  auto *p = static_cast<T *>(bb_table_alloc(pool, sizeof(T) * (n ? n : 1)));
  std::memset(p, 0, sizeof(T) * (n ? n : 1));
  return p;
}

uint32_t succ_of(const bbattr *b, int32_t i) { return uint32_t(b->succ[i]); }

bool visited(const decision_tree_element *e) { return e && (e->flags & DTE_VISITED); }
bool untested(const decision_tree_element *e) { return !e || !(e->flags & DTE_VISITED); }

void set_kind(decision_tree_element *e, uint32_t kind) {
  e->flags = (e->flags & ~DTE_KIND_MASK) | kind;
}

void drop(decision_tree_element *e) {
  e->flags &= ~DTE_VISITED;
  e->flags |= DTE_DROPPED;
}

// Removes the case indices lo .. hi from the default switch's list.
void remove_cases(decision_tree_element *d, int32_t lo, int32_t hi) {
  uint32_t *l = d->case_list;
  int32_t kept = 0;
  for (int32_t i = 1; i <= d->lo; i++) {
    int32_t k = int32_t(l[i]);
    if (k >= lo && k <= hi) continue;
    l[++kept] = l[i];
  }
  d->lo = kept;
  if (kept == 0) d->flags |= DTE_DROPPED;
}

struct CostState {
  int32_t lo, hi, c;
};

int32_t cost(bool table, const CostState &s, int32_t lo, int32_t hi, const int32_t *keys) {
  if (table) return get_default_cost_of_tableswitch(s.hi - s.lo + 1);
  return get_default_cost_of_lookupswitch(s.c, lo, hi, keys);
}

}  // namespace

int32_t get_default_cost_of_tableswitch(int32_t n) { return n <= 4 ? (n + 1) >> 1 : 6; }

int32_t get_default_cost_of_lookupswitch(int32_t n, int32_t lo, int32_t hi, const int32_t *keys) {
  int32_t c = n;
  if (c <= 7) return (c + 1) >> 1;
  if (lo <= hi) {
    int32_t r = int32_t(uint32_t(keys[hi]) - uint32_t(keys[lo]) + 1);
    if (r > 0 && (100 * c) / r > 66) return 6;
  }
  int32_t d = 0;
  while (c > 7) {
    c = (c + 1) >> 1;
    d++;
  }
  return c <= 1 ? d : d + ((c + 1) >> 1);
}

void sort_index_table_by_count(int32_t *t, uint32_t m, const uint16_t *counts) {
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (uint32_t j = 0; j + 1 < m; j++)
      if (counts[t[j]] < counts[t[j + 1]]) {
        int32_t x = t[j];
        t[j] = t[j + 1];
        t[j + 1] = x;
        swapped = true;
      }
  }
}

void sort_switch_decision_tree_by_cost_test(decision_tree_element **head) {
  for (bool swapped = true; swapped;) {
    swapped = false;
    decision_tree_element *prev = nullptr, *cur = *head;
    while (cur && (cur->flags & DTE_HAS_NEXT) && !(cur->flags & DTE_DEFAULT_SWITCH)) {
      decision_tree_element *nx = cur->next;
      if (!nx || (nx->flags & DTE_DEFAULT_SWITCH)) break;
      if (cur->ppc < nx->ppc) {
        (prev ? prev->next : *head) = nx;
        if (!(nx->flags & DTE_HAS_NEXT)) {
          // nx was the last element: cur takes over the chain end.
          nx->flags |= DTE_HAS_NEXT;
          cur->flags &= ~DTE_HAS_NEXT;
          cur->fail = nx->fail;
          cur->next = nullptr;
        } else {
          cur->next = nx->next;
        }
        nx->next = cur;
        prev = nx;
        swapped = true;
        continue;  // cur moved one place on; compare it with its new successor
      }
      prev = cur;
      cur = nx;
    }
  }
}

void merge_a_test_to_default_switch(decision_tree_element *d, int32_t k) {
  if (d->flags & DTE_DROPPED) {
    d->flags &= ~DTE_DROPPED;
    d->flags |= DTE_VISITED;
  }
  uint32_t *l = d->case_list;
  int32_t i = d->lo;
  while (i >= 1 && int32_t(l[i]) > k) {
    l[i + 1] = l[i];
    i--;
  }
  l[i + 1] = uint32_t(k);
  d->lo++;
}

void merge_decision_tree_element(decision_tree_element *e, int32_t lo, int32_t hi,
                                 decision_tree_element **elems, decision_tree_element *d) {
  for (int32_t k = lo; k <= hi; k++)
    if (elems[k] && elems[k] != e) drop(elems[k]);
  remove_cases(d, lo, hi);
  for (int32_t k = lo; k <= hi; k++) elems[k] = e;
}

void merge_decision_tree_element_including_default_range(decision_tree_element *e, int32_t lo,
                                                         int32_t hi, decision_tree_element **elems,
                                                         decision_tree_element *d) {
  for (int32_t j = lo; j <= hi; j++) {
    decision_tree_element *x = elems[-j];
    if (x && x != e) drop(x);
  }
  remove_cases(d, lo + 1, hi);
  elems[-lo] = e;
  // A case inside the range that holds an element of its own is re-mapped too, unless the default
  // switch carries the visited mark; the range's inner tests catch its values first either way.
  const bool remap = !(d->flags & DTE_VISITED);
  for (int32_t j = lo + 1; j <= hi; j++) {
    elems[-j] = e;
    if (!elems[j] || remap) elems[j] = e;
  }
}

void remove_invalidated_decision_tree_element(decision_tree_element **head, const int32_t *succ) {
  // 1. Back links; dropped elements leave the chain.
  decision_tree_element *prev = nullptr, *cur = *head, *dflt = nullptr;
  while (cur) {
    decision_tree_element *nx = (cur->flags & DTE_HAS_NEXT) ? cur->next : nullptr;
    if (cur->flags & DTE_DEFAULT_SWITCH) {
      cur->link = prev;
      dflt = cur;
      break;
    }
    if (cur->flags & DTE_DROPPED) {
      if (prev) prev->next = nx;
      else *head = nx;
    } else {
      cur->link = prev;
      prev = cur;
    }
    cur = nx;
  }
  if (!dflt || !(dflt->flags & DTE_DROPPED)) return;
  // 2. A default switch with no case left goes: its predecessor fails to the default target.
  decision_tree_element *last = dflt->link;
  uint32_t fail = uint32_t(succ[dflt->case_list[0]]);
  while (last) {
    last->flags &= ~DTE_HAS_NEXT;
    last->next = nullptr;
    last->fail = fail;
    // A test whose branch goes where its failure goes tests nothing. A widened range branches to
    // its inner tests, not to its target: it always stays.
    const uint32_t kind = last->flags & DTE_KIND_MASK;
    if (kind == DTE_WIDE_LOW || kind == DTE_WIDE_HIGH || last->target != fail) break;
    last = last->link;
  }
  if (!last) *head = nullptr;
}

uint32_t decide_generatioal_order(decision_tree_element *head) {
  uint32_t total = 0;
  for (decision_tree_element *e = head; e;) {
    e->first_block = total;
    const uint32_t kind = e->flags & DTE_KIND_MASK;
    total += (kind == DTE_WIDE_LOW || kind == DTE_WIDE_HIGH) ? uint32_t(e->hi - e->lo + 1) : 1;
    if (!(e->flags & DTE_HAS_NEXT)) break;
    e->link = e->next;
    e = e->next;
  }
  return total;
}

decision_tree_element *init_switch_dtree(decision_tree_element **dflt, uint32_t total,
                                         uint16_t *counts, decision_tree_element **elems,
                                         int32_t *idx, int32_t *keys, bbattr *b, uint32_t slot,
                                         minfo *mi, w_pool_ctrl *pool) {
  (void)slot;
  (void)pool;
  const int32_t n = int32_t(b->n_succ) - 1;
  const bool table = b->cattr[b->n_cattr - 1]->subop_h0 == 0;
  const int32_t *succ = b->succ;
  // 1. The indices with a count.
  uint32_t m = 0;
  for (int32_t k = 1; k <= n; k++)
    if (counts[k]) idx[m++] = k;
  if (table) {
    if (counts[0]) idx[m++] = 0;
  } else if (n > 3) {
    for (int32_t k = 0; k >= -n; k--) {
      if (!counts[k]) continue;
      // Between two adjacent keys lies no value: the interpreter never counts such a gap, and a
      // test for it would catch every value.
      if (k < 0 && k > -n && keys[-k + 1] == int32_t(uint32_t(keys[-k]) + 1)) {
        assert(false && "a count between adjacent keys");
        continue;
      }
      idx[m++] = k;
    }
  }
  if (m == 0 || total == 0) return nullptr;
  // 2.
  sort_index_table_by_count(idx, m, counts);
  // 3. One element per index, then the default switch.
  auto *e = pool_array<decision_tree_element>(mi->wmem_pass, m + 1);
  int32_t low_free = 1, high_free = n;
  for (uint32_t j = 0; j < m; j++) {
    const int32_t k = idx[j];
    decision_tree_element *x = &e[j];
    elems[k] = x;
    x->flags = DTE_HAS_NEXT;
    x->next = &e[j + 1];
    x->count = counts[k];
    x->prob = float(double(x->count) / double(total));
    x->extra = 0;
    if (k >= 1) {
      x->flags |= DTE_CASE | DTE_CASE_ELEMENT;
      x->compares = 1;
      x->lo = k;
      x->target = uint32_t(succ[k]);
      if (k == low_free)
        while (low_free <= n && elems[low_free]) low_free++;
      if (k == high_free)
        while (high_free >= 1 && elems[high_free]) high_free--;
    } else {
      x->flags |= DTE_DEFAULT_ELEMENT;
      x->target = uint32_t(succ[0]);
      if (k == 0 && table) {
        x->flags |= DTE_TABLE_DEFAULT;
        x->compares = 2;
        x->lo = 1;
        x->hi = n;
      } else if (k == 0) {
        x->flags |= DTE_BELOW;
        x->compares = 1;
        x->lo = 1;
      } else if (k == -n) {
        x->flags |= DTE_ABOVE;
        x->compares = 1;
        x->lo = n;
      } else {
        x->flags |= DTE_BETWEEN;
        x->compares = 2;
        x->lo = -k;
        x->hi = 1 - k;
      }
    }
    x->ppc = x->prob / float(x->compares);
  }
  // 4. The default switch with the cases that have no element.
  decision_tree_element *d = &e[m];
  d->flags = DTE_DEFAULT_SWITCH | DTE_STOP;
  d->ppc = -1.0f;
  d->case_list = pool_array<uint32_t>(mi->wmem_pass, uint64_t(n) + 2);
  d->case_list[0] = 0;
  int32_t left = 0;
  for (int32_t k = low_free; k <= high_free; k++)
    if (!elems[k]) d->case_list[++left] = uint32_t(k);
  d->lo = left;
  if (left == 0) d->flags |= DTE_DROPPED;
  *dflt = d;
  // 5.
  decision_tree_element *head = e;
  sort_switch_decision_tree_by_cost_test(&head);
  return head;
}

converted_switch *switch_decision_tree_creation(bbattr *b, uint32_t slot, w_pool_ctrl *pool,
                                                minfo *mi) {
  const cattr *sw = b->cattr[slot];
  const auto *insn = reinterpret_cast<const uint8_t *>(sw->ref);
  const MethodBlock *mb = switch_method(mi, b);
  const int32_t n = int32_t(b->n_succ) - 1;
  const bool table = sw->subop_h0 == 0;
  // 1.
  if (countMmiTrace_switch(mb, insn, uint32_t(n)) == 0) return nullptr;
  // 2. Tables: a lookup switch's counts and elements span -n - 1 .. n.
  const uint32_t span = table ? uint32_t(n) + 1 : 2 * (uint32_t(n) + 1);
  const int32_t base = table ? 0 : n + 1;
  uint16_t *counts = pool_array<uint16_t>(pool, span) + base;
  decision_tree_element **elems = pool_array<decision_tree_element *>(pool, span) + base;
  int32_t *idx = pool_array<int32_t>(pool, span);
  int32_t *keys = pool_array<int32_t>(mi->wmem_pass, uint64_t(n) + 2);
  uint32_t nonzero = 0, total = 0, default_total = 0;
  decodeMmiTrace_switch(mb, insn, uint32_t(n), &nonzero, &total, &default_total, counts, keys);
  decision_tree_element *dflt = nullptr;
  decision_tree_element *head =
      init_switch_dtree(&dflt, total, counts, elems, idx, keys, b, slot, mi, pool);
  if (!head) return nullptr;
  // 3. Cost state: the default switch's span of indices and the cases it would hold.
  CostState st{1, n, n};
  uint32_t remaining = total;
  bool accepted = false;
  const bool dominant_default = default_total >= total - (total >> 3);
  // 4.
  for (decision_tree_element *e = head; e && !(e->flags & DTE_STOP);
       e = (e->flags & DTE_HAS_NEXT) ? e->next : nullptr) {
    if (e->flags & DTE_DROPPED) continue;
    e->flags |= DTE_VISITED;
    const int32_t before = cost(table, st, st.lo, st.hi, keys);
    CostState cand = st;
    int32_t after = before;
    const bool is_case = (e->flags & DTE_KIND_MASK) == DTE_CASE;
    const int32_t k = e->lo;
    if (is_case) {
      if (k == st.lo) {
        cand.lo = k + 1;
        while (cand.lo <= n && visited(elems[cand.lo])) cand.lo++;
      }
      if (k == st.hi) {
        cand.hi = k - 1;
        while (cand.hi >= 1 && visited(elems[cand.hi])) cand.hi--;
      }
      cand.c = st.c - 1;
      after = cost(table, cand, st.lo, st.hi, keys);
    }
    if (e->count <= kMinCount) {
      drop(e);
      if (is_case) merge_a_test_to_default_switch(dflt, k);
      continue;
    }
    const double p = remaining ? double(e->count) / double(remaining) : 1.0;
    const double gain = 2 * p * p + p * (after - 2 - double(e->extra)) +
                        (before - double(e->compares) - after);
    if (gain <= 0) continue;
    st = cand;
    accepted = true;
    if (is_case) {
      // 6. A run of neighbouring keys with the same target.
      int32_t a = k, z = k;
      uint32_t s = e->count;
      while (a - 1 >= 1 && keys[a - 1] == int32_t(uint32_t(keys[a]) - 1) && succ_of(b, a - 1) == e->target &&
             untested(elems[a - 1]))
        s += counts[--a];
      while (z + 1 <= n && keys[z + 1] == int32_t(uint32_t(keys[z]) + 1) &&
             succ_of(b, z + 1) == e->target && untested(elems[z + 1]))
        s += counts[++z];
      if (z > a && s > e->count) {
        CostState run = st;
        const bool lo_moved = a <= st.lo && st.lo <= z;
        if (lo_moved) run.lo = z + 1;
        if (a <= st.hi && st.hi <= z) run.hi = a - 1;
        if (run.lo <= run.hi) {
          if (lo_moved)
            while (run.lo <= n && visited(elems[run.lo])) run.lo++;
          else
            while (run.hi >= 1 && visited(elems[run.hi])) run.hi--;
        }
        for (int32_t j = a; j <= z; j++)
          if (untested(elems[j])) run.c--;
        const int32_t after_run = run.lo > run.hi ? 0 : cost(table, run, run.lo, run.hi, keys);
        const double pr = remaining ? double(s) / double(remaining) : 1.0;
        const double g = 2 * pr * pr + pr * (after_run - 2) + (before - 2 - after_run);
        if (g > 0) {
          if (a <= k - 1) merge_decision_tree_element(e, a, k - 1, elems, dflt);
          if (k + 1 <= z) merge_decision_tree_element(e, k + 1, z, elems, dflt);
          set_kind(e, DTE_RUN);
          e->lo = a;
          e->hi = z;
          e->compares = 2;
          e->count = s;
          e->prob = float(double(s) / double(total));
          e->ppc = e->prob / 2;
          st = run;
        }
      }
    } else if (!table && dominant_default &&
               ((e->flags & DTE_KIND_MASK) == DTE_BELOW || (e->flags & DTE_KIND_MASK) == DTE_ABOVE)) {
      // 7. A dominant default range widens over cold neighbouring cases.
      const bool below = (e->flags & DTE_KIND_MASK) == DTE_BELOW;
      uint32_t wcount = e->count, wextra = 1;
      float wprob = e->prob;
      int32_t steps = 0, w = 0;
      auto absorb = [&](decision_tree_element *gap, decision_tree_element *cs) {
        if (!gap || visited(gap)) return false;
        if (cs && !visited(cs) && cs->prob > 0.03f) return false;
        wcount += gap->count;
        wprob += gap->prob;
        if (cs) {
          wcount += cs->count;
          wprob += cs->prob;
        }
        if (untested(cs)) wextra++;
        return true;
      };
      bool widen = false;
      CostState wide = st;
      if (below) {
        for (int32_t j = 1; j < n && absorb(elems[-j], elems[j]); j++) steps++;
        w = steps;
        widen = w > 0 && w < (n >> 1);
        if (widen) {
          for (int32_t j = st.lo; j <= w; j++)
            if (untested(elems[j])) wide.c--;
          wide.lo = w + 1;
          while (wide.lo <= n && visited(elems[wide.lo])) wide.lo++;
        }
      } else {
        int32_t j = n;
        for (; j >= 2 && absorb(elems[-(j - 1)], elems[j]); j--) steps++;
        w = j;  // cases w + 1 .. n were absorbed
        widen = steps > 0 && (n >> 1) <= w && w < n;
        if (widen) {
          for (int32_t i = w + 1; i <= st.hi; i++)
            if (untested(elems[i])) wide.c--;
          wide.hi = w;
          while (wide.hi >= 1 && visited(elems[wide.hi])) wide.hi--;
        }
      }
      if (widen) {
        const int32_t after_w = wide.lo > wide.hi ? 0 : cost(table, wide, wide.lo, wide.hi, keys);
        const double q = remaining ? double(wcount) / double(remaining) : 1.0;
        const double g = 2 * q * q + q * (after_w - 2 - double(wextra)) + (before - 1 - after_w);
        if (g > 0) {
          if (below) {
            merge_decision_tree_element_including_default_range(e, 0, w, elems, dflt);
            set_kind(e, DTE_WIDE_LOW);
            e->lo = 0;
            e->hi = w;
          } else {
            merge_decision_tree_element_including_default_range(e, w, n, elems, dflt);
            set_kind(e, DTE_WIDE_HIGH);
            e->lo = w;
            e->hi = n;
          }
          e->count = wcount;
          e->prob = wprob;
          e->extra = wextra;
          e->ppc = e->prob / float(e->compares);
          st = wide;
        }
      }
    }
    remaining -= e->count <= remaining ? e->count : remaining;
    if (e->prob > 0.95f) e->flags |= DTE_PROB_95;
    else if (e->prob > 0.8f) e->flags |= DTE_PROB_80;
  }
  // 5.
  if (!accepted) return nullptr;
  // 6.
  remove_invalidated_decision_tree_element(&head, b->succ);
  if (!head) return nullptr;
  sort_switch_decision_tree_by_cost_test(&head);
  const uint32_t n_blocks = decide_generatioal_order(head);
  auto *cs = pool_array<converted_switch>(mi->wmem_pass, 1);
  cs->is_table = table ? 1 : 0;
  cs->block_id = b->id;
  cs->n_blocks = n_blocks;
  cs->keys = keys;
  cs->succ = b->succ;
  cs->head = head;
  cs->dflt = (dflt->flags & DTE_DROPPED) ? nullptr : dflt;
  return cs;
}
