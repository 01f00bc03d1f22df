// The bytecode-level dead-store and dead-loop pass (see bcopt/deadstore.h).
#include "bcopt/deadstore.h"

#include <cstring>

#include "bbattr.h"
#include "bcopt/expr_tree.h"
#include "bcopt/pass_frame.h"
#include "cattr_forms.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "quadgen/block_edge.h"
#include "runtime/vm_helpers.h"
#include "runtime/xfer.h"
#include "vmrecords.h"

namespace {

// Passed to the tree walk for pops, which store to no local and so have no loads of their own to
// search for.
constexpr uint16_t kNoLocal = 0xffff;

// A position packs the block index in the high 16 bits and the record index in the low 16, so
// 0x00030005 is record 5 of block 3. Neither half is range-checked here, so positions that fail
// outside_code must not be passed in.
cattr *at(const minfo *mi, uint32_t p) { return mi->bbattr[p >> 16]->cattr[p & 0xffff]; }

bool is_store(unsigned op) {
  return op == OPC_ISTORE || op == OPC_LSTORE || op == OPC_FSTORE || op == OPC_DSTORE || op == OPC_ASTORE;
}
bool is_array_access(unsigned op) {
  switch (op) {
    case OPC_IALOAD: case OPC_IASTORE: case OPC_LALOAD: case OPC_LASTORE: case OPC_FALOAD:
    case OPC_FASTORE: case OPC_DALOAD: case OPC_DASTORE: case OPC_AALOAD: case OPC_AASTORE:
      return true;
    default:
      return false;
  }
}
// Records after which a loop is never deleted: they throw, call, allocate, write memory, return
// or hold a monitor.
bool keeps_loop(unsigned op) {
  switch (op) {
    case OPC_FOP2: case OPC_IRETURN: case OPC_LRETURN: case OPC_FRETURN: case OPC_DRETURN:
    case OPC_ARETURN: case OPC_NEW: case OPC_CHECKCAST: case OPC_MONITOR: case OPC_NEWARRAY:
    case OPC_ANEWARRAY: case OPC_MULTIANEWARRAY: case OPC_ARRAYLENGTH: case OPC_ATHROW: case OPC_POPN:
    case OPC_EADDR: case OPC_SYNCENTER: case OPC_SYNCEXIT:
      return true;
    default:
      return (op >= OPC_IINVOKE && op <= OPC_ANYINVOKE) || (op >= OPC_IPUTFIELD && op <= OPC_APUTFIELD) ||
             (op >= OPC_IPUTSTATIC && op <= OPC_APUTSTATIC);
  }
}

// The bound check comes first because positions can carry ids such as 0xffff that have no entry in
// bbattr. Those count as not deleted.
bool is_pad(const minfo *mi, uint32_t block) {
  return block < mi->n_bb && (mi->bbattr[block]->flags & BB_DELETED);
}
// Definitions outside the method's code: the parameters (block 0) and the ids 0xffff, 0xfffe.
bool outside_code(const minfo *mi, uint32_t p) {
  const uint32_t b = p >> 16;
  return b == 0 || b >= mi->n_bb;
}

// Walks a chain in either of its two forms: one position held in the field itself, where 0 means
// none, or a pointer to a linked list. The field does not say which form it has, so `single` must
// come from the record's flag. The callback cannot stop the walk; callers that want to stop keep
// their own flag and return early.
template <typename F>
void each_position(const uint64_t *field, bool single, F f) {
  if (single) {
    const uint32_t p = refchain_inline(field);
    if (p) f(p);
    return;
  }
  for (const refchain_node *n = reinterpret_cast<const refchain_node *>(*field); n; n = n->next) f(n->position);
}
bool chain_empty(const uint64_t *field, bool single) {
  return single ? refchain_inline(field) == 0 : *field == 0;
}

// The use chain of a local store (chain A) or an increment (chain B) and whether it is inline.
uint64_t *use_chain(cattr *c, bool *single) {
  // An increment both reads and writes its local, so it has two chains: slot 0 holds the
  // definitions it reads and slot 1 the uses of its result. A store keeps its uses in slot 0. The
  // inline flag differs too: the record's kind for slot 1, RC_INLINE_A for slot 0.
  if (cattr_opcode(c) == OPC_IINC) {
    *single = cattr_kind(c) != 0;
    return &c->slot[1].value;
  }
  *single = (c->word0 & RC_INLINE_A) != 0;
  return &c->slot[0].value;
}

bool in_loop(const bbattr *b) { return (b->flags & BB_LOOP) && b->loop_index >= 0; }
bool same_loop(const bbattr *a, const bbattr *b) {
  return in_loop(a) && in_loop(b) && a->loop_index == b->loop_index && a->level_index == b->level_index;
}

// The operand tree of the statement at (b, i) with `count` operands, searching for loads of
// `local`. Null when the walk failed; *low gets the lowest position.
BcTreeT *statement_tree(minfo *mi, bbattr *b, uint32_t i, int32_t count, uint16_t local, BcTreeCtxT *ctx,
                        uint32_t *low) {
  BcTreeT *root = alloc_TREE(mi);
  if (!root) return nullptr;
  root->count = count;
  root->operands = count ? alloc_nargs(mi, count) : nullptr;
  root->block = b;
  root->position = &b->cattr[i];
  root->flags = 0;
  *ctx = BcTreeCtxT{local, 0, nullptr};
  // q moves down through the records: each operand's walk starts just before the lowest record of
  // the previous one, so operand 0 is the one computed last. With no operands q stays on the
  // statement, and *low is the statement's own position.
  cattr **q = &b->cattr[i];
  for (int32_t k = 0; k < root->count; k++) {
    q = create_tree(mi, ctx, root, k, q - 1);
    if (ctx->flags & TREE_CTX_FAILED) return nullptr;
    // A long or double fills both slots a POP2 takes, so a wide first operand is the only one and
    // the loop must end before it walks into an unrelated statement.
    if (k == 0 && cattr_opcode(b->cattr[i]) == OPC_POP2 && root->operands[0] &&
        (root->operands[0]->flags & TREE_WIDE))
      root->count = 1;
  }
  *low = refchain_position(b->id, uint32_t(q - b->cattr));
  return root;
}

// Whether the store at s is part of a cycle of definitions in its loop whose values only feed
// each other: 1 yes, 0 live, 2 no load of the local in the statement.
int64_t dead_cycle(minfo *mi, uint32_t s, const uint32_t *start_key, int depth);

}  // namespace

// `last` is included in the search. A `first` beyond `last` yields null, so callers may pass p + 1
// even when p is the final record.
cattr **SkipNop(cattr **first, cattr **last) {
  for (cattr **p = first; p <= last; p++)
    if (!cattr_is_nop(*p)) return p;
  return nullptr;
}

// Drops the positions that lie in deleted blocks. Returns 1 when the chain is now in inline form
// and 0 when a list of two or more remains. With uses 0x00020003 and 0x00050001 and block 2
// deleted, the field ends up holding 0x00050001 inline. After a 1 the caller must set the record's
// inline flag, or the position would later be read as a pointer.
int DeleteUnreachableRef(minfo *mi, uint64_t *chain, int single) {
  if (single) {
    const uint32_t p = refchain_inline(chain);
    if (p && is_pad(mi, p >> 16)) refchain_set_inline(chain, 0);
    return 1;
  }
  auto **link = reinterpret_cast<refchain_node **>(chain);
  for (refchain_node **l = link; *l;) {
    // l addresses the link that leads to the current node, so removing the head needs no special
    // case. After an unlink l stays put, because the node now behind it is still unchecked.
    if (is_pad(mi, (*l)->position >> 16)) *l = (*l)->next;
    else l = &(*l)->next;
  }
  refchain_node *first = *link;
  if (!first) {
    *chain = 0;
    return 1;
  }
  if (!first->next) {
    *chain = 0;
    // The position comes from the list node, not from the field, so the field could be zeroed
    // first to clear the old pointer.
    refchain_set_inline(chain, first->position);
    return 1;
  }
  return 0;
}

// Tells whether each use of the definition at `def` lies in low..high, both ends included. An
// empty chain passes; a record that is neither a store nor an increment does not.
int check_use_area(minfo *mi, uint32_t def, uint32_t low, uint32_t high) {
  cattr *c = at(mi, def);
  const unsigned op = cattr_opcode(c);
  if (!is_store(op) && op != OPC_IINC) return 0;
  bool single;
  const uint64_t *chain = use_chain(c, &single);
  bool inside = true;
  // Positions compare by block first, then by record. With low 0x00040002 and high 0x00040006, a
  // use at 0x00040005 is inside and one at 0x00050000 is not.
  each_position(chain, single, [&](uint32_t u) { inside &= u >= low && u <= high; });
  return inside;
}

namespace {

// Follows definitions backwards from s: finds those that reach the load of the same local in the
// statement, requires their uses to stay within that statement, and recurses until it meets
// *start_key. For x = x * 3 in a loop, the load sees the store itself and a definition before the
// loop. The latter is skipped; the former is used only here and equals the start, so the result is
// 1.
int64_t dead_cycle(minfo *mi, uint32_t s, const uint32_t *start_key, int depth) {
  bbattr *b = mi->bbattr[s >> 16];
  const uint32_t i = s & 0xffff;
  cattr *c = b->cattr[i];
  const unsigned op = cattr_opcode(c);
  // The depth limit ends the recursion when the definitions form a cycle that does not pass
  // through *start_key. Giving up counts as live, which keeps the store.
  if (!in_loop(b) || depth > 64) return 0;
  uint32_t low = s;
  const uint64_t *defs;
  bool single;
  if (op == OPC_IINC) {
    defs = &c->slot[0].value;
    single = (c->word0 & RC_INLINE_A) != 0;
  } else if (is_store(op)) {
    BcTreeCtxT ctx;
    if (!statement_tree(mi, b, i, 1, c->subop_h0, &ctx, &low)) return 0;
    if (!(ctx.flags & TREE_CTX_FOUND)) return 2;
    defs = ctx.chain;
    single = (ctx.flags & TREE_CTX_SINGLE_DEF) != 0;
  } else {
    return 0;
  }
  int64_t result = 0;
  bool live = false;
  each_position(defs, single, [&](uint32_t d) {
    // each_position cannot be left early, so once one definition proves the value live the
    // remaining ones are passed over.
    if (live) return;
    if (outside_code(mi, d)) {
      live = true;
      return;
    }
    const bbattr *db = mi->bbattr[d >> 16];
    if (!in_loop(db) || db->loop_index != b->loop_index) return;  // from outside this loop
    if (db->level_index < b->level_index) {
      live = true;
      return;
    }
    if (db->level_index > b->level_index) return;
    // d may feed only the statement ending at s. A use elsewhere means its value escapes the
    // cycle.
    if (!check_use_area(mi, d, low, s)) {
      live = true;
      return;
    }
    if (d == *start_key) {
      result = 1;
      return;
    }
    // Both 0 and 2 from the deeper call make the value live; only a path that comes back to the
    // start counts.
    const int64_t r = dead_cycle(mi, d, start_key, depth + 1);
    if (r == 1) result = 1;
    else live = true;
  });
  // If the definitions were all skipped, result is still 0, so a 1 needs at least one path back to
  // *start_key.
  return live ? 0 : result;
}

}  // namespace

// Deletes the statement at pos if its value is not needed. Returns 1 when deleted, 0 when kept,
// and 2 when the block is already deleted or a store in a loop does not load its own local. Even
// when the statement stays, its use chain may have been pruned and switched to inline form.
int64_t analysis_deadstore(minfo *mi, uint32_t *low, const uint32_t *start_key, uint32_t pos) {
  bbattr *b = mi->bbattr[pos >> 16];
  const uint32_t i = pos & 0xffff;
  *low = pos;
  if (b->flags & BB_DELETED) return 2;
  cattr *c = b->cattr[i];
  const unsigned op = cattr_opcode(c);
  int32_t count = 0;
  uint16_t local = kNoLocal;
  bool dead = false;
  if (is_store(op) || op == OPC_IINC) {
    bool single;
    uint64_t *chain = use_chain(c, &single);
    if (DeleteUnreachableRef(mi, chain, single)) {
      if (op == OPC_IINC) cattr_set_kind(c, 1);
      else c->word0 |= RC_INLINE_A;
      single = true;
    }
    // Tested after the pruning, so uses in deleted blocks no longer keep the store alive.
    dead = chain_empty(chain, single);
    count = op == OPC_IINC ? 0 : 1;
    local = c->subop_h0;
  } else if (op == OPC_POP || op == OPC_POP2) {
    count = op == OPC_POP ? 1 : 2;
    // A pop defines nothing, so only an effect in its operands can keep it.
    dead = true;
  } else {
    return 0;
  }
  if (!dead) {
    // Outside a loop a definition cannot feed itself, so a store that still has uses is live.
    if (!in_loop(b) || op == OPC_POP || op == OPC_POP2) return 0;
    const int64_t r = dead_cycle(mi, pos, start_key, 0);
    if (r != 1) return r;
  }
  BcTreeCtxT ctx;
  BcTreeT *tree = statement_tree(mi, b, i, count, local, &ctx, low);
  // A statement whose tree cannot be built or holds an effect stays whole, with its chains: its
  // loads still read their definitions.
  if (!tree || (ctx.flags & TREE_CTX_EFFECT)) {
    // Records on the loop that a store found dead had to stay.
    if (is_store(op) && in_loop(b) && uint32_t(b->loop_index) < mi->n_loop)
      mi->linfo[b->loop_index]->flags |= LI_STORE_KEPT;
    return 0;
  }
  delete_tree(mi, tree, 1);
  return 1;
}

// Checks the shape only: one level, one exit, a pre-entry outside the loop, and a bottom block
// that begins with a simple counter test. That the body has no effects and that its values are not
// used outside is established by the marks in dataflow_deadstore, so both tests are needed before
// DeleteLoop.
int CheckDeleteLoop(minfo *mi, uint32_t loop, dfinfo *df) {
  if (loop >= mi->n_loop || !(df->flags & BCDF_DEADLOOP_OK)) return 0;
  const linfo *l = mi->linfo[loop];
  const lattr *la = l->outermost;
  if (!la || l->n_level != 1 || (l->flags & LI_FLAT) || la->n_exit != 1 || !la->pre_entry) return 0;
  const int32_t top = la->top, bottom = la->bottom;
  // The loop is taken as the block ids from top to bottom, both included.
  auto inside = [&](int64_t id) { return id >= top && id <= bottom; };
  const bbattr *P = la->pre_entry->block;
  if (!P || inside(P->id)) return 0;
  const bbattr *T = mi->bbattr[bottom];
  int32_t E = -1;
  for (uint32_t k = 0; k < bb_n_succ(mi, T); k++)
    if (!inside(T->succ[k])) E = T->succ[k];
  // E stays -1 when no successor leaves the loop, and that is rejected here together with block 0
  // and the last block id.
  if (E <= 0 || uint32_t(E) + 1 >= mi->n_bb) return 0;
  const auto *t0 = static_cast<const uint32_t *>(df->cache_ptr[0]);
  const auto *t1 = static_cast<const uint32_t *>(df->cache_ptr[1]);
  if (!t0 || !t1 || t0[P->id] != 0 || t1[E] != 0 || t1[T->id] != 0) return 0;
  // The tail: iinc i by +-1; iload i; then a compare with zero, or a bound and a compare (<, >).
  if (T->n_cattr < 4) return 0;
  cattr **end = &T->cattr[T->n_cattr - 1];
  // Statements deleted earlier in the pass leave nops behind, so each step of the match skips
  // them.
  cattr **p = SkipNop(&T->cattr[0], end);
  if (!p || cattr_opcode(*p) != OPC_IINC) return 0;
  const cattr *inc = *p;
  const uint16_t iv = inc->subop_h0;
  // The increment is a signed 16-bit value: 0xffff reads as -1. A step of one visits each value in
  // turn, so the counter cannot jump over its bound.
  const int64_t step = int16_t(inc->subop_h1);
  if (step != 1 && step != -1) return 0;
  p = SkipNop(p + 1, end);
  if (!p || cattr_opcode(*p) != OPC_ILOAD || (*p)->subop_h0 != iv) return 0;
  p = SkipNop(p + 1, end);
  if (!p) return 0;
  // Accepts definitions from outside the loop and from the bottom block T. T has to be allowed
  // because the increment there reaches itself on the next iteration.
  auto defs_outside = [&](const cattr *c) {
    bool ok = true;
    each_position(&c->slot[0].value, (c->word0 & RC_INLINE_A) != 0, [&](uint32_t d) {
      const uint32_t db = d >> 16;
      if (!outside_code(mi, d) && inside(db) && db != T->id) ok = false;
    });
    return ok;
  };
  if (cattr_opcode(*p) != OPC_ICMP1) {
    const cattr *bound = *p;
    if (cattr_opcode(bound) == OPC_ILOAD) {
      if (!defs_outside(bound)) return 0;
    } else if (cattr_opcode(bound) != OPC_ICONST) {
      return 0;
    }
    p = SkipNop(p + 1, end);
    if (!p || cattr_opcode(*p) != OPC_ICMP2 || ((*p)->subop_h0 != 4 && (*p)->subop_h0 != 6)) return 0;
  }
  // The counter may be changed nowhere in the loop but in T.
  if (!defs_outside(inc)) return 0;
  // The pre-entry must still branch to the header. DeleteLoop redirects that edge, so a loop
  // already deleted fails here, and the driver's repeated rounds come to an end.
  for (uint32_t k = 0; k < P->n_succ; k++)
    if (P->succ[k] == int32_t(la->header->id)) return 1;
  return 0;
}

// Redirects the pre-entry's edge from the header H to the exit block E, bypassing the loop. The 0
// returns come before the graph is touched, so a failure changes nothing.
int DeleteLoop(minfo *mi, uint32_t loop, dfinfo *) {
  linfo *l = mi->linfo[loop];
  lattr *la = l->outermost;
  if (!la || !la->pre_entry || !la->header) return 0;
  bbattr *P = la->pre_entry->block;
  bbattr *T = mi->bbattr[la->bottom];
  const int32_t H = int32_t(la->header->id);
  int32_t E = -1;
  for (uint32_t k = 0; k < bb_n_succ(mi, T); k++)
    if (T->succ[k] < la->top || T->succ[k] > la->bottom) E = T->succ[k];
  int32_t hk = -1;
  for (uint32_t k = 0; k < P->n_succ && hk < 0; k++)
    if (P->succ[k] == H) hk = int32_t(k);
  if (E <= 0 || hk < 0) return 0;
  bbattr *eb = mi->bbattr[E];
  P->succ[hk] = E;
  // E gains its new predecessor before DecrementBackward runs, so its count already includes the
  // edge from P while the old edge is being removed.
  eb->n_pred++;
  DecrementBackward(mi, P->id, uint32_t(H));
  cattr *last = P->n_cattr ? P->cattr[P->n_cattr - 1] : nullptr;
  // A goto holds its destination in the record as well as in succ, and the two must agree.
  if (P->n_succ == 1 && last && cattr_opcode(last) == OPC_GOTO) last->target = uint64_t(E);
  // If P was a guard such as "skip the loop when n <= 0", both its arms now lead to E and the
  // compare decides nothing. It goes, along with its operands, and the two equal edges become one.
  if (P->n_succ == 2 && P->succ[0] == E && P->succ[1] == E && last) {
    const unsigned op = cattr_opcode(last);
    // Other two-way endings keep both edges, and E's predecessor count keeps counting both.
    if (op != OPC_ICMP1 && op != OPC_ICMP2) return 1;
    const uint32_t idx = P->n_cattr - 1;
    // When the operands cannot be deleted they still push values, so the compare becomes a pop
    // that takes them off the stack: one for ICMP1, two for ICMP2.
    if (!Delete_BytecodeTree(mi, P->id, idx, 1)) {
      make_pop_cattr(last);
      if (op == OPC_ICMP2) last->word0 = OPC_POP2;
    }
    P->n_succ = 1;
    eb->n_pred--;
  }
  return 1;
}

// Works in rounds: a scan deletes dead statements and clears the mark of loops that must stay,
// then the loops still marked are checked and deleted. Returns 0 when finished or not applicable,
// and 1 when the marks cannot be allocated.
uint64_t dataflow_deadstore(minfo *mi, dfinfo *df) {
  if (bc_env_disabled(&bc_env_deadstore)) return 0;
  if ((mi->flags & MI_BCOPT_DF) || !(df->flags & BCDF_DEADSTORE_WANTED) || mi->n_ehandler > 0) return 0;
  // The extra element keeps the size above zero for a method without loops.
  auto *marks = static_cast<uint32_t *>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(uint32_t) * (mi->n_loop + 1)));
  if (!marks) return 1;
  // Cleared once, before the first round, and set again by the scan wherever a matching record is
  // found.
  df->flags &= ~BCDF_DIVISIONS;
  bool changed;
  do {
    // Each loop starts as a candidate, and one unsuitable record in it is enough to clear its
    // mark. The marks are rebuilt each round because deletions change what the scan finds.
    for (uint32_t l = 0; l < mi->n_loop; l++) marks[l] = 1;
    changed = false;
    // Blocks are taken in reverse dfs order and records from last to first, so removing a later
    // statement can leave an earlier store without uses by the time the scan reaches it.
    for (int64_t k = int64_t(mi->n_dfs) - 1; k >= 0; k--) {
      bbattr *b = mi->bbattr[mi->dfs[k]];
      if (!b || (b->flags & BB_DELETED)) continue;
      const bool looped = in_loop(b) && uint32_t(b->loop_index) < mi->n_loop;
      auto clear = [&] {
        if (looped) marks[b->loop_index] = 0;
      };
      for (int64_t i = int64_t(b->n_cattr) - 1; i >= 0; i--) {
        if (uint32_t(i) >= b->n_cattr) continue;  // the statement removed records below
        cattr *c = b->cattr[i];
        const unsigned op = cattr_opcode(c);
        if (is_store(op) || op == OPC_IINC || op == OPC_POP || op == OPC_POP2) {
          const uint32_t pos = refchain_position(b->id, uint32_t(i));
          uint32_t low;
          const int64_t r = analysis_deadstore(mi, &low, &pos, pos);
          if (r == 3) return 1;
          if (r == 1) {
            df->flags |= BCDF_NOPS_LEFT;
          } else if ((is_store(op) || op == OPC_IINC) && looped && marks[b->loop_index]) {
            bool single;
            // The chain is fetched again because analysis_deadstore may have turned it from a list
            // into inline form.
            const uint64_t *chain = use_chain(c, &single);
            each_position(chain, single, [&](uint32_t u) {
              // A store that stays is harmless to loop deletion only while its uses are in the
              // same loop and level. A use elsewhere needs the value the loop computes.
              if (outside_code(mi, u) || !same_loop(mi->bbattr[u >> 16], b)) marks[b->loop_index] = 0;
            });
          }
        } else if ((op == OPC_IOP2 || op == OPC_LOP2) && (c->subop_h0 == 12 || c->subop_h0 == 13)) {
          if (op == OPC_IOP2) df->flags |= BCDF_DIVISIONS;
          clear();
        } else if (op == OPC_IOP1 && (c->subop_h0 == 25 || (c->subop_h0 >= 44 && c->subop_h0 <= 46))) {
          df->flags |= BCDF_DIVISIONS;
        } else if (is_array_access(op)) {
          df->flags |= BCDF_DIVISIONS;
          clear();
        } else if (op == OPC_SWITCH) {
          if (i > 0 && cattr_opcode(b->cattr[i - 1]) == OPC_ILOAD) df->flags |= BCDF_DIVISIONS;
        } else if (keeps_loop(op)) {
          clear();
        } else if (op >= OPC_IGETFIELD && op <= OPC_AGETFIELD) {
          // A read through an untested base can throw on null, and an unresolved field may still
          // have to load a class, so either one keeps the loop.
          if (!(c->word0 & TM_OBJECT_BASE_TESTED) || (c->word0 & CA_UNRESOLVED)) clear();
        } else if (op >= OPC_IGETSTATIC && op <= OPC_AGETSTATIC) {
          // A static read of a class not yet initialised initialises it: the loop stays.
          const auto *f = reinterpret_cast<const FieldBlock *>(c->ref);
          if ((c->word0 & CA_UNRESOLVED) || !f || !f->clazz || !bc_class_initialised(f->clazz)) clear();
        } else if (op == OPC_INSTANCEOF && (c->word0 & CA_UNRESOLVED)) {
          clear();
        }
      }
    }
    for (int64_t l = int64_t(mi->n_loop) - 1; l >= 0; l--) {
      if (!marks[l] || !CheckDeleteLoop(mi, uint32_t(l), df)) continue;
      linfo *L = mi->linfo[l];
      // LI_XFER without LI_XFER_MAY_DELETE rules out deletion, even for a loop that passed the
      // check.
      if ((L->flags & (LI_XFER | LI_XFER_MAY_DELETE)) == LI_XFER) continue;
      // Done while the loop's edges are still in place, since DeleteLoop then cuts it off from its
      // pre-entry.
      if (L->flags & (LI_XFER | LI_XFER_BEFORE_TOP)) move_mmi_tp_to_succeeding_bb(mi, L, mi->xfer_info);
      if (DeleteLoop(mi, uint32_t(l), df)) {
        // The per-block tables the check reads stay: the driver drops the cached analyses.
        df->flags |= BCDF_GRAPH_CHANGED;
        // Another round is needed because definitions used only in blocks now deleted lose those
        // uses when their chains are next pruned.
        changed = true;
      }
      // A deleted loop is not deleted again: its pre-entry no longer leads to it.
    }
  } while (changed);
  return 0;
}
