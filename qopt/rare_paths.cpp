// Rare-path marks: the depth-first search from every start block that clears the mark of each
// block reached along frequent edges, its choice of the next successor, and the older forward
// propagation that no driver runs.
#include "qopt/rare_paths.h"

#include <cstring>

#include "bbattr.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"

namespace {

constexpr uint32_t CRO1_NCHAOPT = 0x80;  // crinfo.options[1]

inline int64_t abs_id(int32_t s) { return s < 0 ? -int64_t(s) : int64_t(s); }
inline bool visited(const uint64_t *v, int64_t id) { return (v[id >> 6] >> (id & 63)) & 1; }
inline void mark(uint64_t *v, int64_t id) { v[id >> 6] |= uint64_t(1) << (id & 63); }

bool switched_off() { return optionsSet[0] && queryOption("NSEPARATE_RARE_PATH"); }

const cattr *last_quad(const bbattr *b) {
  return b->n_cattr && b->cattr ? b->cattr[b->n_cattr - 1] : nullptr;
}

// Whether the search may go on from P through its successor `index`: P itself frequent, not from
// handler code into other code, the fast side of a hierarchy guard, not a branch side marked rare.
// A guard whose direction is neither 1 nor 2 names no slow side: its block counts as a branch.
bool frequent_edge(const bbattr *p, const bbattr *b, int64_t index) {
  if (p->flags2 & BB2_RARE) return false;
  if ((p->flags & BB_FROM_HANDLER) && !(b->flags & BB_FROM_HANDLER)) return false;
  const cattr *last = last_quad(p);
  if (!last) return true;
  if (cattr_opcode(last) == OPC_CHA_PATCH) {
    const unsigned direction = last->subop_h0 & 0xf;
    if (direction == 1) return index == 0;
    if (direction == 2) return index == 1;
  }
  if (index == 0 && (p->flags2 & BB2_SUCC0_RARE)) return false;
  if (index == 1 && (p->flags2 & BB2_SUCC1_RARE)) return false;
  return true;
}

struct Frame {
  int64_t block;
  int64_t index;  // successor index last taken
  int64_t mode;   // 1 or 2
};

// One search from start block s: clears the mark of every block reached along frequent edges and
// the pad flag of every block reached at all.
void search_from(minfo *mi, int64_t s, uint64_t *seen, Frame *stack) {
  const int64_t exit = int64_t(mi->n_bb) - 1;
  int64_t depth = 0;
  int64_t b = s;
  for (;;) {
    bbattr *bb = mi->bbattr[b];
    mark(seen, b);
    bb->flags &= ~BB_DELETED;
    int64_t next = 0, index = 0, mode = 0;
    bool descend = b != exit &&
                   dfs_search_next_path(mi, seen, b, bb_n_succ(mi, bb), 1, &next, &index, &mode);
    if (depth > 0) {
      const Frame &top = stack[depth - 1];
      if (frequent_edge(mi->bbattr[top.block], bb, top.index)) bb->flags2 &= ~BB2_RARE;
      else descend = false;
    }
    if (descend) {
      stack[depth++] = Frame{b, index, mode};
      b = next;
      continue;
    }
    // Back up to the nearest frame with an unvisited successor left.
    bool resumed = false;
    while (depth > 0) {
      Frame &f = stack[depth - 1];
      if (dfs_search_next_path(mi, seen, f.block, f.index, f.mode, &next, &index, &mode)) {
        f.index = index;
        f.mode = mode;
        b = next;
        resumed = true;
        break;
      }
      depth--;
    }
    if (!resumed) return;
  }
}

}  // namespace

int dfs_search_next_path(minfo *mi, const uint64_t *seen, int64_t block, int64_t count, int64_t mode,
                         int64_t *next, int64_t *index, int64_t *next_mode) {
  const bbattr *b = mi->bbattr[block];
  const uint32_t exit = mi->n_bb - 1;
  if (mode == 1) {
    for (int64_t i = count - 1; i >= 0; i--) {
      const int64_t t = abs_id(b->succ[i]);
      if (visited(seen, t)) continue;
      const bbattr *tb = mi->bbattr[t];
      bool preferred;
      if ((b->flags & BB_LOOP) && (!(tb->flags & BB_LOOP) || tb->loop_index != b->loop_index))
        preferred = true;  // the edge leaves the block's loop
      else if (b->flags & BB_TAKEN)
        preferred = i == 0;
      else
        preferred = bb_n_succ(mi, tb) > 0 && tb->succ[0] == int32_t(exit);
      if (preferred) {
        *next = t;
        *index = i;
        *next_mode = 1;
        return 1;
      }
    }
    count = bb_n_succ(mi, b);
  }
  for (int64_t i = count - 1; i >= 0; i--) {
    const int64_t t = abs_id(b->succ[i]);
    if (visited(seen, t)) continue;
    *next = t;
    *index = i;
    *next_mode = 2;
    return 1;
  }
  return 0;
}

int propagate_non_rare_path_with_dfs_search(minfo *mi) {
  if (switched_off()) return 0;
  w_pool_ctrl *pool = jit_wmem_init(0);
  if (!pool) return 1;
  const uint32_t n = mi->n_bb;
  const bbattr *entry = mi->bbattr[0];
  const uint32_t n_start = entry->n_succ;
  const uint64_t words = (n + 63) / 64;
  auto *saved = static_cast<uint64_t *>(jit_wmem_alloc(0, pool, 8 * (n_start ? n_start : 1)));
  auto *stack = static_cast<Frame *>(jit_wmem_alloc(0, pool, sizeof(Frame) * n));
  auto *seen = static_cast<uint64_t *>(jit_wmem_alloc(0, pool, 8 * words));
  if (!saved || !stack || !seen) {
    jit_wmem_free(pool);
    return 1;
  }
  for (uint32_t i = 0; i < n_start; i++) saved[i] = mi->bbattr[abs_id(entry->succ[i])]->flags2 & BB2_RARE;
  for (uint32_t b = 1; b + 1 < n; b++) mi->bbattr[b]->flags2 |= BB2_RARE;
  for (uint32_t i = 0; i < n_start; i++) {
    bbattr *s = mi->bbattr[abs_id(entry->succ[i])];
    s->flags2 = (s->flags2 & ~BB2_RARE) | uint32_t(saved[i]);
  }
  for (uint32_t i = 0; i < n_start; i++) {
    memset(seen, 0, 8 * words);
    search_from(mi, abs_id(entry->succ[i]), seen, stack);
  }
  jit_wmem_free(pool);
  return 0;
}

void propagate_rare_path_fwd(minfo *mi) {
  if (mi->crinfo && (mi->crinfo->options[1] & CRO1_NCHAOPT)) return;
  if (switched_off()) return;
  const uint32_t n = mi->n_bb;
  for (uint32_t b = 1; b + 1 < n; b++) mi->bbattr[b]->flags &= ~BB_LAYOUT_MARK;
  auto takes_part = [&](const bbattr *b) {
    if (b->n_cattr == 0 || b->flags == BB_DELETED) return false;
    for (uint32_t k = 1; k <= 2 && k <= b->n_cattr; k++)
      if (quad_is_conditional_branch(cattr_opcode(b->cattr[b->n_cattr - k]))) return false;
    return cattr_opcode(b->cattr[b->n_cattr - 1]) != OPC_CHA_PATCH;
  };
  // Marks flow forwards: the first pass hands each block's mark to the successors it reaches
  // first; every pass lets a frequent block make its rare successors frequent.
  bool first = true, changed = true;
  while (changed) {
    changed = false;
    for (uint32_t k = 0; k < mi->n_dfs; k++) {
      bbattr *b = mi->bbattr[mi->dfs[k]];
      if (!takes_part(b)) continue;
      const uint32_t rare = b->flags2 & BB2_RARE;
      for (uint32_t i = 0; i < bb_n_succ(mi, b); i++) {
        const int64_t s = abs_id(b->succ[i]);
        if (s == 0 || s + 1 >= int64_t(n)) continue;
        bbattr *sb = mi->bbattr[s];
        const uint32_t before = sb->flags2 & BB2_RARE;
        if (first && !(sb->flags & BB_LAYOUT_MARK)) {
          sb->flags |= BB_LAYOUT_MARK;
          sb->flags2 = (sb->flags2 & ~BB2_RARE) | rare;
        } else if (before) {
          sb->flags2 = (sb->flags2 & ~BB2_RARE) | rare;
        }
        if (before && !(sb->flags2 & BB2_RARE)) changed = true;
      }
    }
    first = false;
  }
  // A block that only a rare block reaches is rare.
  for (uint32_t k = 0; k < mi->n_dfs; k++) {
    const bbattr *b = mi->bbattr[mi->dfs[k]];
    if (!(b->flags2 & BB2_RARE)) continue;
    for (uint32_t i = 0; i < bb_n_succ(mi, b); i++) {
      const int64_t s = abs_id(b->succ[i]);
      if (s == 0 || s + 1 >= int64_t(n)) continue;
      if (mi->bbattr[s]->n_pred == 1) mi->bbattr[s]->flags2 |= BB2_RARE;
    }
  }
  for (uint32_t b = 1; b + 1 < n; b++) mi->bbattr[b]->flags &= ~BB_LAYOUT_MARK;
}
