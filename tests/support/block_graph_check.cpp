// The invariants every pass keeps on a block graph (the dump itself is in the library,
// frontend/bb_dump.cpp).
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bbattr.h"
#include "frontend/bb_dump.h"
#include "minfo.h"
#include "support/block_graph.h"

namespace {
// Looks for broken rules in a block graph and reports them as text, one line per finding, with an
// empty string when nothing was found. check_block_graph starts with the block table, because its
// later steps index that table and read the records freely. It then compares the edges, the exit
// pad, the depth-first list, the handlers, the subroutine bodies and the loops with that table.
// check_pred_counts is a separate check that recounts incoming edges; it reads block records
// without testing them for null, so the table must be complete before it is called. Neither
// function writes to the graph.
std::string bid(int64_t id) { return bb_id_text(id); }
}  // namespace

std::string check_block_graph(minfo *mi) {
  bb_text o;
  uint32_t n = mi->n_bb;
  if (n < 2) return "fewer than two blocks\n";
  for (uint32_t i = 0; i < n; i++) {
    // A missing record ends the check at once, since the code below dereferences table entries
    // without a null test.
    if (!mi->bbattr[i]) {
      o.f("B%u: no record\n", i);
      return o.s;
    }
    if (mi->bbattr[i]->id != i) o.f("B%u: id is %u\n", i, mi->bbattr[i]->id);
  }
  const uint32_t exit = n - 1;
  // The 64-bit signed parameter lets negative successors and wide target words be tested without
  // truncation. The range tests come first so that the table is not read out of bounds.
  auto live = [&](int64_t id) { return id >= 0 && id < n && !(mi->bbattr[id]->flags & BB_DELETED); };
  // A multiset keeps repeats: a block with two successor slots naming the exit pad is entered
  // twice and must be listed twice there.
  std::multiset<uint32_t> naming_exit;
  for (uint32_t i = 0; i < exit; i++) {
    const bbattr *b = mi->bbattr[i];
    if (b->flags & BB_DELETED) continue;
    for (uint32_t k = 0; k < b->n_succ; k++) {
      int32_t s = b->succ[k];
      // A negative successor is accepted in the entry pad alone, where -5 means that B5 is a
      // subroutine entry. Widening before the negation keeps the smallest int32_t from
      // overflowing.
      if (s < 0) {
        if (i != 0) o.f("B%u: negated successor %d outside the entry pad\n", i, s);
        else if (!live(-(int64_t)s)) o.f("B0: subroutine entry %s is not a live block\n", bid(s).c_str());
        continue;
      }
      if ((uint32_t)s >= n) o.f("B%u: successor %d out of range\n", i, s);
      else if (!live(s)) o.f("B%u: successor B%d is deleted\n", i, s);
      if ((uint32_t)s == exit) naming_exit.insert(i);
    }
    // The entry pad and blocks without quadruples have no terminator to examine.
    if (i == 0 || b->n_cattr == 0) continue;
    const cattr *c = b->cattr[b->n_cattr - 1];
    unsigned op = cattr_opcode(c);
    if (cattr_targets_block(op)) {
      int64_t t = (int64_t)c->target;
      if (!live(t)) o.f("B%u: branch target %s is not a live block\n", i, bid(t).c_str());
      // A JSR starts out as satisfied because its target need not be among the successors;
      // check_pred_counts adds that edge on its own for the same reason.
      bool among = op == OPC_JSR;
      for (uint32_t k = 0; k < b->n_succ; k++) among |= b->succ[k] == t;
      if (!among) o.f("B%u: branch target %s is no successor\n", i, bid(t).c_str());
      // The second block is examined just for a goto of non-zero kind whose subop is non-zero.
      if (op == OPC_GOTO && cattr_kind(c) && c->subop && !live((int64_t)c->subop))
        o.f("B%u: second block %s is not a live block\n", i, bid((int64_t)c->subop).c_str());
    } else if (op == OPC_CHA_PATCH && !live(c->subop_h1)) {
      o.f("B%u: guard block %s is not a live block\n", i, bid(c->subop_h1).c_str());
    }
  }
  // The exit pad lists exactly the live blocks that name it, plus removed blocks kept by their
  // exit-link word.
  const bbattr *x = mi->bbattr[exit];
  std::multiset<uint32_t> listed;
  for (uint32_t k = 0; k < x->n_pred; k++) {
    // In the exit pad the succ array holds predecessors, and n_pred, not n_succ, gives its length.
    int32_t p = x->succ[k];
    if (p < 0 || (uint32_t)p >= exit) {
      o.f("exit pad: predecessor %d out of range\n", p);
      continue;
    }
    if (!live(p) && mi->bbattr[p]->exit_link == 0) o.f("exit pad: predecessor B%d is deleted\n", p);
    // Removed blocks kept by their exit link stay out of the comparison, because naming_exit was
    // gathered from live blocks.
    if (live(p)) listed.insert((uint32_t)p);
  }
  // Multiset comparison ignores the order of the list but not how often a block occurs.
  if (listed != naming_exit) {
    o.f("exit pad: predecessor list");
    for (uint32_t p : listed) o.f(" B%u", p);
    o.f(" differs from the blocks naming it");
    for (uint32_t p : naming_exit) o.f(" B%u", p);
    o.f("\n");
  }
  // The depth-first list names live blocks, entry pad first and exit pad last.
  if (mi->n_dfs) {
    if (mi->dfs[0] != 0) o.f("dfs: does not start with B0\n");
    if (mi->dfs[mi->n_dfs - 1] != exit) o.f("dfs: does not end with the exit pad\n");
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < mi->n_dfs; i++) {
      uint32_t id = mi->dfs[i];
      if (!live(id)) o.f("dfs: %s is not a live block\n", bid(id).c_str());
      // insert reports false in second when the id was already seen, which exposes a duplicate.
      if (!seen.insert(id).second) o.f("dfs: %s listed twice\n", bid(id).c_str());
    }
  }
  // Handler entries and their entry-pad successors.
  const bbattr *e = mi->bbattr[0];
  for (uint32_t h = 0; h < mi->n_ehandler; h++) {
    uint32_t hb = mi->ehandler[h].handler;
    if (!live(hb)) o.f("eh#%u: handler %s is not a live block\n", h, bid(hb).c_str());
    // Handler h must sit in entry-pad successor slot h + 1, so eh#0 is matched with succ[1]. The
    // length test comes first and guards the array read.
    if (h + 1 >= e->n_succ || (uint32_t)e->succ[h + 1] != hb)
      o.f("eh#%u: entry pad successor %u is not its handler\n", h, h + 1);
    // The range runs from its first block to the block after it (the exit pad at most).
    uint32_t st = mi->ehandler[h].start, en = mi->ehandler[h].end;
    if (st < 1 || st > exit || en < 1 || en > exit)
      o.f("eh#%u: range %s..%s out of the block table\n", h, bid(st).c_str(), bid(en).c_str());
  }
  for (uint32_t j = 0; j < mi->n_jsr; j++)
    for (uint32_t k = 0; k < mi->jsr[j].n_block; k++)
      if (!live(mi->jsr[j].block[k])) o.f("jsr#%u: body block %s is not live\n", j, bid(mi->jsr[j].block[k]).c_str());
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    const linfo *li = mi->linfo[l];
    if (li->index != l) o.f("loop#%u: index %u\n", l, li->index);
    const lattr *oo = li->outermost;
    for (uint32_t k = 0; oo && k < oo->n_member; k++) {
      // Deleted members may remain in the list and are passed over; a live member must carry this
      // loop's index.
      const bbattr *m = oo->member[k];
      if (m->flags & BB_DELETED) continue;
      if (m->loop_index != (int16_t)l) o.f("loop#%u: member %s has loop index %d\n", l, bid(m->id).c_str(), m->loop_index);
    }
    // Every level's entry is a live block; the exits of the outermost level are live members of
    // the loop (the sources of its exit edges).
    auto level_check = [&](const lattr *la) {
      if (la->entry > 0 && !live(la->entry))
        o.f("loop#%u: L%u entry %s is not a live block\n", l, la->level_index, bid(la->entry).c_str());
    };
    // A flat loop, or one without a level array, is checked through its outermost record alone.
    // Otherwise the level array is walked and its null slots are skipped.
    if ((li->flags & LI_FLAT) || !li->level) {
      if (oo) level_check(oo);
    } else {
      for (int k = 0; k < li->n_level; k++)
        if (li->level[k]) level_check(li->level[k]);
    }
    for (int k = 0; oo && oo->exit && k < oo->n_exit; k++) {
      uint32_t x = oo->exit[k];
      if (!live(x)) {
        o.f("loop#%u: exit %s is not a live block\n", l, bid(x).c_str());
        continue;
      }
      bool member = false;
      // Membership is decided by block id, and the loop stops at the first match.
      for (uint32_t m = 0; m < oo->n_member && !member; m++) member = oo->member[m]->id == x;
      if (!member) o.f("loop#%u: exit %s is not a member\n", l, bid(x).c_str());
    }
  }
  return o.s;
}

// Recounts incoming edges from the successor lists and compares them with n_pred. Parallel edges
// count separately: if both successors of B2 are B4, B4 gains two. The pads and deleted blocks are
// not compared.
std::string check_pred_counts(minfo *mi) {
  bb_text o;
  const uint32_t n = mi->n_bb;
  std::vector<uint32_t> edges(n, 0);
  for (uint32_t i = 0; i + 1 < n; i++) {
    const bbattr *b = mi->bbattr[i];
    if (b->flags & BB_DELETED) continue;
    // Zero and negated successors add nothing, so a subroutine entry named by the entry pad gets
    // no count from there.
    for (uint32_t k = 0; k < b->n_succ; k++)
      if (b->succ[k] > 0 && (uint32_t)b->succ[k] < n) edges[(uint32_t)b->succ[k]]++;
    // The call edge of a closing JSR comes from its target word and is added to whatever the
    // successor list contributed.
    if (i > 0 && b->n_cattr && cattr_opcode(b->cattr[b->n_cattr - 1]) == OPC_JSR) {
      const uint64_t t = b->cattr[b->n_cattr - 1]->target;
      if (t < n) edges[t]++;
    }
  }
  for (uint32_t i = 1; i + 1 < n; i++) {
    const bbattr *b = mi->bbattr[i];
    if (!(b->flags & BB_DELETED) && b->n_pred != edges[i]) o.f("B%u: n_pred %u, %u edges\n", i, b->n_pred, edges[i]);
  }
  return o.s;
}
