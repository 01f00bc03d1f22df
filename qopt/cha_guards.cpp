// Class-hierarchy guard chains: the driver, the removal of interface guards class flow made
// redundant, the chain search with its slow-side and fast-side walks, the memory-access test and
// the layout marks. The rewrites themselves are in cha_rearrange.cpp.
#include "qopt/cha_guards.h"

#include <cstring>

#include "bbattr.h"
#include "dataflow/quad_edit.h"
#include "frontend/blockgraph.h"
#include "frontend/straighten.h"
#include "host/compile_entry.h"
#include "host/work_pool.h"
#include "minfo.h"

namespace {

constexpr uint32_t CRO1_NCHAOPT = 0x80;  // crinfo.options[1]
constexpr uint64_t kStackPerLevel = 140;  // native stack each level of the searches asks for

constexpr uint8_t kMemoryAccesses[] = {
    OPC_IALOAD, OPC_IASTORE, OPC_LALOAD, OPC_LASTORE, OPC_FALOAD, OPC_FASTORE, OPC_DALOAD,
    OPC_DASTORE, OPC_AALOAD, OPC_AASTORE, OPC_EALOAD, OPC_EASTORE, OPC_EGETFIELD, OPC_EPUTFIELD,
};

constexpr uint64_t access_word(int w) {
  uint64_t bits = 0;
  auto add = [&](int op) {
    if (op / 32 == w) bits |= uint64_t(1) << (op % 32);
  };
  for (uint8_t op : kMemoryAccesses) add(op);
  for (int op = OPC_IGETFIELD; op <= OPC_APUTSTATIC; op++) add(op);
  return bits;
}

inline int64_t abs_id(int32_t s) { return s < 0 ? -int64_t(s) : int64_t(s); }
inline bbattr *succ(minfo *mi, const bbattr *b, uint32_t i) { return mi->bbattr[abs_id(b->succ[i])]; }
inline bool visited(const bbattr *b) { return (b->flags & CHA_VISITED) != 0; }

cattr *last_quad(const bbattr *b) { return b->n_cattr && b->cattr ? b->cattr[b->n_cattr - 1] : nullptr; }

void clear_visited(minfo *mi) {
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) mi->bbattr[b]->flags &= ~CHA_VISITED;
}

// The block's last quadruple leaves the method: a throw, a value return or a subroutine return.
bool leaves_method(const bbattr *b) {
  const cattr *q = last_quad(b);
  if (!q) return false;
  const unsigned op = cattr_opcode(q);
  return op == OPC_ATHROW || (op >= OPC_IRETURN && op <= OPC_ARETURN) ||
         (op == OPC_OTHERS && cattr_kind(q) == OTHERS_RET);
}

// A chain record re-points the entry through which a side enters the merge block: its successor 0.
bool enters_by_successor_0(minfo *mi, const bbattr *p, const bbattr *m) {
  return p && bb_n_succ(mi, p) > 0 && abs_id(p->succ[0]) == m->id;
}

bool same_try_region(const bbattr *a, const bbattr *b) {
  const bool ta = (a->flags & BB_IN_TRY) != 0, tb = (b->flags & BB_IN_TRY) != 0;
  return ta == tb && (!ta || a->try_region == b->try_region);
}

// Quadruples and successor entries: what remove_nop may change.
uint64_t code_shape(const minfo *mi) {
  uint64_t succs = 0;
  for (uint32_t b = 0; b < mi->n_bb; b++) succs += mi->bbattr[b]->n_succ;
  return (uint64_t(mi->n_code) << 32) ^ succs;
}

// Changed quadruples or edges: the use-def chains and the cached analyses are stale.
void mark_changed(minfo *mi) {
  mi->flags |= MI_UD_STALE;
  if (mi->dfinfo) mi->dfinfo->flags |= DF_GRAPH_CHANGED;
}

}  // namespace

int (*cha_stack_space)(uint64_t) = availableStackSpace;

const uint64_t effective_instr[7] = {access_word(0), access_word(1), access_word(2), access_word(3),
                                     access_word(4), access_word(5), access_word(6)};

cattr *cha_guard_of(const bbattr *b) {
  cattr *q = last_quad(b);
  if (!q || cattr_opcode(q) != OPC_CHA_PATCH || (q->oflags & OF_REMOVED) || b->n_succ < 2) return nullptr;
  const unsigned direction = q->subop_h0 & 0xf;
  return direction == 1 || direction == 2 ? q : nullptr;
}

void set_effective_instr(minfo *) {}

void remove_redundant_cha_patch_for_invoke_interface(minfo *mi, int *dfs_rebuild, int *renumber) {
  for (uint32_t id = 1; id + 1 < mi->n_bb; id++) {
    bbattr *b = mi->bbattr[id];
    if (b->flags & BB_DELETED) continue;
    cattr *g = cha_guard_of(b);
    if (!g || ((g->subop_h0 >> 4) & 0xf) != CHA_KIND_INTERFACE) continue;
    const unsigned slow_index = cha_slow_index(g);
    bbattr *fast = succ(mi, b, cha_fast_index(g));
    bbattr *slow = succ(mi, b, slow_index);
    if (!(fast->flags2 & BB2_GUARD_CUT)) continue;
    ChangeNOP(mi, id, int32_t(b->n_cattr - 1));
    b->succ[0] = b->succ[slow_index];
    b->n_succ--;
    if (fast->n_pred > 0) fast->n_pred--;
    b->flags2 &= ~(BB2_PROFILED | BB2_NOT_TAKEN);
    b->flags &= ~BB_TAKEN;
    slow->flags2 &= ~(BB2_SLOW_SIDE | BB2_SLOW_SIDE2);
    *dfs_rebuild = 1;
    *renumber = 1;
  }
}

int dfs_search_cha_merge_along_slow_path(minfo *mi, bbattr **current, bbattr **pred) {
  if (!cha_stack_space(kStackPerLevel)) return -1;
  bbattr *b = *current;
  if (b->flags2 & BB2_JOIN) return 1;
  b->flags |= CHA_VISITED;
  bbattr *const entered_from = *pred;
  for (uint32_t i = 0; i < bb_n_succ(mi, b); i++) {
    bbattr *t = succ(mi, b, i);
    if (visited(t)) continue;
    *pred = b;
    *current = t;
    const int r = dfs_search_cha_merge_along_slow_path(mi, current, pred);
    if (r != 0) return r;
    *current = b;
    *pred = entered_from;
  }
  return 0;
}

int generate_fast_path_list_with_dfs_search(minfo *mi, bbattr *b, uint32_t merge_id, int64_t *depth,
                                            ChaFastPath **list, bbattr **pred, int *found) {
  bbattr *const entered_from = *pred;
  if (!cha_stack_space(kStackPerLevel)) return 1;
  if (b->flags2 & BB2_JOIN) {
    if (b->id == merge_id) {
      *found = 1;
      return 0;
    }
    (*depth)--;  // the walk leaves a nested guard's region
  }
  if (leaves_method(b)) {
    *found = 0;
    return 0;
  }
  // A guard opens a nested region, unless it is the second guard of the call site before it.
  cattr *g = cha_guard_of(b);
  bool opens = false;
  if (g) {
    const cattr *pg = entered_from ? cha_guard_of(entered_from) : nullptr;
    opens = !(pg && pg->subop_h1 == g->subop_h1);
  }
  b->flags |= CHA_VISITED;
  auto *node = static_cast<ChaFastPath *>(jit_wmem_alloc(0, mi->wmem, sizeof(ChaFastPath)));
  if (!node) return 1;
  node->block = b;
  node->depth = *depth;
  node->next = *list;
  *list = node;
  if (opens) (*depth)++;
  const uint32_t n = g ? 1 : bb_n_succ(mi, b);
  for (uint32_t i = 0; i < n; i++) {
    bbattr *t = succ(mi, b, g ? cha_fast_index(g) : i);
    if (visited(t)) continue;
    *pred = b;
    if (generate_fast_path_list_with_dfs_search(mi, t, merge_id, depth, list, pred, found)) return 1;
    if (*found) return 0;
    *pred = entered_from;
  }
  *found = 0;
  return 0;
}

int check_effective_instr(minfo *, const ChaFastPath *list) {
  for (const ChaFastPath *n = list; n; n = n->next) {
    const bbattr *b = n->block;
    if (b->n_cattr == 0 || b->flags == BB_DELETED) continue;
    if (n->depth > 1) break;
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      const unsigned op = cattr_opcode(b->cattr[i]);
      if ((effective_instr[op / 32] >> (op % 32)) & 1) return 1;
    }
  }
  return 0;
}

int search_cand_cha_for_optimization(minfo *mi, bbattr *first, bbattr **last_merge, ChaChain **chain,
                                     int *merge_if, bbattr **last_guard) {
  *chain = nullptr;
  *merge_if = 0;
  *last_merge = *last_guard = nullptr;
  ChaChain **tail = chain;
  // The guards already in the chain: a chain that comes back to one (around a loop) ends there.
  const uint64_t words = (mi->n_bb + 63) / 64;
  auto *in_chain = static_cast<uint64_t *>(jit_wmem_alloc(0, mi->wmem, 8 * words));
  if (!in_chain) return 1;
  memset(in_chain, 0, 8 * words);
  bbattr *g_block = first;
  for (;;) {
    in_chain[g_block->id >> 6] |= uint64_t(1) << (g_block->id & 63);
    const cattr *g = cha_guard_of(g_block);
    bbattr *slow = succ(mi, g_block, cha_slow_index(g));
    bbattr *fast = succ(mi, g_block, cha_fast_index(g));
    // Two guards of one call site: the fast side starts behind the second.
    if (const cattr *fg = cha_guard_of(fast); fg && fg->subop_h1 == slow->id)
      fast = succ(mi, fast, cha_fast_index(fg));
    bbattr *slow_pred = nullptr, *fast_pred = nullptr, *m = slow;
    clear_visited(mi);
    if (dfs_search_cha_merge_along_slow_path(mi, &m, &slow_pred) != 1) return 1;
    clear_visited(mi);
    int64_t depth = 0;
    ChaFastPath *fast_list = nullptr;
    int found = 0;
    if (generate_fast_path_list_with_dfs_search(mi, fast, m->id, &depth, &fast_list, &fast_pred, &found))
      return 1;
    const int accesses = found ? check_effective_instr(mi, fast_list) : 0;
    const bool before_ok = !(mi->bbattr[m->id - 1]->flags & CHA_NO_REARRANGE_BEFORE);
    const cattr *mg = cha_guard_of(m);
    const bool next_guard = mg && !(mg->subop_h0 & CHA_NO_CHAIN) &&
                            !((in_chain[m->id >> 6] >> (m->id & 63)) & 1);
    if (next_guard) {
      if (fast_pred == slow_pred) return 1;
      if (accesses && before_ok && m->n_pred <= 2 && same_try_region(g_block, m) &&
          enters_by_successor_0(mi, fast_pred, m) && enters_by_successor_0(mi, slow_pred, m)) {
        auto *r = static_cast<ChaChain *>(jit_wmem_alloc(0, mi->wmem, sizeof(ChaChain)));
        if (!r) return 1;
        *r = ChaChain{g_block, m, fast_pred, slow_pred, nullptr};
        *tail = r;
        tail = &r->next;
      }
      g_block = m;
      continue;
    }
    *last_merge = m;
    *last_guard = g_block;
    const cattr *mq = last_quad(m);
    *merge_if = mq && quad_is_conditional_branch(cattr_opcode(mq)) && accesses && before_ok;
    return 0;
  }
}

void set_prioritized_flag(minfo *mi) {
  for (uint32_t k = 0; k < mi->n_dfs; k++) {
    bbattr *b = mi->bbattr[mi->dfs[k]];
    if (b->flags & BB_DELETED) continue;
    const cattr *g = cha_guard_of(b);
    if (!g) continue;
    if ((g->subop_h0 & 0xf) == 1) b->flags2 |= BB2_NOT_TAKEN;
    else b->flags |= BB_TAKEN;
  }
}

int dfs_search_cha_merge_along_fast_path(minfo *mi, uint32_t merge_id, bbattr *b, bbattr **pred) {
  if (!cha_stack_space(kStackPerLevel)) return 0;
  if ((b->flags2 & BB2_JOIN) && b->id == merge_id) return 1;
  if (leaves_method(b)) return 0;
  b->flags |= CHA_VISITED;
  bbattr *const entered_from = *pred;
  for (uint32_t i = 0; i < bb_n_succ(mi, b); i++) {
    bbattr *t = succ(mi, b, i);
    if (visited(t)) continue;
    *pred = b;
    if (dfs_search_cha_merge_along_fast_path(mi, merge_id, t, pred)) return 1;
    *pred = entered_from;
  }
  return 0;
}

namespace {

// The interface guards, the chains and their rewrites, the renumbering; 1 when the compilation
// must be abandoned.
int chains(minfo *mi) {
  const uint64_t shape = code_shape(mi);
  remove_nop(mi);
  if (code_shape(mi) != shape) mark_changed(mi);
  int renumber = 0, dfs_rebuild = 0;
  remove_redundant_cha_patch_for_invoke_interface(mi, &dfs_rebuild, &renumber);
  set_effective_instr(mi);

  // The chains, from the depth-first order as it stands now (new blocks are not visited).
  const uint32_t n = mi->n_dfs;
  auto *order = static_cast<uint32_t *>(jit_wmem_alloc(0, mi->wmem, 4 * uint64_t(n ? n : 1)));
  if (!order) return 1;
  memcpy(order, mi->dfs, 4 * size_t(n));
  const uint32_t old_blocks = mi->n_bb;
  bbattr *remembered = nullptr;
  for (uint32_t k = 0; k < n; k++) {
    if (order[k] >= old_blocks) continue;
    bbattr *b = mi->bbattr[order[k]];
    if (b->flags & BB_DELETED) continue;
    const cattr *g = cha_guard_of(b);
    if (!g || (g->subop_h0 & CHA_NO_CHAIN)) continue;
    // A merge block belongs to the chain of an earlier guard; the second guard of a call site,
    // which shares the slow target of the guard before it, is stepped over with that one.
    if (b->flags2 & BB2_JOIN) {
      remembered = b;
      continue;
    }
    if (const cattr *rg = remembered ? cha_guard_of(remembered) : nullptr; rg && rg->subop_h1 == g->subop_h1) {
      remembered = b;
      continue;
    }
    ChaChain *chain = nullptr;
    bbattr *last_merge = nullptr, *last_guard = nullptr;
    int merge_if = 0;
    if (search_cand_cha_for_optimization(mi, b, &last_merge, &chain, &merge_if, &last_guard)) return 1;
    if (chain && rearrange_code_for_cha_optimization(mi, chain, last_merge, &renumber, &dfs_rebuild)) return 1;
    if (merge_if && rearrange_code_for_merge_if(mi, last_guard, last_merge, &renumber, &dfs_rebuild)) return 1;
    remembered = b;
  }
  if (renumber || dfs_rebuild) mark_changed(mi);
  if (renumber) {
    if (!bb_renumbering(mi, 0)) return 1;
    remove_nop(mi);
  }
  if (dfs_rebuild && !regenerate_dfs_list(mi)) return 1;
  return 0;
}

}  // namespace

int cha_opt(minfo *mi) {
  if (mi->crinfo && (mi->crinfo->options[1] & CRO1_NCHAOPT)) return 0;
  const int r = chains(mi);
  // The searches' visited marks go, also when the attempt is abandoned.
  for (uint32_t b = 0; b < mi->n_bb; b++) mi->bbattr[b]->flags &= ~CHA_VISITED;
  if (r) return 1;
  set_prioritized_flag(mi);
  return 0;
}
