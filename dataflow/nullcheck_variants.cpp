// Three further placements of null checks and the transfer-point checks (nullcheck_variants.h),
// operations that no stage calls: forward propagation of checks, backward removal of explicit
// checks, explicit placement. Each computes its block sets and fixed point over the pass record of
// the main pass; each rewrites only where the rewrite is sound: a check is handed over to a later
// dereference of the same register in the same block, with no barrier (a memory write, a quadruple
// other than a null check that may raise) and no redefinition of the register between, and that
// dereference then raises the null-pointer exception itself (bit 0x2000 of its exception nibble
// cleared). Every other check stays where it is.
#include "dataflow/nullcheck_variants.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/nullcheck_sets.h"
#include "dataflow/quad_edit.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/quad_form.h"

using namespace qnullcheck;

namespace {

enum class Variant { Forward, Backward, Explicit };

constexpr uint16_t kExplicitMark = 0x1;        // second flag half-word, bit 0
constexpr uint16_t kRaisesNullItself = 0x2000;  // exception nibble bit cleared on a dereference
constexpr uint16_t kExplicitCheckFlags = 0xd001;
constexpr uint32_t kFieldAccess = OPI_FIELD_LOAD | OPI_FIELD_STORE;

bool explicit_check(const cattr *q) { return (q->cflags & kExplicitMark) != 0; }
bool cannot_test(const cattr *q) {
  return (opc_info_quadruple[cattr_opcode(q)] & kFieldAccess) && (q->cflags & kExplicitMark);
}
bool is_invoke(unsigned op) { return op >= OPC_IINVOKE && op <= OPC_ANYINVOKE; }

// Whether the dereference q may take over the null test of its base.
bool may_take_over(const cattr *q, Variant v) {
  const unsigned op = cattr_opcode(q);
  if (cannot_test(q) || op == OPC_SYNCENTER || op == OPC_SYNCEXIT) return false;
  if (v == Variant::Backward && (op == OPC_ATHROW || op == OPC_POPN)) return false;
  if (v == Variant::Backward && is_invoke(op) && (cattr_kind(q) == 3 || cattr_kind(q) == 4)) return false;
  return true;
}

// The check at index i of bb goes to the next dereference of its register when nothing between
// could observe the difference. 1 when it was handed over.
bool hand_over(minfo *mi, bbattr *bb, uint32_t i, Variant variant) {
  cattr *check = bb->cattr[i];
  const int64_t v = checked_register(check);
  if (v < 0 || explicit_check(check)) return false;
  for (uint32_t j = i + 1; j < bb->n_cattr; j++) {
    cattr *q = bb->cattr[j];
    if (!q || removed(q)) continue;
    const unsigned op = cattr_opcode(q);
    if (op == OPC_NULLCHECK) continue;
    const uint32_t info = opc_info_quadruple[op];
    if ((info & OPI_DEREFERENCE) && dereferenced_base(q) == v) {
      if (!may_take_over(q, variant)) return false;
      ChangeNOP(mi, bb->id, int32_t(i));
      q->oflags &= ~kRaisesNullItself;
      return true;
    }
    if (barrier_quad(q)) return false;
    if (is_register(q->slot[0].kind) && q->slot[0].reg == v) return false;
  }
  return false;
}

void hand_over_block(minfo *mi, bbattr *bb, Variant variant) {
  for (uint32_t i = 0; i < bb->n_cattr; i++) {
    cattr *q = bb->cattr[i];
    if (q && !removed(q) && cattr_opcode(q) == OPC_NULLCHECK) hand_over(mi, bb, i, variant);
  }
}

// The sets and walks the three variants share.
struct Run {
  minfo *mi;
  ginfo *g;
  Sets S;
  BitvectorT *all = nullptr;

  bool ready() {
    if (!all) all = static_cast<BitvectorT *>(scratch(mi, g, uint64_t(S.words) * 8));
    if (all) S.fill(all);
    return all != nullptr;
  }
  BitvectorT *set(uint32_t b, int k) { return S.at((&g->blocks[b].exposed)[k]); }
  bbattr *bb(uint32_t b) { return mi->bbattr[b]; }
  bool valid(uint32_t b) { return b < mi->n_bb && bb(b); }
  uint32_t nsucc(uint32_t b) { return bb_n_succ(mi, bb(b)); }
  uint32_t succ(uint32_t b, uint32_t k) { return succ_of(bb(b), k); }
  void kill(uint32_t b, uint16_t kind, uint32_t d, std::initializer_list<int> enter, std::initializer_list<int> leave) {
    for (uint32_t k = 0; k < (wide(kind) ? 2u : 1u); k++) {
      for (int s : enter) S.add(set(b, s), d + k);
      for (int s : leave) S.drop(set(b, s), d + k);
    }
  }
  // A backward fixed point over the blocks in reverse depth-first order (the entry block left
  // out): meet := AND of the successors' result sets (left as it is in a block without
  // successors), result := gen OR (meet AND NOT kill), until no result set changes. t is a
  // scratch set.
  void backward_fixed_point(BitvectorT *t, int meet, int kill, int gen, int result) {
    for (bool changed = true; changed;) {
      changed = false;
      for (uint32_t e = g->count; e-- > 1;) {
        const uint32_t b = g->list[e];
        if (!valid(b)) continue;
        if (nsucc(b) > 0) {
          S.copy(set(b, meet), all);
          for (uint32_t k = 0; k < nsucc(b); k++)
            if (valid(succ(b, k))) S.meet(set(b, meet), set(succ(b, k), result));
        }
        dataflow_bv_transfer(t, set(b, meet), set(b, kill), set(b, gen), S.words);
        if (!S.same(t, set(b, result))) {
          S.copy(set(b, result), t);
          changed = true;
        }
      }
    }
  }
  // The rewriting walk of every variant.
  void final_walk(Variant variant) {
    for (uint32_t e = 0; e < g->count; e++) {
      const uint32_t b = g->list[e];
      if (valid(b) && walked(bb(b))) hand_over_block(mi, bb(b), variant);
    }
  }
};

constexpr int kExposed = 0, kBarrier = 1, kAvail = 2, kOut = 3, kInsert = 4, kGen = 5, kDef = 6, kAnt = 7;

// Forward propagation: gen holds the checks pending at the block's end, def what ends them.
uint32_t fwd_init(minfo *mi, ginfo *g) {
  Run r{mi, g, sets_of(g)};
  if (!r.ready()) return 0;
  bool join = false, any = false;
  uint32_t prev = 0;
  for (uint32_t e = 0; e < g->count; e++) {
    const uint32_t b = g->list[e];
    if (!r.valid(b) || !walked(r.bb(b))) continue;
    bbattr *bb = r.bb(b);
    const bbattr *p = mi->bbattr[prev];
    const bool carried = bb->n_pred == 1 && p &&
                         ((bb_n_succ(mi, p) > 0 && succ_of(p, 0) == b) || (bb_n_succ(mi, p) > 1 && succ_of(p, 1) == b));
    if (!carried) join = true;
    prev = b;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *q = bb->cattr[i];
      if (!q || removed(q)) continue;
      const unsigned op = cattr_opcode(q);
      const uint32_t info = opc_info_quadruple[op];
      if (op == OPC_NULLCHECK) {
        if (explicit_check(q)) continue;
        if (quad_kind_form(q->slot[1].kind) == QF_IMM && q->slot[1].reg == 0) {
          q->cflags |= kExplicitMark;  // the constant null always raises: it stays explicit
          continue;
        }
        const int64_t v = checked_register(q);
        if (v >= 0) r.S.add(r.set(b, kGen), uint32_t(v));
        continue;
      }
      if (info & OPI_DEREFERENCE) {
        const int64_t base = dereferenced_base(q);
        if (base >= 0) r.kill(b, 0x21, uint32_t(base), {kBarrier, kDef}, {kGen});
      }
      if (is_register(q->slot[0].kind)) {
        const bool carries = (info & OPI_COPY) && n_sources(q) != 3 && is_register(q->slot[1].kind) &&
                             r.S.test(r.set(b, kGen), q->slot[1].reg);
        r.kill(b, q->slot[0].kind, q->slot[0].reg, {kBarrier, kDef}, {kGen});
        if (carries) r.S.add(r.set(b, kGen), q->slot[0].reg);
      }
    }
    if (!r.S.empty(r.set(b, kExposed)) || !r.S.empty(r.set(b, kGen))) any = true;
  }
  return any && join ? 1 : 0;
}

// Union of what is pending on some incoming path.
void fwd_iter(minfo *mi, ginfo *g) {
  Run r{mi, g, sets_of(g)};
  const int64_t W = r.S.words;
  auto *t = static_cast<BitvectorT *>(scratch(mi, g, uint64_t(W) * 8));
  if (!t) return;
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t e = 1; e < g->count; e++) {
      const uint32_t b = g->list[e];
      if (!r.valid(b)) continue;
      dataflow_bv_transfer(t, r.set(b, kAvail), r.set(b, kDef), r.set(b, kGen), W);
      if (!r.S.same(t, r.set(b, kOut))) {
        r.S.copy(r.set(b, kOut), t);
        changed = true;
      }
      if (passes_nothing(r.bb(b))) continue;
      for (uint32_t k = 0; k < r.nsucc(b); k++) {
        const uint32_t s = r.succ(b, k);
        if (!r.valid(s)) continue;
        for (int64_t w = 0; w < W; w++) {
          const uint64_t before = r.set(s, kAvail)[w];
          r.set(s, kAvail)[w] |= t[w];
          if (r.set(s, kAvail)[w] != before) changed = true;
        }
      }
    }
  }
}

// Backward removal: exposed and A hold the registers whose null test surely comes later.
uint32_t bwd_init(minfo *mi, ginfo *g) {
  Run r{mi, g, sets_of(g)};
  if (!r.ready()) return 0;
  bool join = false, found = false, any = false;
  for (uint32_t e = g->count; e-- > 0;) {
    const uint32_t b = g->list[e];
    if (!r.valid(b) || !walked(r.bb(b))) continue;
    bbattr *bb = r.bb(b);
    if (!(bb_n_succ(mi, bb) == 1 && e + 1 < g->count && succ_of(bb, 0) == g->list[e + 1])) join = true;
    for (uint32_t i = bb->n_cattr; i-- > 0;) {
      cattr *q = bb->cattr[i];
      if (!q || removed(q)) continue;
      const unsigned op = cattr_opcode(q);
      const uint32_t info = opc_info_quadruple[op];
      if (is_register(q->slot[0].kind)) r.kill(b, q->slot[0].kind, q->slot[0].reg, {kBarrier}, {kExposed});
      if (op == OPC_NULLCHECK) {
        const int64_t v = checked_register(q);
        if (explicit_check(q)) found = true;
        if (v >= 0) r.S.add(r.set(b, kExposed), uint32_t(v));
        continue;
      }
      if (barrier_quad(q)) {
        r.S.copy(r.set(b, kBarrier), r.all);
        r.S.clear(r.set(b, kExposed));
        continue;
      }
      if ((info & OPI_DEREFERENCE) && may_take_over(q, Variant::Backward)) {
        const int64_t base = dereferenced_base(q);
        if (base >= 0) r.S.add(r.set(b, kExposed), uint32_t(base));
      }
    }
    if (!r.S.empty(r.set(b, kExposed))) any = true;
  }
  return any && found && join ? 1 : 0;
}

// out := AND of the successors' avail_in; avail_in := exposed OR (out AND NOT barrier).
void bwd_iter(minfo *mi, ginfo *g) {
  Run r{mi, g, sets_of(g)};
  if (!r.ready()) return;
  auto *t = static_cast<BitvectorT *>(scratch(mi, g, uint64_t(r.S.words) * 8));
  if (!t) return;
  r.backward_fixed_point(t, kOut, kBarrier, kExposed, kAvail);
}

// Explicit placement: exposed holds the checks before any barrier, gen the registers tested.
uint32_t explicit_init(minfo *mi, ginfo *g) {
  Run r{mi, g, sets_of(g)};
  if (!r.ready()) return 0;
  bool found = false;
  for (uint32_t e = 0; e < g->count; e++) {
    const uint32_t b = g->list[e];
    if (!r.valid(b) || !walked(r.bb(b))) continue;
    bbattr *bb = r.bb(b);
    bool to_try = false;
    for (uint32_t k = 0; k < bb_n_succ(mi, bb); k++)
      if (r.valid(succ_of(bb, k)) && in_try(r.bb(succ_of(bb, k)))) to_try = true;
    if (in_try(bb) || (mi->n_ehandler && to_try)) {
      r.S.copy(r.set(b, kBarrier), r.all);
      r.S.clear(r.set(b, kGen));
      r.S.copy(r.set(b, kDef), r.all);
      if (in_try(bb)) continue;
    }
    for (uint32_t i = bb->n_cattr; i-- > 0;) {
      cattr *q = bb->cattr[i];
      if (!q || removed(q)) continue;
      const unsigned op = cattr_opcode(q);
      const uint32_t info = opc_info_quadruple[op];
      if (op == OPC_NULLCHECK) {
        const int64_t v = checked_register(q);
        if (v < 0) continue;
        found = true;
        r.S.add(r.set(b, kGen), uint32_t(v));
        if (!r.S.test(r.set(b, kBarrier), uint32_t(v))) r.S.add(r.set(b, kExposed), uint32_t(v));
        continue;
      }
      if (barrier_quad(q)) {
        r.S.copy(r.set(b, kBarrier), r.all);
        r.S.copy(r.set(b, kDef), r.all);
        r.S.clear(r.set(b, kGen));
      }
      if (is_register(q->slot[0].kind)) r.kill(b, q->slot[0].kind, q->slot[0].reg, {kBarrier, kDef}, {kGen});
      if ((info & OPI_DEREFERENCE) && !cannot_test(q)) {
        const int64_t base = dereferenced_base(q);
        if (base >= 0) {
          r.kill(b, 0x21, uint32_t(base), {kBarrier, kDef, kGen}, {});
          if (op == OPC_SYNCENTER || op == OPC_SYNCEXIT) r.S.drop(r.set(b, kGen), uint32_t(base));
        }
      }
    }
  }
  return found || mi->n_ehandler ? 1 : 0;
}

// A forward availability, the checks missing at some successor's entry, then a backward
// anticipation.
void explicit_iter(minfo *mi, ginfo *g) {
  Run r{mi, g, sets_of(g)};
  if (!r.ready()) return;
  const int64_t W = r.S.words;
  auto *t = static_cast<BitvectorT *>(scratch(mi, g, uint64_t(W) * 8));
  BitvectorT *inserted = r.S.multi ? static_cast<BitvectorT *>(scratch(mi, g, uint64_t(W) * 8)) : &g->inserted;
  if (!t || !inserted) return;
  r.S.clear(inserted);
  if (r.S.multi) g->inserted = reinterpret_cast<uint64_t>(inserted);
  for (uint32_t e = 1; e < g->count; e++)
    if (r.valid(g->list[e])) r.S.copy(r.set(g->list[e], kAvail), r.all);
  const bbattr *entry = r.bb(0);
  for (uint32_t k = 0; k < entry->n_succ; k++)
    if (r.valid(succ_of(entry, k))) r.S.clear(r.set(succ_of(entry, k), kAvail));
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t e = 1; e < g->count; e++) {
      const uint32_t b = g->list[e];
      if (!r.valid(b)) continue;
      dataflow_bv_transfer(t, r.set(b, kAvail), r.set(b, kBarrier), r.set(b, kExposed), W);
      if (!r.S.same(t, r.set(b, kOut))) {
        r.S.copy(r.set(b, kOut), t);
        changed = true;
      }
      for (uint32_t k = 0; k < r.nsucc(b); k++)
        if (r.valid(r.succ(b, k))) r.S.meet(r.set(r.succ(b, k), kAvail), t);
    }
  }
  for (uint32_t e = 1; e < g->count; e++) {
    const uint32_t b = g->list[e];
    if (!r.valid(b)) continue;
    r.S.clear(t);
    for (uint32_t k = 0; k < r.nsucc(b); k++)
      if (r.valid(r.succ(b, k)))
        for (int64_t w = 0; w < W; w++) t[w] |= ~r.set(r.succ(b, k), kAvail)[w] & r.all[w];
    for (int64_t w = 0; w < W; w++) r.set(b, kInsert)[w] = t[w] & r.set(b, kAvail)[w];
    r.S.unite(r.set(b, kGen), r.set(b, kInsert));
    r.S.unite(inserted, r.set(b, kInsert));
  }
  // Nothing is anticipated after the exit pad. The walk keeps a block without successors' out set
  // as it finds it, and the exit's out set still holds the availability at its end: clear it.
  const uint32_t exit = mi->n_bb - 1;
  if (r.valid(exit)) {
    r.S.clear(r.set(exit, kOut));
    r.S.clear(r.set(exit, kAnt));
  }
  r.backward_fixed_point(t, kOut, kDef, kGen, kAnt);
}

void add_xfer_checks(minfo *mi, ginfo *g, uint32_t b) {
  Run r{mi, g, sets_of(g)};
  bbattr *x = mi->xfer_bb;
  if (!r.valid(b) || !x || !(r.bb(b)->flags2 & BB2_XFER_RESUME)) return;
  const BitvectorT *inserted = r.S.multi ? dataflow_vec(g->inserted) : &g->inserted;
  std::vector<uint32_t> vars;
  for (uint32_t v = 0; v < g->nvars; v++)
    if (r.S.test(r.set(b, kAnt), v) && r.S.test(r.set(b, kAvail), v) && r.S.test(inserted, v)) vars.push_back(v);
  if (vars.empty()) return;
  const uint32_t n = x->n_cattr, c = uint32_t(vars.size());
  auto **table = static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem, uint64_t(n + c) * sizeof(cattr *)));
  auto *fresh = static_cast<cattr *>(jit_wmem_alloc(0, mi->wmem, uint64_t(c) * sizeof(cattr)));
  if (!table || !fresh) return;
  const cattr *last = n ? x->cattr[n - 1] : nullptr;
  const bool keep_last = last && (cattr_opcode(last) == OPC_GOTO || cattr_opcode(last) == 0);
  const uint32_t prefix = keep_last ? n - 1 : n;
  for (uint32_t k = 0; k < prefix; k++) table[k] = x->cattr[k];
  for (uint32_t k = 0; k < c; k++) {
    cattr *q = &fresh[k];
    memset(q, 0, sizeof(cattr));
    q->word0 = OPC_NULLCHECK;
    q->pc = -1;
    q->oflags = kExplicitCheckFlags;
    q->cflags = kExplicitMark;
    q->slot[0].reg = OPND_REG_NONE;
    q->slot[1].kind = 0x21;
    q->slot[1].reg = uint16_t(vars[k]);
    q->slot[2].reg = OPND_REG_NONE;
    table[prefix + k] = q;
  }
  if (keep_last) table[n + c - 1] = x->cattr[n - 1];
  x->cattr = table;
  x->n_cattr = x->cattr_capacity = n + c;
  mi->n_code += c;
  mi->flags |= MI_UD_STALE;
}

}  // namespace

uint32_t Nullcheck_Fwd_Propa_Init_Dataflow_B(minfo *mi, ginfo *g) { return fwd_init(mi, g); }
uint32_t Nullcheck_Fwd_Propa_Init_Dataflow_V(minfo *mi, ginfo *g) { return fwd_init(mi, g); }
void Nullcheck_Fwd_Propa_Iter_Dataflow_B(minfo *mi, ginfo *g) { fwd_iter(mi, g); }
void Nullcheck_Fwd_Propa_Iter_Dataflow_V(minfo *mi, ginfo *g) { fwd_iter(mi, g); }
void Nullcheck_Fwd_Propa_Final_Dataflow_B(minfo *mi, ginfo *g) { Run{mi, g, sets_of(g)}.final_walk(Variant::Forward); }
void Nullcheck_Fwd_Propa_Final_Dataflow_V(minfo *mi, ginfo *g) { Run{mi, g, sets_of(g)}.final_walk(Variant::Forward); }

uint32_t Nullcheck_Bwd_Explicit_Init_Dataflow_B(minfo *mi, ginfo *g) { return bwd_init(mi, g); }
uint32_t Nullcheck_Bwd_Explicit_Init_Dataflow_V(minfo *mi, ginfo *g) { return bwd_init(mi, g); }
void Nullcheck_Bwd_Explicit_Iter_Dataflow_B(minfo *mi, ginfo *g) { bwd_iter(mi, g); }
void Nullcheck_Bwd_Explicit_Iter_Dataflow_V(minfo *mi, ginfo *g) { bwd_iter(mi, g); }
void Nullcheck_Bwd_Explicit_Final_Dataflow_B(minfo *mi, ginfo *g) { Run{mi, g, sets_of(g)}.final_walk(Variant::Backward); }
void Nullcheck_Bwd_Explicit_Final_Dataflow_V(minfo *mi, ginfo *g) { Run{mi, g, sets_of(g)}.final_walk(Variant::Backward); }

uint32_t Nullcheck_Explicit_Init_Dataflow_B(minfo *mi, ginfo *g) { return explicit_init(mi, g); }
uint32_t Nullcheck_Explicit_Init_Dataflow_V(minfo *mi, ginfo *g) { return explicit_init(mi, g); }
void Nullcheck_Explicit_Iter_Dataflow_B(minfo *mi, ginfo *g) { explicit_iter(mi, g); }
void Nullcheck_Explicit_Iter_Dataflow_V(minfo *mi, ginfo *g) { explicit_iter(mi, g); }
void Nullcheck_Explicit_Final_Dataflow_B(minfo *mi, ginfo *g) { Run{mi, g, sets_of(g)}.final_walk(Variant::Explicit); }
void Nullcheck_Explicit_Final_Dataflow_V(minfo *mi, ginfo *g) { Run{mi, g, sets_of(g)}.final_walk(Variant::Explicit); }

void Nullcheck_AddCodeXferTable_B(minfo *mi, ginfo *g, uint32_t b) { add_xfer_checks(mi, g, b); }
void Nullcheck_AddCodeXferTable_V(minfo *mi, ginfo *g, uint32_t b) { add_xfer_checks(mi, g, b); }
