// Block-graph editing: growing the tables of the compile context before an insertion, slotting new
// runs of blocks into the numbering, rewriting every block id the context holds, copying
// code-attribute tables, and the small block-list helpers of the loop passes.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/blockgraph.h"
#include "host/code_memory.h"
#include "host/recovery.h"
#include "host/work_pool.h"
#include "minfo.h"

uint32_t jit_bb_table_limit = BB_TABLE_MAX;

// Leaves the compilation as exhausted work memory does. Outside a compilation there is no way on:
// going on would write past the end of a table.
[[noreturn]] static void fail_compilation() {
  jit_raise(JIT_FAIL_NOMEM);
  fprintf(stderr, "JIT ERROR: block-graph tables cannot grow outside a compilation\n");
  abort();
}

void *bb_table_alloc(w_pool_ctrl *pool, uint64_t size) {
  void *p = jit_wmem_alloc(1, pool, size);
  if (!p) fail_compilation();
  return p;
}

// ---------------------------------------------------------------------------------------------
// Code-attribute tables.

// Copies go backwards only when the destination starts inside the source run above its start, so
// a shift by one entry in either direction reads every entry before it is overwritten.
static bool copy_backwards(cattr **dst, cattr **src, int64_t n) {
  return src < dst && dst < src + n;
}

void catbl_ncopy(cattr **dst, cattr **src, int64_t n) {
  if (n <= 0 || dst == src) return;
  if (copy_backwards(dst, src, n)) {
    for (int64_t i = n - 1; i >= 0; i--) dst[i] = src[i];
  } else {
    for (int64_t i = 0; i < n; i++) dst[i] = src[i];
  }
}

void codeattr_ncopy(cattr **dst, cattr **src, int64_t n) {
  if (n <= 0 || dst == src) return;
  if (copy_backwards(dst, src, n)) {
    for (int64_t i = n - 1; i >= 0; i--)
      if (dst[i] != src[i]) memcpy(dst[i], src[i], sizeof(cattr));
  } else {
    for (int64_t i = 0; i < n; i++)
      if (dst[i] != src[i]) memcpy(dst[i], src[i], sizeof(cattr));
  }
}

void catbl_ncopy_with_allocation(cattr **dst, cattr **src, int64_t n, minfo *mi) {
  if (n <= 0) return;
  cattr *recs = (cattr *)bb_table_alloc(mi->wmem, sizeof(cattr) * n);
  for (int64_t i = 0; i < n; i++) {
    memcpy(&recs[i], src[i], sizeof(cattr));
    dst[i] = &recs[i];
  }
}

// ---------------------------------------------------------------------------------------------
// Insertion requests and renumbering.

int gen_cins_info(minfo *mi, int32_t position, int32_t first, int32_t last, uint32_t kind) {
  cins_info *c = (cins_info *)jit_wmem_alloc(0, mi->wmem, sizeof(cins_info));
  if (!c) return 0;
  c->kind = kind;
  c->position = position;
  c->first = first;
  c->last = last;
  c->next = mi->cins;
  mi->cins = c;
  return 1;
}

// Request order: ascending position; at one position every before-request ahead of every
// after-request; then ascending first id; equal keys keep their list order.
static bool cins_before(const cins_info *a, const cins_info *b) {
  if (a->position != b->position) return a->position < b->position;
  if (a->kind != b->kind) return a->kind == CINS_BEFORE;
  return a->first < b->first;
}

static cins_info *sort_cins(cins_info *list) {
  cins_info *sorted = nullptr;
  while (list) {
    cins_info *c = list;
    list = list->next;
    cins_info **pp = &sorted;
    while (*pp && !cins_before(c, *pp)) pp = &(*pp)->next;
    c->next = *pp;
    *pp = c;
  }
  return sorted;
}

// The new id of the block in old slot `old_id`: every block of the old table already carries its
// new id.
static inline int32_t map_id(bbattr **old_table, int64_t old_id) {
  return (int32_t)old_table[old_id]->id;
}

// The new id of the first block kept at or after old slot `old_id` (the exit pad is always kept):
// where a range of blocks begins or ends when the block that bounded it was deleted.
static int32_t map_id_kept_from(bbattr **old_table, uint32_t n, int64_t old_id) {
  while (old_id + 1 < (int64_t)n && (old_table[old_id]->flags & BB_DELETED)) old_id++;
  return map_id(old_table, old_id);
}

static void renumber_loop_level(minfo *mi, lattr *la) {
  bbattr **old = mi->bbattr;
  auto map_unless_deleted = [&](int32_t &field) {
    if (field >= 0 && (uint32_t)field < mi->n_bb && !(old[field]->flags & BB_DELETED))
      field = map_id(old, field);
  };
  map_unless_deleted(la->top);
  map_unless_deleted(la->bottom);
  if (la->entry > 0) map_unless_deleted(la->entry);
  uint32_t i = 0;
  while (i < la->n_member) {
    if (la->member[i]->flags & BB_DELETED) {
      la->member[i] = la->member[la->n_member - 1];
      la->n_member--;
    } else {
      i++;
    }
  }
  int32_t lo = la->top < la->bottom ? la->top : la->bottom;
  int32_t hi = la->top < la->bottom ? la->bottom : la->top;
  for (i = 0; i < la->n_member; i++) {
    int32_t id = (int32_t)la->member[i]->id;
    if (id < lo) lo = id;
    if (id > hi) hi = id;
  }
  la->top = lo;
  la->bottom = hi;
}

void bb_renumbering_renumber_index(minfo *mi, int with_dfs) {
  bbattr **old = mi->bbattr;
  uint32_t n = mi->n_bb;
  // 1. Successors, trailing no-operations and the branch target of each block's last attribute.
  for (uint32_t s = 0; s + 1 < n; s++) {
    bbattr *b = old[s];
    if (b->flags & BB_DELETED) continue;
    for (uint32_t i = 0; i < b->n_succ; i++) {
      int32_t v = b->succ[i];
      b->succ[i] = v < 0 ? -map_id(old, -(int64_t)v) : map_id(old, v);
    }
    if (s == 0 || b->n_cattr == 0) continue;
    while (b->n_cattr > 1 && cattr_is_nop(b->cattr[b->n_cattr - 1])) {
      b->n_cattr--;
      mi->n_code--;
    }
    cattr *last = b->cattr[b->n_cattr - 1];
    unsigned op = cattr_opcode(last);
    if (cattr_targets_block(op)) {
      last->target = (uint64_t)map_id(old, (int64_t)last->target);
      if (op == OPC_GOTO && cattr_kind(last) != 0 && last->subop != 0)
        last->subop = (uint64_t)map_id(old, (int64_t)last->subop);
    } else if (op == OPC_CHA_PATCH) {
      last->subop_h1 = (uint16_t)map_id(old, last->subop_h1);
    }
  }
  // 2. The exit pad's predecessors.
  bbattr *exit = old[n - 1];
  for (uint32_t i = 0; i < exit->n_pred; i++) exit->succ[i] = map_id(old, exit->succ[i]);
  // 3. The depth-first list.
  if (with_dfs)
    for (uint32_t i = 0; i < mi->n_dfs; i++) mi->dfs[i] = (uint32_t)map_id(old, mi->dfs[i]);
  // 4. Handler entries: the handler block, and the range from its first block to the block after
  // it (a deleted bound moves to the next block kept).
  for (uint32_t h = 0; h < mi->n_ehandler; h++) {
    ehandler_entry &e = mi->ehandler[h];
    e.handler = (uint16_t)map_id(old, e.handler);
    if (e.start < n) e.start = (uint16_t)map_id_kept_from(old, n, e.start);
    if (e.end < n) e.end = (uint16_t)map_id_kept_from(old, n, e.end);
  }
  // 5. Loop records: every level's top, bottom and entry, and the exits of the outermost level
  // (exits of deleted blocks leave the list, order kept).
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    linfo *li = mi->linfo[l];
    if (!li) continue;
    bool outer_done = false;
    if (!(li->flags & LI_FLAT) && li->level) {
      for (int k = 0; k < li->n_level; k++) {
        if (!li->level[k]) continue;
        renumber_loop_level(mi, li->level[k]);
        if (li->level[k] == li->outermost) outer_done = true;
      }
    }
    lattr *o = li->outermost;
    if (!o) continue;
    if (!outer_done) renumber_loop_level(mi, o);
    if (!o->exit) continue;
    int kept = 0;
    for (int k = 0; k < o->n_exit; k++) {
      uint32_t x = o->exit[k];
      if (x >= n || (old[x]->flags & BB_DELETED)) continue;
      o->exit[kept++] = (uint32_t)map_id(old, x);
    }
    o->n_exit = (int16_t)kept;
  }
  // 6. Subroutine bodies: deleted blocks leave the lists, order kept.
  for (uint32_t j = 0; j < mi->n_jsr; j++) {
    jsr_entry *e = &mi->jsr[j];
    uint32_t k = 0;
    for (uint32_t i = 0; i < e->n_block; i++) {
      bbattr *b = old[e->block[i]];
      if (b->flags & BB_DELETED) continue;
      e->block[k++] = b->id;
    }
    e->n_block = k;
  }
}

int bb_renumbering(minfo *mi, int with_dfs) {
  uint32_t n = mi->n_bb;
  bbattr **table = (bbattr **)jit_wmem_alloc(0, mi->wmem_pass, sizeof(bbattr *) * mi->bb_capacity);
  if (!table) return 0;

  cins_info *reqs = sort_cins(mi->cins);
  mi->cins = reqs;
  int64_t last_old = (int64_t)n - 2;
  for (cins_info *c = reqs; c; c = c->next)
    if (c->first - 1 < last_old) last_old = c->first - 1;

  bbattr **old = mi->bbattr;
  uint32_t counter = 1;
  table[0] = old[0];
  auto append = [&](bbattr *b) {
    if (b->flags & BB_DELETED) {
      b->id = counter - 1;
    } else {
      b->id = counter;
      table[counter++] = b;
    }
  };
  int64_t cursor = 1;
  for (cins_info *c = reqs; c; c = c->next) {
    int64_t upto = c->kind == CINS_BEFORE ? (int64_t)c->position - 1 : (int64_t)c->position;
    if (upto > last_old) upto = last_old;
    for (; cursor <= upto; cursor++) append(old[cursor]);
    for (int64_t id = c->first; id <= c->last; id++) append(old[id]);
  }
  for (; cursor <= last_old; cursor++) append(old[cursor]);
  bbattr *exit = old[n - 1];
  exit->id = counter;
  table[counter] = exit;
  uint32_t new_n = counter + 1;

  bb_renumbering_renumber_index(mi, with_dfs);

  memcpy(mi->bbattr, table, sizeof(bbattr *) * new_n);
  mi->n_bb = new_n;
  mi->cins = nullptr;
  jit_wmem_clear(mi->wmem_pass);
  return 1;
}

void relink_terminal_link(minfo *mi, bbattr *exit_block, uint32_t new_id) {
  // Each predecessor names the exit pad as its first successor; should one name it elsewhere, that
  // entry is the one rewritten.
  int32_t old_id = (int32_t)exit_block->id;
  for (uint32_t i = 0; i < exit_block->n_pred; i++) {
    bbattr *p = mi->bbattr[exit_block->succ[i]];
    if (p->n_succ == 0) continue;
    uint32_t k = 0;
    while (k < p->n_succ && p->succ[k] != old_id) k++;
    p->succ[k < p->n_succ ? k : 0] = (int32_t)new_id;
  }
  exit_block->id = new_id;
  mi->bbattr[new_id] = exit_block;
}

// ---------------------------------------------------------------------------------------------
// Table growth.

void check_bb_table_limit(minfo *mi, uint64_t total) {
  (void)mi;
  if (total > jit_bb_table_limit) fail_compilation();
}

static void *wmem_copy(minfo *mi, const void *src, uint64_t old_bytes, uint64_t new_bytes) {
  void *p = bb_table_alloc(mi->wmem, new_bytes);
  if (old_bytes) memcpy(p, src, old_bytes);
  if (new_bytes > old_bytes) memset((char *)p + old_bytes, 0, new_bytes - old_bytes);
  return p;
}

static void grow_members(minfo *mi, lattr *la, int16_t extra) {
  if (!la) return;
  uint32_t cap = la->n_member + (uint32_t)extra;
  la->member = (bbattr **)wmem_copy(mi, la->member, sizeof(bbattr *) * la->n_member,
                                     sizeof(bbattr *) * cap);
  la->member_capacity = cap;
}

void table_expansion(minfo *mi, int32_t add_blocks, int32_t add_handlers, int32_t add_loops,
                     int32_t add_exit_preds, int32_t add_jsrs, int32_t add_entry_succs,
                     int grow_loop_members, int *dfs_reset_out) {
  // 1. Block table and depth-first list (one capacity).
  if (add_blocks > 0) check_bb_table_limit(mi, (uint64_t)mi->n_bb + (uint64_t)add_blocks);
  if (add_blocks > 0 && mi->n_bb + (uint32_t)add_blocks > mi->bb_capacity) {
    uint32_t cap = mi->n_bb + (uint32_t)add_blocks;
    mi->bbattr = (bbattr **)wmem_copy(mi, mi->bbattr, sizeof(bbattr *) * mi->n_bb,
                                       sizeof(bbattr *) * cap);
    mi->bb_capacity = cap;
    mi->dfs = (uint32_t *)bb_table_alloc(mi->wmem, sizeof(uint32_t) * cap);
    if (dfs_reset_out) *dfs_reset_out = 1;
  }
  // 2. Room on the exit pad's predecessor list.
  if (add_exit_preds > 0) {
    bbattr *exit = mi->bbattr[mi->n_bb - 1];
    exit->succ = (int32_t *)wmem_copy(mi, exit->succ, sizeof(int32_t) * exit->n_pred,
                                       sizeof(int32_t) * (exit->n_pred + (uint32_t)add_exit_preds));
  }
  // 3. Member tables of loops that the loop transformations will grow.
  if (grow_loop_members) {
    for (uint32_t l = 0; l < mi->n_loop; l++) {
      linfo *li = mi->linfo[l];
      if (!li || li->pending_growth <= 0) continue;
      grow_members(mi, li->outermost, li->pending_growth);
      if (li->level)
        for (int k = 0; k < li->n_level; k++)
          if (li->level[k] && li->level[k] != li->outermost)
            grow_members(mi, li->level[k], li->pending_growth);
    }
  }
  // 4. New loop records, in slots n_loop, n_loop + 1, ...; n_loop is left to the caller.
  if (add_loops > 0) {
    uint32_t need = mi->n_loop + (uint32_t)add_loops;
    if (need > mi->loop_capacity) {
      mi->linfo = (linfo **)wmem_copy(mi, mi->linfo, sizeof(linfo *) * mi->n_loop,
                                       sizeof(linfo *) * need);
      mi->loop_capacity = need;
    }
    linfo *recs = (linfo *)wmem_copy(mi, nullptr, 0, sizeof(linfo) * (uint32_t)add_loops);
    for (int32_t k = 0; k < add_loops; k++) {
      linfo *li = &recs[k];
      li->index = mi->n_loop + (uint32_t)k;
      li->flags = LI_NEW;
      li->outer = nullptr;
      li->n_level = 0;
      mi->linfo[li->index] = li;
    }
  }
  // 5. Handler table (code memory: the run time reads it) and catch control-flow table.
  if (add_handlers > 0) {
    uint32_t need = mi->n_ehandler + (uint32_t)add_handlers;
    if (need > mi->ehandler_capacity) {
      void *addr = nullptr;
      uint64_t bytes = sizeof(ehandler_entry) * need;
      if (!jit_code_mem_alloc(&addr, mi, bytes) || !addr) fail_compilation();
      jit_code_mem_partial_free(addr, (char *)addr + bytes);
      memset(addr, 0, bytes);
      if (mi->n_ehandler) memcpy(addr, mi->ehandler, sizeof(ehandler_entry) * mi->n_ehandler);
      mi->ehandler = (ehandler_entry *)addr;
      mi->ehandler_capacity = need;
    }
    if (mi->n_inlined_method + (uint32_t)add_handlers > mi->inlined_method_capacity) {
      uint32_t cap = mi->n_inlined_method + (uint32_t)add_handlers + 1;
      mi->inlined_methods = (inlined_method *)wmem_copy(mi, mi->inlined_methods,
                                                 sizeof(inlined_method) * mi->n_inlined_method,
                                                 sizeof(inlined_method) * cap);
      mi->inlined_method_capacity = cap;
    }
  }
  // 6. Jsr table: every entry starts from the initial values; old entries keep their body list.
  if (add_jsrs > 0 && mi->n_jsr + (uint32_t)add_jsrs > mi->jsr_capacity) {
    uint32_t cap = mi->n_jsr + (uint32_t)add_jsrs;
    jsr_entry *t = (jsr_entry *)wmem_copy(mi, nullptr, 0, sizeof(jsr_entry) * cap);
    for (uint32_t j = 0; j < cap; j++) t[j].last = -1;
    for (uint32_t j = 0; j < mi->n_jsr; j++) {
      t[j].n_block = mi->jsr[j].n_block;
      t[j].block = mi->jsr[j].block;
    }
    mi->jsr = t;
    mi->jsr_capacity = cap;
  }
  // 7. Room on the entry pad's successor list.
  int32_t more = add_jsrs + add_handlers + add_entry_succs;
  if (more > 0) {
    bbattr *entry = mi->bbattr[0];
    entry->succ = (int32_t *)wmem_copy(mi, entry->succ, sizeof(int32_t) * entry->n_succ,
                                        sizeof(int32_t) * (entry->n_succ + (uint32_t)more));
  }
}

linfo *search_outer_invalid_loop_id(minfo *mi, uint32_t block_id) {
  return mi->linfo[mi->bbattr[block_id]->loop_index]->outer;
}

// ---------------------------------------------------------------------------------------------
// Block lists.

bblist *append_a_bbattr_to_bblist(bblist *list, bbattr *block, w_pool_ctrl *pool) {
  for (bblist *p = list; p; p = p->next)
    if (p->block == block) return list;
  bblist *node = (bblist *)bb_table_alloc(pool, sizeof(bblist));
  node->block = block;
  node->next = list;
  return node;
}

bblist *append_bblist(bblist *dst, bblist *src, w_pool_ctrl *pool) {
  for (bblist *p = src; p; p = p->next) dst = append_a_bbattr_to_bblist(dst, p->block, pool);
  return dst;
}

void relink_loop_pre_entry_links(linfo *li, bbattr *entry_block, bbattr *new_block,
                                 bbattr *old_block) {
  auto relink = [&](lattr *la) -> bool {
    if (!la || la->entry != (int32_t)entry_block->id) return false;
    for (bblist *p = la->pre_entry; p; p = p->next)
      if (p->block == old_block) {
        p->block = new_block;
        break;
      }
    return true;
  };
  if ((li->flags & LI_FLAT) || !li->level) {
    relink(li->outermost);
    return;
  }
  for (int k = entry_block->level_index < 0 ? 0 : entry_block->level_index; k < li->n_level; k++)
    if (!relink(li->level[k])) break;
}
