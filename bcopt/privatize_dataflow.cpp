// Dataflow field privatisation: the block facts of a cycle and the placement of the loads, a lazy
// code motion over blocks and tail records (see bcopt/privatize.h).
#include <cstdio>
#include <cstring>

#include "bbattr.h"
#include "bcopt/pass_frame.h"
#include "bcopt/privatize.h"
#include "dataflow.h"
#include "host/recovery.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opcodes.h"
#include "vmrecords.h"

namespace {

constexpr uint64_t kAll = ~uint64_t(0);

bool is_getfield(unsigned op) { return op >= OPC_IGETFIELD && op <= OPC_AGETFIELD; }
bool is_putfield(unsigned op) { return op >= OPC_IPUTFIELD && op <= OPC_APUTFIELD; }
bool is_getstatic(unsigned op) { return op >= OPC_IGETSTATIC && op <= OPC_AGETSTATIC; }
bool is_putstatic(unsigned op) { return op >= OPC_IPUTSTATIC && op <= OPC_APUTSTATIC; }
bool is_invoke(unsigned op) { return op >= OPC_IINVOKE && op <= OPC_ANYINVOKE; }

void *arena(minfo *mi, privatize_info *ctx, uint64_t size) {
  void *p = dataflow_arena_alloc(mi, ctx->df, uint32_t(size));
  if (!p) jit_raise(JIT_FAIL_NOMEM);
  return p;
}

// The Init walk's operations on a record.
struct Facts {
  PrivatizeBlockSets *R;
  uint32_t result = 0;
  void kill(uint64_t f) {
    R->kill |= f;
    R->comp &= ~f;
  }
  void kill_all() {
    R->kill = kAll;
    R->comp = 0;
  }
  void access(uint64_t f) {
    if (!(R->kill & f)) {
      R->use |= f;
      result = 1;
    }
    R->comp |= f;
  }
};

// The fields whose base is `slot` (and, for a two-word store, slot + 1).
uint64_t fields_of_base(const privatize_info *ctx, int32_t slot, bool wide) {
  uint64_t s = 0;
  for (int32_t f = 0; f < ctx->nfields; f++) {
    const int32_t b = ctx->fields[f].base;
    if (b == slot || (wide && b == slot + 1)) s |= priv_bit(f);
  }
  return s;
}

void init_attr(minfo *mi, privatize_info *ctx, PrivatizeStackT &st, bbattr *bb, uint32_t index, Facts &fx) {
  const cattr *c = bb->cattr[index];
  const unsigned op = cattr_opcode(c);
  if (is_getfield(op) || is_putfield(op) || is_getstatic(op) || is_putstatic(op)) {
    PrivAccess a = priv_access(mi, ctx, st, bb, index);
    if (a.barrier) fx.kill_all();
    if (a.field >= 0) {
      const uint64_t f = priv_bit(a.field);
      if (a.unsafe) fx.kill(f);
      fx.access(f);
      if (a.store && !a.is_static)
        for (int32_t g = ctx->nalias - 1; g >= 0; g--)
          if (ctx->alias_sets[g] & f) fx.kill(ctx->alias_sets[g] & ~f);
    }
    return;
  }
  if (is_invoke(op)) {
    bcstack::PopN(st, c->subop_h1 & 0xff);
    if (op == OPC_IINVOKE || op == OPC_FINVOKE || op == OPC_AINVOKE) bcstack::PushSingle(st, index, PRIV_PLAIN, -1);
    else if (op == OPC_LINVOKE || op == OPC_DINVOKE) bcstack::PushDouble(st, index, PRIV_PLAIN, -1);
    fx.kill_all();
    return;
  }
  switch (op) {
    case OPC_ISTORE: case OPC_FSTORE: case OPC_ASTORE: case OPC_STLD:
      fx.kill(fields_of_base(ctx, int32_t(c->subop_h0), false));
      break;
    case OPC_ESTORE:
      fx.kill(fields_of_base(ctx, int32_t(c->subop_h1), false));
      break;
    case OPC_LSTORE: case OPC_DSTORE:
      fx.kill(fields_of_base(ctx, int32_t(c->subop_h0), true));
      break;
    case OPC_MONITOR: case OPC_SYNCENTER: case OPC_SYNCEXIT:
      fx.kill_all();
      break;
    default:
      break;
  }
  if (!priv_walk_effect(st, bb, index)) {
    fprintf(stderr, "%d\n", int(op));
    bcstack::Reset(st);
  }
}

// Whether local `slot` is in the null check's exit set of block b.
bool exit_nonnull(const minfo *mi, const bbattr *b, uint32_t slot) {
  if (slot >= mi->nlocals) return false;
  if (mi->flags & MI_MULTIWORD) {
    const uint64_t *v = reinterpret_cast<const uint64_t *>(b->nullcheck_exit);
    return v && dataflow_bv_test(v, slot);
  }
  return slot < 64 && (b->nullcheck_exit & priv_bit(int32_t(slot)));
}

// Whether the base of instance field f is known non-null at the placement points of record r: the
// receiver always; otherwise at the end of the block (a tail is placed there) and, for a block's
// own record, also at the end of every predecessor (placement at its start).
bool base_proven(const minfo *mi, const privatize_info *ctx, uint32_t r, int32_t f) {
  const field_info &fi = ctx->fields[f];
  if (fi.base == PRIV_BASE_STATIC) return true;
  if (fi.base == PRIV_BASE_OTHER) return false;
  if (fi.base == 0 && mi->mb && !(mi->mb->access & ACC_STATIC) && !(mi->flags & MI_NO_PRIVATIZE)) return true;
  const uint32_t nbb = uint32_t(ctx->nbb);
  const uint32_t block = r < nbb ? r : ctx->nodes[r].link;
  if (!exit_nonnull(mi, mi->bbattr[block], fi.base)) return false;
  if (r >= nbb) return true;
  const PrivatizeNode &n = ctx->nodes[r];
  if (n.npred == 0) return false;
  for (uint32_t k = 0; k < n.npred; k++) {
    const uint32_t p = n.preds[k];
    const uint32_t pb = p < nbb ? p : ctx->nodes[p].link;
    if (!exit_nonnull(mi, mi->bbattr[pb], fi.base)) return false;
  }
  return true;
}

void set_bit(uint64_t *wl, uint32_t r) { wl[r / 64] |= uint64_t(1) << (r % 64); }
bool take_bit(uint64_t *wl, uint32_t r) {
  const uint64_t m = uint64_t(1) << (r % 64);
  if (!(wl[r / 64] & m)) return false;
  wl[r / 64] &= ~m;
  return true;
}

// The worklist solver of one problem: `step` recomputes a record and answers whether the value
// that its neighbours read changed; then the neighbours (successors forward, predecessors
// backward) are queued.
template <class Step>
void solve(privatize_info *ctx, bool forward, Step step) {
  const uint32_t words = (ctx->next_record + 63) / 64;
  for (uint32_t k = 0; k < words; k++) ctx->worklist[k] = kAll;
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t v = 0; v < ctx->nvisit; v++) {
      const uint32_t r = ctx->visit[forward ? v : ctx->nvisit - 1 - v];
      if (r >= ctx->next_record || !take_bit(ctx->worklist, r)) continue;
      if (!step(r)) continue;
      changed = true;
      const PrivatizeNode &n = ctx->nodes[r];
      const uint32_t *next = forward ? n.succs : n.preds;
      const uint32_t count = forward ? n.nsucc : n.npred;
      for (uint32_t k = 0; k < count; k++)
        if (next[k] < ctx->next_record) set_bit(ctx->worklist, next[k]);
    }
  }
}

// Meets over the neighbour lists; an empty list leaves the target as it was.
template <class Get>
void meet_and(const uint32_t *list, uint32_t n, uint64_t *target, Get get) {
  if (n == 0) return;
  uint64_t v = kAll;
  for (uint32_t k = 0; k < n; k++) v &= get(list[k]);
  *target = v;
}
template <class Get>
void meet_or(const uint32_t *list, uint32_t n, uint64_t *target, Get get) {
  if (n == 0) return;
  uint64_t v = 0;
  for (uint32_t k = 0; k < n; k++) v |= get(list[k]);
  *target = v;
}

// Blocks of the loops without exits, whose facts start empty in the backward problems.
template <class Fn>
void exitless_loop_members(minfo *mi, Fn fn) {
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    const linfo *li = mi->linfo ? mi->linfo[l] : nullptr;
    if (!li || !li->level || li->n_level < 1) continue;
    const lattr *last = li->level[li->n_level - 1];
    if (!last || last->n_exit != 0) continue;
    for (uint32_t k = 0; k < last->n_member; k++)
      if (last->member[k] && last->member[k]->id < mi->n_bb) fn(last->member[k]->id);
  }
}

}  // namespace

uint32_t Privatize_Init_Dataflow_B(minfo *mi, privatize_info *ctx) {
  PrivatizeStackT &st = *ctx->stack;
  bcstack::Reset(st);
  ctx->next_record = mi->n_bb;
  uint32_t result = 0;
  uint32_t prev = 0;
  for (uint32_t d = 0; d < mi->n_dfs; d++) {
    bbattr *b = mi->bbattr[mi->dfs[d]];
    if (!bc_walked(b)) continue;
    if (!bc_carries_stack(mi, prev, b) || (b->flags2 & BB2_XFER_RESUME)) bcstack::Reset(st);
    prev = b->id;
    st.block = int32_t(b->id);
    Facts fx{&ctx->sets[b->id]};
    for (uint32_t i = 0; i < b->n_cattr; i++) init_attr(mi, ctx, st, b, i, fx);
    if (fx.result) result = 1;
    PrivatizeBlockSets *R = &ctx->sets[b->id];
    if (R->kill && ctx->next_record < uint32_t(ctx->nrecords)) {
      const uint32_t t = ctx->next_record++;
      ctx->nodes[b->id].link = t;
      ctx->nodes[t].link = b->id;
      ctx->sets[t].use = R->comp & R->kill;
    } else if (R->kill) {
      // More kill points than the field-table walk counted: the block's facts keep every field
      // from being served past it.
      R->comp = 0;
    }
  }
  return result;
}

uint32_t Privatize_Iterate_Dataflow_B(minfo *mi, privatize_info *ctx) {
  const uint32_t nbb = mi->n_bb;
  const uint32_t nrec = ctx->next_record;
  PrivatizeBlockSets *S = ctx->sets;
  PrivatizeNode *N = ctx->nodes;
  // 1. Successors.
  for (uint32_t b = nbb; b-- > 0;) {
    bbattr *bb = mi->bbattr[b];
    const uint32_t ns = bb_n_succ(mi, bb);
    auto *succ = reinterpret_cast<uint32_t *>(bb->succ);
    const uint32_t t = N[b].link;
    if (t == 0) {
      N[b].succs = succ;
      N[b].nsucc = uint16_t(ns);
    } else {
      auto *one = static_cast<uint32_t *>(arena(mi, ctx, sizeof(uint32_t)));
      one[0] = t;
      N[b].succs = one;
      N[b].nsucc = 1;
      N[t].succs = succ;
      N[t].nsucc = uint16_t(ns);
    }
  }
  // 2. Predecessors: counted first, so that a list never runs past its room.
  auto is_pad = [&](uint32_t r) { return r < nbb && (mi->bbattr[r]->flags & BB_DELETED); };
  auto *count = static_cast<uint32_t *>(arena(mi, ctx, uint64_t(nrec) * sizeof(uint32_t)));
  std::memset(count, 0, uint64_t(nrec) * sizeof(uint32_t));
  for (uint32_t r = nrec; r-- > 0;) {
    if (is_pad(r)) continue;
    for (uint32_t k = 0; k < N[r].nsucc; k++)
      if (N[r].succs[k] < nrec) count[N[r].succs[k]]++;
  }
  for (uint32_t r = 0; r < nrec; r++) {
    N[r].npred = 0;
    N[r].preds = count[r] ? static_cast<uint32_t *>(arena(mi, ctx, uint64_t(count[r]) * sizeof(uint32_t))) : nullptr;
  }
  for (uint32_t r = nrec; r-- > 0;) {
    if (is_pad(r)) continue;
    for (uint32_t k = 0; k < N[r].nsucc; k++) {
      const uint32_t s = N[r].succs[k];
      if (s < nrec) N[s].preds[N[s].npred++] = r;
    }
  }
  // 3. The visit list.
  if (nrec == nbb) {
    ctx->visit = mi->dfs;
    ctx->nvisit = mi->n_dfs;
  } else {
    auto *v = static_cast<uint32_t *>(jit_wmem_alloc(0, mi->wmem_pass, uint64_t(2 * mi->n_dfs) * sizeof(uint32_t)));
    if (!v) jit_raise(JIT_FAIL_NOMEM);
    uint32_t n = 0, kept = 0;
    for (uint32_t d = 0; d < mi->n_dfs; d++) {
      const uint32_t b = mi->dfs[d];
      if (is_pad(b)) continue;
      mi->dfs[kept++] = b;
      v[n++] = b;
      if (b < nbb && N[b].link) v[n++] = N[b].link;
    }
    mi->n_dfs = kept;
    ctx->visit = v;
    ctx->nvisit = n;
  }
  // 4.
  for (int32_t f = 0; f < ctx->nfields; f++) ctx->fields[f].local = -1;
  const uint32_t E = nbb - 1;
  auto visit_all = [&](auto fn) {
    for (uint32_t v = 0; v < ctx->nvisit; v++) fn(ctx->visit[v]);
  };
  // Anticipation.
  visit_all([&](uint32_t r) { S[r].ant_in = kAll; });
  S[E].ant_out = 0;
  exitless_loop_members(mi, [&](uint32_t b) { S[b].ant_in = 0; });
  solve(ctx, false, [&](uint32_t r) {
    meet_and(N[r].succs, N[r].nsucc, &S[r].ant_out, [&](uint32_t s) { return S[s].ant_in; });
    const uint64_t in = S[r].use | (S[r].ant_out & ~S[r].kill);
    const bool ch = in != S[r].ant_in;
    S[r].ant_in = in;
    return ch;
  });
  // Uncovered paths.
  S[0].open_in = kAll;
  solve(ctx, true, [&](uint32_t r) {
    meet_or(N[r].preds, N[r].npred, &S[r].open_in, [&](uint32_t p) { return S[p].open_out; });
    const uint64_t out = S[r].kill | (S[r].open_in & ~S[r].ant_in);
    const bool ch = out != S[r].open_out;
    S[r].open_out = out;
    return ch;
  });
  visit_all([&](uint32_t r) { S[r].earliest = S[r].ant_in & S[r].open_in; });
  // Delay.
  S[0].delay_in = S[0].earliest;
  visit_all([&](uint32_t r) { S[r].delay_out = kAll; });
  solve(ctx, true, [&](uint32_t r) {
    meet_and(N[r].preds, N[r].npred, &S[r].delay_in, [&](uint32_t p) { return S[p].delay_out; });
    S[r].delay_in |= S[r].earliest;
    const uint64_t out = S[r].delay_in & ~S[r].use;
    const bool ch = out != S[r].delay_out;
    S[r].delay_out = out;
    return ch;
  });
  visit_all([&](uint32_t r) {
    uint64_t later = S[r].latest;
    if (N[r].nsucc) {
      later = kAll;
      for (uint32_t k = 0; k < N[r].nsucc; k++) later &= S[N[r].succs[k]].delay_in;
    }
    S[r].latest = S[r].delay_in & (S[r].use | ~later);
  });
  // Isolation.
  visit_all([&](uint32_t r) { S[r].isol_in = kAll; });
  S[E].isol_out = kAll;
  exitless_loop_members(mi, [&](uint32_t b) { S[b].isol_in = 0; });
  solve(ctx, false, [&](uint32_t r) {
    meet_and(N[r].succs, N[r].nsucc, &S[r].isol_out, [&](uint32_t s) { return S[s].isol_in; });
    const uint64_t in = S[r].latest | (S[r].isol_out & ~S[r].use);
    const bool ch = in != S[r].isol_in;
    S[r].isol_in = in;
    return ch;
  });
  // A load in a block's own record runs at the block's start (at its end only when the block may
  // raise): a field the block also invalidates is not valid at its end, while availability below
  // would count the load past the invalidation and serve later reads from a stale local. The
  // block's own reads before the invalidation are served within the block without it, so such a
  // field leaves insert. (Loops without exits place such loads: their isolation starts empty.)
  visit_all([&](uint32_t r) { S[r].insert = S[r].latest & ~S[r].isol_out & ~S[r].kill; });
  S[0].insert = 0;
  // A load placed where the record does not access the field itself runs the field's access
  // ahead of the code the program runs first: an instance field is loaded there only when its
  // base is known non-null at the placement point, so that the load cannot raise.
  visit_all([&](uint32_t r) {
    const uint64_t boundary = S[r].insert & ~S[r].use;
    for (int32_t f = 0; f < ctx->nfields && boundary; f++)
      if ((boundary & priv_bit(f)) && !base_proven(mi, ctx, r, f)) S[r].insert &= ~priv_bit(f);
  });
  // Availability.
  S[0].avail_in = 0;
  visit_all([&](uint32_t r) { S[r].avail_out = kAll; });
  solve(ctx, true, [&](uint32_t r) {
    meet_and(N[r].preds, N[r].npred, &S[r].avail_in, [&](uint32_t p) { return S[p].avail_out; });
    const uint64_t out = S[r].insert | (S[r].avail_in & ~S[r].kill);
    const bool ch = out != S[r].avail_out;
    S[r].avail_out = out;
    return ch;
  });
  ctx->anyinsert = 0;
  visit_all([&](uint32_t r) {
    S[r].insert &= S[r].kill | ~S[r].avail_in;
    ctx->anyinsert |= S[r].insert;
  });
  return ctx->anyinsert != 0;
}

void Privatize_Dump_all_B(minfo *, privatize_info *) {}
