// The escape analysis's vocabulary: the closures of escape states over field edges, and the
// transfer operations on one block state (registers, loads and stores through field edges,
// monitors). Temporary sets live in the frame (at most FSEA_MAX_WORDS words).
#include <cstring>

#include "qopt/escape.h"

namespace {

using Set = uint64_t[FSEA_MAX_WORDS];

// out |= every edge row of every node n >= 1 of `from`.
void union_of_rows(const fsea_ctx *c, const uint64_t *from, uint64_t *out, bool with_outside) {
  // Walks the set one word at a time and takes the lowest set bit each round, so node 70 is found
  // as bit 6 of word 1.
  for (uint32_t w = 0; w < c->n_words; w++) {
    uint64_t bits = from[w];
    // Bit 0 is dropped because node 0 is the null entry that load_const_null puts in a register;
    // it has no edge rows to follow.
    if (w == 0) bits &= ~uint64_t(1);
    while (bits) {
      const uint32_t n = w * 64 + uint32_t(__builtin_ctzll(bits));
      bits &= bits - 1;
      if (n >= c->n_nodes) break;
      for (uint32_t f = 0; f < c->edge_count[n]; f++) fsea_or(c, out, c->edges[n][f]);
      // outside_rows is indexed from node 1 and covers just the parameter and outside nodes. With
      // 2 parameters and 3 outside nodes, nodes 1 to 5 use rows 0 to 4, and an allocation node has
      // no row.
      if (with_outside && c->n_outside && n <= uint32_t(c->n_params) + c->n_outside)
        fsea_or(c, out, c->outside_rows[n - 1]);
    }
  }
}

// T gains everything reachable from T (not counting nodes of E), frontier from T itself.
void close_over(const fsea_ctx *c, uint64_t *target, const uint64_t *excluded) {
  // Breadth-first closure: each round follows the edges of the nodes added in the round before.
  // Excluded nodes met on the way are neither added nor followed, though a node already in the
  // target is expanded even if it is excluded.
  Set frontier, reach;
  fsea_copy(c, frontier, target);
  for (;;) {
    fsea_clear(c, reach);
    union_of_rows(c, frontier, reach, false);
    bool any = false;
    for (uint32_t w = 0; w < c->n_words; w++) {
      // Taking out what the target already holds is what ends the loop on cycles. With edges 3 to
      // 5 and 5 to 3 and target {3}, the first round adds 5 and the second finds nothing new.
      frontier[w] = reach[w] & ~(target[w] | (excluded ? excluded[w] : 0));
      any |= frontier[w] != 0;
    }
    if (!any) return;
    fsea_or(c, target, frontier);
  }
}

// Whether `set` holds a locally escaped node (in local_escaped, not in escaped).
bool has_local_only(const fsea_ctx *c, const fsea_state *s, const uint64_t *set) {
  // A node can be in both sets, since a locally escaped node may escape globally later; the global
  // mark then wins.
  for (uint32_t w = 0; w < c->n_words; w++)
    if (set[w] & s->local_escaped[w] & ~s->escaped[w]) return true;
  return false;
}

}  // namespace

// Marks the start set and what it reaches, one layer of edges at a time. A node that has already
// escaped is dropped and its rows are not followed again, so a later store into it has to escape
// the stored values itself, as store does.
void propagate_global_escaped(fsea_ctx *c, fsea_state *s, const uint64_t *start) {
  Set frontier, fresh;
  fsea_copy(c, frontier, start);
  for (;;) {
    bool any = false;
    for (uint32_t w = 0; w < c->n_words; w++) {
      fresh[w] = frontier[w] & ~s->escaped[w];
      any |= fresh[w] != 0;
    }
    if (!any) return;
    fsea_or(c, s->escaped, fresh);
    fsea_clear(c, frontier);
    union_of_rows(c, fresh, frontier, false);
  }
}

// Works like the global version but stops at nodes in either set, so a globally escaped node gains
// no local mark here.
void propagate_local_escaped(fsea_ctx *c, fsea_state *s, const uint64_t *start) {
  Set frontier, fresh;
  fsea_copy(c, frontier, start);
  for (;;) {
    bool any = false;
    for (uint32_t w = 0; w < c->n_words; w++) {
      fresh[w] = frontier[w] & ~(s->escaped[w] | s->local_escaped[w]);
      any |= fresh[w] != 0;
    }
    if (!any) return;
    fsea_or(c, s->local_escaped, fresh);
    fsea_clear(c, frontier);
    union_of_rows(c, fresh, frontier, false);
  }
}

// Objects reachable from a heap allocation must be real too, because its fields hold references to
// them. Nodes escaped at the exit are left out of the set.
void propagate_heap_alloc(fsea_ctx *c, fsea_state *exit_state) {
  close_over(c, c->heap_alloc, exit_state->escaped);
}
void propagate_require_ref(fsea_ctx *c, fsea_state *exit_state) {
  close_over(c, c->require_ref, exit_state->escaped);
}
// Nothing is excluded and the whole escaped set is expanded again, so edges that a node gained
// after it escaped are followed as well.
void propagate_global_escaped_final(fsea_ctx *c, fsea_state *exit_state) {
  close_over(c, exit_state->escaped, nullptr);
}

// Starts from the returned nodes and the parameters, then follows both field edges and outside
// rows, so objects loaded through a parameter are found too. The state argument is not used.
void find_reachable_local_escape_nodes(fsea_ctx *c, fsea_state *, uint64_t *result) {
  fsea_copy(c, result, c->returned);
  for (uint32_t n = 1; n <= c->n_params && n < c->n_nodes; n++) fsea_add(result, n);
  Set reach, fresh;
  fsea_clear(c, reach);
  union_of_rows(c, result, reach, true);
  for (;;) {
    bool any = false;
    for (uint32_t w = 0; w < c->n_words; w++) {
      fresh[w] = reach[w] & ~result[w];
      any |= fresh[w] != 0;
    }
    if (!any) return;
    fsea_or(c, result, fresh);
    fsea_clear(c, reach);
    union_of_rows(c, fresh, reach, true);
  }
}

// ---- Registers --------------------------------------------------------------------------------

void new_object(fsea_ctx *c, fsea_state *s, uint32_t r, uint32_t node) {
  // The old set is cleared first: an assignment replaces what the register held and does not merge
  // with it.
  fsea_clear(c, s->locals[r]);
  fsea_add(s->locals[r], node);
}
void load_escaped(fsea_ctx *c, fsea_state *s, uint32_t r, uint32_t node) { new_object(c, s, r, node); }
void load_const_null(fsea_ctx *c, fsea_state *s, uint32_t r) { new_object(c, s, r, 0); }
void clear_local_var(fsea_ctx *c, fsea_state *s, uint32_t r) { new_object(c, s, r, 0); }
void copy_local_var(fsea_ctx *c, fsea_state *s, uint32_t d, uint32_t src) {
  fsea_copy(c, s->locals[d], s->locals[src]);
}
// Exchanges the set pointers and copies no words, so a pointer to one register's set taken earlier
// names the other register afterwards.
void swap_local_var(fsea_ctx *, fsea_state *s, uint32_t a, uint32_t b) {
  uint64_t *t = s->locals[a];
  s->locals[a] = s->locals[b];
  s->locals[b] = t;
}
void merge_local_var(fsea_ctx *c, fsea_state *s, uint32_t d, uint32_t a, uint32_t b) {
  // The union is built in a temporary set, so d may be the same register as a or b.
  Set m;
  for (uint32_t w = 0; w < c->n_words; w++) m[w] = s->locals[a][w] | s->locals[b][w];
  fsea_copy(c, s->locals[d], m);
}
void store_global_escaped(fsea_ctx *c, fsea_state *s, uint32_t r) {
  propagate_global_escaped(c, s, s->locals[r]);
}

// ---- Loads and stores -------------------------------------------------------------------------

void load(fsea_ctx *c, fsea_state *s, uint32_t d, uint32_t b, uint32_t f, uint32_t m) {
  // B points into the state itself, so the result is gathered in R and written at the end; this
  // keeps a load correct when d and b are the same register.
  const uint64_t *B = s->locals[b];
  Set R;
  fsea_clear(c, R);
  if (fsea_intersects(c, B, s->escaped)) fsea_add(R, 0);
  if (has_local_only(c, s, B)) {
    fsea_add(R, m);
    // Remembers that outside node m was read through these base nodes, which
    // find_reachable_local_escape_nodes later follows. A load passed m as 0 has no node to record.
    if (m != 0 && c->n_outside) {
      const uint32_t last = uint32_t(c->n_params) + c->n_outside;
      for (uint32_t j = 1; j <= last && j < c->n_nodes; j++)
        if (fsea_has(B, j) && fsea_has(s->local_escaped, j) && !fsea_has(s->escaped, j))
          fsea_add(c->outside_rows[j - 1], m);
    }
  }
  // Escaped bases are skipped because node 0 already stands for what they yield. With B = {3, 7},
  // 3 escaped and the field row of 7 holding 9, the result is {0, 9}.
  for (uint32_t n = 1; n < c->n_nodes; n++) {
    if (!fsea_has(B, n) || fsea_has(s->escaped, n)) continue;
    if (f < c->edge_count[n]) fsea_or(c, R, c->edges[n][f]);
  }
  fsea_copy(c, s->locals[d], R);
}

int store(fsea_ctx *c, fsea_state *s, uint32_t b, uint32_t f, uint32_t v) {
  Set V, B;
  fsea_copy(c, V, s->locals[v]);
  fsea_copy(c, B, s->locals[b]);
  // Values take on the escape state of the base before edges are added. If B = {4, 5} with 4
  // escaped and V = {5}, node 5 escapes here and the loop below then skips it.
  if (has_local_only(c, s, B)) propagate_local_escaped(c, s, V);
  if (fsea_intersects(c, B, s->escaped)) propagate_global_escaped(c, s, V);
  for (uint32_t n = 1; n < c->n_nodes; n++) {
    if (!fsea_has(B, n) || fsea_has(s->escaped, n)) continue;
    // Edges are added and none is removed, as they live in the context and are shared by the block
    // states. A failure to grow the rows ends the store with -1.
    if (add_edges(c, s, n, f, V) < 0) return -1;
  }
  return 0;
}

int add_edge(fsea_ctx *c, fsea_state *s, uint32_t n, uint32_t f, uint32_t t) {
  if (insure_size(c, s, n, f) < 0) return -1;
  uint64_t *row = c->edges[n][f];
  // changed is raised only for a new bit, so adding a known edge again does not report progress.
  if (!fsea_has(row, t)) {
    fsea_add(row, t);
    c->changed = 1;
  }
  return 0;
}

int add_edges(fsea_ctx *c, fsea_state *s, uint32_t n, uint32_t f, const uint64_t *set) {
  if (insure_size(c, s, n, f) < 0) return -1;
  uint64_t *row = c->edges[n][f];
  // Once changed is set there is no need to learn whether this row grew, so a plain union is
  // enough.
  if (c->changed) {
    for (uint32_t w = 0; w < c->n_words; w++) row[w] |= set[w];
  } else if (fsea_or(c, row, set)) {
    c->changed = 1;
  }
  return 0;
}

// ---- Monitors ---------------------------------------------------------------------------------

static bool any_escaped(const fsea_ctx *c, const fsea_state *s, const uint64_t *set) {
  return fsea_intersects(c, set, s->escaped) || fsea_intersects(c, set, s->local_escaped);
}

void sync_enter(fsea_ctx *c, fsea_state *s, uint32_t r, uint32_t k) {
  // A monitor number outside the tracked range is marked as escaping if it has a bit in the mask
  // and is ignored otherwise. The signed comparison puts each k out of range when n_sync is
  // negative.
  if (k >= FSEA_MAX_MONITORS || int64_t(k) >= c->n_sync) {
    if (k < FSEA_MAX_MONITORS) c->sync_escapes |= uint64_t(1) << k;
    return;
  }
  // The locked objects are kept also for a monitor that stays: the decisions keep them real.
  const uint64_t bit = uint64_t(1) << k;
  fsea_or(c, c->sync_objects[k], s->locals[r]);
  if (!(c->sync_escapes & bit) && any_escaped(c, s, s->locals[r])) c->sync_escapes |= bit;
}

void sync_exit(fsea_ctx *c, fsea_state *s, uint32_t k) {
  if (k >= FSEA_MAX_MONITORS || int64_t(k) >= c->n_sync) {
    if (k < FSEA_MAX_MONITORS) c->sync_escapes |= uint64_t(1) << k;
    return;
  }
  const uint64_t bit = uint64_t(1) << k;
  // The exit gets no register, so it tests the objects gathered by sync_enter. An object may
  // escape while it is locked, which the test at entry could not see.
  if (!(c->sync_escapes & bit) && any_escaped(c, s, c->sync_objects[k])) c->sync_escapes |= bit;
}

void dump_local_var(fsea_ctx *, fsea_state *) {}
void dump_node_field(fsea_ctx *, fsea_state *) {}
