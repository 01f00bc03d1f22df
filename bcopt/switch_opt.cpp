// The switch optimisation pass: its driver, the two simple conversions (a switch of one case, a
// table switch whose cases share one target) and the replacement of profiled switches by the
// blocks of their decision trees.
#include "bcopt/switch_opt.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cattr_forms.h"
#include "frontend/blockgraph.h"
#include "frontend/bytecode_tables.h"
#include "frontend/mmi_trace.h"
#include "frontend/translate.h"
#include "host/recovery.h"
#include "host/work_pool.h"
#include "opcodes.h"

namespace {

// A zero subop_h0 marks a table switch, whose lowest and highest keys sit in target and second
// themselves; otherwise second is the address of the match table.
bool is_table(const cattr *sw) { return sw->subop_h0 == 0; }

// Null when the record carries no bytecode address; callers test for that before they read a
// profile.
const uint8_t *switch_insn(const cattr *sw) { return reinterpret_cast<const uint8_t *>(sw->ref); }

// The block's code-attribute table, copied into one `extra` slots longer (capacity = the new
// count); the copy shares the records.
cattr **grow_table(minfo *mi, bbattr *b, uint32_t extra) {
  // n_cattr keeps its old value here: the caller fills the extra slots from index n_cattr on and
  // then raises the count.
  uint32_t n = b->n_cattr + extra;
  auto **t = static_cast<cattr **>(bb_table_alloc(mi->wmem, sizeof(cattr *) * n));
  catbl_ncopy(t, b->cattr, b->n_cattr);
  b->cattr = t;
  b->cattr_capacity = n;
  return t;
}

void clear_mark(minfo *mi, int32_t id) { mi->bbattr[id]->flags &= ~BB_SWITCH_TARGET; }

cattr *compare2(minfo *mi, uint16_t cond, uint32_t target) {
  cattr *c = switch_new_cattr(mi, OPC_ICMP2);
  c->subop_h0 = cond;
  c->target = target;
  return c;
}

}  // namespace

// The message and abort are reached only when jit_raise returns, that is, when there is no
// compilation attempt to unwind.
void switch_fail() {
  jit_raise(JIT_FAIL_NOMEM);
  fprintf(stderr, "JIT ERROR: switch conversion outside a compilation\n");
  abort();
}

// A record on the free list keeps the link to the next one in its first word, so the list head
// must advance before init_cattr wipes the record.
cattr *switch_new_cattr(minfo *mi, unsigned opcode) {
  cattr *c = mi->cattr_free;
  if (c) mi->cattr_free = *reinterpret_cast<cattr **>(c);
  else c = static_cast<cattr *>(bb_table_alloc(mi->wmem, sizeof(cattr)));
  init_cattr(c);
  c->cflags |= CF_CONST_OPERAND;
  c->word0 = opcode;
  return c;
}

const MethodBlock *switch_method(const minfo *mi, const bbattr *b) {
  return b->mb ? b->mb : mi->mb;
}

// The branch leads to a case and the fall-through to the default. With total 50, d = 0 marks the
// branch taken and d = 50 not taken, both strongly; d = 20 leaves the block unmarked, as does a
// total of 0, which says nothing about bias.
void switch_bias_marks(bbattr *b, uint32_t total, uint32_t d) {
  if (total == 0) return;
  if (d == 0) {
    b->flags |= BB_TAKEN;
    b->flags2 |= BB2_STRONG_BIAS;
  } else if (d == total) {
    b->flags2 |= BB2_NOT_TAKEN | BB2_STRONG_BIAS;
  }
}

static bool locals_covered(const minfo *mi) {
  // Block ids 0 and n_bb - 1, the ends of the table, are left out; writing the bound as i + 1 <
  // n_bb also avoids unsigned wrap for an empty graph.
  for (uint32_t i = 1; i + 1 < mi->n_bb; i++) {
    const bbattr *b = mi->bbattr[i];
    if (b && int32_t(int16_t(b->stk_int_in)) + int16_t(b->stk_fp_in) > int32_t(mi->nlocals))
      return false;
  }
  return true;
}

void switch_assert_locals_covered(const minfo *mi) {
  (void)mi;
  assert(locals_covered(mi) && "a block's locals reach past minfo.nlocals");
}

// Exposed for the tests, which run in builds without assertions.
bool switch_locals_covered(const minfo *mi) { return locals_covered(mi); }

// The successor list stays as it is: entry 0, the default, becomes the fall-through and entry 1,
// the case, the branch target. The key and the profile are read first because the switch record
// itself is then overwritten.
void replace_single_case_switch_to_if(bbattr *b, minfo *mi) {
  cattr *sw = b->cattr[b->n_cattr - 1];
  const int32_t d = b->succ[0], c = b->succ[1];
  clear_mark(mi, d);
  clear_mark(mi, c);
  const int32_t key = is_table(sw) ? int32_t(sw->target)
                                   : bc_s32(reinterpret_cast<const uint8_t *>(sw->second) + 8);
  if (const uint8_t *insn = switch_insn(sw)) {
    uint32_t dc = 0;
    uint32_t total = totalCountMmiTrace_switch(switch_method(mi, b), insn, 1, &dc);
    switch_bias_marks(b, total, dc);
  }
  // The one-operand compare tests against zero, so the switch record can be turned into it in
  // place, with no allocation and no change of n_code.
  if (key == 0) {
    cattr_empty(sw);
    sw->word0 = OPC_ICMP1;
    sw->subop_h0 = COND_EQ;
    sw->target = uint32_t(c);
    return;
  }
  // Both allocations come before the switch record is rewritten, so a failed one leaves the block
  // still ending in its switch.
  cattr *cmp = compare2(mi, COND_EQ, uint32_t(c));
  cattr **t = grow_table(mi, b, 1);
  make_iconst_cattr(sw, key);
  t[b->n_cattr] = cmp;
  b->n_cattr++;
  mi->n_code++;
}

// Returns 0 with nothing changed when the cases differ in target. Otherwise value - low is
// compared unsigned with high - low, which tests both bounds at once: for keys 5 to 9, value 7
// gives 2 <= 4 and branches, while value 3 wraps to 4294967294 and falls through to the default.
int convert_same_target_tableswitch(bbattr *b, minfo *mi) {
  const uint32_t n = b->n_succ;
  for (uint32_t i = 2; i < n; i++)
    if (b->succ[i] != b->succ[1]) return 0;
  cattr *sw = b->cattr[b->n_cattr - 1];
  const int32_t low = int32_t(sw->target), high = int32_t(sw->second);
  // The switch record is reused as the first constant. With low != 0 it is followed by the
  // subtraction, the range constant and the compare; with low == 0 by the compare alone.
  const uint32_t extra = low != 0 ? 3 : 1;
  // Every record and table first; then the graph changes.
  cattr *sub = nullptr, *range = nullptr;
  if (low != 0) {
    sub = switch_new_cattr(mi, OPC_IOP2);
    sub->subop_h0 = AOP_SUB;
    range = switch_new_cattr(mi, OPC_ICONST);
    range->constant = uint64_t(int64_t(int32_t(uint32_t(high) - uint32_t(low))));
  }
  const int32_t target = b->succ[1];
  cattr *cmp = compare2(mi, SW_COND_LEU, uint32_t(target));
  cattr **t = grow_table(mi, b, extra);

  // Predecessors are counted per successor entry, not per block. Entry 1 keeps its edge as the
  // branch, so with n = 6 the shared target loses four.
  for (uint32_t i = 2; i < n; i++) {
    bbattr *s = mi->bbattr[b->succ[i]];
    s->flags &= ~BB_SWITCH_TARGET;
    s->n_pred--;
  }
  b->n_succ = 2;
  clear_mark(mi, b->succ[0]);
  clear_mark(mi, target);
  if (const uint8_t *insn = switch_insn(sw)) {
    uint32_t dc = 0;
    uint32_t total = totalCountMmiTrace_switch(switch_method(mi, b), insn,
                                               uint32_t(high) - uint32_t(low) + 1, &dc);
    switch_bias_marks(b, total, dc);
  }
  uint32_t at = b->n_cattr;
  if (low != 0) {
    make_iconst_cattr(sw, low);
    t[at++] = sub;
    t[at++] = range;
  } else {
    make_iconst_cattr(sw, high);
  }
  t[at++] = cmp;
  b->n_cattr = at;
  mi->n_code += extra;
  return 1;
}

// A block named by several entries loses one predecessor for each of them, so this must run while
// b->succ still holds the switch's full list.
void unlink_switch(bbattr *b, minfo *mi) {
  for (uint32_t i = 0; i < b->n_succ; i++) {
    bbattr *s = mi->bbattr[b->succ[i]];
    s->flags &= ~BB_SWITCH_TARGET;
    s->n_pred--;
  }
}

// Simple switches are rewritten on the spot; profiled ones only get a tree here and are returned
// for later, since their new blocks need a larger block table. *n_blocks is added to, so the
// caller must set it to zero first.
converted_switch *collect_converted_switch(minfo *mi, uint32_t *n_blocks) {
  w_pool_ctrl *pool = jit_wmem_init(0);
  if (!pool) switch_fail();
  converted_switch *list = nullptr;
  bool simple = false;
  for (uint32_t i = 1; i + 1 < mi->n_bb; i++) {
    bbattr *b = mi->bbattr[i];
    if (!b || (b->flags & BB_DELETED) || b->n_succ == 1 || b->n_cattr == 0) continue;
    const uint32_t slot = b->n_cattr - 1;
    cattr *sw = b->cattr[slot];
    if (cattr_opcode(sw) != OPC_SWITCH) continue;
    if (b->n_succ == 2) {
      // The block now ends in a compare: the next block is examined next.
      replace_single_case_switch_to_if(b, mi);
      simple = true;
      continue;
    }
    if (is_table(sw) && convert_same_target_tableswitch(b, mi)) {
      simple = true;
      continue;
    }
    const uint8_t *insn = switch_insn(sw);
    // Only an instruction whose opcode byte is neither of the two standard switch opcodes goes on
    // to a decision tree.
    if (!insn || *insn == opc_tableswitch || *insn == opc_lookupswitch) continue;
    converted_switch *cs = switch_decision_tree_creation(b, slot, pool, mi);
    if (cs) {
      cs->link = list;
      list = cs;
      *n_blocks += cs->n_blocks;
    }
    // The pool serves one switch at a time; whatever a finished tree still needs must live outside
    // it.
    jit_wmem_reset(pool);
  }
  // Each simple conversion pushes at most one constant above the switch value, so one more stack
  // slot covers all of them together.
  if (simple) mi->maxstack++;
  jit_wmem_free(pool);
  return list;
}

// New blocks are numbered from the exit block's old id and the exit moves behind them, staying
// last: with n_bb = 10 and three new blocks, these take 9 to 11, the exit becomes 12 and n_bb 13.
void execute_hot_sw_to_if(minfo *mi, converted_switch *list, uint32_t temp) {
  bbattr *exit = mi->bbattr[mi->n_bb - 1];
  uint32_t next = exit->id;
  for (converted_switch *cs = list; cs; cs = cs->link) {
    bbattr *b = mi->bbattr[cs->block_id];
    unlink_switch(b, mi);
    gencattr_from_decision_tree(mi, cs, b, b->n_cattr - 1, temp, &next);
  }
  relink_terminal_link(mi, exit, next);
  mi->n_bb = next + 1;
}

int switch_optimization(minfo *mi) {
  jit_wmem_clear(mi->wmem_pass);
  uint32_t n_blocks = 0;
  converted_switch *list = collect_converted_switch(mi, &n_blocks);
  if (list) {
    switch_assert_locals_covered(mi);
    // One new local, numbered just past the existing ones, serves every converted switch.
    const uint32_t temp = mi->nlocals;
    mi->nlocals++;
    mi->maxstack++;
    int reset = 0;
    // The block table must have room for all new blocks before execute_hot_sw_to_if hands out
    // their ids.
    table_expansion(mi, int32_t(n_blocks), 0, 0, 0, 0, 0, 0, &reset);
    execute_hot_sw_to_if(mi, list, temp);
    // The new blocks join the depth-first order at once: loop construction, which would rebuild
    // it, does not run under NBBDFSSORT or when loops exist already.
    if (generate_dfs_list(mi) == 0) switch_fail();
    if (mi->dfinfo) dfinfo_drop_caches(mi->dfinfo);
  }
  jit_wmem_reset(mi->wmem_pass);
  return 0;
}
