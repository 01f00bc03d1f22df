// The escape summary a method leaves for the analyses of its callers: built from the exit state of
// a converged run over the nodes its callers can see (parameters, what it returns and what they
// reach), stored as a kind-5 element of the method's persistent data, compared, and released.
//
// Every part of a stored record comes from persistent memory (kind 5). The element's payload is
// one 8-byte word holding the record's address (null: every object escapes); the payload lies 12
// bytes into the element, so the word is read and written with memcpy.
#include <cstring>

#include "host/class_utils.h"
#include "host/code_memory.h"
#include "host/memory.h"
#include "host/options.h"
#include "host/pdata.h"
#include "host/recovery.h"
#include "minfo.h"
#include "qopt/escape.h"

namespace {

constexpr uint32_t NOT_IN_SUMMARY = 65535;

// Failure codes of the persistent allocations of a summary.
constexpr int FAIL_RECORD = -603;      // the record, nFields, succNodes, loadNodeFields
constexpr int FAIL_OUTSIDE = -606;     // outsideEdges
constexpr int FAIL_ROWS = -607;        // a node's row table
constexpr int FAIL_SETS = -609;        // returned, escaped
constexpr int FAIL_HEAP_ALLOC = -610;  // heap_alloc

uint32_t words_of(uint32_t nodes) { return (nodes + 63) / 64; }
bool has(const uint64_t *s, uint32_t n) { return (s[n >> 6] >> (n & 63)) & 1; }
void add(uint64_t *s, uint32_t n) { s[n >> 6] |= uint64_t(1) << (n & 63); }

void release_record(ea_summary *r) {
  if (!r) return;
  const uint32_t T = uint16_t(r->n_params + r->n_outside + r->n_allocs + 1);
  auto drop = [](void *p) {
    if (p) jit_mem_delayed_free2(p);
  };
  drop(r->returned);
  drop(r->escaped);
  drop(r->heap_alloc);
  if (r->succNodes) {
    for (uint32_t s = 0; s < T; s++) drop(r->succNodes[s]);
    drop(r->succNodes);
  }
  drop(r->reserved1);
  drop(r->reserved2);
  drop(r->pl_first);
  drop(r->pl_second);
  drop(r->nFields);
  if (r->n_outside) {
    drop(r->outsideEdges);
    drop(r->loadNodeFields);
  }
  drop(r);
}

// A zeroed persistent block; a null answer has left the compilation through its recovery point
// unless the thread has none (the partial record is released first).
void *part(ea_summary *record, uint64_t bytes, int code) {
  void *p = jit_mem_alloc(bytes ? bytes : 8, JIT_MEM_PERSISTENT);
  if (p) {
    memset(p, 0, bytes ? bytes : 8);
    return p;
  }
  release_record(record);
  jit_raise(code);
  return nullptr;
}

bool has_preexistence(const minfo *mi) {
  const auto *list = mi ? static_cast<const preexistence_list *>(mi->preexistence) : nullptr;
  return list && list->count > 0;
}

}  // namespace

int generate_summary(fsea_ctx *c, fsea_state *exit_state, const uint64_t *S1, minfo *mi) {
  if (optionsSet[0] && queryOption("NQFSEA_SAVE")) return 0;
  if (has_preexistence(mi)) return 0;
  // A transfer-entry compile is entered mid-way with the interpreter's objects: what it proves
  // about its parameters is not a summary of the method.
  if (mi && (mi->flags & MI_XFER)) return 0;
  const uint32_t N = c->n_nodes, P = c->n_params, Lp = c->n_outside, Ap = c->n_allocs;
  auto *map = static_cast<uint32_t *>(fsea_alloc(c, sizeof(uint32_t) * N));
  if (!map) {
    fsea_out_of_memory();
    return 1;
  }
  for (uint32_t i = P + 1; i < N; i++) map[i] = NOT_IN_SUMMARY;
  uint32_t O = 0;
  for (uint32_t k = 0; k < Ap; k++) {
    const uint32_t m = P + Lp + k + 1;
    if (m < N && has(S1, m)) map[m] = O++;
  }
  auto *r = static_cast<ea_summary *>(part(nullptr, sizeof(ea_summary), FAIL_RECORD));
  if (!r) return 1;
  r->exact = c->summary_exact;
  r->n_params = uint16_t(P);
  map[0] = 0;
  for (uint32_t i = 1; i <= P && i < N; i++) map[i] = i;
  uint32_t F = 0;
  for (uint32_t i = P + 1; i <= P + Lp && i < N; i++)
    if (has(S1, i)) map[i] = P + ++F;
  r->n_outside = uint16_t(F);
  r->n_allocs = uint16_t(O);
  const uint32_t T = P + F + O + 1, W = words_of(T);
  if (!(r->returned = static_cast<uint64_t *>(part(r, 8 * W, FAIL_SETS)))) return 1;
  if (!(r->escaped = static_cast<uint64_t *>(part(r, 8 * W, FAIL_SETS)))) return 1;
  if (!(r->heap_alloc = static_cast<uint64_t *>(part(r, 8 * W, FAIL_HEAP_ALLOC)))) return 1;
  if (!(r->nFields = static_cast<uint16_t *>(part(r, 2 * T, FAIL_RECORD)))) return 1;
  for (uint32_t k = 0; k < Ap; k++) {
    const uint32_t m = P + Lp + k + 1;
    if (m < N && map[m] != NOT_IN_SUMMARY) map[m] = P + F + map[m] + 1;
  }
  for (uint32_t i = 0; i < N; i++) {
    const uint32_t s = map[i];
    if (s == NOT_IN_SUMMARY) continue;
    if (has(c->returned, i)) add(r->returned, s);
    if (has(exit_state->escaped, i)) add(r->escaped, s);
    else if (has(c->heap_alloc, i)) add(r->heap_alloc, s);
  }
  add(r->escaped, 0);
  if (!(r->succNodes = static_cast<uint64_t ***>(part(r, sizeof(void *) * T, FAIL_RECORD)))) return 1;
  bool any_edge = false;
  for (uint32_t i = 1; i < N; i++) {
    const uint32_t s = map[i];
    if (s == NOT_IN_SUMMARY || has(r->escaped, s)) continue;
    const uint32_t rows = c->edge_count ? c->edge_count[i] : 0;
    r->nFields[s] = uint16_t(rows);
    if (rows == 0) continue;
    auto **table = static_cast<uint64_t **>(part(r, (sizeof(void *) + 8 * W) * rows, FAIL_ROWS));
    if (!table) return 1;
    // One block: the row pointers, then the rows.
    auto *sets = reinterpret_cast<uint64_t *>(table + rows);
    for (uint32_t f = 0; f < rows; f++) {
      table[f] = sets + uint64_t(f) * W;
      const uint64_t *row = c->edges[i] ? c->edges[i][f] : nullptr;
      if (!row) continue;
      for (uint32_t j = 0; j < N; j++) {
        if (!has(row, j)) continue;
        add(table[f], map[j] == NOT_IN_SUMMARY ? 0 : map[j]);
        any_edge = true;
      }
    }
    r->succNodes[s] = table;
  }
  if (!any_edge) {
    for (uint32_t s = 0; s < T; s++)
      if (r->succNodes[s]) jit_mem_delayed_free2(r->succNodes[s]);
    jit_mem_delayed_free2(r->succNodes);
    r->succNodes = nullptr;
  }
  if (F) {
    if (!(r->outsideEdges = static_cast<uint64_t **>(part(r, (sizeof(void *) + 8 * W) * (P + F), FAIL_OUTSIDE))))
      return 1;
    auto *sets = reinterpret_cast<uint64_t *>(r->outsideEdges + (P + F));
    for (uint32_t s = 0; s < P + F; s++) r->outsideEdges[s] = sets + uint64_t(s) * W;
    for (uint32_t i = 1; i <= P + Lp && i < N; i++) {
      const uint32_t s = map[i];
      if (s == NOT_IN_SUMMARY || !c->outside_rows || !c->outside_rows[i - 1]) continue;
      for (uint32_t j = P + 1; j <= P + Lp && j < N; j++)
        if (has(c->outside_rows[i - 1], j) && map[j] != NOT_IN_SUMMARY) add(r->outsideEdges[s - 1], map[j]);
    }
    if (!(r->loadNodeFields = static_cast<uint16_t *>(part(r, 2 * F, FAIL_RECORD)))) return 1;
    for (uint32_t k = 0; k < Lp; k++) {
      const uint32_t s = P + 1 + k < N ? map[P + 1 + k] : NOT_IN_SUMMARY;
      if (s != NOT_IN_SUMMARY) r->loadNodeFields[s - P - 1] = c->load_field ? c->load_field[k] : 0;
    }
  }
  bool found;
  fsea_stored_summary(c->method, &found);
  if (found) {
    release_record(r);
    return 0;
  }
  fsea_push_summary(c->method, r);
  return 0;
}

void fsea_pdata_free(void *payload) {
  if (!payload) return;
  ea_summary *r;
  memcpy(&r, payload, sizeof r);
  if (!r || fsea_builtin_summary(r)) return;
  release_record(r);
}

int compare_pl(const ea_pl *a, const ea_pl *b) {
  auto same = [](const char *x, const char *y) { return (!x && !y) || (x && y && strcmp(x, y) == 0); };
  return same(a->name2, b->name2) && same(a->name1, b->name1) && same(a->name3, b->name3) && a->word == b->word;
}

int compare_summary(const ea_summary *a, const ea_summary *b) {
  if (a->n_pl_first != b->n_pl_first || a->n_pl_second != b->n_pl_second || a->n_params != b->n_params ||
      a->n_outside != b->n_outside || a->n_allocs != b->n_allocs)
    return 0;
  const uint32_t T = uint32_t(a->n_params) + a->n_outside + a->n_allocs + 1, W = words_of(T);
  auto same_set = [W](const uint64_t *x, const uint64_t *y) {
    if (!x || !y) return x == y;
    return memcmp(x, y, 8 * W) == 0;
  };
  if (!same_set(a->returned, b->returned) || !same_set(a->escaped, b->escaped) ||
      !same_set(a->heap_alloc, b->heap_alloc))
    return 0;
  if (a->n_outside > 0) {
    if (!a->loadNodeFields || !b->loadNodeFields ||
        memcmp(a->loadNodeFields, b->loadNodeFields, 2 * a->n_outside) != 0)
      return 0;
    for (uint32_t s = 0; s < uint32_t(a->n_params) + a->n_outside; s++)
      if (!a->outsideEdges || !b->outsideEdges || !same_set(a->outsideEdges[s], b->outsideEdges[s])) return 0;
  }
  const auto *pa = static_cast<const ea_pl *>(a->pl_first), *pb = static_cast<const ea_pl *>(b->pl_first);
  for (uint32_t i = 0; i < a->n_pl_first; i++)
    if (!pa || !pb || !compare_pl(&pa[i], &pb[i])) return 0;
  pa = static_cast<const ea_pl *>(a->pl_second);
  pb = static_cast<const ea_pl *>(b->pl_second);
  for (uint32_t i = 0; i < a->n_pl_second; i++) {
    if (!pa || !pb || !compare_pl(&pa[i], &pb[i])) return 0;
    const auto *sa = static_cast<uint64_t *const *>(a->pl_second_sets);
    const auto *sb = static_cast<uint64_t *const *>(b->pl_second_sets);
    if (sa && sb && !same_set(sa[i], sb[i])) return 0;
  }
  if (!a->succNodes && !b->succNodes) return 1;
  if (!a->succNodes || !b->succNodes) return 0;
  for (uint32_t s = 0; s < T; s++) {
    const uint32_t rows = a->nFields ? a->nFields[s] : 0;
    if (rows != (b->nFields ? b->nFields[s] : 0u)) return 0;
    for (uint32_t f = 0; f < rows; f++) {
      const uint64_t *x = a->succNodes[s] ? a->succNodes[s][f] : nullptr;
      const uint64_t *y = b->succNodes[s] ? b->succNodes[s][f] : nullptr;
      if (!same_set(x, y)) return 0;
    }
  }
  return 1;
}
