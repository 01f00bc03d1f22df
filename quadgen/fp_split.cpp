// Floating-point local splitting: a local used both as a float or double and as an int, reference
// or long gets a second number for its floating-point uses, so that every local lives in one
// register file.
#include <cstring>

#include "bbattr.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/regalloc.h"

namespace {

// Blocks other than the entry pad whose locals tables are kept up to date.
bool has_table(const bbattr *b) { return b->n_cattr > 0 && !(b->flags & BB_DELETED) && b->lvtab; }

lv_entry *new_table(minfo *mi, w_pool_ctrl *pool, const lv_entry *old, uint32_t old_n, uint32_t new_n,
                    const uint16_t *map) {
  auto *t = static_cast<lv_entry *>(jit_wmem_alloc(0, pool, sizeof(lv_entry) * new_n));
  if (!t) return nullptr;
  memcpy(t, old, sizeof(lv_entry) * old_n);
  memset(t + old_n, 0, sizeof(lv_entry) * (new_n - old_n));
  for (uint32_t l = 0; l < old_n; l++) {
    if (!(old[l].flags & LV_FP_USE)) continue;
    uint32_t n = map[l];
    t[n].w0 = old[l].w0;
    t[n].w2 = old[l].w3;
    if (n != l) {
      t[n].flags = old[l].flags & ~LV_KEEP_ON_SPLIT;
      t[l].flags &= ~LV_FP_USE;
    }
  }
  (void)mi;
  return t;
}

}  // namespace

int regenerate_locals_tbl(minfo *mi) {
  const uint32_t old_n = mi->nlocals;
  if (old_n == 0) return 0;
  lv_entry *method = bb_lvtab(mi->bbattr[0]);
  uint16_t *map = nullptr;
  uint32_t k = 0;
  if (mi->maxstack != 0 && method) {
    for (uint32_t l = 0; l < old_n; l++) {
      uint32_t f = method[l].flags;
      if (!map) {
        if (!(f & LV_FP_USE)) continue;
        // Room for every local number in use after the split, so that any index below the new
        // minfo.nlocals can be looked up.
        map = static_cast<uint16_t *>(jit_wmem_alloc(0, mi->wmem, sizeof(uint16_t) * 2 * old_n));
        if (!map) return 1;
        for (uint32_t i = 0; i < 2 * old_n; i++) map[i] = (uint16_t)i;
      }
      if ((f & LV_FP_USE) && (f & LV_INTCLASS_USE)) map[l] = (uint16_t)(old_n + k++);
    }
  }
  mi->fp_split_map = map;
  // A split local also carries its slot's values: a transfer into compiled code fills it from the
  // slot (the local-alias table of the transfer's local map).
  mi->lvar_alias = k ? map : nullptr;
  mi->nlocals = (uint16_t)(old_n + k);

  if (k == 0) {
    auto copy_words = [&](lv_entry *t) {
      for (uint32_t l = 0; l < old_n; l++)
        if (t[l].flags & LV_FP_USE) t[l].w2 = t[l].w3;
    };
    if (method) copy_words(method);
    for (uint32_t id = 1; id + 1 < mi->n_bb; id++)
      if (has_table(mi->bbattr[id])) copy_words(bb_lvtab(mi->bbattr[id]));
  } else {
    w_pool_ctrl *pool = jit_wmem_init(0);
    if (!pool) return 1;
    const uint32_t new_n = mi->nlocals;
    lv_entry *m = new_table(mi, mi->wmem, method, old_n, new_n, map);
    if (!m) {
      jit_wmem_free(pool);
      return 1;
    }
    mi->bbattr[0]->lvtab = m;
    for (uint32_t id = 1; id + 1 < mi->n_bb; id++) {
      bbattr *b = mi->bbattr[id];
      if (!has_table(b)) continue;
      lv_entry *t = new_table(mi, pool, bb_lvtab(b), old_n, new_n, map);
      if (!t) {
        jit_wmem_free(pool);
        return 1;
      }
      b->lvtab = t;
    }
    if (mi->wmem_aux) jit_wmem_free(mi->wmem_aux);
    mi->wmem_aux = pool;
  }
  rewrite_instructions(mi, map);
  return 0;
}

void rewrite_instructions(minfo *mi, const uint16_t *map) {
  if (!map) return;
  for (uint32_t id = 1; id + 1 < mi->n_bb; id++) {
    bbattr *b = mi->bbattr[id];
    if ((b->flags & BB_DELETED) || !b->cattr) continue;
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      cattr *c = b->cattr[i];
      if (!c) continue;
      unsigned op = cattr_opcode(c);
      bool renumber = op == OPC_FLOAD || op == OPC_FSTORE || op == OPC_DLOAD || op == OPC_DSTORE ||
                      (op == OPC_STLD && (cattr_kind(c) == 6 || cattr_kind(c) == 7));
      if (renumber) {
        if (c->subop_h0 < mi->nlocals) c->subop_h0 = map[c->subop_h0];
      } else if (((op == OPC_SYNCENTER || op == OPC_SYNCEXIT) && cattr_kind(c) == 1) ||
                 (op == OPC_CHA_PATCH && (c->subop_h0 & 0x3000) == 0x1000)) {
        c->target = (uint64_t)(int64_t)(int32_t)(uint32_t)c->target;
      }
    }
  }
}
