// Reference live variables (livevar_ref.h).
#include "support/livevar_ref.h"

#include <functional>

#include "bbattr.h"
#include "dataflow.h"
#include "minfo.h"
#include "quadgen/quad_form.h"

namespace {

// Tells which blocks have quadruples to walk. For the others, walk hands the out-set through as
// the in-set and leaves each mark vector empty.
bool analysed(const bbattr *b) { return b->n_cattr > 0 && !(b->flags & BB_DELETED); }

// Successor and jump target ids may be negative, so the sign is dropped before an id indexes the
// per-block sets.
int abs_id(int32_t id) { return id < 0 ? -id : id; }

// Up to 64 locals, s is itself the set, one bit per variable; from 65 on it is the address of a
// vector of words. A zero address there reads as the empty set, so it is never dereferenced.
RefSet set_of(const minfo *mi, uint64_t s) {
  const int w = mi->nlocals;
  if (w <= 64) return ref_from_word(s, w);
  return s ? ref_from_vector(reinterpret_cast<const uint64_t *>(s), w) : RefSet(w);
}

// Takes a by value and returns the changed copy, so callers must assign the result. The loop runs
// over a's size, so b must be at least as long; the sets passed here are sized by nlocals.
RefSet unite(RefSet a, const RefSet &b) {
  for (size_t i = 0; i < a.size(); i++) a[i] = a[i] || b[i];
  return a;
}

int count(const RefSet &s) {
  int n = 0;
  for (bool b : s) n += b;
  return n;
}

// A register operand of the method: its variable, else -1.
int reg_var(const minfo *mi, uint16_t kind, uint16_t reg) {
  // An operand that names no variable yields -1 rather than being dropped, which keeps operand
  // positions, and so mark positions, the same for any mix of operand kinds.
  return quad_kind_form(kind) == QF_REG && reg < mi->nlocals ? reg : -1;
}

// The register operands of q in record order (destination, sources or nodes).
std::vector<int> record_operands(const minfo *mi, const cattr *q) {
  // The destination takes index 0 even when it is -1, so walk may test ops[0] without checking the
  // size, and sources start at index 1.
  std::vector<int> v{reg_var(mi, q->slot[0].kind, q->slot[0].reg)};
  // A source count of 3 does not mean three slots: it says that the sources hang on a linked
  // operand list of any length.
  const unsigned n = q->oflags & OF_NSRC_MASK;
  if (n == 3) {
    for (const oprand_node *node = quad_oprand_head(const_cast<cattr *>(q)); node; node = node->next)
      v.push_back(reg_var(mi, node->kind, node->value));
  } else {
    if (n >= 1) v.push_back(reg_var(mi, q->slot[1].kind, q->slot[1].reg));
    if (n >= 2) v.push_back(reg_var(mi, q->slot[2].kind, q->slot[2].reg));
  }
  return v;
}

// State of one block walk. `in` begins as the out-set and is rewritten in place until it is the
// in-set; `marks` is indexed like the block's quadruples, with an empty entry for a removed one.
struct Walk {
  RefSet in;
  int peak;
  std::vector<std::vector<bool>> marks;
};

using SetFor = std::function<RefSet(const bbattr *)>;

// The backward walk of one block from `out`: `raise_set` gives the handler uses of a raising
// quadruple of the block, `jsr_set` what an OPC_JSR uses.
Walk walk(const minfo *mi, const bbattr *bb, const RefSet &out, const SetFor &raise_set,
          const SetFor &jsr_set) {
  const int w = mi->nlocals;
  Walk r{out, count(out), {}};
  RefSet &live = r.in;
  // Sized before the early return, so a skipped block still has one entry per quadruple, as
  // ref_livevar_results gives it.
  r.marks.resize(bb->n_cattr);
  if (!analysed(bb)) return r;
  const bool in_try = (bb->flags & BB_IN_TRY) && mi->n_ehandler;
  // The index is tested before it is decremented, so the unsigned counter visits n_cattr-1 down to
  // 0 without wrapping.
  for (uint32_t i = bb->n_cattr; i-- > 0;) {
    const cattr *q = bb->cattr[i];
    if (q->oflags & OF_REMOVED) continue;
    if (cattr_opcode(q) == OPC_JSR) live = unite(live, jsr_set(bb));
    if (cattr_opcode(q) == OPC_OTHERS && cattr_kind(q) == OTHERS_RET) live = RefSet(w, true);
    std::vector<int> ops = record_operands(mi, q);
    std::vector<bool> m(ops.size());
    // The definition is handled before the sources because the walk runs backwards. For r1 = r1 +
    // r2 with only r1 live below, the destination is unmarked and r1 dies; then r2 and r1 are both
    // marked as last uses and become live.
    if (ops[0] >= 0) {
      m[0] = !live[ops[0]];
      live[ops[0]] = false;
    }
    // Sources in walk order: the second before the first; nodes in list order.
    std::vector<size_t> order;
    // The order decides which of two equal operands gets the mark: for r3 = r4 + r4 with r4 dead
    // below, slot 2 is marked and slot 1 is not, while in a node list the first occurrence is
    // marked.
    if ((q->oflags & OF_NSRC_MASK) == 3) {
      for (size_t k = 1; k < ops.size(); k++) order.push_back(k);
    } else {
      for (size_t k = ops.size(); k-- > 1;) order.push_back(k);
    }
    for (size_t k : order) {
      if (ops[k] < 0) continue;
      m[k] = !live[ops[k]];
      live[ops[k]] = true;
    }
    // Added after the definition has ended its variable's life, so a variable the handlers read
    // stays live above a raising quadruple that defines it. The marks are already settled, so
    // handler uses do not change this quadruple's own.
    if (in_try && quad_may_raise(q)) live = unite(live, raise_set(bb));
    r.marks[i] = m;
    // The peak is sampled once per quadruple, after its uses are added; the short dip between
    // definition and sources is not seen.
    if (count(live) > r.peak) r.peak = count(live);
  }
  return r;
}

// The handler blocks of a try region: its catch frame's items (a negative count repeats the frame
// before); every handler for a region or an item outside the tables.
std::vector<int> region_handlers(const minfo *mi, int32_t region) {
  std::vector<int> all;
  for (uint32_t i = 0; i < mi->n_ehandler; i++) all.push_back(mi->ehandler[i].handler);
  // A region outside the tables falls back to all handlers, which can only make more variables
  // live, never miss a handler's use.
  if (region < 0 || uint32_t(region) >= mi->n_catchframe || !mi->catchframe) return all;
  while (region > 0 && mi->catchframe[region].count < 0) region--;
  std::vector<int> hs;
  for (int32_t k = 0; k < mi->catchframe[region].count; k++) {
    const uint64_t h = mi->catchframe[region].records[k].handler;
    // One bad item discards what was gathered so far and answers with the whole handler table
    // instead.
    if (h >= mi->n_ehandler) return all;
    hs.push_back(mi->ehandler[h].handler);
  }
  return hs;
}

// Makes an entry for each block, the pads 0 and n_bb-1 included. The callers fill 1 to n_bb-2, so
// the pads keep empty sets and a zero peak.
RefLive empty_record(const minfo *mi) {
  RefLive r;
  r.in.assign(mi->n_bb, RefSet(mi->nlocals));
  r.out = r.in;
  r.peak.assign(mi->n_bb, 0);
  r.marks.resize(mi->n_bb);
  return r;
}

void store(RefLive &r, uint32_t b, const RefSet &out, const Walk &w) {
  r.in[b] = w.in;
  r.out[b] = out;
  r.peak[b] = w.peak;
  r.marks[b] = w.marks;
}

const cattr *last_quad(const bbattr *bb) { return bb->n_cattr ? bb->cattr[bb->n_cattr - 1] : nullptr; }

}  // namespace

// Sweeps the visited blocks until a whole sweep changes nothing, then walks each block once more
// from its settled out-set to collect peaks and marks.
RefLive ref_livevar(const minfo *mi) {
  const uint32_t n = mi->n_bb;
  const int w = mi->nlocals;
  const std::vector<bool> visited = ref_visited(mi);
  // Starting from empty sets matters: each step can only add variables, so the sweeps end, and
  // they end at the smallest solution. The lambdas below capture `in` by reference and so read the
  // current state of the iteration.
  std::vector<RefSet> in(n, RefSet(w)), out(n, RefSet(w));
  auto raise_set = [&](const bbattr *bb) {
    RefSet s(w);
    for (int h : region_handlers(mi, bb->try_region)) s = unite(s, in[h]);
    return s;
  };
  // What a jsr uses: the in-set of the subroutine entry it calls.
  auto jsr_set = [&](const bbattr *bb) {
    const cattr *q = last_quad(bb);
    return q && cattr_opcode(q) == OPC_JSR ? in[abs_id(int32_t(q->target))] : RefSet(w);
  };
  for (bool changed = true; changed;) {
    changed = false;
    // Written as b + 1 < n so that a count of 0 does not wrap, as n - 1 would.
    for (uint32_t b = 1; b + 1 < n; b++) {
      if (!visited[b]) continue;
      const bbattr *bb = mi->bbattr[b];
      RefSet o(w);
      const cattr *last = last_quad(bb);
      if (last && cattr_opcode(last) == OPC_JSR) {
        o = jsr_set(bb);
      } else {
        for (uint32_t k = 0; k < bb->n_succ; k++) o = unite(o, in[abs_id(bb->succ[k])]);
      }
      Walk wk = walk(mi, bb, o, raise_set, jsr_set);
      // Sets are updated in place, so later blocks of the same sweep already see them; a change
      // still forces another sweep for the blocks that came before.
      if (wk.in != in[b] || o != out[b]) changed = true;
      in[b] = wk.in;
      out[b] = o;
    }
  }
  RefLive r = empty_record(mi);
  for (uint32_t b = 1; b + 1 < n; b++)
    store(r, b, out[b], walk(mi, mi->bbattr[b], out[b], raise_set, jsr_set));
  // Blocks not visited keep empty sets although their walk may start lives.
  for (uint32_t b = 1; b + 1 < n; b++)
    if (!visited[b]) r.in[b] = RefSet(w);
  return r;
}

// Needs no fixed point, since the out-sets are taken as given: each block is walked once. A
// disagreement with the stored in-sets, marks or peaks is then local to a block.
RefLive ref_livevar_rewalk(const minfo *mi, const dfinfo *df) {
  const int w = mi->nlocals;
  auto raise_set = [&](const bbattr *bb) {
    // The cast below turns a negative region into a huge number, so a block outside any region
    // takes ehuse_all by the same bounds test.
    const int32_t region = bb->try_region;
    if ((df->flags & DF_REGION_HANDLER_SETS) && mi->ehuse_by_region &&
        uint32_t(region) < mi->n_catchframe)
      return set_of(mi, mi->ehuse_by_region[region]);
    return set_of(mi, mi->ehuse_all);
  };
  auto jsr_set = [&](const bbattr *) { return set_of(mi, mi->jsruse_all); };
  RefLive r = empty_record(mi);
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    const RefSet out = set_of(mi, mi->bbattr[b]->live_out);
    store(r, b, out, walk(mi, mi->bbattr[b], out, raise_set, jsr_set));
  }
  const std::vector<bool> visited = ref_visited(mi);
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
    if (!visited[b]) r.in[b] = RefSet(w);
  return r;
}

RefLive ref_livevar_results(const minfo *mi) {
  RefLive r = empty_record(mi);
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    r.in[b] = set_of(mi, bb->live_in);
    r.out[b] = set_of(mi, bb->live_out);
    r.peak[b] = bb->live_peak;
    r.marks[b].resize(bb->n_cattr);
    if (!analysed(bb)) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      const cattr *q = bb->cattr[i];
      if (q->oflags & OF_REMOVED) continue;
      std::vector<int> ops = record_operands(mi, q);
      std::vector<bool> m(ops.size());
      // Built in step with record_operands, so kinds[k] belongs to ops[k]; both must follow the
      // same destination, slot or node order.
      std::vector<uint16_t> kinds{q->slot[0].kind};
      if ((q->oflags & OF_NSRC_MASK) == 3) {
        for (const oprand_node *node = quad_oprand_head(const_cast<cattr *>(q)); node; node = node->next)
          kinds.push_back(node->kind);
      } else {
        for (unsigned k = 1; k <= (q->oflags & OF_NSRC_MASK); k++) kinds.push_back(q->slot[k].kind);
      }
      for (size_t k = 0; k < ops.size(); k++) m[k] = ops[k] >= 0 && (kinds[k] & OPND_LAST_USE);
      // Operands that name no variable carry no mark either way.
      for (size_t k = 0; k < ops.size(); k++)
        if (ops[k] < 0) m[k] = false;
      r.marks[b][i] = m;
    }
  }
  return r;
}

std::string ref_live_diff(const RefLive &big, const RefLive &small, bool contain) {
  std::string d;
  auto subset = [](const RefSet &a, const RefSet &b) {  // a ⊆ b
    for (size_t i = 0; i < a.size(); i++)
      if (a[i] && !b[i]) return false;
    return true;
  };
  for (size_t b = 1; b + 1 < big.in.size(); b++) {
    const std::string B = "B" + std::to_string(b);
    // With `contain`, a line is written when y has a variable that x lacks; extra variables in x
    // pass. Otherwise the sets must be equal.
    auto cmp = [&](const char *what, const RefSet &x, const RefSet &y) {
      if (contain ? !subset(y, x) : x != y)
        d += B + " " + what + " " + ref_text(x) + " vs " + ref_text(y) + "\n";
    };
    cmp("in", big.in[b], small.in[b]);
    cmp("out", big.out[b], small.out[b]);
    if (contain) continue;
    if (big.peak[b] != small.peak[b])
      d += B + " peak " + std::to_string(big.peak[b]) + " vs " + std::to_string(small.peak[b]) + "\n";
    for (size_t i = 0; i < big.marks[b].size() && i < small.marks[b].size(); i++)
      if (big.marks[b][i] != small.marks[b][i]) {
        std::string a, c;
        // One character per operand, destination first, '!' for a set flag: "..!" means that only
        // the second source is a last use.
        for (bool x : big.marks[b][i]) a += x ? '!' : '.';
        for (bool x : small.marks[b][i]) c += x ? '!' : '.';
        d += B + "." + std::to_string(i) + " marks " + a + " vs " + c + "\n";
      }
  }
  return d;
}
