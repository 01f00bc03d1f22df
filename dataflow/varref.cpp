// Lists of definition positions (VARREF) and the comparison of operand chains. A list is
// ascending in unsigned 32-bit order and holds no duplicates; every list operation keeps that.
#include "dataflow.h"
#include "host/recovery.h"
#include "host/work_pool.h"
#include "minfo.h"

namespace {

// One node: from the top of the scratch arena while it has room, else alone from the dataflow
// pool in the unwinding form, so an exhausted pool leaves the attempt with -1 through its
// recovery point. Without a recovery point the answer can be null; it is never stored through.
VARREF *new_node(minfo *mi, dfinfo *df, uint32_t position, VARREF *next) {
  df_arena *a = &df->arena;
  VARREF *n;
  if (a->base && a->top >= sizeof(VARREF)) {
    a->top -= sizeof(VARREF);
    n = reinterpret_cast<VARREF *>(a->base + a->top);
  } else {
    n = static_cast<VARREF *>(jit_wmem_alloc(1, mi->wmem_df, sizeof(VARREF)));
    if (!n) {
      jit_raise(JIT_FAIL_NOMEM);
      return nullptr;
    }
  }
  n->position = position;
  n->next = next;
  return n;
}

// Inserts p at its place; 1 when a node was added.
int insert(minfo *mi, dfinfo *df, VARREF **head, uint32_t p) {
  VARREF *cur = *head;
  if (!cur || p < cur->position) {
    VARREF *n = new_node(mi, df, p, cur);
    if (!n) return 0;
    *head = n;
    return 1;
  }
  VARREF *prev = nullptr;
  while (cur && cur->position <= p) {
    if (cur->position == p) return 0;
    prev = cur;
    cur = cur->next;
  }
  VARREF *n = new_node(mi, df, p, cur);
  if (!n) return 0;
  prev->next = n;
  return 1;
}

// A fresh copy of a list, in its order.
VARREF *copy_list(minfo *mi, dfinfo *df, const VARREF *s) {
  VARREF *head = nullptr;
  VARREF **tail = &head;
  for (; s; s = s->next) {
    VARREF *n = new_node(mi, df, s->position, nullptr);
    if (!n) break;
    *tail = n;
    tail = &n->next;
  }
  return head;
}

}  // namespace

uint64_t SAME_VARREF0(const VARREF *a, const VARREF *b) {
  while (a && b) {
    if (a->position != b->position) return 0;
    a = a->next;
    b = b->next;
  }
  return !a && !b ? 1 : 0;
}

uint64_t SAME_VARREF(VARREF *const *a, VARREF *const *b, int64_t n) {
  for (int64_t i = 0; i < n; i++)
    if (!SAME_VARREF0(a[i], b[i])) return 0;
  return 1;
}

uint64_t SAME_CHAIN(uint64_t chain_a, uint64_t chain_b, uint32_t inline_a, uint32_t inline_b) {
  if (inline_a != inline_b) return 0;
  if (inline_a) return uint32_t(chain_a) == uint32_t(chain_b) ? 1 : 0;
  return SAME_VARREF0(reinterpret_cast<const VARREF *>(chain_a),
                      reinterpret_cast<const VARREF *>(chain_b));
}

void ADD_VARREF(minfo *mi, dfinfo *df, VARREF **a, int64_t i, uint32_t block, uint32_t index) {
  insert(mi, df, &a[i], varref_position(block, index));
}

void DUP_VARREF0(minfo *mi, dfinfo *df, VARREF **d, VARREF *const *s, int64_t i) {
  d[i] = copy_list(mi, df, s[i]);
}

void DUP_VARREF(minfo *mi, dfinfo *df, VARREF **d, VARREF *const *s, int64_t n) {
  for (int64_t i = n - 1; i >= 0; i--) DUP_VARREF0(mi, df, d, s, i);
}

uint64_t MERGE_VARREF(minfo *mi, dfinfo *df, VARREF **d, VARREF *const *s, int64_t n) {
  uint64_t changed = 0;
  for (int64_t i = n - 1; i >= 0; i--) {
    if (!s[i]) continue;
    if (!d[i]) {
      d[i] = copy_list(mi, df, s[i]);
      if (d[i]) changed = 1;
      continue;
    }
    for (const VARREF *p = s[i]; p; p = p->next)
      if (insert(mi, df, &d[i], p->position)) changed = 1;
  }
  return changed;
}
