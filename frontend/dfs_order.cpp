// Depth-first orders of a method's block graph. The list minfo.dfs holds the entry pad, the reverse
// post-order of the method body, the reverse post-orders of the exception-handler regions in
// region-nesting order (and of the transfer block's region in a transfer-entry compile), then the
// exit pad. Subroutine bodies are listed in their jsr entries instead. Blocks the walk does not reach
// are deleted and the tables that named them repaired (unreachable.cpp).
#include <cstdlib>
#include <cstring>

#include "frontend/blockgraph.h"
#include "host/work_pool.h"
#include "host/options.h"
#include "minfo.h"

static inline int64_t abs_id(int32_t v) { return v < 0 ? -(int64_t)v : (int64_t)v; }
static inline bool is_xfer_compile(const minfo *mi) { return (mi->flags & MI_XFER) != 0; }
static inline uint32_t exit_id(const minfo *mi) { return mi->n_bb - 1; }
static inline uint64_t visited_words(const minfo *mi) { return (mi->n_bb + 63) / 64; }

// The transfer block of a transfer-entry compile: the entry pad's last successor.
static int64_t xfer_block_id(const minfo *mi) {
  const bbattr *e = mi->bbattr[0];
  if (!is_xfer_compile(mi) || e->n_succ < 2 || e->succ[e->n_succ - 1] <= 0) return -1;
  return e->succ[e->n_succ - 1];
}

// ---------------------------------------------------------------------------------------------
// The search.

// A successor searched first ends up last in a reverse post-order: the edges that leave a loop,
// the marked branch direction, and paths that go straight to the exit pad.
static bool preferred(const minfo *mi, const bbattr *b, uint32_t i, const bbattr *s) {
  if ((b->flags & BB_LOOP) && !(b->flags & BB_FLAT_LOOP) &&
      (!(s->flags & BB_LOOP) || s->loop_index != b->loop_index))
    return true;
  if ((b->flags & BB_TAKEN) && i == 0) return true;
  if ((b->flags2 & BB2_NOT_TAKEN) && i != 0) return true;
  if (!(b->flags & BB_TAKEN) && !(b->flags2 & BB2_NOT_TAKEN) && s->n_succ > 0 &&
      s->succ[0] == (int32_t)exit_id(mi))
    return true;
  return false;
}

int dfs_search_next_path(minfo *mi, dfs_frame *f, const uint64_t *visited, int64_t stop) {
  const bbattr *b = mi->bbattr[f->block];
  // The exit pad's successor array lists its predecessors: never search through it.
  if ((uint64_t)f->block == exit_id(mi)) return -1;
  if (f->phase == 1) {
    for (int64_t i = f->next - 1; i >= 0; i--) {
      int64_t s = abs_id(b->succ[i]);
      if (s == stop || dfs_visited(visited, s)) continue;
      if (preferred(mi, b, (uint32_t)i, mi->bbattr[s])) {
        f->next = i;
        return (int)s;
      }
    }
    f->phase = 2;
  }
  for (int64_t i = (int64_t)b->n_succ - 1; i >= 0; i--) {
    int64_t s = abs_id(b->succ[i]);
    if (s == stop || dfs_visited(visited, s)) continue;
    f->next = i;
    return (int)s;
  }
  return -1;
}

void new_dfs_search(minfo *mi, int64_t start, int64_t stop, uint64_t *visited, int64_t n,
                    uint32_t *out, uint32_t *out_count, dfs_frame *stack, int order, int backwards) {
  if (start < 0) start = -start;
  *out_count = 0;
  if (start == stop || dfs_visited(visited, start)) return;
  if (!stack) stack = (dfs_frame *)bb_table_alloc(mi->wmem_pass, sizeof(dfs_frame) * n);
  int64_t step = backwards ? -1 : 1;
  int64_t count = 0;
  int64_t depth = 0;
  auto emit = [&](int64_t id) { out[step * count++] = (uint32_t)id; };
  auto enter = [&](int64_t id) {
    dfs_mark(visited, id);
    bbattr *b = mi->bbattr[id];
    b->flags &= ~BB_DELETED;
    if (order == DFS_PREORDER) emit(id);
    stack[depth].block = id;
    stack[depth].next = b->n_succ;
    stack[depth].phase = 1;
    depth++;
  };
  enter(start);
  while (depth > 0) {
    dfs_frame *f = &stack[depth - 1];
    int s = depth < n ? dfs_search_next_path(mi, f, visited, stop) : -1;
    if (s >= 0) {
      enter(s);
    } else {
      depth--;
      if (order != DFS_PREORDER) emit(f->block);
    }
  }
  // The run reads in the requested order in ascending memory.
  if ((order == DFS_RPO) != (backwards != 0)) {
    uint32_t *lo = backwards ? out - (count - 1) : out;
    uint32_t *hi = lo + count - 1;
    while (lo < hi) {
      uint32_t t = *lo;
      *lo++ = *hi;
      *hi-- = t;
    }
  }
  *out_count = (uint32_t)count;
}

// ---------------------------------------------------------------------------------------------
// Subroutine bodies.

// The jsr entry of a subroutine root: the root's position among the negated ids of the entry pad's
// successor list.
static int64_t jsr_index_of_root(const minfo *mi, int64_t root) {
  const bbattr *e = mi->bbattr[0];
  int64_t k = 0;
  for (uint32_t i = 0; i < e->n_succ; i++) {
    if (e->succ[i] >= 0) continue;
    if (e->succ[i] == root) return k;
    k++;
  }
  return -1;
}

int generate_dfs_for_jsr(minfo *mi, int64_t root, uint64_t *visited, uint32_t *buffer) {
  int64_t entry_id = root < 0 ? -root : root;
  bbattr *entry = mi->bbattr[entry_id];
  entry->flags |= BB_JSR_ENTRY;
  dfs_mark(visited, exit_id(mi));
  int64_t k = jsr_index_of_root(mi, root < 0 ? root : -root);
  if (k < 0 || (uint64_t)k >= mi->n_jsr) return 1;
  jsr_entry *je = &mi->jsr[k];
  if (dfs_visited(visited, entry_id)) {
    je->flags |= JSR_ELSEWHERE;
    je->n_block = 0;
    return 1;
  }
  uint32_t cnt = 0;
  new_dfs_search(mi, entry_id, exit_id(mi), visited, mi->n_bb, buffer, &cnt, nullptr, DFS_RPO, 0);
  if (cnt > je->n_block || !je->block) {
    uint32_t *list = (uint32_t *)jit_wmem_alloc(0, mi->wmem, sizeof(uint32_t) * (cnt ? cnt : 1));
    if (!list) return 0;
    je->block = list;
  }
  for (uint32_t i = 0; i < cnt; i++) {
    bbattr *b = mi->bbattr[buffer[i]];
    b->flags |= BB_JSR_BODY;
    if (is_xfer_compile(mi) && (b->flags2 & BB2_XFER_RESUME)) return 0;
    je->block[i] = buffer[i];
  }
  je->n_block = cnt;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The region tree: the method body, the handler regions and the subroutine bodies, each region
// below the region whose blocks reach it.

enum : int { REGION_BODY = 0, REGION_HANDLER = 1, REGION_JSR = 2 };

struct region_node {
  bbattr *block;
  region_node *next;   // next sibling
  region_node *child;  // first child
  int kind;
};

struct region_walk {
  region_node *node;
  region_node *next_child;
};

// The catch frame of a try region; a frame that repeats the previous entry has no records of its
// own, so its predecessor's records stand for it.
static const CatchFrameT *frame_of_region(const minfo *mi, int32_t region) {
  if (!mi->catchframe || region < 0 || (uint32_t)region >= mi->n_catchframe) return nullptr;
  while (region > 0 && mi->catchframe[region].count < 0) region--;
  const CatchFrameT *f = &mi->catchframe[region];
  return f->count > 0 ? f : nullptr;
}

static int generate_ehandler_nestinfo(minfo *mi, int64_t *roots, uint32_t *n_roots,
                                      uint32_t max_roots, uint32_t *buffer, dfs_frame *stack) {
  w_pool_ctrl *pool = mi->wmem_pass;
  uint32_t n = mi->n_bb;
  uint64_t words = visited_words(mi);
  uint64_t *tvis = (uint64_t *)jit_wmem_alloc(0, pool, sizeof(uint64_t) * words);
  uint64_t *seen_jsr = (uint64_t *)jit_wmem_alloc(0, pool, sizeof(uint64_t) * words);
  uint32_t hwords = (mi->n_ehandler + 63) / 64 + 1;
  uint64_t *seen_h = (uint64_t *)jit_wmem_alloc(0, pool, sizeof(uint64_t) * hwords);
  region_walk *walk = (region_walk *)jit_wmem_alloc(0, pool, sizeof(region_walk) * (max_roots + 1));
  if (!tvis || !seen_jsr || !seen_h || !walk) return 0;
  memset(tvis, 0, sizeof(uint64_t) * words);
  memset(seen_jsr, 0, sizeof(uint64_t) * words);
  memset(seen_h, 0, sizeof(uint64_t) * hwords);

  int64_t xfer = xfer_block_id(mi);
  uint32_t pos = max_roots;  // the root array is filled from its end
  int64_t depth = 0;

  auto new_node = [&](bbattr *b, int kind) -> region_node * {
    region_node *r = (region_node *)jit_wmem_alloc(0, pool, sizeof(region_node));
    if (!r) return nullptr;
    r->block = b;
    r->next = r->child = nullptr;
    r->kind = kind;
    return r;
  };
  // Collects the region's blocks not yet taken by another region and hangs the regions they reach
  // below it (pushed in front of its child list).
  auto collect = [&](region_node *r) -> bool {
    uint32_t cnt = 0;
    new_dfs_search(mi, r->block->id, exit_id(mi), tvis, n, buffer, &cnt, stack, DFS_PREORDER, 0);
    if (r->kind == REGION_BODY && xfer >= 0) {
      uint32_t more = 0;
      new_dfs_search(mi, xfer, exit_id(mi), tvis, n, buffer + cnt, &more, stack, DFS_RPO, 0);
      cnt += more;
    }
    for (uint32_t i = 0; i < cnt; i++) {
      bbattr *b = mi->bbattr[buffer[i]];
      if (b->n_cattr > 0 && cattr_opcode(b->cattr[b->n_cattr - 1]) == OPC_JSR) {
        uint64_t target = b->cattr[b->n_cattr - 1]->target;
        if (target < n && !dfs_visited(seen_jsr, target)) {
          dfs_mark(seen_jsr, target);
          region_node *c = new_node(mi->bbattr[target], REGION_JSR);
          if (!c) return false;
          c->next = r->child;
          r->child = c;
        }
      }
      const CatchFrameT *f = frame_of_region(mi, b->try_region);
      if (!f) continue;
      for (int32_t k = 0; k < f->count; k++) {
        uint64_t h = f->records[k].handler;
        if (h >= mi->n_ehandler || dfs_visited(seen_h, h)) continue;
        dfs_mark(seen_h, h);
        region_node *c = new_node(mi->bbattr[mi->ehandler[h].handler], REGION_HANDLER);
        if (!c) return false;
        c->next = r->child;
        r->child = c;
      }
    }
    return true;
  };

  region_node *body = new_node(mi->bbattr[abs_id(mi->bbattr[0]->succ[0])], REGION_BODY);
  if (!body || !collect(body)) return 0;
  walk[depth++] = {body, body->child};
  while (depth > 0) {
    region_walk *w = &walk[depth - 1];
    if (w->next_child) {
      region_node *c = w->next_child;
      w->next_child = c->next;
      if (!collect(c)) return 0;
      if (depth > (int64_t)max_roots) return 0;
      walk[depth++] = {c, c->child};
      continue;
    }
    region_node *done = w->node;
    depth--;
    if (depth == 0) break;  // the body's start block leads the list
    if (pos == 1) return 0;
    roots[--pos] = done->kind == REGION_JSR ? -(int64_t)done->block->id : (int64_t)done->block->id;
  }
  roots[0] = body->block->id;
  uint32_t k = 1;
  for (uint32_t i = pos; i < max_roots; i++) roots[k++] = roots[i];
  *n_roots = k;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The builds.

static void clear_visited(minfo *mi, uint64_t *visited) {
  memset(visited, 0, sizeof(uint64_t) * visited_words(mi));
}

// Places the roots' reverse post-orders into minfo.dfs (steps c to f of the build).
static int place_roots(minfo *mi, bool precise, const int64_t *roots, uint32_t n_roots,
                       uint64_t *visited, dfs_frame *stack, uint32_t *buffer) {
  uint32_t n = mi->n_bb;
  int64_t xfer = xfer_block_id(mi);
  clear_visited(mi, visited);
  dfs_mark(visited, exit_id(mi));
  mi->dfs[0] = 0;
  uint32_t pos = 1;
  uint32_t cnt = 0;
  if (n_roots > 0) {
    new_dfs_search(mi, roots[0], exit_id(mi), visited, n, mi->dfs + pos, &cnt, stack, DFS_RPO, 0);
    pos += cnt;
  }
  for (uint32_t r = 1; r < n_roots; r++) {
    int64_t root = roots[r];
    if (root < 0) {
      if (!generate_dfs_for_jsr(mi, root, visited, buffer)) return 0;
      continue;
    }
    if (root == xfer) continue;  // its region is placed after every handler region
    bbattr *b = mi->bbattr[root];
    if (dfs_visited(visited, root)) {
      if (!precise || (b->flags & (BB_HANDLER_ENTRY | BB_JSR_ENTRY))) continue;
      return 0;  // a handler entry reached by ordinary control flow
    }
    b->flags |= BB_HANDLER_ENTRY;
    new_dfs_search(mi, root, exit_id(mi), visited, n, mi->dfs + pos, &cnt, stack, DFS_RPO, 0);
    for (uint32_t i = 0; i < cnt; i++) {
      bbattr *p = mi->bbattr[mi->dfs[pos + i]];
      p->flags |= BB_FROM_HANDLER;
      if (is_xfer_compile(mi) && (p->flags2 & BB2_XFER_RESUME)) return 0;
    }
    pos += cnt;
  }
  if (xfer >= 0) {
    new_dfs_search(mi, xfer, exit_id(mi), visited, n, mi->dfs + pos, &cnt, stack, DFS_RPO, 0);
    pos += cnt;
  }
  mi->dfs[pos] = exit_id(mi);
  mi->n_dfs = pos + 1;
  return 1;
}

// Work records of one build, taken from minfo.wmem_pass.
struct dfs_work {
  uint64_t *visited;
  dfs_frame *stack;
  uint32_t *buffer;
  int64_t *roots;
  uint32_t max_roots;
};

static bool take_work(minfo *mi, dfs_work *w) {
  w_pool_ctrl *pool = mi->wmem_pass;
  uint32_t n = mi->n_bb;
  w->max_roots = mi->bbattr[0]->n_succ + mi->n_ehandler + mi->n_jsr + 2;
  w->visited = (uint64_t *)jit_wmem_alloc(0, pool, sizeof(uint64_t) * visited_words(mi));
  w->stack = (dfs_frame *)jit_wmem_alloc(0, pool, sizeof(dfs_frame) * n);
  w->buffer = (uint32_t *)jit_wmem_alloc(0, pool, sizeof(uint32_t) * 2 * n);
  w->roots = (int64_t *)jit_wmem_alloc(0, pool, sizeof(int64_t) * w->max_roots);
  return w->visited && w->stack && w->buffer && w->roots;
}

// Roots taken from the entry pad's successor list, in list order.
static uint32_t entry_roots(minfo *mi, int64_t *roots) {
  const bbattr *e = mi->bbattr[0];
  for (uint32_t i = 0; i < e->n_succ; i++) roots[i] = e->succ[i];
  return e->n_succ;
}

static int create_dfs_table(minfo *mi, bool precise, dfs_work *w) {
  uint32_t n_roots;
  if (precise && (mi->n_ehandler > 0 || mi->n_jsr > 0)) {
    for (uint32_t i = 0; i < mi->n_bb; i++) {
      bbattr *b = mi->bbattr[i];
      if (!(b->flags & BB_DELETED)) b->flags &= ~(BB_HANDLER_ENTRY | BB_FROM_HANDLER | BB_JSR_ENTRY);
    }
    if (!generate_ehandler_nestinfo(mi, w->roots, &n_roots, w->max_roots, w->buffer, w->stack))
      return 0;
  } else {
    n_roots = entry_roots(mi, w->roots);
  }
  return place_roots(mi, precise, w->roots, n_roots, w->visited, w->stack, w->buffer);
}

int generate_dfs_list_with_precise_ehandler(minfo *mi) {
  // The build works in a pool of its own, so that the caller's scratch pool is left as it was.
  w_pool_ctrl *saved = mi->wmem_pass;
  w_pool_ctrl *fresh = jit_wmem_init(4096);
  if (!fresh) return 0;  // no order could be built: the caller must not use the list
  mi->wmem_pass = fresh;
  dfs_work w;
  int ok = take_work(mi, &w) && create_dfs_table(mi, true, &w);
  if (ok) {
    remove_unreachable_from_dfs(mi, w.visited, 0);
    check_loop_exits(mi);
    if (mi->n_jsr) remove_jsr_if_callsite_is_removed(mi);
    if (mi->n_ehandler) remove_handler_if_handler_is_removed(mi);
  }
  mi->wmem_pass = saved;
  jit_wmem_free(fresh);
  return ok;
}

int generate_dfs_list_without_care_of_exception(minfo *mi) {
  dfs_work w;
  if (!take_work(mi, &w)) return 0;
  if (!create_dfs_table(mi, false, &w)) return 0;
  remove_unreachable_from_dfs(mi, w.visited, 0);
  check_loop_exits(mi);
  return 1;
}

int eliminate_unreachable_bb_by_dfs_search(minfo *mi) {
  int r = generate_dfs_list_without_care_of_exception(mi);
  if (r == 0 && mi->dfinfo) mi->dfinfo->flags |= DF_GRAPH_CHANGED;
  return r;
}

// The search of the traditional build: finished blocks are written downwards from `end` below the
// `*used` entries already there; answers the run (ascending, in reverse post-order).
static uint32_t *dfs_search(minfo *mi, int64_t start, uint64_t *visited, dfs_frame *stack,
                            uint32_t *end, uint32_t *used, uint32_t *cnt) {
  new_dfs_search(mi, start, exit_id(mi), visited, mi->n_bb, end - *used, cnt, stack, DFS_RPO, 1);
  *used += *cnt;
  return end - *used + 1;
}

// The traditional build: searches that write finished blocks downwards from the end of a buffer,
// then the runs are moved to the front in list order.
int generate_dfs_list_traditional(minfo *mi) {
  dfs_work w;
  if (!take_work(mi, &w)) return 0;
  uint32_t n = mi->n_bb;
  uint32_t exit = exit_id(mi);
  uint64_t words = visited_words(mi);
  uint64_t *base = (uint64_t *)jit_wmem_alloc(0, mi->wmem_pass, sizeof(uint64_t) * words);
  uint64_t *copy = (uint64_t *)jit_wmem_alloc(0, mi->wmem_pass, sizeof(uint64_t) * words);
  if (!base || !copy) return 0;
  clear_visited(mi, w.visited);
  dfs_mark(w.visited, exit);

  uint32_t *end = w.buffer + n - 1;  // runs grow downwards from here
  uint32_t used = 0;
  auto search = [&](int64_t start, uint32_t *cnt) -> uint32_t * {
    return dfs_search(mi, start, w.visited, w.stack, end, &used, cnt);
  };
  const bbattr *entry = mi->bbattr[0];
  int64_t xfer = xfer_block_id(mi);
  uint32_t n_x = 0, n_m = 0;
  uint32_t *run_x = nullptr;
  if (xfer >= 0) run_x = search(xfer, &n_x);
  uint32_t *run_m = search(abs_id(entry->succ[0]), &n_m);

  // Handler regions, each from a handler entry not yet reached.
  uint32_t live = 0;
  for (uint32_t i = 1; i + 1 < n; i++)
    if (!(mi->bbattr[i]->flags & BB_DELETED)) live++;
  uint32_t n_h_total = 0;
  uint32_t *runs_h = w.buffer;  // handler runs are copied up from the buffer's start
  bool reached_all = n_x + n_m >= live;
  for (uint32_t i = 1; i <= mi->n_ehandler && i < entry->n_succ; i++) {
    int64_t h = entry->succ[i];
    if (h <= 0 || h == xfer) continue;
    if (reached_all) {
      if (!dfs_visited(w.visited, h)) return 0;
      continue;
    }
    if (dfs_visited(w.visited, h)) continue;
    uint32_t cnt = 0;
    uint32_t *run = search(h, &cnt);
    for (uint32_t k = 0; k < cnt; k++) mi->bbattr[run[k]]->flags |= BB_FROM_HANDLER;
    // Keep the runs in list order at the buffer's start (they cannot reach the runs at its end).
    memmove(runs_h + n_h_total, run, sizeof(uint32_t) * cnt);
    n_h_total += cnt;
    used -= cnt;
  }

  // Subroutine bodies, each searched on a copy of the visited set.
  memcpy(base, w.visited, sizeof(uint64_t) * words);
  for (uint32_t i = 0; i < entry->n_succ; i++) {
    if (entry->succ[i] >= 0) continue;
    memcpy(copy, base, sizeof(uint64_t) * words);
    if (!generate_dfs_for_jsr(mi, entry->succ[i], copy, w.buffer + n)) return 0;
    for (uint64_t k = 0; k < words; k++) w.visited[k] |= copy[k];
  }

  uint32_t pos = 0;
  mi->dfs[pos++] = 0;
  memcpy(mi->dfs + pos, run_m, sizeof(uint32_t) * n_m);
  pos += n_m;
  memcpy(mi->dfs + pos, runs_h, sizeof(uint32_t) * n_h_total);
  pos += n_h_total;
  if (run_x) memcpy(mi->dfs + pos, run_x, sizeof(uint32_t) * n_x);
  pos += n_x;
  mi->dfs[pos++] = exit;
  mi->n_dfs = pos;

  remove_unreachable_from_dfs(mi, w.visited, 1);
  mi->bbattr[0]->n_pred = 0;
  mi->bbattr[exit]->n_succ = 0;
  return 1;
}

static bool use_traditional_build() {
  return (optionsSet[0] || optionsSet[1]) && queryOption("NNEWDFS");
}

int generate_dfs_list(minfo *mi) {
  return use_traditional_build() ? generate_dfs_list_traditional(mi)
                                 : generate_dfs_list_with_precise_ehandler(mi);
}

int regenerate_dfs_list(minfo *mi) { return generate_dfs_list(mi); }
