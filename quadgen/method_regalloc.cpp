// Method register assignment: the per-method driver of the operand-stack simulation, the block
// walk in depth-first order with the entry states it hands from block to block, subroutine
// traces, invocation counts of methods that are not simulated, and the pipeline's stack-top steps
// around it.
#include <cstring>

#include "bbattr.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/placeholders.h"
#include "quadgen/regalloc.h"
#include "vmrecords.h"

namespace {

// Exactly this many subroutines still pass; one more makes method_regalloc fail. Methods with no
// operand stack return before the check.
constexpr uint32_t kMaxSubroutines = 100;

bool is_instance(const minfo *mi) { return mi->mb && !(mi->mb->access & ACC_STATIC); }
// Both bits are masked but only ACC_SYNCHRONIZED is expected, so a static synchronized method
// answers false.
bool is_sync_instance(const minfo *mi) {
  return mi->mb && (mi->mb->access & (ACC_SYNCHRONIZED | ACC_STATIC)) == ACC_SYNCHRONIZED;
}

// A count of 0 still takes one element, so a null result means only that the pool could not supply
// memory. Without `zero` the contents are undefined.
template <typename T>
T *walloc(w_pool_ctrl *pool, uint64_t n, bool zero) {
  uint64_t bytes = sizeof(T) * (n ? n : 1);
  auto *p = static_cast<T *>(jit_wmem_alloc(0, pool, bytes));
  if (p && zero) memset(p, 0, bytes);
  return p;
}

void set_entry(bbattr *b, int depth, int n_int, int n_fp) {
  bb_stk_depth_in(b) = (int16_t)depth;
  bb_stk_int_in(b) = (int16_t)n_int;
  bb_stk_fp_in(b) = (int16_t)n_fp;
}

// The working stack on entry to b: the saved entries whole after a single predecessor, only their
// kinds at a join.
void load_entry_stack(bbattr *b, stk_entry *work) {
  const stk_entry *saved = bb_stk_saved(b);
  int depth = bb_stk_depth_in(b);
  for (int k = 0; k < depth; k++) {
    // At a join the saved entry comes from whichever predecessor was traced last, so its other
    // fields need not hold on the remaining paths. Only the kind is kept.
    if (b->n_pred == 1) work[k] = saved[k];
    else work[k] = stk_entry{saved[k].kind, 0, -1, nullptr, 0};
  }
}

// Hands b's exit state to its successors (the last predecessor traced wins); with `merge`, also
// the non-null facts of the block locals tables.
void propagate(minfo *mi, bbattr **table, bbattr *b, int depth, int n_int, int n_fp, const stk_entry *work,
               bool merge) {
  const uint32_t exit = mi->n_bb - 1;
  for (uint32_t k = 0; k < b->n_succ; k++) {
    int32_t sid = b->succ[k];
    // Successor ids can be negative; the magnitude is the block number. The exit block takes no
    // entry state and is skipped below.
    if (sid < 0) sid = -sid;
    if ((uint32_t)sid >= exit) continue;
    bbattr *s = table[sid];
    set_entry(s, depth, n_int, n_fp);
    stk_entry *saved = bb_stk_saved(s);
    // Block 0's slice doubles as the working stack in BB_stack_regalloc, so a copy onto itself is
    // left out.
    if (saved && saved != work)
      for (int e = 0; e < depth; e++) saved[e] = work[e];
    if (!merge) continue;
    lv_entry *sl = bb_lvtab(s), *bl = bb_lvtab(b);
    if (!sl || !bl) continue;
    // Local 0 of an instance method hands on all its flags, at joins too, unless MI_NO_PRIVATIZE
    // is set.
    if (is_instance(mi) && !(mi->flags & MI_NO_PRIVATIZE) && mi->nlocals > 0) sl[0].flags |= bl[0].flags | LV_NONNULL;
    // Other locals pass on their non-null fact only to a block with a single predecessor: at a
    // join another path could bring null.
    if (s->n_pred == 1)
      for (uint32_t l = 0; l < mi->nlocals; l++)
        if (bl[l].flags & LV_NONNULL) sl[l].flags |= LV_NONNULL;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void bool_type_init_for_local_vars(minfo *mi, lv_entry *table) {
  if (!table || !mi->mb || !mi->mb->signature) return;
  const char *p = strchr(mi->mb->signature, '(');
  if (!p) return;
  p++;
  uint32_t slot = is_instance(mi) ? 1 : 0;
  const uint32_t n = mi->nlocals;
  auto mark = [&](uint32_t s) {
    if (s < n) table[s].flags |= LV_NOT_BOOL;
  };
  for (; *p && *p != ')'; p++) {
    switch (*p) {
      case 'B': case 'C': case 'F': case 'I': case 'S':
        mark(slot++);
        break;
      case 'D': case 'J':
        mark(slot);
        mark(slot + 1);
        slot += 2;
        break;
      case 'L':
        // The skip stops on the ';' and the loop's own increment steps past it, so the letters of
        // the class name are not taken for parameters.
        mark(slot++);
        while (p[1] && p[1] != ';') p++;
        if (p[1]) p++;
        break;
      case '[':
        // An array takes one slot whatever its dimensions. For "[[I" the scan ends on the I, which
        // therefore does not count as a further int parameter.
        mark(slot++);
        while (p[1] == '[') p++;
        if (p[1] == 'L') {
          while (p[1] && p[1] != ';') p++;
          if (p[1]) p++;
        } else if (p[1]) {
          p++;  // the primitive element type
        }
        break;
      case 'Z':
        if (slot < n) table[slot].flags &= ~LV_NOT_BOOL;
        slot++;
        break;
      default:
        slot++;
        break;
    }
  }
}

// Records that local `stored` received the value of local `loaded`. Pairs go into the head chunk,
// and a full head gets a new chunk put in front of it. Answers 1 when no chunk can be allocated.
int note_bool_copy(minfo *mi, uint16_t stored, uint16_t loaded) {
  lv_copy_list *l = mi->bool_copies;
  if (!l || l->count == sizeof l->pair / sizeof l->pair[0]) {
    auto *n = static_cast<lv_copy_list *>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(lv_copy_list)));
    if (!n) return 1;
    n->next = l;
    n->count = 0;
    mi->bool_copies = l = n;
  }
  l->pair[l->count][0] = stored;
  l->pair[l->count][1] = loaded;
  l->count++;
  return 0;
}

// Repeats until a round changes nothing, because pairs may be listed against the direction of
// flow. With (3,2) before (2,1) and local 1 marked, the first round marks 2, the second marks 3
// and the third ends the loop. Marks are only added, so it terminates.
void propagate_bool_copies(minfo *mi, lv_entry *method_table) {
  if (!method_table) return;
  for (bool changed = true; changed;) {
    changed = false;
    for (lv_copy_list *l = mi->bool_copies; l; l = l->next)
      for (uint32_t i = 0; i < l->count; i++) {
        lv_entry &to = method_table[l->pair[i][0]];
        if ((method_table[l->pair[i][1]].flags & LV_NOT_BOOL) && !(to.flags & LV_NOT_BOOL)) {
          to.flags |= LV_NOT_BOOL;
          changed = true;
        }
      }
  }
}

int BB_stack_regalloc(minfo *mi, uint32_t n_bb, uint32_t n_dfs, const uint32_t *dfs, bbattr **table,
                      lv_entry *method_table) {
  mi->bool_copies = nullptr;
  const uint32_t ms = mi->maxstack;
  if (ms == 0) return 0;
  // Zeroed, so that double_index maps every position to itself until entries are filled in.
  uint8_t *dmap = walloc<uint8_t>(mi->wmem, ms, true);
  uint8_t *scratch = walloc<uint8_t>(mi->wmem, ms, false);
  if (!dmap || !scratch) return 1;
  mi->double_map_len = ms;
  mi->double_map = dmap;
  if (n_bb < 2) return 0;

  // One slice of maxstack entries for each block except the exit block; with maxstack 4, block 3
  // starts at entry 12.
  stk_entry *area = walloc<stk_entry>(mi->wmem_pass, (uint64_t)ms * (n_bb - 1), true);
  if (!area) return 1;
  for (uint32_t b = 0; b + 1 < n_bb; b++) table[b]->stk_saved = area + (uint64_t)b * ms;
  stk_entry *work = area;  // block 0's slice

  // Outside a last-chance attempt these blocks have no locals table, and propagate then passes on
  // stack state alone. Block 0 gets the method's table below.
  if (!(mi->flags & MI_LAST_CHANCE))
    for (uint32_t b = 1; b + 1 < n_bb; b++) table[b]->lvtab = nullptr;

  bbattr *entry = table[0];
  set_entry(entry, 0, 0, 0);
  entry->lvtab = method_table;
  entry->n_invoke = 0;
  if (n_bb > 2) {
    bbattr *first = table[1];
    set_entry(first, 0, 0, 0);
    if (is_instance(mi) && !(mi->flags & MI_NO_PRIVATIZE) && bb_lvtab(first) && mi->nlocals > 0)
      bb_lvtab(first)[0].flags |= LV_NONNULL;
  }
  table[n_bb - 1]->n_invoke = 0;

  // Handlers and subroutine entries start with the exception or the return address; the
  // transfer block with an empty stack.
  for (uint32_t k = 1; k < entry->n_succ; k++) {
    int32_t sid = entry->succ[k];
    if (sid < 0) sid = -sid;
    if (sid <= 0 || (uint32_t)sid + 1 >= n_bb) continue;
    bbattr *s = table[sid];
    if (s->flags2 & BB2_XFER_BLOCK) {
      set_entry(s, 0, 0, 0);
    } else {
      bb_stk_saved(s)[0] = stk_entry{STK_REF, 0, -1, nullptr, 0};
      set_entry(s, 1, 1, 0);
    }
  }

  for (uint32_t i = 1; i < n_dfs; i++) {
    // The order matters: a block's entry state is written by propagate from a predecessor, so one
    // must have been traced before the block is loaded here.
    uint32_t id = dfs[i];
    if (id == 0 || id + 1 >= n_bb) continue;
    bbattr *b = table[id];
    if (b->flags & BB_DELETED) continue;
    load_entry_stack(b, work);
    int16_t depth = bb_stk_depth_in(b), n_int = bb_stk_int_in(b), n_fp = bb_stk_fp_in(b);
    // The trace updates depth, counts and `work` in place, which turns the entry state into the
    // exit state handed on below.
    if (BB_stack_trace(mi, table, id, &depth, &n_int, &n_fp, scratch, work)) return 1;
    propagate(mi, table, b, depth, n_int, n_fp, work, true);
  }
  // Runs after the last block, so that a mark found late still reaches locals stored in blocks
  // traced earlier.
  propagate_bool_copies(mi, method_table);
  mi->bool_copies = nullptr;
  return 0;
}

int pass_jsr_trace(minfo *mi, jsr_entry *table, uint32_t index, stk_entry *caller, stk_entry *caller2,
                   int16_t depth, int16_t n_int, int16_t n_fp) {
  jsr_entry *j = &table[index];
  // Marked before the walk, so a subroutine is traced once, with the stack of the first caller to
  // arrive. Later calls, including one from inside its own body, answer 0 at once.
  if (jsr_traced(j)) return 0;
  jsr_traced(j) = 1;
  return jsr_regalloc(mi, j, caller, caller2, depth, n_int, n_fp);
}

int jsr_regalloc(minfo *mi, jsr_entry *jsr, stk_entry *caller, stk_entry *, int16_t depth, int16_t n_int,
                 int16_t n_fp) {
  const uint32_t ms = mi->maxstack;
  uint8_t *scratch = walloc<uint8_t>(mi->wmem, ms, true);
  stk_entry *work = walloc<stk_entry>(mi->wmem, ms, true);
  stk_entry *exit_stack = walloc<stk_entry>(mi->wmem, ms, true);
  if (!scratch || !work || !exit_stack) return 1;
  bbattr **table = mi->bbattr;
  int d = depth, ni = n_int, nf = n_fp;
  int ed = depth, ei = n_int, ef = n_fp;
  bool have_exit = false;
  int lowest = depth;
  const uint32_t n_block = jsr->block ? jsr->n_block : 0;
  for (uint32_t k = 0; k < n_block; k++) {
    uint32_t id = jsr->block[k];
    // The entry and exit blocks cannot belong to a subroutine; such a list fails the attempt.
    if (id == 0 || id + 1 >= mi->n_bb) return 1;
    bbattr *b = table[id];
    stk_entry *saved = bb_stk_saved(b);
    if (k == 0) {
      d = depth;
      ni = n_int;
      nf = n_fp;
      set_entry(b, d, ni, nf);
      // Only the kinds of the caller's stack are taken over, as at a join.
      for (int e = 0; e < d; e++) work[e] = saved[e] = stk_entry{caller[e].kind, 0, -1, nullptr, 0};
    } else {
      d = bb_stk_depth_in(b);
      ni = bb_stk_int_in(b);
      nf = bb_stk_fp_in(b);
      load_entry_stack(b, work);
    }
    int16_t td = (int16_t)d, ti = (int16_t)ni, tf = (int16_t)nf;
    if (BB_stack_trace(mi, table, id, &td, &ti, &tf, scratch, work)) return 1;
    d = td;
    ni = ti;
    nf = tf;
    // The exit state is that of the first listed block ending in a return from the subroutine. If
    // none does, the last block walked supplies it after the loop.
    if (!have_exit && b->n_cattr > 0 && b->cattr[b->n_cattr - 1]) {
      const cattr *last = b->cattr[b->n_cattr - 1];
      if (cattr_opcode(last) == OPC_OTHERS && cattr_kind(last) == OTHERS_RET) {
        for (int e = 0; e < d; e++) exit_stack[e] = work[e];
        ed = d;
        ei = ni;
        ef = nf;
        have_exit = true;
      }
    }
    propagate(mi, table, b, d, ni, nf, work, false);
    if (bb_stk_depth_min(b) < lowest) lowest = bb_stk_depth_min(b);
  }
  if (!have_exit && n_block > 0) {
    for (int e = 0; e < d; e++) exit_stack[e] = work[e];
    ed = d;
    ei = ni;
    ef = nf;
  }
  jsr_set_exit_stack(jsr, exit_stack);
  // How far the body reaches into the caller's stack: entered at depth 3 with a lowest depth of 1,
  // it gives 2. `lowest` starts at the entry depth, so the result is not negative.
  jsr_popped_depth(jsr) = (uint16_t)(n_block > 0 ? depth - lowest : 0);
  jsr_exit_fp(jsr) = (uint16_t)ef;
  jsr_exit_int(jsr) = (uint16_t)ei;
  jsr_exit_depth(jsr) = (uint16_t)ed;
  return 0;
}

// Adds to the method totals without resetting them, but sets each block's own count afresh.
// Subroutine bodies are entered through their JSR; a null `visited` keeps them out.
void count_n_invoke0(minfo *mi, const uint32_t *ids, uint32_t count, uint8_t *visited) {
  for (uint32_t i = 0; i < count; i++) {
    uint32_t id = ids[i];
    if (id >= mi->n_bb) continue;
    bbattr *b = mi->bbattr[id];
    b->n_invoke = 0;
    for (uint32_t k = 0; b->cattr && k < b->n_cattr; k++) {
      const cattr *c = b->cattr[k];
      if (!c) continue;
      unsigned op = cattr_opcode(c);
      // Relies on the invocation opcodes being contiguous from OPC_IINVOKE to OPC_ANYINVOKE.
      if (op >= OPC_IINVOKE && op <= OPC_ANYINVOKE) {
        mi->n_invoke++;
        b->n_invoke++;
        unsigned kind = cattr_kind(c);
        if (kind == 10 || kind == 11) mi->n_invoke_k++;
        if (!(b->flags2 & BB2_RARE)) mi->n_invoke_hot++;
      } else if (op == OPC_JSR && visited && c->subop < mi->n_jsr) {
        jsr_entry *j = &mi->jsr[c->subop];
        if ((j->flags & JSR_ELSEWHERE) || visited[c->subop]) continue;
        visited[c->subop] = 1;  // before the walk, so that a subroutine reaching itself ends
        if (j->block) count_n_invoke0(mi, j->block, j->n_block, visited);
      }
    }
  }
}

int count_n_invoke(minfo *mi) {
  uint8_t *visited = nullptr;
  if (mi->n_jsr) {
    visited = walloc<uint8_t>(mi->wmem, mi->n_jsr, true);
    if (!visited) return 1;
  }
  mi->n_invoke = mi->n_invoke_k = mi->n_invoke_hot = 0;
  count_n_invoke0(mi, mi->dfs, mi->n_dfs, visited);
  return 0;
}

void free_BB_stack_regalloc(minfo *, uint32_t, bbattr **) {}

// Answers 0 on success and 1 on failure. Without an operand stack nothing is simulated, and the
// invocations are counted by a separate walk.
uint32_t method_regalloc(minfo *mi) {
  mi->n_invoke = mi->n_invoke_k = mi->n_invoke_hot = 0;
  const bool sync_instance = is_sync_instance(mi);
  // Keeps at least one local, so that entry 0 of the locals table exists.
  if (mi->nlocals == 0) mi->nlocals = 1;

  if (mi->maxstack == 0) {
    lv_entry *table = nullptr;
    if (sync_instance) {
      table = walloc<lv_entry>(mi->wmem, mi->nlocals, true);
      if (table) table[0].flags |= LV_LOADED | LV_REF;
    }
    mi->bbattr[0]->lvtab = table;
    if (dup2copy(mi) == 1) return 1;
    return count_n_invoke(mi) ? 1 : 0;
  }

  lv_entry *table = walloc<lv_entry>(mi->wmem, 2u * mi->nlocals, true);
  if (!table) return 1;
  // Must precede the simulation, whose final step spreads these marks along the recorded copies.
  bool_type_init_for_local_vars(mi, table);
  if (mi->n_jsr > kMaxSubroutines) return 1;
  if (BB_stack_regalloc(mi, mi->n_bb, mi->n_dfs, mi->dfs, mi->bbattr, table)) return 1;
  if (regenerate_locals_tbl(mi)) return 1;
  return dup2copy(mi) == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// The pipeline's steps around register assignment.

void set_unsimulated_stack_tops(minfo *mi) {
  if (mi->maxstack != 0) return;
  for (uint32_t id = 1; id + 1 < mi->n_bb; id++) {
    bbattr *b = mi->bbattr[id];
    if (b->flags & BB_DELETED) continue;
    for (uint32_t k = 0; b->cattr && k < b->n_cattr; k++) {
      cattr *c = b->cattr[k];
      if (!c) continue;
      cattr_itop_in(c) = cattr_itop_out(c) = STACK_TOP_UNSET;
      cattr_ftop_in(c) = cattr_ftop_out(c) = STACK_TOP_UNSET;
    }
  }
}

void set_stack_register_totals(minfo *mi) {
  int max_int = 0, max_fp = 0;
  for (uint32_t id = 1; id + 1 < mi->n_bb; id++) {
    bbattr *b = mi->bbattr[id];
    if ((b->flags & BB_DELETED) || !b->cattr || b->n_cattr == 0 || !b->cattr[0]) continue;
    // Without a simulation the stack words still hold the front end's values: no stack register.
    if (mi->maxstack == 0) continue;
    cattr *first = b->cattr[0];
    // A stack top is a position, so the count is one more: top 1 means two entries, top -1 none.
    bb_stk_int_in(b) = (int16_t)(cattr_itop_in(first) + 1);
    bb_stk_fp_in(b) = (int16_t)(cattr_ftop_in(first) + 1);
    if (bb_stk_int_max(b) > max_int) max_int = bb_stk_int_max(b);
    if (bb_stk_fp_max(b) > max_fp) max_fp = bb_stk_fp_max(b);
  }
  // The totals are the largest block maxima, and 0 without a simulation. quad_fp_stack_reg builds
  // on n_int_stack, so its numbers hold only once this is set.
  mi->n_int_stack = (uint16_t)max_int;
  mi->n_fp_stack = (uint16_t)max_fp;
}
