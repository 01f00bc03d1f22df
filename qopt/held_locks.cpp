// Held-lock sets for the conversion of a caught throw into a branch: which monitor enters are held
// in each block, and which are still held at a given quadruple, innermost first, so that the
// branch can release them in that order.
//
// Enters are numbered along the sync table: entries in id order, removed ones skipped, each
// entry's enters in position order. Per block, `entered` holds the enters held at its entry or
// entered inside it, `exited` those whose exit lies in it (n_enter bits, least significant first).
// The walk goes round by round from the entry; a block is appended to the next round's list at
// most once (a listed set), so a list never holds more blocks than the method has.
#include <cstring>

#include "host/work_pool.h"
#include "minfo.h"
#include "qopt/lock_opt.h"
#include "vmrecords.h"

namespace {

inline bool bit(const uint64_t *v, uint64_t k) { return (v[k >> 6] >> (k & 63)) & 1; }
inline void set_bit(uint64_t *v, uint64_t k) { v[k >> 6] |= uint64_t(1) << (k & 63); }
inline void clear_bit(uint64_t *v, uint64_t k) { v[k >> 6] &= ~(uint64_t(1) << (k & 63)); }

struct Walk {
  minfo *mi;
  sync_global_info *info;
  uint32_t words;     // words of an enter set
  uint32_t bwords;    // words of a block set
  uint64_t *current;  // the held set while a block is walked
  uint64_t *visited;
  uint64_t *queued;   // blocks queued by the current block step
  uint64_t *listed;   // blocks on the next list
  uint32_t *next;
  uint32_t n_next;
  bool synchronized;
};

uint64_t *enter_set(sync_global_info *info, uint32_t words, uint32_t b, bool exited) {
  return (exited ? info->exited : info->entered) + uint64_t(b) * words;
}

void *pool_alloc(w_pool_ctrl *pool, uint64_t bytes) { return jit_wmem_alloc(0, pool, bytes ? bytes : 8); }

void propagate_sync_info(Walk &w, uint32_t t) {
  if (t >= w.mi->n_bb || t == w.mi->n_bb - 1) return;
  uint64_t *in = enter_set(w.info, w.words, t, false);
  if (!bit(w.visited, t)) {
    memcpy(in, w.current, sizeof(uint64_t) * w.words);
    if (!bit(w.listed, t)) {
      set_bit(w.listed, t);
      w.next[w.n_next++] = t;
    }
    return;
  }
  if (memcmp(in, w.current, sizeof(uint64_t) * w.words) != 0) w.info->consistent = 0;
}

bool queue(Walk &w, uint32_t t) {
  if (t >= w.mi->n_bb || bit(w.queued, t)) return false;
  set_bit(w.queued, t);
  return true;
}

void set_and_propagate_sync_info(Walk &w, uint32_t b) {
  minfo *mi = w.mi;
  sync_global_info *info = w.info;
  if (b >= mi->n_bb || bit(w.visited, b)) return;
  memset(w.queued, 0, sizeof(uint64_t) * w.bwords);
  set_bit(w.visited, b);
  bbattr *bb = mi->bbattr[b];
  if (!bb) return;
  uint64_t *entered = enter_set(info, w.words, b, false);
  uint64_t *exited = enter_set(info, w.words, b, true);
  if ((bb->flags2 & (BB2_XFER_RESUME | BB2_XFER_BLOCK)) && w.synchronized && info->n_enter > 0) set_bit(entered, 0);
  memcpy(w.current, entered, sizeof(uint64_t) * w.words);
  for (uint32_t i = 0; i < bb->n_cattr; i++) {
    const cattr *q = bb->cattr[i];
    if (!q || (q->oflags & OF_REMOVED)) continue;
    const unsigned op = cattr_opcode(q);
    if (op == OPC_SYNCENTER) {
      const int64_t k = search_for_syncenter(info->enter_pos, info->n_enter, b, i);
      if (k >= 0) {
        set_bit(entered, uint64_t(k));
        set_bit(w.current, uint64_t(k));
      }
    } else if (op == OPC_SYNCEXIT) {
      const int64_t k =
          search_for_syncenter_by_id(info->enter_pos, info->n_enter, mi->bbattr, w.current, q->subop_h0);
      if (k >= 0) {
        set_bit(exited, uint64_t(k));
        clear_bit(w.current, uint64_t(k));
      }
    } else if (op == OPC_JSR) {
      const uint32_t t = uint32_t(q->target);
      if (queue(w, t)) propagate_sync_info(w, t);
    }
  }
  uint32_t handlers_room = mi->n_ehandler + 1;
  auto *handlers = static_cast<uint32_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint32_t) * handlers_room));
  const uint32_t n_succ = b == 0 ? (bb->n_succ ? 1 : 0) : bb->n_succ;
  for (uint32_t k = n_succ; k-- > 0 && info->consistent;) {
    const int32_t sid = bb->succ[k];
    const uint32_t s = uint32_t(sid < 0 ? -sid : sid);
    if (!queue(w, s)) continue;
    propagate_sync_info(w, s);
    const bbattr *sb = s < mi->n_bb ? mi->bbattr[s] : nullptr;
    if (!sb || sb->try_region < 0 || sb->try_region == bb->try_region || bit(w.visited, s)) continue;
    const uint32_t n = sync_region_handlers(mi, sb->try_region, handlers, handlers_room);
    for (uint32_t j = 0; j < n && j < handlers_room && info->consistent; j++)
      if (queue(w, handlers[j])) propagate_sync_info(w, handlers[j]);
  }
}

}  // namespace

uint64_t init_bb_sync_info(minfo *mi, sync_global_info *info, dfinfo *, w_pool_ctrl *pool, int64_t n) {
  if (n < 1) return 0;
  const uint32_t n_bb = mi->n_bb;
  Walk w{};
  w.mi = mi;
  w.info = info;
  w.words = uint32_t((n + 63) / 64);
  w.bwords = (n_bb + 63) / 64;
  w.synchronized = mi->mb && (mi->mb->access & ACC_SYNCHRONIZED);
  info->enter_pos = static_cast<uint16_t *>(pool_alloc(pool, sizeof(uint16_t) * 2 * uint64_t(n)));
  info->entered = static_cast<uint64_t *>(pool_alloc(pool, sizeof(uint64_t) * w.words * uint64_t(n_bb)));
  info->exited = static_cast<uint64_t *>(pool_alloc(pool, sizeof(uint64_t) * w.words * uint64_t(n_bb)));
  w.current = static_cast<uint64_t *>(pool_alloc(pool, sizeof(uint64_t) * w.words));
  w.visited = static_cast<uint64_t *>(pool_alloc(pool, sizeof(uint64_t) * w.bwords));
  w.queued = static_cast<uint64_t *>(pool_alloc(pool, sizeof(uint64_t) * w.bwords));
  w.listed = static_cast<uint64_t *>(pool_alloc(pool, sizeof(uint64_t) * w.bwords));
  uint32_t *lists[2] = {static_cast<uint32_t *>(pool_alloc(pool, sizeof(uint32_t) * n_bb)),
                        static_cast<uint32_t *>(pool_alloc(pool, sizeof(uint32_t) * n_bb))};
  if (!info->enter_pos || !info->entered || !info->exited || !w.current || !w.visited || !w.queued ||
      !w.listed || !lists[0] || !lists[1])
    return 1;
  memset(info->entered, 0, sizeof(uint64_t) * w.words * n_bb);
  memset(info->exited, 0, sizeof(uint64_t) * w.words * n_bb);
  memset(w.visited, 0, sizeof(uint64_t) * w.bwords);

  // Enter numbers along the table.
  int64_t k = 0;
  for (int32_t s = 0; s < info->count && k < n; s++) {
    const sync_entry &e = info->table[s];
    if (e.flags & SE_REMOVED) continue;
    if (e.flags & SE_ONE_ENTER) {
      const uint32_t p = uint32_t(e.enters);
      info->enter_pos[2 * k] = uint16_t(sync_pos_block(p));
      info->enter_pos[2 * k + 1] = uint16_t(sync_pos_index(p));
      k++;
      continue;
    }
    for (auto *node = reinterpret_cast<const sync_pos *>(e.enters); node && k < n; node = node->next, k++) {
      info->enter_pos[2 * k] = uint16_t(sync_pos_block(node->position));
      info->enter_pos[2 * k + 1] = uint16_t(sync_pos_index(node->position));
    }
  }
  info->n_enter = int32_t(k);
  if (k < 1) return 0;

  // Rounds from the first block of the visiting order, then from the transfer block.
  uint32_t roots[2] = {info->n_dfs > 0 && info->dfs ? info->dfs[0] : 0, 0};
  uint32_t n_roots = 1;
  for (uint32_t b = 1; b + 1 < n_bb; b++)
    if (mi->bbattr[b] && (mi->bbattr[b]->flags2 & BB2_XFER_BLOCK)) {
      roots[n_roots++] = b;
      break;
    }
  for (uint32_t r = 0; r < n_roots && info->consistent; r++) {
    uint32_t *cur = lists[0];
    uint32_t n_cur = 0;
    if (!bit(w.visited, roots[r])) cur[n_cur++] = roots[r];
    int which = 0;
    while (info->consistent && n_cur > 0) {
      w.next = lists[1 - which];
      w.n_next = 0;
      memset(w.listed, 0, sizeof(uint64_t) * w.bwords);
      for (uint32_t j = 0; j < n_cur && info->consistent; j++) set_and_propagate_sync_info(w, cur[j]);
      which = 1 - which;
      cur = lists[which];
      n_cur = w.n_next;
    }
  }
  return 0;
}

int64_t search_for_syncenter(const uint16_t *pairs, int64_t n, uint32_t block, uint32_t index) {
  for (int64_t k = 0; k < n; k++)
    if (pairs[2 * k] == block && pairs[2 * k + 1] == index) return k;
  return -1;
}

int64_t search_for_syncenter_by_id(const uint16_t *pairs, int64_t n, bbattr *const *blocks,
                                   const uint64_t *set, uint32_t id) {
  for (int64_t k = 0; k < n; k++) {
    if (!bit(set, uint64_t(k))) continue;
    const bbattr *b = blocks[pairs[2 * k]];
    if (!b || pairs[2 * k + 1] >= b->n_cattr) continue;
    if (b->cattr[pairs[2 * k + 1]]->subop_h0 == id) return k;
  }
  return -1;
}

void insertSyncenterToUnexitArray(minfo *mi, sync_global_info *info, uint16_t *out, int64_t,
                                  uint32_t enter_index, uint32_t enter_block, int64_t count) {
  const uint32_t words = uint32_t((info->n_enter + 63) / 64);
  const uint32_t id = mi->bbattr[enter_block]->cattr[enter_index]->subop_h0;
  int64_t j = 0;
  for (; j < count; j++) {
    // Does the block of the pair at j hold an enter of e's region? Then e is outer to it.
    const uint64_t *held = enter_set(info, words, out[2 * j], false);
    if (search_for_syncenter_by_id(info->enter_pos, info->n_enter, mi->bbattr, held, id) < 0) break;
  }
  for (int64_t m = count; m > j; m--) {
    out[2 * m] = out[2 * (m - 1)];
    out[2 * m + 1] = out[2 * (m - 1) + 1];
  }
  out[2 * j] = uint16_t(enter_block);
  out[2 * j + 1] = uint16_t(enter_index);
}

int64_t search_for_unexited_syncenter(minfo *mi, sync_global_info *info, uint32_t index, uint32_t block,
                                      uint16_t *out) {
  const uint32_t words = uint32_t((info->n_enter + 63) / 64);
  const uint64_t *entered = enter_set(info, words, block, false);
  const uint64_t *exited = enter_set(info, words, block, true);
  int64_t count = 0;
  for (int64_t k = 0; k < info->n_enter; k++) {
    if (!bit(entered, uint64_t(k)) || bit(exited, uint64_t(k))) continue;
    const uint32_t eb = info->enter_pos[2 * k], ei = info->enter_pos[2 * k + 1];
    if (eb == block && ei >= index) continue;
    insertSyncenterToUnexitArray(mi, info, out, k, ei, eb, count);
    count++;
  }
  return count;
}
