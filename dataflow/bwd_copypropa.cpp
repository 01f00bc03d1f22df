// Backward copy propagation: a move x := t whose source is not read further down makes the
// quadruple that computes t write x directly, the move turning into t := x (dead, for dead-store
// elimination to remove, when t is not read afterwards). Each block is walked from its end, and a
// straight chain of blocks as one; a pending move waits in the value table entry of its source.
#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/copypropa.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/quad_form.h"

namespace {

// Walks the quadruples from last to first and keeps three linked records: the pending move of each
// source in val, the sources waiting on each destination in run->deps, and the variables read
// further down in used. Each quadruple first takes over a pending destination, then cancels the
// moves its own operands disturb, and last may become a pending move itself.
// dataflow_Q_bwd_copypropa provides the tables and the block order, Bwd_Copypropa_Init_Dataflow
// the scratch arrays and the walk. A rewrite is reported through DF_WANT_DEADSTORE, not through
// the return value.
unsigned nsrc(const cattr *q) { return q->oflags & OF_NSRC_MASK; }
uint8_t form_of(uint16_t kind) { return quad_kind_form(kind); }
uint8_t type_bits(uint16_t kind) { return (uint8_t)(kind & OPND_TYPE_MASK); }
int32_t abs_id(int32_t v) { return v < 0 ? -v : v; }

struct Backward {
  minfo *mi;
  CopypropaInfoT *run;
  uint32_t nvars;
  CopyValueT *val;
  uint64_t *used = nullptr;  // variables read below the current point, least significant first
  uint32_t *touched = nullptr;
  uint8_t *is_touched = nullptr;
  uint32_t n_touched = 0;
  bool dirty = false;
  int result = 0;

  bool is_used(uint32_t v) const { return (used[v >> 6] >> (v & 63)) & 1; }
  void set_used(uint32_t v, bool on) {
    if (on) used[v >> 6] |= uint64_t(1) << (v & 63);
    else used[v >> 6] &= ~(uint64_t(1) << (v & 63));
  }
  // Notes v once, so touched never needs more than nvars entries. A variable must be noted
  // whenever its val entry or deps list is filled, as clear_table visits no others.
  void touch(uint32_t v) {
    if (!is_touched[v]) is_touched[v] = 1, touched[n_touched++] = v;
  }
  // Splices the whole list of v onto the free list, after a walk to its tail.
  void free_list(uint32_t v) {
    CopyDestNode *head = run->deps[v];
    if (!head) return;
    CopyDestNode *tail = head;
    while (tail->next) tail = tail->next;
    tail->next = run->freelist;
    run->freelist = head;
    run->deps[v] = nullptr;
  }
  void clear_table() {
    for (uint32_t k = 0; k < n_touched; k++) {
      val[touched[k]].kind = CV_NONE;
      free_list(touched[k]);
      is_touched[touched[k]] = 0;
    }
    n_touched = 0;
    dirty = false;
  }
  // v is read or written: its own pending move and every pending move into v go.
  void forget(uint32_t v) {
    if (v >= nvars) return;
    val[v].kind = CV_NONE;
    // A node can outlive the move it was made for: t's entry may since have been cleared, or
    // refilled with another destination. Only an entry that still names v is dropped.
    for (CopyDestNode *n = run->deps[v]; n; n = n->next) {
      const uint32_t t = (uint32_t)n->var;
      if (t < nvars && val[t].kind == CV_COPY && val[t].value == v) val[t].kind = CV_NONE;
    }
    free_list(v);
  }

  cattr *move_at(const CopyValueT &e) const {
    if (e.block >= mi->n_bb || !mi->bbattr[e.block]) return nullptr;
    const bbattr *b = mi->bbattr[e.block];
    return e.index < b->n_cattr ? b->cattr[e.index] : nullptr;
  }

  // Step a: the definition of t takes the destination x of the move pending for t.
  void retarget(cattr *q) {
    opnd &d = q->slot[0];
    if (form_of(d.kind) != QF_REG || d.reg >= nvars) return;
    const uint32_t t = d.reg;
    const CopyValueT &e = val[t];
    if (e.kind != CV_COPY || cattr_opcode(q) == OPC_DIV_REM) return;  // the pair is never retargeted
    if (opc_info_quadruple[cattr_opcode(q)] & OPI_LOCAL_COPY) {
      const uint32_t high = q->slot[1].reg >> 8;
      if ((mi->flags & MI_XFER) || high > (type_bits(q->slot[1].kind) == OPND_T_LONG ? 6u : 7u)) return;
    }
    cattr *c = move_at(e);
    // The recorded position must still hold the move x := t before either quadruple is changed.
    const uint32_t x = (uint32_t)e.value;
    if (!c || form_of(c->slot[0].kind) != QF_REG || c->slot[0].reg != x ||
        form_of(c->slot[1].kind) != QF_REG || c->slot[1].reg != t)
      return;
    const uint8_t td = type_bits(d.kind);
    if (type_bits(c->slot[0].kind) != td || type_bits(c->slot[1].kind) != td) return;
    // The chains still describe the old registers, so they are marked stale at the first rewrite;
    // the chain-driven clean-up then does nothing.
    if (!result) mi->flags |= MI_UD_STALE;
    // Only the type and form bits are replaced; the other bits of the kind stay.
    d.kind = (uint16_t)((d.kind & ~(OPND_TYPE_MASK | OPND_FORM_MASK)) | e.type | QF_REG);
    d.reg = (uint16_t)x;
    c->slot[1].reg = (uint16_t)x;
    c->slot[0].reg = (uint16_t)t;
    set_used(x, true);
    result = 1;
  }

  void source(uint16_t kind, uint16_t reg, bool *was_used) {
    if (form_of(kind) != QF_REG || reg >= nvars) return;
    // The old state has to be read before the bit is set below, or each move would see its own
    // read as a later one.
    if (was_used) *was_used = is_used(reg);
    forget(reg);
    set_used(reg, true);
  }

  void quadruple(uint32_t block, uint32_t index, cattr *q) {
    // This comes first so that the steps below see the new destination. With t = a op b, x := t, y
    // := x, the middle move becomes y := t and is recorded as such; the result is y = a op b, t :=
    // y, x := y.
    retarget(q);
    const unsigned op = cattr_opcode(q);
    // Step b: a subroutine call, or a quadruple that may raise to a handler, ends every pending move.
    if (op == OPC_JSR || ((mi->bbattr[block]->flags & BB_IN_TRY) && quad_may_raise(q))) {
      clear_table();
      return;
    }
    const opnd &d = q->slot[0];
    if (form_of(d.kind) == QF_REG) {
      // The destination is handled before the sources because the walk runs backwards: in i = i +
      // 1 the write clears the used bit of i and the read sets it again. OPC_DIV_REM writes two
      // registers, so destination 5 also cancels 6.
      for (uint32_t r = d.reg; r <= (uint32_t)d.reg + (op == OPC_DIV_REM ? 1u : 0u); r++) {
        if (r >= nvars) continue;
        forget(r);
        set_used(r, false);
      }
    }
    // Stays true for a source that is no register or lies outside the table, which keeps such a
    // quadruple from being recorded.
    bool was_used = true;
    const unsigned ns = nsrc(q);
    if (ns == 3) {
      for (oprand_node *n = quad_oprand_head(q); n; n = n->next) source(n->kind, n->value, nullptr);
    } else {
      if (ns >= 1) source(q->slot[1].kind, q->slot[1].reg, ns == 1 ? &was_used : nullptr);
      if (ns >= 2) source(q->slot[2].kind, q->slot[2].reg, nullptr);
    }
    // Record: a move from a register read nowhere below.
    if ((opc_info_quadruple[op] & OPI_COPY) && ns == 1 && form_of(q->slot[1].kind) == QF_REG &&
        form_of(d.kind) == QF_REG && type_bits(q->slot[1].kind) == type_bits(d.kind) && !was_used) {
      const uint32_t s = q->slot[1].reg, x = d.reg;
      if (s == x || s >= nvars || x >= nvars) return;
      CopyValueT &e = val[s];
      e.kind = CV_COPY;
      // The entry sits under the source s, where retarget looks when it meets the definition of s;
      // the node in deps[x] lets forget find it from the destination.
      e.value = x;
      e.block = (uint16_t)block;
      e.index = (uint16_t)index;
      e.type = type_bits(d.kind);
      e.dtype = 0;
      touch(s);
      CopyDestNode *n = AllocDestList(mi, run);
      n->var = s;
      n->next = run->deps[x];
      run->deps[x] = n;
      touch(x);
      dirty = true;
    }
  }

  void walk() {
    const bbattr *before = nullptr;
    const dfinfo *df = run->df;
    const uint64_t words = (nvars + 63) / 64;
    for (int64_t k = (int64_t)run->ndfs - 1; k >= 0; k--) {
      const uint32_t id = run->dfs[k];
      if (id >= mi->n_bb) continue;
      bbattr *x = mi->bbattr[id];
      if (!x || x->n_cattr == 0 || (x->flags & BB_DELETED)) continue;
      // Pending moves may cross into x only if control passes from x to the block walked before it
      // and nowhere else, and that block has no other way in.
      const bool chained = before && bb_n_succ(mi, x) == 1 && (uint32_t)abs_id(x->succ[0]) == before->id &&
                           before->n_pred == 1;
      if (!chained) {
        if (dirty) clear_table();
        // Clearing the bits ignores reads in later blocks. That costs no correctness: a rewritten
        // move t := x still gives t its value, and merely may not turn out dead.
        memset(used, 0, 8 * words);
      }
      for (int64_t i = (int64_t)x->n_cattr - 1; i >= 0; i--) {
        cattr *q = x->cattr[i];
        if (q->oflags & OF_REMOVED) continue;
        quadruple(id, (uint32_t)i, q);
      }
      // Reached at the head of the block, so this limits what a chained predecessor sees: only
      // moves whose source is in orig_lvars stay pending.
      if (x->flags2 & BB2_XFER_RESUME)
        for (uint32_t v = 0; v < nvars; v++)
          if (!lvar_in_set(df->orig_lvars, df->orig_lvars_width, v)) val[v].kind = CV_NONE;
      before = x;
    }
  }
};

}  // namespace

int Bwd_Copypropa_Init_Dataflow(minfo *mi, CopypropaInfoT *run) {
  const uint32_t nvars = (uint32_t)run->nvars;
  // One bit per variable in whole words: 65 variables take 2 words, 16 bytes.
  const uint64_t words = (nvars + 63) / 64;
  Backward w{mi, run, nvars, run->values};
  w.used = static_cast<uint64_t *>(jit_wmem_alloc(1, mi->wmem_pass, 8 * words));
  w.touched = static_cast<uint32_t *>(jit_wmem_alloc(1, mi->wmem_pass, 4 * (uint64_t)nvars));
  w.is_touched = static_cast<uint8_t *>(jit_wmem_alloc(1, mi->wmem_pass, nvars));
  memset(w.used, 0, 8 * words);
  memset(w.is_touched, 0, nvars);
  // Every entry needs a start value here, since clear_table resets only those touched during the
  // walk.
  for (uint32_t v = 0; v < nvars; v++) {
    run->values[v].kind = CV_NONE;
    run->deps[v] = nullptr;
  }
  w.walk();
  return w.result;
}

int dataflow_Q_bwd_copypropa(minfo *mi, dfinfo *df) {
  if (optionsSet[0] && queryOption("NQCOPYPROPA")) return 0;
  if (!(mi->flags & MI_QUADS) || mi->nlocals == 0) return 0;
  CopypropaInfoT run{};
  run.df = df;
  run.nvars = mi->nlocals;
  df->flags |= DF_IN_PROGRESS;
  df->arena.top = df->arena.size;
  run.values = static_cast<CopyValueT *>(dataflow_arena_alloc(mi, df, sizeof(CopyValueT) * (uint32_t)run.nvars));
  // Falls back to the longer route through work memory when the arena yields nothing.
  if (!run.values) run.values = static_cast<CopyValueT *>(jit_wmem_alloc(1, mi->wmem_df, sizeof(CopyValueT) * (uint32_t)run.nvars));
  run.deps = static_cast<CopyDestNode **>(dataflow_arena_alloc(mi, df, 8 * (uint32_t)run.nvars));
  if (!run.deps) run.deps = static_cast<CopyDestNode **>(jit_wmem_alloc(1, mi->wmem_df, 8 * (uint64_t)run.nvars));
  // The propagation runs only if the block order could be built, since the walk reads run.dfs.
  if (CreateDFSforDFQuadruple(mi, df, &run.ndfs, &run.dfs) && Bwd_Copypropa_Init_Dataflow(mi, &run))
    df->flags |= DF_WANT_DEADSTORE;
  df->flags &= ~DF_IN_PROGRESS;
  return 0;
}
