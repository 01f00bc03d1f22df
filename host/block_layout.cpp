// Block layout before emission: cold-code reordering keeps likely successors next to each other,
// rare-path reordering moves the rare blocks to the end. Both replace minfo.dfs.
#include <cstring>

#include "bbattr.h"
#include "host/pipeline.h"
#include "host/work_pool.h"
#include "minfo.h"

namespace {

// Block id sets are packed 64 to a word: id 70 is bit 6 of word 1. No bounds check is made, so ids
// must be tested against n_bb first.
inline bool bit(const uint64_t *set, uint32_t id) { return (set[id >> 6] >> (id & 63)) & 1; }
inline void set_bit(uint64_t *set, uint32_t id) { set[id >> 6] |= uint64_t(1) << (id & 63); }
inline void clear_bit(uint64_t *set, uint32_t id) { set[id >> 6] &= ~(uint64_t(1) << (id & 63)); }

cattr *last_attr(const bbattr *b) {
  return b->n_cattr && b->cattr ? b->cattr[b->n_cattr - 1] : nullptr;
}

bool ends_with(const bbattr *b, unsigned opcode) {
  const cattr *c = last_attr(b);
  return c && cattr_opcode(c) == opcode;
}

bool rare(const bbattr *b) { return b->flags2 & BB2_RARE; }
// Successor ids may be negative or past the table; such an id counts as not rare instead of
// indexing bbattr.
bool rare_id(const minfo *mi, int32_t id) {
  return id >= 0 && uint32_t(id) < mi->n_bb && rare(mi->bbattr[id]);
}
bool in_loop_id(const minfo *mi, int32_t id, int16_t loop) {
  return id >= 0 && uint32_t(id) < mi->n_bb && (mi->bbattr[id]->flags & BB_LOOP) &&
         mi->bbattr[id]->loop_index == loop;
}

// A block 1 .. n_bb - 2 (neither pad).
bool real_block(const minfo *mi, int32_t id) { return id >= 1 && uint32_t(id) + 1 < mi->n_bb; }

// The block directly before `id` ends with OPC_JSR (id is the return point of that jsr).
bool after_jsr(const minfo *mi, int32_t id) {
  // The real_block test runs first, so id - 1 is at least 0 here.
  return real_block(mi, id) && ends_with(mi->bbattr[id - 1], OPC_JSR);
}

// Compares and branches whose final word loses its bit 0x80000000 once laid out.
bool compare_or_branch(unsigned op) {
  switch (op) {
    case OPC_ICMP1: case OPC_GOTO: case OPC_ICMP2: case OPC_FCMP2: case OPC_FCMP2_JMP:
    case OPC_DCMP2_JMP: case OPC_DCMP2: case OPC_IOP2_JMP: case OPC_CHA_PATCH: case OPC_ACMP2:
    case OPC_ACMP1: case OPC_LCMP2: case OPC_LCMP2_JMP: case OPC_MBCMP_JMP: case OPC_MTCMP_JMP:
    case OPC_SCMP2: case OPC_LOOP_JMP:
      return true;
    default:
      return false;
  }
}

constexpr int32_t kNone = -1;

}  // namespace

// Depth-first layout from start, appended to O at pos; returns the position after the last block
// written. V marks blocks already placed or off limits and carries over between calls. S1 adds
// blocks chosen as a preferred successor, S2 blocks stacked for either reason. A start already in
// V yields nothing.
uint32_t reorder_cold_code_from_block(minfo *mi, uint32_t start, uint64_t *V, uint32_t *Q,
                                      uint32_t qsize, uint64_t *S1, uint64_t *S2, uint32_t *O,
                                      uint32_t pos) {
  const uint32_t n_bb = mi->n_bb;
  const uint32_t words = (n_bb + 63) / 64;
  const int32_t exit_id = int32_t(n_bb) - 1;
  memcpy(S1, V, words * sizeof(uint64_t));
  memcpy(S2, V, words * sizeof(uint64_t));
  uint32_t top = 0;
  Q[0] = start;
  set_bit(S1, start);
  set_bit(S2, start);
  // The stack grows downwards and wraps from slot 0 to qsize - 1. Popping start leaves top at 1,
  // which from then on means empty, so at most qsize - 1 entries may be pending.
  auto push = [&](uint32_t id) {
    top = top == 0 ? qsize - 1 : top - 1;
    Q[top] = id;
  };
  while (top != 1) {
    uint32_t b = Q[top];
    top = top + 1 == qsize ? 0 : top + 1;
    // A block can be stacked twice, first as a later choice and then as a preferred one; the copy
    // popped second is dropped here.
    if (bit(V, b)) continue;
    set_bit(V, b);
    set_bit(S1, b);
    set_bit(S2, b);
    O[pos++] = b;
    bbattr *block = mi->bbattr[b];
    const uint32_t n = block->n_succ;
    const int32_t *s = block->succ;
    if (n == 0) continue;

    // The preferred successor p.
    int32_t p = kNone;
    if (n == 1) {
      int32_t t = s[0];
      if (real_block(mi, t) && mi->bbattr[t]->n_pred != 1 && after_jsr(mi, t) &&
          mi->bbattr[t - 1]->n_succ > 0 && mi->bbattr[t - 1]->succ[0] == t &&
          !ends_with(block, OPC_JSR))
        continue;  // a jsr return point is laid out after its jsr
      p = t;
    } else if (n == 2) {
      int32_t s0 = s[0], s1 = s[1];
      if (ends_with(block, OPC_CHA_PATCH)) {
        p = s0;
      } else if (s0 >= 0 && bit(S1, s0)) {
        // With one side already chosen, the other is preferred; with both chosen, nothing is, and
        // the next block comes from the stack.
        p = s1 >= 0 && bit(S1, s1) ? kNone : s1;
      } else if (s1 >= 0 && bit(S1, s1)) {
        p = s0;
      } else if (block->flags & BB_TAKEN) {
        // A jsr return point is not pulled forward even on the favoured side, since it belongs
        // directly behind its jsr.
        p = after_jsr(mi, s1) ? s0 : s1;
      } else if ((block->flags2 & BB2_NOT_TAKEN) || rare_id(mi, s1)) {
        p = s0;
      } else if (rare_id(mi, s0)) {
        p = s1;
      } else if (block->flags & BB_LOOP) {
        int16_t loop = block->loop_index;
        if (in_loop_id(mi, s0, loop)) p = s0;
        else if (in_loop_id(mi, s1, loop)) p = s1;
        else p = s0;
      } else {
        p = s0;
      }
    } else {
      // With three or more successors the first one that is not rare wins; s[0] stays the choice
      // when all are rare.
      p = s[0];
      for (uint32_t i = 0; i < n; i++)
        if (s[i] >= 0 && uint32_t(s[i]) < n_bb && !rare_id(mi, s[i])) {
          p = s[i];
          break;
        }
    }

    // The others first, then p, which is therefore laid out next.
    for (uint32_t i = 0; i < n; i++) {
      // For successors 5, 6, 7 with p = 5, the pushes are 6, 7, 5: block 5 and what it leads to
      // are laid out first, then 7, then 6. The exit pad is never stacked, because the caller
      // appends it.
      int32_t t = s[i];
      if (t < 0 || t == p || t == exit_id || uint32_t(t) >= n_bb) continue;
      if (bit(S2, t) || bit(S1, t)) continue;
      set_bit(S2, t);
      push(uint32_t(t));
    }
    // Only S1 is tested, not S2, so a block already waiting as a later choice can still be brought
    // forward.
    if (p != kNone && p >= 0 && p != exit_id && uint32_t(p) < n_bb && !bit(S1, p)) {
      set_bit(S1, p);
      set_bit(S2, p);
      push(uint32_t(p));
    }

    cattr *last = last_attr(block);
    if (last && compare_or_branch(cattr_opcode(last))) last->word0 &= ~0x80000000u;
  }
  return pos;
}

void reorder_cold_code(minfo *mi) {
  const uint32_t n_bb = mi->n_bb;
  if (n_bb < 2 || !mi->bbattr || !mi->dfs) return;
  const uint32_t words = (n_bb + 63) / 64;
  // The stack holds each block at most twice (once as a later choice, once as the preferred one).
  const uint32_t qsize = 2 * (n_bb + 1);
  auto *Q = static_cast<uint32_t *>(jit_wmem_alloc(1, mi->wmem_pass, sizeof(uint32_t) * qsize));
  auto *O = static_cast<uint32_t *>(jit_wmem_alloc(1, mi->wmem_pass, sizeof(uint32_t) * n_bb));
  auto *V = static_cast<uint64_t *>(jit_wmem_alloc(1, mi->wmem_pass, sizeof(uint64_t) * words));
  auto *S1 = static_cast<uint64_t *>(jit_wmem_alloc(1, mi->wmem_pass, sizeof(uint64_t) * words));
  auto *S2 = static_cast<uint64_t *>(jit_wmem_alloc(1, mi->wmem_pass, sizeof(uint64_t) * words));
  // Everything starts off limits; each pass below opens just its own blocks, which keeps a walk
  // from leaving its region.
  memset(V, 0xff, sizeof(uint64_t) * words);

  // Subroutine bodies, each in its own order.
  for (uint32_t j = 0; j < mi->n_jsr; j++) {
    jsr_entry *e = &mi->jsr[j];
    if (!e->n_block || !e->block) continue;
    for (uint32_t i = 0; i < e->n_block; i++) clear_bit(V, e->block[i]);
    uint32_t n = reorder_cold_code_from_block(mi, e->block[0], V, Q, qsize, S1, S2, O, 0);
    memcpy(e->block, O, sizeof(uint32_t) * (n < e->n_block ? n : e->n_block));
  }

  // The method: the entry pad first, then from each successor of the entry pad.
  O[0] = 0;
  // This also reopens any dfs block that a subroutine pass has marked as placed.
  for (uint32_t i = 0; i < mi->n_dfs; i++) clear_bit(V, mi->dfs[i]);
  uint32_t pos = 1;
  bbattr *entry = mi->bbattr[0];
  for (uint32_t i = 0; i < entry->n_succ; i++) {
    int32_t s = entry->succ[i];
    if (s <= 0 || uint32_t(s) >= n_bb) continue;
    // An earlier successor's walk may have placed this block already.
    if (bit(V, s) || (mi->bbattr[s]->flags & BB_DELETED)) continue;
    pos = reorder_cold_code_from_block(mi, uint32_t(s), V, Q, qsize, S1, S2, O, pos);
  }
  if (pos < n_bb) O[pos++] = n_bb - 1;
  memcpy(mi->dfs, O, sizeof(uint32_t) * (pos < mi->n_dfs ? pos : mi->n_dfs));
}

// A stable partition: both groups keep their relative order and the final entry stays last even if
// rare. With dfs 0, 3, 1, 2, 4 and only 3 rare, the result is 0, 1, 2, 3, 4.
void path_reordering(minfo *mi) {
  uint32_t n = mi->n_dfs;
  if (n == 0 || !mi->dfs) return;
  // This array becomes minfo.dfs itself, so it has room for bb_capacity entries, not just the
  // current n.
  auto *list = static_cast<uint32_t *>(
      jit_wmem_alloc(1, mi->wmem, sizeof(uint32_t) * (mi->bb_capacity > n ? mi->bb_capacity : n)));
  uint32_t k = 0;
  for (uint32_t i = 0; i + 1 < n; i++)
    if (!rare(mi->bbattr[mi->dfs[i]])) list[k++] = mi->dfs[i];
  for (uint32_t i = 0; i + 1 < n; i++)
    if (rare(mi->bbattr[mi->dfs[i]])) list[k++] = mi->dfs[i];
  list[k++] = mi->dfs[n - 1];
  mi->dfs = list;
}
