// The entry of the escape analysis on quadruples (dataflow_Q_fsescape): the checks, the set-up of
// a run's model, the fixed-point iteration of the per-block transfer over the blocks in
// depth-first order, and the state unions the iteration is made of.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "bbattr.h"
#include "dataflow.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "qopt/bc_analysis.h"
#include "qopt/escape.h"
#include "vmrecords.h"

uint32_t done_init = 0;
// Nonzero makes run pass over blocks flagged BB2_RARE. It also records that in left_out_blocks,
// which stops final_pass from deciding anything.
uint32_t fsea_ignore_rare_path = 0;

namespace {

constexpr uint32_t CRO1_NQFSESCAPE = 0x2;  // crinfo.options[1]
std::once_flag first_run;

// alloc_sets leaves escaped null for missing or deleted blocks other than the two pads, so a null
// pointer means the block takes no part in the analysis.
bool has_state(const fsea_ctx *c, uint32_t id) { return id < c->n_bb && c->states[id].escaped; }

// The run proper; the caller cleans up whatever way it ends.
void run(fsea_ctx *c, minfo *mi, dfinfo *df) {
  // The order matters: alloc_mappings creates the param_node table that parseMethodSignature
  // fills, and alloc_sets needs the parameter count found there to lay out the nodes.
  if (alloc_mappings(c) < 0) return;
  parseMethodSignature(c);
  if (prepass(c, mi, mi->bbattr, mi->n_bb) < 0) return;
  if (alloc_sets(c, mi->bbattr) < 0) return;
  init_entry_bb(c, mi, c->method->args_size);
  uint32_t n_dfs = mi->n_dfs, *dfs = mi->dfs;
  if (df && !CreateDFSforDFQuadruple(mi, df, &n_dfs, &dfs)) return;
  const uint32_t exit_id = c->n_bb - 1;
  fsea_state *work = &c->states[0];
  fsea_state *exit_state = &c->states[exit_id];
  // Sweeps repeat until one leaves changed at 0. union_set raises the flag when a successor's
  // entry state gains a bit, so a loop header is visited again after its back edge brings in new
  // facts.
  do {
    c->changed = 0;
    for (uint32_t k = 0; k < n_dfs; k++) {
      const uint32_t b = dfs[k];
      if (b == 0 || b >= exit_id || !has_state(c, b)) continue;
      bbattr *bb = mi->bbattr[b];
      if (bb->flags & BB_DELETED) continue;
      if (fsea_ignore_rare_path && (bb->flags2 & BB2_RARE)) {
        c->left_out_blocks = 1;
        continue;
      }
      // The transfer modifies the state it is given, so it runs on the entry pad's working state;
      // states[b] keeps the facts merged from the block's predecessors for the next sweep.
      copy_set(c, work, &c->states[b]);
      if (!fsea_has(c->identity_blocks, b) && fsescape_local(c, mi, bb, work, 0) < 0) return;
      if (union_with_successors(c, work, bb) < 0) return;
      // The unions only add bits, so once every tracked node has escaped, further sweeps cannot
      // win one back; the run ends early and skips final_pass.
      if (all_nodes_escaped(c, exit_state)) {
        all_escaping_final_pass(c);
        return;
      }
    }
  } while (c->changed);
  c->at_fixed_point = 1;
  final_pass(c, exit_state, mi, df);
}

}  // namespace

// Only the presence of the variable counts: setting it to 0 or to an empty string also turns
// rare-block skipping on.
int fsea_firsttime() {
  done_init = 1;
  fsea_ignore_rare_path = getenv("FSEA_IGNORE_RARE_PATH") != nullptr;
  return 0;
}

// Returns 1 only when the pool cannot be created; a declined method, a failed context allocation
// and an abandoned run all return 0.
int dataflow_Q_fsescape(minfo *mi, dfinfo *df) {
  if (mi->crinfo && (mi->crinfo->options[1] & CRO1_NQFSESCAPE)) return 0;
  if (!(mi->flags & MI_QUADS)) return 0;
  std::call_once(first_run, [] { fsea_firsttime(); });
  if (mi->nlocals < 1 || mi->nlocals > FSEA_MAX_LOCALS || !mi->mb || mi->n_bb < 2) return 0;
  w_pool_ctrl *pool = jit_wmem_init(0);
  if (!pool) return 1;
  auto *c = static_cast<fsea_ctx *>(jit_wmem_alloc(0, pool, sizeof(fsea_ctx)));
  if (!c) {
    fsea_out_of_memory();
    jit_wmem_free(pool);
    return 0;
  }
  // Later code reads null as "not made yet", for example scalar_base and scalar_replaced, so the
  // context must start zeroed.
  memset(c, 0, sizeof *c);
  c->pool = pool;
  c->method = mi->mb;
  c->mi = mi;
  c->n_regs = mi->nlocals;
  c->n_bb = mi->n_bb;
  c->n_invoke = mi->n_invoke;
  c->n_jsr = mi->n_jsr;
  c->n_loop = mi->n_loop;
  c->n_sync = mi->n_sync;
  run(c, mi, df);
  postpass(c);
  // Sets, tables and states made by fsea_alloc live in this pool, so no pointer to them may be
  // kept beyond this call.
  jit_wmem_free(pool);
  return 0;
}

// ---- State operations -------------------------------------------------------------------------

namespace {

// One block holds the row pointers followed by the rows. With 8-byte pointers, depth 3 and n_words
// 2 it takes (8 + 16) * 3 = 72 bytes, and the rows start at byte 24.
uint64_t **new_stack(fsea_ctx *c, int depth) {
  const uint64_t bytes = (sizeof(uint64_t *) + sizeof(uint64_t) * c->n_words) * uint64_t(depth);
  auto *t = static_cast<uint64_t **>(fsea_alloc(c, bytes));
  if (!t) return nullptr;
  auto *rows = reinterpret_cast<uint64_t *>(t + depth);
  for (int r = 0; r < depth; r++) t[r] = rows + uint64_t(r) * c->n_words;
  return t;
}

}  // namespace

int copy_set(fsea_ctx *c, fsea_state *d, const fsea_state *s) {
  fsea_copy(c, d->escaped, s->escaped);
  fsea_copy(c, d->local_escaped, s->local_escaped);
  for (uint32_t r = 0; r < c->n_regs; r++) fsea_copy(c, d->locals[r], s->locals[r]);
  if (s->stack_depth < 1) {
    d->stack = nullptr;
    d->stack_depth = 0;
    return 0;
  }
  if (d->stack_depth != s->stack_depth || !d->stack) {
    d->stack = new_stack(c, s->stack_depth);
    d->stack_depth = d->stack ? s->stack_depth : 0;
    if (!d->stack) return -1;
  }
  for (int r = 0; r < s->stack_depth; r++) fsea_or(c, d->stack[r], s->stack[r]);
  return 0;
}

int union_set(fsea_ctx *c, fsea_state *t, const fsea_state *s) {
  bool grew = false;
  grew |= fsea_or(c, t->escaped, s->escaped);
  grew |= fsea_or(c, t->local_escaped, s->local_escaped);
  for (uint32_t r = 0; r < c->n_regs; r++) grew |= fsea_or(c, t->locals[r], s->locals[r]);
  if (s->stack_depth > 0) {
    // The first state with a stack to arrive fixes the depth. The new rows are zero, so the OR
    // below amounts to a copy, and grew is set even if all rows are empty.
    if (!t->stack) {
      t->stack = new_stack(c, s->stack_depth);
      if (!t->stack) return -1;
      t->stack_depth = s->stack_depth;
      grew = true;
    }
    if (t->stack_depth == s->stack_depth)
      for (int r = 0; r < s->stack_depth; r++) grew |= fsea_or(c, t->stack[r], s->stack[r]);
  }
  if (grew) c->changed = 1;
  return 0;
}

// Locals and stack are not merged, since nothing runs after the exit. changed stays untouched
// because the sweep never processes the exit block.
int union_with_exit_node(fsea_ctx *c, fsea_state *s, uint32_t exit_id) {
  fsea_state *e = &c->states[exit_id];
  fsea_or(c, e->escaped, s->escaped);
  fsea_or(c, e->local_escaped, s->local_escaped);
  return 0;
}

int union_with_successors(fsea_ctx *c, fsea_state *s, bbattr *bb) {
  const uint32_t exit_id = c->n_bb - 1;
  const uint32_t n = bb->id + 1 == c->n_bb ? 0 : bb->n_succ;
  for (uint32_t i = 0; i < n; i++) {
    const int32_t id = bb->succ[i] < 0 ? -bb->succ[i] : bb->succ[i];
    if (uint32_t(id) == exit_id || !has_state(c, uint32_t(id))) continue;
    if (union_set(c, &c->states[id], s) < 0) return -1;
  }
  // This happens at the end of each processed block, not just at returns, so the exit state
  // gathers escapes from paths that never reach a return.
  return union_with_exit_node(c, s, exit_id);
}

// Merges s into the handlers that cover the region. When the region or a record's handler index is
// out of range, it falls back to all handlers, which can only add facts.
int union_with_ex_handlers(fsea_ctx *c, minfo *mi, fsea_state *s, int32_t region) {
  auto into = [&](uint32_t handler_index) -> int {
    const uint32_t h = mi->ehandler[handler_index].handler;
    if (!has_state(c, h)) return 0;
    return union_set(c, &c->states[h], s);
  };
  auto every = [&]() -> int {
    for (uint32_t i = 0; i < mi->n_ehandler; i++)
      if (into(i) < 0) return -1;
    return 0;
  };
  if (!mi->ehandler) return 0;
  if (!mi->catchframe || region < 0 || uint32_t(region) >= mi->n_catchframe) return every();
  while (region > 0 && mi->catchframe[region].count < 0) region--;
  // Regions with a negative count have been stepped over downwards: if regions 3 and 2 hold -1 and
  // region 1 holds 2, region 3 uses region 1's two records.
  const CatchFrameT *f = &mi->catchframe[region];
  for (int32_t k = 0; k < f->count; k++) {
    const uint64_t h = f->records[k].handler;
    if (h >= mi->n_ehandler) return every();
    if (into(uint32_t(h)) < 0) return -1;
  }
  return 0;
}

// In the bytecode numbering the exit is block 1, not the last block as in the quadruple form.
int union_with_successors_bc(fsea_ctx *c, fsea_state *s, const bc_block *bb) {
  for (uint32_t i = 0; i < bb->n_succ; i++) {
    const uint32_t id = bb->succs[i];
    if (id == 1 || !has_state(c, id)) continue;
    if (union_set(c, &c->states[id], s) < 0) return -1;
  }
  fsea_state *e = &c->states[1];
  fsea_or(c, e->escaped, s->escaped);
  fsea_or(c, e->local_escaped, s->local_escaped);
  return 0;
}

// With tracked {1, 6} and escaped {0, 1}, node 6 is left over and the result is 0. An empty
// tracked set gives 1 at once.
int all_nodes_escaped(fsea_ctx *c, const fsea_state *s) {
  for (uint32_t w = 0; w < c->n_words; w++)
    if (c->tracked[w] & ~s->escaped[w]) return 0;
  return 1;
}

// Follows memcmp in returning nonzero for a difference, so 1 does not mean equal.
int compare_sets(fsea_ctx *c, const fsea_state *a, const fsea_state *b) {
  const size_t bytes = sizeof(uint64_t) * c->n_words;
  if (memcmp(a->escaped, b->escaped, bytes) || memcmp(a->local_escaped, b->local_escaped, bytes)) return 1;
  for (uint32_t r = 0; r < c->n_regs; r++)
    if (memcmp(a->locals[r], b->locals[r], bytes)) return 1;
  for (int r = 0; r < a->stack_depth; r++)
    if (r >= b->stack_depth || memcmp(a->stack[r], b->stack[r], bytes)) return 1;
  return 0;
}
