// Renumbering by type. The first use of a register in the visiting order (blocks in table order;
// in each attribute the sources, by source count, then the destination) keeps its number; every
// other type the register is used with gets a new number the first time it is met, shared by the
// later uses of that type.
#include "quadgen/renumber_by_type.h"

#include <cstring>

#include "bbattr.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/quad_form.h"

int aliasGrow(w_pool_ctrl *pool, rnn_alias **table, uint32_t *capacity) {
  const uint32_t cap = *capacity + *capacity / 2 + 50;
  auto *t = static_cast<rnn_alias *>(jit_wmem_alloc(0, pool, sizeof(rnn_alias) * (cap + 1ull)));
  if (!t) return 1;
  memcpy(t, *table, sizeof(rnn_alias) * (*capacity + 1ull));
  *table = t;
  *capacity = cap;
  return 0;
}

int renameLocal(uint16_t *reg, uint32_t r, uint8_t t, rnn_alias *table, uint32_t *next_free) {
  uint32_t n = r;
  for (;;) {
    if (table[n].type == t) {
      *reg = (uint16_t)n;
      return 0;
    }
    if (table[n].next == 0) break;
    n = table[n].next;
  }
  // A double takes two numbers; nothing refers to the second, whose entry is still written so that
  // every entry of the map is defined.
  const uint32_t fresh = *next_free;
  const uint32_t width = t == 0x40 ? 2 : 1;
  if (fresh + width - 1 > RNN_MAX_REGISTER) return 1;
  *next_free = fresh + width;
  *reg = (uint16_t)fresh;
  table[n].next = fresh;
  table[fresh] = rnn_alias{0, t, 0, 0};
  if (width == 2) table[fresh + 1] = rnn_alias{0, 0, 0, 0};
  return 0;
}

namespace {

struct walk {
  w_pool_ctrl *pool;
  uint64_t *seen;
  rnn_alias *table;
  uint32_t capacity;
  uint32_t next_free;
  uint32_t n;  // registers as they were
};

int visit(walk &w, uint16_t kind, uint16_t *reg) {
  if (quad_kind_form(kind) != QF_REG) return 0;
  const uint32_t r = *reg;
  if (r >= w.n) return 0;  // not a register of this method: left alone
  const uint8_t t = (uint8_t)(kind & 0xf0);
  uint64_t &word = w.seen[r / 64];
  const uint64_t bit = 1ull << (r % 64);
  if (!(word & bit)) {
    word |= bit;
    w.table[r] = rnn_alias{0, t, 0, 0};
    return 0;
  }
  if (w.table[r].type == t) return 0;
  if (w.next_free + 2 > w.capacity && aliasGrow(w.pool, &w.table, &w.capacity)) return 1;
  return renameLocal(reg, r, t, w.table, &w.next_free);
}

int visit_attr(walk &w, cattr *c) {
  switch (c->oflags & OF_NSRC_MASK) {
    case 1:
      if (visit(w, c->slot[1].kind, &c->slot[1].reg)) return 1;
      break;
    case 2:
      if (visit(w, c->slot[1].kind, &c->slot[1].reg) || visit(w, c->slot[2].kind, &c->slot[2].reg)) return 1;
      break;
    case 3:
      for (oprand_node *n = quad_oprand_head(c); n; n = n->next)
        if (visit(w, n->kind, &n->value)) return 1;
      break;
    default:
      break;
  }
  return visit(w, c->slot[0].kind, &c->slot[0].reg);
}

}  // namespace

int rnn(minfo *mi) {
  const uint32_t n = mi->nlocals;
  if (n == 0) return 0;
  walk w{};
  w.n = n;
  w.pool = jit_wmem_init(0);
  if (!w.pool) return 1;
  const uint32_t words = (n + 63) / 64;
  w.seen = static_cast<uint64_t *>(jit_wmem_alloc(0, w.pool, sizeof(uint64_t) * words));
  w.capacity = n + n / 2 + 50;
  w.table = w.seen ? static_cast<rnn_alias *>(jit_wmem_alloc(0, w.pool, sizeof(rnn_alias) * (w.capacity + 1ull)))
                   : nullptr;
  if (!w.table) {
    jit_wmem_free(w.pool);
    return 1;
  }
  memset(w.seen, 0, sizeof(uint64_t) * words);
  memset(w.table, 0, sizeof(rnn_alias) * n);
  w.next_free = n;

  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!bb || (bb->flags & BB_DELETED)) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *c = bb->cattr[i];
      if (c->oflags & OF_REMOVED) continue;
      if (visit_attr(w, c)) {
        jit_wmem_free(w.pool);
        return 1;
      }
    }
  }

  auto *map = static_cast<rnn_alias *>(jit_wmem_alloc(0, mi->wmem, sizeof(rnn_alias) * (uint64_t)w.next_free));
  if (!map) {
    jit_wmem_free(w.pool);
    return 1;
  }
  memcpy(map, w.table, sizeof(rnn_alias) * (uint64_t)w.next_free);
  mi->rnn_map = map;
  mi->nlocals = (uint16_t)w.next_free;
  jit_wmem_free(w.pool);
  return 0;
}
