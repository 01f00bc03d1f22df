// Array bounds-check elimination, backward half: the local summaries that merge the checks of one
// block, anticipation (OPT), earliest availability and the placement of the checks every path
// performs at the points where they can go first (arraycheck.h).
//
// Ranges are kept for every index id (the range-index set only reports which ids carry offsets):
// an id that joins the set during a run would otherwise be read with [0, 0] by the stages before.
#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/arraycheck.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/quad_form.h"

namespace {

bool is_imm(const opnd &o) { return quad_kind_form(o.kind) == QF_IMM; }

using Worklist = ArraycheckWorklist;

// Kills of a definition of register reg (gen/kill sets and constants of one direction).
void kill_reg(ArraycheckInfo *info, ArraycheckBlock &B, uint32_t reg, uint32_t nl, int gs, int ks, int gc, int kc) {
  const uint64_t all = ac_all(info);
  const int i = ac_index_id(info, reg, nl);
  // The two lookups are independent: a negative id means the register has no such role, and a
  // register with both ids loses both kinds of facts.
  if (i >= 0) {
    B.sets[i].s[gs] = 0;
    // A negative ks or kc means that the caller keeps no kill record. The transforming forward
    // walk passes -1 for both because it only updates the running state.
    if (ks >= 0) B.sets[i].s[ks] = all;
  }
  const int a = ac_array_id(info, reg, nl);
  if (a >= 0) {
    // -1 stands for no constant check at all, so constant 0 still counts as a fact of its own.
    B.consts[a].c[gc] = -1;
    if (kc >= 0) B.consts[a].c[kc] = 1;
    for (int j = 0; j < info->n_index; j++) {
      // The array is one bit in the set of each index id, so redefining it has to visit all of
      // them, while redefining an index clears a single set.
      B.sets[j].s[gs] &= ~ac_bit(a);
      if (ks >= 0) B.sets[j].s[ks] |= ac_bit(a);
    }
  }
}

void kill_all(ArraycheckInfo *info, ArraycheckBlock &B, int gs, int ks, int gc, int kc) {
  for (int j = 0; j < info->n_index; j++) {
    B.sets[j].s[gs] = 0;
    if (ks >= 0) B.sets[j].s[ks] = ac_all(info);
  }
  for (int a = 0; a < info->n_array; a++) {
    B.consts[a].c[gc] = -1;
    if (kc >= 0) B.consts[a].c[kc] = 1;
  }
}

}  // namespace

// Helpers shared with the forward half.
void ac_kill_reg(ArraycheckInfo *info, ArraycheckBlock &B, uint32_t reg, uint32_t nl, int gs, int ks, int gc, int kc) {
  kill_reg(info, B, reg, nl, gs, ks, gc, kc);
}
void ac_kill_all(ArraycheckInfo *info, ArraycheckBlock &B, int gs, int ks, int gc, int kc) {
  kill_all(info, B, gs, ks, gc, kc);
}

// dst set ds (ranges dr) of index id i := intersection over the blocks of `list` of their set ss
// (ranges sr), ranges intersected; an empty list gives the empty set.
void ac_meet(ArraycheckInfo *info, ArraycheckBlock &D, int ds, int dr, int i, const uint32_t *list, int n,
             int ss, int sr) {
  // The full set is the neutral start of an intersection, as [-128, 127] is for the ranges below.
  // With n == 0 nothing would narrow it, hence the explicit empty set.
  uint64_t set = n > 0 ? ac_all(info) : 0;
  int lo[64], hi[64];
  for (int a = 0; a < info->n_array; a++) lo[a] = -128, hi[a] = 127;
  for (int k = 0; k < n && set; k++) {
    ArraycheckBlock &S = info->blocks[list[k]];
    // A block without sets proves nothing, so one such block in the list empties the result.
    if (!S.sets) {
      set = 0;
      break;
    }
    set &= S.sets[i].s[ss];
    for (int a = 0; a < info->n_array; a++) {
      // Ranges are meaningful only while the pair's bit is set. Reading one for an absent pair
      // could narrow the result with a leftover value.
      if (!(set & ac_bit(a))) continue;
      const int p = ac_pair(info, i, a);
      if (ac_lo(S, sr, p) > lo[a]) lo[a] = ac_lo(S, sr, p);
      if (ac_hi(S, sr, p) < hi[a]) hi[a] = ac_hi(S, sr, p);
    }
  }
  ac_store_meet(info, D, ds, dr, i, set, lo, hi);
}

// Stores a met set and drops each pair whose ranges have nothing in common: meeting [0, 0] with
// [2, 2] gives lo = 2, hi = 0, and the pair goes. Ranges are written only for the pairs kept, so
// the others hold old values and a reader must test the bit first.
void ac_store_meet(ArraycheckInfo *info, ArraycheckBlock &D, int ds, int dr, int i, uint64_t set, const int *lo,
                   const int *hi) {
  for (int a = 0; a < info->n_array; a++) {
    if (!(set & ac_bit(a))) continue;
    if (lo[a] > hi[a]) {
      set &= ~ac_bit(a);
      continue;
    }
    const int p = ac_pair(info, i, a);
    ac_lo(D, dr, p) = int8_t(lo[a]);
    ac_hi(D, dr, p) = int8_t(hi[a]);
  }
  D.sets[i].s[ds] = set;
}

// result (rs, rr) := (src (ss, sr) minus kill ks, ranges shifted by d) plus gen (gs, gr); a pair
// in both gets the hull of the shifted and the generated range.
void ac_transfer(ArraycheckInfo *info, ArraycheckBlock &B, int i, int rs, int rr, int ss, int sr, int gs, int gr,
                 int ks, int d) {
  // The kill applies to the incoming pairs only. Generated pairs are neither killed nor shifted,
  // because the local summary already expresses them at the edge of the block where the result is
  // wanted.
  const uint64_t src = B.sets[i].s[ss] & ~B.sets[i].s[ks], gen = B.sets[i].s[gs];
  uint64_t out = 0;
  for (int a = 0; a < info->n_array; a++) {
    const uint64_t bit = ac_bit(a);
    const int p = ac_pair(info, i, a);
    bool have = false;
    int lo = 0, hi = 0;
    if (src & bit) {
      const int l = ac_lo(B, sr, p) + d, h = ac_hi(B, sr, p) + d;
      // A range shifted wholly out of int8_t is given up: [120, 126] with d = 10 would start at
      // 130. One that still overlaps is clamped before it is stored.
      if (!(l > 127 || h < -128)) {
        lo = ac_clamp(l);
        hi = ac_clamp(h);
        have = true;
      }
    }
    if (gen & bit) {
      const int gl = ac_lo(B, gr, p), gh = ac_hi(B, gr, p);
      if (have) {
        // The hull loses nothing, as a passing check at the lowest and the highest offset implies
        // those between: [0, 2] shifted by -1 is [-1, 1], and with a generated [3, 3] it becomes
        // [-1, 3].
        lo = lo < gl ? lo : gl;
        hi = hi > gh ? hi : gh;
      } else {
        lo = gl;
        hi = gh;
        have = true;
      }
    }
    if (!have) continue;
    out |= bit;
    ac_lo(B, rr, p) = int8_t(lo);
    ac_hi(B, rr, p) = int8_t(hi);
  }
  B.sets[i].s[rs] = out;
}

// Whether set s (ranges r) of index id i differs from a saved copy.
namespace {
// A copy of one index id's set and ranges, taken before a block is recomputed so that the sweeps
// can tell whether anything changed. The arrays have 64 places, one for each bit of the set.
struct Saved {
  uint64_t set;
  int8_t lo[64], hi[64];
};
void save(ArraycheckInfo *info, ArraycheckBlock &B, int s, int r, int i, Saved *v) {
  v->set = B.sets[i].s[s];
  for (int a = 0; a < info->n_array; a++) {
    const int p = ac_pair(info, i, a);
    v->lo[a] = ac_lo(B, r, p);
    v->hi[a] = ac_hi(B, r, p);
  }
}
bool differs(ArraycheckInfo *info, ArraycheckBlock &B, int s, int r, int i, const Saved &v) {
  if (B.sets[i].s[s] != v.set) return true;
  for (int a = 0; a < info->n_array; a++) {
    // The sets are equal here, so v.set names the pairs of both sides. Leftover ranges of absent
    // pairs are ignored; comparing them could requeue blocks for no reason.
    if (!(v.set & ac_bit(a))) continue;
    const int p = ac_pair(info, i, a);
    if (ac_lo(B, r, p) != v.lo[a] || ac_hi(B, r, p) != v.hi[a]) return true;
  }
  return false;
}
}  // namespace

// Iterates a forward problem until no Out changes: In comes from the predecessors through meet_in,
// and Out is In minus the forward kills plus the chosen gen set. Availability passes the forward
// summary as gen, while the placement passes OPT_OUT. The forward kill sets must be filled
// beforehand, and ac_forward_start must have set the starting values.
void ac_forward_sweeps(minfo *mi, ArraycheckInfo *info, ArraycheckWorklist &w, bool index_part, bool const_part,
                       int gs, int gr, int gc, void (*meet_in)(minfo *, ArraycheckInfo *, uint32_t, int)) {
  for (bool changed = true; changed;) {
    changed = false;
    // The first and last positions of the order are left out, so their blocks keep the values they
    // started with.
    for (uint32_t pos = 1; pos + 1 < info->n_order; pos++) {
      const uint32_t b = info->order[pos];
      ArraycheckBlock &B = info->blocks[b];
      if (!B.sets || !w.take(b)) continue;
      const BB_INFO &I = info->bbinfo[b];
      bool ch = false;
      for (int i = info->n_index - 1; index_part && i >= 0; i--) {
        Saved o;
        save(info, B, S_OUT, R_OUT, i, &o);
        meet_in(mi, info, b, i);
        // The shift is negated going forward: once i has grown by 1, a check that passed for i + 0
        // speaks of i - 1.
        ac_transfer(info, B, i, S_OUT, R_OUT, S_IN, R_IN, gs, gr, S_KILL_FWD, -B.shift[i]);
        if (differs(info, B, S_OUT, R_OUT, i, o)) ch = true;
      }
      for (int a = 0; const_part && a < info->n_array; a++) {
        ArrayConsts &C = B.consts[a];
        const int32_t before = C.c[C_OUT];
        if (I.n_pred > 0) {
          // The largest int is the neutral start of the minimum. Predecessors with 5 and 3 give In
          // 3, and one with no constant check gives -1, which wins over both. A block with no
          // predecessors keeps its starting In.
          int32_t m = 0x7fffffff;
          for (int k = 0; k < I.n_pred; k++) {
            const ArraycheckBlock &P = info->blocks[I.pred[k]];
            const int32_t v = P.sets ? P.consts[a].c[C_OUT] : -1;
            if (v < m) m = v;
          }
          C.c[C_IN] = m;
        }
        // Passing a check of a constant implies the smaller ones, so the larger of the surviving
        // In and the generated constant is kept: In 3 with gen 4 gives Out 4.
        const int32_t pass = C.c[C_KILL_FWD] ? -1 : C.c[C_IN];
        C.c[C_OUT] = pass > C.c[gc] ? pass : C.c[gc];
        if (C.c[C_OUT] != before) ch = true;
      }
      if (ch) {
        changed = true;
        // Only Out is visible to successors, so they are requeued just when it changed.
        for (int k = 0; k < I.n_succ; k++) w.put(I.succ[k]);
      }
    }
  }
}

// Sets In to nothing, and Out to top or nothing, ahead of ac_forward_sweeps. Top is every pair
// with [-128, 127], or the largest int for constants. It keeps a back edge whose source has not
// been swept yet from destroying a fact that holds around the loop. The first and last blocks
// start with nothing, since no check precedes them on that account.
void ac_forward_start(minfo *mi, ArraycheckInfo *info, bool index_top, bool const_top) {
  const uint32_t last = mi->n_bb - 1;
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    ArraycheckBlock &B = info->blocks[b];
    if (!B.sets) continue;
    const bool inner = b >= 1 && b < last;
    for (int i = 0; i < info->n_index; i++) {
      const bool top = inner && index_top;
      B.sets[i].s[S_IN] = 0;
      B.sets[i].s[S_OUT] = top ? ac_all(info) : 0;
      for (int a = 0; a < info->n_array; a++) {
        const int p = ac_pair(info, i, a);
        ac_lo(B, R_IN, p) = ac_hi(B, R_IN, p) = 0;
        ac_lo(B, R_OUT, p) = int8_t(top ? -128 : 0);
        ac_hi(B, R_OUT, p) = int8_t(top ? 127 : 0);
      }
    }
    for (int a = 0; a < info->n_array; a++) {
      B.consts[a].c[C_IN] = -1;
      B.consts[a].c[C_OUT] = inner && const_top ? 0x7fffffff : -1;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Backward local summary, merging checks within a block.

int Arraycheck_Bwd_Init_Dataflow_B(minfo *mi, ArraycheckInfo *info) {
  const uint32_t nl = mi->nlocals;
  // Going from last to first, the gen set describes the checks still to come below the current
  // entry, which is what an earlier check can be widened to cover.
  for (int64_t k = int64_t(info->n_entries) - 1; k >= 0; k--) {
    ARRAYINFO &e = info->table[k];
    ArraycheckBlock &B = info->blocks[e.block];
    if (!B.sets) continue;
    switch (ak_kind(e)) {
      case AK_CHECK: {
        const int a = ac_array_id(info, e.array, nl);
        if (e.kind & AK_CONST) {
          int32_t &gen = B.consts[a].c[C_GEN_BWD];
          // With checks of 3 and then 7, the walk meets 7 first and records it, then finds 3
          // smaller and raises that check to 7. The limit 0xffff is what the 16-bit register field
          // can hold.
          if (gen < int32_t(e.reg)) {
            gen = e.reg;
          } else if (int32_t(e.reg) < gen && gen <= 0xffff) {
            cattr *q = ac_live_quad(e);
            if (q && is_imm(q->slot[1])) {
              // Raised to the largest constant the block checks later.
              e.reg = uint16_t(gen);
              q->slot[1].reg = uint16_t(gen);
            }
          }
          break;
        }
        const int i = ac_index_id(info, e.reg, nl);
        if (e.lo || e.hi) ac_track(info, i);
        const int p = ac_pair(info, i, a);
        // When the pair is new there is nothing below to merge with, and its range is recorded as
        // it stands.
        if (ac_add_new_pair(info, B, S_GEN_BWD, R_GEN_BWD, i, a, e.lo, e.hi)) break;
        const int cl = ac_lo(B, R_GEN_BWD, p), ch = ac_hi(B, R_GEN_BWD, p);
        // A check of offset 0 followed by one of offset 2 gives [0, 2], and the earlier check is
        // rewritten to it. The later one stays for now; the forward walk removes it once it finds
        // [0, 2] already in its state.
        const int lo = e.lo < cl ? e.lo : cl, hi = e.hi > ch ? e.hi : ch;
        ac_lo(B, R_GEN_BWD, p) = int8_t(lo);
        ac_hi(B, R_GEN_BWD, p) = int8_t(hi);
        // A derived entry does not own its quadruple, so it widens the summary but never the code.
        if ((lo != e.lo || hi != e.hi) && !(e.aflags & AF_DERIVED)) {
          // The earlier check covers the later ones of the pair (nothing between can observe it).
          if (cattr *q = ac_live_quad(e)) {
            ac_rewrite_check(q, e.reg, lo, hi);
            e.lo = int8_t(lo);
            e.hi = int8_t(hi);
          }
        }
        break;
      }
      case AK_DEF: case AK_MID:
        kill_reg(info, B, e.reg, nl, S_GEN_BWD, S_KILL_BWD, C_GEN_BWD, C_KILL_BWD);
        break;
      // A barrier stops checks from moving up past it, but it does not undo checks already passed:
      // the forward walk has no case for it and keeps its state.
      case AK_JSR: case AK_BARRIER:
        kill_all(info, B, S_GEN_BWD, S_KILL_BWD, C_GEN_BWD, C_KILL_BWD);
        break;
      case AK_INC: {
        const int i = ac_index_id(info, e.reg, nl);
        if (i < 0) break;
        // The block's total shift has to fit int8_t. An increment of 30 on top of 100 would give
        // 130, so the entry is turned into a plain definition. Later walks over the table then
        // kill the register's pairs there instead of shifting them.
        const int s = B.shift[i] + e.lo;
        if (s < -127 || s > 127) {
          e.kind = uint16_t((e.kind & ~AK_KIND_MASK) | AK_DEF);
          kill_reg(info, B, e.reg, nl, S_GEN_BWD, S_KILL_BWD, C_GEN_BWD, C_KILL_BWD);
          break;
        }
        // The total is built up once. A repeated run over the same entries would otherwise count
        // each increment again.
        if (info->first_summary) B.shift[i] = int8_t(s);
        // Seen from above i += 1, a later check of i + 0 is a check of i + 1, so going backward
        // the pairs move by +e.lo.
        if (ac_shift_pairs(info, B, S_GEN_BWD, R_GEN_BWD, i, e.lo)) ac_track(info, i);
        break;
      }
      default:
        break;
    }
  }
  info->first_summary = 0;
  bool reg = false, cst = false;
  // The first and last blocks are not asked, because nothing is placed in them. The two flags are
  // inverted: 1 means no candidates.
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    ArraycheckBlock &B = info->blocks[b];
    if (!B.sets) continue;
    for (int i = 0; i < info->n_index; i++)
      if (B.sets[i].s[S_GEN_BWD]) reg = true;
    for (int a = 0; a < info->n_array; a++)
      if (B.consts[a].c[C_GEN_BWD] >= 0) cst = true;
  }
  info->no_reg_candidates = reg ? 0 : 1;
  info->no_const_candidates = cst ? 0 : 1;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Anticipation, earliest availability and the reduction.

namespace {

bool in_try(minfo *mi, uint32_t b) { return (mi->bbattr[b]->flags & BB_IN_TRY) != 0; }

// Iterates anticipation until nothing changes: OPT_OUT holds the checks that every successor
// performs, OPT_IN those plus the block's own. Blocks run in reverse order because facts come from
// successors, and a change requeues the predecessors.
void opt_sweeps(minfo *mi, ArraycheckInfo *info, Worklist &w, bool noreg, bool noconst) {
  for (bool changed = true; changed;) {
    changed = false;
    for (int64_t pos = int64_t(info->n_order) - 2; pos >= 1; pos--) {
      const uint32_t b = info->order[pos];
      ArraycheckBlock &B = info->blocks[b];
      if (!B.sets || !w.take(b)) continue;
      const BB_INFO &I = info->bbinfo[b];
      // A block in a try region anticipates nothing at its end: a check placed there would be
      // caught by the region's handlers.
      const bool fenced = in_try(mi, b);
      bool ch = false;
      if (!noreg) {
        for (int i = info->n_index - 1; i >= 0; i--) {
          Saved o, n;
          save(info, B, S_OPT_OUT, R_OPT_OUT, i, &o);
          save(info, B, S_OPT_IN, R_OPT_IN, i, &n);
          // Only the end of the block is emptied. Its own checks still reach OPT_IN through the
          // gen set, so a predecessor may still anticipate them.
          if (fenced) B.sets[i].s[S_OPT_OUT] = 0;
          else ac_meet(info, B, S_OPT_OUT, R_OPT_OUT, i, I.succ, I.n_succ, S_OPT_IN, R_OPT_IN);
          ac_transfer(info, B, i, S_OPT_IN, R_OPT_IN, S_OPT_OUT, R_OPT_OUT, S_GEN_BWD, R_GEN_BWD, S_KILL_BWD,
                      B.shift[i]);
          if (differs(info, B, S_OPT_OUT, R_OPT_OUT, i, o) || differs(info, B, S_OPT_IN, R_OPT_IN, i, n)) ch = true;
        }
      }
      if (!noconst) {
        for (int a = 0; a < info->n_array; a++) {
          ArrayConsts &C = B.consts[a];
          const int32_t oo = C.c[C_OPT_OUT], oi = C.c[C_OPT_IN];
          // Every successor must want the constant, so the smallest counts: 5 and 3 give 3. With
          // no successors, or at a fenced end, it stays at -1.
          int32_t m = -1;
          if (!fenced && I.n_succ > 0) {
            m = 0x7fffffff;
            for (int k = 0; k < I.n_succ; k++) {
              const ArraycheckBlock &S = info->blocks[I.succ[k]];
              const int32_t v = S.sets ? S.consts[a].c[C_OPT_IN] : -1;
              if (v < m) m = v;
            }
          }
          C.c[C_OPT_OUT] = m;
          const int32_t pass = C.c[C_KILL_BWD] ? -1 : m;
          C.c[C_OPT_IN] = pass > C.c[C_GEN_BWD] ? pass : C.c[C_GEN_BWD];
          if (C.c[C_OPT_OUT] != oo || C.c[C_OPT_IN] != oi) ch = true;
        }
      }
      if (ch) {
        changed = true;
        for (int k = 0; k < I.n_pred; k++) w.put(I.pred[k]);
      }
    }
  }
}

// The meet for earliest availability intersects all predecessors alike. Unlike reach_in, it uses
// no edge facts and does not pass over skipped blocks.
void plain_meet(minfo *, ArraycheckInfo *info, uint32_t b, int i) {
  const BB_INFO &I = info->bbinfo[b];
  if (I.n_pred > 0) ac_meet(info, info->blocks[b], S_IN, R_IN, i, I.pred, I.n_pred, S_OUT, R_OUT);
}

void set_range(ArraycheckInfo *info, ArraycheckBlock &B, int r, int i, int lo, int hi) {
  for (int a = 0; a < info->n_array; a++) {
    const int p = ac_pair(info, i, a);
    ac_lo(B, r, p) = int8_t(lo);
    ac_hi(B, r, p) = int8_t(hi);
  }
}

}  // namespace

// Finds where checks may go in three stages: anticipation, then availability under the assumption
// that each block's end performs its OPT_OUT, then a reduction of OPT_OUT to the pairs and
// constants that every successor can rely on. What is left in OPT_OUT is the pending work of
// Arraycheck_Bwd_Final_Dataflow_B.
void Arraycheck_Iter_OPT_Dataflow_B(minfo *mi, ArraycheckInfo *info) {
  const bool noreg = info->no_reg_candidates != 0, noconst = info->no_const_candidates != 0;
  Worklist w;
  if (!w.make(mi)) {
    // Without a worklist both kinds are declared absent, and the placement then clears OPT_OUT and
    // inserts nothing.
    info->no_reg_candidates = info->no_const_candidates = 1;
    return;
  }
  const uint64_t all = ac_all(info);
  const uint32_t last = mi->n_bb - 1;
  // Starting values.
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    ArraycheckBlock &B = info->blocks[b];
    if (!B.sets) continue;
    const bool single = info->bbinfo[b].n_succ == 1;
    const bool inner = b >= 1 && b < last;
    for (int i = 0; i < info->n_index; i++) {
      // OPT_IN starts empty in each block, so a successor contributes nothing until it has been
      // swept and has requeued its predecessors.
      B.sets[i].s[S_OPT_IN] = 0;
      set_range(info, B, R_OPT_IN, i, 0, 0);
      if (!inner || single || noreg || in_try(mi, b)) {
        B.sets[i].s[S_OPT_OUT] = 0;
        set_range(info, B, R_OPT_OUT, i, 0, 0);
      } else {
        B.sets[i].s[S_OPT_OUT] = all;
        set_range(info, B, R_OPT_OUT, i, -128, 127);
      }
    }
    for (int a = 0; a < info->n_array; a++) {
      B.consts[a].c[C_OPT_IN] = -1;
      B.consts[a].c[C_OPT_OUT] = (!inner || single || noconst || in_try(mi, b)) ? -1 : 0x7fffffff;
    }
  }
  opt_sweeps(mi, info, w, noreg, noconst);

  // Earliest availability (in the In/Out fields).
  w.fill();
  // OPT_OUT serves as the gen set here, so a pair in In means that each way into the block would
  // already have performed the check. These In and Out values are temporary: the availability pass
  // initializes the same fields again.
  ac_forward_start(mi, info, !noreg, !noconst);
  ac_forward_sweeps(mi, info, w, !noreg, !noconst, S_OPT_OUT, R_OPT_OUT, C_OPT_OUT, plain_meet);

  // Reduction to the placement points.
  bool reg_left = false, const_left = false;
  for (int64_t pos = int64_t(info->n_order) - 2; pos >= 1; pos--) {
    const uint32_t b = info->order[pos];
    ArraycheckBlock &B = info->blocks[b];
    if (!B.sets) continue;
    const BB_INFO &I = info->bbinfo[b];
    if (!noreg) {
      for (int i = 0; i < info->n_index; i++) {
        uint64_t &out = B.sets[i].s[S_OPT_OUT];
        if (!out) continue;
        // M collects the pairs that each successor both anticipates and finds available at its
        // entry. If one successor fails either test, the check is not kept at this end. A block
        // with no successors keeps nothing.
        uint64_t M = I.n_succ > 0 ? all : 0;
        for (int k = 0; k < I.n_succ; k++) {
          const ArraycheckBlock &S = info->blocks[I.succ[k]];
          M &= S.sets ? (S.sets[i].s[S_OPT_IN] & S.sets[i].s[S_IN]) : 0;
        }
        for (int a = 0; a < info->n_array && M; a++) {
          if (!(M & ac_bit(a))) continue;
          const int p = ac_pair(info, i, a);
          int lo = -128, hi = 127;
          for (int k = 0; k < I.n_succ; k++) {
            ArraycheckBlock &S = info->blocks[I.succ[k]];
            // The usable range is the overlap of both facts in all successors: available [-1, 2]
            // and anticipated [0, 3] leave [0, 2]. An empty overlap removes the pair.
            const int l = ac_lo(S, R_IN, p) > ac_lo(S, R_OPT_IN, p) ? ac_lo(S, R_IN, p) : ac_lo(S, R_OPT_IN, p);
            const int h = ac_hi(S, R_IN, p) < ac_hi(S, R_OPT_IN, p) ? ac_hi(S, R_IN, p) : ac_hi(S, R_OPT_IN, p);
            if (l > lo) lo = l;
            if (h < hi) hi = h;
          }
          if (lo > hi) {
            M &= ~ac_bit(a);
            continue;
          }
          if (out & ac_bit(a)) {
            const int ol = ac_lo(B, R_OPT_OUT, p) > lo ? ac_lo(B, R_OPT_OUT, p) : lo;
            const int oh = ac_hi(B, R_OPT_OUT, p) < hi ? ac_hi(B, R_OPT_OUT, p) : hi;
            if (ol > oh) {
              out &= ~ac_bit(a);
            } else {
              ac_lo(B, R_OPT_OUT, p) = int8_t(ol);
              ac_hi(B, R_OPT_OUT, p) = int8_t(oh);
            }
          }
        }
        // If the block neither kills nor generates pairs of this index, its OPT_IN follows from
        // the narrowed OPT_OUT. It is recomputed now because predecessors later in this reverse
        // walk read it.
        if (!B.sets[i].s[S_KILL_BWD] && !B.sets[i].s[S_GEN_BWD])
          ac_transfer(info, B, i, S_OPT_IN, R_OPT_IN, S_OPT_OUT, R_OPT_OUT, S_GEN_BWD, R_GEN_BWD, S_KILL_BWD,
                      B.shift[i]);
        // The mask comes after the transfer, so OPT_IN needs its own mask on the next line.
        out &= M;
        B.sets[i].s[S_OPT_IN] &= M;
        if (out) reg_left = true;
      }
    }
    if (!noconst) {
      for (int a = 0; a < info->n_array; a++) {
        ArrayConsts &C = B.consts[a];
        if (C.c[C_OPT_OUT] < 0) continue;
        // Starts from the block's own constant and takes the minimum with what each successor
        // anticipates and has available; a single -1 cancels the placement.
        int32_t m = C.c[C_OPT_OUT];
        if (I.n_succ == 0) m = -1;
        for (int k = 0; k < I.n_succ; k++) {
          const ArraycheckBlock &S = info->blocks[I.succ[k]];
          const int32_t v1 = S.sets ? S.consts[a].c[C_OPT_IN] : -1, v2 = S.sets ? S.consts[a].c[C_IN] : -1;
          if (v1 < m) m = v1;
          if (v2 < m) m = v2;
        }
        C.c[C_OPT_OUT] = m;
        const int32_t pass = C.c[C_KILL_BWD] ? -1 : m;
        C.c[C_OPT_IN] = pass > C.c[C_GEN_BWD] ? pass : C.c[C_GEN_BWD];
        if (m >= 0) const_left = true;
      }
    }
  }
  // A constant every predecessor already places at its end is not placed again.
  if (!noconst && const_left) {
    for (uint32_t pos = 1; pos + 1 < info->n_order; pos++) {
      const uint32_t b = info->order[pos];
      ArraycheckBlock &B = info->blocks[b];
      if (!B.sets) continue;
      const BB_INFO &I = info->bbinfo[b];
      for (int a = 0; a < info->n_array; a++) {
        ArrayConsts &C = B.consts[a];
        if (C.c[C_OPT_OUT] < 0 || I.n_pred == 0) continue;
        bool covered = true;
        for (int k = 0; k < I.n_pred && covered; k++) {
          const ArraycheckBlock &P = info->blocks[I.pred[k]];
          // Predecessors placing 5 and 7 make a pending 5 unnecessary, but 5 and 4 do not.
          covered = P.sets && P.consts[a].c[C_OPT_OUT] >= C.c[C_OPT_OUT];
        }
        if (covered) C.c[C_OPT_OUT] = -1;
      }
    }
  }
  info->no_reg_candidates = noreg || !reg_left ? 1 : 0;
  info->no_const_candidates = noconst || !const_left ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Placement: the pending checks of each block's end go up to the first point that kills them.

namespace {

// Turns pending checks into table entries, from which Insert_SIZECHECKs later builds the
// quadruples. Once an insertion fails, full stops further ones. The remaining pending checks are
// then forgotten, which costs only the improvement, as the checks already in the code stay.
struct Placer {
  minfo *mi;
  ArraycheckInfo *info;
  bool changed = false;
  bool full = false;

  // Inserts an insertion entry at table position `at` (block b, after quadruple `index`).
  void insert(uint32_t at, uint32_t pos, uint32_t b, int32_t index, uint16_t reg, uint16_t array, int lo, int hi,
              bool constant) {
    if (full) return;
    // The entry has no quadruple yet, hence the null slot. An index of -1 asks for the start of
    // the block.
    ARRAYINFO e{uint16_t(pos), uint16_t(b), uint16_t(AK_CHECK | AK_INSERT | (constant ? AK_CONST : 0)), reg, array,
                int8_t(lo), int8_t(hi), index, nullptr, 0};
    if (!arraycheck_insert_at(mi, info, at, e)) {
      full = true;
      return;
    }
    changed = true;
  }
  // Everything pending of index id i (or every index id when i < 0), restricted to array a when
  // a >= 0, is inserted at `at`; or only dropped when `drop` (no place can take a check there).
  void flush_pairs(ArraycheckBlock &B, int i, int a, uint32_t at, uint32_t pos, uint32_t b, int32_t index, bool drop) {
    for (int j = 0; j < info->n_index; j++) {
      if (i >= 0 && j != i) continue;
      uint64_t &set = B.sets[j].s[S_OPT_OUT];
      for (int x = 0; x < info->n_array; x++) {
        if (!(set & ac_bit(x)) || (a >= 0 && x != a)) continue;
        // The bit is cleared whether the check is inserted or dropped, so the same pending check
        // cannot be placed a second time higher up.
        set &= ~ac_bit(x);
        if (drop) continue;
        const int p = ac_pair(info, j, x);
        insert(at, pos, b, index, uint16_t(info->g.index_inv[j]), uint16_t(info->g.array_inv[x]),
               ac_lo(B, R_OPT_OUT, p), ac_hi(B, R_OPT_OUT, p), false);
      }
    }
  }
  void flush_const(ArraycheckBlock &B, int a, uint32_t at, uint32_t pos, uint32_t b, int32_t index, bool drop) {
    int32_t &c = B.consts[a].c[C_OPT_OUT];
    if (c < 0) return;
    // A constant above 0xffff does not fit the entry's 16-bit field and is dropped, which also
    // covers the largest-int top value.
    if (!drop && c <= 0xffff) insert(at, pos, b, index, uint16_t(c), uint16_t(info->g.array_inv[a]), 0, 0, true);
    c = -1;
  }
};

// No check can be placed directly after a quadruple that ends its block by transferring control.
bool ends_block(const ARRAYINFO &e) {
  if (!e.slot || !*e.slot) return false;
  const unsigned op = cattr_opcode(*e.slot);
  return op == OPC_JSR || (opc_info_quadruple[op] & OPI_TRANSFER);
}

// Nor at the start of a handler's entry, of the block where an interpreter transfer resumes, or of
// the block that opens with the method's prologue.
bool closed_start(const bbattr *bb) {
  // Removed quadruples are passed over, so the first live one decides whether the block opens with
  // the prologue. A block with no live quadruple does not count as closed on that ground.
  if ((bb->flags & BB_HANDLER_ENTRY) || (bb->flags2 & (BB2_XFER_RESUME | BB2_XFER_PC))) return true;
  for (uint32_t i = 0; i < bb->n_cattr; i++) {
    const cattr *q = bb->cattr[i];
    if (q && !(q->oflags & OF_REMOVED)) return cattr_opcode(q) == OPC_PROLOG;
  }
  return false;
}

}  // namespace

int Arraycheck_Bwd_Final_Dataflow_B(minfo *mi, ArraycheckInfo *info) {
  Placer P{mi, info};
  const uint32_t nl = mi->nlocals;
  const bool noreg = info->no_reg_candidates != 0, noconst = info->no_const_candidates != 0;
  // A block the order lists twice is placed at its first position, where its entries are.
  uint32_t *first = static_cast<uint32_t *>(arraycheck_alloc(mi, info->df, uint64_t(mi->n_bb) * 4));
  if (!first) return 0;
  for (uint32_t b = 0; b < mi->n_bb; b++) first[b] = ~0u;
  for (uint32_t pos = 0; pos < info->n_order; pos++)
    if (info->order[pos] < mi->n_bb && first[info->order[pos]] == ~0u) first[info->order[pos]] = pos;
  // The table is sorted by position, so each block's entries form one run. Working from the end,
  // an insertion moves only entries at or above its own place, and the indices still to be visited
  // stay valid.
  uint32_t end = info->n_entries;  // entries of positions above the current one start here
  for (int64_t pos = int64_t(info->n_order) - 1; pos >= 0; pos--) {
    uint32_t start = end;
    while (start > 0 && info->table[start - 1].dfs_pos == pos) start--;
    const uint32_t b = info->order[pos];
    const bool visit = pos >= 1 && pos + 2 <= int64_t(info->n_order) && b < mi->n_bb && info->blocks[b].sets &&
                       first[b] == uint32_t(pos);
    if (!visit) {
      end = start;
      continue;
    }
    ArraycheckBlock &B = info->blocks[b];
    // OPT_OUT can still hold values from an earlier stage when there are no candidates; clearing
    // it keeps them from being placed.
    if (noreg)
      for (int i = 0; i < info->n_index; i++) B.sets[i].s[S_OPT_OUT] = 0;
    if (noconst)
      for (int a = 0; a < info->n_array; a++) B.consts[a].c[C_OPT_OUT] = -1;
    // OPT_OUT now serves as the set of pending checks carried upward: a check of the same pair
    // absorbs one, an increment shifts it, and a kill forces it out just below.
    for (int64_t k = int64_t(end) - 1; k >= int64_t(start); k--) {
      ARRAYINFO &e = info->table[k];
      const uint32_t after = uint32_t(k) + 1;
      switch (ak_kind(e)) {
        case AK_CHECK: {
          if (e.kind & AK_INSERT) break;
          cattr *q = ac_live_quad(e);
          if (!q || (e.aflags & AF_DERIVED)) break;
          const int a = ac_array_id(info, e.array, nl);
          if (e.kind & AK_CONST) {
            // A pending 7 raises an immediate check of 3 to 7. A pending constant that is not
            // larger is already covered, so it is simply discharged.
            int32_t &c = B.consts[a].c[C_OPT_OUT];
            if (c > int32_t(e.reg) && c <= 0xffff && quad_kind_form(q->slot[1].kind) == QF_IMM) {
              e.reg = uint16_t(c);
              q->slot[1].reg = uint16_t(c);
              P.changed = true;
            }
            c = -1;
            break;
          }
          const int i = ac_index_id(info, e.reg, nl);
          uint64_t &set = B.sets[i].s[S_OPT_OUT];
          if (!(set & ac_bit(a))) break;
          const int p = ac_pair(info, i, a);
          // A pending [1, 1] meeting a check of offset 0 widens it to [0, 1]. No new entry is
          // needed, and the pending bit is cleared below.
          const int lo = e.lo < ac_lo(B, R_OPT_OUT, p) ? e.lo : ac_lo(B, R_OPT_OUT, p);
          const int hi = e.hi > ac_hi(B, R_OPT_OUT, p) ? e.hi : ac_hi(B, R_OPT_OUT, p);
          if (lo != e.lo || hi != e.hi) {
            ac_rewrite_check(q, e.reg, lo, hi);
            e.lo = int8_t(lo);
            e.hi = int8_t(hi);
            if (lo || hi) ac_track(info, i);
            P.changed = true;
          }
          set &= ~ac_bit(a);
          break;
        }
        case AK_INC: {
          const int i = ac_index_id(info, e.reg, nl);
          if (i >= 0 && ac_shift_pairs(info, B, S_OPT_OUT, R_OPT_OUT, i, e.lo)) ac_track(info, i);
          break;
        }
        case AK_DEF: case AK_MID: {
          // Above the definition the register holds another value, so whatever depends on it must
          // be placed right after. If the quadruple also ends the block, that place does not exist
          // and the pending check is dropped.
          const bool drop = ends_block(e);
          const int i = ac_index_id(info, e.reg, nl);
          if (i >= 0) P.flush_pairs(B, i, -1, after, uint32_t(pos), b, e.index, drop);
          const int a = ac_array_id(info, e.reg, nl);
          if (a >= 0) {
            P.flush_const(B, a, after, uint32_t(pos), b, e.index, drop);
            // A new array value affects the pairs of every index id, hence -1 for the index.
            P.flush_pairs(B, -1, a, after, uint32_t(pos), b, e.index, drop);
          }
          break;
        }
        case AK_JSR: case AK_BARRIER: {
          const bool drop = ends_block(e);
          P.flush_pairs(B, -1, -1, after, uint32_t(pos), b, e.index, drop);
          for (int a = 0; a < info->n_array; a++) P.flush_const(B, a, after, uint32_t(pos), b, e.index, drop);
          break;
        }
        default:
          break;
      }
    }
    // What nothing stopped on the way up goes to the very start of the block, unless that start
    // cannot take a check.
    const bool drop = closed_start(mi->bbattr[b]);
    P.flush_pairs(B, -1, -1, start, uint32_t(pos), b, -1, drop);
    for (int a = 0; a < info->n_array; a++) P.flush_const(B, a, start, uint32_t(pos), b, -1, drop);
    // Insertions at start push this block's entries up, while the entries of lower positions still
    // end at start.
    end = start;
  }
  // From here on the forward walk records in changed_after_placement when it removes or narrows a
  // check.
  if (P.changed) info->placed = 1;
  return P.changed ? 1 : 0;
}
